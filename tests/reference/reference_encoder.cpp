// The encode, stage after stage: grouping, then for each size group the
// pairs, the forest and the routes of its trees, then the parts.
#include <string>
#include <vector>

#include "common/error.h"
#include "raster/picture_file.h"
#include "tests/reference/reference.h"
#include "tests/reference/reference_stages.h"

namespace vorel::reference {

// The stages share one pictures vector: grouping fills it, LinkForest adds Links, WalkRoutes turns
// them into Route, and WriteParts reads the routes. A false return means an input could not be
// read; nothing is written then and counts stays untouched.
bool EncodePictures(const std::vector<std::string>& inputs, const std::string& run_folder,
                    const TSimFuncInfo& rule, double cut_off, const TParts& parts,
                    TEncodeCounts* counts) {
  const uint8_t part_type = parts.Type;
  if (part_type != kPicPng && part_type != kPicBmp) {
    throw VorelError(TErrorKind::kUsage,
                     "部品画像の形式 " + std::to_string(part_type) + " は処理できません");
  }
  std::vector<TPicture> pictures;
  std::vector<TGroup> groups;
  if (!GroupBySize(inputs, pictures, groups)) return false;
  // Must come before MeasurePairs, whose loads obey the flag; grouping needs only the sizes.
  for (TPicture& picture : pictures) picture.DropAlpha = parts.DropAlpha;
  int32_t trees = 0;
  for (const TGroup& group : groups) {
    const std::vector<TGroup> forest =
        LinkForest(pictures, group, MeasurePairs(pictures, group, rule), cut_off);
    for (const TGroup& tree : forest) WalkRoutes(pictures, tree);
    trees += static_cast<int32_t>(forest.size());
  }
  // Runs once after the loop, since the single definition covers the pictures of all size groups
  // and needs every Route.
  WriteParts(pictures, run_folder, rule, part_type);
  if (counts != nullptr) {
    counts->Pictures = static_cast<int32_t>(pictures.size());
    counts->SizeGroups = static_cast<int32_t>(groups.size());
    counts->Trees = trees;
  }
  return true;
}

}  // namespace vorel::reference
