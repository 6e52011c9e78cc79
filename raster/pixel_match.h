// The pixel-match rule and the similarity of two pictures.
#ifndef VOREL_RASTER_PIXEL_MATCH_H_
#define VOREL_RASTER_PIXEL_MATCH_H_

#include <cstdint>

#include "raster/bitmap.h"

namespace vorel {

struct TSimFuncInfo {
  uint8_t Mode = 0;       // 0 exact, 1 per byte, 2 sum, 3 sum of squares; others never match
  uint8_t Tolerance = 0;  // 0 .. 255; mode 0 ignores it
};

bool PixelMatches(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t b0, uint8_t b1, uint8_t b2,
                  const TSimFuncInfo& info);

// The rule itself, inline so that pixel loops call nothing per pixel.
// PixelMatches is this function.
inline bool PixelMatchesInline(const uint8_t* a, const uint8_t* b, const TSimFuncInfo& info) {
  const int32_t d0 = static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
  const int32_t d1 = static_cast<int32_t>(a[1]) - static_cast<int32_t>(b[1]);
  const int32_t d2 = static_cast<int32_t>(a[2]) - static_cast<int32_t>(b[2]);
  const int32_t t = info.Tolerance;
  switch (info.Mode) {
    case 0:
      return d0 == 0 && d1 == 0 && d2 == 0;
    case 1:
      return (d0 < 0 ? -d0 : d0) <= t && (d1 < 0 ? -d1 : d1) <= t && (d2 < 0 ? -d2 : d2) <= t;
    case 2:
      return (d0 < 0 ? -d0 : d0) + (d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2) <= t;
    case 3:
      return d0 * d0 + d1 * d1 + d2 * d2 <= t * t;
    default:
      return false;
  }
}

// The rule on four channels, for pictures with transparency: the alpha
// difference counts as a fourth byte's (each byte within T, the sum of four
// within T, the sum of four squares within T squared). Two opaque pixels
// (alpha 255) match exactly when PixelMatchesInline says so.
inline bool PixelMatchesWithAlpha(const uint8_t* a, uint8_t a_alpha, const uint8_t* b,
                                  uint8_t b_alpha, const TSimFuncInfo& info) {
  const int32_t d0 = static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
  const int32_t d1 = static_cast<int32_t>(a[1]) - static_cast<int32_t>(b[1]);
  const int32_t d2 = static_cast<int32_t>(a[2]) - static_cast<int32_t>(b[2]);
  const int32_t d3 = static_cast<int32_t>(a_alpha) - static_cast<int32_t>(b_alpha);
  const int32_t t = info.Tolerance;
  const auto abs = [](int32_t d) { return d < 0 ? -d : d; };
  switch (info.Mode) {
    case 0:
      return d0 == 0 && d1 == 0 && d2 == 0 && d3 == 0;
    case 1:
      return abs(d0) <= t && abs(d1) <= t && abs(d2) <= t && abs(d3) <= t;
    case 2:
      return abs(d0) + abs(d1) + abs(d2) + abs(d3) <= t;
    case 3:
      return d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3 <= t * t;
    default:
      return false;
  }
}

// True when either picture of a pair has an alpha plane, so that the pair is
// compared on four channels.
inline bool PairHasAlpha(const TBmpLines& a, const TBmpLines& b) {
  return a.Bitmap->HasAlpha() || b.Bitmap->HasAlpha();
}

// True when every pair of pixels that the rule accepts is equal, so that a
// difference against an exact parent rebuilds the child exactly: mode 0, a
// tolerance of 0, or a mode that never matches.
bool IsExactRule(const TSimFuncInfo& info);

// Positions of A's size at which A's and B's pixels do not match. A and B are
// attached and have the same size. Vectorised (match_kernels.h).
uint32_t CountMismatches(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info);

// 1 - m/n computed in long double and converted once to double.
double PictureSimilarity(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info);

// The similarity of two width x height pictures with m mismatching pixels,
// exactly as PictureSimilarity gives it.
double SimilarityFromCount(uint32_t m, int32_t width, int32_t height);

}  // namespace vorel

#endif  // VOREL_RASTER_PIXEL_MATCH_H_
