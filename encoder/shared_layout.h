// The shared-parts layout of a size group: every picture is rebuilt as a
// Copy of its base (the hub of its tree) followed by the operations of the
// regions in which it differs from that base, one step deep, and each
// distinct region content is stored once however many pictures show it. A
// set of combinations (every pose with every expression) then costs about
// its distinct regions, where the forest stores a region again on every
// edge that changes it and builds routes of many steps.
//
// Only the definition's existing operations and keys are used, so every
// reader decodes such a set: a region is a Copy of a plain rectangle, or an
// And of its mask and an Or of its difference; regions may be packed into
// one picture (and its mask into one mask picture) read through SrcRect.
//
// A group with transparency is laid out the same way on four channels: the
// cells compare alpha with the colours (under a tolerance, the rule on four
// channels, as for the forest's pairs with alpha), and the regions' pictures
// carry alpha as the forest's parts do, which the operations draw with the
// same raster operation as the colours.
//
// The forest is still built and its parts written first: per size group the
// layout whose files and definition records are smaller is kept, so the
// option never makes a set larger.
#ifndef VOREL_ENCODER_SHARED_LAYOUT_H_
#define VOREL_ENCODER_SHARED_LAYOUT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/run_folder.h"
#include "definition/vorel_info.h"
#include "encoder/pic_graph.h"
#include "encoder/picture_cache.h"
#include "encoder/save_info.h"
#include "raster/bitmap.h"
#include "raster/pixel_match.h"

namespace vorel {

// The side of the square cells in which a picture's differences from its
// base are compared with the other pictures'. Cells whose contents follow
// each other across the pictures are joined into one region.
inline constexpr int32_t kRegionCell = 16;

// One region of a picture against its base.
struct TRegionCut {
  int32_t X = 0;  // top-left corner in the picture
  int32_t Y = 0;
  // The picture's pixels where they differ from the base (under the rule),
  // the base's pixels elsewhere in the rectangle: drawn with Copy over the
  // base it gives the picture's pixels, and the base's where they match. In
  // a group with transparency it has an alpha plane: the picture's alpha
  // where it differs, the base's elsewhere.
  TBitmap Paint;
  // Black where the picture differs, white elsewhere: And of the mask, then
  // Or of the difference (Paint with black where the mask is white, or Paint
  // itself, whose kept pixels are the base's own) paints only the
  // differences. With transparency its alpha is 0 where it is black and 255
  // where it is white, and the difference's alpha 0 where it is black.
  TBitmap Mask;
};

// The shared layouts of one encode: groups are analysed while their
// pictures are held, after their routes are built; when the forest's parts
// are written, Finish keeps the smaller layout of each group.
class TSharedLayouts {
 public:
  TSharedLayouts();
  ~TSharedLayouts();
  TSharedLayouts(const TSharedLayouts&) = delete;
  TSharedLayouts& operator=(const TSharedLayouts&) = delete;

  // Finds the regions of every picture of group (nodes with their routes)
  // against the hub of its tree, and the distinct region contents. A group
  // whose distinct regions grow beyond what could pay off (or beyond the
  // memory the cache leaves) is given up and stays a forest.
  void AnalyseGroup(const TPicNodeList& group, const TSimFuncInfo& info, TEncodeContext& context);

  // Once every group is analysed: encodes each group's regions, alone or
  // packed into one picture, and decides now for the groups whose shared
  // layout is smaller than their forest could be. master holds every
  // picture with its route.
  void Prepare(const TPicNodeList& master, const TSaveInfo& save, TEncodeContext& context);
  // Whether the forest's parts of picture id are not needed: its group is
  // decided shared and id is not a base.
  bool Skips(int32_t id) const {
    return id >= 0 && static_cast<size_t>(id) < skipped_.size() &&
           skipped_[static_cast<size_t>(id)];
  }

  // definition is the forest's, built over n pictures, whose parts are in
  // run_folder (but those Skips). For each analysed group whose shared layout is smaller (its
  // region pictures and its records and part entries, deflated when
  // save.Zip) the group's forest parts are removed from run_folder, the
  // region pictures written and the group's records rewritten. The same
  // inputs give the same result at every thread count.
  void Finish(int32_t n, const TRunFolder& run_folder, const TSaveInfo& save,
              TVorelInfo& definition, TEncodeContext& context);

  // Groups analysed, and of those kept shared by the last Finish.
  int32_t GroupsAnalysed() const;
  int32_t GroupsShared() const { return shared_; }

 private:
  struct Group;
  struct Candidate;
  struct Context;
  std::vector<std::unique_ptr<Group>> groups_;
  std::vector<std::unique_ptr<Candidate>> candidates_;
  std::vector<char> skipped_;  // by picture ID
  int32_t shared_ = 0;
};

}  // namespace vorel

#endif  // VOREL_ENCODER_SHARED_LAYOUT_H_
