/*
 * Writes a hub and two steps as PNG files, rebuilds the picture through the overload that takes a
 * path, and compares it with the same steps drawn in memory by DrawnStep.
 */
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

using ::vorel::testing::BlackWhiteMask;
using ::vorel::testing::DrawnStep;
using ::vorel::testing::RandomPicture;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;

TEST(RebuildFromPartsTest, FollowsTheRouteFromTheHub) {
  TempDir dir;
  // Hub 0, then 1 placed at (1, 2), then 2 at (0, 0).
  const TBitmap hub = RandomPicture(8, 6, 4);
  const TBitmap mask1 = BlackWhiteMask(3, 3, 5), diff1 = RandomPicture(3, 3, 6);
  const TBitmap mask2 = BlackWhiteMask(8, 2, 7), diff2 = RandomPicture(8, 2, 8);
  const std::vector<std::string> names = {"0.PNG", "1.PNG", "2.PNG"};
  // b is a copy, so the pictures stay as they were made for the comparison at the end.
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
  // One x, y pair per ID, read at 2*id and 2*id+1. The hub's pair is not read, but it keeps the
  // others in place: ID 1 finds (1, 2) at indexes 2 and 3.
  for (int32_t v : {0, 0, 1, 2, 0, 0}) offsets.Add(v);
  TBitmap out, scratch;
  RebuildFromParts(dir.path(), route, names, offsets, out, scratch);
  EXPECT_TRUE(SamePixels(out, DrawnStep(DrawnStep(hub, mask1, diff1, 1, 2), mask2, diff2, 0, 0)));
}

}  // namespace
}  // namespace vorel
