#include "encoder/part_encoding.h"

#include <cstring>

#include "common/error.h"
#include "raster/picture_file.h"

namespace vorel {

void CheckSaveInfo(const TSaveInfo& save) {
  const bool type_ok =
      save.PicType == kPicPng || save.PicType == kPicBmp || save.PicType == kPicJxl;
  if (!type_ok || save.Effort < kMinJxlEffort || save.Effort > kMaxJxlEffort) {
    throw VorelError(TErrorKind::kUsage,
                     "部品画像の形式 " + std::to_string(save.PicType) + " は処理できません");
  }
}

TEncodedPicture EncodePart(const TBitmap& picture, const TSaveInfo& save) {
  return EncodePart(picture, save, save.Effort);
}

namespace {

TPictureOptions PartOptions(const TSaveInfo& save, int effort) {
  TPictureOptions options;
  options.JxlEffort = effort;
  options.OptimizePng = save.Optimize;
  return options;
}

}  // namespace

TEncodedPicture EncodePart(const TBitmap& picture, const TSaveInfo& save, int effort) {
  return EncodePicture(picture, save.PicType, PartOptions(save, effort));
}

uint64_t PartWriteBytes(const TSaveInfo& save, int64_t width, int64_t height, bool alpha,
                        int effort) {
  return WriteWorkBytesOf(save.PicType, width, height, alpha, PartOptions(save, effort));
}

int WholePartEffort(const TSaveInfo& save, int64_t pixels, int32_t whole_parts) {
  // Measured on the bench's sets at effort 4, the set's bytes against
  // x264rgb's (large: one 2400x1530 hub of 79% of the bytes) and against
  // img2webp -lossless (small: one 456x700 hub of 90%). Large hub: effort 3
  // gives 1.12 times its bytes in a quarter of the CPU time and a tenth of
  // the wall time, effort 2 1.24 times (the set past 0.95 of x264rgb's).
  // Small hub: effort 5 0.986, 6 0.978, 7 0.928 of its bytes for 2.4 times
  // the CPU time, 9 0.884 for 20 times.
  if (save.PicType != kPicJxl || save.Effort != kDefaultJxlEffort || whole_parts > kFewWholeParts) {
    return save.Effort;
  }
  if (pixels >= kSpreadPixels) return 3;
  if (pixels <= kSmallWholePixels) return 7;
  return save.Effort;
}

int MaskPartEffort(const TSaveInfo& save, bool alpha) {
  // Measured on the 63 masks of the bench's large set (458x697 each): effort
  // 4 gives 94,777 bytes, 7 91,818 for three times the CPU time, 3 113,319,
  // 2 159,792 for a quarter of effort 4's encode and 0.38 of its decode (one
  // picture's route holds 18 of them); the set's bytes grow by 1.6%. On the
  // small set (7 masks of 175x318) 4,194 against 6,205 bytes. Masks with
  // alpha (grey and alpha) grow 2.8 times at effort 2 on the sprite set over
  // a clear canvas, more than the whole set gains elsewhere.
  if (save.PicType != kPicJxl || save.Effort != kDefaultJxlEffort || alpha) return save.Effort;
  return 2;
}

bool FillsKeptPixels(const TSaveInfo& /*save*/) {
  // Measured on the bench sets (JPEG XL at effort 4 / optimised PNG, all
  // parts, over black): the parent's pixel wherever the mask keeps it, 3.07 /
  // 3.14 on the large set and 1.69 / 1.67 on the small one; the parent's
  // pixel only where it equals its left or upper neighbour (flat areas, not
  // noise), 1.41 / 1.33 and 1.13 / 1.14; the parent's pixel only where it
  // continues the difference's own pixel to the left or above, 1.002 / 1.001
  // and 1.002 / 1.003. Black is smallest everywhere, so no part type fills.
  return false;
}

void FillKeptPixels(const TBmpLines& base, const TBmpLines& mask, TBmpLines& diff,
                    const TDrawInfo& at) {
  if (at.X < 0 || at.Y < 0) return;
  const int32_t w = diff.Bitmap->Width();
  const int32_t h = diff.Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* m = mask.Lines[static_cast<size_t>(y)];
    const uint8_t* b = base.Lines[static_cast<size_t>(y + at.Y)] + static_cast<size_t>(at.X) * 3;
    uint8_t* d = diff.Lines[static_cast<size_t>(y)];
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(x) * 3;
      // A mask pixel is either white (keep the parent) or black (replace).
      if (m[i] == 255) std::memcpy(d + i, b + i, 3);
    }
  }
}

}  // namespace vorel
