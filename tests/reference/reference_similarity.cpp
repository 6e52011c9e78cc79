// Size grouping and pairwise similarity, pixel by pixel.
#include <exception>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/hooks.h"
#include "raster/picture_file.h"
#include "tests/reference/reference_stages.h"

namespace vorel::reference {
namespace {

int32_t Distance(uint8_t a, uint8_t b) {
  const int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(b);
  return d < 0 ? -d : d;
}

// 1 - mismatches / pixels, rounded to double once, at the end: the value
// compared with the cut-off.
double Similarity(uint32_t mismatches, int32_t width, int32_t height) {
  // The product is taken in 64 bits because width times height can exceed int32_t. One mismatch in
  // a 2 x 2 picture gives 1 - 1/4 = 0.75.
  const long double pixels = static_cast<long double>(static_cast<int64_t>(width) * height);
  return static_cast<double>(1.0L - static_cast<long double>(mismatches) / pixels);
}

}  // namespace

bool PixelsMatch(const TBitmap& a, const TBitmap& b, int32_t x, int32_t y,
                 const TSimFuncInfo& rule) {
  const uint8_t* pa = a.ScanLine(y) + 3 * x;
  const uint8_t* pb = b.ScanLine(y) + 3 * x;
  const int32_t d[4] = {Distance(pa[0], pb[0]), Distance(pa[1], pb[1]), Distance(pa[2], pb[2]),
                        Distance(a.AlphaAt(x, y), b.AlphaAt(x, y))};
  const int32_t t = rule.Tolerance;
  // With a tolerance of 10, differences of 6, 8, 0 and 0 pass mode 1, fail mode 2 (14 > 10) and
  // just pass mode 3 (36 + 64 = 100).
  switch (rule.Mode) {
    case 0:  // every byte equal
      return d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0;
    case 1:  // every byte within the tolerance
      return d[0] <= t && d[1] <= t && d[2] <= t && d[3] <= t;
    case 2:  // the sum of the differences within it
      return d[0] + d[1] + d[2] + d[3] <= t;
    case 3:  // the sum of their squares within its square
      return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3] <= t * t;
    default:  // no rule: nothing matches
      return false;
  }
}

// A tolerance of 0 leaves modes 1 to 3 only zero differences, and a mode above 3 accepts no pair
// at all, so neither lets an unequal pair through.
bool RuleIsExact(const TSimFuncInfo& rule) {
  return rule.Mode == 0 || rule.Tolerance == 0 || rule.Mode > 3;
}

void LoadInput(const TPicture& picture, TBitmap& out) {
  LoadPicture(out, picture.Path);
  if (picture.DropAlpha) out.DropAlpha();
}

// Pictures are read from disk again at each use, and the pixel loops index two pictures by the
// size of one, so a changed size has to stop here.
void LoadGrouped(const TPicture& picture, TBitmap& out) {
  LoadInput(picture, out);
  if (out.Width() != picture.Width || out.Height() != picture.Height) {
    throw VorelError(TErrorKind::kBadInput,
                     "画像 \"" + picture.Path + "\" の大きさが読込時と異なります");
  }
}

// Both vectors must come in empty: an ID is used as an index into pictures. After a false return
// they hold the inputs read before the failing one.
bool GroupBySize(const std::vector<std::string>& inputs, std::vector<TPicture>& pictures,
                 std::vector<TGroup>& groups) {
  const int64_t n = static_cast<int64_t>(inputs.size());
  TBitmap bitmap;
  for (int32_t id = 0; id < n; ++id) {
    TPicture picture;
    picture.Path = inputs[static_cast<size_t>(id)];
    try {
      LoadPicture(bitmap, picture.Path);
    } catch (const std::exception&) {
      ShowMessage("画像読込エラー", "\"" + picture.Path + "\" の読込に失敗しました",
                  TMessageOwner::kNone);
      return false;
    }
    picture.Width = bitmap.Width();
    picture.Height = bitmap.Height();
    bool grouped = false;
    for (TGroup& group : groups) {
      const TPicture& first = pictures[static_cast<size_t>(group.front())];
      if (first.Width == picture.Width && first.Height == picture.Height) {
        group.push_back(id);
        grouped = true;
        break;
      }
    }
    if (!grouped) groups.push_back({id});
    // Added on every pass, grouped or not, so that the position stays equal to id.
    pictures.push_back(picture);
    ReportProgress(kPhaseGrouping, static_cast<int32_t>(id * 1000 / n));
  }
  return true;
}

std::vector<TRelation> MeasurePairs(const std::vector<TPicture>& pictures, const TGroup& group,
                                    const TSimFuncInfo& rule) {
  const int64_t n = static_cast<int64_t>(group.size());
  // A group of 4 has 6 pairs. A group of one has 0, but the loops below then never run, so nothing
  // is divided by it.
  const int64_t pairs = n * (n - 1) / 2;
  std::vector<TRelation> relations;
  TBitmap a, b;
  for (size_t i = 0; i + 1 < group.size(); ++i) {
    const TPicture& first = pictures[static_cast<size_t>(group[i])];
    // The first picture is loaded once per outer pass and the second once per pair, so only two
    // bitmaps are held at a time.
    LoadGrouped(first, a);
    for (size_t j = i + 1; j < group.size(); ++j) {
      LoadGrouped(pictures[static_cast<size_t>(group[j])], b);
      uint32_t mismatches = 0;
      for (int32_t y = 0; y < first.Height; ++y) {
        for (int32_t x = 0; x < first.Width; ++x) {
          if (!PixelsMatch(a, b, x, y, rule)) ++mismatches;
        }
      }
      // The order of the relations matters beyond this function: LinkForest sorts them with an
      // unstable sort, so it affects which of several equal pairs gets linked.
      relations.push_back({group[i], group[j], Similarity(mismatches, first.Width, first.Height)});
      ReportProgress(kPhaseSimilarity,
                     static_cast<int32_t>(static_cast<int64_t>(relations.size()) * 1000 / pairs));
    }
  }
  return relations;
}

}  // namespace vorel::reference
