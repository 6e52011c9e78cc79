#include "decoder/browse_groups.h"

#include <cstdint>
#include <set>
#include <utility>

namespace vorel {

std::vector<TBrowseGroup> BrowseGroups(const TForestView& view) {
  std::vector<TBrowseGroup> groups;
  for (const size_t root : view.Roots) {
    TBrowseGroup group;
    const TForestStep& hub = view.Nodes[root].Step;
    if (hub.Part.Size) {
      group.Size = hub.Part.Size;
    } else if (hub.Width > 0 && hub.Height > 0 && hub.Width <= INT32_MAX &&
               hub.Height <= INT32_MAX) {
      group.Size = TPictureSize{static_cast<int32_t>(hub.Width), static_cast<int32_t>(hub.Height)};
    }
    std::set<int32_t> parts;
    const auto count_part = [&](const TForestPart& part) {
      if (part.Id < 0 || !parts.insert(part.Id).second) return;
      group.PartBytes += part.Bytes.value_or(0);
    };
    // Depth-first, children in the order first met: a stack of (node, depth)
    // with each node's children pushed in reverse.
    std::vector<std::pair<size_t, int32_t>> stack{{root, 0}};
    while (!stack.empty()) {
      const auto [n, depth] = stack.back();
      stack.pop_back();
      const TForestNode& node = view.Nodes[n];
      count_part(node.Step.Part);
      if (node.Step.What == TForestStep::Kind::kMaskAndDiff) count_part(node.Step.Mask);
      for (const int32_t k : node.Pictures) group.Pictures.push_back({k, depth});
      for (auto c = node.Children.rbegin(); c != node.Children.rend(); ++c) {
        stack.emplace_back(*c, depth + 1);
      }
    }
    // Pictures made of the hub and shared regions come after the tree, one
    // step from the hub, with the parts of every region they draw.
    for (const size_t f : view.Nodes[root].Flat) {
      const TFlatPicture& flat = view.Flat[f];
      group.Pictures.push_back({flat.Picture, 1});
      for (const size_t r : flat.Regions) {
        const TForestStep& step = view.Regions[r].Step;
        count_part(step.Part);
        if (step.What == TForestStep::Kind::kMaskAndDiff) count_part(step.Mask);
      }
    }
    group.Parts = static_cast<int32_t>(parts.size());
    groups.push_back(std::move(group));
  }
  if (!view.NoOps.empty()) {
    TBrowseGroup group;
    group.NoOperations = true;
    for (const int32_t k : view.NoOps) group.Pictures.push_back({k, 0});
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace vorel
