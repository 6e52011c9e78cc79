#include "encoder/tile_compare.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder/encoder_test_support.h"

namespace vorel {
namespace {

using ::vorel::testing::Noise;
using ::vorel::testing::Put;

// Pictures over one noisy background, picture i painting variant
// (i / variants^s) % variants of each of slots patches, some of them only
// slightly off the background so that tolerances matter, and some patches
// reaching over tile borders and the smaller edge tiles.
std::vector<TBitmap> VariantSet(int32_t w, int32_t h, int32_t slots, int32_t variants,
                                int32_t count) {
  const TBitmap base = Noise(w, h, 7);
  std::vector<TBitmap> out;
  for (int32_t i = 0; i < count; ++i) {
    TBitmap picture = base;
    int32_t rest = i;
    for (int32_t s = 0; s < slots; ++s) {
      const int32_t v = rest % variants;
      rest /= variants;
      if (v == 0) continue;
      std::mt19937 rng(static_cast<uint32_t>(s * 100 + v));
      const int32_t x0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(w));
      const int32_t y0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(h));
      const int32_t shift = v % 2 == 0 ? 3 : 90;
      for (int32_t y = y0; y < std::min(h, y0 + 40); ++y) {
        for (int32_t x = x0; x < std::min(w, x0 + 37); ++x) {
          const auto px = testing::At(base, x, y);
          Put(picture, x, y,
              {static_cast<uint8_t>(px[0] + shift), px[1], static_cast<uint8_t>(px[2] - shift)});
        }
      }
    }
    out.push_back(std::move(picture));
  }
  return out;
}

std::vector<uint32_t> PairByPair(const std::vector<TBmpLines>& lines, const TSimFuncInfo& info) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      out.push_back(CountMismatches(lines[i], lines[j], info));
    }
  }
  return out;
}

TEST(CountPairsByTilesTest, EqualsWholePictureCountsForEveryRuleAndShape) {
  struct Case {
    int32_t w, h, slots, variants, count;
  };
  const Case shapes[] = {{96, 64, 3, 3, 27}, {70, 45, 2, 4, 16}, {31, 7, 2, 2, 4},
                         {33, 33, 1, 3, 3},  {1, 1, 1, 2, 2},    {200, 90, 4, 2, 16}};
  const TSimFuncInfo rules[] = {{0, 0}, {0, 5},  {1, 0}, {1, 3}, {1, 200},
                                {2, 5}, {2, 90}, {3, 2}, {3, 5}, {3, 255}};
  for (const Case& c : shapes) {
    std::vector<TBitmap> pictures = VariantSet(c.w, c.h, c.slots, c.variants, c.count);
    std::vector<TBmpLines> lines;
    for (TBitmap& picture : pictures) lines.emplace_back(picture);
    std::vector<const TBmpLines*> refs;
    for (const TBmpLines& l : lines) refs.push_back(&l);
    for (const TSimFuncInfo& rule : rules) {
      const std::vector<uint32_t> want = PairByPair(lines, rule);
      for (int32_t threads : {1, 4}) {
        TWorkers workers(threads);
        std::vector<uint32_t> got;
        ASSERT_TRUE(CountPairsByTiles(workers, refs, rule, got, TTileUse::kAlways))
            << c.w << "x" << c.h;
        EXPECT_EQ(got, want) << c.w << "x" << c.h << " mode " << int{rule.Mode} << " tolerance "
                             << int{rule.Tolerance} << " threads " << threads;
      }
    }
  }
}

// The same set with transparency: every other picture opaque, the others
// with alpha over a patch of their own (clear, half-clear, within a
// tolerance of opaque) and some with the same patch, so that tiles with
// alpha meet opaque ones and each other at a position. Counted on four
// channels as the whole pairs are.
TEST(CountPairsByTilesTest, PicturesWithAlphaEqualTheFourChannelCounts) {
  const TSimFuncInfo rules[] = {{0, 0}, {1, 3}, {2, 5}, {3, 5}, {1, 200}};
  std::vector<TBitmap> pictures = VariantSet(70, 45, 2, 3, 9);
  for (size_t i = 1; i < pictures.size(); i += 2) {
    TBitmap& picture = pictures[i];
    picture.EnableAlpha();
    const uint8_t values[] = {0, 128, 253};
    const int32_t x0 = static_cast<int32_t>(i % 4) * 12;
    for (int32_t y = 10; y < 40; ++y) {
      for (int32_t x = x0; x < x0 + 30; ++x) picture.AlphaLine(y)[x] = values[(i / 2) % 3];
    }
  }
  std::vector<TBmpLines> lines;
  for (TBitmap& picture : pictures) lines.emplace_back(picture);
  std::vector<const TBmpLines*> refs;
  for (const TBmpLines& l : lines) refs.push_back(&l);
  for (const TSimFuncInfo& rule : rules) {
    const std::vector<uint32_t> want = PairByPair(lines, rule);
    TWorkers workers(3);
    std::vector<uint32_t> got;
    ASSERT_TRUE(CountPairsByTiles(workers, refs, rule, got, TTileUse::kAlways));
    EXPECT_EQ(got, want) << "mode " << int{rule.Mode} << " tolerance " << int{rule.Tolerance};
  }
}

TEST(CountPairsByTilesTest, DeclinesWhatTilesCannotSpeedUp) {
  // Pictures that share nothing, a rule that never matches, a single picture.
  std::vector<TBitmap> noise;
  for (uint32_t s = 0; s < 6; ++s) noise.push_back(Noise(64, 64, s + 1));
  std::vector<TBmpLines> lines;
  for (TBitmap& picture : noise) lines.emplace_back(picture);
  std::vector<const TBmpLines*> refs;
  for (const TBmpLines& l : lines) refs.push_back(&l);
  TWorkers workers(2);
  std::vector<uint32_t> counts{42};
  EXPECT_FALSE(CountPairsByTiles(workers, refs, {0, 0}, counts));
  EXPECT_EQ(counts, std::vector<uint32_t>{42});

  std::vector<TBitmap> same = VariantSet(320, 256, 2, 2, 4);
  std::vector<TBmpLines> same_lines;
  for (TBitmap& picture : same) same_lines.emplace_back(picture);
  std::vector<const TBmpLines*> same_refs;
  for (const TBmpLines& l : same_lines) same_refs.push_back(&l);
  EXPECT_FALSE(CountPairsByTiles(workers, same_refs, {7, 0}, counts, TTileUse::kAlways));
  EXPECT_TRUE(CountPairsByTiles(workers, same_refs, {0, 0}, counts));
  EXPECT_EQ(counts.size(), 6u);
  EXPECT_FALSE(CountPairsByTiles(workers, {same_refs[0]}, {0, 0}, counts));
}

}  // namespace
}  // namespace vorel
