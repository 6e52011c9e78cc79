// The cropped difference and mask of a child picture against its parent.
//
// Drawing the mask onto the parent with SRCAND and then the difference with
// SRCPAINT, both at (X, Y), gives the child's colour at every pixel that does
// not match the parent under the rule, and keeps the parent's colour where it
// matches.
#ifndef VOREL_RASTER_DIFF_MASK_H_
#define VOREL_RASTER_DIFF_MASK_H_

#include <cstdint>

#include "raster/bitmap.h"
#include "raster/pixel_match.h"

namespace vorel {

// Top-left corner of the crop box in the full picture; (-1, -1) when no pixel
// differs, in which case nothing was cropped.
struct TDrawInfo {
  int32_t X = 0;
  int32_t Y = 0;
};

// Fills diff (black where the pair matches, the child's pixel elsewhere) and
// mask (white where it matches, black elsewhere) from base (the parent) and
// target (the child), crops both as CropToMask does and sets draw_info.
// Only the cropped rectangle is ever filled (match_kernels.h).
// base and target are attached and of one size; diff and mask are attached
// to pictures whose size and content do not matter. On return diff and mask
// are attached again to their resized pictures.
void MakeDiffAndMask(const TBmpLines& base, const TBmpLines& target, TBmpLines& diff,
                     TBmpLines& mask, TDrawInfo& draw_info, const TSimFuncInfo& info);

// Crops diff and mask to the smallest rectangle that holds every non-white
// mask pixel and sets draw_info to its corner. An all-white mask leaves both
// pictures as they are and gives (-1, -1).
void CropToMask(TBmpLines& diff, TBmpLines& mask, TDrawInfo& draw_info);

}  // namespace vorel

#endif  // VOREL_RASTER_DIFF_MASK_H_
