#include "encoder/emission.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/text.h"
#include "definition/operations.h"
#include "encoder/part_encoding.h"
#include "encoder/part_rebuild.h"
#include "encoder/size_grouping.h"
#include "encoder/write_gate.h"
#include "raster/bitmap.h"
#include "raster/diff_mask.h"
#include "raster/encoded_picture.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

int32_t Progress(int64_t done, int64_t total) { return static_cast<int32_t>(done * 1000 / total); }

}  // namespace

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
                     TVorelInfo& info, bool report) {
  const int32_t n = master.Count();
  const int32_t digits = DigitCount(n);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const TPicNode& node = master.Get(k);
    names.push_back(RecordedName(node.FileName, node.RecordedName));
  }
  for (int32_t k = 0; k < n; ++k) {
    const TPicNode& node = master.Get(k);
    const TIntegerList& route = node.Route;
    if (route.Count() == 0) {
      throw VorelError(TErrorKind::kInternal,
                       "画像 " + std::to_string(k) + " の復元ルートがありません");
    }
    // Node k stands at position k, so its ID is k.
    assert(node.ID == k);
    AddRoutePicture(info, k, n, digits, names[static_cast<size_t>(k)], route, offsets, pic_type);
    if (report) ReportProgress(kPhaseDefinition, Progress(k, n));
  }
  info.DivPics.SortByID();
}

void EmitParts(const TPicNodeList& master, const std::string& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save) {
  TWorkers workers(ThreadCount({}));
  TPictureCache cache(master.Count(), MemoryBudgetBytes({}));
  TEncodeContext context{cache, workers};
  EmitParts(master, run_folder, info, save, context);
}

namespace {

// A picture as the decoder rebuilds it, kept for its children.
struct TRebuilt {
  TBitmap picture;
  TBmpLines lines;
};

// The parents that the children of a tolerant rule are differenced against,
// shared by the workers: each is kept until its last child has used it.
class TRebuiltParents {
 public:
  TRebuiltParents(int32_t n, uint64_t room) : kept_(static_cast<size_t>(n)), room_(room) {}

  // Keeps the picture of id for waiting children if the room allows.
  void Keep(int32_t id, std::shared_ptr<const TBmpLines> lines, uint64_t bytes, int32_t children) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (children == 0 || (bytes > 0 && held_ + bytes > room_)) return;
    Slot& slot = kept_[static_cast<size_t>(id)];
    slot.lines = std::move(lines);
    slot.bytes = bytes;
    slot.waiting = children;
    held_ += bytes;
  }
  std::shared_ptr<const TBmpLines> Find(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_[static_cast<size_t>(id)].lines;
  }
  // One child of id is done with it.
  void Release(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = kept_[static_cast<size_t>(id)];
    if (slot.lines == nullptr || --slot.waiting > 0) return;
    slot.lines.reset();
    held_ -= slot.bytes;
  }
  uint64_t Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  struct Slot {
    std::shared_ptr<const TBmpLines> lines;
    uint64_t bytes = 0;
    int32_t waiting = 0;
  };
  std::mutex mutex_;
  std::vector<Slot> kept_;
  uint64_t room_;
  uint64_t held_ = 0;
};

// A hub stored whole is the longest encoding of the run, so held hubs start
// encoding before any other picture, each rebuilt from its tiles; whoever
// needs the result first and finds it not started does it itself, so no
// worker waits for a job that waits for a worker.
class THubEncoding {
 public:
  THubEncoding(const TPictureCache& cache, int32_t id, const TSaveInfo& save, int32_t whole_parts,
               TWriteGate& writes)
      : cache_(cache), id_(id), save_(save), whole_parts_(whole_parts), writes_(writes) {}
  void RunIfWaiting() {
    int expected = kWaiting;
    if (!state_.compare_exchange_strong(expected, kRunning)) return;
    TEncodedPicture encoded;
    std::exception_ptr error;
    try {
      // The hub rebuilt whole and its writer, within the writers' room.
      const int32_t w = cache_.Width(id_);
      const int32_t h = cache_.Height(id_);
      const bool alpha = cache_.HasAlpha(id_);
      const int effort = WholePartEffort(save_, int64_t{w} * h, whole_parts_);
      const auto ticket = writes_.Enter(TPictureCache::PictureBytes(w, h, alpha) +
                                        PartWriteBytes(save_, w, h, alpha, effort));
      TBitmap picture;
      cache_.Rebuild(id_, picture);
      const int64_t pixels = int64_t{picture.Width()} * picture.Height();
      encoded = EncodePart(picture, save_, WholePartEffort(save_, pixels, whole_parts_));
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    encoded_ = std::move(encoded);
    error_ = error;
    state_ = kDone;
    done_.notify_all();
  }
  TEncodedPicture Take() {
    RunIfWaiting();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return state_ == kDone; });
    if (error_) std::rethrow_exception(error_);
    return std::move(encoded_);
  }
  // Makes sure the encoding no longer runs: one not started never will.
  void Settle() {
    int expected = kWaiting;
    state_.compare_exchange_strong(expected, kDone);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return state_ != kRunning; });
  }

 private:
  enum { kWaiting, kRunning, kDone };
  // The hub stays held until its part is written, after the job is done.
  const TPictureCache& cache_;
  const int32_t id_;
  const TSaveInfo save_;
  const int32_t whole_parts_;
  TWriteGate& writes_;
  std::atomic<int> state_{kWaiting};
  std::mutex mutex_;
  std::condition_variable done_;
  TEncodedPicture encoded_;
  std::exception_ptr error_;
};

// WriteEncodedPicture into the run folder.
void WritePart(const TRunFolder& run_folder, const std::string& name,
               const TEncodedPicture& encoded) {
  if (!encoded.HasFile) return;
  if (!encoded.Error.empty()) {
    throw VorelError(TErrorKind::kOutput, "ファイル " + JoinPath(run_folder.Path(), name) +
                                              " を作成できません: " + encoded.Error);
  }
  run_folder.WriteFile(name, encoded.Bytes.data(), encoded.Bytes.size());
}

// The pictures a worker rebuilds or reads for one picture, handed on to the
// next picture: fresh pixels for every picture would be mapped, faulted in
// and unmapped each time, which costs more than rebuilding them. A worker
// that picks up another picture while it waits takes pictures of its own.
// Once every picture has taken its pictures, the pool is closed: what it
// keeps, and what comes back after, is freed there and then, by the workers
// that are done, while the longest part may still be encoded, rather than
// all at once at the end of the run.
class TScratchPool {
 public:
  struct TPictures {
    TBitmap base;
    TBitmap picture;
  };
  // What the pool keeps is freed; pictures given back after are freed too.
  void Close() {
    std::vector<std::unique_ptr<TPictures>> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      kept.swap(free_);
    }
  }

  class TLease {
   public:
    explicit TLease(TScratchPool& pool) : pool_(pool), pictures_(pool.Take()) {}
    ~TLease() { pool_.Give(std::move(pictures_)); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    TPictures* operator->() { return pictures_.get(); }
    TPictures& operator*() { return *pictures_; }

   private:
    TScratchPool& pool_;
    std::unique_ptr<TPictures> pictures_;
  };

 private:
  std::unique_ptr<TPictures> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<TPictures>();
    std::unique_ptr<TPictures> out = std::move(free_.back());
    free_.pop_back();
    return out;
  }
  // Once closed, pictures is freed on the way out, outside the lock.
  void Give(std::unique_ptr<TPictures> pictures) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) free_.push_back(std::move(pictures));
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<TPictures>> free_;
  bool closed_ = false;
};

// What a worker makes of one picture for the command's thread to write.
struct TPart {
  bool skipped = false;  // no parts wanted
  bool hub = false;
  int32_t x = 0;
  int32_t y = 0;
  TEncodedPicture picture;  // the hub whole, or the difference
  TEncodedPicture mask;
};

// One emission run, in the steps EmitParts takes: the hubs' encodings start
// first; each picture is then differenced and encoded on a worker
// (Produce), and its parts are written in emission order on the calling
// thread (Consume); the definition comes last.
class TEmission {
 public:
  TEmission(const TPicNodeList& master, const TRunFolder& run_folder, const TSimFuncInfo& info,
            const TSaveInfo& save, TEncodeContext& context, const TDefinitionFinish& finish,
            const TPartSkip& skip)
      : master_(master),
        finish_(finish),
        skip_(skip),
        run_folder_(run_folder),
        info_(info),
        save_(save),
        context_(context),
        cache_(context.Cache),
        n_(master.Count()),
        exact_(IsExactRule(info)),
        parent_(static_cast<size_t>(n_), -1),
        children_(static_cast<size_t>(n_), 0),
        largest_(cache_.LargestPicture()),
        rebuilt_(n_, cache_.Free() / 2),
        written_(static_cast<size_t>(n_), 0),
        order_(EmissionOrder(master, !exact_)),
        // At most 16 pictures being made at once, whatever the thread count:
        // each is a fresh canvas, and more of them only make many threads
        // fault pages in at once (the kernel's page-table lock) for no gain
        // in wall time.
        most_ahead_(4 * std::min<int64_t>(context.Workers.Count(), 4)),
        hubs_(static_cast<size_t>(n_)) {
    const int32_t digits = DigitCount(n_);
    part_names_.reserve(static_cast<size_t>(n_));
    for (int32_t k = 0; k < n_; ++k) part_names_.push_back(PartName(digits, k, save.PicType));
    for (int32_t i = 0; i < 2 * n_; ++i) offsets_.Add(0);
    for (int32_t k = 0; k < n_; ++k) {
      if (const TPicNode* p = ParentOf(master.Get(k))) {
        parent_[static_cast<size_t>(k)] = p->ID;
        ++children_[static_cast<size_t>(p->ID)];
      } else {
        ++whole_parts_;
      }
    }
    // A held picture is dropped once it and its children have been written,
    // so that its memory goes back while the others are encoded.
    uses_.assign(static_cast<size_t>(n_), 1);
    for (int32_t k = 0; k < n_; ++k) {
      uses_[static_cast<size_t>(k)] += children_[static_cast<size_t>(k)];
    }
  }

  // The queued hub encodings refer to this run: a failed run settles them
  // before anything they use goes away.
  ~TEmission() {
    for (auto& job : hubs_) {
      if (job != nullptr) job->Settle();
    }
  }
  TEmission(const TEmission&) = delete;
  TEmission& operator=(const TEmission&) = delete;

  void Run() {
    PublishRoom();
    StartHubEncodings();
    RunOrdered<TPart>(
        context_.Workers, n_, [this](int64_t done) { return Produce(done); },
        [this](int64_t done, TPart&& part) { return Consume(done, std::move(part)); },
        [this](int64_t in_flight) { return Admit(in_flight); },
        [this](int64_t done) { return Ready(done); }, &wake_);
    WriteDefinition();
  }

 private:
  // Every held hub's encoding, queued on the workers in emission order.
  void StartHubEncodings() {
    for (int32_t id : order_) {
      if (Parent(id) >= 0 || !cache_.Holds(id)) continue;
      auto job = std::make_shared<THubEncoding>(cache_, id, save_, whole_parts_, writes_);
      hubs_[static_cast<size_t>(id)] = job;
      context_.Workers.Enqueue([job] { job->RunIfWaiting(); });
    }
  }

  // On a worker: the part, or the difference and the mask, of the picture
  // emitted done-th, counted as made until the command's thread writes it.
  TPart Produce(int64_t done) {
    ++making_;
    // Made or failed, the picture's room goes to the writers.
    struct Made {
      TEmission& run;
      ~Made() {
        --run.making_;
        run.writes_.SetRoom(run.Room());
      }
    } made{*this};
    TPart part = ProduceOne(done);
    made_bytes_ += PartBytes(part);
    ++made_;
    // Every picture has begun: this worker reads no more files in this run,
    // and what it kept for its next read goes back now, while the longest
    // part may still be encoded, rather than at the end.
    if (begun_.load() == n_) ReleaseGroupingBuffers();
    return part;
  }

  static uint64_t PartBytes(const TPart& part) {
    return part.picture.Bytes.size() + part.mask.Bytes.size();
  }

  TPart ProduceOne(int64_t done) {
    const TPicNode& node = master_.Get(order_[static_cast<size_t>(done)]);
    if (Skipped(node.ID)) {
      Begun();
      TPart part;
      part.skipped = true;
      if (!exact_ && Parent(node.ID) >= 0) rebuilt_.Release(Parent(node.ID));
      return part;
    }
    const bool hub = Parent(node.ID) < 0;
    if (hub && !HubNeedsPicture(node.ID)) {
      Begun();
      return ProduceHub(node, nullptr);
    }
    TScratchPool::TLease lease(scratch_pool_);
    Begun();
    return hub ? ProduceHub(node, &*lease) : ProduceChild(node, *lease);
  }

  // A hub's own pixels are wanted unless its queued encoding gives its part
  // and no child is differenced against it as kept in memory.
  bool HubNeedsPicture(int32_t id) const {
    return hubs_[static_cast<size_t>(id)] == nullptr || (!exact_ && Children(id) > 0);
  }

  // One more picture has the scratch pictures it needs; after the last, the
  // pool frees them as they come back.
  void Begun() {
    if (++begun_ == n_) scratch_pool_.Close();
  }

  // A hub is stored whole; under a tolerance it is kept for its children.
  // scratch is given when HubNeedsPicture.
  TPart ProduceHub(const TPicNode& node, TScratchPool::TPictures* scratch) {
    const int32_t id = node.ID;
    TPart part;
    part.hub = true;
    TBmpLines picture_lines;
    THubEncoding* job = hubs_[static_cast<size_t>(id)].get();
    const bool kept = !exact_ && Children(id) > 0;
    const TBmpLines* whole = nullptr;
    if (HubNeedsPicture(id)) {
      assert(scratch != nullptr);
      whole = &HeldOrLoaded(cache_, id, node.FileName, scratch->picture, picture_lines);
    }
    // The decoder copies the hub's part, which holds the hub's pixels. Kept
    // before the hub is encoded, the longest encoding of the run, so that
    // its children are differenced meanwhile.
    if (kept) {
      KeepForChildren(id, *whole->Bitmap);
      wake_.Nudge();
    }
    if (job != nullptr) {
      part.picture = job->Take();
    } else {
      const TBitmap& bitmap = *whole->Bitmap;
      const int64_t pixels = int64_t{bitmap.Width()} * bitmap.Height();
      part.picture = EncodeWithin(bitmap, WholePartEffort(save_, pixels, whole_parts_));
    }
    return part;
  }

  // Any other picture is stored as its difference and mask against its
  // parent as the decoder rebuilds it.
  TPart ProduceChild(const TPicNode& node, TScratchPool::TPictures& scratch) {
    const int32_t id = node.ID;
    const int32_t parent_id = Parent(id);
    TPart part;
    TBmpLines base_lines, picture_lines;
    std::shared_ptr<const TBmpLines> kept_base;
    const TBmpLines* base = ParentAsRebuilt(parent_id, scratch.base, base_lines, kept_base);
    const TBmpLines& picture =
        HeldOrLoaded(cache_, id, node.FileName, scratch.picture, picture_lines);
    CheckSizeUnchanged(*picture.Bitmap, base->Bitmap->Width(), base->Bitmap->Height(),
                       node.FileName);
    TBitmap diff_picture, mask_picture;
    TBmpLines diff(diff_picture), mask(mask_picture);
    TDrawInfo draw_info;
    MakeDiffAndMask(*base, picture, diff, mask, draw_info, info_);
    if (FillsKeptPixels(save_)) FillKeptPixels(*base, mask, diff, draw_info);
    part.x = draw_info.X;
    part.y = draw_info.Y;
    part.picture = EncodeWithin(diff_picture, save_.Effort);
    part.mask = EncodeWithin(mask_picture, MaskPartEffort(save_, mask_picture.HasAlpha()));
    if (!exact_) {
      if (Children(id) > 0) {
        // This picture as the decoder will rebuild it, for its own children.
        TBitmap rebuilt = *base->Bitmap;
        DrawStepOp(rebuilt, mask_picture, kOpAnd, part.x, part.y);
        DrawStepOp(rebuilt, diff_picture, kOpOr, part.x, part.y);
        KeepForChildren(id, std::move(rebuilt));
      }
      rebuilt_.Release(parent_id);
    }
    return part;
  }

  // The parent a child is differenced against: under the exact rule the
  // parent's own picture; under a tolerance the parent as the decoder
  // rebuilds it, kept in memory (held in kept) or rebuilt from the parts
  // already written, as Ready waits for.
  const TBmpLines* ParentAsRebuilt(int32_t parent_id, TBitmap& scratch, TBmpLines& scratch_lines,
                                   std::shared_ptr<const TBmpLines>& kept) {
    const TPicNode& parent_node = master_.Get(parent_id);
    if (exact_)
      return &HeldOrLoaded(cache_, parent_id, parent_node.FileName, scratch, scratch_lines);
    if ((kept = rebuilt_.Find(parent_id)) != nullptr) return kept.get();
    TBitmap part_scratch;
    RebuildFromParts(run_folder_, parent_node.Route, part_names_, offsets_, scratch, part_scratch);
    scratch_lines.Attach(scratch);
    return &scratch_lines;
  }

  // Keeps picture id, as the decoder will have it, until each of its
  // children has been differenced against it, if the room allows.
  void KeepForChildren(int32_t id, TBitmap picture) {
    auto keep = std::make_shared<TRebuilt>();
    keep->picture = std::move(picture);
    keep->lines.Attach(keep->picture);
    const uint64_t bytes = TPictureCache::PictureBytes(
        keep->picture.Width(), keep->picture.Height(), keep->picture.HasAlpha());
    rebuilt_.Keep(id, std::shared_ptr<const TBmpLines>(keep, &keep->lines), bytes, Children(id));
  }

  // EncodePart of a picture being made (already counted as such), once its
  // writer's working memory fits in the writers' room.
  TEncodedPicture EncodeWithin(const TBitmap& picture, int effort) {
    const auto ticket = writes_.Enter(
        PartWriteBytes(save_, picture.Width(), picture.Height(), picture.HasAlpha(), effort));
    return EncodePart(picture, save_, effort);
  }

  // What the writers may use: the room Admit sees, less the pictures being
  // made (three of the largest each). Published by the command's thread
  // whenever what the cache holds changes, and by the workers when a
  // picture is made.
  uint64_t Room() {
    const uint64_t held = rebuilt_.Held() + made_bytes_.load();
    const uint64_t free = cache_free_.load();
    const uint64_t room = free > held ? free - held : 0;
    const uint64_t making =
        static_cast<uint64_t>(std::max<int64_t>(making_.load(), 0)) * 3 * largest_;
    return room > making ? room - making : 0;
  }
  void PublishRoom() {
    cache_free_ = cache_.Free();
    writes_.SetRoom(Room());
  }

  // In emission order: the parts written and placed, the held pictures no
  // longer needed dropped.
  bool Consume(int64_t done, TPart&& part) {
    made_bytes_ -= PartBytes(part);
    ++written_parts_;
    ThrowIfCancelled();  // between parts, so none is half written
    const int32_t id = order_[static_cast<size_t>(done)];
    const std::string& name = part_names_[static_cast<size_t>(id)];
    if (part.skipped) {
      // Stored in another layout: nothing of its own to write.
    } else if (part.hub) {
      WritePart(run_folder_, name, part.picture);
      offsets_.Put(2 * id, 0);
      offsets_.Put(2 * id + 1, 0);
    } else {
      offsets_.Put(2 * id, part.x);
      offsets_.Put(2 * id + 1, part.y);
      WritePart(run_folder_, name, part.picture);
      WritePart(run_folder_, "m" + name, part.mask);
    }
    written_[static_cast<size_t>(id)] = 1;
    UsedOnce(id);
    if (!part.hub && Parent(id) >= 0) UsedOnce(Parent(id));
    PublishRoom();
    ReportProgress(kPhaseParts, Progress(done, n_));
    return true;
  }

  // One of the uses of held picture id (its own part, each child's) is over.
  void UsedOnce(int32_t id) {
    if (--uses_[static_cast<size_t>(id)] == 0) context_.Cache.Drop(id);
  }

  // Each picture being made holds up to two pictures and its parts; one
  // made and waiting for its turn to be written holds only its encoded
  // parts. So a long part (a hub stored whole) does not hold up the
  // pictures after it: they are made while it is encoded and wait for it.
  // The writers at work (the gate's bytes, the queued hubs' included) take
  // their share of the room first.
  bool Admit(int64_t in_flight) {
    const int64_t waiting = made_.load() - written_parts_;
    const int64_t running = in_flight - waiting;
    const uint64_t held = rebuilt_.Held() + made_bytes_.load() + writes_.Used();
    const uint64_t room = cache_.Free() > held ? cache_.Free() - held : 0;
    return running < most_ahead_ && static_cast<uint64_t>(running + 1) * 3 * largest_ <= room;
  }

  // Under a tolerance a child needs its parent rebuilt: kept in memory, or
  // written as parts.
  bool Ready(int64_t done) {
    if (exact_) return true;
    const int32_t p = Parent(order_[static_cast<size_t>(done)]);
    return p < 0 || Skipped(order_[static_cast<size_t>(done)]) ||
           written_[static_cast<size_t>(p)] != 0 || rebuilt_.Find(p) != nullptr;
  }

  void WriteDefinition() {
    TVorelInfo definition;
    BuildDefinition(master_, offsets_, save_.PicType, definition);
    if (finish_) finish_(definition);
    const std::string text = definition.DefinitionText();
    // The last chance: a cancelled run writes no definition.
    ThrowIfCancelled();
    run_folder_.WriteFile(std::string(kDefinitionFileName), text.data(), text.size());
  }

  int32_t Parent(int32_t id) const { return parent_[static_cast<size_t>(id)]; }
  bool Skipped(int32_t id) const { return skip_ && skip_(id); }
  int32_t Children(int32_t id) const { return children_[static_cast<size_t>(id)]; }

  const TPicNodeList& master_;
  const TDefinitionFinish& finish_;
  const TPartSkip& skip_;
  const TRunFolder& run_folder_;
  const TSimFuncInfo& info_;
  const TSaveInfo save_;
  TEncodeContext& context_;
  const TPictureCache& cache_;
  const int32_t n_;
  int32_t whole_parts_ = 0;  // pictures stored whole: the trees' roots
  const bool exact_;
  std::vector<std::string> part_names_;
  TIntegerList offsets_;         // each picture's placement, 2 * id and 2 * id + 1
  std::vector<int32_t> parent_;  // -1 for a hub
  std::vector<int32_t> children_;
  const uint64_t largest_;
  TRebuiltParents rebuilt_;
  std::vector<char> written_;         // parts written, by id
  const std::vector<int32_t> order_;  // ids in emission order
  const int64_t most_ahead_;          // pictures being made at once
  std::atomic<int64_t> made_{0};      // pictures made, written or waiting to be
  std::atomic<uint64_t> made_bytes_{0};
  std::atomic<int32_t> begun_{
      0};  // pictures with the scratch they need  // the encoded parts waiting to be written
  int64_t written_parts_ = 0;            // pictures taken for writing
  TWriteGate writes_;                    // before the hub encodings, which use it
  std::atomic<uint64_t> cache_free_{0};  // the cache's Free, as last published
  std::atomic<int64_t> making_{0};       // pictures in Produce
  std::vector<std::shared_ptr<THubEncoding>> hubs_;
  std::vector<int32_t> uses_;  // uses left of each held picture
  TScratchPool scratch_pool_;
  TOrderedWake wake_;  // children of a hub kept for them are started at once
};

}  // namespace

void EmitParts(const TPicNodeList& master, const std::string& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save, TEncodeContext& context) {
  EmitParts(master, TRunFolder::Open(run_folder), info, save, context);
}

void EmitParts(const TPicNodeList& master, const TRunFolder& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save, TEncodeContext& context, const TDefinitionFinish& finish,
               const TPartSkip& skip) {
  CheckSaveInfo(save);
  TEmission(master, run_folder, info, save, context, finish, skip).Run();
}

}  // namespace vorel
