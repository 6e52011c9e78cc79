#include "raster/pixel_match.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace vorel {
namespace {

using Pixel = std::array<uint8_t, 3>;

struct MatchCase {
  uint8_t mode;
  uint8_t tolerance;
  Pixel a;
  Pixel b;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "mode " << int{c.mode} << " tolerance " << int{c.tolerance} << ": (" << int{c.a[0]} << ","
      << int{c.a[1]} << "," << int{c.a[2]} << ") vs (" << int{c.b[0]} << "," << int{c.b[1]} << ","
      << int{c.b[2]} << ")";
}

class PixelMatchesTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PixelMatchesTest, FollowsTheRuleBothWays) {
  const MatchCase& c = GetParam();
  const TSimFuncInfo info{c.mode, c.tolerance};
  EXPECT_EQ(PixelMatches(c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2], info), c.matches);
  EXPECT_EQ(PixelMatches(c.b[0], c.b[1], c.b[2], c.a[0], c.a[1], c.a[2], info), c.matches);
  EXPECT_EQ(PixelMatchesInline(c.a.data(), c.b.data(), info), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Rules, PixelMatchesTest,
                         ::testing::Values(
                             // Mode 0 ignores the tolerance.
                             MatchCase{0, 255, {10, 20, 30}, {10, 20, 31}, false},
                             MatchCase{0, 0, {10, 20, 30}, {10, 20, 30}, true},
                             // Mode 1: each byte within T, the bound included.
                             MatchCase{1, 5, {10, 20, 30}, {15, 15, 35}, true},
                             MatchCase{1, 5, {10, 20, 30}, {16, 20, 30}, false},
                             MatchCase{1, 5, {10, 20, 30}, {10, 20, 24}, false},
                             MatchCase{1, 255, {0, 0, 0}, {255, 255, 255}, true},
                             // Mode 2: sum of the differences within T.
                             MatchCase{2, 5, {10, 20, 30}, {12, 21, 32}, true},
                             MatchCase{2, 5, {10, 20, 30}, {12, 22, 32}, false},
                             MatchCase{2, 255, {0, 0, 0}, {255, 255, 255}, false},
                             MatchCase{2, 255, {0, 0, 0}, {255, 0, 0}, true},
                             // Mode 3: sum of squares within T squared.
                             MatchCase{3, 5, {10, 20, 30}, {13, 24, 30}, true},
                             MatchCase{3, 5, {10, 20, 30}, {13, 24, 31}, false},
                             MatchCase{3, 255, {0, 0, 0}, {255, 255, 0}, false},
                             MatchCase{3, 255, {0, 0, 0}, {255, 0, 0}, true},
                             // Byte k is only compared with byte k.
                             MatchCase{1, 0, {1, 2, 3}, {3, 2, 1}, false},
                             // Modes beyond 3 never match, not even equal pixels.
                             MatchCase{4, 255, {7, 7, 7}, {7, 7, 7}, false},
                             MatchCase{255, 0, {0, 0, 0}, {0, 0, 0}, false}));

TEST(PixelMatchesTest, ZeroToleranceIsTheExactRule) {
  // Every mode 1..3 with tolerance 0 accepts exactly the pairs mode 0 accepts.
  const Pixel base{100, 150, 200};
  for (uint8_t mode = 1; mode <= 3; ++mode) {
    for (int d = -2; d <= 2; ++d) {
      for (int channel = 0; channel < 3; ++channel) {
        Pixel other = base;
        other[static_cast<size_t>(channel)] =
            static_cast<uint8_t>(other[static_cast<size_t>(channel)] + d);
        EXPECT_EQ(PixelMatchesInline(base.data(), other.data(), TSimFuncInfo{mode, 0}),
                  PixelMatchesInline(base.data(), other.data(), TSimFuncInfo{0, 0}));
      }
    }
  }
}

TEST(ExactRuleTest, ExactWhenEqualityIsTheOnlyMatch) {
  EXPECT_TRUE(IsExactRule(TSimFuncInfo{0, 5}));
  EXPECT_TRUE(IsExactRule(TSimFuncInfo{1, 0}));
  EXPECT_TRUE(IsExactRule(TSimFuncInfo{3, 0}));
  EXPECT_TRUE(IsExactRule(TSimFuncInfo{4, 9}));
  EXPECT_FALSE(IsExactRule(TSimFuncInfo{1, 1}));
  EXPECT_FALSE(IsExactRule(TSimFuncInfo{2, 5}));
  EXPECT_FALSE(IsExactRule(TSimFuncInfo{3, 255}));
}

// A w x h picture of one colour.
TBitmap Solid(int32_t w, int32_t h, Pixel colour) {
  TBitmap bitmap;
  bitmap.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = colour[0];
      row[3 * x + 1] = colour[1];
      row[3 * x + 2] = colour[2];
    }
  }
  return bitmap;
}

void SetPixel(TBitmap& bitmap, int32_t x, int32_t y, Pixel colour) {
  uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  p[0] = colour[0];
  p[1] = colour[1];
  p[2] = colour[2];
}

TEST(SimilarityTest, CountsMismatchesAndRatio) {
  TBitmap a = Solid(2, 2, {9, 9, 9});
  TBitmap b = Solid(2, 2, {9, 9, 9});
  SetPixel(b, 1, 1, {9, 9, 10});
  TBmpLines la(a), lb(b);
  EXPECT_EQ(CountMismatches(la, lb, TSimFuncInfo{0, 0}), 1u);
  EXPECT_EQ(PictureSimilarity(la, lb, TSimFuncInfo{0, 0}), 0.75);
  EXPECT_EQ(PictureSimilarity(lb, la, TSimFuncInfo{0, 0}), 0.75);
  // Within the tolerance the pixel matches.
  EXPECT_EQ(PictureSimilarity(la, lb, TSimFuncInfo{1, 1}), 1.0);
  // Identical pictures are fully similar under every real mode, and not at all
  // under a mode that never matches.
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    EXPECT_EQ(PictureSimilarity(la, la, TSimFuncInfo{mode, 0}), 1.0);
  }
  EXPECT_EQ(PictureSimilarity(la, la, TSimFuncInfo{4, 0}), 0.0);
  EXPECT_EQ(CountMismatches(la, la, TSimFuncInfo{4, 0}), 4u);
}

TEST(SimilarityTest, CountsEveryRowAndColumn) {
  // Mismatches at the four corners and one in the middle of a 7x5 picture.
  TBitmap a = Solid(7, 5, {50, 60, 70});
  TBitmap b = Solid(7, 5, {50, 60, 70});
  for (auto [x, y] :
       std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {6, 0}, {0, 4}, {6, 4}, {3, 2}}) {
    SetPixel(b, x, y, {0, 0, 0});
  }
  TBmpLines la(a), lb(b);
  EXPECT_EQ(CountMismatches(la, lb, TSimFuncInfo{0, 0}), 5u);
  // Black against (50, 60, 70): sum 180, largest byte 70.
  EXPECT_EQ(CountMismatches(lb, la, TSimFuncInfo{2, 179}), 5u);
  EXPECT_EQ(CountMismatches(lb, la, TSimFuncInfo{2, 180}), 0u);
  EXPECT_EQ(CountMismatches(lb, la, TSimFuncInfo{1, 69}), 5u);
  EXPECT_EQ(CountMismatches(lb, la, TSimFuncInfo{1, 70}), 0u);
}

TEST(SimilarityTest, RoundsOnceFromExtendedPrecision) {
  // Each of these ratios comes out one step off when 1 - m/n is computed in
  // double; from long double it rounds to the nearest double of the true
  // value, so a pair exactly on the default cut-off 0.2 is linked.
  struct Case {
    int32_t width, height;
    int32_t mismatches;
    double expected;
  };
  for (const Case& c : std::vector<Case>{
           {5, 1, 4, 0.2}, {10, 1, 7, 0.3}, {10, 1, 9, 0.1}, {5, 4, 16, 0.2}, {25, 2, 9, 0.82}}) {
    TBitmap a = Solid(c.width, c.height, {0, 0, 0});
    TBitmap b = Solid(c.width, c.height, {0, 0, 0});
    for (int32_t i = 0; i < c.mismatches; ++i) SetPixel(b, i % c.width, i / c.width, {1, 1, 1});
    TBmpLines la(a), lb(b);
    EXPECT_EQ(PictureSimilarity(la, lb, TSimFuncInfo{0, 0}), c.expected)
        << c.mismatches << " of " << c.width * c.height;
  }
}

}  // namespace
}  // namespace vorel
