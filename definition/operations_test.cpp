/*
 * Checks the drawing of operations on small bitmaps, from single calls of ApplyOp up to the mask
 * and difference pair that makes one rebuild step. Most cases set only a code and a position,
 * leaving the source rectangle at zero, so they also exercise the rule that sizes such a rectangle
 * from the canvas.
 */
#include "definition/operations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "definition/vorel_info.h"
#include "raster/bitmap.h"
#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

using ::vorel::testing::Bgr;
using ::vorel::testing::BlackWhiteMask;
using ::vorel::testing::DrawnStep;
using ::vorel::testing::PixelAt;
using ::vorel::testing::RandomPicture;
using ::vorel::testing::SamePixels;
using ::vorel::testing::Solid;

TEST(ApplyOpTest, EmptySrcRectDrawsOnlyThePartsOwnArea) {
  TBitmap canvas = Solid(100, 100, {255, 255, 255});
  const TBitmap part = Solid(30, 40, {1, 2, 3});
  TVorelOpInfo op;
  op.Op = kOpCopy;
  op.DstPos = {10, 20};
  // The zero size asks for 100 by 100 pixels, but the part is only 30 by 40, so just columns 10 to
  // 39 and rows 20 to 59 may change.
  ApplyOp(canvas, part, op);
  for (int32_t y = 0; y < 100; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      const bool inside = x >= 10 && x < 40 && y >= 20 && y < 60;
      ASSERT_EQ(PixelAt(canvas, x, y), (inside ? Bgr{1, 2, 3} : Bgr{255, 255, 255}))
          << x << "," << y;
    }
  }
}

TEST(ApplyOpTest, OperationTable) {
  struct Case {
    uint8_t code;
    Bgr expect;
  };
  // Canvas 0x0F0F0F, part 0x3C3C3C.
  const std::vector<Case> cases = {
      {kOpCopy, {0x3C, 0x3C, 0x3C}}, {kOpAnd, {0x0C, 0x0C, 0x0C}}, {kOpOr, {0x3F, 0x3F, 0x3F}},
      {kOpXor, {0x0F, 0x0F, 0x0F}},  {kOpAdd, {0x0F, 0x0F, 0x0F}}, {kOpNone, {0x0F, 0x0F, 0x0F}},
      {200, {0x0F, 0x0F, 0x0F}},
  };
  // The two values keep the outcomes apart: Copy leaves 0x3C, And 0x0C, Or 0x3F and no drawing
  // 0x0F. If Xor were drawn, it would show as 0x33.
  for (const Case& c : cases) {
    TBitmap canvas = Solid(4, 4, {0x0F, 0x0F, 0x0F});
    TVorelOpInfo op;
    op.Op = c.code;
    ApplyOp(canvas, Solid(4, 4, {0x3C, 0x3C, 0x3C}), op);
    EXPECT_EQ(PixelAt(canvas, 2, 2), c.expect) << int(c.code);
  }
}

TEST(ApplyOpTest, ExtremeRectanglesDoNotOverflow) {
  TBitmap canvas = Solid(8, 8, {9, 9, 9});
  const TBitmap part = Solid(8, 8, {0, 0, 0});
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const std::vector<std::pair<TVorelRect, TVorelPoint>> cases = {
      {{kMin, kMin, 0, 0}, {0, 0}},    {{kMax, kMax, kMax, kMax}, {0, 0}},
      {{0, 0, 0, 0}, {kMax, kMin}},    {{0, 0, kMin, kMin}, {0, 0}},
      {{kMin, 0, kMax, 1}, {kMax, 0}},
  };
  // The cases share one canvas, so a black part drawn over the first pixel by any of them still
  // shows in the check after the loop. A negative size is not 0 and reaches BitBlt as it is.
  for (const auto& [rect, pos] : cases) {
    TVorelOpInfo op;
    op.Op = kOpCopy;
    op.SrcRect = rect;
    op.DstPos = pos;
    ApplyOp(canvas, part, op);
  }
  EXPECT_EQ(PixelAt(canvas, 0, 0), (Bgr{9, 9, 9}));
}

TEST(MakeStepOpTest, PlacesThePartOverTheWholeCanvas) {
  TVorelOpInfo op;
  MakeStepOp(op, kOpAnd, 7, 3, -2);
  EXPECT_EQ(op.Op, kOpAnd);
  EXPECT_EQ(op.PicID, 7);
  EXPECT_EQ(op.DstPos.X, 3);
  EXPECT_EQ(op.DstPos.Y, -2);
  EXPECT_EQ(op.SrcRect.Left, 0);
  EXPECT_EQ(op.SrcRect.Top, 0);
  EXPECT_EQ(op.SrcRect.Width, 0);
  EXPECT_EQ(op.SrcRect.Height, 0);
  EXPECT_EQ(op.Params.Count(), 0);
}

// Inside the parent, across each edge, and wholly outside.
TEST(DrawStepOpTest, MaskThenDifferenceIsTheRebuildStep) {
  const TBitmap parent = RandomPicture(9, 7, 1);
  const TBitmap mask = BlackWhiteMask(4, 3, 2);
  const TBitmap diff = RandomPicture(4, 3, 3);
  // At (7, 5) only the top left 2 by 2 pixels of the part land on the 9 by 7 parent; at (9, 0) and
  // (0, -3) it lies just past an edge.
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{
           {2, 1}, {0, 0}, {-2, -1}, {7, 5}, {-1, 6}, {9, 0}, {0, -3}}) {
    TBitmap picture = parent;
    DrawStepOp(picture, mask, kOpAnd, x, y);
    DrawStepOp(picture, diff, kOpOr, x, y);
    EXPECT_TRUE(SamePixels(picture, DrawnStep(parent, mask, diff, x, y))) << x << "," << y;
  }
}

}  // namespace
}  // namespace vorel
