#include "encoder/relations.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "encoder/size_grouping.h"
#include "encoder/tile_compare.h"
#include "raster/bitmap.h"
#include "raster/match_kernels.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

// Bytes of all pictures' share of one band: small enough to stay in a
// core's cache while every pair is compared on it.
constexpr uint64_t kBandBytes = UINT64_C(256) << 10;
// Bytes of one picture's band when one picture is compared with a block.
constexpr uint64_t kStreamBandBytes = UINT64_C(64) << 10;
// Pixel comparisons between two batches of reports, so that the window
// shows progress on large groups.
constexpr uint64_t kChunkWork = UINT64_C(1) << 31;

int32_t RowsPerBand(uint64_t band_bytes, int32_t width, uint64_t pictures, int32_t height) {
  const uint64_t row_bytes = std::max<uint64_t>(1, static_cast<uint64_t>(width) * 3 * pictures);
  return static_cast<int32_t>(
      std::clamp<uint64_t>(band_bytes / row_bytes, 1, static_cast<uint64_t>(std::max(height, 1))));
}

// Rows y0 .. y1 - 1 of picture p, one after the other: where the picture
// holds them, or copied into scratch (room for them) and returned there.
// The same for alpha rows, width bytes each; nullptr for an opaque picture.
using TRowSource =
    std::function<const uint8_t*(size_t p, int32_t y0, int32_t y1, uint8_t* scratch)>;

// Mismatches of each pair of count pictures of width x height, compared in
// bands of rows: each band of every picture is split into channel planes
// once and then compared for all pairs, the bands spread over the workers.
// With alpha_of, a group with transparency, the bands take a fourth plane
// and the pairs are compared on four channels.
std::vector<uint64_t> CountPairsInBands(TWorkers& workers, size_t count, int32_t width,
                                        int32_t height, const TRowSource& rows_of,
                                        const std::vector<TPairIndex>& pairs,
                                        const TSimFuncInfo& info,
                                        const TRowSource& alpha_of = nullptr) {
  std::vector<uint64_t> total(pairs.size(), 0);
  if (pairs.empty()) return total;
  if (width == 0 || height == 0) return total;
  const bool alpha = alpha_of != nullptr;
  const size_t channels = alpha ? 4 : 3;
  const int32_t rows = RowsPerBand(kBandBytes, width, count, height);
  const size_t stride = PlaneStride(static_cast<size_t>(rows) * static_cast<size_t>(width));
  const int32_t bands = (height + rows - 1) / rows;

  struct Scratch {
    std::vector<uint8_t> planes;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> alpha;
    std::vector<const uint8_t*> bands;
    std::vector<uint64_t> counts;
  };
  tbb::enumerable_thread_specific<Scratch> scratch;
  workers.Execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<int32_t>(0, bands), [&](const tbb::blocked_range<int32_t>& range) {
          Scratch& s = scratch.local();
          if (s.counts.empty()) {
            s.planes.resize(count * channels * stride);
            s.rows.resize(static_cast<size_t>(rows) * static_cast<size_t>(width) * 3);
            if (alpha) s.alpha.resize(static_cast<size_t>(rows) * static_cast<size_t>(width));
            s.bands.resize(count);
            s.counts.assign(pairs.size(), 0);
          }
          for (int32_t b = range.begin(); b != range.end(); ++b) {
            ThrowIfCancelled();
            const int32_t y0 = b * rows;
            const int32_t y1 = std::min(height, y0 + rows);
            const size_t pixels = static_cast<size_t>(y1 - y0) * static_cast<size_t>(width);
            for (size_t p = 0; p < count; ++p) {
              uint8_t* band = s.planes.data() + p * channels * stride;
              SplitChannels(rows_of(p, y0, y1, s.rows.data()), pixels, band, stride);
              if (alpha) {
                SplitAlpha(alpha_of(p, y0, y1, s.alpha.data()), pixels, band + 3 * stride, stride);
              }
              s.bands[p] = band;
            }
            if (alpha) {
              AccumulateBandMismatchesWithAlpha(s.bands.data(), stride, pixels, pairs.data(),
                                                pairs.size(), s.counts.data(), info);
            } else {
              AccumulateBandMismatches(s.bands.data(), stride, pixels, pairs.data(), pairs.size(),
                                       s.counts.data(), info);
            }
          }
        });
  });
  for (const Scratch& s : scratch) {
    for (size_t i = 0; i < s.counts.size(); ++i) total[i] += s.counts[i];
  }
  return total;
}

// The rows of pictures in memory (rows following one another as in every
// TBitmap), and their alpha rows.
TRowSource RowsOf(const std::vector<const TBmpLines*>& pictures) {
  return [&pictures](size_t p, int32_t y0, int32_t, uint8_t*) {
    return static_cast<const uint8_t*>(pictures[p]->Lines[static_cast<size_t>(y0)]);
  };
}
TRowSource AlphaOf(const std::vector<const TBmpLines*>& pictures) {
  return [&pictures](size_t p, int32_t y0, int32_t, uint8_t*) -> const uint8_t* {
    const TBitmap& picture = *pictures[p]->Bitmap;
    return picture.HasAlpha() ? picture.AlphaLine(y0) : nullptr;
  };
}

class TRelationMaker {
 public:
  TRelationMaker(const TPicNodeList& nodes, TRelationTable& relations, const TSimFuncInfo& info,
                 TEncodeContext& context)
      : nodes_(nodes),
        relations_(relations),
        info_(info),
        context_(context),
        n_(nodes.Count()),
        pairs_(static_cast<int64_t>(n_) * (n_ - 1) / 2) {}

  void Run() {
    relations_.Clear();
    if (n_ < 2) return;
    relations_.Relations.reserve(static_cast<size_t>(pairs_));
    for (int32_t i = 0; i < n_; ++i) alpha_ = alpha_ || context_.Cache.HasAlpha(Id(i));
    bool all_held = true;
    for (int32_t i = 0; i < n_; ++i) all_held = all_held && Held(i);
    if (all_held) {
      CompareHeld();
    } else {
      CompareInBlocks();
    }
  }

 private:
  int32_t Id(int32_t i) const { return nodes_.Get(i).ID; }
  const std::string& Path(int32_t i) const { return nodes_.Get(i).FileName; }
  bool Held(int32_t i) const { return context_.Cache.Holds(Id(i)); }

  void Add(int32_t i, int32_t j, uint64_t mismatches) {
    if (relations_.Relations.empty()) {
      relations_.Width = width_;
      relations_.Height = height_;
    }
    relations_.Relations.push_back(
        {static_cast<uint32_t>(mismatches), static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
    ReportProgress(kPhaseSimilarity,
                   PairProgress(static_cast<int64_t>(relations_.Relations.size()), pairs_));
  }

  // Every picture in memory, in one tile store as the group is of one size:
  // counted through their tiles, or else chunks of consecutive rows of the
  // pair order, each compared in bands and then reported in order.
  void CompareHeld() {
    const TPictureCache& cache = context_.Cache;
    const TTileStore& store = cache.StoreOf(Id(0));
    std::vector<const uint32_t*> pictures;
    pictures.reserve(static_cast<size_t>(n_));
    for (int32_t i = 0; i < n_; ++i) pictures.push_back(cache.TilesOf(Id(i)));
    width_ = store.Grid().width;
    height_ = store.Grid().height;
    std::vector<uint32_t> by_tiles;
    if (CountPairsByTiles(context_.Workers, store, pictures, info_, by_tiles)) {
      size_t at = 0;
      for (int32_t i = 0; i < n_ - 1; ++i) {
        for (int32_t j = i + 1; j < n_; ++j) Add(i, j, by_tiles[at++]);
      }
      return;
    }
    const uint64_t pixels = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
    // Each chunk splits the bands of every later picture again, so where the
    // budget has room the pictures are rebuilt whole once; otherwise each
    // band's rows are copied from the tiles as they are needed.
    std::vector<TBitmap> whole;
    std::vector<const uint8_t*> first_rows;
    std::vector<const uint8_t*> first_alpha;
    const uint64_t picture_bytes = TPictureCache::PictureBytes(width_, height_, alpha_);
    if (cache.Free() / std::max<uint64_t>(1, picture_bytes) >= static_cast<uint64_t>(n_)) {
      whole.resize(static_cast<size_t>(n_));
      context_.Workers.Execute([&] {
        tbb::parallel_for(0, n_,
                          [&](int32_t i) { cache.Rebuild(Id(i), whole[static_cast<size_t>(i)]); });
      });
      for (const TBitmap& picture : whole) {
        first_rows.push_back(picture.ScanLine(0));
        first_alpha.push_back(picture.HasAlpha() ? picture.AlphaLine(0) : nullptr);
      }
    }
    std::vector<char> clear;
    if (alpha_ && first_rows.empty()) {
      for (int32_t i = 0; i < n_; ++i) {
        clear.push_back(store.AnyAlpha(pictures[static_cast<size_t>(i)]) ? 1 : 0);
      }
    }
    int32_t i0 = 0;
    while (i0 < n_ - 1) {
      int32_t i1 = i0;
      uint64_t work = 0;
      while (i1 < n_ - 1 && (i1 == i0 || work < kChunkWork)) {
        work += static_cast<uint64_t>(n_ - 1 - i1) * pixels;
        ++i1;
      }
      std::vector<TPairIndex> pairs;
      for (int32_t i = i0; i < i1; ++i) {
        for (int32_t j = i + 1; j < n_; ++j) {
          pairs.push_back({static_cast<uint32_t>(i - i0), static_cast<uint32_t>(j - i0)});
        }
      }
      const TRowSource rows = [&](size_t p, int32_t y0, int32_t y1,
                                  uint8_t* scratch) -> const uint8_t* {
        const size_t i = static_cast<size_t>(i0) + p;
        if (!first_rows.empty()) {
          return first_rows[i] + static_cast<size_t>(y0) * static_cast<size_t>(width_) * 3;
        }
        store.CopyRows(pictures[i], y0, y1, scratch);
        return scratch;
      };
      const TRowSource alpha = [&](size_t p, int32_t y0, int32_t y1,
                                   uint8_t* scratch) -> const uint8_t* {
        const size_t i = static_cast<size_t>(i0) + p;
        if (!first_rows.empty()) {
          return first_alpha[i] == nullptr
                     ? nullptr
                     : first_alpha[i] + static_cast<size_t>(y0) * static_cast<size_t>(width_);
        }
        if (clear[i] == 0) return nullptr;
        store.CopyAlphaRows(pictures[i], y0, y1, scratch);
        return scratch;
      };
      const std::vector<uint64_t> counts =
          CountPairsInBands(context_.Workers, static_cast<size_t>(n_ - i0), width_, height_, rows,
                            pairs, info_, alpha_ ? alpha : nullptr);
      for (size_t p = 0; p < pairs.size(); ++p) {
        Add(i0 + static_cast<int32_t>(pairs[p].A), i0 + static_cast<int32_t>(pairs[p].B),
            counts[p]);
      }
      i0 = i1;
    }
  }

  struct Picture {
    std::unique_ptr<TBitmap> bitmap;
    TBmpLines lines;
    const TBmpLines* rows = nullptr;  // lines once read
    std::exception_ptr error;
  };

  // Rebuilds picture i from its tiles when it is held and reads it
  // otherwise; a size other than the group's is an error as well.
  void Fetch(int32_t i, Picture& out) const {
    try {
      out.bitmap = std::make_unique<TBitmap>();
      if (Held(i)) {
        context_.Cache.Rebuild(Id(i), *out.bitmap);
      } else {
        LoadInput(context_.Cache, Path(i), *out.bitmap);
      }
      if (width_ >= 0) CheckSizeUnchanged(*out.bitmap, width_, height_, Path(i));
      out.lines.Attach(*out.bitmap);
      out.rows = &out.lines;
    } catch (...) {
      out.bitmap.reset();
      out.rows = nullptr;
      out.error = std::current_exception();
    }
  }

  // How the pictures are compared when not every one is held: blocks of up
  // to capacity pictures read at once, every later picture streamed past
  // each block, stream_window of them at a time, in bands of stream_rows.
  struct BlockPlan {
    std::optional<TWorkers> one_worker;  // set when the budget allows one worker only
    TWorkers* workers = nullptr;
    int64_t stream_window = 1;
    uint64_t capacity = 1;
    int32_t stream_rows = 1;
  };

  // A block's pictures, read; slot gives each member's place in good (the
  // members that were read), -1 for one that was not.
  struct Block {
    int32_t i0 = 0;
    int32_t i1 = 0;
    std::vector<Picture> members;
    std::vector<const TBmpLines*> good;
    std::vector<int32_t> slot;
  };

  // Every later picture's counts against each member of a block.
  struct Streamed {
    std::vector<uint64_t> counts;  // by member
    std::exception_ptr error;
  };

  void CompareInBlocks() {
    Picture first;
    ReadGroupSize(first);
    BlockPlan plan;
    PlanBlocks(plan);
    int32_t i0 = 0;
    while (i0 < n_ - 1) {
      // A held picture is rebuilt for the block, so it takes a slot as well.
      const int32_t i1 = i0 + static_cast<int32_t>(std::min<uint64_t>(
                                  plan.capacity, static_cast<uint64_t>(n_ - i0)));
      CompareBlock(i0, i1, plan, first);
      i0 = i1;
    }
  }

  // The group's size, noted by the grouping or read from its first picture,
  // which the pair-by-pair order reads first as well; first keeps what was
  // read for the first block.
  void ReadGroupSize(Picture& first) {
    TPictureCache& cache = context_.Cache;
    if (cache.KnowsSize(Id(0))) {
      width_ = cache.Width(Id(0));
      height_ = cache.Height(Id(0));
      return;
    }
    Fetch(0, first);
    if (first.error) std::rethrow_exception(first.error);
    width_ = first.rows->Bitmap->Width();
    height_ = first.rows->Bitmap->Height();
    cache.NoteSize(Id(0), width_, height_);
  }

  // Room for the block and the streamed pictures beside what the cache
  // holds; the group's own held pictures are the last to go.
  void PlanBlocks(BlockPlan& plan) {
    TPictureCache& cache = context_.Cache;
    const uint64_t bytes =
        std::max<uint64_t>(1, TPictureCache::PictureBytes(width_, height_, alpha_));
    std::vector<char> in_group(static_cast<size_t>(cache.Count()), 0);
    for (int32_t i = 0; i < n_; ++i) in_group[static_cast<size_t>(Id(i))] = 1;
    // A streamed picture holds its file's bytes and its reader's working
    // memory (as the file's head told size grouping) while it is decoded;
    // where the budget has no room for them beside a pair and one streamed
    // picture, the block is a single picture.
    uint64_t read_bytes = 0;
    for (int32_t i = 0; i < n_; ++i) {
      read_bytes = std::max(read_bytes, FileBytesOnDisk(Path(i)) + cache.ReadWork(Id(i)));
    }
    cache.MakeRoom(3 * bytes + read_bytes,
                   [&](int32_t id) { return in_group[static_cast<size_t>(id)] != 0; });
    const uint64_t room = cache.Free() > read_bytes ? cache.Free() - read_bytes : 0;
    const uint64_t slots = std::max<uint64_t>(2, room / bytes);
    // With room for no more than three pictures, every worker's own stack
    // and heap would push the run past the budget; one worker does the
    // comparing then.
    if (slots <= 3) {
      plan.one_worker.emplace(1);
      // What the other workers freed while decoding goes back first.
      ReturnFreedPages();
    }
    plan.workers = plan.one_worker ? &*plan.one_worker : &context_.Workers;
    plan.stream_window = static_cast<int64_t>(
        std::clamp<uint64_t>(slots / 4, 1, static_cast<uint64_t>(plan.workers->Count())));
    plan.capacity = std::max<uint64_t>(1, slots - static_cast<uint64_t>(plan.stream_window));
    plan.stream_rows = RowsPerBand(kStreamBandBytes, width_, 1, height_);
  }

  // Pictures i0 .. i1-1 compared with each other and with every later one.
  void CompareBlock(int32_t i0, int32_t i1, BlockPlan& plan, Picture& first) {
    TWorkers& workers = *plan.workers;
    Block block = ReadBlock(i0, i1, workers, first);
    const int32_t m = i1 - i0;
    // Pairs inside the block, between the members that were read.
    std::vector<TPairIndex> inner;
    std::vector<int64_t> inner_index(static_cast<size_t>(m) * static_cast<size_t>(m), -1);
    for (int32_t a = 0; a < m; ++a) {
      for (int32_t b = a + 1; b < m; ++b) {
        if (block.slot[static_cast<size_t>(a)] < 0 || block.slot[static_cast<size_t>(b)] < 0) {
          continue;
        }
        inner_index[static_cast<size_t>(a) * static_cast<size_t>(m) + static_cast<size_t>(b)] =
            static_cast<int64_t>(inner.size());
        inner.push_back({static_cast<uint32_t>(block.slot[static_cast<size_t>(a)]),
                         static_cast<uint32_t>(block.slot[static_cast<size_t>(b)])});
      }
    }
    // The pictures as read tell whether the block has transparency: the
    // cache knows it only of the pictures its grouping read.
    const bool alpha = std::any_of(block.good.begin(), block.good.end(),
                                   [](const TBmpLines* p) { return p->Bitmap->HasAlpha(); });
    const std::vector<uint64_t> inner_counts =
        CountPairsInBands(workers, block.good.size(), width_, height_, RowsOf(block.good), inner,
                          info_, alpha ? AlphaOf(block.good) : nullptr);
    // The band scratch is free now and the streamed pictures need its room.
    if (plan.one_worker) ReturnFreedPages();
    const std::vector<Streamed> streamed = StreamPast(block, plan);

    const auto count = [&](int32_t i, int32_t j) -> uint64_t {
      if (j < i1) {
        const int64_t at = inner_index[static_cast<size_t>(i - i0) * static_cast<size_t>(m) +
                                       static_cast<size_t>(j - i0)];
        return inner_counts[static_cast<size_t>(at)];
      }
      return streamed[static_cast<size_t>(j - i1)].counts[static_cast<size_t>(i - i0)];
    };
    // Reading pair by pair would meet the first unreadable picture in row
    // i0: i0 itself before any pair, any other at its pair with i0.
    std::exception_ptr error;
    const int32_t failed = FirstUnreadable(block, streamed, error);
    if (failed >= 0) {
      for (int32_t j = i0 + 1; j < failed; ++j) Add(i0, j, count(i0, j));
      std::rethrow_exception(error);
    }
    for (int32_t i = i0; i < i1; ++i) {
      for (int32_t j = i + 1; j < n_; ++j) Add(i, j, count(i, j));
    }
  }

  // The members of block i0 .. i1-1, read on the workers; the first block
  // takes over what ReadGroupSize read.
  Block ReadBlock(int32_t i0, int32_t i1, TWorkers& workers, Picture& first) const {
    Block block;
    block.i0 = i0;
    block.i1 = i1;
    const int32_t m = i1 - i0;
    block.members.resize(static_cast<size_t>(m));
    std::vector<Picture>& members = block.members;
    if (i0 == 0 && first.bitmap != nullptr) {
      members[0].bitmap = std::move(first.bitmap);
      members[0].lines.Attach(*members[0].bitmap);
      members[0].rows = &members[0].lines;
    }
    workers.Execute([&] {
      tbb::parallel_for(0, m, [&](int32_t k) {
        Picture& member = members[static_cast<size_t>(k)];
        if (member.rows == nullptr && !member.error) Fetch(i0 + k, member);
      });
    });
    block.slot.assign(static_cast<size_t>(m), -1);
    for (int32_t k = 0; k < m; ++k) {
      if (members[static_cast<size_t>(k)].rows == nullptr) continue;
      block.slot[static_cast<size_t>(k)] = static_cast<int32_t>(block.good.size());
      block.good.push_back(members[static_cast<size_t>(k)].rows);
    }
    return block;
  }

  // Every picture after the block read in turn and counted against each
  // member, band by band.
  std::vector<Streamed> StreamPast(const Block& block, BlockPlan& plan) const {
    const int32_t i1 = block.i1;
    const int32_t m = i1 - block.i0;
    std::vector<Streamed> streamed(static_cast<size_t>(n_ - i1));
    RunOrdered<Streamed>(
        *plan.workers, n_ - i1,
        [&](int64_t s) {
          Streamed out;
          Picture picture;
          Fetch(i1 + static_cast<int32_t>(s), picture);
          if (picture.error) {
            out.error = picture.error;
            return out;
          }
          out.counts.assign(static_cast<size_t>(m), 0);
          for (int32_t y0 = 0; y0 < height_; y0 += plan.stream_rows) {
            ThrowIfCancelled();
            const int32_t y1 = std::min(height_, y0 + plan.stream_rows);
            for (int32_t k = 0; k < m; ++k) {
              const TBmpLines* member = block.members[static_cast<size_t>(k)].rows;
              if (member == nullptr) continue;
              out.counts[static_cast<size_t>(k)] +=
                  CountMismatchesInRows(*member, *picture.rows, y0, y1, info_);
            }
          }
          return out;
        },
        [&](int64_t s, Streamed&& result) {
          streamed[static_cast<size_t>(s)] = std::move(result);
          return true;
        },
        [&](int64_t in_flight) { return in_flight < plan.stream_window; },
        [](int64_t) { return true; });
    return streamed;
  }

  // The first picture of the block, then of those streamed past it, that
  // could not be read, with its error; -1 when every one was read.
  int32_t FirstUnreadable(const Block& block, const std::vector<Streamed>& streamed,
                          std::exception_ptr& error) const {
    const int32_t m = block.i1 - block.i0;
    for (int32_t k = 0; k < m; ++k) {
      if (block.members[static_cast<size_t>(k)].error) {
        error = block.members[static_cast<size_t>(k)].error;
        return block.i0 + k;
      }
    }
    for (int32_t s = 0; s < n_ - block.i1; ++s) {
      if (streamed[static_cast<size_t>(s)].error) {
        error = streamed[static_cast<size_t>(s)].error;
        return block.i1 + s;
      }
    }
    return -1;
  }

  const TPicNodeList& nodes_;
  TRelationTable& relations_;
  const TSimFuncInfo& info_;
  TEncodeContext& context_;
  const int32_t n_;
  const int64_t pairs_;
  int32_t width_ = -1;
  int32_t height_ = -1;
  bool alpha_ = false;  // some picture of the group has transparency
};

}  // namespace

int32_t PairProgress(int64_t done, int64_t pairs) {
  return static_cast<int32_t>(done * 1000 / pairs);
}

void ComputeRelations(const TPicNodeList& nodes, TNumRelationList& relations,
                      const TSimFuncInfo& info) {
  assert(relations.Count() == 0);
  int32_t inputs = 0;
  for (int32_t i = 0; i < nodes.Count(); ++i) inputs = std::max(inputs, nodes.Get(i).ID + 1);
  TWorkers workers(ThreadCount({}));
  TPictureCache cache(inputs, MemoryBudgetBytes({}));
  TEncodeContext context{cache, workers};
  ComputeRelations(nodes, relations, info, context);
}

void ComputeRelations(const TPicNodeList& nodes, TNumRelationList& relations,
                      const TSimFuncInfo& info, TEncodeContext& context) {
  assert(relations.Count() == 0);
  TRelationTable table;
  ComputeRelations(nodes, table, info, context);
  AppendAsList(table, nodes, relations);
}

void ComputeRelations(const TPicNodeList& nodes, TRelationTable& relations,
                      const TSimFuncInfo& info, TEncodeContext& context) {
  TRelationMaker(nodes, relations, info, context).Run();
}

}  // namespace vorel
