/*
 * Checks BrowseGroups on small forests built by hand, and on one very deep chain. Part, Hub and
 * Step build the nodes, which refer to each other by position in view.Nodes, so a node's place in
 * that list is its identity. Order reduces a group to (picture, depth) pairs, so that one
 * comparison covers both the sequence and the distance from the hub.
 */
#include "decoder/browse_groups.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorel {
namespace {

// The id alone decides whether a part is distinct: a second part with the same id adds neither to
// Parts nor to PartBytes.
TForestPart Part(int32_t id, uint64_t bytes) {
  TForestPart part;
  part.Id = id;
  part.Listed = true;
  part.Bytes = bytes;
  return part;
}

// The part carries a size, so the group takes 40 x 30 from it and the step's Width and Height are
// not consulted.
TForestNode Hub(int32_t part, uint64_t bytes, std::vector<int32_t> pictures,
                std::vector<size_t> children) {
  TForestNode node;
  node.Step.What = TForestStep::Kind::kCopy;
  node.Step.Part = Part(part, bytes);
  node.Step.Part.Size = TPictureSize{40, 30};
  node.Pictures = std::move(pictures);
  node.Children = std::move(children);
  return node;
}

// The kind matters: Mask is counted only for kMaskAndDiff. A step with two new ids adds 2 parts
// and 100 + 10 = 110 bytes.
TForestNode Step(int32_t diff, int32_t mask, std::vector<int32_t> pictures,
                 std::vector<size_t> children) {
  TForestNode node;
  node.Step.What = TForestStep::Kind::kMaskAndDiff;
  node.Step.Part = Part(diff, 100);
  node.Step.Mask = Part(mask, 10);
  node.Pictures = std::move(pictures);
  node.Children = std::move(children);
  return node;
}

std::vector<std::pair<int32_t, int32_t>> Order(const TBrowseGroup& group) {
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const TBrowsePicture& p : group.Pictures) order.emplace_back(p.Index, p.Depth);
  return order;
}

TEST(BrowseGroupsTest, HubFirstThenRouteOrderPerTreeWithDistinctPartBytes) {
  // Tree 1: hub 3 (node 0) -> 1 (node 1) -> 4 (node 3); hub -> 0 (node 2).
  // Tree 2: hub 2 (node 4), a step to 5 reusing the same mask and difference
  // as tree 1's first step, counted once per tree.
  TForestView view;
  view.Nodes = {Hub(0, 1000, {3}, {1, 2}), Step(1, 2, {1}, {3}),  Step(3, 4, {0}, {}),
                Step(5, 6, {4}, {}),       Hub(7, 500, {2}, {5}), Step(1, 2, {5, 6}, {})};
  view.Roots = {0, 4};
  view.NoOps = {7};
  const std::vector<TBrowseGroup> groups = BrowseGroups(view);
  ASSERT_EQ(groups.size(), 3u);
  // Node 1's child is visited before its sibling node 2, so picture 4 at depth 2 precedes picture
  // 0 at depth 1.
  EXPECT_EQ(Order(groups[0]),
            (std::vector<std::pair<int32_t, int32_t>>{{3, 0}, {1, 1}, {4, 2}, {0, 1}}));
  EXPECT_EQ(groups[0].Size, (TPictureSize{40, 30}));
  // Ids 0 to 6: one from the hub and two from each of three steps.
  EXPECT_EQ(groups[0].Parts, 7);
  EXPECT_EQ(groups[0].PartBytes, 1000u + 3 * 110u);
  EXPECT_EQ(Order(groups[1]), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {5, 1}, {6, 1}}));
  EXPECT_EQ(groups[1].Parts, 3);
  EXPECT_EQ(groups[1].PartBytes, 610u);
  EXPECT_TRUE(groups[2].NoOperations);
  EXPECT_EQ(Order(groups[2]), (std::vector<std::pair<int32_t, int32_t>>{{7, 0}}));
  EXPECT_FALSE(groups[2].Size);
}

TEST(BrowseGroupsTest, PicturesOfSharedRegionsFollowTheirTreeWithTheRegionsParts) {
  // Hub 0 (node 0) with a step to 1 (node 1); pictures 2 and 3 are the hub
  // and shared regions: 2 draws regions 0 and 1, 3 draws region 0 again.
  TForestView view;
  view.Nodes = {Hub(0, 1000, {0}, {1}), Step(1, 2, {1}, {})};
  // These are positions in view.Flat, not picture numbers.
  view.Nodes[0].Flat = {0, 1};
  view.Roots = {0};
  TForestRegion copy;
  copy.Step.What = TForestStep::Kind::kCopy;
  copy.Step.Part = Part(5, 40);
  copy.Uses = 2;
  TForestRegion masked;
  masked.Step = Step(6, 7, {}, {}).Step;
  masked.Uses = 1;
  view.Regions = {copy, masked};
  view.Flat = {{2, {0, 1}}, {3, {0}}};
  const std::vector<TBrowseGroup> groups = BrowseGroups(view);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(Order(groups[0]),
            (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {2, 1}, {3, 1}}));
  // Ids 0, 1, 2, 5, 6 and 7; region 0 is drawn twice, but its part 5 counts once.
  EXPECT_EQ(groups[0].Parts, 6);
  EXPECT_EQ(groups[0].PartBytes, 1000u + 110u + 40u + 110u);
}

TEST(BrowseGroupsTest, DeepChainNeedsNoRecursion) {
  constexpr size_t kDepth = 200000;
  TForestView view;
  view.Nodes.push_back(Hub(0, 1, {0}, {1}));
  for (size_t n = 1; n < kDepth; ++n) {
    // The last node gets no child, since n + 1 would then lie outside Nodes.
    view.Nodes.push_back(Step(1, 2, {static_cast<int32_t>(n)},
                              n + 1 < kDepth ? std::vector<size_t>{n + 1} : std::vector<size_t>{}));
  }
  view.Roots = {0};
  const std::vector<TBrowseGroup> groups = BrowseGroups(view);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].Pictures.size(), kDepth);
  EXPECT_EQ(groups[0].Pictures.back().Depth, static_cast<int32_t>(kDepth - 1));
}

}  // namespace
}  // namespace vorel
