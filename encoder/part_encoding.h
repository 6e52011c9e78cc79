// The one place that decides how a part picture (a hub whole, a difference
// or a mask) is encoded under the save settings.
#ifndef VOREL_ENCODER_PART_ENCODING_H_
#define VOREL_ENCODER_PART_ENCODING_H_

#include <cstdint>
#include <string>

#include "encoder/save_info.h"
#include "raster/bitmap.h"
#include "raster/diff_mask.h"
#include "raster/encoded_picture.h"

namespace vorel {

// Raises VorelError "部品画像の形式 %d は処理できません" unless save asks for
// PNG, BMP or JPEG XL parts with an effort of 1 to 9.
void CheckSaveInfo(const TSaveInfo& save);

// Encodes one part picture in save's type; never raises (EncodePicture).
// JPEG XL parts take save.Effort, or the given effort.
TEncodedPicture EncodePart(const TBitmap& picture, const TSaveInfo& save);
TEncodedPicture EncodePart(const TBitmap& picture, const TSaveInfo& save, int effort);
// What EncodePart of a width x height part (alpha: with its plane) at
// effort holds beside the part while it writes (WriteWorkBytesOf).
uint64_t PartWriteBytes(const TSaveInfo& save, int64_t width, int64_t height, bool alpha,
                        int effort);

// The JPEG XL effort of a whole part (a hub stored whole) of `pixels` pixels
// in a set that stores `whole_parts` of them. At the default effort a set with
// few whole parts spends most of its bytes and its longest encodes on them:
// - one of at least kSpreadPixels is written at effort 3, whose groups libjxl
//   encodes on every worker (from effort 4 on it learns one context tree for
//   the whole picture on one thread, which outlasts the rest of the encode),
//   and which also decodes in about half the time;
// - one of at most kSmallWholePixels is written at effort 7, which costs
//   little at that size and saves about 7% of its bytes.
// Any other part, any effort asked for other than the default, and a set of
// many whole parts (they fill the workers themselves) keep save.Effort.
inline constexpr int32_t kFewWholeParts = 4;
inline constexpr int64_t kSpreadPixels = int64_t{1} << 20;
inline constexpr int64_t kSmallWholePixels = int64_t{1} << 19;
int WholePartEffort(const TSaveInfo& save, int64_t pixels, int32_t whole_parts);

// The JPEG XL effort of a mask part. At the default effort an opaque mask
// (black and white only) takes 2, whose fixed context tree libjxl decodes in
// a third of the time and encodes in a quarter. A mask with alpha, or any
// other effort asked for, keeps save.Effort.
int MaskPartEffort(const TSaveInfo& save, bool alpha);

// Whether differences carry the parent's own pixel where the mask keeps the
// parent (FillKeptPixels) instead of black. The decoder computes
// (parent AND mask) OR difference, and there the mask is white, so any value
// whose bits lie within the parent's pixel rebuilds the same picture; the
// parent's pixel continues the picture's content, which compresses better
// than holes of black. Default PNG and BMP parts keep black, byte for byte.
bool FillsKeptPixels(const TSaveInfo& save);

// Sets every difference pixel whose mask pixel is white to the parent's
// pixel beneath it. base is the parent as the decoder rebuilds it; diff and
// mask are cropped at `at`. A difference placed at (-1, -1) (nothing
// differs) stays black: a plain picture costs next to nothing.
void FillKeptPixels(const TBmpLines& base, const TBmpLines& mask, TBmpLines& diff,
                    const TDrawInfo& at);

}  // namespace vorel

#endif  // VOREL_ENCODER_PART_ENCODING_H_
