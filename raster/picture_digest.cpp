/*
 * Streams a picture's size and alpha flag, then its colour rows and any alpha plane, through one
 * XXH3 state and returns the 128-bit result as two halves.
 */
#include "raster/picture_digest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstddef>

namespace vorel {

TPictureDigest PictureDigest(const TBitmap& picture) {
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_128bits_reset(&state);
  // Hashed ahead of the pixels, so a 5 x 4 and a 4 x 5 picture with the same 60 colour bytes feed
  // different input.
  const int64_t head[3] = {picture.Width(), picture.Height(), picture.HasAlpha() ? 1 : 0};
  XXH3_128bits_update(&state, head, sizeof head);
  const size_t pixels =
      static_cast<size_t>(picture.Width()) * static_cast<size_t>(picture.Height());
  if (pixels > 0) {
    // Both planes are held row after row without gaps.
    XXH3_128bits_update(&state, picture.ScanLine(0), pixels * 3);
    if (picture.HasAlpha()) XXH3_128bits_update(&state, picture.AlphaLine(0), pixels);
  }
  const XXH128_hash_t hash = XXH3_128bits_digest(&state);
  return {hash.low64, hash.high64};
}

}  // namespace vorel
