// The forest of a set (forest_view.h) placed on a plane, for a window that
// draws it as boxes and lines: columns by steps from the hub, rows from the
// top, left to right as `info --tree` indents it.
//
// Each tree is a band of rows under a header row. Its nodes are placed
// depth-first: a node without children takes the next row, a node with
// children shares its first child's row, so every subtree fills rows of its
// own, no lines cross, and a hub stands at the top of its band however many
// pictures its tree holds. A tree whose pictures
// are made of the hub and shared regions has those regions in column 1 and
// those pictures in column 2, in rows after its nodes'; pictures without
// any operation make a last band. The layout is linear in the size of the
// forest and walks it without recursion, so a route of any depth is safe.
#ifndef VOREL_DECODER_FOREST_LAYOUT_H_
#define VOREL_DECODER_FOREST_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder/forest_view.h"

namespace vorel {

struct TForestItem {
  enum class Kind {
    kNode,    // a node of a tree: view.Nodes[Source]
    kRegion,  // a shared region: view.Regions[Source]
    kFlat,    // a picture made of the hub and regions: view.Flat[Source]
    kNoOps,   // a picture without operations: view.NoOps[Source]
  };
  Kind What = Kind::kNode;
  size_t Source = 0;
  int32_t Tree = -1;     // position in view.Roots; -1 for kNoOps
  int32_t Column = 0;    // 0 for a hub, one more per step down a route
  int64_t Row = 0;       // from the top of the plane
  int32_t Picture = -1;  // the first picture the item shows (position in ObjPics), -1 for none
};

// A line from one item to another, with the bytes of the parts the step it
// stands for draws.
struct TForestEdge {
  enum class Kind {
    kStep,    // a node to one rebuilt from it: the child's difference and mask
    kRegion,  // a hub to a region drawn over it: the region's parts
    kUses,    // a region to a picture that draws it (no bytes of its own)
  };
  Kind What = Kind::kStep;
  size_t From = 0;  // positions in TForestLayout::Items
  size_t To = 0;
  std::optional<uint64_t> PartBytes;  // the difference (or copied part); nullopt when missing
  std::optional<uint64_t> MaskBytes;  // the mask; nullopt when missing or there is none
  bool HasMask = false;
  // How many of the layout's steps (edges) draw the same difference or mask
  // picture: more than one where regions are packed into one picture.
  int32_t PartSharedBy = 1;
  int32_t MaskSharedBy = 1;
};

// A tree's rows: a header row, then its items.
struct TForestBand {
  int32_t Tree = -1;  // position in view.Roots; -1 for the pictures without operations
  int64_t HeaderRow = 0;
  int64_t Rows = 0;  // the header's row included
};

struct TForestLayout {
  std::vector<TForestItem> Items;
  std::vector<TForestEdge> Edges;  // kStep and kRegion: the forest itself
  std::vector<TForestEdge> Uses;   // kUses: which picture draws which region
  std::vector<TForestBand> Bands;
  std::vector<size_t> ItemOfPicture;  // picture k -> its item; SIZE_MAX when none shows it
  int32_t Columns = 0;
  int64_t Rows = 0;
};

// pictures is the number of ObjPics entries the view was built from.
TForestLayout LayOutForest(const TForestView& view, int32_t pictures);

}  // namespace vorel

#endif  // VOREL_DECODER_FOREST_LAYOUT_H_
