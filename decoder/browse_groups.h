// The pictures of a set in the order a browser shows them: one group per
// tree of the forest (forest_view.h), its hub first, then the pictures
// rebuilt from it in route order (each picture before those rebuilt from
// it, siblings as first met), then the pictures made of the hub and shared
// regions; pictures without operations in a last group.
#ifndef VOREL_DECODER_BROWSE_GROUPS_H_
#define VOREL_DECODER_BROWSE_GROUPS_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "decoder/forest_view.h"
#include "raster/picture_size.h"

namespace vorel {

struct TBrowsePicture {
  int32_t Index = -1;  // position in ObjPics
  int32_t Depth = 0;   // steps from the hub: 0 for the hub's own pictures
};

struct TBrowseGroup {
  std::optional<TPictureSize> Size;  // the hub's, when its part or its rectangle tells
  std::vector<TBrowsePicture> Pictures;
  uint64_t PartBytes = 0;     // the distinct parts the tree draws, as far as they are known
  int32_t Parts = 0;          // how many distinct parts the tree draws
  bool NoOperations = false;  // the group of pictures without any operation
};

// Walks every tree without recursion, so that any depth of forest is safe.
std::vector<TBrowseGroup> BrowseGroups(const TForestView& view);

}  // namespace vorel

#endif  // VOREL_DECODER_BROWSE_GROUPS_H_
