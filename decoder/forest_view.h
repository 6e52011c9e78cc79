// The forest a definition describes, read back from its operations: which
// picture is rebuilt from which, with the bytes of the part pictures each
// step draws. `vorel info --tree` and `--dot` print it.
//
// The structure comes from the operations alone, so it holds for any
// definition, not only the encoder's. A picture's operations are cut into
// steps: an And of a mask followed by an Or of a difference at the same
// place is one step (the encoder's step down the tree); every other
// operation, a Copy above all, is a step of its own. Pictures whose step
// lists begin alike share the nodes of that beginning, so a picture's parent
// is the node of its steps but the last: for the encoder's output, a Copy of
// a hub, then one node per picture on its route. A node that no picture ends
// at (a route through a picture the definition does not list) is kept, with
// no picture.
#ifndef VOREL_DECODER_FOREST_VIEW_H_
#define VOREL_DECODER_FOREST_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/part_source.h"
#include "definition/vorel_info.h"
#include "raster/picture_size.h"

namespace vorel {

// One part picture as the definition names it and the disk holds it.
struct TForestPart {
  int32_t Id = -1;
  bool Listed = false;               // DivPics has an entry with this ID
  std::string FileName;              // that entry's name
  std::optional<uint64_t> Bytes;     // the file's or member's size; nullopt when it is missing
  std::optional<TPictureSize> Size;  // from the file's header, when it tells
};

// How a node is drawn onto its parent's picture.
struct TForestStep {
  enum class Kind {
    kCopy,         // a Copy: a tree's root is a hub
    kMaskAndDiff,  // an And of Mask then an Or of Part at the same place
    kOther,        // any other operation
  };
  Kind What = Kind::kOther;
  uint8_t Op = kOpNone;  // the operation (the Or for kMaskAndDiff)
  TForestPart Part;      // the copied hub, the difference, or the other operation's part
  TForestPart Mask;      // kMaskAndDiff only
  TVorelPoint At;        // DstPos
  // The rectangle drawn: the source rectangle's width and height where it
  // gives them, else the part picture's less the rectangle's left and top
  // edges, in 64 bits (0 x 0 when unknown).
  int64_t Width = 0;
  int64_t Height = 0;
};

struct TForestNode {
  TForestStep Step;
  std::vector<int32_t> Pictures;  // positions in ObjPics that end here
  std::vector<size_t> Children;   // positions in TForestView::Nodes, as first met
  std::vector<size_t> Flat;       // positions in TForestView::Flat drawn over this node
};

// A step that pictures draw straight over their base in any combination
// (the shared-parts layout), with the number of pictures that draw it.
struct TForestRegion {
  TForestStep Step;
  int32_t Uses = 0;
};

// A picture rebuilt as its base (a root's Copy) plus regions, some of which
// other pictures draw after other steps: the regions are a set, not a
// route, so the picture is shown beside its base rather than as a chain.
struct TFlatPicture {
  int32_t Picture = 0;          // position in ObjPics
  std::vector<size_t> Regions;  // positions in TForestView::Regions, in drawing order
};

struct TForestView {
  std::vector<TForestNode> Nodes;
  std::vector<size_t> Roots;   // in the order first met
  std::vector<int32_t> NoOps;  // pictures without any operation
  std::vector<TForestRegion> Regions;
  std::vector<TFlatPicture> Flat;
};

// Builds the forest of info with its parts' bytes and sizes from source (a
// folder or an archive, see part_source.h); a part that is not there, or
// whose name would leave the set's folder, counts as missing.
TForestView BuildForestView(const TVorelInfo& info, const TPartSource& source);
// The same with the part files looked up beside definition_path, as the
// decoder finds them (ASCII case ignored).
TForestView BuildForestView(const TVorelInfo& info, const std::string& definition_path);

// Indented text: each tree's root first with its size and part bytes, then
// the pictures rebuilt from it, one level deeper for each step, with their
// difference and mask bytes and the rectangle they cover; then the regions
// drawn over it, each with the number of pictures that share it, and the
// pictures made of the base and their regions; a last line with the totals.
// Every line ends with "\n". Past 32 levels the indentation stays at 32 and
// the line says its depth ("[33] "), so the text stays linear in the
// definition's size however deep a route goes.
std::string ForestTreeText(const TVorelInfo& info, const TForestView& view);

// The same forest as a Graphviz digraph: one node per picture, labelled with
// its name and bytes, an edge from each to the pictures rebuilt from it; each
// region an ellipse with a dashed edge to every picture that draws it.
std::string ForestDot(const TVorelInfo& info, const TForestView& view);

// A name for a line of text: EscapeControls (common/text.h), so control
// characters and bytes that are not UTF-8 become \xNN.
std::string EscapeNameForText(std::string_view name);

}  // namespace vorel

#endif  // VOREL_DECODER_FOREST_VIEW_H_
