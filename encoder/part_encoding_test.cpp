/*
 * Pins the effort chosen for whole parts and for masks by running tables of settings through
 * WholePartEffort and MaskPartEffort. No picture is encoded, so the tests hold the choice itself,
 * not the size or speed it leads to.
 */
#include "encoder/part_encoding.h"

#include <gtest/gtest.h>

#include <tuple>

#include "raster/picture_file.h"

namespace vorel {
namespace {

TEST(WholePartEffortTest, ChoosesOnlyAtTheDefaultEffortInSetsOfFewWholeParts) {
  struct Case {
    uint8_t type;
    int effort;
    int64_t pixels;
    int32_t whole_parts;
    int expected;
  };
  // The rows stand on both sides of each limit: 1,048,576 pixels give 3 and one fewer keeps the
  // default, 524,288 give 7 and one more keeps it, and 4 whole parts still allow a choice where 5
  // do not. The rows at efforts 9 and 1 use pixel counts that would otherwise give 3 and 7.
  const Case cases[] = {
      {kPicJxl, kDefaultJxlEffort, kSpreadPixels, 1, 3},
      {kPicJxl, kDefaultJxlEffort, 2400 * 1530, kFewWholeParts, 3},
      {kPicJxl, kDefaultJxlEffort, kSpreadPixels - 1, 1, kDefaultJxlEffort},
      {kPicJxl, kDefaultJxlEffort, kSmallWholePixels + 1, 2, kDefaultJxlEffort},
      {kPicJxl, kDefaultJxlEffort, kSmallWholePixels, 1, 7},
      {kPicJxl, kDefaultJxlEffort, 1, 1, 7},
      {kPicJxl, kDefaultJxlEffort, kSpreadPixels, kFewWholeParts + 1, kDefaultJxlEffort},
      {kPicJxl, kDefaultJxlEffort, 1, kFewWholeParts + 1, kDefaultJxlEffort},
      {kPicJxl, 9, kSpreadPixels, 1, 9},
      {kPicJxl, 1, 1, 1, 1},
      {kPicPng, kDefaultJxlEffort, kSpreadPixels, 1, kDefaultJxlEffort},
      {kPicBmp, kDefaultJxlEffort, 1, 1, kDefaultJxlEffort},
  };
  for (const Case& c : cases) {
    TSaveInfo save{c.type, false};
    save.Effort = c.effort;
    EXPECT_EQ(WholePartEffort(save, c.pixels, c.whole_parts), c.expected)
        << int{c.type} << " effort " << c.effort << " " << c.pixels << " pixels, " << c.whole_parts
        << " whole parts";
  }
}

TEST(MaskPartEffortTest, TwoOnlyForOpaqueMasksAtTheDefaultEffortOfJpegXlParts) {
  // Each later row changes one condition of the first (alpha, effort or type), which is enough to
  // get save.Effort back.
  for (const auto& [type, effort, alpha, expected] :
       {std::tuple{kPicJxl, kDefaultJxlEffort, false, 2},
        std::tuple{kPicJxl, kDefaultJxlEffort, true, kDefaultJxlEffort},
        std::tuple{kPicJxl, 7, false, 7}, std::tuple{kPicJxl, 1, false, 1},
        std::tuple{kPicPng, kDefaultJxlEffort, false, kDefaultJxlEffort}}) {
    TSaveInfo save{type, false};
    save.Effort = effort;
    EXPECT_EQ(MaskPartEffort(save, alpha), expected)
        << int{type} << " effort " << effort << " alpha " << alpha;
  }
}

}  // namespace
}  // namespace vorel
