#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/hooks.h"
#include "common/int_list.h"
#include "common/text.h"
#include "encoder/emission.h"
#include "encoder/forest.h"
#include "encoder/part_rebuild.h"
#include "encoder/relations.h"
#include "encoder/routes.h"
#include "encoder/size_grouping.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/reference/reference.h"

namespace vorel::reference {
namespace {

int32_t Progress(int64_t done, int64_t total) { return static_cast<int32_t>(done * 1000 / total); }

}  // namespace

uint32_t CountMismatches(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info) {
  const int32_t height = a.Bitmap->Height();
  const int32_t width = a.Bitmap->Width();
  uint32_t count = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* pa = a.Lines[static_cast<size_t>(y)];
    const uint8_t* pb = b.Lines[static_cast<size_t>(y)];
    for (int32_t x = 0; x < width; ++x, pa += 3, pb += 3) {
      if (!PixelMatchesInline(pa, pb, info)) ++count;
    }
  }
  return count;
}

double PictureSimilarity(const TBmpLines& a, const TBmpLines& b, const TSimFuncInfo& info) {
  return SimilarityFromCount(reference::CountMismatches(a, b, info), a.Bitmap->Width(),
                             a.Bitmap->Height());
}

void MakeDiffAndMask(const TBmpLines& base, const TBmpLines& target, TBmpLines& diff,
                     TBmpLines& mask, TDrawInfo& draw_info, const TSimFuncInfo& info) {
  const int32_t width = base.Bitmap->Width();
  const int32_t height = base.Bitmap->Height();
  diff.Bitmap->SetWidth(width);
  diff.Bitmap->SetHeight(height);
  mask.Bitmap->SetWidth(width);
  mask.Bitmap->SetHeight(height);
  diff.Reattach();
  mask.Reattach();
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y);
    const uint8_t* a = base.Lines[row];
    const uint8_t* b = target.Lines[row];
    uint8_t* d = diff.Lines[row];
    uint8_t* m = mask.Lines[row];
    for (int32_t x = 0; x < width; ++x, a += 3, b += 3, d += 3, m += 3) {
      if (PixelMatchesInline(a, b, info)) {
        d[0] = d[1] = d[2] = 0;
        m[0] = m[1] = m[2] = 255;
      } else {
        d[0] = b[0];
        d[1] = b[1];
        d[2] = b[2];
        m[0] = m[1] = m[2] = 0;
      }
    }
  }
  CropToMask(diff, mask, draw_info);
}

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
      ShowMessage("画像読込エラー", "\"" + path + "\" の読込に失敗しました", TMessageOwner::kNone);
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

void ComputeRelations(const TPicNodeList& nodes, TNumRelationList& relations,
                      const TSimFuncInfo& info) {
  TBitmap a;
  TBitmap b;
  TBmpLines lines_a(a);
  TBmpLines lines_b(b);
  const int64_t n = nodes.Count();
  const int64_t pairs = n * (n - 1) / 2;
  const int32_t first = relations.Count();
  for (int32_t i = 0; i + 1 < nodes.Count(); ++i) {
    const TPicNode& node_i = nodes.Get(i);
    LoadPicture(a, node_i.FileName);
    lines_a.Attach(a);
    for (int32_t j = i + 1; j < nodes.Count(); ++j) {
      const TPicNode& node_j = nodes.Get(j);
      LoadPicture(b, node_j.FileName);
      lines_b.Attach(b);
      CheckSizeUnchanged(b, a.Width(), a.Height(), node_j.FileName);
      auto relation = std::make_unique<TNumRelation>();
      relation->ID1 = node_i.ID;
      relation->ID2 = node_j.ID;
      relation->Similarity = reference::PictureSimilarity(lines_a, lines_b, info);
      relations.Add(std::move(relation));
      ReportProgress(kPhaseSimilarity, PairProgress(relations.Count() - first, pairs));
    }
  }
}

void EmitParts(const TPicNodeList& master, const std::string& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save) {
  if (save.PicType != kPicPng && save.PicType != kPicBmp) {
    throw VorelError("部品画像の形式 " + std::to_string(save.PicType) + " は処理できません");
  }
  const int32_t n = master.Count();
  const int32_t digits = DigitCount(n);
  const bool exact = IsExactRule(info);
  std::vector<std::string> part_names;
  part_names.reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) part_names.push_back(PartName(digits, k, save.PicType));

  TBitmap b1, b2, b3, b4;
  TBmpLines base(b1), picture(b2), diff(b3), mask(b4);
  TDrawInfo draw_info;
  TIntegerList offsets;
  for (int32_t i = 0; i < 2 * n; ++i) offsets.Add(0);

  const std::vector<int32_t> order = EmissionOrder(master, !exact);
  for (size_t done = 0; done < order.size(); ++done) {
    const TPicNode& node = master.Get(order[done]);
    const std::string& name = part_names[static_cast<size_t>(node.ID)];
    if (const TPicNode* parent = ParentOf(node)) {
      if (exact) {
        LoadPicture(b1, parent->FileName);
      } else {
        // b4 is overwritten by MakeDiffAndMask below, so it can serve here.
        RebuildFromParts(run_folder, parent->Route, part_names, offsets, b1, b4);
      }
      LoadPicture(b2, node.FileName);
      CheckSizeUnchanged(b2, b1.Width(), b1.Height(), node.FileName);
      base.Reattach();
      picture.Reattach();
      reference::MakeDiffAndMask(base, picture, diff, mask, draw_info, info);
      offsets.Put(2 * node.ID, draw_info.X);
      offsets.Put(2 * node.ID + 1, draw_info.Y);
      SavePicture(b3, JoinPath(run_folder, name), save.PicType);
      SavePicture(b4, JoinPath(run_folder, "m" + name), save.PicType);
    } else {
      LoadPicture(b3, node.FileName);
      SavePicture(b3, JoinPath(run_folder, name), save.PicType);
      offsets.Put(2 * node.ID, 0);
      offsets.Put(2 * node.ID + 1, 0);
    }
    ReportProgress(kPhaseParts, Progress(static_cast<int64_t>(done), n));
  }

  TVorelInfo definition;
  BuildDefinition(master, offsets, save.PicType, definition);
  definition.WriteDefinition(JoinPath(run_folder, "_.vrldef"));
}

bool EncodePictures(const std::vector<std::string>& inputs, const std::string& run_folder,
                    const TSimFuncInfo& match, double cut_off, const TSaveInfo& save,
                    TEncodeResult* result) {
  if (save.PicType != kPicPng && save.PicType != kPicBmp) {
    throw VorelError("部品画像の形式 " + std::to_string(save.PicType) + " は処理できません");
  }
  TNumAndStrListList groups;
  if (!reference::GroupBySize(inputs, groups)) return false;

  TPicNodeList master(TPicNodeList::Ownership::kOwns);
  TNumRelationList relations;
  TPicNodeList group_nodes;
  TPicNodeListList clusters;
  for (size_t i = 0; i < inputs.size(); ++i) {
    auto node = std::make_unique<TPicNode>(static_cast<int32_t>(i));
    node->FileName = inputs[i];
    master.AddNode(std::move(node));
  }

  int32_t trees = 0;
  for (int32_t g = 0; g < groups.Count(); ++g) {
    const TNumAndStrList& group = groups.Get(g);
    clusters.Clear();
    group_nodes.Clear();
    relations.Clear();
    for (int32_t e = 0; e < group.Count(); ++e) {
      group_nodes.AddNode(master.Get(master.IndexOfID(group.Get(e).Num)));
    }
    reference::ComputeRelations(group_nodes, relations, match);
    BuildForest(group_nodes, clusters, relations, cut_off);
    for (int32_t c = 0; c < clusters.Count(); ++c) BuildRoutes(clusters.Get(c));
    trees += clusters.Count();
  }
  clusters.Clear();
  group_nodes.Clear();

  reference::EmitParts(master, run_folder, match, save);
  if (result != nullptr) {
    result->Pictures = master.Count();
    result->SizeGroups = groups.Count();
    result->Trees = trees;
  }
  return true;
}

}  // namespace vorel::reference
