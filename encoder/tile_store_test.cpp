#include "encoder/tile_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "encoder/encoder_test_support.h"
#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

using ::vorel::testing::Noise;
using ::vorel::testing::Put;

std::vector<uint32_t> AddTo(TTileStore& store, const TBitmap& picture, TTilePool& pool,
                            uint64_t* cost = nullptr) {
  TCutPicture cut = CutIntoTiles(picture, &pool);
  TTileStore::TLookup lookup = store.Look(cut);
  if (cost != nullptr) *cost = lookup.new_bytes;
  return store.Add(cut, std::move(lookup));
}

// Rows and whole pictures come back exactly for sizes with and without
// smaller tiles at the right and bottom, and for a row band across tiles.
TEST(TileStoreTest, RebuildsEveryPictureAndRowBand) {
  for (const auto& [w, h] :
       std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {32, 32}, {33, 31}, {70, 45}, {96, 64}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    TTilePool pool;
    TTileStore store(w, h);
    const TBitmap picture = Noise(w, h, static_cast<uint32_t>(w * h));
    const std::vector<uint32_t> ids = AddTo(store, picture, pool);
    TBitmap out;
    store.Rebuild(ids.data(), out);
    EXPECT_TRUE(testing::SamePixels(out, picture));
    // Reused pixels of the same size are overwritten whole, and the alpha
    // plane of a transparent picture read into them before is dropped: the
    // rebuilt picture is opaque as its tiles are.
    for (int32_t y = 0; y < h; ++y) std::fill_n(out.ScanLine(y), out.Stride(), uint8_t{1});
    out.EnableAlpha();
    std::fill_n(out.AlphaLine(0), static_cast<size_t>(w) * static_cast<size_t>(h), uint8_t{0});
    store.Rebuild(ids.data(), out);
    EXPECT_FALSE(out.HasAlpha());
    EXPECT_TRUE(testing::SamePixels(out, picture));
    const int32_t y0 = h / 3;
    const int32_t y1 = std::min(h, y0 + 40);
    std::vector<uint8_t> rows(static_cast<size_t>(y1 - y0) * picture.Stride());
    store.CopyRows(ids.data(), y0, y1, rows.data());
    for (int32_t y = y0; y < y1; ++y) {
      EXPECT_TRUE(std::equal(picture.ScanLine(y), picture.ScanLine(y) + picture.Stride(),
                             rows.begin() + static_cast<ptrdiff_t>((y - y0) * picture.Stride())))
          << y;
    }
  }
}

// A picture cut while its rows are given back gives the tiles the plain cut
// gives, with and without alpha, on sizes whose bands span whole pages and
// not; the picture is left empty. Tiles on the free list whose pages went
// back serve the next cut as before.
TEST(TileStoreTest, CuttingWhileGivingRowsBackGivesTheSameTiles) {
  for (const auto& [w, h] :
       std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {33, 31}, {700, 450}, {2048, 97}}) {
    for (const bool alpha : {false, true}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << (alpha ? " alpha" : ""));
      TBitmap picture = Noise(w, h, static_cast<uint32_t>(w + h));
      if (alpha) {
        picture.EnableAlpha();
        picture.AlphaLine(h - 1)[w - 1] = 7;
        picture.AlphaLine(0)[0] = 0;
      }
      const TBitmap copy = picture;
      TTilePool pool;
      TCutPicture plain = CutIntoTiles(copy, &pool);
      TCutPicture released = CutIntoTilesReleasing(picture, &pool);
      EXPECT_EQ(picture.Width(), 0);
      EXPECT_FALSE(picture.HasAlpha());
      ASSERT_EQ(released.tiles.size(), plain.tiles.size());
      EXPECT_EQ(released.hashes, plain.hashes);
      EXPECT_EQ(released.clear, plain.clear);
      EXPECT_EQ(released.alpha, alpha);
      TTileStore store(w, h);
      TTileStore::TLookup lookup = store.Look(released);
      const std::vector<uint32_t> ids = store.Add(released, std::move(lookup));
      TBitmap out;
      store.Rebuild(ids.data(), out);
      EXPECT_TRUE(testing::SamePixels(out, copy));
      // The plain cut's tiles go back to the pool and their pages to the
      // system; a picture cut from them comes back whole.
      plain = TCutPicture();
      EXPECT_GT(pool.FreeBytes(), 0u);
      pool.DiscardFree();
      EXPECT_EQ(pool.FreeBytes(), 0u);
      const TBitmap next = Noise(w, h, 99);
      TTileStore again(w, h);
      const std::vector<uint32_t> next_ids = AddTo(again, next, pool);
      again.Rebuild(next_ids.data(), out);
      EXPECT_TRUE(testing::SamePixels(out, next));
    }
  }
}

// Tiles packed into a room give the hashes, alpha flags and IDs a cut
// gives, with and without alpha, giving rows back or not, on sizes with and
// without smaller tiles and with rows of whole and not whole words: a
// store fed packed pictures (one room used for all, a smaller picture after
// a larger and a larger after it) holds what one fed cut pictures holds.
// The second and third pictures share most tiles with the first, repeat a
// tile within themselves, and bring new ones.
TEST(TileStoreTest, PackedPicturesGiveWhatCutPicturesGive) {
  for (const auto& [w, h] :
       std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {33, 31}, {70, 45}, {96, 64}, {2048, 97}}) {
    for (const bool alpha : {false, true}) {
      for (const bool release : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << w << "x" << h << (alpha ? " alpha" : "") << (release ? " released" : ""));
        std::vector<TBitmap> pictures;
        for (uint32_t k = 0; k < 3; ++k) {
          TBitmap picture = Noise(w, h, 5);
          if (k > 0) Put(picture, w / 2, h / 3, testing::Pixel{0, static_cast<uint8_t>(k), 3});
          if (k == 2 && w >= 64) {
            // Tile 1 the same as tile 0.
            for (int32_t y = 0; y < std::min(h, kTileSize); ++y) {
              std::copy_n(picture.ScanLine(y), kTileSize * 3, picture.ScanLine(y) + kTileSize * 3);
            }
          }
          if (alpha) {
            picture.EnableAlpha();
            picture.AlphaLine(h - 1)[w - 1] = static_cast<uint8_t>(7 + k);
            picture.AlphaLine(0)[0] = 0;
          }
          pictures.push_back(std::move(picture));
        }
        TTilePool pool;
        TTileStore cut_store(w, h), packed_store(w, h);
        TTileRoom room;
        for (const TBitmap& picture : pictures) {
          TCutPicture cut = CutIntoTiles(picture, &pool);
          TBitmap packed_from = picture;
          TCutPicture packed = PackTiles(packed_from, room, release);
          EXPECT_EQ(packed_from.Width(), release ? 0 : w);
          EXPECT_EQ(packed.hashes, cut.hashes);
          EXPECT_EQ(packed.clear, cut.clear);
          EXPECT_EQ(packed.alpha, alpha);
          EXPECT_TRUE(packed.tiles.empty());
          TTileStore::TLookup cut_lookup = cut_store.Look(cut);
          TTileStore::TLookup packed_lookup = packed_store.Look(packed);
          EXPECT_EQ(packed_lookup.new_bytes, cut_lookup.new_bytes);
          EXPECT_EQ(packed_lookup.same_as, cut_lookup.same_as);
          const std::vector<uint32_t> cut_ids = cut_store.Add(cut, std::move(cut_lookup));
          const std::vector<uint32_t> packed_ids =
              packed_store.Add(packed, std::move(packed_lookup), &pool);
          EXPECT_EQ(packed_ids, cut_ids);
          EXPECT_EQ(packed_store.TileCount(), cut_store.TileCount());
          EXPECT_EQ(packed_store.Bytes(), cut_store.Bytes());
          TBitmap out;
          packed_store.Rebuild(packed_ids.data(), out);
          EXPECT_TRUE(testing::SamePixels(out, picture));
          // The room is packed again at once: the store holds copies.
          TBitmap other = Noise(w, h, 77);
          PackTiles(other, room);
          packed_store.Rebuild(packed_ids.data(), out);
          EXPECT_TRUE(testing::SamePixels(out, picture));
        }
      }
    }
  }
}

// Equal contents share an ID within a picture and across pictures, are
// counted once, and go when their last picture is released; the pool gives
// their room to the next tiles.
TEST(TileStoreTest, EqualContentsShareOneTileUntilTheLastRelease) {
  TTilePool pool;
  TTileStore store(64, 64);  // 2 x 2 tiles of 32 x 32
  const uint64_t tile = 32 * 32 * 3 + TTileStore::kTileOverheadBytes;
  const uint64_t list = TTileStore::ListBytes(store.Grid());
  TBitmap flat;
  flat.Reset(64, 64, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < 64; ++y) std::fill_n(flat.ScanLine(y), flat.Stride(), uint8_t{7});
  uint64_t cost = 0;
  const std::vector<uint32_t> a = AddTo(store, flat, pool, &cost);
  EXPECT_EQ(cost, list + tile);  // four positions, one content
  EXPECT_EQ(std::set<uint32_t>(a.begin(), a.end()).size(), 1u);
  TBitmap marked = flat;
  Put(marked, 40, 5, {1, 2, 3});  // the top right tile only
  const std::vector<uint32_t> b = AddTo(store, marked, pool, &cost);
  EXPECT_EQ(cost, list + tile);
  EXPECT_EQ(b[0], a[0]);
  EXPECT_NE(b[1], a[1]);
  EXPECT_EQ(store.TileCount(), 2u);
  EXPECT_EQ(store.Bytes(), 2 * list + 2 * tile);
  const uint8_t* marked_pixels = store.Pixels(b[1]);

  EXPECT_EQ(store.Release(a), list);  // b still uses the flat tile
  EXPECT_EQ(store.Release(b), list + 2 * tile);
  EXPECT_EQ(store.TileCount(), 0u);
  EXPECT_EQ(store.Bytes(), 0u);
  // The flat content is new again, in room the pool had back.
  const std::vector<uint32_t> c = AddTo(store, marked, pool, &cost);
  EXPECT_EQ(cost, list + 2 * tile);
  std::set<const uint8_t*> room;
  for (uint32_t id : c) room.insert(store.Pixels(id));
  EXPECT_EQ(room.count(marked_pixels), 1u);
  TBitmap out;
  store.Rebuild(c.data(), out);
  EXPECT_TRUE(testing::SamePixels(out, marked));
}

// A transparent picture keeps its alpha in the tiles where some pixel is
// less than opaque: those tiles cost their alpha too and differ from the
// same colours opaque or with other alpha; its opaque tiles are those of
// the opaque picture. Rebuild gives the plane back, and only to it.
TEST(TileStoreTest, TilesWithAlphaKeepItAndOpaqueTilesAreShared) {
  TTilePool pool;
  TTileStore store(64, 40);  // 2 x 2 tiles, the lower ones 32 x 8
  const uint64_t tile = 32 * 32 * 3 + TTileStore::kTileOverheadBytes;
  const uint64_t clear_tile = 32 * 32 * 4 + TTileStore::kTileOverheadBytes;
  const uint64_t list = TTileStore::ListBytes(store.Grid());
  const TBitmap opaque = Noise(64, 40, 3);
  TBitmap clear = opaque;
  clear.EnableAlpha();
  clear.AlphaLine(3)[40] = 0;  // the top right tile only
  clear.AlphaLine(4)[41] = 128;
  TBitmap other = clear;
  other.AlphaLine(3)[40] = 1;

  uint64_t cost = 0;
  const std::vector<uint32_t> a = AddTo(store, opaque, pool, &cost);
  const std::vector<uint32_t> b = AddTo(store, clear, pool, &cost);
  EXPECT_EQ(cost, list + clear_tile);
  const std::vector<uint32_t> c = AddTo(store, other, pool, &cost);
  EXPECT_EQ(cost, list + clear_tile);
  for (size_t p : {0u, 2u, 3u}) {
    EXPECT_EQ(b[p], a[p]) << p;
    EXPECT_EQ(c[p], a[p]) << p;
    EXPECT_EQ(store.Alpha(a[p]), nullptr);
  }
  EXPECT_NE(b[1], a[1]);
  EXPECT_NE(c[1], b[1]);
  ASSERT_NE(store.Alpha(b[1]), nullptr);
  EXPECT_EQ(store.Alpha(b[1])[3 * 32 + 8], 0);
  EXPECT_FALSE(store.AnyAlpha(a.data()));
  EXPECT_TRUE(store.AnyAlpha(b.data()));

  TBitmap out;
  using Want = std::pair<const std::vector<uint32_t>*, const TBitmap*>;
  for (const auto& [ids, picture] : {Want{&b, &clear}, Want{&c, &other}, Want{&a, &opaque}}) {
    store.Rebuild(ids->data(), out);
    EXPECT_EQ(out.HasAlpha(), picture->HasAlpha());
    EXPECT_TRUE(testing::SamePixels(out, *picture));
  }
  std::vector<uint8_t> rows(2 * 64);
  store.CopyAlphaRows(b.data(), 3, 5, rows.data());
  for (int32_t x = 0; x < 64; ++x) {
    EXPECT_EQ(rows[static_cast<size_t>(x)], clear.AlphaAt(x, 3)) << x;
    EXPECT_EQ(rows[64 + static_cast<size_t>(x)], clear.AlphaAt(x, 4)) << x;
  }
  EXPECT_EQ(store.Release(c), list + clear_tile);
  EXPECT_EQ(store.Release(b), list + clear_tile);
  EXPECT_EQ(store.Bytes(), list + 2 * tile + 2 * (32 * 8 * 3 + TTileStore::kTileOverheadBytes));
}

}  // namespace
}  // namespace vorel
