#include "raster/pixel_match.h"

#include <cassert>

#include "raster/match_kernels.h"

namespace vorel {

bool PixelMatches(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t b0, uint8_t b1, uint8_t b2,
                  const TSimFuncInfo& info) {
  const uint8_t a[3] = {a0, a1, a2};
  const uint8_t b[3] = {b0, b1, b2};
  return PixelMatchesInline(a, b, info);
}

bool IsExactRule(const TSimFuncInfo& info) {
  return info.Mode == 0 || info.Mode > 3 || info.Tolerance == 0;
}

uint32_t CountMismatches(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info) {
  assert(SameSizeAttached(a, b));
  // At most kMaxPixels, so the count fits.
  return static_cast<uint32_t>(CountMismatchesInRows(a, b, 0, a.Bitmap->Height(), info));
}

double PictureSimilarity(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info) {
  return SimilarityFromCount(CountMismatches(a, b, info), a.Bitmap->Width(), a.Bitmap->Height());
}

double SimilarityFromCount(uint32_t m, int32_t width, int32_t height) {
  const int64_t n = static_cast<int64_t>(width) * height;
  // The single rounding to double at the end decides whether a pair that
  // lands on the cut-off is linked, so the quotient stays in long double.
  const long double s = 1.0L - static_cast<long double>(m) / static_cast<long double>(n);
  return static_cast<double>(s);
}

}  // namespace vorel
