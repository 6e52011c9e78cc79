#include "encoder/tile_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vorel {
namespace {

uint64_t Mix(uint64_t h, uint64_t word) {
  h ^= word * UINT64_C(0x9E3779B97F4A7C15);
  h = (h << 31) | (h >> 33);
  return h * UINT64_C(0xC2B2AE3D27D4EB4F);
}

const uint8_t* TileRow(const TBitmap& picture, const TTileGrid& grid, int32_t p, int32_t y) {
  return picture.ScanLine(grid.Y(p) + y) + 3 * static_cast<size_t>(grid.X(p));
}

uint64_t HashTile(const TBitmap& picture, const TTileGrid& grid, int32_t p) {
  const size_t bytes = static_cast<size_t>(grid.W(p)) * 3;
  // The shape is part of the content: tiles of the last column and row are
  // smaller.
  uint64_t h = Mix(static_cast<uint64_t>(grid.W(p)), static_cast<uint64_t>(grid.H(p)));
  for (int32_t y = 0; y < grid.H(p); ++y) {
    const uint8_t* row = TileRow(picture, grid, p, y);
    size_t x = 0;
    for (; x + 8 <= bytes; x += 8) {
      uint64_t word;
      std::memcpy(&word, row + x, 8);
      h = Mix(h, word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, row + x, bytes - x);
    h = Mix(h, tail);
  }
  return h ^ (h >> 29);
}

}  // namespace

std::vector<uint64_t> HashTiles(const TBitmap& picture) {
  const TTileGrid grid(picture.Width(), picture.Height());
  std::vector<uint64_t> out(static_cast<size_t>(grid.Count()));
  for (int32_t p = 0; p < grid.Count(); ++p)
    out[static_cast<size_t>(p)] = HashTile(picture, grid, p);
  return out;
}

uint64_t TTileStore::MostBytes(int32_t width, int32_t height) {
  const TTileGrid grid(width, height);
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 +
         static_cast<uint64_t>(grid.Count()) * kTileOverheadBytes + ListBytes(grid);
}

TTileStore::TTileStore(int32_t width, int32_t height) : grid_(width, height) {}

bool TTileStore::Same(uint32_t id, const TBitmap& picture, int32_t p) const {
  const TTile& tile = tiles_[id];
  if (tile.w != grid_.W(p) || tile.h != grid_.H(p)) return false;
  const size_t bytes = static_cast<size_t>(tile.w) * 3;
  for (int32_t y = 0; y < tile.h; ++y) {
    if (std::memcmp(tile.pixels.get() + static_cast<size_t>(y) * bytes,
                    TileRow(picture, grid_, p, y), bytes) != 0) {
      return false;
    }
  }
  return true;
}

bool TTileStore::SameInPicture(const TBitmap& picture, const TTileGrid& grid, int32_t p,
                               int32_t q) {
  if (grid.W(p) != grid.W(q) || grid.H(p) != grid.H(q)) return false;
  const size_t bytes = static_cast<size_t>(grid.W(p)) * 3;
  for (int32_t y = 0; y < grid.H(p); ++y) {
    if (std::memcmp(TileRow(picture, grid, p, y), TileRow(picture, grid, q, y), bytes) != 0) {
      return false;
    }
  }
  return true;
}

TTileStore::TLookup TTileStore::Look(const TBitmap& picture,
                                     const std::vector<uint64_t>& hashes) const {
  TLookup out;
  const int32_t count = grid_.Count();
  out.ids.assign(static_cast<size_t>(count), kNew);
  out.same_as.assign(static_cast<size_t>(count), -1);
  out.new_bytes = ListBytes(grid_);
  // New contents of this picture by hash, so that a content repeated within
  // it is counted once.
  std::unordered_multimap<uint64_t, int32_t> fresh;
  for (int32_t p = 0; p < count; ++p) {
    const uint64_t h = hashes[static_cast<size_t>(p)];
    auto [at, end] = by_hash_.equal_range(h);
    for (; at != end; ++at) {
      if (Same(at->second, picture, p)) {
        out.ids[static_cast<size_t>(p)] = at->second;
        break;
      }
    }
    if (at != end) continue;
    auto [q, q_end] = fresh.equal_range(h);
    for (; q != q_end; ++q) {
      if (SameInPicture(picture, grid_, q->second, p)) {
        out.same_as[static_cast<size_t>(p)] = q->second;
        break;
      }
    }
    if (q != q_end) continue;
    fresh.emplace(h, p);
    out.new_bytes += TileBytes(p);
  }
  return out;
}

std::vector<uint32_t> TTileStore::Add(const TBitmap& picture, const std::vector<uint64_t>& hashes,
                                      TLookup lookup) {
  std::vector<uint32_t> ids = std::move(lookup.ids);
  bytes_ += ListBytes(grid_);
  for (int32_t p = 0; p < grid_.Count(); ++p) {
    uint32_t& id = ids[static_cast<size_t>(p)];
    if (id == kNew) {
      const int32_t first = lookup.same_as[static_cast<size_t>(p)];
      if (first >= 0) {
        id = ids[static_cast<size_t>(first)];
      } else {
        if (free_ids_.empty()) {
          id = static_cast<uint32_t>(tiles_.size());
          tiles_.emplace_back();
        } else {
          id = free_ids_.back();
          free_ids_.pop_back();
        }
        TTile& tile = tiles_[id];
        tile.w = static_cast<uint8_t>(grid_.W(p));
        tile.h = static_cast<uint8_t>(grid_.H(p));
        tile.hash = hashes[static_cast<size_t>(p)];
        const size_t bytes = static_cast<size_t>(tile.w) * 3;
        tile.pixels = std::make_unique_for_overwrite<uint8_t[]>(bytes * tile.h);
        for (int32_t y = 0; y < tile.h; ++y) {
          std::memcpy(tile.pixels.get() + static_cast<size_t>(y) * bytes,
                      TileRow(picture, grid_, p, y), bytes);
        }
        by_hash_.emplace(tile.hash, id);
        ++live_;
        bytes_ += TileBytes(p);
      }
    }
    ++tiles_[id].uses;
  }
  return ids;
}

uint64_t TTileStore::Release(const std::vector<uint32_t>& ids) {
  uint64_t freed = ListBytes(grid_);
  for (int32_t p = 0; p < grid_.Count(); ++p) {
    const uint32_t id = ids[static_cast<size_t>(p)];
    TTile& tile = tiles_[id];
    if (--tile.uses > 0) continue;
    auto [at, end] = by_hash_.equal_range(tile.hash);
    for (; at != end; ++at) {
      if (at->second == id) {
        by_hash_.erase(at);
        break;
      }
    }
    freed += TileBytes(p);
    tile.pixels.reset();
    free_ids_.push_back(id);
    --live_;
  }
  bytes_ -= freed;
  return freed;
}

void TTileStore::CopyRows(const uint32_t* ids, int32_t y0, int32_t y1, uint8_t* out) const {
  const size_t row_bytes = static_cast<size_t>(grid_.width) * 3;
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t tile_row = y / kTileSize;
    const int32_t in_tile = y % kTileSize;
    uint8_t* dst = out + static_cast<size_t>(y - y0) * row_bytes;
    for (int32_t c = 0; c < grid_.cols; ++c) {
      const int32_t p = tile_row * grid_.cols + c;
      const size_t bytes = static_cast<size_t>(grid_.W(p)) * 3;
      std::memcpy(dst + 3 * static_cast<size_t>(grid_.X(p)),
                  Pixels(ids[static_cast<size_t>(p)]) + static_cast<size_t>(in_tile) * bytes,
                  bytes);
    }
  }
}

void TTileStore::Rebuild(const uint32_t* ids, TBitmap& out) const {
  // Every pixel is written below, so pixels of the same size are reused.
  if (out.Width() == grid_.width && out.Height() == grid_.height) {
    out.SetPixelFormat(TPixelFormat::pf24bit);
  } else {
    out.Reset(grid_.width, grid_.height, TPixelFormat::pf24bit);
  }
  if (grid_.width == 0 || grid_.height == 0) return;
  CopyRows(ids, 0, grid_.height, out.ScanLine(0));
}

}  // namespace vorel
