/*
 * Checks LayOutForest on forests built by hand, without any files. Part, Hub and Step make the
 * pieces of a TForestView, linked by positions in its vectors, and Places reduces the resulting
 * items to tuples that can be compared as a table. The expected values name items by their place
 * in the layout, which follows the depth-first walk and so can differ from the node numbers.
 */
#include "decoder/forest_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace vorel {
namespace {

// Makes a part that is listed and has its bytes. A test that wants a missing one resets Bytes
// afterwards.
TForestPart Part(int32_t id, uint64_t bytes) {
  TForestPart part;
  part.Id = id;
  part.Listed = true;
  part.Bytes = bytes;
  return part;
}

// children are positions in view.Nodes. No edge leads to a hub, so its own 1000 bytes never appear
// in the expected edges.
TForestNode Hub(std::vector<int32_t> pictures, std::vector<size_t> children) {
  TForestNode node;
  node.Step.What = TForestStep::Kind::kCopy;
  node.Step.Part = Part(0, 1000);
  node.Pictures = std::move(pictures);
  node.Children = std::move(children);
  return node;
}

// Every node made here has the same part ids, 1 for the difference and 2 for the mask. Edges to
// several such nodes therefore count as sharing their parts, even where the byte sizes differ.
TForestNode Step(uint64_t diff_bytes, std::vector<int32_t> pictures, std::vector<size_t> children) {
  TForestNode node;
  node.Step.What = TForestStep::Kind::kMaskAndDiff;
  node.Step.Part = Part(1, diff_bytes);
  node.Step.Mask = Part(2, 10);
  node.Pictures = std::move(pictures);
  node.Children = std::move(children);
  return node;
}

// (kind, source, column, row) of every item, in the order laid out.
using Placed = std::tuple<TForestItem::Kind, size_t, int32_t, int64_t>;
std::vector<Placed> Places(const TForestLayout& layout) {
  std::vector<Placed> out;
  for (const TForestItem& item : layout.Items) {
    out.emplace_back(item.What, item.Source, item.Column, item.Row);
  }
  return out;
}

constexpr auto kNode = TForestItem::Kind::kNode;
constexpr auto kRegion = TForestItem::Kind::kRegion;
constexpr auto kFlat = TForestItem::Kind::kFlat;
constexpr auto kNoOps = TForestItem::Kind::kNoOps;

TEST(ForestLayoutTest, TreesInBandsParentsBesideTheirFirstChildEdgesWithTheirPartsBytes) {
  // Tree 1: hub (node 0, picture 3) -> node 1 (picture 1) -> node 3 (picture 4),
  // hub -> node 2 (picture 0, a missing difference). Tree 2: hub (node 4,
  // picture 2) -> node 5 (pictures 5 and 6). Picture 7 has no operations.
  TForestView view;
  view.Nodes = {Hub({3}, {1, 2}),   Step(100, {1}, {3}), Step(200, {0}, {}),
                Step(300, {4}, {}), Hub({2}, {5}),       Step(400, {5, 6}, {})};
  view.Nodes[2].Step.Part.Bytes.reset();
  view.Roots = {0, 4};
  view.NoOps = {7};
  const TForestLayout layout = LayOutForest(view, 8);
  // Row 0 is the first header. Node 3 is the first leaf and takes row 1, which nodes 1 and 0 then
  // share; node 2 takes row 2. The second tree has its header at 3 and its nodes at 4, and the
  // last band has rows 5 and 6. Node 3 comes before node 2 because the walk goes down before it
  // goes across.
  EXPECT_EQ(Places(layout), (std::vector<Placed>{{kNode, 0, 0, 1},
                                                 {kNode, 1, 1, 1},
                                                 {kNode, 3, 2, 1},
                                                 {kNode, 2, 1, 2},
                                                 {kNode, 4, 0, 4},
                                                 {kNode, 5, 1, 4},
                                                 {kNoOps, 0, 0, 6}}));
  EXPECT_EQ(layout.Columns, 3);
  EXPECT_EQ(layout.Rows, 7);
  ASSERT_EQ(layout.Bands.size(), 3u);
  EXPECT_EQ(std::make_tuple(layout.Bands[0].Tree, layout.Bands[0].HeaderRow, layout.Bands[0].Rows),
            std::make_tuple(0, int64_t{0}, int64_t{3}));
  EXPECT_EQ(std::make_tuple(layout.Bands[1].Tree, layout.Bands[1].HeaderRow, layout.Bands[1].Rows),
            std::make_tuple(1, int64_t{3}, int64_t{2}));
  EXPECT_EQ(std::make_tuple(layout.Bands[2].Tree, layout.Bands[2].HeaderRow, layout.Bands[2].Rows),
            std::make_tuple(-1, int64_t{5}, int64_t{2}));
  // One edge per step, each with the child's difference and mask.
  struct Want {
    size_t from, to;
    std::optional<uint64_t> part;
  };
  // from and to are item positions: node 3 is item 2 and node 2 is item 3. The edge to item 3 has
  // no part bytes because they were reset above, but it still has its mask.
  const Want want[] = {{0, 1, 100}, {1, 2, 300}, {0, 3, std::nullopt}, {4, 5, 400}};
  ASSERT_EQ(layout.Edges.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const TForestEdge& e = layout.Edges[i];
    EXPECT_EQ(e.What, TForestEdge::Kind::kStep);
    EXPECT_EQ(e.From, want[i].from);
    EXPECT_EQ(e.To, want[i].to);
    EXPECT_EQ(e.PartBytes, want[i].part);
    EXPECT_TRUE(e.HasMask);
    EXPECT_EQ(e.MaskBytes, 10u);
  }
  EXPECT_TRUE(layout.Uses.empty());
  // Indexed by picture: picture 0 belongs to node 2, which is item 3, and pictures 5 and 6 share
  // item 5.
  EXPECT_EQ(layout.ItemOfPicture, (std::vector<size_t>{3, 1, 4, 0, 2, 5, 5, 6}));
}

TEST(ForestLayoutTest, SharedRegionsBesideTheHubAndThePicturesThatDrawThem) {
  // Hub (picture 0) without children; picture 1 draws regions 1 and 0,
  // picture 2 draws region 0: regions in the order first drawn.
  TForestView view;
  view.Nodes = {Hub({0}, {})};
  view.Nodes[0].Flat = {0, 1};
  view.Roots = {0};
  TForestRegion copy;
  copy.Step.What = TForestStep::Kind::kCopy;
  copy.Step.Part = Part(5, 40);
  copy.Uses = 2;
  TForestRegion masked;
  // Only the step of the made node is wanted: difference 1 with 70 bytes and mask 2 with 10.
  masked.Step = Step(70, {}, {}).Step;
  masked.Uses = 1;
  view.Regions = {copy, masked};
  view.Flat = {{1, {1, 0}}, {2, {0}}};
  const TForestLayout layout = LayOutForest(view, 3);
  // Picture 1 names region 1 first, so that region gets row 1 and region 0 row 2. The hub has no
  // children, so regions and pictures start on its own row and not below it.
  EXPECT_EQ(Places(layout), (std::vector<Placed>{{kNode, 0, 0, 1},
                                                 {kRegion, 1, 1, 1},
                                                 {kRegion, 0, 1, 2},
                                                 {kFlat, 0, 2, 1},
                                                 {kFlat, 1, 2, 2}}));
  EXPECT_EQ(layout.Rows, 3);
  ASSERT_EQ(layout.Edges.size(), 2u);
  EXPECT_EQ(layout.Edges[0].What, TForestEdge::Kind::kRegion);
  EXPECT_EQ(std::make_tuple(layout.Edges[0].From, layout.Edges[0].To, layout.Edges[0].PartBytes,
                            layout.Edges[0].MaskBytes),
            std::make_tuple(size_t{0}, size_t{1}, std::optional<uint64_t>(70),
                            std::optional<uint64_t>(10)));
  EXPECT_EQ(std::make_tuple(layout.Edges[1].To, layout.Edges[1].PartBytes, layout.Edges[1].HasMask),
            std::make_tuple(size_t{2}, std::optional<uint64_t>(40), false));
  // Every region a picture draws is a line to it, and a region's lines are
  // as many as its recorded uses.
  std::vector<std::pair<size_t, size_t>> uses;
  for (const TForestEdge& e : layout.Uses) uses.emplace_back(e.From, e.To);
  // Items 1 and 2 are regions 1 and 0, and items 3 and 4 are the two pictures. Picture 1 has a
  // line from both regions, picture 2 only from region 0.
  EXPECT_EQ(uses, (std::vector<std::pair<size_t, size_t>>{{1, 3}, {2, 3}, {2, 4}}));
  for (size_t item = 1; item <= 2; ++item) {
    const auto lines = std::count_if(layout.Uses.begin(), layout.Uses.end(),
                                     [&](const TForestEdge& e) { return e.From == item; });
    // Source leads from the item back to its region: item 1 is region 1 with one use, item 2 is
    // region 0 with two.
    EXPECT_EQ(lines, view.Regions[layout.Items[item].Source].Uses);
  }
  EXPECT_EQ(layout.ItemOfPicture, (std::vector<size_t>{0, 3, 4}));
  // Each region's picture is its own here; packed into one, both count it.
  EXPECT_EQ(layout.Edges[0].PartSharedBy, 1);
  // Part id 1 is now read by both regions, so both edges count 2. Sharing goes by the id alone;
  // the byte sizes 500 and 70 play no part. Mask 2 still has a single reader.
  view.Regions[0].Step.Part = Part(1, 500);  // the masked region's difference
  const TForestLayout packed = LayOutForest(view, 3);
  EXPECT_EQ(packed.Edges[0].PartSharedBy, 2);
  EXPECT_EQ(packed.Edges[0].MaskSharedBy, 1);
  EXPECT_EQ(packed.Edges[1].PartSharedBy, 2);
}

TEST(ForestLayoutTest, DeepChainNeedsNoRecursion) {
  // Deep enough that a walk with one call per level could exhaust the call stack.
  constexpr size_t kDepth = 200000;
  TForestView view;
  view.Nodes.push_back(Hub({0}, {1}));
  for (size_t n = 1; n < kDepth; ++n) {
    // Each node has the next one as its only child, and the last has none, which ends the chain.
    view.Nodes.push_back(Step(1, {static_cast<int32_t>(n)},
                              n + 1 < kDepth ? std::vector<size_t>{n + 1} : std::vector<size_t>{}));
  }
  view.Roots = {0};
  const TForestLayout layout = LayOutForest(view, static_cast<int32_t>(kDepth));
  ASSERT_EQ(layout.Items.size(), kDepth);
  EXPECT_EQ(layout.Columns, static_cast<int32_t>(kDepth));
  // In a single chain the last item laid out is also the deepest, one column further right for
  // each step.
  EXPECT_EQ(layout.Items.back().Column, static_cast<int32_t>(kDepth - 1));
  EXPECT_EQ(layout.Items.front().Row, 1);
  // The only leaf takes row 1 and all its ancestors share it, so the plane has just the header row
  // and that one.
  EXPECT_EQ(layout.Rows, 2);
}

}  // namespace
}  // namespace vorel
