// JPEG reading and writing through libjpeg-turbo, on bytes in memory.
#ifndef VOREL_RASTER_JPEG_FILE_H_
#define VOREL_RASTER_JPEG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// Floating-point inverse DCT, block smoothing on. Greyscale becomes equal
// channels; CMYK and YCCK become RGB. Raises VorelError.
void DecodeJpeg(const uint8_t* data, size_t size, TBitmap& out);

// Baseline JFIF, quality 90, 2x2 luminance and 1x1 chroma sampling,
// floating-point DCT, standard Huffman tables, no restart markers.
std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap);

}  // namespace vorel

#endif  // VOREL_RASTER_JPEG_FILE_H_
