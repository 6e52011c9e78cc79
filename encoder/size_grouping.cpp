#include "encoder/size_grouping.h"

#include <exception>
#include <memory>

#include "common/hooks.h"
#include "common/int_list.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"

namespace vorel {

bool GroupBySize(const std::vector<std::string>& inputs, TNumAndStrListList& groups) {
  TIntegerList widths;
  TIntegerList heights;
  TBitmap picture;
  const int32_t first_group = groups.Count();
  const int64_t n = static_cast<int64_t>(inputs.size());
  for (int64_t i = 0; i < n; ++i) {
    const std::string& path = inputs[static_cast<size_t>(i)];
    try {
      LoadPicture(picture, path);
    } catch (const std::exception&) {
      ShowMessage("画像読込エラー", "\"" + path + "\" の読込に失敗しました", MessageOwner::kNone);
      return false;
    }
    const int32_t w = picture.Width();
    const int32_t h = picture.Height();
    int32_t k = -1;
    for (int32_t g = 0; g < widths.Count(); ++g) {
      if (widths.Get(g) == w && heights.Get(g) == h) {
        k = g;
        break;
      }
    }
    auto entry = std::make_unique<TNumAndStr>();
    entry->Num = static_cast<int32_t>(i);
    entry->Str = path;
    if (k < 0) {
      widths.Add(w);
      heights.Add(h);
      auto group = std::make_unique<TNumAndStrList>();
      group->Add(std::move(entry));
      groups.Add(std::move(group));
    } else {
      groups.Get(first_group + k).Add(std::move(entry));
    }
    ReportProgress(kPhaseGrouping, static_cast<int32_t>(i * 1000 / n));
  }
  return true;
}

}  // namespace vorel
