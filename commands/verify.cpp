#include "commands/verify.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/error.h"
#include "common/file_system.h"
#include "common/parallel_work.h"
#include "common/text.h"
#include "decoder/decoder.h"
#include "decoder/part_cache.h"
#include "decoder/part_source.h"
#include "definition/output_names.h"
#include "definition/vorel_info.h"
#include "encoder/emission.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

// Position of the first pixel at which rebuilt and input disagree, or false.
bool FirstDifference(const TBitmap& rebuilt, const TBitmap& input, const TSimFuncInfo& match,
                     int32_t& out_x, int32_t& out_y) {
  const bool exact = IsExactRule(match);
  if (rebuilt.HasAlpha() || input.HasAlpha()) {
    // Four channels, alpha 255 where a picture has none.
    for (int32_t y = 0; y < input.Height(); ++y) {
      const uint8_t* a = rebuilt.ScanLine(y);
      const uint8_t* b = input.ScanLine(y);
      for (int32_t x = 0; x < input.Width(); ++x, a += 3, b += 3) {
        const uint8_t aa = rebuilt.AlphaAt(x, y), ab = input.AlphaAt(x, y);
        const bool same = exact ? (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && aa == ab)
                                : PixelMatchesWithAlpha(a, aa, b, ab, match);
        if (!same) {
          out_x = x;
          out_y = y;
          return true;
        }
      }
    }
    return false;
  }
  for (int32_t y = 0; y < input.Height(); ++y) {
    const uint8_t* a = rebuilt.ScanLine(y);
    const uint8_t* b = input.ScanLine(y);
    if (exact && std::memcmp(a, b, input.Stride()) == 0) continue;
    for (int32_t x = 0; x < input.Width(); ++x, a += 3, b += 3) {
      const bool same =
          exact ? (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) : PixelMatchesInline(a, b, match);
      if (!same) {
        out_x = x;
        out_y = y;
        return true;
      }
    }
  }
  return false;
}

bool SameOp(const TVorelOpInfo& a, const TVorelOpInfo& b) {
  return a.Op == b.Op && a.PicID == b.PicID && a.SrcRect.Left == b.SrcRect.Left &&
         a.SrcRect.Top == b.SrcRect.Top && a.SrcRect.Width == b.SrcRect.Width &&
         a.SrcRect.Height == b.SrcRect.Height && a.DstPos.X == b.DstPos.X &&
         a.DstPos.Y == b.DstPos.Y;
}

// A hash of the first count operations of proc.
uint64_t HashOfOps(const TVorelProcInfo& proc, int32_t count) {
  uint64_t h = 0x9E3779B97F4A7C15u;
  const auto mix = [&h](int64_t v) {
    h ^= static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
  };
  for (int32_t i = 0; i < count; ++i) {
    const TVorelOpInfo& op = proc.Ops.Get(i);
    for (const int64_t v :
         {int64_t{op.Op}, int64_t{op.PicID}, int64_t{op.SrcRect.Left}, int64_t{op.SrcRect.Top},
          int64_t{op.SrcRect.Width}, int64_t{op.SrcRect.Height}, int64_t{op.DstPos.X},
          int64_t{op.DstPos.Y}}) {
      mix(v);
    }
  }
  return h;
}

// The longest run of pictures one worker rebuilds one after the other.
constexpr size_t kLongestChain = 32;

// pictures split into chains to rebuild in turn: a picture whose operations
// are another's of the same canvas size and two more (the step from its
// parent in a tree: AND with the mask, OR with the part) follows that
// picture in its chain, the first such picture of each, and is drawn at the
// cost of those two operations instead of its whole route. Every other
// picture begins a chain and is composed whole; so does every
// kLongestChain-th of a long route, so that the route spreads over the
// workers.
std::vector<std::vector<int32_t>> Chains(const TVorelInfo& info,
                                         const std::vector<int32_t>& pictures) {
  std::unordered_multimap<uint64_t, int32_t> by_ops;
  for (const int32_t k : pictures) {
    const TVorelProcInfo& proc = info.ObjPics.Get(k);
    by_ops.emplace(HashOfOps(proc, CountOfOps(proc)), k);
  }
  std::unordered_map<int32_t, int32_t> next;  // the picture that follows each
  std::unordered_map<int32_t, bool> follows;
  for (const int32_t k : pictures) {
    const TVorelProcInfo& proc = info.ObjPics.Get(k);
    const int32_t count = CountOfOps(proc) - 2;
    if (count < 1) continue;
    const auto [begin, end] = by_ops.equal_range(HashOfOps(proc, count));
    for (auto it = begin; it != end; ++it) {
      const int32_t p = it->second;
      const TVorelProcInfo& parent = info.ObjPics.Get(p);
      if (p == k || CountOfOps(parent) != count ||
          parent.EntireSize.Width != proc.EntireSize.Width ||
          parent.EntireSize.Height != proc.EntireSize.Height) {
        continue;
      }
      bool same = true;
      for (int32_t i = 0; i < count && same; ++i) same = SameOp(parent.Ops.Get(i), proc.Ops.Get(i));
      if (!same) continue;
      if (next.emplace(p, k).second) follows[k] = true;
      break;
    }
  }
  std::vector<std::vector<int32_t>> chains;
  for (const int32_t k : pictures) {
    if (follows.count(k) != 0) continue;
    chains.emplace_back();
    for (int32_t c = k;;) {
      if (chains.back().size() == kLongestChain) chains.emplace_back();
      chains.back().push_back(c);
      const auto it = next.find(c);
      if (it == next.end()) break;
      c = it->second;
    }
  }
  return chains;
}

}  // namespace

namespace {

std::vector<TVerifyFailure> VerifySet(const TOpenedSet& set, const std::string& definition_path,
                                      const std::vector<std::string>& inputs,
                                      const TSimFuncInfo& match,
                                      const std::vector<std::string>& tree_names,
                                      const TWorkLimits& limits, bool drop_alpha,
                                      const std::vector<TPictureDigest>& input_digests) {
  const TVorelInfo& info = set.Info;
  if (info.NumOfObjPics != static_cast<int64_t>(inputs.size())) {
    throw VorelError(TErrorKind::kBadInput,
                     "\"" + definition_path + "\" の画像数が入力と異なります");
  }
  const int32_t count = info.NumOfObjPics;
  // The names first, in order: they decide which pictures are rebuilt.
  std::vector<TVerifyFailure> failures;
  std::vector<int32_t> to_rebuild;
  // The first picture of every decoded name, lower-cased: the decoder saves
  // a later picture of the same name under another one.
  std::unordered_map<std::string, int32_t> first_of_name;
  for (int32_t k = 0; k < count; ++k) {
    TVerifyFailure failure;
    failure.Picture = k;
    failure.Path = inputs[static_cast<size_t>(k)];
    // The name the decoder saves the picture under, before an extension is
    // added, must be the one recorded for the input.
    const std::string& recorded = info.ObjPics.Get(k).FileName;
    const std::string decoded = SafeRelativeName(ToDiskSeparators(recorded));
    const std::string& tree_name =
        static_cast<size_t>(k) < tree_names.size() ? tree_names[static_cast<size_t>(k)] : "";
    const std::string expected =
        SafeRelativeName(ToDiskSeparators(RecordedName(failure.Path, tree_name)));
    if (decoded.empty() || decoded != expected ||
        !RecordedNameFault(failure.Path, tree_name).empty()) {
      failure.What = TVerifyFailure::Kind::kName;
      failure.Name = EscapeControls(recorded);
      failures.push_back(failure);
      continue;
    }
    const auto [first, fresh] = first_of_name.emplace(AsciiLower(decoded), k);
    if (!fresh) {
      failure.What = TVerifyFailure::Kind::kSameName;
      failure.Name = EscapeControls(recorded);
      failure.OtherPath = inputs[static_cast<size_t>(first->second)];
      failures.push_back(failure);
      continue;
    }
    to_rebuild.push_back(k);
  }

  // Then the pictures, rebuilt and compared on every worker, each part
  // loaded once into the decoder's bounded cache; a picture and its input
  // are dropped as soon as they are compared.
  TWorkers workers(ThreadCount(limits));
  const uint64_t budget = MemoryBudgetBytes(limits);
  TPartCache parts(info, *set.Parts, budget);
  parts.ExpectPictures(to_rebuild);
  // The rebuilt pictures and inputs of one worker take the room of its
  // last ones, within an eighth of the budget.
  TPicturePool pictures(budget / 8);
  const int64_t most_ahead = static_cast<int64_t>(workers.Count());
  std::vector<TVerifyFailure> pixel_failures;
  // Picture k, rebuilt with stats, against its input (read into input
  // unless its digest vouches for it).
  const auto check = [&](int32_t k, TBitmap& rebuilt, const TComposeStats& stats,
                         TBitmap& input) -> std::optional<TVerifyFailure> {
    TVerifyFailure failure;
    failure.Picture = k;
    failure.Path = inputs[static_cast<size_t>(k)];
    // The input as the encode read it: a rebuilt picture with its digest is
    // that picture, and its file need not be decoded again.
    const size_t at = static_cast<size_t>(k);
    if (stats.SkippedOps == 0 && at < input_digests.size()) {
      rebuilt.DropAlphaIfOpaque();
      if (PictureDigest(rebuilt) == input_digests[at]) return std::nullopt;
    }
    LoadPicture(input, failure.Path);
    if (drop_alpha) input.DropAlpha();
    if (stats.SkippedOps > 0) {
      failure.What = TVerifyFailure::Kind::kMissingParts;
    } else if (rebuilt.Width() != input.Width() || rebuilt.Height() != input.Height()) {
      failure.What = TVerifyFailure::Kind::kSize;
      failure.Width = rebuilt.Width();
      failure.Height = rebuilt.Height();
      failure.ExpectedWidth = input.Width();
      failure.ExpectedHeight = input.Height();
    } else if (FirstDifference(rebuilt, input, match, failure.X, failure.Y)) {
      failure.What = TVerifyFailure::Kind::kPixel;
    } else {
      return std::nullopt;
    }
    return failure;
  };
  const std::vector<std::vector<int32_t>> chains = Chains(info, to_rebuild);
  // What a chain on the way holds at its height: the picture rebuilt, its
  // input read (the file, the picture and the reader's working memory, as
  // the file's head tells; an input whose digest vouches for the picture is
  // read only when they differ, but counted all the same), and the parts it
  // draws that are not held yet while they are read. The rebuilt picture is
  // as large as EntireSize says, or as its first part; an input whose head
  // tells nothing counts as that picture with alpha, twice.
  // Each input's head is read once, however often its chain is asked.
  std::vector<std::optional<uint64_t>> input_bytes(inputs.size());
  const auto chain_bytes = [&](int64_t i) {
    uint64_t most = 0;
    for (const int32_t k : chains[static_cast<size_t>(i)]) {
      const TVorelSize size = info.ObjPics.Get(k).EntireSize;
      uint64_t pixels = 0;
      if (size.Width > 0 && size.Height > 0) {
        pixels = static_cast<uint64_t>(size.Width) * static_cast<uint64_t>(size.Height);
      } else if (const std::optional<TPictureSize> first = parts.FirstPartSize(k)) {
        pixels = static_cast<uint64_t>(std::max(first->Width, 0)) *
                 static_cast<uint64_t>(std::max(first->Height, 0));
      }
      const uint64_t rebuilt = std::max(3 * pixels, parts.LargestPart());
      std::optional<uint64_t>& input = input_bytes[static_cast<size_t>(k)];
      if (!input) {
        const std::string& path = inputs[static_cast<size_t>(k)];
        const std::optional<TReadCost> cost = ReadCostOfFile(path);
        input = FileBytesOnDisk(path) + (cost ? cost->Total() : 2 * 4 * pixels);
      }
      most = std::max(most, rebuilt + *input + parts.ReadBytesFor(k));
    }
    return most;
  };
  TOrderedReservations reservations(static_cast<int64_t>(chains.size()));
  RunOrdered<std::vector<TVerifyFailure>>(
      workers, static_cast<int64_t>(chains.size()),
      [&](int64_t i) {
        TBitmap rebuilt = pictures.Take();
        TBitmap input = pictures.Take();
        struct GiveBack {
          TPicturePool& pool;
          TBitmap& a;
          TBitmap& b;
          ~GiveBack() {
            pool.Give(std::move(a));
            pool.Give(std::move(b));
          }
        } give_back{pictures, rebuilt, input};
        std::vector<TVerifyFailure> found;
        TComposeStats stats;
        int32_t before = -1;
        for (const int32_t k : chains[static_cast<size_t>(i)]) {
          if (before < 0) {
            ComposeObjPic(parts, info, k, rebuilt, &stats);
          } else {
            ContinueObjPic(parts, info, k, CountOfOps(info.ObjPics.Get(before)), rebuilt, stats);
          }
          if (auto failure = check(k, rebuilt, stats, input)) found.push_back(std::move(*failure));
          before = k;
        }
        return found;
      },
      [&](int64_t i, std::vector<TVerifyFailure>&& found) {
        reservations.Release(i);
        for (const int32_t k : chains[static_cast<size_t>(i)]) parts.Done(k);
        pixel_failures.insert(pixel_failures.end(), std::make_move_iterator(found.begin()),
                              std::make_move_iterator(found.end()));
        return true;
      },
      [&](int64_t in_flight) { return in_flight < most_ahead; },
      [&](int64_t i) { return reservations.Reserve(i, budget, parts.Used(), chain_bytes); });
  std::sort(pixel_failures.begin(), pixel_failures.end(),
            [](const TVerifyFailure& a, const TVerifyFailure& b) { return a.Picture < b.Picture; });
  // Both lists are in input order; merged, so is the result.
  std::vector<TVerifyFailure> merged;
  merged.reserve(failures.size() + pixel_failures.size());
  std::merge(failures.begin(), failures.end(), pixel_failures.begin(), pixel_failures.end(),
             std::back_inserter(merged), [](const TVerifyFailure& a, const TVerifyFailure& b) {
               return a.Picture < b.Picture;
             });
  return merged;
}

}  // namespace

std::vector<TVerifyFailure> VerifyRunFolder(const std::string& run_folder,
                                            const std::vector<std::string>& inputs,
                                            const TSimFuncInfo& match,
                                            const std::vector<std::string>& tree_names,
                                            const TWorkLimits& limits, bool drop_alpha,
                                            const std::vector<TPictureDigest>& input_digests) {
  const std::string definition_path = IsArchivePath(run_folder)
                                          ? run_folder
                                          : JoinPath(run_folder, std::string(kDefinitionFileName));
  return VerifySet(OpenSet(definition_path), definition_path, inputs, match, tree_names, limits,
                   drop_alpha, input_digests);
}

std::vector<TVerifyFailure> VerifyRunFolder(const TRunFolder& run_folder,
                                            const std::vector<std::string>& inputs,
                                            const TSimFuncInfo& match,
                                            const std::vector<std::string>& tree_names,
                                            const TWorkLimits& limits, bool drop_alpha,
                                            const std::vector<TPictureDigest>& input_digests) {
  const std::string definition_path = JoinPath(run_folder.Path(), std::string(kDefinitionFileName));
  TOpenedSet set;
  const std::vector<uint8_t> bytes =
      ReadFileBytes(run_folder.OpenFile(kDefinitionFileName), definition_path, kMaxDefinitionBytes);
  set.Info.ReadDefinitionText(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  set.Parts =
      FolderPartSource(TUniqueFd(::fcntl(run_folder.Fd(), F_DUPFD_CLOEXEC, 0)), run_folder.Path());
  return VerifySet(set, definition_path, inputs, match, tree_names, limits, drop_alpha,
                   input_digests);
}

}  // namespace vorel
