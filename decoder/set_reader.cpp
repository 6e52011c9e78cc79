#include "decoder/set_reader.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <fstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "definition/name_pattern.h"

namespace vorel {

std::string SetDefinitionPath(const std::string& path) {
  if (!IsArchivePath(path) && DirectoryExists(path))
    return JoinPath(path, std::string(kDefinitionFileName));
  return path;
}

std::unique_ptr<TSetReader> TSetReader::Open(const std::string& path) {
  const std::string definition = SetDefinitionPath(path);
  const std::string quoted = "\"" + PathForMessage(definition) + "\"";
  if (!FileExists(definition))
    throw VorelError(TErrorKind::kInputMissing, quoted + " が見つかりません．");
  if (!IsArchivePath(definition) && !FileHoldsDefinition(definition)) {
    throw VorelError(TErrorKind::kBadInput, quoted + " はVorel定義ファイルではありません．");
  }
  return Adopt(definition, OpenSet(definition));
}

std::unique_ptr<TSetReader> TSetReader::Adopt(std::string path, TOpenedSet set) {
  return std::unique_ptr<TSetReader>(new TSetReader(std::move(path), std::move(set)));
}

TSetReader::TSetReader(std::string path, TOpenedSet set)
    : path_(std::move(path)),
      set_(std::move(set)),
      index_(set_.Info.DivPics),
      // A negative count in the header lists nothing, as in a decode.
      count_(std::max(0, std::min(set_.Info.NumOfObjPics, set_.Info.ObjPics.Count()))),
      sizes_(static_cast<size_t>(count_)),
      alpha_(static_cast<size_t>(count_)) {}

const std::string& TSetReader::Name(int32_t i) const { return set_.Info.ObjPics.Get(i).FileName; }

std::optional<int32_t> TSetReader::Find(std::string_view name) const {
  // One pass over the names for every look-up to come: a caller asking for
  // each picture by name does not scan them all each time.
  std::call_once(names_once_, [this] {
    by_name_.reserve(static_cast<size_t>(count_));
    for (int32_t i = 0; i < count_; ++i) by_name_.emplace(RecordedNameKey(Name(i)), i);
  });
  const auto it = by_name_.find(RecordedNameKey(name));
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

std::vector<int32_t> TSetReader::Matching(std::string_view pattern) const {
  std::vector<int32_t> found;
  for (int32_t i = 0; i < count_; ++i) {
    if (MatchesNamePattern(pattern, Name(i))) found.push_back(i);
  }
  return found;
}

std::optional<TPictureSize> TSetReader::Size(int32_t i) const {
  {
    const std::lock_guard<std::mutex> lock(sizes_mutex_);
    if (sizes_[static_cast<size_t>(i)]) return sizes_[static_cast<size_t>(i)];
  }
  // The canvas takes the recorded size, and for a side recorded as 0 that
  // of the first part that loads: the route's hub for the encoder's sets.
  const TVorelProcInfo& proc = set_.Info.ObjPics.Get(i);
  TPictureSize size{proc.EntireSize.Width, proc.EntireSize.Height};
  const int32_t op_count = std::min(proc.NumOfOp, proc.Ops.Count());
  for (int32_t k = 0; k < op_count && (size.Width == 0 || size.Height == 0); ++k) {
    const int32_t pos = index_.Find(proc.Ops.Get(k).PicID);
    if (pos < 0) continue;
    const std::optional<TPartSource::TFacts> facts =
        set_.Parts->Describe(set_.Info.DivPics.Get(pos).FileName);
    if (!facts || !facts->Size) continue;
    if (size.Width == 0) size.Width = facts->Size->Width;
    if (size.Height == 0) size.Height = facts->Size->Height;
  }
  if (size.Width <= 0 || size.Height <= 0) return std::nullopt;
  const std::lock_guard<std::mutex> lock(sizes_mutex_);
  sizes_[static_cast<size_t>(i)] = size;
  return size;
}

bool TSetReader::HasAlpha(int32_t i) const {
  {
    const std::lock_guard<std::mutex> lock(sizes_mutex_);
    if (alpha_[static_cast<size_t>(i)]) return *alpha_[static_cast<size_t>(i)];
  }
  // A canvas takes an alpha plane only from a part that has one, so parts
  // whose headers rule it out answer without decoding anything.
  bool opaque_parts = true;
  for (const int32_t pos : RouteParts(i)) {
    const std::optional<TPartSource::TFacts> facts =
        set_.Parts->Describe(set_.Info.DivPics.Get(pos).FileName);
    if (!facts || !facts->NoAlpha) {
      opaque_parts = false;
      break;
    }
  }
  if (opaque_parts) {
    const std::lock_guard<std::mutex> lock(sizes_mutex_);
    alpha_[static_cast<size_t>(i)] = false;
    return false;
  }
  return Decode(i).HasAlpha();
}

std::vector<int32_t> TSetReader::RouteParts(int32_t i) const {
  const TVorelProcInfo& proc = set_.Info.ObjPics.Get(i);
  std::vector<int32_t> parts;
  std::unordered_set<int32_t> seen;
  const int32_t op_count = std::min(proc.NumOfOp, proc.Ops.Count());
  for (int32_t k = 0; k < op_count; ++k) {
    const int32_t pos = index_.Find(proc.Ops.Get(k).PicID);
    if (pos >= 0 && seen.insert(pos).second) parts.push_back(pos);
  }
  return parts;
}

TBitmap TSetReader::Decode(int32_t i, TComposeStats* stats) const {
  // The route's parts are independent files: they are read and decoded side
  // by side (a deep route has dozens of small ones), then drawn in order.
  const std::vector<int32_t> route = RouteParts(i);
  std::vector<TBitmap> parts(route.size());
  std::vector<char> loaded(route.size(), 0);
  tbb::parallel_for(size_t{0}, route.size(), [&](size_t j) {
    loaded[j] = set_.Parts->Load(set_.Info.DivPics.Get(route[j]).FileName, parts[j]) ? 1 : 0;
  });
  std::unordered_map<int32_t, size_t> slot;  // where each position's part is
  for (size_t j = 0; j < route.size(); ++j) slot.emplace(route[j], j);
  TBitmap picture;
  ComposeObjPic(
      [&](int32_t pos) -> const TBitmap* {
        const auto it = slot.find(pos);
        return it != slot.end() && loaded[it->second] != 0 ? &parts[it->second] : nullptr;
      },
      set_.Info, i, picture, stats, &index_);
  // A picture drawn from parts with alpha may still be opaque throughout:
  // it then carries no plane, as a reader gives such a file.
  if (picture.HasAlpha()) picture.DropAlphaIfOpaque();
  if (picture.Width() > 0 && picture.Height() > 0) {
    const std::lock_guard<std::mutex> lock(sizes_mutex_);
    sizes_[static_cast<size_t>(i)] = TPictureSize{picture.Width(), picture.Height()};
    alpha_[static_cast<size_t>(i)] = picture.HasAlpha();
  }
  return picture;
}

}  // namespace vorel
