#include "decoder/decoder.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/beneath_root.h"
#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/run_folder.h"
#include "common/text.h"
#include "decoder/part_cache.h"
#include "decoder/part_source.h"
#include "definition/name_pattern.h"
#include "definition/output_names.h"
#include "raster/encoded_picture.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

// Operations first .. of object picture k drawn onto canvas, with parts
// from load(pos), the part at position pos of DivPics, or nullptr when it
// cannot be had; counted in st.
template <typename Load>
void ApplyOps(const TVorelInfo& info, const TDivPicIndex& index, int32_t k, int32_t first,
              TBitmap& canvas, TComposeStats& st, Load&& load) {
  const TVorelProcInfo& proc = info.ObjPics.Get(k);
  const int32_t op_count = std::min(proc.NumOfOp, proc.Ops.Count());
  for (int32_t i = std::max(first, 0); i < op_count; ++i) {
    const TVorelOpInfo& op = proc.Ops.Get(i);
    const int32_t pos = index.Find(op.PicID);
    const TBitmap* part = pos < 0 ? nullptr : load(pos);
    if (part == nullptr) {
      ++st.SkippedOps;
      continue;
    }
    ++st.LoadedParts;
    if (canvas.Width() == 0) canvas.SetWidth(part->Width());
    if (canvas.Height() == 0) canvas.SetHeight(part->Height());
    ApplyOp(canvas, *part, op);
  }
}

// Composition of object picture k into out, from a canvas of its size.
template <typename Load>
void Compose(const TVorelInfo& info, const TDivPicIndex& index, int32_t k, TBitmap& out,
             TComposeStats& st, Load&& load) {
  st = TComposeStats{};
  const TVorelProcInfo& proc = info.ObjPics.Get(k);
  // The canvas takes the room out holds, if any: a caller composing into
  // the same picture again and again takes no fresh memory.
  TBitmap canvas = std::move(out);
  out = TBitmap();
  canvas.ResetFilled(proc.EntireSize.Width, proc.EntireSize.Height, 0xFF);
  ApplyOps(info, index, k, 0, canvas, st, load);
  out = std::move(canvas);
}

}  // namespace

void ComposeObjPic(const std::string& definition_path, const TVorelInfo& info, int32_t k,
                   TBitmap& out, TComposeStats* stats) {
  ComposeObjPic(*FolderPartSource(DefinitionFolder(definition_path)), info, k, out, stats);
}

void ComposeObjPic(const TPartSource& parts, const TVorelInfo& info, int32_t k, TBitmap& out,
                   TComposeStats* stats, const TDivPicIndex* index) {
  TComposeStats local;
  TComposeStats& st = stats != nullptr ? *stats : local;
  std::optional<TDivPicIndex> own;
  if (index == nullptr) index = &own.emplace(info.DivPics);
  // Each operation loads its part afresh.
  TBitmap part;
  Compose(info, *index, k, out, st, [&](int32_t pos) -> const TBitmap* {
    return parts.Load(info.DivPics.Get(pos).FileName, part) ? &part : nullptr;
  });
}

void ComposeObjPic(const std::function<const TBitmap*(int32_t pos)>& parts, const TVorelInfo& info,
                   int32_t k, TBitmap& out, TComposeStats* stats, const TDivPicIndex* index) {
  TComposeStats local;
  std::optional<TDivPicIndex> own;
  if (index == nullptr) index = &own.emplace(info.DivPics);
  Compose(info, *index, k, out, stats != nullptr ? *stats : local, parts);
}

void ComposeObjPic(TPartCache& parts, const TVorelInfo& info, int32_t k, TBitmap& out,
                   TComposeStats* stats) {
  TComposeStats local;
  TComposeStats& st = stats != nullptr ? *stats : local;
  TBitmap scratch;
  Compose(info, parts.Index(), k, out, st, [&](int32_t pos) { return parts.Get(pos, scratch); });
}

void ContinueObjPic(TPartCache& parts, const TVorelInfo& info, int32_t k, int32_t first_op,
                    TBitmap& canvas, TComposeStats& stats) {
  TBitmap scratch;
  ApplyOps(info, parts.Index(), k, first_op, canvas, stats,
           [&](int32_t pos) { return parts.Get(pos, scratch); });
}

int32_t CountOfOps(const TVorelProcInfo& proc) {
  return std::max(0, std::min(proc.NumOfOp, proc.Ops.Count()));
}

namespace {

// True when a component of name is longer than a file name may be.
bool ComponentTooLong(std::string_view name) {
  while (!name.empty()) {
    const size_t slash = name.find('/');
    if (name.substr(0, slash).size() > NAME_MAX) return true;
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return false;
}

// name with "_<number>" (and "_<more>" when more > 0) put before its
// extension: the short form a renamed picture takes when the growing one
// would no longer fit in a file name.
std::string NumberedName(const std::string& name, int64_t number, int64_t more) {
  const size_t dot = ExtensionPos(name);
  const size_t stem_end = dot == std::string::npos ? name.size() : dot;
  std::string tail = "_" + std::to_string(number);
  if (more > 0) tail += "_" + std::to_string(more);
  return name.substr(0, stem_end) + tail + name.substr(stem_end);
}

// Writes one decoded picture (its folders, then its file). Returns "" when
// it is written, or the reason when this picture cannot be: a name too long
// for a file name, a picture its format refuses, a file or link where one of
// its folders should be; the folders made for it are then removed again
// where they are left empty. A failure that is not the picture's own (the
// disk is full, the run folder is gone) raises VorelError and ends the run.
std::string WriteDecodedPicture(const TEncodedPicture& encoded, const TRunFolder& run_folder,
                                const std::string& name) {
  if (ComponentTooLong(name)) return std::strerror(ENAMETOOLONG);
  const std::string folder = ExtractFileDir(name);
  if (!run_folder.MakeFolders(folder)) {
    const int error = errno;
    std::string reason = std::strerror(error);
    // Something of the run folder's own in the way (a file, a link) only
    // concerns this picture; anything else, such as a run folder that is
    // gone or a full disk, would fail every picture after it.
    if (error != ENOTDIR && error != ELOOP && error != EEXIST) {
      throw VorelError(TErrorKind::kOutput, "ファイル " +
                                                PathForMessage(JoinPath(run_folder.Path(), name)) +
                                                " を作成できません: " + reason);
    }
    run_folder.RemoveEmptyFolders(folder);
    return reason;
  }
  if (!encoded.HasFile) return "";
  if (!encoded.Error.empty()) {
    run_folder.RemoveEmptyFolders(folder);
    return encoded.Error;
  }
  run_folder.WriteFile(name, encoded.Bytes.data(), encoded.Bytes.size());
  return "";
}

// One decode run, in the steps DecodeDefinition takes: each object picture is
// composed and encoded on a worker (Produce), then named, checked against
// the duplicate rule and written in order on the calling thread (Consume),
// while the memory budget decides how far ahead the workers may go.
class TDecodeRun {
 public:
  explicit TDecodeRun(const TDecodeSettings& settings)
      : settings_(settings),
        set_(OpenSet(settings.DefinitionPath)),
        info_(set_.Info),
        // The time stamp is taken after reading.
        run_name_(RunFolderName("Vorel_Decode")),
        pictures_(ChoosePictures()),
        count_(static_cast<int32_t>(pictures_.size())),
        budget_(MemoryBudgetBytes(settings.Limits)),
        workers_(ThreadCount(settings.Limits)),
        parts_(info_, *set_.Parts, budget_),
        // A canvas for each worker, within an eighth of the budget.
        canvases_(budget_ / 8),
        most_ahead_(2 * static_cast<int64_t>(workers_.Count())),
        reservations_(count_) {
    result_.RunFolder = JoinPath(settings.OutputFolder, run_name_);
    result_.UnmatchedPatterns = unmatched_;
    // Each part is dropped after the last picture that uses it.
    parts_.ExpectPictures(pictures_);
  }

  TDecodeResult Run() {
    try {
      RunOrdered<Composed>(
          workers_, count_, [this](int64_t k) { return Produce(k); },
          [this](int64_t k, Composed&& c) {
            Release(k);
            return Consume(k, std::move(c));
          },
          [this](int64_t in_flight) { return in_flight < most_ahead_; },
          [this](int64_t k) { return Reserve(k); });
    } catch (...) {
      // Before the first picture the folder holds at most the sub-folders
      // made for it: nothing to keep.
      if (result_.SavedPictures == 0) run_.Discard();
      throw;
    }
    // Every picture passed over or unwritten: no empty run folder stays.
    if (result_.SavedPictures == 0 && run_.valid()) run_.RemoveIfEmpty();
    return result_;
  }

 private:
  // The positions in ObjPics to decode, in order: every listed picture, or
  // those Only and OnlyPictures choose. Patterns that choose none are kept for the result.
  std::vector<int32_t> ChoosePictures() {
    // A negative count in the header does nothing, as a loop up to it would.
    const int32_t listed = std::max(0, std::min(info_.NumOfObjPics, info_.ObjPics.Count()));
    std::vector<int32_t> chosen;
    std::vector<bool> matched(settings_.Only.size(), false);
    std::vector<bool> picked(static_cast<size_t>(listed), false);
    for (const int32_t k : settings_.OnlyPictures) {
      if (k >= 0 && k < listed) picked[static_cast<size_t>(k)] = true;
    }
    const bool everything = settings_.Only.empty() && settings_.OnlyPictures.empty();
    for (int32_t k = 0; k < listed; ++k) {
      bool take = everything || picked[static_cast<size_t>(k)];
      for (size_t p = 0; p < settings_.Only.size(); ++p) {
        if (MatchesNamePattern(settings_.Only[p], info_.ObjPics.Get(k).FileName)) {
          take = true;
          matched[p] = true;
        }
      }
      if (take) chosen.push_back(k);
    }
    for (size_t p = 0; p < settings_.Only.size(); ++p) {
      if (!matched[p]) unmatched_.push_back(settings_.Only[p]);
    }
    return chosen;
  }

  // The position in ObjPics of the k-th picture decoded.
  int32_t Picture(int64_t k) const { return pictures_[static_cast<size_t>(k)]; }

  // What a worker makes of object picture k.
  struct Composed {
    TComposeStats stats;
    bool saved = false;        // false: passed over before naming
    bool made_opaque = false;  // its transparency lost to the output type
    std::string name;
    TEncodedPicture encoded;
  };

  // On a worker: object picture k composed from its parts, named and
  // encoded in the output type.
  Composed Produce(int64_t k) {
    Composed c;
    TBitmap picture = canvases_.Take();
    // The canvas goes back to the pool however this ends.
    struct GiveBack {
      TPicturePool& pool;
      TBitmap& picture;
      ~GiveBack() { pool.Give(std::move(picture)); }
    } give_back{canvases_, picture};
    // With fewer pictures than workers, a picture's own parts are what
    // there is to share out among them.
    if (count_ < workers_.Count()) parts_.LoadRoute(Picture(k));
    TBitmap scratch;
    Compose(info_, parts_.Index(), Picture(k), picture, c.stats,
            [&](int32_t pos) { return parts_.Get(pos, scratch); });
    if (c.stats.LoadedParts == 0 || picture.Width() == 0 || picture.Height() == 0) {
      // Nothing of the picture could be rebuilt; an empty file would pass for it.
      return c;
    }
    // The recorded name is checked before an extension is added to it, since
    // "dir\" and ".." would otherwise become the harmless-looking "dir/.png"
    // and "...png".
    std::string name = SafeRelativeName(ToDiskSeparators(info_.ObjPics.Get(Picture(k)).FileName));
    if (name.empty()) return c;
    const uint8_t type = ChooseOutputType(name, settings_.OutputType);
    // Alpha 255 everywhere is an opaque picture, saved as one; JPEG holds no
    // alpha, so a picture with transparency becomes opaque there.
    c.made_opaque = picture.DropAlphaIfOpaque() && type == kPicJpeg;
    c.saved = true;
    c.name = std::move(name);
    // The encoding is the worker's half of saving; WriteDecodedPicture is
    // the other, in order on this thread.
    c.encoded = EncodePicture(picture, type, kOutputOptions);
    return c;
  }

  // In order: picture k counted, written under the duplicate rule, and
  // reported. False ends the run (cancelled, or stopped at a duplicate).
  bool Consume(int64_t k, Composed&& c) {
    if (CancelRequested()) {
      result_.Cancelled = true;
      return false;
    }
    result_.SkippedOps += c.stats.SkippedOps;
    if (!c.saved) {
      ++result_.SkippedPictures;
      return true;
    }
    std::string name = std::move(c.name);
    // Made with the first save and held by its descriptor from then on.
    if (!run_.valid()) {
      run_ = TRunFolder::Create(settings_.OutputFolder, run_name_);
      result_.RunFolder = run_.Path();
    }
    bool overwrites = false;
    if (Taken(name)) {
      switch (settings_.DupPolicy) {
        case TDupPolicy::kRename:
          name = FreeName(k, name);
          break;
        case TDupPolicy::kSkip:
          ++result_.DuplicatesSkipped;
          return true;
        case TDupPolicy::kOverwrite:
          // The file of that name, whatever the case it was written in.
          if (const auto it = taken_.find(AsciiLower(name)); it != taken_.end()) {
            name = it->second;
          }
          overwrites = true;
          break;
        case TDupPolicy::kStop:
          result_.Stopped = true;
          return false;
      }
    }
    const std::string failure = WriteDecodedPicture(c.encoded, run_, name);
    if (!failure.empty()) {
      // This picture is passed over; the others are still saved.
      ++result_.UnwrittenPictures;
      result_.WriteFailures.push_back("ファイル " + PathForMessage(JoinPath(run_.Path(), name)) +
                                      " を作成できません: " + failure);
      return true;
    }
    taken_.emplace(AsciiLower(name), name);
    if (c.stats.SkippedOps > 0) result_.IncompletePictures.push_back(name);
    if (c.made_opaque) ++result_.MadeOpaque;
    ++result_.SavedPictures;
    if (overwrites) ++result_.OverwrittenPictures;
    // Without Only the header's count, which is then the count decoded.
    const int64_t of = settings_.Only.empty() ? info_.NumOfObjPics : count_;
    ReportProgress(kPhaseDecode, static_cast<int32_t>(k * 1000 / of));
    return true;
  }

  // The first name no file of the run folder has, for picture k whose
  // recorded name is taken. Each attempt builds on the one before: a.png,
  // a0.png, a01.png, ... Once that would be too long for a file name, the
  // picture's number is used instead: a_122.png, then a_122_1.png, ...
  std::string FreeName(int64_t k, const std::string& recorded) const {
    std::string name = recorded;
    for (int64_t n = 0; Taken(name); ++n) {
      const size_t dot = ExtensionPos(name);
      const size_t stem_end = dot == std::string::npos ? name.size() : dot;
      std::string next = name.substr(0, stem_end) + std::to_string(n) + name.substr(stem_end);
      if (ComponentTooLong(next) && !ComponentTooLong(recorded)) {
        name = NumberedName(recorded, Picture(k) + 1, 0);
        for (int64_t more = 1; Taken(name); ++more) {
          name = NumberedName(recorded, Picture(k) + 1, more);
        }
        break;
      }
      name = std::move(next);
    }
    return name;
  }

  // Names are saved with their case, but count as the same name whatever
  // the case of their ASCII letters, as on the file systems sets come from:
  // a.png and A.png are duplicates.
  bool Taken(const std::string& name) const {
    return run_.Exists(name) || taken_.count(AsciiLower(name)) != 0;
  }

  // A picture on the way holds its canvas, its writer's working memory
  // (the file it makes included; at least a canvas's worth for the file
  // once written, until it is saved), and the parts it draws that are not
  // held yet while they are read (their files, pictures and readers'
  // working memory). The canvas is as large as EntireSize says, or as the
  // part it takes its size from; the writer is the output type's, counted
  // with alpha where the type holds it unless every part's header rules
  // alpha out (whether the picture keeps any is only known once it is
  // composed).
  uint64_t PictureBytes(int64_t k) {
    const TVorelProcInfo& proc = info_.ObjPics.Get(Picture(k));
    int64_t width = proc.EntireSize.Width;
    int64_t height = proc.EntireSize.Height;
    if (width <= 0 || height <= 0) {
      const std::optional<TPictureSize> first = parts_.FirstPartSize(Picture(k));
      width = first ? first->Width : 0;
      height = first ? first->Height : 0;
    }
    const bool sized = width > 0 && height > 0;
    const uint64_t canvas =
        sized ? UINT64_C(3) * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
    const uint64_t picture = std::max(canvas, parts_.LargestPart());
    uint64_t write = 0;
    std::string name = SafeRelativeName(ToDiskSeparators(proc.FileName));
    if (!name.empty()) {
      const uint8_t type = ChooseOutputType(name, settings_.OutputType);
      const TPictureType* written = PictureTypeOf(type);
      // A size no header tells: the largest part's pixels, as one row.
      if (!sized) {
        width = static_cast<int64_t>(picture / 3);
        height = 1;
      }
      const bool alpha =
          written != nullptr && written->HoldsAlpha && parts_.MayDrawAlpha(Picture(k));
      write = WriteWorkBytesOf(type, width, height, alpha, kOutputOptions);
    }
    return picture + std::max(picture, write) + parts_.ReadBytesFor(Picture(k));
  }

  // Before picture k starts: true, with its bytes reserved, when they fit in
  // what the parts held and the pictures on the way leave of the budget.
  bool Reserve(int64_t k) {
    return reservations_.Reserve(k, budget_, parts_.Used(),
                                 [this](int64_t j) { return PictureBytes(j); });
  }

  // Once picture k is consumed, its bytes are free again, and so are those
  // of the parts no picture still to come uses.
  void Release(int64_t k) {
    parts_.Done(Picture(k));
    reservations_.Release(k);
  }

  // Decoded pictures are the user's copies, not stored parts: the quick
  // PNG writer gives their pixels exactly.
  static constexpr TPictureOptions kOutputOptions{.QuickPng = true};

  const TDecodeSettings& settings_;
  const TOpenedSet set_;
  const TVorelInfo& info_;
  const std::string run_name_;
  std::vector<std::string> unmatched_;
  const std::vector<int32_t> pictures_;
  const int32_t count_;
  const uint64_t budget_;
  TWorkers workers_;
  TPartCache parts_;
  TPicturePool canvases_;
  const int64_t most_ahead_;
  TOrderedReservations reservations_;  // the bytes of the pictures on the way
  TDecodeResult result_;
  TRunFolder run_;
  // Names written, lower-cased, and how each was written.
  std::unordered_map<std::string, std::string> taken_;
};

}  // namespace

TDecodeResult DecodeDefinition(const TDecodeSettings& settings) {
  return TDecodeRun(settings).Run();
}

}  // namespace vorel
