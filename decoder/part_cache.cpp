#include "decoder/part_cache.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace vorel {

TPartCache::TPartCache(const TVorelInfo& info, const TPartSource& source, uint64_t budget)
    : info_(info), source_(source), budget_(budget), index_(info.DivPics) {
  const int32_t count = std::max(info.DivPics.Count(), 0);
  slot_of_.resize(static_cast<size_t>(count));
  std::unordered_map<std::string, size_t> slots;
  for (int32_t pos = 0; pos < count; ++pos) {
    const auto [it, added] =
        slots.try_emplace(source.Identity(info.DivPics.Get(pos).FileName), slots.size());
    slot_of_[static_cast<size_t>(pos)] = it->second;
  }
  entries_ = std::vector<Entry>(slots.size());
}

const TBitmap* TPartCache::Get(int32_t pos, TBitmap& scratch) {
  Entry& e = entries_[slot_of_[static_cast<size_t>(pos)]];
  const std::string& name = info_.DivPics.Get(pos).FileName;
  bool in_scratch = false;
  std::call_once(e.once, [&] {
    auto part = std::make_unique<TBitmap>();
    if (!source_.Load(name, *part)) {
      e.failed = true;
      return;
    }
    const uint64_t bytes =
        static_cast<uint64_t>(part->Width()) * static_cast<uint64_t>(part->Height()) * 3;
    largest_ = std::max<uint64_t>(largest_, bytes);
    if (used_.fetch_add(bytes) + bytes <= budget_) {
      e.picture = std::move(part);
    } else {
      used_.fetch_sub(bytes);
      scratch = std::move(*part);
      in_scratch = true;
    }
  });
  if (e.failed) return nullptr;
  if (e.picture != nullptr) return e.picture.get();
  if (in_scratch) return &scratch;
  return source_.Load(name, scratch) ? &scratch : nullptr;
}

}  // namespace vorel
