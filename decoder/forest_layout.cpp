/*
 * Turns a TForestView into placed items, the lines between them and bands of rows. LayOutForest
 * makes one TLayOut and calls Run, which lays out the trees in the order of Roots, then the
 * pictures without operations, and counts shared parts last because that needs the complete list
 * of edges. All steps append to out_ and take rows from row_, the next free row of the plane, so
 * their order decides the positions. Items are referred to by their index, which stays valid while
 * the vector grows.
 */
#include "decoder/forest_layout.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

namespace vorel {
namespace {

// An edge for a step, with the bytes of the parts it draws.
TForestEdge EdgeFor(TForestEdge::Kind kind, size_t from, size_t to, const TForestStep& step) {
  TForestEdge edge;
  edge.What = kind;
  edge.From = from;
  edge.To = to;
  edge.PartBytes = step.Part.Bytes;
  // A step without a mask and one whose mask file is missing both leave MaskBytes empty; HasMask
  // tells them apart.
  edge.HasMask = step.What == TForestStep::Kind::kMaskAndDiff;
  if (edge.HasMask) edge.MaskBytes = step.Mask.Bytes;
  return edge;
}

// Good for a single Run, which moves the result out. It keeps a reference to the view, so the view
// has to outlive it.
class TLayOut {
 public:
  TLayOut(const TForestView& view, int32_t pictures) : view_(view) {
    out_.ItemOfPicture.assign(static_cast<size_t>(std::max(pictures, 0)), SIZE_MAX);
  }

  TForestLayout Run() {
    for (size_t t = 0; t < view_.Roots.size(); ++t) Tree(static_cast<int32_t>(t));
    if (!view_.NoOps.empty()) {
      TForestBand band{-1, row_, 0};
      ++row_;
      for (size_t i = 0; i < view_.NoOps.size(); ++i) {
        const size_t item = Add(TForestItem::Kind::kNoOps, i, -1, 0, view_.NoOps[i]);
        out_.Items[item].Row = row_++;
      }
      // Rows includes the header: with the header at row 5 and one item at row 6, row_ is 7 and
      // the band has 2 rows.
      band.Rows = row_ - band.HeaderRow;
      out_.Bands.push_back(band);
    }
    out_.Rows = row_;
    CountSharing();
    return std::move(out_);
  }

 private:
  // Leaves Row at 0 for the caller to set, since a node's row is not known until its children are
  // placed.
  size_t Add(TForestItem::Kind kind, size_t source, int32_t tree, int32_t column, int32_t picture) {
    TForestItem item;
    item.What = kind;
    item.Source = source;
    item.Tree = tree;
    item.Column = column;
    item.Picture = picture;
    out_.Items.push_back(item);
    out_.Columns = std::max(out_.Columns, column + 1);
    const size_t at = out_.Items.size() - 1;
    Show(picture, at);
    return at;
  }

  // Ignores -1 and numbers past the end. If a picture is shown more than once, the last item wins.
  void Show(int32_t picture, size_t item) {
    if (picture >= 0 && static_cast<size_t>(picture) < out_.ItemOfPicture.size()) {
      out_.ItemOfPicture[static_cast<size_t>(picture)] = item;
    }
  }

  size_t AddNode(size_t n, int32_t tree, int32_t column) {
    const TForestNode& node = view_.Nodes[n];
    const size_t item = Add(TForestItem::Kind::kNode, n, tree, column,
                            node.Pictures.empty() ? -1 : node.Pictures.front());
    for (const int32_t k : node.Pictures) Show(k, item);
    return item;
  }

  void Tree(int32_t tree) {
    TForestBand band{tree, row_, 0};
    ++row_;
    const size_t root = view_.Roots[static_cast<size_t>(tree)];
    // Depth-first with an explicit stack; a node's row is known once its
    // children's are.
    struct Frame {
      size_t node;
      size_t item;
      size_t next_child = 0;
      size_t first_item = SIZE_MAX;
    };
    const size_t root_item = AddNode(root, tree, 0);
    std::vector<Frame> stack{{root, root_item}};
    while (!stack.empty()) {
      // push_back below may move the frames and leave this reference dangling, so the loop goes
      // straight to its next round after it.
      Frame& top = stack.back();
      const std::vector<size_t>& children = view_.Nodes[top.node].Children;
      if (top.next_child < children.size()) {
        const size_t child = children[top.next_child++];
        // The stack holds exactly the child's ancestors at this point, so its size is the child's
        // column: 1 when only the hub is on it.
        const size_t item = AddNode(child, tree, static_cast<int32_t>(stack.size()));
        out_.Edges.push_back(
            EdgeFor(TForestEdge::Kind::kStep, top.item, item, view_.Nodes[child].Step));
        if (top.first_item == SIZE_MAX) top.first_item = item;
        stack.push_back({child, item});
        continue;
      }
      TForestItem& item = out_.Items[top.item];
      // By now the children have been popped and have their rows, so the first child's row can be
      // copied. Only a leaf takes a new row.
      item.Row = top.first_item == SIZE_MAX ? row_++ : out_.Items[top.first_item].Row;
      stack.pop_back();
    }
    // Needs the hub's final row and may move row_ on, so it belongs between the loop and the
    // band's row count.
    Shared(tree, root, root_item);
    band.Rows = row_ - band.HeaderRow;
    out_.Bands.push_back(band);
  }

  // The regions drawn over the hub, in the order first drawn, beside its
  // row when it has no children, and the pictures made of them.
  void Shared(int32_t tree, size_t root, size_t root_item) {
    const std::vector<size_t>& flat = view_.Nodes[root].Flat;
    if (flat.empty()) return;
    // A childless hub has just taken a row, and the regions and pictures start on that same row.
    // Otherwise they start below the nodes, at row_.
    const int64_t first = view_.Nodes[root].Children.empty() ? out_.Items[root_item].Row : row_;
    std::map<size_t, size_t> item_of_region;
    int64_t region_row = first;
    for (const size_t f : flat) {
      for (const size_t r : view_.Flat[f].Regions) {
        if (item_of_region.count(r) > 0) continue;
        const size_t item = Add(TForestItem::Kind::kRegion, r, tree, 1, -1);
        out_.Items[item].Row = region_row++;
        item_of_region.emplace(r, item);
        out_.Edges.push_back(
            EdgeFor(TForestEdge::Kind::kRegion, root_item, item, view_.Regions[r].Step));
      }
    }
    int64_t flat_row = first;
    // A second pass, so that every region already has its item when at() looks it up.
    for (const size_t f : flat) {
      const TFlatPicture& picture = view_.Flat[f];
      const size_t item = Add(TForestItem::Kind::kFlat, f, tree, 2, picture.Picture);
      out_.Items[item].Row = flat_row++;
      std::set<size_t> drawn;
      for (const size_t r : picture.Regions) {
        // A picture may list a region more than once but gets one line from it.
        if (!drawn.insert(r).second) continue;
        TForestEdge uses;
        uses.What = TForestEdge::Kind::kUses;
        uses.From = item_of_region.at(r);
        uses.To = item;
        out_.Uses.push_back(uses);
      }
    }
    // The longer of the two columns decides: a childless hub at row 1 with two regions and one
    // picture gives max(2, 3, 2) = 3.
    row_ = std::max({row_, region_row, flat_row});
  }

  // A part picture that several steps read (regions packed into one) is
  // counted with each; its bytes are those of the one file.
  void CountSharing() {
    // Differences and masks are counted in one map by part id, so a picture used as both counts
    // for both. The totals are complete only after the first loop, hence the second one to store
    // them.
    std::map<int32_t, int32_t> steps_of_part;
    // An edge's step is found through its target, which is a region or a node. Uses lines are kept
    // out of Edges and lead to flat pictures, which this lookup does not handle.
    const auto id = [&](const TForestEdge& edge, bool mask) {
      const TForestItem& to = out_.Items[edge.To];
      const TForestStep& step = to.What == TForestItem::Kind::kRegion
                                    ? view_.Regions[to.Source].Step
                                    : view_.Nodes[to.Source].Step;
      return mask ? step.Mask.Id : step.Part.Id;
    };
    for (const TForestEdge& edge : out_.Edges) {
      ++steps_of_part[id(edge, false)];
      if (edge.HasMask) ++steps_of_part[id(edge, true)];
    }
    for (TForestEdge& edge : out_.Edges) {
      edge.PartSharedBy = steps_of_part[id(edge, false)];
      if (edge.HasMask) edge.MaskSharedBy = steps_of_part[id(edge, true)];
    }
  }

  const TForestView& view_;
  TForestLayout out_;
  int64_t row_ = 0;
};

}  // namespace

TForestLayout LayOutForest(const TForestView& view, int32_t pictures) {
  return TLayOut(view, pictures).Run();
}

}  // namespace vorel
