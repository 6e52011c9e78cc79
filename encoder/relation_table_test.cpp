/*
 * Checks that the compact relation table can stand in for the relation list. Random tables with
 * many ties are sorted both ways, the list through ListQuickSort and the table on one, three and
 * eight workers, and must agree element by element. Neighbouring mismatch counts must give falling
 * similarities, which is what lets the table sort by count alone. Finally a five-picture graph is
 * built from each form, and progress reports, cluster count and node links must match.
 */
#include "encoder/relation_table.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "common/quicksort.h"
#include "encoder/encoder_test_support.h"
#include "encoder/forest.h"
#include "tests/testing/hook_recorder.h"

namespace vorel {
namespace {

// A table of count relations whose counts come from few distinct values,
// so that ties, which the quicksort's order decides, abound.
TRelationTable RandomTable(int32_t count, uint32_t distinct, uint32_t seed) {
  TRelationTable table;
  table.Width = 40;
  table.Height = 25;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> value(0, distinct - 1);
  for (int32_t k = 0; k < count; ++k) {
    // Scaling spreads the values over 0 to 999, below the 40 x 25 = 1000 pixels: three distinct
    // values give counts 0, 333 and 666. First is the relation's original position, so it tells
    // tied relations apart after sorting.
    table.Relations.push_back(
        {value(rng) * 1000 / distinct, static_cast<uint32_t>(k), static_cast<uint32_t>(k) + 1});
  }
  return table;
}

TEST(SortRelationTableTest, SameOrderAsTheListQuicksortForAnyNumberOfWorkers) {
  struct Case {
    int32_t count;
    uint32_t distinct;
  };
  // Tables of up to 300 relations are sorted without spawning a task; the larger ones exceed
  // kSpawnBelow (16384), and with all counts equal the first pass leaves halves big enough to
  // spawn.
  const Case cases[] = {{0, 1},     {1, 1},      {2, 1},      {5, 1},        {300, 3},
                        {300, 300}, {120000, 1}, {120000, 7}, {200000, 1000}};
  for (const Case& c : cases) {
    const TRelationTable table = RandomTable(c.count, c.distinct, static_cast<uint32_t>(c.count));
    TNumRelationList list;
    for (const TPairRelation& r : table.Relations) {
      testing::AddRelation(list, static_cast<int32_t>(r.First), static_cast<int32_t>(r.Second),
                           table.SimilarityOf(r));
    }
    ListQuickSort(list.raw(), CompareRelations);
    for (int32_t threads : {1, 3, 8}) {
      // The sort works in place, so each worker count starts from a fresh unsorted copy.
      TRelationTable sorted = table;
      TWorkers workers(threads);
      SortRelationTable(sorted, workers);
      ASSERT_EQ(static_cast<int32_t>(sorted.Relations.size()), list.Count());
      for (int32_t k = 0; k < list.Count(); ++k) {
        const TPairRelation& r = sorted.Relations[static_cast<size_t>(k)];
        ASSERT_EQ(static_cast<int32_t>(r.First), list.Get(k).ID1)
            << c.count << " " << c.distinct << " " << threads << " at " << k;
        ASSERT_EQ(sorted.SimilarityOf(r), list.Get(k).Similarity);
      }
    }
  }
}

TEST(SortRelationTableTest, CountsOrderAsSimilaritiesDo) {
  TRelationTable table;
  table.Width = 960;
  table.Height = 612;
  const uint32_t pixels = 960 * 612;
  for (uint32_t m : {0u, 1u, 2u, pixels / 3, pixels - 1, pixels}) {
    const double s = table.SimilarityOf({m, 0, 1});
    const double next = table.SimilarityOf({m + 1, 0, 1});
    // At m == pixels, next stands for one mismatch more than the picture has pixels, so it is not
    // compared.
    if (m < pixels) {
      EXPECT_GT(s, next) << m;
    }
  }
  EXPECT_EQ(table.SimilarityOf({0, 0, 1}), 1.0);
  EXPECT_EQ(table.SimilarityOf({pixels, 0, 1}), 0.0);
}

TEST(BuildForestTableTest, SameLinksReportsAndClustersAsTheList) {
  // Five pictures, all pairs tied but two: the order of ties decides.
  const std::vector<uint32_t> counts = {3, 3, 5, 3, 1, 3, 3, 900, 3, 3};
  // Of 1000 pixels, 0.2 lies above only pair 2-3 (900 mismatches, 0.1), and 0.996 also above pair
  // 0-3 (5 mismatches, 0.995); 0.0 lies below them all.
  for (double cut_off : {0.0, 0.2, 0.996}) {
    testing::Graph by_list(5), by_table(5);
    TRelationTable table;
    table.Width = 40;
    table.Height = 25;
    TNumRelationList list;
    size_t k = 0;
    for (uint32_t i = 0; i < 5; ++i) {
      for (uint32_t j = i + 1; j < 5; ++j, ++k) {
        table.Relations.push_back({counts[k], i, j});
        testing::AddRelation(list, static_cast<int32_t>(i), static_cast<int32_t>(j),
                             table.SimilarityOf(table.Relations.back()));
      }
    }
    TPicNodeListList list_clusters, table_clusters;
    std::vector<std::pair<int32_t, int32_t>> list_reports, table_reports;
    {
      testing::HookRecorder hooks;
      BuildForest(by_list.group, list_clusters, list, cut_off);
      list_reports = hooks.progress;
    }
    {
      testing::HookRecorder hooks;
      TWorkers workers(2);
      BuildForest(by_table.group, table_clusters, table, cut_off, workers);
      table_reports = hooks.progress;
    }
    EXPECT_EQ(table_reports, list_reports) << cut_off;
    ASSERT_EQ(table_clusters.Count(), list_clusters.Count()) << cut_off;
    for (int32_t id = 0; id < 5; ++id) {
      EXPECT_EQ(testing::JointerIDs(by_table[id]), testing::JointerIDs(by_list[id])) << cut_off;
    }
  }
}

}  // namespace
}  // namespace vorel
