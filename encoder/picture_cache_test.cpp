#include "encoder/picture_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

// A picture of w x h whose every pixel differs from those of other seeds.
std::unique_ptr<TBitmap> Picture(int32_t w, int32_t h, uint32_t seed = 0) {
  auto picture = std::make_unique<TBitmap>();
  picture->Reset(w, h, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = picture->ScanLine(y);
    for (size_t x = 0; x < picture->Stride(); ++x) {
      row[x] = static_cast<uint8_t>(seed * 37 + x + static_cast<size_t>(y) * 11);
    }
  }
  return picture;
}

using ::vorel::testing::SamePixels;

// What a 10 x 10 picture of tiles no other picture has costs: its one tile
// and its list.
const uint64_t kUnit = TTileStore::MostBytes(10, 10);

// Distinct pictures of 10 x 10 offered in order to a budget of three and a
// bit, each asking to leave keep_free bytes for what is decoded next.
TEST(PictureCacheTest, OfferLeavesRoomForThePictureDecodedNext) {
  struct Case {
    uint64_t keep_free;
    std::vector<bool> held;
  };
  const std::vector<Case> cases = {
      {0, {true, true, true, false}},
      {kUnit, {true, true, false, false}},
      {kUnit + 100, {true, true, false, false}},
      {kUnit + 101, {true, false, false, false}},
      {3 * kUnit + 100, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep_free);
    TPictureCache cache(4, 3 * kUnit + 100);
    for (int32_t id = 0; id < 4; ++id) {
      const bool held = cache.Offer(id, Picture(10, 10, static_cast<uint32_t>(id)), c.keep_free);
      EXPECT_EQ(held, c.held[static_cast<size_t>(id)]) << id;
      EXPECT_EQ(cache.Holds(id), held) << id;
      EXPECT_TRUE(cache.KnowsSize(id));
    }
    uint64_t used = 0;
    for (bool held : c.held) used += held ? kUnit : 0;
    EXPECT_EQ(cache.Used(), used);
  }
}

TEST(PictureCacheTest, BudgetIsNeverBelowThreePictures) {
  TPictureCache cache(3, 1);
  EXPECT_TRUE(cache.Offer(0, Picture(10, 10, 0), kUnit));
  EXPECT_EQ(cache.Budget(), 3 * kUnit);
  EXPECT_TRUE(cache.Offer(1, Picture(10, 10, 1), kUnit));
  EXPECT_FALSE(cache.Offer(2, Picture(10, 10, 2), kUnit));
  EXPECT_TRUE(cache.Offer(2, Picture(10, 10, 2), 0));
  EXPECT_EQ(cache.Free(), 0u);
}

// Pictures of 70 x 40 (3 x 2 tiles, the last column and row smaller) that
// share some tiles: the budget counts each distinct tile once, a tile stays
// while a held picture uses it, and every picture comes back exactly.
TEST(PictureCacheTest, CountsEachDistinctTileOnceAndRebuildsEveryPicture) {
  const TTileGrid grid(70, 40);
  ASSERT_EQ(grid.Count(), 6);
  const auto tile_bytes = [&](int32_t p) {
    return static_cast<uint64_t>(grid.W(p) * grid.H(p) * 3) + TTileStore::kTileOverheadBytes;
  };
  const uint64_t list = TTileStore::ListBytes(grid);
  // a; b, a with its top left tile changed; c, a again; d, a uniform picture
  // whose full tiles are all one content.
  std::unique_ptr<TBitmap> a = Picture(70, 40, 1);
  auto b = std::make_unique<TBitmap>(*a);
  for (int32_t y = 3; y < 9; ++y) b->ScanLine(y)[12] ^= 0x55;
  auto c = std::make_unique<TBitmap>(*a);
  auto d = std::make_unique<TBitmap>();
  d->Reset(70, 40, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < 40; ++y) std::fill_n(d->ScanLine(y), d->Stride(), uint8_t{9});
  const std::vector<TBitmap> want = {*a, *b, *c, *d};

  TPictureCache cache(4, UINT64_C(1) << 30);
  ASSERT_TRUE(cache.Offer(0, std::move(a)));
  uint64_t used = list;
  for (int32_t p = 0; p < 6; ++p) used += tile_bytes(p);
  EXPECT_EQ(cache.Used(), used);
  ASSERT_TRUE(cache.Offer(1, std::move(b)));
  used += list + tile_bytes(0);
  EXPECT_EQ(cache.Used(), used);
  ASSERT_TRUE(cache.Offer(2, std::move(c)));
  used += list;
  EXPECT_EQ(cache.Used(), used);
  ASSERT_TRUE(cache.Offer(3, std::move(d)));
  // Full tile, right column, bottom row, corner: four contents.
  used += list + tile_bytes(0) + tile_bytes(2) + tile_bytes(3) + tile_bytes(5);
  EXPECT_EQ(cache.Used(), used);
  const TTileStore& store = cache.StoreOf(0);
  EXPECT_EQ(store.TileCount(), 11u);
  EXPECT_EQ(&store, &cache.StoreOf(3));

  for (int32_t id = 0; id < 4; ++id) {
    TBitmap out;
    cache.Rebuild(id, out);
    EXPECT_TRUE(SamePixels(out, want[static_cast<size_t>(id)])) << id;
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
  }
  // a's tiles stay while c uses them; b's own tile goes with b.
  cache.Drop(0);
  EXPECT_EQ(cache.Used(), used - list);
  cache.Drop(1);
  EXPECT_EQ(cache.Used(), used - 2 * list - tile_bytes(0));
  TBitmap out;
  cache.Rebuild(2, out);
  EXPECT_TRUE(SamePixels(out, want[2]));
  cache.Drop(2);
  cache.Drop(3);
  EXPECT_EQ(cache.Used(), 0u);
  EXPECT_EQ(store.TileCount(), 0u);
}

}  // namespace
}  // namespace vorel
