/*
 * Drives the forest stage with hand-written similarities and compares links, clusters and progress
 * with results worked out by hand. MakeRelations produces the pairs in a fixed order,
 * SortRelations arranges them, and the list form of BuildForest links nodes of a Graph and hands
 * its labels to SplitClusters. Order matters throughout: ties are decided by the quicksort, and
 * jointers stand in the order the links were made, so another sorting method would change the
 * expected values even where the similarities stay the same.
 */
#include "encoder/forest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "encoder/encoder_test_support.h"
#include "tests/testing/hook_recorder.h"

namespace vorel {
namespace {

using ::vorel::testing::AddRelation;
using ::vorel::testing::Graph;
using ::vorel::testing::HookRecorder;
using ::vorel::testing::IDs;
using ::vorel::testing::JointerIDs;
using ::vorel::testing::Pairs;
using PairList = std::vector<std::pair<int32_t, int32_t>>;

// The sign is turned round so that an ascending sort puts the largest similarity first. The last
// check has equal similarities but other IDs: IDs do not break ties.
TEST(CompareRelationsTest, MostSimilarFirst) {
  TNumRelation a{0, 1, 0.9}, b{0, 2, 0.5}, c{1, 2, 0.9};
  EXPECT_EQ(CompareRelations(a, b), -1);
  EXPECT_EQ(CompareRelations(b, a), 1);
  EXPECT_EQ(CompareRelations(a, c), 0);
}

// Relations of n pictures made in the order of the pair stage, all with the
// given similarities (one per pair, in that order).
TNumRelationList MakeRelations(int32_t n, const std::vector<double>& similarities) {
  TNumRelationList list;
  size_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    // For n = 4 the values belong to (0,1) (0,2) (0,3) (1,2) (1,3) (2,3). A list that is too short
    // throws through at(); surplus values go unnoticed.
    for (int32_t j = i + 1; j < n; ++j) AddRelation(list, i, j, similarities.at(k++));
  }
  return list;
}

TEST(SortRelationsTest, EqualKeysComeInTheQuicksortsOrder) {
  struct Case {
    int32_t n;
    std::vector<double> similarities;
    PairList sorted;
  };
  // The first case has distinct keys and one possible result. The cases of equal keys pin the
  // quicksort's own order: three equal pairs come out reversed, where a stable sort would leave
  // them as made.
  for (const Case& c : std::vector<Case>{
           {4, {0.9, 0.5, 0.1, 0.95, 0.15, 0.12}, {{1, 2}, {0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 3}}},
           {3, {1, 1, 1}, {{1, 2}, {0, 2}, {0, 1}}},
           {5,
            std::vector<double>(10, 1.0),
            {{1, 4}, {1, 3}, {2, 3}, {3, 4}, {2, 4}, {0, 2}, {0, 1}, {0, 3}, {1, 2}, {0, 4}}},
           {2, {0.3}, {{0, 1}}},
       }) {
    TNumRelationList list = MakeRelations(c.n, c.similarities);
    SortRelations(list);
    EXPECT_EQ(Pairs(list), c.sorted) << c.n << " pictures";
  }
  TNumRelationList empty;
  SortRelations(empty);
  EXPECT_EQ(empty.Count(), 0);
}

// jointers lists the neighbours of each node in link order. progress has one value per examined
// relation, including those skipped because both ends were already connected.
struct ForestCase {
  const char* name;
  int32_t n;
  std::vector<double> similarities;
  double cut_off;
  std::vector<std::vector<int32_t>> jointers;  // per node ID
  std::vector<std::vector<int32_t>> clusters;
  std::vector<int32_t> progress;
};

void PrintTo(const ForestCase& c, std::ostream* os) { *os << c.name; }

class BuildForestTest : public ::testing::TestWithParam<ForestCase> {};

TEST_P(BuildForestTest, LinksJointersClustersAndProgress) {
  const ForestCase& c = GetParam();
  Graph g(c.n);
  TNumRelationList relations = MakeRelations(c.n, c.similarities);
  TPicNodeListList clusters;
  HookRecorder hooks;
  BuildForest(g.group, clusters, relations, c.cut_off);
  for (int32_t id = 0; id < c.n; ++id) {
    EXPECT_EQ(JointerIDs(g[id]), c.jointers[static_cast<size_t>(id)]) << "node " << id;
    // Links have no direction at this stage, so the flag must still be unset on both sides.
    for (int32_t j = 0; j < g[id].Jointers.Count(); ++j) {
      EXPECT_FALSE(g[id].Jointers.Get(j).ToChild);
    }
  }
  std::vector<std::vector<int32_t>> got;
  for (int32_t i = 0; i < clusters.Count(); ++i) got.push_back(IDs(clusters.Get(i)));
  EXPECT_EQ(got, c.clusters);
  EXPECT_EQ(hooks.Values(kPhaseForest), c.progress);
  // Values() looks at the forest phase alone; the total count shows that no other phase reported.
  EXPECT_EQ(hooks.progress.size(), c.progress.size());
}

// In "FourPictures" the sorted pairs start (1,2) .95, (0,1) .9, (0,2) .5, (1,3) .15. The first
// gives nodes 1 and 2 the label 1. The second meets label 0, which node 0 has from the start, and
// relabels both to 0. The third finds equal labels and makes no link, yet reports 2 * 1000 / 6 =
// 333. The fourth is below 0.2 and ends the loop before its report.
INSTANTIATE_TEST_SUITE_P(
    Examples, BuildForestTest,
    ::testing::Values(
        ForestCase{"FourPictures",
                   4,
                   {0.9, 0.5, 0.1, 0.95, 0.15, 0.12},
                   0.2,
                   {{1}, {2, 0}, {1}, {}},
                   {{0, 1, 2}, {3}},
                   {0, 166, 333}},
        ForestCase{
            "ThreeIdentical", 3, {1, 1, 1}, 0.2, {{2}, {2}, {1, 0}}, {{0, 1, 2}}, {0, 333, 666}},
        ForestCase{"FiveIdenticalNoCut",
                   5,
                   std::vector<double>(10, 1.0),
                   0.0,
                   {{2}, {4, 3}, {3, 0}, {1, 2}, {1}},
                   {{0, 1, 2, 3, 4}},
                   {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}},
        // The first relation already lies below the cut-off: no link, no report.
        ForestCase{"AllBelowCut", 3, {0.1, 0.19, 0.05}, 0.2, {{}, {}, {}}, {{0}, {1}, {2}}, {}},
        // A similarity equal to the cut-off is linked.
        ForestCase{"OnTheCut", 3, {0.2, 0.1, 0.1}, 0.2, {{1}, {0}, {}}, {{0, 1}, {2}}, {0}},
        // Without a cut every relation is examined and n - 1 links make one tree.
        ForestCase{"NoCutOneTree",
                   4,
                   {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                   0.0,
                   // sorted (1,2) (1,3) (2,3) (0,1) (0,2) (0,3)
                   {{1}, {2, 3, 0}, {1}, {1}},
                   {{0, 1, 2, 3}},
                   {0, 166, 333, 500, 666, 833}},
        // Two components that meet later are merged, relabelling one of them.
        ForestCase{"MergeComponents",
                   4,
                   // (0,1) .3 (0,2) .1 (0,3) .1 (1,2) .5 (1,3) .1 (2,3) .9
                   {0.3, 0.1, 0.1, 0.5, 0.1, 0.9},
                   0.25,
                   {{1}, {2, 0}, {3, 1}, {2}},
                   {{0, 1, 2, 3}},
                   {0, 166, 333}}),
    [](const ::testing::TestParamInfo<ForestCase>& param_info) { return param_info.param.name; });

// Without relations the loop is not entered, so the division by their count is never reached.
TEST(BuildForestTest, OnePictureIsOneClusterWithoutReports) {
  Graph g(1);
  TNumRelationList relations;
  TPicNodeListList clusters;
  HookRecorder hooks;
  BuildForest(g.group, clusters, relations, 0.2);
  ASSERT_EQ(clusters.Count(), 1);
  EXPECT_EQ(IDs(clusters.Get(0)), std::vector<int32_t>{0});
  EXPECT_TRUE(hooks.progress.empty());
}

// Labels are kept by position in the group, here 5, 2, 8 at 0, 1, 2, so IDs have to be translated
// first: ID 8 would lie outside the three labels. Clusters keep group order, not ID order.
TEST(BuildForestTest, WorksOnTheIDsOfAGroup) {
  // A group whose nodes are 5, 2 and 8 of a larger input list.
  Graph g(9, {5, 2, 8});
  TNumRelationList relations;
  AddRelation(relations, 5, 2, 0.4);
  AddRelation(relations, 5, 8, 0.1);
  AddRelation(relations, 2, 8, 0.7);
  TPicNodeListList clusters;
  BuildForest(g.group, clusters, relations, 0.2);
  EXPECT_EQ(JointerIDs(g[2]), (std::vector<int32_t>{8, 5}));
  EXPECT_EQ(JointerIDs(g[5]), (std::vector<int32_t>{2}));
  EXPECT_EQ(JointerIDs(g[8]), (std::vector<int32_t>{2}));
  ASSERT_EQ(clusters.Count(), 1);
  EXPECT_EQ(IDs(clusters.Get(0)), (std::vector<int32_t>{5, 2, 8}));
  EXPECT_EQ(g[2].Jointers.Get(0).Similarity, 0.7);
}

TEST(SplitClustersTest, OneClusterPerLabelInOrderOfFirstNode) {
  Graph g(6);
  TIntegerList labels;
  // Label 3 opens the second cluster at node 1 and node 3 joins it. Label 1 comes later although
  // it is smaller, since the first node decides the order.
  for (int32_t l : {0, 3, -1, 3, 1, 1}) labels.Add(l);
  TPicNodeListList clusters;
  SplitClusters(g.group, clusters, labels);
  std::vector<std::vector<int32_t>> got;
  for (int32_t i = 0; i < clusters.Count(); ++i) got.push_back(IDs(clusters.Get(i)));
  EXPECT_EQ(got, (std::vector<std::vector<int32_t>>{{0}, {1, 3}, {2}, {4, 5}}));

  // Unlinked nodes never share a cluster.
  TIntegerList unlinked;
  for (int i = 0; i < 6; ++i) unlinked.Add(-1);
  // SplitClusters appends to the list it is given, so the second call gets an empty one.
  TPicNodeListList singles;
  SplitClusters(g.group, singles, unlinked);
  EXPECT_EQ(singles.Count(), 6);
}

}  // namespace
}  // namespace vorel
