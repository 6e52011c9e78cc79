#include "encoder/emission.h"

#include <cstdio>

#include "common/error.h"
#include "common/hooks.h"
#include "common/text.h"
#include "encoder/part_rebuild.h"
#include "raster/bitmap.h"
#include "raster/diff_mask.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

int32_t Progress(int64_t done, int64_t total) { return static_cast<int32_t>(done * 1000 / total); }

void CheckSameSize(const TBitmap& base, const TBitmap& picture, const std::string& path) {
  if (base.Width() != picture.Width() || base.Height() != picture.Height()) {
    throw VorelError("画像 \"" + path + "\" の大きさが読込時と異なります");
  }
}

std::string TailOf(const std::string& path) {
  const size_t p = path.rfind('/');
  if (p == std::string::npos) return path;
  const std::string name = path.substr(p + 1);
  const std::string head = path.substr(0, p);
  const size_t q = head.rfind('/');
  const std::string folder = q == std::string::npos ? head : head.substr(q + 1);
  std::string out = JoinPath(folder, name, '\\');
  // JoinPath gives nothing for an empty folder name: a picture in "/".
  if (out.empty()) out = name;
  if (out.empty()) out = path;
  return out;
}

}  // namespace

int32_t DigitCount(int32_t n) {
  uint64_t v = n < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
  int32_t digits = 1;
  while (v >= 10) {
    v /= 10;
    ++digits;
  }
  return digits;
}

std::string PartName(int32_t digits, int32_t id, uint8_t pic_type) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*d.", static_cast<int>(digits), static_cast<int>(id));
  return buf + PicTypeName(pic_type);
}

void TailPath(std::vector<std::string>& paths) {
  for (std::string& path : paths) path = TailOf(path);
}

const TPicNode* ParentOf(const TPicNode& node) {
  for (int32_t j = 0; j < node.Jointers.Count(); ++j) {
    const TPicNodeJointer& jointer = node.Jointers.Get(j);
    if (!jointer.ToChild) return jointer.Node;
  }
  return nullptr;
}

std::vector<int32_t> EmissionOrder(const TPicNodeList& master, bool parents_first) {
  const int32_t n = master.Count();
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(n));
  if (!parents_first) {
    for (int32_t k = 0; k < n; ++k) order.push_back(k);
    return order;
  }
  std::vector<bool> placed(static_cast<size_t>(n), false);
  const auto place = [&](int32_t id) {
    if (id < 0 || id >= n || placed[static_cast<size_t>(id)]) return;
    placed[static_cast<size_t>(id)] = true;
    order.push_back(id);
  };
  for (int32_t k = 0; k < n; ++k) {
    // A route lists the ancestors hub first and ends at the picture itself.
    const TIntegerList& route = master.Get(k).Route;
    for (int32_t i = 0; i < route.Count(); ++i) place(route.Get(i));
    place(k);
  }
  return order;
}

void BuildDefinition(const TPicNodeList& master, const TIntegerList& offsets, uint8_t pic_type,
                     TVorelInfo& info) {
  const int32_t n = master.Count();
  const int32_t digits = DigitCount(n);
  const std::string type_name = PicTypeName(pic_type);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) names.push_back(master.Get(k).FileName);
  TailPath(names);
  for (int32_t k = 0; k < n; ++k) {
    const TPicNode& node = master.Get(k);
    const TIntegerList& route = node.Route;
    if (route.Count() == 0) {
      throw VorelError("画像 " + std::to_string(k) + " の復元ルートがありません");
    }
    TVorelProcInfo& proc = info.ObjPics.AddNew();
    proc.Index = k;
    proc.FileName = names[static_cast<size_t>(k)];
    proc.NumOfOp = 2 * route.Count() - 1;
    const auto add_op = [&](uint8_t code, int32_t pic_id, int32_t placed_id) {
      TVorelOpInfo& op = proc.Ops.AddNew();
      op.Op = code;
      op.PicID = pic_id;
      op.DstPos.X = offsets.Get(2 * placed_id);
      op.DstPos.Y = offsets.Get(2 * placed_id + 1);
    };
    add_op(kOpCopy, route.Get(0), route.Get(0));
    for (int32_t i = 1; i < route.Count(); ++i) {
      const int32_t id = route.Get(i);
      add_op(kOpAnd, id + n, id);
      add_op(kOpOr, id, id);
    }
    const std::string name = PartName(digits, node.ID, pic_type);
    TVorelDataInfo& part = info.DivPics.AddNew();
    part.ID = k;
    part.FileName = name;
    part.PicType = type_name;
    TVorelDataInfo& mask = info.DivPics.AddNew();
    mask.ID = k + n;
    mask.FileName = "m" + name;
    mask.PicType = type_name;
    ReportProgress(kPhaseDefinition, Progress(k, n));
  }
  info.DivPics.SortByID();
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
      CheckSameSize(b1, b2, node.FileName);
      base.Reattach();
      picture.Reattach();
      MakeDiffAndMask(base, picture, diff, mask, draw_info, info);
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

}  // namespace vorel
