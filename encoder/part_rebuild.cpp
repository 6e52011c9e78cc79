/*
 * Replays a route of part files onto one canvas. The picture builds up in out from step to step,
 * while scratch is overwritten by each mask and then by each difference.
 */
#include "encoder/part_rebuild.h"

#include "common/text.h"
#include "raster/picture_file.h"

namespace vorel {

namespace {

void LoadPart(TBitmap& picture, const TRunFolder& run_folder, const std::string& name) {
  LoadPicture(picture, JoinPath(run_folder.Path(), name),
              [&] { return run_folder.OpenFile(name); });
}

}  // namespace

void RebuildFromParts(const std::string& run_folder, const TIntegerList& route,
                      const std::vector<std::string>& part_names, const TIntegerList& offsets,
                      TBitmap& out, TBitmap& scratch) {
  // The temporary run folder lives until the end of this full expression, so it stays open for the
  // whole rebuild.
  RebuildFromParts(TRunFolder::Open(run_folder), route, part_names, offsets, out, scratch);
}

void RebuildFromParts(const TRunFolder& run_folder, const TIntegerList& route,
                      const std::vector<std::string>& part_names, const TIntegerList& offsets,
                      TBitmap& out, TBitmap& scratch) {
  // at() throws std::out_of_range for an ID without a name; a negative ID becomes a huge index and
  // is caught too.
  const auto name = [&](int32_t id) -> const std::string& {
    return part_names.at(static_cast<size_t>(id));
  };
  // The decoder's canvas takes the size of the first part it loads, the
  // hub's whole picture, which the Copy then fills completely.
  LoadPart(out, run_folder, name(route.Get(0)));
  for (int32_t i = 1; i < route.Count(); ++i) {
    const int32_t id = route.Get(i);
    const int32_t x = offsets.Get(2 * id);
    const int32_t y = offsets.Get(2 * id + 1);
    // The mask must go first: with parent 0x5A, mask 0x00 and difference 0x3C, AND gives 0x00 and
    // OR then 0x3C. In the other order the AND would wipe out the difference.
    LoadPart(scratch, run_folder, "m" + name(id));
    DrawStepOp(out, scratch, kOpAnd, x, y);
    LoadPart(scratch, run_folder, name(id));
    DrawStepOp(out, scratch, kOpOr, x, y);
  }
}

}  // namespace vorel
