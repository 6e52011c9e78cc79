#include "raster/pixel_match.h"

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
  const int32_t height = a.Bitmap->Height();
  const int32_t width = a.Bitmap->Width();
  uint32_t count = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* pa = a.Lines[static_cast<size_t>(y)];
    const uint8_t* pb = b.Lines[static_cast<size_t>(y)];
    for (int32_t x = 0; x < width; ++x, pa += 3, pb += 3) {
      if (!PixelMatchesInline(pa, pb, info)) ++count;
    }
  }
  return count;
}

double PictureSimilarity(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info) {
  const uint32_t m = CountMismatches(a, b, info);
  const int64_t n = static_cast<int64_t>(a.Bitmap->Width()) * a.Bitmap->Height();
  // The single rounding to double at the end decides whether a pair that
  // lands on the cut-off is linked, so the quotient stays in long double.
  const long double s = 1.0L - static_cast<long double>(m) / static_cast<long double>(n);
  return static_cast<double>(s);
}

}  // namespace vorel
