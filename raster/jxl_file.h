// Lossless JPEG XL reading and writing through libjxl, on bytes in memory.
// Both run their inner work on the calling command's oneTBB workers.
#ifndef VOREL_RASTER_JXL_FILE_H_
#define VOREL_RASTER_JXL_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// The encoder effort (1 fastest .. 9 smallest) that parts are written with
// unless told otherwise. Measured on the bench's large set against x264rgb's
// bytes: effort 2 gives 1.13, 3 gives 1.15 (its fixed predictor suits the
// hub's noise but not the flat differences), 4 gives 0.81 at 2.4 times
// effort 2's time, still faster than every peer; 7 gives 0.76 at three times
// effort 4's. 4 is the least effort under 0.95.
inline constexpr int kDefaultJxlEffort = 4;
inline constexpr int kMinJxlEffort = 1;
inline constexpr int kMaxJxlEffort = 9;

// The most frames (layers, zero-duration animation frames) that the first
// picture of a file may be merged from, and the most canvas pixels all of
// them together may cover: what four pictures at the size bound cost.
inline constexpr uint64_t kMaxFirstPictureLayers = 256;
inline constexpr uint64_t kMaxLayerPixels = 4 * kMaxPixels;

// Reads the picture's size, as the decoder will deliver it (orientation
// applied), from the header alone, and when asked whether it holds an
// alpha channel. False when the bytes do not hold a complete, valid JPEG XL
// header.
bool JxlHeaderSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height,
                   bool* alpha = nullptr);

// The working memory DecodeJxl takes beside the picture for a width x
// height file whose head is given: libjxl's group buffers on every worker
// (measured with libjxl 0.7 at 2 to 3 MB for 3 to 12 megapixels, lossless
// and not, its canvas being the picture's own rows) with a margin, and the
// RGBA picture a file with alpha is decoded into. (Decoding the alpha into
// its plane through an extra-channel buffer instead cost libjxl 0.7 more:
// 313 MB peak against 184 MB for a 4000 x 3000 RGBA encode.)
uint64_t JxlReadWorkBytes(const uint8_t* head, size_t size, int64_t width, int64_t height);

// Any JPEG XL file (codestream or container, lossless or not) as 8-bit sRGB:
// grey becomes equal channels, alpha is dropped keeping the stored colour,
// an animation gives its first frame. The size bound (kMaxPixels) is checked
// on the header before any pixel buffer is made, the frames of the first
// picture against kMaxFirstPictureLayers and kMaxLayerPixels before any is
// decoded. A cancel is seen at every stage of libjxl's work and raises
// CancelledError. Raises VorelError
// "JPEG XL の読込に失敗しました: <reason>". On failure out is left unspecified.
void DecodeJxl(const uint8_t* data, size_t size, TBitmap& out);

// Lossless JPEG XL codestream at the given effort (1..9). A picture whose
// every pixel is grey is written with one channel. Raises VorelError for a
// picture of zero width or height or an effort out of range.
std::vector<uint8_t> EncodeJxl(const TBitmap& bitmap, int effort = kDefaultJxlEffort);

// What EncodeJxl holds beside the picture at its height, the file it
// returns included: libjxl 0.7 keeps the picture as float planes, as
// modular channels of 32-bit samples and as the tokens of every sample
// before it writes any, some 90 bytes a pixel with alpha. Measured for noise
// at 2048 x 2048 (bytes a pixel without alpha / with it): efforts 1 to 5
// 73 / 94 (the same at 4096 x 4096, 1 to 8 threads; no frame setting of
// libjxl 0.7 lowers it by more than 3%), 7 86 / 102, 8 about 131 with
// alpha and 9 about 187 at 1024 x 1024 and 512 x 512. Counted with a margin
// and 16 MiB for libjxl's own tables; a grey picture takes less.
uint64_t JxlWriteWorkBytes(int64_t width, int64_t height, bool alpha, int effort);

}  // namespace vorel

#endif  // VOREL_RASTER_JXL_FILE_H_
