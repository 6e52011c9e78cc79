/*
 * Checks BitBlt against a slow pixel-by-pixel model and against results worked out by hand. The
 * random and the extreme tests copy the destination, run ModelBitBlt on the copy, then BitBlt on
 * the original, and compare the two. The model has to go first: when one picture is both source
 * and destination, it must read pixels that BitBlt has not changed yet. The other tests use small
 * fixed pictures to pin down what each raster operation does to white and how overlapping moves
 * come out.
 */
#include "raster/bitblt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

TBitmap Filled(int32_t w, int32_t h, uint8_t value) {
  TBitmap b;
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) std::memset(b.ScanLine(y), value, b.Stride());
  return b;
}

// The rule pixel by pixel: every destination pixel finds its one source
// pixel, read from a copy taken before anything is written. Walking the
// destination rather than the rectangle keeps this usable for any argument.
void ModelBitBlt(TBitmap& dest, int64_t dx, int64_t dy, int64_t w, int64_t h,
                 const TBitmap& src_before, int64_t sx, int64_t sy, uint32_t rop) {
  if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT) return;
  for (int32_t y = 0; y < dest.Height(); ++y) {
    for (int32_t x = 0; x < dest.Width(); ++x) {
      // dx and dy are 64 bits wide, so the subtraction is too: x = 0 with dx = INT32_MIN gives i =
      // 2147483648, which an int32_t could not hold.
      const int64_t i = x - dx, j = y - dy;
      if (i < 0 || i >= w || j < 0 || j >= h) continue;
      const int64_t u = sx + i, v = sy + j;
      // A rectangle pixel with no source pixel behind it leaves the destination as it was. Past
      // this test v is a valid row number, so narrowing it for ScanLine loses nothing.
      if (u < 0 || u >= src_before.Width() || v < 0 || v >= src_before.Height()) continue;
      uint8_t* d = dest.ScanLine(y) + 3 * x;
      const uint8_t* s = src_before.ScanLine(static_cast<int32_t>(v)) + 3 * u;
      for (int c = 0; c < 3; ++c) {
        d[c] = rop == SRCCOPY  ? s[c]
               : rop == SRCAND ? static_cast<uint8_t>(d[c] & s[c])
                               : static_cast<uint8_t>(d[c] | s[c]);
      }
    }
  }
}

// The last entry is a rop that BitBlt ignores, so the random cases also check that the destination
// then stays unchanged. The test below picks an index from 0 to 3, a range that has to follow the
// length of this array.
const uint32_t kRops[] = {SRCCOPY, SRCAND, SRCPAINT, 0x00550009 /* DSTINVERT: not ours */};

TEST(BitBlt, MatchesThePixelRuleOnRandomCases) {
  // The seed is fixed, so with the same standard library a failing case number comes up again on
  // the next run.
  std::mt19937 rng(20240601);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 3000; ++n) {
    // Sides of 0 give empty pictures. The offsets below run from -8 to 9 against sides of at most
    // 7, so rectangles can hang over any edge or miss a picture entirely, and w and h can be zero
    // or negative.
    TBitmap dest = testing::RandomPicture(pick(0, 7), pick(0, 7), rng);
    const bool same = pick(0, 1) == 1;
    TBitmap other = testing::RandomPicture(pick(0, 7), pick(0, 7), rng);
    const int32_t dx = pick(-8, 9), dy = pick(-8, 9), sx = pick(-8, 9), sy = pick(-8, 9);
    const int32_t w = pick(-2, 10), h = pick(-2, 10);
    const uint32_t rop = kRops[pick(0, 3)];
    TBitmap want = dest;
    // With same set, dest is also the source here, and it still holds its old pixels because
    // BitBlt runs only on the next line.
    ModelBitBlt(want, dx, dy, w, h, same ? dest : other, sx, sy, rop);
    BitBlt(dest, dx, dy, w, h, same ? dest : other, sx, sy, rop);
    ASSERT_TRUE(testing::SamePixels(dest, want))
        << "case " << n << ": same=" << same << " d=(" << dx << "," << dy << ") size=" << w << "x"
        << h << " s=(" << sx << "," << sy << ") rop=" << std::hex << rop;
  }
}

struct ExtremeCase {
  int32_t dx, dy, w, h, sx, sy;
};

class BitBltExtreme : public ::testing::TestWithParam<ExtremeCase> {};

// Values at the ends of the 32-bit range must neither overflow nor reach
// outside either picture.
TEST_P(BitBltExtreme, ClipsWithoutOverflow) {
  const ExtremeCase& c = GetParam();
  std::mt19937 rng(7);
  for (const bool same : {false, true}) {
    for (const uint32_t rop : {SRCCOPY, SRCAND, SRCPAINT}) {
      TBitmap dest = testing::RandomPicture(5, 4, rng);
      const TBitmap other = testing::RandomPicture(6, 3, rng);
      TBitmap want = dest;
      ModelBitBlt(want, c.dx, c.dy, c.w, c.h, same ? dest : other, c.sx, c.sy, rop);
      BitBlt(dest, c.dx, c.dy, c.w, c.h, same ? dest : other, c.sx, c.sy, rop);
      EXPECT_TRUE(testing::SamePixels(dest, want)) << same << " " << rop;
    }
  }
}

constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
// Two of these cases draw something, the first and {-2, -1, kMax, kMax, 1, 0}. With the separate 6
// x 3 source the latter clips to i = 2..4 and j = 1..2, so columns 3..5 of source rows 1..2 land
// in columns 0..2 of rows 0..1. The others must leave the picture alone: kMin + 1 with width kMax,
// for example, would need i = 2147483647 to reach column 0, one past the last offset.
INSTANTIATE_TEST_SUITE_P(All, BitBltExtreme,
                         ::testing::Values(ExtremeCase{0, 0, kMax, kMax, 0, 0},
                                           ExtremeCase{kMin, kMin, kMax, kMax, 0, 0},
                                           ExtremeCase{0, 0, kMax, kMax, kMin, kMin},
                                           ExtremeCase{kMax, kMax, kMax, kMax, kMax, kMax},
                                           ExtremeCase{kMin, kMin, kMax, kMax, kMin, kMin},
                                           ExtremeCase{-2, -1, kMax, kMax, 1, 0},
                                           ExtremeCase{1, 1, kMin, kMin, 0, 0},
                                           ExtremeCase{kMax, 0, 10, 10, 0, 0},
                                           ExtremeCase{0, 0, 10, 10, kMax, kMax},
                                           ExtremeCase{kMin + 1, 0, kMax, 3, kMin + 2, 0},
                                           ExtremeCase{2, 1, kMax, kMax, kMin, 0}));

// A 10 x 10 white canvas, 2 x 2 part pictures placed at (3, 3) with a
// rectangle as large as the canvas: only the part's own pixels count.
TEST(BitBlt, PartPictureOnCanvas) {
  struct Case {
    uint32_t rop;
    uint8_t part;
    bool changes;
  };
  // On white, AND with 0 and a copy of 0 both give 0, while AND with 255 and OR with 0 keep 255. A
  // changed pixel is therefore 0 in every case, and one flag is enough to describe the result.
  for (const Case& c : {Case{SRCAND, 0, true}, Case{SRCAND, 255, false}, Case{SRCPAINT, 0, false},
                        Case{SRCCOPY, 0, true}}) {
    TBitmap canvas = Filled(10, 10, 255);
    BitBlt(canvas, 3, 3, 10, 10, Filled(2, 2, c.part), 0, 0, c.rop);
    for (int32_t y = 0; y < 10; ++y) {
      for (int32_t x = 0; x < 10; ++x) {
        const bool inside = x >= 3 && x <= 4 && y >= 3 && y <= 4;
        const uint8_t want = inside && c.changes ? 0 : 255;
        const uint8_t* p = canvas.ScanLine(y) + 3 * x;
        ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want)
            << std::hex << c.rop << " at " << std::dec << x << "," << y;
      }
    }
  }
}

// The 3 x 2 block at (2, 1) moves to the corner although the rectangles overlap.
TEST(BitBlt, OverlappingCopyWithinOnePicture) {
  TBitmap b;
  b.SetSize(6, 4);
  for (int32_t y = 0; y < 4; ++y) {
    // Each pixel holds its own position, row 1 column 2 being 12, so a wrong value shows where it
    // came from. All three bytes are equal, which is why the check below reads only the first.
    for (int32_t x = 0; x < 6; ++x) std::memset(b.ScanLine(y) + 3 * x, 10 * y + x, 3);
  }
  // Source and destination share pixel (2, 1), value 12, which has to reach (0, 0). Copying the
  // lower row first would overwrite it with 24 before it was read.
  BitBlt(b, 0, 0, 3, 2, b, 2, 1, SRCCOPY);
  const int want[4][6] = {{12, 13, 14, 3, 4, 5},
                          {22, 23, 24, 13, 14, 15},
                          {20, 21, 22, 23, 24, 25},
                          {30, 31, 32, 33, 34, 35}};
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(b.ScanLine(y)[3 * x], want[y][x]) << x << "," << y;
  }
}

// The other way round, a row-by-row copy from the top would read pixels it
// has already written.
TEST(BitBlt, OverlappingCopyTowardsTheBottomRight) {
  TBitmap b;
  b.SetSize(6, 4);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) std::memset(b.ScanLine(y) + 3 * x, 10 * y + x, 3);
  }
  // Pixel (2, 1) is shared again, but here a copy from the top would write 0 over its 12 and then
  // carry that 0 to (4, 2). Together with the test above, this rules out any fixed row order that
  // works without a copy of the source.
  BitBlt(b, 2, 1, 3, 2, b, 0, 0, SRCCOPY);
  const int want[4][6] = {{0, 1, 2, 3, 4, 5},
                          {10, 11, 0, 1, 2, 15},
                          {20, 21, 10, 11, 12, 25},
                          {30, 31, 32, 33, 34, 35}};
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(b.ScanLine(y)[3 * x], want[y][x]) << x << "," << y;
  }
}

}  // namespace
}  // namespace vorel
