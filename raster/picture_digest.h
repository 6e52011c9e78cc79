// A digest of a picture's pixels, so that a picture can be checked against
// one seen earlier without keeping that picture.
#ifndef VOREL_RASTER_PICTURE_DIGEST_H_
#define VOREL_RASTER_PICTURE_DIGEST_H_

#include <cstdint>

#include "raster/bitmap.h"

namespace vorel {

// 128 bits of XXH3 over the size, the colour rows and the alpha plane (when
// the picture holds one). Equal pictures (the same size, colours and plane)
// have equal digests; the pixel format tag does not count. A plane of alpha
// 255 everywhere digests otherwise than no plane: a caller comparing such
// pictures drops opaque planes first (TBitmap::DropAlphaIfOpaque).
struct TPictureDigest {
  uint64_t Low = 0;
  uint64_t High = 0;
  bool operator==(const TPictureDigest&) const = default;
};

TPictureDigest PictureDigest(const TBitmap& picture);

}  // namespace vorel

#endif  // VOREL_RASTER_PICTURE_DIGEST_H_
