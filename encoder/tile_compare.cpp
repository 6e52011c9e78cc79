#include "encoder/tile_compare.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "common/cancel.h"
#include "raster/match_kernels.h"

namespace vorel {
namespace {

constexpr uint32_t kNoClass = ~0u;

uint64_t Mix(uint64_t h, uint64_t word) {
  h ^= word * UINT64_C(0x9E3779B97F4A7C15);
  h = (h << 31) | (h >> 33);
  return h * UINT64_C(0xC2B2AE3D27D4EB4F);
}

// The distinct tile contents of every position: classes[p * n + a] is the
// class of picture a's tile at p, numbered in order of first appearance;
// firsts[p][c] is the tile ID of class c.
struct TTileClasses {
  std::vector<uint32_t> classes;
  std::vector<std::vector<uint32_t>> firsts;
};

TTileClasses Classify(TWorkers& workers, const TTileStore& store,
                      const std::vector<const uint32_t*>& pictures) {
  const TTileGrid& grid = store.Grid();
  const size_t n = pictures.size();
  TTileClasses out;
  out.classes.resize(static_cast<size_t>(grid.Count()) * n);
  out.firsts.resize(static_cast<size_t>(grid.Count()));
  // The class of each tile ID at the position in hand, kNoClass elsewhere.
  tbb::enumerable_thread_specific<std::vector<uint32_t>> class_of_id(
      [&] { return std::vector<uint32_t>(store.IdLimit(), kNoClass); });
  workers.Execute([&] {
    tbb::parallel_for(0, grid.Count(), [&](int32_t p) {
      ThrowIfCancelled();
      std::vector<uint32_t>& class_of = class_of_id.local();
      uint32_t* classes = out.classes.data() + static_cast<size_t>(p) * n;
      std::vector<uint32_t>& firsts = out.firsts[static_cast<size_t>(p)];
      for (size_t a = 0; a < n; ++a) {
        const uint32_t id = pictures[a][p];
        uint32_t& c = class_of[id];
        if (c == kNoClass) {
          c = static_cast<uint32_t>(firsts.size());
          firsts.push_back(id);
        }
        classes[a] = c;
      }
      for (uint32_t id : firsts) class_of[id] = kNoClass;
    });
  });
  return out;
}

// Positions whose pictures fall into the same classes, with one table of
// the summed tile counts: table[x * k + y] for classes x and y.
struct TRegion {
  const uint32_t* classes = nullptr;  // by picture, those of the first position
  uint32_t k = 0;
  std::vector<int32_t> positions;
  std::vector<uint32_t> table;
};

std::vector<TRegion> FindRegions(const TTileClasses& tiles, const TTileGrid& grid, size_t n) {
  std::vector<TRegion> regions;
  std::unordered_map<uint64_t, std::vector<size_t>> by_hash;
  for (int32_t p = 0; p < grid.Count(); ++p) {
    const uint32_t k = static_cast<uint32_t>(tiles.firsts[static_cast<size_t>(p)].size());
    if (k < 2) continue;  // one content everywhere: every pair matches there
    const uint32_t* classes = tiles.classes.data() + static_cast<size_t>(p) * n;
    uint64_t h = k;
    for (size_t a = 0; a < n; ++a) h = Mix(h, classes[a]);
    std::vector<size_t>& candidates = by_hash[h];
    TRegion* region = nullptr;
    for (size_t r : candidates) {
      if (regions[r].k == k && std::memcmp(regions[r].classes, classes, n * 4) == 0) {
        region = &regions[r];
      }
    }
    if (region == nullptr) {
      candidates.push_back(regions.size());
      region = &regions.emplace_back();
      region->classes = classes;
      region->k = k;
    }
    region->positions.push_back(p);
  }
  return regions;
}

// Compares every pair of distinct tiles at position p, all at once in
// channel planes, and adds the counts to the region's table. Where a tile
// holds alpha the tiles are compared on four channels, the opaque ones with
// alpha 255; two opaque pixels match on four exactly as on three.
void CountTilePairs(const TTileStore& store, int32_t p, const std::vector<uint32_t>& firsts,
                    TRegion& region, const TSimFuncInfo& info) {
  const TTileGrid& grid = store.Grid();
  const size_t pixels = static_cast<size_t>(grid.W(p)) * static_cast<size_t>(grid.H(p));
  const size_t stride = PlaneStride(pixels);
  const uint32_t k = region.k;
  const bool alpha = std::any_of(firsts.begin(), firsts.end(),
                                 [&](uint32_t id) { return store.Alpha(id) != nullptr; });
  const size_t channels = alpha ? 4 : 3;
  std::vector<uint8_t> planes(static_cast<size_t>(k) * channels * stride);
  std::vector<const uint8_t*> bands(k);
  for (uint32_t c = 0; c < k; ++c) {
    uint8_t* band = planes.data() + static_cast<size_t>(c) * channels * stride;
    SplitChannels(store.Pixels(firsts[c]), pixels, band, stride);
    if (alpha) SplitAlpha(store.Alpha(firsts[c]), pixels, band + 3 * stride, stride);
    bands[c] = band;
  }
  std::vector<TPairIndex> pairs;
  for (uint32_t x = 0; x < k; ++x) {
    for (uint32_t y = x + 1; y < k; ++y) pairs.push_back({x, y});
  }
  std::vector<uint64_t> counts(pairs.size(), 0);
  if (alpha) {
    AccumulateBandMismatchesWithAlpha(bands.data(), stride, pixels, pairs.data(), pairs.size(),
                                      counts.data(), info);
  } else {
    AccumulateBandMismatches(bands.data(), stride, pixels, pairs.data(), pairs.size(),
                             counts.data(), info);
  }
  for (size_t q = 0; q < pairs.size(); ++q) {
    std::atomic_ref<uint32_t> cell(region.table[pairs[q].A * k + pairs[q].B]);
    cell.fetch_add(static_cast<uint32_t>(counts[q]), std::memory_order_relaxed);
  }
}

void FillTables(TWorkers& workers, const TTileStore& store, const TTileClasses& tiles,
                std::vector<TRegion>& regions, const TSimFuncInfo& info) {
  std::vector<std::pair<size_t, int32_t>> jobs;  // region, position
  for (size_t r = 0; r < regions.size(); ++r) {
    regions[r].table.assign(static_cast<size_t>(regions[r].k) * regions[r].k, 0);
    for (int32_t p : regions[r].positions) jobs.emplace_back(r, p);
  }
  workers.Execute([&] {
    tbb::parallel_for(size_t{0}, jobs.size(), [&](size_t q) {
      ThrowIfCancelled();
      const auto [r, p] = jobs[q];
      CountTilePairs(store, p, tiles.firsts[static_cast<size_t>(p)], regions[r], info);
    });
  });
  for (TRegion& region : regions) {  // the other half of each table
    for (uint32_t x = 0; x < region.k; ++x) {
      for (uint32_t y = x + 1; y < region.k; ++y) {
        region.table[y * region.k + x] = region.table[x * region.k + y];
      }
    }
  }
}

// Each pair's count: the sum of its cells in the regions' tables.
void SumPairs(TWorkers& workers, const std::vector<TRegion>& regions, size_t n,
              std::vector<uint32_t>& counts) {
  counts.assign(n * (n - 1) / 2, 0);
  workers.Execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, n - 1, 16), [&](const tbb::blocked_range<size_t>& rows) {
          ThrowIfCancelled();
          for (size_t i = rows.begin(); i != rows.end(); ++i) {
            // Pairs (i, i+1) .. (i, n-1) follow one another.
            uint32_t* out = counts.data() + i * (2 * n - i - 1) / 2;
            for (const TRegion& region : regions) {
              const uint32_t* cells = region.table.data() + region.classes[i] * region.k;
              const uint32_t* later = region.classes + i + 1;
              for (size_t j = 0; j < n - i - 1; ++j) out[j] += cells[later[j]];
            }
          }
        });
  });
}

}  // namespace

bool CountPairsByTiles(TWorkers& workers, const TTileStore& store,
                       const std::vector<const uint32_t*>& pictures, const TSimFuncInfo& info,
                       std::vector<uint32_t>& counts, TTileUse use) {
  const size_t n = pictures.size();
  const TTileGrid& grid = store.Grid();
  if (info.Mode > 3 || n < 2 || grid.Count() == 0) return false;
  const TTileClasses tiles = Classify(workers, store, pictures);

  // Tile pairs to compare and table cells to hold, against the pixels of
  // every pair compared whole: tiles must save most of the work.
  const uint64_t pairs = static_cast<uint64_t>(n) * (n - 1) / 2;
  const uint64_t whole = pairs * static_cast<uint64_t>(grid.width) * grid.height;
  uint64_t tile_work = 0;
  uint64_t cells = 0;
  for (int32_t p = 0; p < grid.Count(); ++p) {
    const uint64_t k = tiles.firsts[static_cast<size_t>(p)].size();
    tile_work += k * (k - 1) / 2 * static_cast<uint64_t>(grid.W(p)) * grid.H(p);
    cells += k * k;
  }
  const bool cheaper = tile_work * 4 <= whole && cells <= 4 * pairs + (UINT64_C(1) << 20);
  if (!cheaper && use != TTileUse::kAlways) return false;

  std::vector<TRegion> regions = FindRegions(tiles, grid, n);
  FillTables(workers, store, tiles, regions, info);
  SumPairs(workers, regions, n, counts);
  return true;
}

bool CountPairsByTiles(TWorkers& workers, const std::vector<const TBmpLines*>& pictures,
                       const TSimFuncInfo& info, std::vector<uint32_t>& counts, TTileUse use) {
  if (pictures.size() < 2) return false;
  TTilePool pool;
  TTileStore store(pictures[0]->Bitmap->Width(), pictures[0]->Bitmap->Height());
  std::vector<std::vector<uint32_t>> ids;
  for (const TBmpLines* picture : pictures) {
    TCutPicture cut = CutIntoTiles(*picture->Bitmap, &pool);
    TTileStore::TLookup lookup = store.Look(cut);
    ids.push_back(store.Add(cut, std::move(lookup)));
  }
  std::vector<const uint32_t*> lists;
  lists.reserve(ids.size());
  for (const std::vector<uint32_t>& list : ids) lists.push_back(list.data());
  return CountPairsByTiles(workers, store, lists, info, counts, use);
}

}  // namespace vorel
