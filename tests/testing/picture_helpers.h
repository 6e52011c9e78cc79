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
    // Alpha too, a picture without a plane counting as opaque.
    if (a.HasAlpha() || b.HasAlpha()) {
      for (int32_t x = 0; x < a.Width(); ++x) {
        if (a.AlphaAt(x, y) != b.AlphaAt(x, y)) return false;
      }
    }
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

// One pixel of a 24-bit picture, in the order of its bytes.
struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

// A w x h picture of 24 bits in one colour.
inline TBitmap Solid(int32_t w, int32_t h, Bgr c) {
  TBitmap bmp;
  bmp.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
  }
  return bmp;
}

inline Bgr PixelAt(const TBitmap& bmp, int32_t x, int32_t y) {
  const uint8_t* p = bmp.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// A mask of black and white pixels only, as MakeDiffAndMask makes them.
inline TBitmap BlackWhiteMask(int32_t w, int32_t h, uint32_t seed) {
  TBitmap mask = RandomPicture(w, h, seed);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = mask.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = p[3 * x] < 128 ? 0 : 255;
      p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v;
    }
  }
  return mask;
}

// The step pixel by pixel: (parent AND mask) OR diff where the placed mask
// and diff cover the parent, the parent elsewhere.
inline TBitmap DrawnStep(const TBitmap& parent, const TBitmap& mask, const TBitmap& diff,
                         int32_t x0, int32_t y0) {
  TBitmap out = parent;
  for (int32_t y = 0; y < mask.Height(); ++y) {
    for (int32_t x = 0; x < mask.Width(); ++x) {
      const int32_t px = x0 + x;
      const int32_t py = y0 + y;
      if (px < 0 || py < 0 || px >= out.Width() || py >= out.Height()) continue;
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = out.ScanLine(py)[3 * px + c];
        v = static_cast<uint8_t>((v & mask.ScanLine(y)[3 * x + c]) | diff.ScanLine(y)[3 * x + c]);
      }
    }
  }
  return out;
}

// The picture in a file; raises what LoadPicture raises.
inline TBitmap Load(const std::string& path) {
  TBitmap b;
  LoadPicture(b, path);
  return b;
}

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_PICTURE_HELPERS_H_
