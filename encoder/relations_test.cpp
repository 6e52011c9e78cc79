#include "encoder/relations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "encoder/encoder_test_support.h"
#include "raster/picture_file.h"
#include "tests/testing/error_of.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::Graph;
using ::vorel::testing::HookRecorder;
using ::vorel::testing::KindOf;
using ::vorel::testing::Noise;
using ::vorel::testing::Pairs;
using ::vorel::testing::Put;
using ::vorel::testing::TempDir;

// Gives the nodes of g picture files: node k gets pictures[k].
void WritePictures(const TempDir& dir, Graph& g, std::vector<TBitmap> pictures) {
  for (int32_t k = 0; k < g.master.Count(); ++k) {
    g[k].FileName = dir / ("p" + std::to_string(k) + ".bmp");
    SavePicture(pictures[static_cast<size_t>(k) % pictures.size()], g[k].FileName, kPicBmp);
  }
}

TEST(ComputeRelationsTest, EveryPairOnceInGroupOrderWithProgress) {
  TempDir dir;
  Graph g(8, {1, 3, 4, 7});
  const TBitmap base = Noise(4, 2, 1);
  std::vector<TBitmap> pictures(8, base);
  // Picture k differs from the base in k of its 8 pixels.
  for (int32_t k = 0; k < 8; ++k) {
    for (int32_t i = 0; i < k; ++i) Put(pictures[static_cast<size_t>(k)], i % 4, i / 4, {0, 0, 0});
  }
  WritePictures(dir, g, pictures);
  TNumRelationList relations;
  HookRecorder hooks;
  ComputeRelations(g.group, relations, TSimFuncInfo{0, 0});
  EXPECT_EQ(Pairs(relations), (std::vector<std::pair<int32_t, int32_t>>{
                                  {1, 3}, {1, 4}, {1, 7}, {3, 4}, {3, 7}, {4, 7}}));
  EXPECT_EQ(hooks.Values(kPhaseSimilarity), (std::vector<int32_t>{166, 333, 500, 666, 833, 1000}));
  // The changes are nested, so pictures i < j differ in j - i pixels.
  EXPECT_EQ(relations.Get(0).Similarity, 1.0 - 2.0 / 8.0);
  EXPECT_EQ(relations.Get(2).Similarity, 1.0 - 6.0 / 8.0);
  EXPECT_EQ(relations.Get(5).Similarity, 1.0 - 3.0 / 8.0);
}

TEST(ComputeRelationsTest, SmallGroups) {
  TempDir dir;
  Graph one(1);
  WritePictures(dir, one, {Noise(3, 3, 1)});
  TNumRelationList none;
  HookRecorder hooks;
  ComputeRelations(one.group, none, TSimFuncInfo{0, 0});
  EXPECT_EQ(none.Count(), 0);
  EXPECT_TRUE(hooks.progress.empty());

  // Identical pictures are fully similar under every mode and tolerance.
  Graph two(2);
  WritePictures(dir, two, {Noise(3, 3, 2)});
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    for (uint8_t tolerance : {0, 7, 255}) {
      TNumRelationList relations;
      ComputeRelations(two.group, relations, TSimFuncInfo{mode, tolerance});
      ASSERT_EQ(relations.Count(), 1);
      EXPECT_EQ(relations.Get(0).Similarity, 1.0);
    }
  }
  EXPECT_EQ(hooks.Values(kPhaseSimilarity), std::vector<int32_t>(12, 1000));
}

TEST(ComputeRelationsTest, PictureThatChangedSinceTheGroupingIsAnError) {
  TempDir dir;
  Graph g(2);
  WritePictures(dir, g, {Noise(3, 3, 1)});
  TBitmap other = Noise(3, 4, 1);
  SavePicture(other, g[1].FileName, kPicBmp);
  TNumRelationList relations;
  EXPECT_EQ(KindOf([&] {
              ComputeRelations(g.group, relations, TSimFuncInfo{0, 0});
            }),
            TErrorKind::kBadInput);
  std::filesystem::remove(g[1].FileName);
  EXPECT_EQ(KindOf([&] {
              ComputeRelations(g.group, relations, TSimFuncInfo{0, 0});
            }),
            TErrorKind::kInputMissing);
}

// The similarity of a pair pixel by pixel under the four-channel rule.
double FourChannelSimilarity(const TBitmap& a, const TBitmap& b, const TSimFuncInfo& rule) {
  uint32_t m = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      m += PixelMatchesWithAlpha(a.ScanLine(y) + 3 * x, a.AlphaAt(x, y), b.ScanLine(y) + 3 * x,
                                 b.AlphaAt(x, y), rule)
               ? 0
               : 1;
    }
  }
  return SimilarityFromCount(m, a.Width(), a.Height());
}

// Pictures held as tiles give the values of pictures read from their files,
// whichever way the budget lets them be compared: through their tiles, whole
// from pictures rebuilt once, whole from rows copied out of the tiles band by
// band, or in blocks with some pictures read again. A set with transparency
// (every other picture with alpha over a region of its own) is compared on
// four channels in each of those ways.
TEST(ComputeRelationsTest, HeldAsTilesEqualsReadFromFilesUnderEveryBudget) {
  TempDir dir;
  const int32_t n = 7;
  // Noise that shares nothing, and one background with a few variants.
  std::vector<TBitmap> noise;
  std::vector<TBitmap> variants;
  for (int32_t k = 0; k < n; ++k) {
    noise.push_back(Noise(70, 45, static_cast<uint32_t>(k) + 1));
    TBitmap picture = Noise(70, 45, 99);
    for (int32_t y = 30; y < 45; ++y) {
      for (int32_t x = 40 + k % 3; x < 70; ++x) Put(picture, x, y, {0, 0, static_cast<uint8_t>(k)});
    }
    variants.push_back(std::move(picture));
  }
  const auto with_alpha = [&](std::vector<TBitmap> set) {
    for (int32_t k = 1; k < n; k += 2) {
      TBitmap& picture = set[static_cast<size_t>(k)];
      picture.EnableAlpha();
      for (int32_t y = 5 + k; y < 40; ++y) {
        for (int32_t x = 0; x < 20 + 3 * k; ++x) {
          picture.AlphaLine(y)[x] = static_cast<uint8_t>(k == 3 ? 0 : 100 + 20 * (x % 2));
        }
      }
    }
    return set;
  };
  // Noise with transparency is compared in bands, the variants through
  // their tiles.
  std::vector<TBitmap> clear_noise = with_alpha(noise);
  std::vector<TBitmap> clear_variants = with_alpha(variants);
  const uint64_t one = TTileStore::MostBytes(70, 45);
  const uint64_t whole = TPictureCache::PictureBytes(70, 45);
  for (const std::vector<TBitmap>* set : {&noise, &variants, &clear_noise, &clear_variants}) {
    Graph g(n);
    WritePictures(dir, g, *set);
    for (const TSimFuncInfo rule : {TSimFuncInfo{0, 0}, TSimFuncInfo{3, 40}}) {
      TNumRelationList want;
      ComputeRelations(g.group, want, rule);
      for (int32_t r = 0; r < want.Count(); ++r) {
        const TBitmap& a = (*set)[static_cast<size_t>(want.Get(r).ID1)];
        const TBitmap& b = (*set)[static_cast<size_t>(want.Get(r).ID2)];
        ASSERT_EQ(want.Get(r).Similarity, FourChannelSimilarity(a, b, rule)) << r;
      }
      // Room for every picture and their rebuilt copies; for the tiles of
      // every picture only; for three of them.
      for (const uint64_t budget : {n * (one + whole) + 1, n * one + 1, 3 * one}) {
        SCOPED_TRACE(::testing::Message() << "budget " << budget << " mode " << int{rule.Mode});
        TWorkers workers(3);
        TPictureCache cache(n, budget);
        for (int32_t k = 0; k < n; ++k) {
          cache.Offer(k, std::make_unique<TBitmap>((*set)[static_cast<size_t>(k)]));
        }
        TEncodeContext context{cache, workers};
        TNumRelationList got;
        HookRecorder hooks;
        ComputeRelations(g.group, got, rule, context);
        ASSERT_EQ(got.Count(), want.Count());
        for (int32_t r = 0; r < got.Count(); ++r) {
          EXPECT_EQ(got.Get(r).ID1, want.Get(r).ID1);
          EXPECT_EQ(got.Get(r).ID2, want.Get(r).ID2);
          EXPECT_EQ(got.Get(r).Similarity, want.Get(r).Similarity) << r;
        }
        EXPECT_EQ(hooks.Values(kPhaseSimilarity).size(), static_cast<size_t>(want.Count()));
      }
    }
  }
}

TEST(PairProgressTest, LargeGroupsDoNotOverflow) {
  const int64_t n = 100000;
  const int64_t pairs = n * (n - 1) / 2;  // beyond 32 bits
  EXPECT_EQ(PairProgress(1, 1), 1000);
  EXPECT_EQ(PairProgress(pairs, pairs), 1000);
  EXPECT_EQ(PairProgress(pairs / 2, pairs), 500);
  EXPECT_EQ(PairProgress(pairs / 2 - 1, pairs), 499);
  EXPECT_EQ(PairProgress(3000000, pairs), 0);
  EXPECT_EQ(PairProgress(5, 6), 833);
}

}  // namespace
}  // namespace vorel
