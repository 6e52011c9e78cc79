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

// Positions of A's size at which A's and B's pixels do not match. A and B are
// attached and have the same size.
uint32_t CountMismatches(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info);

// 1 - m/n computed in long double and converted once to double.
double PictureSimilarity(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info);

}  // namespace vorel

#endif  // VOREL_RASTER_PIXEL_MATCH_H_
