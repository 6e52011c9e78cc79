#include "raster/diff_mask.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "raster/bitblt.h"
#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

using Pixel = std::array<uint8_t, 3>;

// Keeps away from black so that a black child pixel is always a change.
TBitmap Noise(int32_t w, int32_t h, uint32_t seed) {
  return testing::RandomPicture(w, h, seed, 16, 239);
}

Pixel At(const TBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

void Put(TBitmap& bitmap, int32_t x, int32_t y, Pixel colour) {
  uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  p[0] = colour[0];
  p[1] = colour[1];
  p[2] = colour[2];
}

// The decoder's way of drawing a step: AND the mask, OR the difference, both
// with a rectangle as large as the canvas.
TBitmap Apply(const TBitmap& base, const TBitmap& diff, const TBitmap& mask, TDrawInfo at) {
  TBitmap out = base;
  BitBlt(out, at.X, at.Y, out.Width(), out.Height(), mask, 0, 0, SRCAND);
  BitBlt(out, at.X, at.Y, out.Width(), out.Height(), diff, 0, 0, SRCPAINT);
  return out;
}

struct Change {
  int32_t x, y;
  Pixel colour;
};

struct CropCase {
  std::string name;
  int32_t width, height;
  std::vector<Change> changes;  // applied to a copy of the base to make the child
  bool everything = false;      // the child is unrelated noise
  int32_t x, y, w, h;           // expected placement and crop size
};

void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class MakeDiffAndMaskTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(MakeDiffAndMaskTest, CropsToTheChangesAndRebuildsTheChild) {
  const CropCase& c = GetParam();
  TBitmap parent = Noise(c.width, c.height, 1);
  TBitmap child = c.everything ? Noise(c.width, c.height, 2) : parent;
  for (const Change& change : c.changes) Put(child, change.x, change.y, change.colour);

  // The working pictures come in with a stale size and content, as they do
  // when an encode reuses them from picture to picture.
  TBitmap diff = Noise(3, 17, 3);
  TBitmap mask = Noise(40, 2, 4);
  TBmpLines lp(parent), lc(child), ld(diff), lm(mask);
  TDrawInfo at{123, 456};
  MakeDiffAndMask(lp, lc, ld, lm, at, TSimFuncInfo{0, 0});

  EXPECT_EQ(at.X, c.x);
  EXPECT_EQ(at.Y, c.y);
  ASSERT_EQ(diff.Width(), c.w);
  ASSERT_EQ(diff.Height(), c.h);
  ASSERT_EQ(mask.Width(), c.w);
  ASSERT_EQ(mask.Height(), c.h);
  ASSERT_EQ(ld.Lines.size(), static_cast<size_t>(c.h));
  ASSERT_EQ(lm.Lines.size(), static_cast<size_t>(c.h));
  EXPECT_EQ(ld.Lines[0], diff.ScanLine(0));
  EXPECT_EQ(lm.Lines[0], mask.ScanLine(0));

  // Inside the crop: black mask exactly where the child changed, with the
  // child's pixel in the difference; white mask and black difference elsewhere.
  const int32_t ox = c.x < 0 ? 0 : c.x;
  const int32_t oy = c.y < 0 ? 0 : c.y;
  for (int32_t y = 0; y < c.h; ++y) {
    for (int32_t x = 0; x < c.w; ++x) {
      const bool changed = At(parent, ox + x, oy + y) != At(child, ox + x, oy + y);
      EXPECT_EQ(At(mask, x, y), (changed ? Pixel{0, 0, 0} : Pixel{255, 255, 255})) << x << "," << y;
      EXPECT_EQ(At(diff, x, y), (changed ? At(child, ox + x, oy + y) : Pixel{0, 0, 0}))
          << x << "," << y;
    }
  }
  const TBitmap rebuilt = Apply(parent, diff, mask, at);
  for (int32_t y = 0; y < c.height; ++y) {
    ASSERT_EQ(std::vector<uint8_t>(rebuilt.ScanLine(y), rebuilt.ScanLine(y) + rebuilt.Stride()),
              std::vector<uint8_t>(child.ScanLine(y), child.ScanLine(y) + child.Stride()))
        << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeDiffAndMaskTest,
    ::testing::Values(
        CropCase{"Identical", 10, 10, {}, false, -1, -1, 10, 10},
        CropCase{"OnePixel", 10, 10, {{5, 7, {1, 2, 3}}}, false, 5, 7, 1, 1},
        CropCase{"TwoCorners", 10, 10, {{1, 8, {9, 9, 9}}, {6, 2, {8, 8, 8}}}, false, 1, 2, 6, 7},
        CropCase{"LastRow", 8, 6, {{2, 5, {1, 1, 1}}, {6, 5, {2, 2, 2}}}, false, 2, 5, 5, 1},
        CropCase{"FirstColumn", 8, 6, {{0, 1, {1, 1, 1}}, {0, 4, {2, 2, 2}}}, false, 0, 1, 1, 4},
        CropCase{"TopLeftCorner", 9, 7, {{0, 0, {3, 3, 3}}}, false, 0, 0, 1, 1},
        CropCase{"TopRightCorner", 9, 7, {{8, 0, {3, 3, 3}}}, false, 8, 0, 1, 1},
        CropCase{"BottomLeftCorner", 9, 7, {{0, 6, {3, 3, 3}}}, false, 0, 6, 1, 1},
        CropCase{"BottomRightCorner", 9, 7, {{8, 6, {3, 3, 3}}}, false, 8, 6, 1, 1},
        // A changed pixel that becomes black is black in both pictures and
        // still counts for the crop box.
        CropCase{"BlackPixel", 10, 10, {{3, 4, {0, 0, 0}}, {7, 5, {0, 0, 0}}}, false, 3, 4, 5, 2},
        CropCase{"WhitePixel", 10, 10, {{4, 4, {255, 255, 255}}}, false, 4, 4, 1, 1},
        CropCase{"Everything", 12, 5, {}, true, 0, 0, 12, 5},
        CropCase{"OneByOne", 1, 1, {{0, 0, {0, 0, 0}}}, false, 0, 0, 1, 1}),
    [](const ::testing::TestParamInfo<CropCase>& param_info) { return param_info.param.name; });

TEST(MakeDiffAndMaskTolerance, MatchingPixelsKeepTheParentsColour) {
  TBitmap parent = Noise(6, 6, 5);
  TBitmap child = parent;
  Pixel p = At(parent, 2, 3);
  Put(child, 2, 3, {static_cast<uint8_t>(p[0] + 3), p[1], p[2]});  // within 5
  Pixel q = At(parent, 4, 1);
  Put(child, 4, 1, {q[0], static_cast<uint8_t>(q[1] - 6), q[2]});  // beyond 5
  TBitmap diff, mask;
  TBmpLines lp(parent), lc(child), ld(diff), lm(mask);
  TDrawInfo at;
  MakeDiffAndMask(lp, lc, ld, lm, at, TSimFuncInfo{1, 5});
  EXPECT_EQ(at.X, 4);
  EXPECT_EQ(at.Y, 1);
  EXPECT_EQ(diff.Width(), 1);
  EXPECT_EQ(diff.Height(), 1);
  const TBitmap rebuilt = Apply(parent, diff, mask, at);
  EXPECT_EQ(At(rebuilt, 2, 3), At(parent, 2, 3));
  EXPECT_EQ(At(rebuilt, 4, 1), At(child, 4, 1));

  // With only the in-tolerance change nothing is stored at all.
  Put(child, 4, 1, q);
  MakeDiffAndMask(lp, lc, ld, lm, at, TSimFuncInfo{1, 5});
  EXPECT_EQ(at.X, -1);
  EXPECT_EQ(at.Y, -1);
  EXPECT_EQ(diff.Width(), 6);
  EXPECT_EQ(mask.Height(), 6);
  EXPECT_EQ(At(mask, 2, 3), (Pixel{255, 255, 255}));
  EXPECT_EQ(At(diff, 2, 3), (Pixel{0, 0, 0}));
}

TEST(CropToMaskTest, AllWhiteMaskLeavesBothPictures) {
  TBitmap diff = Noise(4, 3, 6);
  TBitmap mask;
  mask.SetSize(4, 3);  // white
  const TBitmap diff_before = diff;
  TBmpLines ld(diff), lm(mask);
  TDrawInfo at;
  CropToMask(ld, lm, at);
  EXPECT_EQ(at.X, -1);
  EXPECT_EQ(at.Y, -1);
  EXPECT_EQ(diff.Width(), 4);
  EXPECT_EQ(diff.Height(), 3);
  EXPECT_EQ(At(diff, 3, 2), At(diff_before, 3, 2));
}

TEST(CropToMaskTest, AnyNonWhiteByteCounts) {
  // A mask pixel is white only when all three bytes are 255.
  TBitmap diff = Noise(5, 5, 7);
  TBitmap mask;
  mask.SetSize(5, 5);
  Put(mask, 3, 1, {255, 254, 255});
  const Pixel expected = At(diff, 3, 1);
  TBmpLines ld(diff), lm(mask);
  TDrawInfo at;
  CropToMask(ld, lm, at);
  EXPECT_EQ(at.X, 3);
  EXPECT_EQ(at.Y, 1);
  EXPECT_EQ(diff.Width(), 1);
  EXPECT_EQ(At(diff, 0, 0), expected);
}

}  // namespace
}  // namespace vorel
