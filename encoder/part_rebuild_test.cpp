#include "encoder/part_rebuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/int_list.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::RandomPicture;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;

// A mask of black and white pixels only, as MakeDiffAndMask makes them.
TBitmap Mask(int32_t w, int32_t h, uint32_t seed) {
  TBitmap mask = RandomPicture(w, h, seed);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = mask.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = p[3 * x] < 128 ? 0 : 255;
      p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v;
    }
  }
  return mask;
}

// The step pixel by pixel: (parent AND mask) OR diff where the placed mask
// and diff cover the parent, the parent elsewhere.
TBitmap Step(const TBitmap& parent, const TBitmap& mask, const TBitmap& diff, int32_t x0,
             int32_t y0) {
  TBitmap out = parent;
  for (int32_t y = 0; y < mask.Height(); ++y) {
    for (int32_t x = 0; x < mask.Width(); ++x) {
      const int32_t px = x0 + x;
      const int32_t py = y0 + y;
      if (px < 0 || py < 0 || px >= out.Width() || py >= out.Height()) continue;
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = out.ScanLine(py)[3 * px + c];
        v = static_cast<uint8_t>((v & mask.ScanLine(y)[3 * x + c]) | diff.ScanLine(y)[3 * x + c]);
      }
    }
  }
  return out;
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
  const TBitmap mask = Mask(4, 3, 2);
  const TBitmap diff = RandomPicture(4, 3, 3);
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{
           {2, 1}, {0, 0}, {-2, -1}, {7, 5}, {-1, 6}, {9, 0}, {0, -3}}) {
    TBitmap picture = parent;
    DrawStepOp(picture, mask, kOpAnd, x, y);
    DrawStepOp(picture, diff, kOpOr, x, y);
    EXPECT_TRUE(SamePixels(picture, Step(parent, mask, diff, x, y))) << x << "," << y;
  }
}

TEST(RebuildFromPartsTest, FollowsTheRouteFromTheHub) {
  TempDir dir;
  // Hub 0, then 1 placed at (1, 2), then 2 at (0, 0).
  const TBitmap hub = RandomPicture(8, 6, 4);
  const TBitmap mask1 = Mask(3, 3, 5), diff1 = RandomPicture(3, 3, 6);
  const TBitmap mask2 = Mask(8, 2, 7), diff2 = RandomPicture(8, 2, 8);
  const std::vector<std::string> names = {"0.PNG", "1.PNG", "2.PNG"};
  const auto save = [&](TBitmap b, const std::string& name) {
    SavePicture(b, dir / name, kPicPng);
  };
  save(hub, "0.PNG");
  save(mask1, "m1.PNG");
  save(diff1, "1.PNG");
  save(mask2, "m2.PNG");
  save(diff2, "2.PNG");
  TIntegerList route, offsets;
  for (int32_t id : {0, 1, 2}) route.Add(id);
  for (int32_t v : {0, 0, 1, 2, 0, 0}) offsets.Add(v);
  TBitmap out, scratch;
  RebuildFromParts(dir.path(), route, names, offsets, out, scratch);
  EXPECT_TRUE(SamePixels(out, Step(Step(hub, mask1, diff1, 1, 2), mask2, diff2, 0, 0)));
}

}  // namespace
}  // namespace vorel
