#include "encoder/tile_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/parallel_work.h"

namespace vorel {
namespace {

uint64_t Mix(uint64_t h, uint64_t word) {
  h ^= word * UINT64_C(0x9E3779B97F4A7C15);
  h = (h << 31) | (h >> 33);
  return h * UINT64_C(0xC2B2AE3D27D4EB4F);
}

uint64_t HashTile(const uint8_t* pixels, int32_t w, int32_t h, bool alpha) {
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * (alpha ? 4 : 3);
  // The shape is part of the content: tiles of the last column and row are
  // smaller. A tile with alpha hashes its alpha bytes too, and differs from
  // every opaque tile.
  uint64_t hash = Mix(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (alpha) hash = Mix(hash, 1);
  size_t x = 0;
  for (; x + 8 <= bytes; x += 8) {
    uint64_t word;
    std::memcpy(&word, pixels + x, 8);
    hash = Mix(hash, word);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, pixels + x, bytes - x);
  hash = Mix(hash, tail);
  return hash ^ (hash >> 29);
}

// The pixels of tile p: its colour rows, then its alpha rows when it has
// alpha.
size_t TileBytesOf(const TTileGrid& grid, int32_t p, bool alpha) {
  return static_cast<size_t>(grid.W(p)) * static_cast<size_t>(grid.H(p)) * (alpha ? 4 : 3);
}

// Whether rows y0 .. y0 + h - 1 of picture's alpha, from column x0 on for
// w pixels, hold a pixel less than opaque.
bool ClearWithin(const TBitmap& picture, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  if (!picture.HasAlpha()) return false;
  for (int32_t y = y0; y < y0 + h; ++y) {
    const uint8_t* row = picture.AlphaLine(y) + x0;
    if (!std::all_of(row, row + w, [](uint8_t a) { return a == 0xFF; })) return true;
  }
  return false;
}

// Copies tile p of picture into out as a tile's pixels lie: its colour
// rows, then its alpha rows when clear.
void CopyTile(const TBitmap& picture, const TTileGrid& grid, int32_t p, bool clear, uint8_t* out) {
  const int32_t w = grid.W(p);
  const int32_t h = grid.H(p);
  const size_t row = static_cast<size_t>(w) * 3;
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(out + static_cast<size_t>(y) * row,
                picture.ScanLine(grid.Y(p) + y) + 3 * static_cast<size_t>(grid.X(p)), row);
  }
  if (clear) {
    uint8_t* alpha = out + row * static_cast<size_t>(h);
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(alpha + static_cast<size_t>(y) * static_cast<size_t>(w),
                  picture.AlphaLine(grid.Y(p) + y) + grid.X(p), static_cast<size_t>(w));
    }
  }
}

// Gives back the pages of picture's rows above y (and of its alpha rows),
// from where the last call stopped: colour and alpha are the bytes given
// back so far.
void DiscardRowsAbove(TBitmap& picture, int32_t y, size_t& colour, size_t& alpha) {
  if (y >= picture.Height()) return;  // the whole picture goes below
  const size_t rows = static_cast<size_t>(y);
  uint8_t* first = picture.ScanLine(0);
  colour += DiscardPages(first + colour, rows * picture.Stride() - colour);
  if (picture.HasAlpha()) {
    uint8_t* first_alpha = picture.AlphaLine(0);
    alpha += DiscardPages(first_alpha + alpha, rows * static_cast<size_t>(picture.Width()) - alpha);
  }
}

}  // namespace

void TTileReturn::operator()(uint8_t* pixels) const {
  if (pool != nullptr) {
    pool->Give(pixels, bytes);
  } else {
    delete[] pixels;
  }
}

TTilePixels TTilePool::Take(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  return TTilePixels(TakeLocked(bytes), TTileReturn{this, bytes});
}

void TTilePool::TakeMany(const std::vector<size_t>& bytes, std::vector<TTilePixels>& out) {
  // Tiles out held go back before the lock is taken.
  out.clear();
  out.resize(bytes.size());
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[i] = TTilePixels(TakeLocked(bytes[i]), TTileReturn{this, bytes[i]});
  }
}

void TTilePool::GiveAll(std::vector<TTilePixels>& tiles) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TTilePixels& tile : tiles) {
    if (tile == nullptr || tile.get_deleter().pool != this) continue;
    const size_t bytes = tile.get_deleter().bytes;
    GiveLocked(tile.release(), bytes);
  }
  tiles.clear();
}

uint8_t* TTilePool::TakeLocked(size_t bytes) {
  // Blocks above the heap's threshold for blocks of their own are mapped
  // apart from it (ReturnLargeBlocksWhenFreed).
  constexpr size_t kBlockBytes = size_t{2} << 20;
  TClass* c = nullptr;
  for (TClass& k : classes_) {
    if (k.bytes == bytes) c = &k;
  }
  if (c == nullptr) {
    c = &classes_.emplace_back();
    c->bytes = bytes;
  }
  uint8_t* out;
  if (!c->free.empty()) {
    out = c->free.back();
    c->free.pop_back();
    free_bytes_ -= std::min<uint64_t>(free_bytes_, bytes);
  } else {
    if (c->left == 0) {
      const size_t count = std::max<size_t>(1, kBlockBytes / bytes);
      blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(count * bytes));
      c->next = blocks_.back().get();
      c->left = count;
    }
    out = c->next;
    c->next += bytes;
    --c->left;
  }
  return out;
}

void TTilePool::Give(uint8_t* pixels, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  GiveLocked(pixels, bytes);
}

void TTilePool::GiveLocked(uint8_t* pixels, size_t bytes) {
  for (TClass& k : classes_) {
    if (k.bytes == bytes) {
      k.free.push_back(pixels);
      free_bytes_ += bytes;
      return;
    }
  }
}

uint64_t TTilePool::FreeBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return free_bytes_;
}

void TTilePool::DiscardFree() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TClass& k : classes_) {
    // Tiles given back together mostly lie side by side: each run of
    // neighbours is given back in one call.
    std::sort(k.free.begin(), k.free.end());
    for (size_t i = 0; i < k.free.size();) {
      size_t j = i + 1;
      while (j < k.free.size() && k.free[j] == k.free[j - 1] + k.bytes) ++j;
      DiscardPages(k.free[i], (j - i) * k.bytes);
      i = j;
    }
  }
  free_bytes_ = 0;
}

namespace {

// Cuts picture; after each row of tiles, after_band(y) is told that rows
// above y are cut.
template <typename AfterBand>
TCutPicture Cut(const TBitmap& picture, TTilePool* pool, AfterBand after_band) {
  const TTileGrid grid(picture.Width(), picture.Height());
  TCutPicture out;
  out.width = grid.width;
  out.height = grid.height;
  out.alpha = picture.HasAlpha();
  out.hashes.resize(static_cast<size_t>(grid.Count()));
  out.tiles.resize(static_cast<size_t>(grid.Count()));
  out.clear.assign(static_cast<size_t>(grid.Count()), 0);
  // A band's tiles are taken from the pool at once.
  std::vector<char> band_clear;
  std::vector<size_t> band_bytes;
  std::vector<TTilePixels> band;
  for (int32_t p = 0; p < grid.Count(); ++p) {
    const size_t column = static_cast<size_t>(p % grid.cols);
    if (column == 0) {
      band_clear.clear();
      band_bytes.clear();
      for (int32_t q = p; q < p + grid.cols; ++q) {
        const bool clear = ClearWithin(picture, grid.X(q), grid.Y(q), grid.W(q), grid.H(q));
        band_clear.push_back(clear ? 1 : 0);
        band_bytes.push_back(TileBytesOf(grid, q, clear));
      }
      if (pool != nullptr) pool->TakeMany(band_bytes, band);
    }
    const int32_t w = grid.W(p);
    const int32_t h = grid.H(p);
    const bool clear = band_clear[column] != 0;
    const size_t bytes = band_bytes[column];
    TTilePixels tile = pool != nullptr
                           ? std::move(band[column])
                           : TTilePixels(new uint8_t[bytes], TTileReturn{nullptr, bytes});
    CopyTile(picture, grid, p, clear, tile.get());
    out.clear[static_cast<size_t>(p)] = clear ? 1 : 0;
    out.hashes[static_cast<size_t>(p)] = HashTile(tile.get(), w, h, clear);
    out.tiles[static_cast<size_t>(p)] = std::move(tile);
    if ((p + 1) % grid.cols == 0) after_band(grid.Y(p) + h);
  }
  return out;
}

}  // namespace

TCutPicture CutIntoTiles(const TBitmap& picture, TTilePool* pool) {
  return Cut(picture, pool, [](int32_t) {});
}

TCutPicture CutIntoTilesReleasing(TBitmap& picture, TTilePool* pool) {
  // Bytes from the first row (and the first alpha row) given back so far.
  size_t colour = 0, alpha = 0;
  TCutPicture out =
      Cut(picture, pool, [&](int32_t y) { DiscardRowsAbove(picture, y, colour, alpha); });
  picture.ReleaseAbove(0);
  return out;
}

TCutPicture PackTiles(TBitmap& picture, TTileRoom& room, bool release) {
  const TTileGrid grid(picture.Width(), picture.Height());
  TCutPicture out;
  out.width = grid.width;
  out.height = grid.height;
  out.alpha = picture.HasAlpha();
  out.hashes.resize(static_cast<size_t>(grid.Count()));
  out.clear.assign(static_cast<size_t>(grid.Count()), 0);
  out.offsets.resize(static_cast<size_t>(grid.Count()));
  size_t total = 0;
  for (int32_t p = 0; p < grid.Count(); ++p) {
    const bool clear = ClearWithin(picture, grid.X(p), grid.Y(p), grid.W(p), grid.H(p));
    out.clear[static_cast<size_t>(p)] = clear ? 1 : 0;
    out.offsets[static_cast<size_t>(p)] = total;
    total += TileBytesOf(grid, p, clear);
  }
  if (room.size < total) {
    // The old room goes first, so that the two are never held at once.
    room.bytes.reset();
    room.size = 0;
    room.bytes = std::make_unique_for_overwrite<uint8_t[]>(total);
    room.size = total;
  }
  out.packed = room.bytes.get();
  size_t colour = 0, alpha = 0;
  for (int32_t p = 0; p < grid.Count(); ++p) {
    const bool clear = out.clear[static_cast<size_t>(p)] != 0;
    uint8_t* tile = room.bytes.get() + out.offsets[static_cast<size_t>(p)];
    CopyTile(picture, grid, p, clear, tile);
    out.hashes[static_cast<size_t>(p)] = HashTile(tile, grid.W(p), grid.H(p), clear);
    if (release && (p + 1) % grid.cols == 0) {
      DiscardRowsAbove(picture, grid.Y(p) + grid.H(p), colour, alpha);
    }
  }
  if (release) picture.ReleaseAbove(0);
  return out;
}

uint64_t TTileStore::MostBytes(int32_t width, int32_t height, bool alpha) {
  const TTileGrid grid(width, height);
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * (alpha ? 4 : 3) +
         static_cast<uint64_t>(grid.Count()) * kTileOverheadBytes + ListBytes(grid);
}

TTileStore::TTileStore(int32_t width, int32_t height) : grid_(width, height) {}

bool TTileStore::Same(uint32_t id, const TCutPicture& picture, int32_t p) const {
  const TTile& tile = tiles_[id];
  const bool clear = picture.clear[static_cast<size_t>(p)] != 0;
  return tile.w == grid_.W(p) && tile.h == grid_.H(p) && tile.alpha == clear &&
         std::memcmp(tile.pixels.get(), picture.Pixels(p), TileBytesOf(grid_, p, clear)) == 0;
}

TTileStore::TLookup TTileStore::Look(const TCutPicture& picture) const {
  TLookup out;
  const int32_t count = grid_.Count();
  out.ids.assign(static_cast<size_t>(count), kNew);
  out.same_as.assign(static_cast<size_t>(count), -1);
  out.new_bytes = ListBytes(grid_);
  // New contents of this picture by hash, so that a content repeated within
  // it is counted once.
  std::unordered_multimap<uint64_t, int32_t> fresh;
  for (int32_t p = 0; p < count; ++p) {
    const uint64_t h = picture.hashes[static_cast<size_t>(p)];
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
      const int32_t first = q->second;
      const bool clear = picture.clear[static_cast<size_t>(p)] != 0;
      if (grid_.W(first) == grid_.W(p) && grid_.H(first) == grid_.H(p) &&
          picture.clear[static_cast<size_t>(first)] == picture.clear[static_cast<size_t>(p)] &&
          std::memcmp(picture.Pixels(first), picture.Pixels(p), TileBytesOf(grid_, p, clear)) ==
              0) {
        out.same_as[static_cast<size_t>(p)] = first;
        break;
      }
    }
    if (q != q_end) continue;
    fresh.emplace(h, p);
    out.new_bytes += TileBytes(p, picture.clear[static_cast<size_t>(p)] != 0);
  }
  return out;
}

std::vector<uint32_t> TTileStore::Add(TCutPicture& picture, TLookup lookup, TTilePool* pool) {
  std::vector<uint32_t> ids = std::move(lookup.ids);
  bytes_ += ListBytes(grid_);
  if (picture.packed != nullptr) {
    // The new tiles' room, taken at once, and their pixels from the buffer.
    std::vector<int32_t> fresh;
    std::vector<size_t> fresh_bytes;
    for (int32_t p = 0; p < grid_.Count(); ++p) {
      if (ids[static_cast<size_t>(p)] != kNew || lookup.same_as[static_cast<size_t>(p)] >= 0) {
        continue;
      }
      fresh.push_back(p);
      fresh_bytes.push_back(TileBytesOf(grid_, p, picture.clear[static_cast<size_t>(p)] != 0));
    }
    std::vector<TTilePixels> room;
    if (pool != nullptr) {
      pool->TakeMany(fresh_bytes, room);
    } else {
      for (size_t bytes : fresh_bytes) {
        room.emplace_back(new uint8_t[bytes], TTileReturn{nullptr, bytes});
      }
    }
    picture.tiles.resize(static_cast<size_t>(grid_.Count()));
    for (size_t k = 0; k < fresh.size(); ++k) {
      std::memcpy(room[k].get(), picture.Pixels(fresh[k]), fresh_bytes[k]);
      picture.tiles[static_cast<size_t>(fresh[k])] = std::move(room[k]);
    }
  }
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
        tile.alpha = picture.clear[static_cast<size_t>(p)] != 0;
        tile.hash = picture.hashes[static_cast<size_t>(p)];
        tile.pixels = std::move(picture.tiles[static_cast<size_t>(p)]);
        by_hash_.emplace(tile.hash, id);
        ++live_;
        bytes_ += TileBytes(p, tile.alpha);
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
    freed += TileBytes(p, tile.alpha);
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

void TTileStore::CopyAlphaRows(const uint32_t* ids, int32_t y0, int32_t y1, uint8_t* out) const {
  const size_t row_bytes = static_cast<size_t>(grid_.width);
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t tile_row = y / kTileSize;
    const int32_t in_tile = y % kTileSize;
    uint8_t* dst = out + static_cast<size_t>(y - y0) * row_bytes;
    for (int32_t c = 0; c < grid_.cols; ++c) {
      const int32_t p = tile_row * grid_.cols + c;
      const size_t bytes = static_cast<size_t>(grid_.W(p));
      const uint8_t* alpha = Alpha(ids[static_cast<size_t>(p)]);
      if (alpha == nullptr) {
        std::memset(dst + grid_.X(p), 0xFF, bytes);
      } else {
        std::memcpy(dst + grid_.X(p), alpha + static_cast<size_t>(in_tile) * bytes, bytes);
      }
    }
  }
}

bool TTileStore::AnyAlpha(const uint32_t* ids) const {
  for (int32_t p = 0; p < grid_.Count(); ++p) {
    if (tiles_[ids[static_cast<size_t>(p)]].alpha) return true;
  }
  return false;
}

void TTileStore::Rebuild(const uint32_t* ids, TBitmap& out) const {
  // Reset keeps the room out holds, so a scratch picture of the same size
  // is reused, and drops whatever alpha plane it had: the tiles are the
  // whole picture, and a plane left from the last picture read into out
  // would make this one transparent where it is not.
  out.Reset(grid_.width, grid_.height, TPixelFormat::pf24bit);
  if (grid_.width == 0 || grid_.height == 0) return;
  CopyRows(ids, 0, grid_.height, out.ScanLine(0));
  if (AnyAlpha(ids)) {
    out.EnableAlpha();
    CopyAlphaRows(ids, 0, grid_.height, out.AlphaLine(0));
  }
}

}  // namespace vorel
