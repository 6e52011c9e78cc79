#include "encoder/emission.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>
#include <utility>

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/text.h"
#include "decoder/output_names.h"
#include "encoder/part_encoding.h"
#include "encoder/part_rebuild.h"
#include "encoder/size_grouping.h"
#include "raster/bitmap.h"
#include "raster/diff_mask.h"
#include "raster/encoded_picture.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

int32_t Progress(int64_t done, int64_t total) { return static_cast<int32_t>(done * 1000 / total); }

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

std::string RecordedName(const std::string& path) { return TailOf(path); }

std::string RecordedNameFault(const std::string& path) {
  const std::string recorded = TailOf(path);
  for (const char c : recorded) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", u);
      return std::string("名前に制御文字 ") + code + " を含みます";
    }
  }
  const std::string file = ExtractFileName(path);
  const std::string folder = ExtractFileName(ExtractFileDir(path));
  if (file.find('\\') != std::string::npos || folder.find('\\') != std::string::npos) {
    return "名前に「\\」を含みます (定義ファイルの区切り文字です)";
  }
  if (SafeRelativeName(ToDiskSeparators(recorded)).empty()) {
    return "名前 " + EscapeControls(recorded) + " はデコード時に受け付けられません";
  }
  // The definition's own writer and reader decide what a name comes back as.
  TVorelInfo one;
  one.NumOfObjPics = 1;
  one.ObjPics.AddNew().FileName = recorded;
  TVorelInfo back;
  back.ReadDefinitionText(one.DefinitionText());
  if (back.ObjPics.Count() != 1 || back.ObjPics.Get(0).FileName != AsciiLower(recorded)) {
    return "名前 " + EscapeControls(recorded) + " は定義ファイルにそのままの形で記録できません";
  }
  return "";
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
      MakeStepOp(proc.Ops.AddNew(), code, pic_id, offsets.Get(2 * placed_id),
                 offsets.Get(2 * placed_id + 1));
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
  THubEncoding(const TPictureCache& cache, int32_t id, const TSaveInfo& save)
      : cache_(cache), id_(id), save_(save) {}
  void RunIfWaiting() {
    int expected = kWaiting;
    if (!state_.compare_exchange_strong(expected, kRunning)) return;
    TEncodedPicture encoded;
    std::exception_ptr error;
    try {
      TBitmap picture;
      cache_.Rebuild(id_, picture);
      encoded = EncodePart(picture, save_);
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
  std::atomic<int> state_{kWaiting};
  std::mutex mutex_;
  std::condition_variable done_;
  TEncodedPicture encoded_;
  std::exception_ptr error_;
};

// WriteEncodedPicture into the run folder.
void WritePart(const RunFolder& run_folder, const std::string& name,
               const TEncodedPicture& encoded) {
  if (!encoded.HasFile) return;
  if (!encoded.Error.empty()) {
    throw VorelError("ファイル " + JoinPath(run_folder.Path(), name) +
                     " を作成できません: " + encoded.Error);
  }
  run_folder.WriteFile(name, encoded.Bytes.data(), encoded.Bytes.size());
}

// The pictures a worker rebuilds or reads for one picture, handed on to the
// next picture: fresh pixels for every picture would be mapped, faulted in
// and unmapped each time, which costs more than rebuilding them. A worker
// that picks up another picture while it waits takes pictures of its own.
class TScratchPool {
 public:
  struct TPictures {
    TBitmap base;
    TBitmap picture;
  };
  class TLease {
   public:
    explicit TLease(TScratchPool& pool) : pool_(pool), pictures_(pool.Take()) {}
    ~TLease() { pool_.Give(std::move(pictures_)); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    TPictures* operator->() { return pictures_.get(); }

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
  void Give(std::unique_ptr<TPictures> pictures) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(pictures));
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<TPictures>> free_;
};

// What a worker makes of one picture for the command's thread to write.
struct TPart {
  bool hub = false;
  int32_t x = 0;
  int32_t y = 0;
  TEncodedPicture picture;  // the hub whole, or the difference
  TEncodedPicture mask;
};

}  // namespace

void EmitParts(const TPicNodeList& master, const std::string& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save, TEncodeContext& context) {
  EmitParts(master, RunFolder::Open(run_folder), info, save, context);
}

void EmitParts(const TPicNodeList& master, const RunFolder& run_folder, const TSimFuncInfo& info,
               const TSaveInfo& save, TEncodeContext& context) {
  CheckSaveInfo(save);
  const int32_t n = master.Count();
  const int32_t digits = DigitCount(n);
  const bool exact = IsExactRule(info);
  std::vector<std::string> part_names;
  part_names.reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) part_names.push_back(PartName(digits, k, save.PicType));
  TIntegerList offsets;
  for (int32_t i = 0; i < 2 * n; ++i) offsets.Add(0);

  std::vector<int32_t> parent(static_cast<size_t>(n), -1);
  std::vector<int32_t> children(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < n; ++k) {
    if (const TPicNode* p = ParentOf(master.Get(k))) {
      parent[static_cast<size_t>(k)] = p->ID;
      ++children[static_cast<size_t>(p->ID)];
    }
  }

  const TPictureCache& cache = context.Cache;
  const uint64_t largest = cache.LargestPicture();
  TRebuiltParents rebuilt(n, cache.Free() / 2);
  std::vector<char> written(static_cast<size_t>(n), 0);
  const std::vector<int32_t> order = EmissionOrder(master, !exact);
  const int64_t most_ahead = 4 * static_cast<int64_t>(context.Workers.Count());

  // The queued tasks share their jobs, which a failed run settles first.
  std::vector<std::shared_ptr<THubEncoding>> hubs(static_cast<size_t>(n));
  struct SettleHubs {
    std::vector<std::shared_ptr<THubEncoding>>& jobs;
    ~SettleHubs() {
      for (auto& job : jobs) {
        if (job != nullptr) job->Settle();
      }
    }
  } settle_hubs{hubs};
  for (int32_t id : order) {
    if (parent[static_cast<size_t>(id)] >= 0 || !cache.Holds(id)) continue;
    auto job = std::make_shared<THubEncoding>(cache, id, save);
    hubs[static_cast<size_t>(id)] = job;
    context.Workers.Enqueue([job] { job->RunIfWaiting(); });
  }

  // A held picture is dropped once it and its children have been written,
  // so that its memory goes back while the others are encoded.
  std::vector<int32_t> uses(static_cast<size_t>(n), 1);
  for (int32_t k = 0; k < n; ++k) uses[static_cast<size_t>(k)] += children[static_cast<size_t>(k)];
  const auto used_once = [&](int32_t id) {
    if (--uses[static_cast<size_t>(id)] == 0) context.Cache.Drop(id);
  };

  TScratchPool scratch_pool;
  const auto produce = [&](int64_t done) {
    const TPicNode& node = master.Get(order[static_cast<size_t>(done)]);
    const int32_t id = node.ID;
    const int32_t parent_id = parent[static_cast<size_t>(id)];
    TPart part;
    TScratchPool::TLease lease(scratch_pool);
    TBitmap& base_scratch = lease->base;
    TBitmap& picture_scratch = lease->picture;
    TBmpLines base_scratch_lines, picture_scratch_lines;
    if (parent_id < 0) {
      part.hub = true;
      THubEncoding* job = hubs[static_cast<size_t>(id)].get();
      const bool kept = !exact && children[static_cast<size_t>(id)] > 0;
      const TBmpLines* whole = nullptr;
      if (job == nullptr || kept) {
        whole = &HeldOrLoaded(cache, id, node.FileName, picture_scratch, picture_scratch_lines);
      }
      part.picture = job != nullptr ? job->Take() : EncodePart(*whole->Bitmap, save);
      if (kept) {
        // The decoder copies the hub's part, which holds the hub's pixels.
        auto keep = std::make_shared<TRebuilt>();
        keep->picture = *whole->Bitmap;
        keep->lines.Attach(keep->picture);
        rebuilt.Keep(id, std::shared_ptr<const TBmpLines>(keep, &keep->lines),
                     TPictureCache::PictureBytes(keep->picture.Width(), keep->picture.Height()),
                     children[static_cast<size_t>(id)]);
      }
      return part;
    }

    const TPicNode& parent_node = master.Get(parent_id);
    std::shared_ptr<const TBmpLines> kept_base;
    const TBmpLines* base = nullptr;
    if (exact) {
      base =
          &HeldOrLoaded(cache, parent_id, parent_node.FileName, base_scratch, base_scratch_lines);
    } else if ((kept_base = rebuilt.Find(parent_id)) != nullptr) {
      base = kept_base.get();
    } else {
      // Not kept: the parent's parts are written already, as the order to
      // start this picture waits for.
      TBitmap scratch;
      RebuildFromParts(run_folder, parent_node.Route, part_names, offsets, base_scratch, scratch);
      base_scratch_lines.Attach(base_scratch);
      base = &base_scratch_lines;
    }
    const TBmpLines& picture =
        HeldOrLoaded(cache, id, node.FileName, picture_scratch, picture_scratch_lines);
    CheckSizeUnchanged(*picture.Bitmap, base->Bitmap->Width(), base->Bitmap->Height(),
                       node.FileName);
    TBitmap diff_picture, mask_picture;
    TBmpLines diff(diff_picture), mask(mask_picture);
    TDrawInfo draw_info;
    MakeDiffAndMask(*base, picture, diff, mask, draw_info, info);
    if (FillsKeptPixels(save)) FillKeptPixels(*base, mask, diff, draw_info);
    part.x = draw_info.X;
    part.y = draw_info.Y;
    part.picture = EncodePart(diff_picture, save);
    part.mask = EncodePart(mask_picture, save);
    if (!exact) {
      if (children[static_cast<size_t>(id)] > 0) {
        // This picture as the decoder will rebuild it, for its own children.
        auto keep = std::make_shared<TRebuilt>();
        keep->picture = *base->Bitmap;
        const int32_t w = keep->picture.Width();
        const int32_t h = keep->picture.Height();
        DrawStepOp(keep->picture, mask_picture, kOpAnd, part.x, part.y);
        DrawStepOp(keep->picture, diff_picture, kOpOr, part.x, part.y);
        keep->lines.Attach(keep->picture);
        rebuilt.Keep(id, std::shared_ptr<const TBmpLines>(keep, &keep->lines),
                     TPictureCache::PictureBytes(w, h), children[static_cast<size_t>(id)]);
      }
      rebuilt.Release(parent_id);
    }
    return part;
  };

  const auto consume = [&](int64_t done, TPart&& part) {
    ThrowIfCancelled();  // between parts, so none is half written
    const int32_t id = order[static_cast<size_t>(done)];
    const std::string& name = part_names[static_cast<size_t>(id)];
    if (part.hub) {
      WritePart(run_folder, name, part.picture);
      offsets.Put(2 * id, 0);
      offsets.Put(2 * id + 1, 0);
    } else {
      offsets.Put(2 * id, part.x);
      offsets.Put(2 * id + 1, part.y);
      WritePart(run_folder, name, part.picture);
      WritePart(run_folder, "m" + name, part.mask);
    }
    written[static_cast<size_t>(id)] = 1;
    used_once(id);
    if (!part.hub) used_once(parent[static_cast<size_t>(id)]);
    ReportProgress(kPhaseParts, Progress(done, n));
    return true;
  };

  // Each picture on the way holds up to two pictures and its parts.
  const auto admit = [&](int64_t in_flight) {
    const uint64_t held = rebuilt.Held();
    const uint64_t room = cache.Free() > held ? cache.Free() - held : 0;
    return in_flight < most_ahead && static_cast<uint64_t>(in_flight + 1) * 3 * largest <= room;
  };
  // Under a tolerance a child needs its parent rebuilt: kept in memory, or
  // written as parts.
  const auto ready = [&](int64_t done) {
    if (exact) return true;
    const int32_t p = parent[static_cast<size_t>(order[static_cast<size_t>(done)])];
    return p < 0 || written[static_cast<size_t>(p)] != 0 || rebuilt.Find(p) != nullptr;
  };
  RunOrdered<TPart>(context.Workers, n, produce, consume, admit, ready);

  TVorelInfo definition;
  BuildDefinition(master, offsets, save.PicType, definition);
  const std::string text = definition.DefinitionText();
  // The last chance: a cancelled run writes no definition.
  ThrowIfCancelled();
  run_folder.WriteFile("_.vrldef", text.data(), text.size());
}

}  // namespace vorel
