// Windows bitmap reading and writing, on bytes in memory.
#ifndef VOREL_RASTER_BMP_FILE_H_
#define VOREL_RASTER_BMP_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// 1, 2, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_BITFIELDS and
// BI_ALPHABITFIELDS; bottom-up and top-down; RLE4 and RLE8 (bottom-up only);
// the OS/2 1.x and 2.x headers and the Windows headers of 40, 52, 56, 108
// and 124 bytes. Palette depths are tagged pf1bit (1), pf4bit (2, 4) or
// pf8bit; 16 and 32 bits pf16bit and pf32bit. Alpha is dropped. Pixels an
// RLE stream skips take palette colour 0; indices beyond the palette are
// black. Raises VorelError "BMP の読込に失敗しました: <reason>" on anything
// it cannot read (truncated data included) and on a size above kMaxPixels,
// before allocating. On failure out is left unspecified.
void DecodeBmp(const uint8_t* data, size_t size, TBitmap& out);

// The working memory DecodeBmp takes beside the picture: none, every row
// is read straight into the picture.
inline uint64_t BmpReadWorkBytes(const uint8_t*, size_t, int64_t, int64_t) { return 0; }

// 24-bit, uncompressed, bottom-up, 40-byte info header, resolution 0, no
// colour table, whatever the picture's format tag says (SavePicture sets
// the tag to pf24bit). Raises VorelError for a picture of zero width or
// height.
std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap);

// What EncodeBmp holds beside the picture: the file it returns (rows of 3
// bytes a pixel padded to 4 bytes, or 4 bytes a pixel for a picture with
// alpha), and room for headers and the writer's own code pages.
inline uint64_t BmpWriteWorkBytes(int64_t width, int64_t height, bool alpha) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t row =
      alpha ? 4 * static_cast<uint64_t>(width) : (3 * static_cast<uint64_t>(width) + 3) / 4 * 4;
  return row * static_cast<uint64_t>(height) + (UINT64_C(1) << 20);
}

}  // namespace vorel

#endif  // VOREL_RASTER_BMP_FILE_H_
