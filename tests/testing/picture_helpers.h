// Picture helpers for tests that link the raster layer.
#ifndef VOREL_TESTS_TESTING_PICTURE_HELPERS_H_
#define VOREL_TESTS_TESTING_PICTURE_HELPERS_H_

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "raster/bitmap.h"
#include "raster/picture_file.h"

namespace vorel::testing {

// Same size and the same bytes in every row.
inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y) {
    if (!std::equal(a.ScanLine(y), a.ScanLine(y) + a.Stride(), b.ScanLine(y))) return false;
  }
  return true;
}

// A w x h picture of 24 bits whose bytes, row by row, are low + rng() %
// (high - low + 1). Tests that need every black pixel to mean something
// raise low.
inline TBitmap RandomPicture(int32_t w, int32_t h, std::mt19937& rng, uint8_t low = 0,
                             uint8_t high = 255) {
  TBitmap b;
  b.SetSize(w, h);
  const uint32_t span = uint32_t{high} - low + 1;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (size_t k = 0; k < b.Stride(); ++k) row[k] = static_cast<uint8_t>(low + rng() % span);
  }
  return b;
}

inline TBitmap RandomPicture(int32_t w, int32_t h, uint32_t seed, uint8_t low = 0,
                             uint8_t high = 255) {
  std::mt19937 rng(seed);
  return RandomPicture(w, h, rng, low, high);
}

// The picture in a file; raises what LoadPicture raises.
inline TBitmap Load(const std::string& path) {
  TBitmap b;
  LoadPicture(b, path);
  return b;
}

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_PICTURE_HELPERS_H_
