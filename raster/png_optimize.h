// The smallest standard PNG this writer finds for a picture, readable by any
// PNG reader: the narrowest colour type that holds every pixel exactly, a
// filter chosen per row and libdeflate's strongest deflate.
#ifndef VOREL_RASTER_PNG_OPTIMIZE_H_
#define VOREL_RASTER_PNG_OPTIMIZE_H_

#include <cstdint>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

// How a picture's pixels are stored.
struct TPngLayout {
  int ColourType = 2;             // 0 grey, 2 truecolour, 3 indexed, 4 grey + alpha, 6 RGBA
  int BitDepth = 8;               // 1, 2, 4 or 8
  std::vector<uint32_t> Palette;  // 0xRRGGBB, indexed colour only
  // The palette's alpha (tRNS), up to its last entry that is not opaque;
  // empty for an opaque picture.
  std::vector<uint8_t> PaletteAlpha;
};

// Only black and white: 1-bit grey. At most 16 colours: a palette of 1, 2 or
// 4 bits. Grey only: 8-bit grey. At most 256 colours: an 8-bit palette.
// Otherwise 8-bit truecolour. The palette lists the most frequent colour first.
// A picture with alpha: a palette (and tRNS) of at most 256 colour and alpha
// pairs, as above; else grey with alpha when every pixel is grey; else RGBA.
TPngLayout ChoosePngLayout(const TBitmap& bitmap);

// Signature, IHDR, PLTE where indexed, one zlib stream of the filtered rows
// (each row of 8-bit samples with the filter of the least sum of absolute
// values, packed rows unfiltered) cut into IDAT chunks of 65535 bytes, IEND.
// Raises VorelError for a picture of zero width or height.
std::vector<uint8_t> EncodePngOptimized(const TBitmap& bitmap);

}  // namespace vorel

#endif  // VOREL_RASTER_PNG_OPTIMIZE_H_
