// Picture helpers for tests that link the raster layer.
#ifndef VOREL_TESTS_TESTING_PICTURE_HELPERS_H_
#define VOREL_TESTS_TESTING_PICTURE_HELPERS_H_

#include <algorithm>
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

// The picture in a file; raises what LoadPicture raises.
inline TBitmap Load(const std::string& path) {
  TBitmap b;
  LoadPicture(b, path);
  return b;
}

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_PICTURE_HELPERS_H_
