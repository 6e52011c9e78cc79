// Windows bitmap reading and writing, on bytes in memory.
#ifndef VOREL_RASTER_BMP_FILE_H_
#define VOREL_RASTER_BMP_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// 1, 4, 8, 16, 24 and 32 bits; BI_RGB and BI_BITFIELDS; bottom-up and
// top-down; RLE4 and RLE8. Raises VorelError on anything it cannot read.
void DecodeBmp(const uint8_t* data, size_t size, TBitmap& out);

// 24-bit, uncompressed, bottom-up, 40-byte info header. Converts bitmap to
// 24-bit first.
std::vector<uint8_t> EncodeBmp(TBitmap& bitmap);

}  // namespace vorel

#endif  // VOREL_RASTER_BMP_FILE_H_
