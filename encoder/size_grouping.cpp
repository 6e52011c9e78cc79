#include "encoder/size_grouping.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/int_list.h"
#include "raster/bitmap.h"
#include "raster/picture_digest.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

constexpr uint64_t kUnknownBytes = ~UINT64_C(0);
// A worker keeps the picture it read for the next read up to this size.
constexpr size_t kKeptPictureBytes = size_t{16} << 20;

}  // namespace

bool GroupBySize(const std::vector<std::string>& inputs, TNumAndStrListList& groups,
                 int32_t* unreadable) {
  TWorkers workers(ThreadCount({}));
  TPictureCache cache(static_cast<int32_t>(inputs.size()), MemoryBudgetBytes({}));
  TEncodeContext context{cache, workers};
  const bool all_read = GroupBySize(inputs, groups, context);
  if (unreadable != nullptr) *unreadable = context.UnreadableInput;
  return all_read;
}

void ReleaseGroupingBuffers() { ReleaseReadBuffers(); }

bool GroupBySize(const std::vector<std::string>& inputs, TNumAndStrListList& groups,
                 TEncodeContext& context) {
  TIntegerList widths;
  TIntegerList heights;
  const int32_t first_group = groups.Count();
  const int64_t n = static_cast<int64_t>(inputs.size());
  TPictureCache& cache = context.Cache;
  // As many pictures are decoded ahead as there are threads (on a few
  // threads, twice as many up to 8), within the budget (below). Fresh
  // buffers faulted in by many threads at once would cost system time and
  // memory, so no read takes fresh memory once its thread has read: each
  // decodes into the room of the picture its thread packed last
  // (KeepForNextRead), and reads its file into and packs into buffers kept
  // here.
  const int64_t threads = context.Workers.Count();
  const int64_t most_ahead = std::max(threads, 2 * std::min<int64_t>(threads, 4));
  if (context.DigestInputs) context.Digests.assign(inputs.size(), TPictureDigest{});

  // A picture that cannot be read is not an error of the run: the run stops
  // and names it, so the decoding keeps it as a plain failure.
  struct Decoded {
    bool read = false;
    bool deep = false;
    std::string reason;  // why it could not be read
    // The picture's tiles packed here into room, so that the cache copies
    // only those it has not got.
    TTileRoom room;
    TCutPicture picture;
  };
  // The rooms tiles are packed into: one goes back here once the cache has
  // taken its tiles, and the next read takes it, so that packing takes no
  // fresh memory. At most most_ahead are kept.
  std::mutex rooms_mutex;
  std::vector<TTileRoom> rooms;
  const auto take_room = [&] {
    std::lock_guard<std::mutex> lock(rooms_mutex);
    if (rooms.empty()) return TTileRoom();
    TTileRoom room = std::move(rooms.back());
    rooms.pop_back();
    return room;
  };
  // The same for the files' bytes, which a read needs only until its
  // picture is decoded.
  std::vector<std::vector<uint8_t>> file_buffers;
  const auto take_file_buffer = [&] {
    std::lock_guard<std::mutex> lock(rooms_mutex);
    if (file_buffers.empty()) return std::vector<uint8_t>();
    std::vector<uint8_t> bytes = std::move(file_buffers.back());
    file_buffers.pop_back();
    return bytes;
  };
  const auto give_file_buffer = [&](std::vector<uint8_t> bytes) {
    if (bytes.capacity() == 0 || bytes.capacity() > kKeptPictureBytes) return;
    std::lock_guard<std::mutex> lock(rooms_mutex);
    if (static_cast<int64_t>(file_buffers.size()) < most_ahead) {
      file_buffers.push_back(std::move(bytes));
    }
  };
  const auto give_room = [&](TTileRoom room) {
    // A room too large to keep for the next read is freed: that of a
    // picture above kKeptPictureBytes, with alpha a third more.
    if (room.size == 0 || room.size > kKeptPictureBytes + kKeptPictureBytes / 3) return;
    std::lock_guard<std::mutex> lock(rooms_mutex);
    if (static_cast<int64_t>(rooms.size()) < most_ahead) rooms.push_back(std::move(room));
  };
  bool all_read = true;
  int64_t consumed = 0;
  std::vector<uint64_t> file_bytes(inputs.size(), kUnknownBytes);
  const auto file_size_of = [&](int64_t i) {
    uint64_t& bytes = file_bytes[static_cast<size_t>(i)];
    if (bytes == kUnknownBytes) bytes = FileBytesOnDisk(inputs[static_cast<size_t>(i)]);
    return bytes;
  };
  // What reading each input takes, by its file's head, once asked.
  std::vector<std::optional<TReadCost>> costs(inputs.size());
  std::vector<char> costed(inputs.size(), 0);
  const auto cost_of = [&](int64_t i) -> const std::optional<TReadCost>& {
    if (costed[static_cast<size_t>(i)] == 0) {
      costs[static_cast<size_t>(i)] = ReadCostOfFile(inputs[static_cast<size_t>(i)]);
      costed[static_cast<size_t>(i)] = 1;
    }
    return costs[static_cast<size_t>(i)];
  };
  // What one read in flight holds at its height: its file's bytes, the
  // picture, and beside it the reader's working memory or, for a picture
  // kept for the next read (packed without giving its rows back), its
  // tiles.
  // A file whose head tells no size counts as the largest picture seen, or
  // before any as the largest a reader accepts.
  const auto tiles_of = [&](int64_t i) -> uint64_t {
    const std::optional<TReadCost>& cost = cost_of(i);
    return cost && cost->PictureBytes <= kKeptPictureBytes ? cost->PictureBytes : 0;
  };
  const auto read_bytes_of = [&](int64_t i) {
    uint64_t bytes = file_size_of(i);
    if (const std::optional<TReadCost>& cost = cost_of(i)) {
      bytes += cost->PictureBytes + std::max(cost->WorkBytes, tiles_of(i));
    } else {
      bytes += cache.LargestPicture() > 0 ? 2 * cache.LargestPicture() : kMaxPixels * 3;
    }
    return bytes;
  };
  RunOrdered<Decoded>(
      context.Workers, n,
      [&](int64_t i) {
        Decoded decoded;
        try {
          // Each worker's reads decode into the room of the picture it
          // packed last (KeepForNextRead): no picture costs fresh memory.
          TBitmap picture;
          std::vector<uint8_t> file_buffer = take_file_buffer();
          try {
            LoadInput(cache, inputs[static_cast<size_t>(i)], picture, file_buffer);
          } catch (...) {
            give_file_buffer(std::move(file_buffer));
            throw;
          }
          give_file_buffer(std::move(file_buffer));
          if (context.DigestInputs) {
            context.Digests[static_cast<size_t>(i)] = PictureDigest(picture);
          }
          decoded.deep = picture.ReducedFromDeepSamples();
          // A picture too large to keep for the next read gives its rows
          // back as they are packed, so that it is never held twice.
          decoded.room = take_room();
          decoded.picture =
              PackTiles(picture, decoded.room, picture.Capacity() > kKeptPictureBytes);
          decoded.read = true;
          KeepForNextRead(std::move(picture));
        } catch (const CancelledError&) {
          throw;
        } catch (const ResourceError&) {
          // The system failed the read (descriptors, memory, the device):
          // the picture is fine, and the run ends with the system's reason.
          throw;
        } catch (const std::bad_alloc&) {
          throw ResourceError("画像 \"" + inputs[static_cast<size_t>(i)] +
                              "\" を読み込むメモリが足りません");
        } catch (const std::exception& e) {
          // LoadPicture puts the path in front of the reader's text.
          const std::string prefix = inputs[static_cast<size_t>(i)] + ": ";
          decoded.reason = e.what();
          if (decoded.reason.starts_with(prefix)) decoded.reason.erase(0, prefix.size());
        }
        return decoded;
      },
      [&](int64_t i, Decoded&& decoded) {
        ThrowIfCancelled();  // a picture is the unit here
        const std::string& path = inputs[static_cast<size_t>(i)];
        if (!decoded.read) {
          context.UnreadableInput = static_cast<int32_t>(i);
          context.UnreadableReason = std::move(decoded.reason);
          all_read = false;
          return false;
        }
        const int32_t w = decoded.picture.width;
        const int32_t h = decoded.picture.height;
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
        // One picture is always being decoded while more follow, so the
        // cache leaves room for it, its file's bytes and its reader's
        // working memory: held and decoding stay within the budget.
        const uint64_t next = i + 1 < n ? read_bytes_of(i + 1) : 0;
        if (decoded.deep) ++context.DeepInputs;
        if (const std::optional<TReadCost>& cost = cost_of(i)) {
          cache.NoteReadWork(static_cast<int32_t>(i), cost->WorkBytes);
        }
        // The cache copies the tiles it takes from the room, which goes
        // back for the next read.
        cache.Offer(static_cast<int32_t>(i), std::move(decoded.picture), next);
        give_room(std::move(decoded.room));
        ReportProgress(kPhaseGrouping, static_cast<int32_t>(i * 1000 / n));
        consumed = i + 1;
        return true;
      },
      // Pictures decoded ahead wait for the cache, so only as many as it can
      // take are decoded at once, each with what its read holds
      // (read_bytes_of); beyond the budget, one.
      [&](int64_t in_flight) {
        if (in_flight >= most_ahead) return false;
        uint64_t bytes = 0;
        for (int64_t k = consumed; k <= consumed + in_flight && k < n; ++k) {
          bytes += read_bytes_of(k);
        }
        return bytes <= cache.Free();
      },
      [](int64_t) { return true; });
  // Tiles given back to the pool stay on its free lists, resident though
  // the budget no longer counts them; later stages take few, so their pages
  // go back.
  cache.Pool().DiscardFree();
  return all_read;
}

void CheckSizeUnchanged(const TBitmap& picture, int32_t width, int32_t height,
                        const std::string& path) {
  if (picture.Width() != width || picture.Height() != height) {
    throw VorelError(TErrorKind::kBadInput, "画像 \"" + path + "\" の大きさが読込時と異なります");
  }
}

}  // namespace vorel
