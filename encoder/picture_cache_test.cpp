#include "encoder/picture_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vorel {
namespace {

std::unique_ptr<TBitmap> Picture(int32_t w, int32_t h) {
  auto picture = std::make_unique<TBitmap>();
  picture->Reset(w, h, TPixelFormat::pf24bit);
  return picture;
}

// Pictures of 10 x 10 (300 bytes) offered in order to a budget of 1000
// bytes, each asking to leave keep_free bytes for what is decoded next.
TEST(PictureCacheTest, OfferLeavesRoomForThePictureDecodedNext) {
  struct Case {
    uint64_t keep_free;
    std::vector<bool> held;
  };
  const std::vector<Case> cases = {
      {0, {true, true, true, false}},       {300, {true, true, false, false}},
      {400, {true, true, false, false}},    {401, {true, false, false, false}},
      {1000, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep_free);
    TPictureCache cache(4, 1000);
    for (int32_t id = 0; id < 4; ++id) {
      const bool held = cache.Offer(id, Picture(10, 10), c.keep_free);
      EXPECT_EQ(held, c.held[static_cast<size_t>(id)]) << id;
      EXPECT_EQ(cache.Find(id) != nullptr, held) << id;
      EXPECT_TRUE(cache.KnowsSize(id));
    }
    uint64_t used = 0;
    for (bool held : c.held) used += held ? 300 : 0;
    EXPECT_EQ(cache.Used(), used);
  }
}

TEST(PictureCacheTest, BudgetIsNeverBelowThreePictures) {
  TPictureCache cache(3, 1);
  EXPECT_TRUE(cache.Offer(0, Picture(10, 10), 300));
  EXPECT_EQ(cache.Budget(), 900u);
  EXPECT_TRUE(cache.Offer(1, Picture(10, 10), 300));
  EXPECT_FALSE(cache.Offer(2, Picture(10, 10), 300));
  EXPECT_TRUE(cache.Offer(2, Picture(10, 10), 0));
  EXPECT_EQ(cache.Free(), 0u);
}

}  // namespace
}  // namespace vorel
