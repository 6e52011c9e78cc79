// Vectorised pixel loops of the pixel-match rule, compiled for several
// instruction sets and chosen at run time for the processor. Each call tests
// the rule's mode once and then runs a loop made for that mode; every result
// equals what PixelMatches gives pixel by pixel, for every mode (those above
// 3 never match) and tolerance.
#ifndef VOREL_RASTER_MATCH_KERNELS_H_
#define VOREL_RASTER_MATCH_KERNELS_H_

#include <cstddef>
#include <cstdint>

#include "raster/bitmap.h"
#include "raster/pixel_match.h"

namespace vorel {

// Pixels that do not match in rows y0 .. y1-1 of a and b, a's width each.
// Both are attached and at least y1 rows high and a's width wide. A pair
// where either picture has alpha is compared on four channels
// (PixelMatchesWithAlpha).
uint64_t CountMismatchesInRows(const TBmpLines& a, const TBmpLines& b, int32_t y0, int32_t y1,
                               const TSimFuncInfo& info);

// Planar bands: a run of pixels split into three planes of one byte per
// pixel, plane c at planes + c * stride, for comparing many pairs of pictures
// while the run stays in the cache. stride is PlaneStride(pixels); the bytes
// from pixels to stride of each plane are zero.
size_t PlaneStride(size_t pixels);
// Splits pixels BGR pixels into the three planes at planes (3 * stride bytes).
void SplitChannels(const uint8_t* bgr, size_t pixels, uint8_t* planes, size_t stride);

struct TPairIndex {
  uint32_t A = 0;
  uint32_t B = 0;
};
// For each pair p, adds to mismatches[p] the pixels that do not match
// between the bands bands[pairs[p].A] and bands[pairs[p].B], each holding
// pixels pixels split with stride.
void AccumulateBandMismatches(const uint8_t* const* bands, size_t stride, size_t pixels,
                              const TPairIndex* pairs, size_t pair_count, uint64_t* mismatches,
                              const TSimFuncInfo& info);

// Bands of four planes for pairs with alpha: the three of SplitChannels,
// then the alpha plane, which SplitAlpha fills from pixels alpha bytes
// (nullptr: opaque, 255 each) into plane (stride bytes).
void SplitAlpha(const uint8_t* alpha, size_t pixels, uint8_t* plane, size_t stride);
// AccumulateBandMismatches on such bands, under the four-channel rule
// (PixelMatchesWithAlpha).
void AccumulateBandMismatchesWithAlpha(const uint8_t* const* bands, size_t stride, size_t pixels,
                                       const TPairIndex* pairs, size_t pair_count,
                                       uint64_t* mismatches, const TSimFuncInfo& info);

// The smallest rectangle, inclusive, that holds every pixel at which base and
// target (attached, of one size) do not match. False when they match
// everywhere.
struct TMismatchBox {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = -1;
  int32_t Bottom = -1;
};
bool FindMismatchBox(const TBmpLines& base, const TBmpLines& target, const TSimFuncInfo& info,
                     TMismatchBox& box);

// Fills the rectangle of base and target that starts at (left, top) into
// diff and mask, which are attached to pictures of the rectangle's size:
// where the pair matches, diff black and mask white; elsewhere diff the
// target's pixel and mask black.
void FillDiffAndMask(const TBmpLines& base, const TBmpLines& target, int32_t left, int32_t top,
                     TBmpLines& diff, TBmpLines& mask, const TSimFuncInfo& info);

}  // namespace vorel

#endif  // VOREL_RASTER_MATCH_KERNELS_H_
