// Differential picture sets for the benchmark and the tests, drawn with the
// project's own raster code: one photo-like background (gradients, texture
// and sensor noise, so that it compresses like a photograph) and, in each of
// a few slots, one of several character-like figures pasted over it. Every
// combination of variants is one picture, as in a series of scenes that
// differ in who stands where and how.
#ifndef VOREL_BENCH_SET_GENERATOR_H_
#define VOREL_BENCH_SET_GENERATOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "raster/bitmap.h"

namespace vorel::bench {

struct TSetShape {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Slots = 0;     // figures side by side
  int32_t Variants = 0;  // figures each slot can show
  uint32_t Seed = 0;
  // Sprites with transparency: the figures over a clear canvas (alpha 0),
  // each with a half-clear shadow, instead of over the photo.
  bool Transparent = false;
};

// The benchmark's sets: 4^3 = 64 pictures of 2400 x 1530, 2^3 = 8 of 456 x 700.
inline constexpr TSetShape kLargeSet{2400, 1530, 3, 4, 1};
inline constexpr TSetShape kSmallSet{456, 700, 3, 2, 2};
// The small set's sprites over a clear canvas, 8 pictures with alpha.
inline constexpr TSetShape kSmallRgbaSet{456, 700, 3, 2, 2, true};
// Sprite sheets of other shapes: 2^4 = 16 wide pictures of four small
// figures, and 3^3 = 27 tall pictures of three.
inline constexpr TSetShape kWideRgbaSet{1280, 480, 4, 2, 3, true};
inline constexpr TSetShape kTallRgbaSet{600, 1000, 3, 3, 4, true};

// Variants ^ Slots.
int32_t PictureCount(const TSetShape& shape);

// The photo, or for a transparent set a clear canvas (black, alpha 0).
TBitmap MakeBackground(const TSetShape& shape);

// Picture index of the set: slot s shows variant (index / Variants^s) % Variants.
TBitmap MakePicture(const TSetShape& shape, const TBitmap& background, int32_t index);

// Writes every picture of the set into folder (created when missing) as
// cg00.png, cg01.png, ... (two digits at least), encoding on up to threads
// threads (0: every core). Returns the paths in index order.
std::vector<std::string> WriteSet(const TSetShape& shape, const std::string& folder,
                                  int32_t threads = 0);

}  // namespace vorel::bench

#endif  // VOREL_BENCH_SET_GENERATOR_H_
