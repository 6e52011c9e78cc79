// The part pictures and the definition: every hub whole, every other
// picture as its difference and mask against its parent.
#include <algorithm>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/hooks.h"
#include "common/int_list.h"
#include "common/text.h"
#include "definition/operations.h"
#include "definition/recorded_names.h"
#include "definition/vorel_info.h"
#include "raster/picture_file.h"
#include "tests/reference/reference_stages.h"

namespace vorel::reference {
namespace {

// Gives picture an alpha plane of 0 everywhere.
void MakeClear(TBitmap& picture) {
  picture.EnableAlpha();
  for (int32_t j = 0; j < picture.Height(); ++j) {
    for (int32_t i = 0; i < picture.Width(); ++i) picture.AlphaLine(j)[i] = 0;
  }
}

// The difference and the mask of child against base (of one size), cropped
// to the box of the pixels that do not match, whose corner goes to (x, y).
// The difference holds the child's pixel where they do not match and black
// elsewhere, the mask black where they do not match and white elsewhere.
// When every pixel matches nothing is cropped and the corner is (-1, -1).
// When either picture has alpha both hold alpha too: the difference the
// child's where they do not match and 0 (clear) elsewhere, the mask 0 where
// it is black and 255 where it is white; a mask that is white everywhere
// needs none.
void DiffAndMask(const TBitmap& base, const TBitmap& child, const TSimFuncInfo& rule, TBitmap& diff,
                 TBitmap& mask, int32_t& x, int32_t& y) {
  const int32_t width = base.Width();
  const int32_t height = base.Height();
  const bool alpha = base.HasAlpha() || child.HasAlpha();
  int32_t left = width, top = height, right = -1, bottom = -1;
  for (int32_t j = 0; j < height; ++j) {
    for (int32_t i = 0; i < width; ++i) {
      if (PixelsMatch(base, child, i, j, rule)) continue;
      left = std::min(left, i);
      right = std::max(right, i);
      top = std::min(top, j);
      bottom = std::max(bottom, j);
    }
  }
  if (right < 0) {  // full-size parts that draw nothing
    diff.ResetFilled(width, height, 0);
    mask.ResetFilled(width, height, 255);
    if (alpha) MakeClear(diff);
    x = y = -1;
    return;
  }
  diff.ResetFilled(right - left + 1, bottom - top + 1, 0);
  mask.ResetFilled(right - left + 1, bottom - top + 1, 255);
  if (alpha) {
    MakeClear(diff);
    mask.EnableAlpha();
  }
  for (int32_t j = top; j <= bottom; ++j) {
    for (int32_t i = left; i <= right; ++i) {
      if (PixelsMatch(base, child, i, j, rule)) continue;
      uint8_t* d = diff.ScanLine(j - top) + 3 * (i - left);
      uint8_t* m = mask.ScanLine(j - top) + 3 * (i - left);
      const uint8_t* c = child.ScanLine(j) + 3 * i;
      for (int b = 0; b < 3; ++b) {
        d[b] = c[b];
        m[b] = 0;
      }
      if (alpha) {
        diff.AlphaLine(j - top)[i - left] = child.AlphaAt(i, j);
        mask.AlphaLine(j - top)[i - left] = 0;
      }
    }
  }
  x = left;
  y = top;
}

// One step as the decoder draws it: picture AND mask, then OR difference,
// both with their corner at (x, y), clipped to the picture; alpha too when
// a part has it (the picture takes alpha then, a picture without alpha
// counting as 255).
void DrawStep(TBitmap& picture, const TBitmap& diff, const TBitmap& mask, int32_t x, int32_t y) {
  if (diff.HasAlpha() || mask.HasAlpha()) picture.EnableAlpha();
  for (int32_t j = 0; j < mask.Height(); ++j) {
    for (int32_t i = 0; i < mask.Width(); ++i) {
      if (x + i < 0 || x + i >= picture.Width() || y + j < 0 || y + j >= picture.Height()) continue;
      uint8_t* p = picture.ScanLine(y + j) + 3 * (x + i);
      const uint8_t* m = mask.ScanLine(j) + 3 * i;
      const uint8_t* d = diff.ScanLine(j) + 3 * i;
      for (int b = 0; b < 3; ++b) p[b] = static_cast<uint8_t>((p[b] & m[b]) | d[b]);
      if (picture.HasAlpha()) {
        uint8_t& a = picture.AlphaLine(y + j)[x + i];
        a = static_cast<uint8_t>((a & mask.AlphaAt(i, j)) | diff.AlphaAt(i, j));
      }
    }
  }
}

// The picture at the end of route as the decoder rebuilds it: the hub's
// input, then each later picture's step taken against what came before.
void Rebuild(const std::vector<TPicture>& pictures, const std::vector<int32_t>& route,
             const TSimFuncInfo& rule, TBitmap& out) {
  LoadGrouped(pictures[static_cast<size_t>(route.front())], out);
  TBitmap child, diff, mask;
  for (size_t s = 1; s < route.size(); ++s) {
    LoadGrouped(pictures[static_cast<size_t>(route[s])], child);
    int32_t x = 0, y = 0;
    DiffAndMask(out, child, rule, diff, mask, x, y);
    DrawStep(out, diff, mask, x, y);
  }
}

}  // namespace

void WriteParts(const std::vector<TPicture>& pictures, const std::string& run_folder,
                const TSimFuncInfo& rule, uint8_t part_type) {
  const int32_t n = static_cast<int32_t>(pictures.size());
  const int32_t digits = DigitCount(n);
  TIntegerList offsets;  // the corner of picture k's step at 2k and 2k + 1; (0, 0) for a hub
  TBitmap base, picture, diff, mask;
  for (int32_t k = 0; k < n; ++k) {
    const std::vector<int32_t>& route = pictures[static_cast<size_t>(k)].Route;
    const std::string name = PartName(digits, k, part_type);
    int32_t x = 0, y = 0;
    if (route.size() == 1) {
      LoadInput(pictures[static_cast<size_t>(k)], picture);
      SavePicture(picture, JoinPath(run_folder, name), part_type);
    } else {
      // The parent as the decoder rebuilds it: under an exact rule every
      // step gives its picture back exactly, so that is the parent's input.
      const std::vector<int32_t> parent_route(route.begin(), route.end() - 1);
      if (RuleIsExact(rule)) {
        LoadGrouped(pictures[static_cast<size_t>(parent_route.back())], base);
      } else {
        Rebuild(pictures, parent_route, rule, base);
      }
      LoadGrouped(pictures[static_cast<size_t>(k)], picture);
      DiffAndMask(base, picture, rule, diff, mask, x, y);
      SavePicture(diff, JoinPath(run_folder, name), part_type);
      SavePicture(mask, JoinPath(run_folder, "m" + name), part_type);
    }
    offsets.Add(x);
    offsets.Add(y);
    ReportProgress(kPhaseParts, static_cast<int32_t>(int64_t{k} * 1000 / n));
  }

  // Picture k: its hub's part copied, then the mask ANDed and the
  // difference ORed of each later picture on its route.
  TVorelInfo definition;
  for (int32_t k = 0; k < n; ++k) {
    const TPicture& input = pictures[static_cast<size_t>(k)];
    TIntegerList route;
    for (int32_t id : input.Route) route.Add(id);
    AddRoutePicture(definition, k, n, digits, RecordedName(input.Path), route, offsets, part_type);
    ReportProgress(kPhaseDefinition, static_cast<int32_t>(int64_t{k} * 1000 / n));
  }
  definition.DivPics.SortByID();
  definition.WriteDefinition(JoinPath(run_folder, std::string(kDefinitionFileName)));
}

}  // namespace vorel::reference
