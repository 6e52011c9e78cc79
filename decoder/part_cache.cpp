/*
 * Hands decoded part pictures to concurrent callers and keeps them within a byte budget. slot_of_
 * maps a DivPics position to an entry, which Get fills under that entry's mutex while charging
 * used_; Done counts uses down and gives the bytes back. ExpectPictures sets those counts, so it
 * has to finish before the first Done. ReadBytesFor, MayDrawAlpha and FirstPartSize fill header
 * facts through Describe without a lock, hence their single planning thread.
 */
#include "decoder/part_cache.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorel {

TPartCache::TPartCache(const TVorelInfo& info, const TPartSource& source, uint64_t budget)
    : info_(info), source_(source), budget_(budget), index_(info.DivPics) {
  const int32_t count = std::max(info.DivPics.Count(), 0);
  slot_of_.resize(static_cast<size_t>(count));
  std::unordered_map<std::string, size_t> slots;
  for (int32_t pos = 0; pos < count; ++pos) {
    // The size is taken before insertion, so new identities number from 0: files A, B, A give
    // slots 0, 1, 0.
    const auto [it, added] =
        slots.try_emplace(source.Identity(info.DivPics.Get(pos).FileName), slots.size());
    slot_of_[static_cast<size_t>(pos)] = it->second;
  }
  // Entry holds a mutex and atomics and cannot be moved, so the vector is built at its final size.
  entries_ = std::vector<Entry>(slots.size());
  // Walking backwards leaves the lowest position in first_pos, as it is written last.
  for (int32_t pos = count - 1; pos >= 0; --pos) {
    entries_[slot_of_[static_cast<size_t>(pos)]].first_pos = pos;
  }
}

// f runs once per operation, so a part drawn twice is passed twice.
template <typename F>
void TPartCache::ForEachUse(int32_t k, F&& f) {
  // The operations the decoder's Compose applies, found as it finds them.
  const TVorelProcInfo& proc = info_.ObjPics.Get(k);
  const int32_t op_count = std::min(proc.NumOfOp, proc.Ops.Count());
  for (int32_t i = 0; i < op_count; ++i) {
    const int32_t pos = index_.Find(proc.Ops.Get(i).PicID);
    if (pos >= 0) f(entries_[slot_of_[static_cast<size_t>(pos)]]);
  }
}

void TPartCache::ExpectPictures(const std::vector<int32_t>& pictures) {
  for (Entry& e : entries_) e.uses = 0;
  for (const int32_t k : pictures) ForEachUse(k, [](Entry& e) { ++e.uses; });
}

void TPartCache::Done(int32_t k) {
  ForEachUse(k, [this](Entry& e) {
    // fetch_sub returns the old count, so 1 marks the last use. Uncounted entries start at -1 and
    // go further down, so they are not dropped here.
    if (e.uses.fetch_sub(1) != 1) return;
    std::lock_guard<std::mutex> lock(e.mutex);
    if (e.picture == nullptr) return;
    e.held = false;
    e.picture.reset();
    used_ -= e.bytes;
    e.bytes = 0;
  });
}

const TBitmap* TPartCache::Get(int32_t pos, TBitmap& scratch) {
  Entry& e = entries_[slot_of_[static_cast<size_t>(pos)]];
  const std::string& name = info_.DivPics.Get(pos).FileName;
  // Held through the load: a second caller for the same entry waits, while other entries load in
  // parallel.
  std::unique_lock<std::mutex> lock(e.mutex);
  if (e.failed) return nullptr;
  if (e.picture != nullptr) return e.picture.get();
  auto part = std::make_unique<TBitmap>();
  // If Load raises, failed stays false and nothing has been charged, so a later Get tries again.
  if (!source_.Load(name, *part)) {
    e.failed = true;
    return nullptr;
  }
  const uint64_t pixels =
      static_cast<uint64_t>(part->Width()) * static_cast<uint64_t>(part->Height());
  const uint64_t bytes = pixels * (part->HasAlpha() ? 4 : 3);
  // A maximum kept under concurrent loads: a plain load and store could let
  // a smaller part overwrite a larger one stored in between.
  uint64_t seen = largest_.load();
  // A failed exchange refreshes seen, so the loop ends once the stored maximum is at least bytes.
  while (bytes > seen && !largest_.compare_exchange_weak(seen, bytes)) {
  }
  // Nothing is composed without a part: one larger than the whole budget
  // is still held while no other part is, rather than read again for each
  // of its uses.
  const uint64_t before = used_.fetch_add(bytes);
  if (before + bytes <= budget_ || before == 0) {
    e.bytes = bytes;
    e.picture = std::move(part);
    e.held = true;
    return e.picture.get();
  }
  used_.fetch_sub(bytes);
  lock.unlock();
  scratch = std::move(*part);
  return &scratch;
}

uint64_t TPartCache::ReadBytesFor(int32_t k) {
  std::vector<const Entry*> counted;
  uint64_t bytes = 0;
  ForEachUse(k, [&](Entry& e) {
    // held is atomic because loading threads may set it meanwhile.
    if (e.held || std::find(counted.begin(), counted.end(), &e) != counted.end()) return;
    counted.push_back(&e);
    Describe(e);
    bytes += e.read_bytes != 0 ? e.read_bytes : largest_.load();
  });
  return bytes;
}

void TPartCache::Describe(Entry& e) {
  if (e.described) return;
  // Set before the read, so a header that tells nothing is not read again.
  e.described = true;
  const std::optional<TPartSource::TFacts> facts =
      source_.Describe(info_.DivPics.Get(e.first_pos).FileName);
  if (!facts) return;
  if (facts->Cost) e.read_bytes = facts->Bytes + facts->Cost->Total();
  e.size = facts->Size;
  e.no_alpha = facts->NoAlpha;
}

bool TPartCache::MayDrawAlpha(int32_t k) {
  bool alpha = false;
  ForEachUse(k, [&](Entry& e) {
    // One part that may have alpha settles the answer, so later headers stay unread.
    if (alpha) return;
    Describe(e);
    alpha = !e.no_alpha;
  });
  return alpha;
}

std::optional<TPictureSize> TPartCache::FirstPartSize(int32_t k) {
  bool found = false;
  std::optional<TPictureSize> size;
  ForEachUse(k, [&](Entry& e) {
    // found is separate from size: a first part of unknown size must give nullopt, not the second
    // part's size.
    if (found) return;
    found = true;
    Describe(e);
    size = e.size;
  });
  return size;
}

void TPartCache::LoadRoute(int32_t k) {
  const TVorelProcInfo& proc = info_.ObjPics.Get(k);
  std::vector<int32_t> route;
  const int32_t op_count = std::min(proc.NumOfOp, proc.Ops.Count());
  for (int32_t i = 0; i < op_count; ++i) {
    const int32_t pos = index_.Find(proc.Ops.Get(i).PicID);
    // Duplicates are removed by position; positions sharing an entry still meet at its mutex in
    // Get.
    if (pos >= 0 && std::find(route.begin(), route.end(), pos) == route.end()) {
      route.push_back(pos);
    }
  }
  // Isolated: a worker waiting here takes only these loads, never another
  // picture's task that might wait for this one.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, route.size(), [&](size_t j) {
      // Each task has its own scratch, and a part that did not fit is discarded with it.
      TBitmap scratch;
      Get(route[j], scratch);
    });
  });
}

}  // namespace vorel
