#include "encoder/routes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "encoder/encoder_test_support.h"
#include "encoder/forest.h"
#include "tests/testing/hook_recorder.h"

namespace vorel {
namespace {

using ::vorel::testing::Graph;
using ::vorel::testing::HookRecorder;

void Link(TPicNode& a, TPicNode& b) {
  TPicNodeJointer& to_b = a.Jointers.AddNew();
  to_b.Node = &b;
  TPicNodeJointer& to_a = b.Jointers.AddNew();
  to_a.Node = &a;
}

std::vector<int32_t> RouteOf(const TPicNode& node) { return node.Route.items(); }

struct RouteCase {
  const char* name;
  int32_t n;                                       // nodes 0 .. n-1 in one cluster
  std::vector<std::pair<int32_t, int32_t>> links;  // in the order the forest made them
  std::vector<std::vector<int32_t>> routes;        // per node ID
  std::vector<std::string> events;                 // reports and beeps, in order
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class BuildRoutesTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(BuildRoutesTest, RoutesFlagsAndEvents) {
  const RouteCase& c = GetParam();
  Graph g(c.n);
  for (auto [a, b] : c.links) Link(g[a], g[b]);
  HookRecorder hooks;
  BuildRoutes(g.group);
  for (int32_t id = 0; id < c.n; ++id) {
    const std::vector<int32_t> route = RouteOf(g[id]);
    EXPECT_EQ(route, c.routes[static_cast<size_t>(id)]) << "node " << id;
    // The one jointer towards the parent has ToChild false, all others true.
    for (int32_t j = 0; j < g[id].Jointers.Count(); ++j) {
      const TPicNodeJointer& jointer = g[id].Jointers.Get(j);
      const bool to_parent = route.size() >= 2 && jointer.Node->ID == route[route.size() - 2];
      EXPECT_EQ(jointer.ToChild, !to_parent) << "node " << id << " jointer " << j;
    }
  }
  EXPECT_EQ(hooks.events, c.events);
}

const std::string kP = "progress 3 0";

INSTANTIATE_TEST_SUITE_P(
    Examples, BuildRoutesTest,
    ::testing::Values(
        RouteCase{"Single", 1, {}, {{0}}, {kP}},
        // Node 2 holds links to 1 and 0; the walk goes 2, 0, 1 and beeps when
        // node 2's jointer to picture 0 is looked at.
        RouteCase{
            "ThreeIdentical", 3, {{1, 2}, {0, 2}}, {{2, 0}, {2, 1}, {2}}, {"beep", kP, kP, kP}},
        // Hub 1, walk 1, 3, 2, 0, 4; the beep comes while node 2 is handled.
        RouteCase{"FiveIdentical",
                  5,
                  {{1, 4}, {1, 3}, {2, 3}, {0, 2}},
                  {{1, 3, 2, 0}, {1}, {1, 3, 2}, {1, 3}, {1, 4}},
                  {kP, kP, "beep", kP, kP, kP}},
        // The cluster {0, 1, 2} of the two-tree layout in docs/format.md.
        RouteCase{"FourPicturesCluster",
                  3,
                  {{1, 2}, {0, 1}},
                  {{1, 0}, {1}, {1, 2}},
                  {"beep", kP, kP, kP}},
        // Picture 0 is a leaf far from the hub: one beep per link of it, when
        // its neighbour is popped.
        RouteCase{"Chain",
                  4,
                  {{1, 2}, {2, 3}, {3, 0}},
                  {{2, 3, 0}, {2, 1}, {2}, {2, 3}},
                  {kP, "beep", kP, kP, kP}}),
    [](const ::testing::TestParamInfo<RouteCase>& param_info) { return param_info.param.name; });

TEST(BuildRoutesTest, ClusterWithoutPictureZeroIsSilent) {
  // IDs 3 and 7, in this order: both have one link, so 3 is the hub.
  Graph g(8, {3, 7});
  Link(g[3], g[7]);
  HookRecorder hooks;
  BuildRoutes(g.group);
  EXPECT_EQ(RouteOf(g[3]), (std::vector<int32_t>{3}));
  EXPECT_EQ(RouteOf(g[7]), (std::vector<int32_t>{3, 7}));
  EXPECT_TRUE(g[3].Jointers.Get(0).ToChild);
  EXPECT_FALSE(g[7].Jointers.Get(0).ToChild);
  EXPECT_EQ(hooks.beeps, 0);
  EXPECT_EQ(hooks.Values(kPhaseRoutes), (std::vector<int32_t>{0, 0}));
}

TEST(FindHubTest, FirstNodeWithTheMostLinks) {
  Graph g(5);
  Link(g[0], g[1]);
  Link(g[1], g[2]);
  Link(g[2], g[3]);
  Link(g[3], g[4]);
  EXPECT_EQ(FindHub(g.group), 1);  // 1, 2 and 3 have two links each
  Graph single(1);
  EXPECT_EQ(FindHub(single.group), 0);
}

// Four pictures that form the two trees of docs/format.md: {0, 1, 2} with
// hub 1, and 3 alone.
TEST(BuildRoutesTest, FollowsTheForestOfFourPicturesInTwoTrees) {
  Graph g(4);
  TNumRelationList relations;
  for (auto [a, b, s] : std::vector<std::tuple<int32_t, int32_t, double>>{
           {0, 1, 0.9}, {0, 2, 0.5}, {0, 3, 0.1}, {1, 2, 0.95}, {1, 3, 0.15}, {2, 3, 0.12}}) {
    ::vorel::testing::AddRelation(relations, a, b, s);
  }
  TPicNodeListList clusters;
  BuildForest(g.group, clusters, relations, 0.2);
  ASSERT_EQ(clusters.Count(), 2);
  for (int32_t i = 0; i < clusters.Count(); ++i) BuildRoutes(clusters.Get(i));
  EXPECT_EQ(RouteOf(g[0]), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(RouteOf(g[1]), (std::vector<int32_t>{1}));
  EXPECT_EQ(RouteOf(g[2]), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(RouteOf(g[3]), (std::vector<int32_t>{3}));
}

}  // namespace
}  // namespace vorel
