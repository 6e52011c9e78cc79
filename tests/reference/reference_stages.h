// The stages of the straightforward encode, one file each: grouping and
// similarity (reference_similarity.cpp), the forest and the routes
// (reference_forest.cpp), the differences, the parts and the definition
// (reference_parts.cpp). Pictures are named by their ID, their position in
// the input list.
#ifndef VOREL_TESTS_REFERENCE_REFERENCE_STAGES_H_
#define VOREL_TESTS_REFERENCE_REFERENCE_STAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/pixel_match.h"

namespace vorel::reference {

// One input picture and its place in the forest.
struct TPicture {
  std::string Path;
  int32_t Width = 0;  // as the grouping read it
  int32_t Height = 0;
  bool DropAlpha = false;      // read as an opaque picture
  std::vector<int32_t> Links;  // IDs linked to, in the order the links were made
  std::vector<int32_t> Route;  // IDs from the tree's hub down to this picture
};

// Picture IDs in input order.
using TGroup = std::vector<int32_t>;

// The similarity of two pictures of one group; First stands earlier in it.
struct TRelation {
  int32_t First = 0;
  int32_t Second = 0;
  double Similarity = 0.0;
};

// Whether pixel (x, y) of a matches pixel (x, y) of b under the rule: blue,
// green, red and alpha, each byte against the same byte of the other, a
// picture without alpha being opaque (alpha 255), so that two opaque pixels
// are judged on their colours alone.
bool PixelsMatch(const TBitmap& a, const TBitmap& b, int32_t x, int32_t y,
                 const TSimFuncInfo& rule);

// Whether every pair of pixels the rule accepts is equal, so that a picture
// rebuilt from an exact parent is its input exactly.
bool RuleIsExact(const TSimFuncInfo& rule);

// Loads the picture, without its alpha when it is to be stored so.
void LoadInput(const TPicture& picture, TBitmap& out);
// The same, raising VorelError when its size is no longer the one the
// grouping read.
void LoadGrouped(const TPicture& picture, TBitmap& out);

// Fills pictures (Path, Width, Height) and groups, one per size in the
// order each size first occurs; phase 1. Shows the message and returns false
// at the first input that cannot be read.
bool GroupBySize(const std::vector<std::string>& inputs, std::vector<TPicture>& pictures,
                 std::vector<TGroup>& groups);

// One relation per pair of the group, in the order (0,1), (0,2), ...,
// (1,2), ...; phase 0.
std::vector<TRelation> MeasurePairs(const std::vector<TPicture>& pictures, const TGroup& group,
                                    const TSimFuncInfo& rule);

// Links the group's most similar pairs into a forest (Links), never below
// cut_off; phase 2. Returns the trees, each in group order, in the order of
// their first pictures.
std::vector<TGroup> LinkForest(std::vector<TPicture>& pictures, const TGroup& group,
                               std::vector<TRelation> relations, double cut_off);

// Chooses the tree's hub and gives each of its pictures its Route; phase 3,
// and a beep for every link of picture 0.
void WalkRoutes(std::vector<TPicture>& pictures, const TGroup& tree);

// Writes every picture's part (hubs whole, the others as a difference and a
// mask against their parent as the decoder rebuilds it; phase 4) and the
// definition (phase 5) into run_folder.
void WriteParts(const std::vector<TPicture>& pictures, const std::string& run_folder,
                const TSimFuncInfo& rule, uint8_t part_type);

}  // namespace vorel::reference

#endif  // VOREL_TESTS_REFERENCE_REFERENCE_STAGES_H_
