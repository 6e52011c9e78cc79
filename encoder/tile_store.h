// Pictures of one size kept as tiles: each picture is cut into squares of
// kTileSize (the last column and row smaller), each distinct tile content is
// held once, and a picture becomes the list of its tiles' IDs by position.
// Pictures made of a few variants per region then cost little more than
// their distinct tiles, and the pairs of a size group can be counted tile by
// tile (tile_compare.h).
//
// Contents are found by a hash and confirmed by an exact compare, so two
// tiles share an ID exactly when their pixels are equal. A tile is released
// when the last picture using it is.
#ifndef VOREL_ENCODER_TILE_STORE_H_
#define VOREL_ENCODER_TILE_STORE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "raster/bitmap.h"

namespace vorel {

inline constexpr int32_t kTileSize = 32;

// Where the tiles of a width x height picture lie; position p is column
// p % cols of row p / cols.
struct TTileGrid {
  TTileGrid(int32_t w, int32_t h)
      : width(w),
        height(h),
        cols((w + kTileSize - 1) / kTileSize),
        rows((h + kTileSize - 1) / kTileSize) {}
  int32_t Count() const { return cols * rows; }
  int32_t X(int32_t p) const { return (p % cols) * kTileSize; }
  int32_t Y(int32_t p) const { return (p / cols) * kTileSize; }
  int32_t W(int32_t p) const { return std::min(kTileSize, width - X(p)); }
  int32_t H(int32_t p) const { return std::min(kTileSize, height - Y(p)); }
  int32_t width, height, cols, rows;
};

class TTilePool;

// Gives a tile's pixels back to the pool they came from, or to the heap.
struct TTileReturn {
  TTilePool* pool = nullptr;
  size_t bytes = 0;
  void operator()(uint8_t* pixels) const;
};
using TTilePixels = std::unique_ptr<uint8_t[], TTileReturn>;

// Room for tiles, taken from large blocks: a tile of its own from the heap
// would grow the heap of the worker that cuts it a page at a time, and the
// workers would wait on each other for every page. Safe to use from several
// threads; it must outlive the pixels it gives.
class TTilePool {
 public:
  TTilePool() = default;
  TTilePool(const TTilePool&) = delete;
  TTilePool& operator=(const TTilePool&) = delete;
  TTilePixels Take(size_t bytes);
  // Takes a tile of bytes[i] bytes into out[i] for every i, under one lock:
  // the workers cutting pictures at once would otherwise wait on each
  // other for every tile.
  void TakeMany(const std::vector<size_t>& bytes, std::vector<TTilePixels>& out);
  // Gives back every tile of tiles that came from this pool, under one
  // lock, and leaves tiles empty.
  void GiveAll(std::vector<TTilePixels>& tiles);
  // The bytes of tiles given back since the last DiscardFree: resident
  // memory the budget does not count.
  uint64_t FreeBytes();
  // Hands the pages of the tiles given back to the system; the tiles stay
  // on their free lists and read as zeros when taken again.
  void DiscardFree();

 private:
  friend struct TTileReturn;
  void Give(uint8_t* pixels, size_t bytes);
  // Take and Give with the lock held.
  uint8_t* TakeLocked(size_t bytes);
  void GiveLocked(uint8_t* pixels, size_t bytes);
  struct TClass {
    size_t bytes = 0;
    std::vector<uint8_t*> free;
    uint8_t* next = nullptr;
    size_t left = 0;  // tiles from next on in the last block
  };
  std::mutex mutex_;
  uint64_t free_bytes_ = 0;
  std::vector<TClass> classes_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

// A picture cut into its tiles by position, each tile's pixels on their own
// (rows of its width * 3 bytes, one after the other; then, for a tile of a
// transparent picture where some pixel is less than opaque, rows of its
// width of alpha) with its hash. A tile that is opaque throughout holds no
// alpha, so it is the same tile as in an opaque picture. Made by a worker
// beside the store, so that the store only keeps the tiles it has not got
// and copies nothing.
//
// A picture packed into one buffer (PackTiles) has no tiles of its own:
// its tiles lie one after the other in packed, each at its offset, and the
// store copies only those it has not got (Add). Most tiles of a set of
// similar pictures are already held, so the tiles of each picture cost no
// room of their own, and the buffer is reused for the next picture.
struct TCutPicture {
  int32_t width = 0;
  int32_t height = 0;
  bool alpha = false;  // the picture has an alpha plane
  std::vector<uint64_t> hashes;
  std::vector<TTilePixels> tiles;   // empty when packed
  std::vector<uint8_t> clear;       // 1 where the tile holds alpha
  const uint8_t* packed = nullptr;  // must outlive the cut's use
  std::vector<size_t> offsets;      // of each tile in packed
  // Tile p's pixels, laid out as a tile's.
  const uint8_t* Pixels(int32_t p) const {
    return packed != nullptr ? packed + offsets[static_cast<size_t>(p)]
                             : tiles[static_cast<size_t>(p)].get();
  }
};
// picture is 24-bit rows (as every TBitmap holds them) and its alpha plane,
// if any; the tiles come from pool, or from the heap without one.
TCutPicture CutIntoTiles(const TBitmap& picture, TTilePool* pool = nullptr);
// The same for a picture not needed afterwards: the pages of its rows go
// back to the system as each row of tiles is cut, so that the tiles and the
// picture never hold it twice. picture is left empty.
TCutPicture CutIntoTilesReleasing(TBitmap& picture, TTilePool* pool = nullptr);
// Room for a picture's tiles packed one after the other, used again picture
// after picture. Its pages are touched only as tiles are packed into them.
struct TTileRoom {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};
// The same into room, one tile after the other (room grows as it must and
// keeps its size, so that a room used again takes no fresh memory), with
// packed = room.bytes. With release, picture's rows go back to the system
// as they are packed, and picture is left empty, as CutIntoTilesReleasing
// leaves it.
TCutPicture PackTiles(TBitmap& picture, TTileRoom& room, bool release = false);

class TTileStore {
 public:
  // Bytes a tile costs beside its pixels: its entry and its place in the
  // index.
  static constexpr uint64_t kTileOverheadBytes = 64;
  // Bytes of a picture's list of tile IDs.
  static uint64_t ListBytes(const TTileGrid& grid) {
    return static_cast<uint64_t>(grid.Count()) * sizeof(uint32_t);
  }
  // The most a width x height picture can cost: every tile new, with alpha
  // when the picture has it.
  static uint64_t MostBytes(int32_t width, int32_t height, bool alpha = false);

  TTileStore(int32_t width, int32_t height);
  TTileStore(const TTileStore&) = delete;
  TTileStore& operator=(const TTileStore&) = delete;

  const TTileGrid& Grid() const { return grid_; }

  // A picture looked up: the ID of each tile already held, or kNew.
  static constexpr uint32_t kNew = ~0u;
  struct TLookup {
    std::vector<uint32_t> ids;
    // For a new tile, the first position of the picture with the same
    // content, or -1 where it is that first position.
    std::vector<int32_t> same_as;
    uint64_t new_bytes = 0;  // what Add costs, its list included
  };
  // picture is of the store's size.
  TLookup Look(const TCutPicture& picture) const;
  // Adds the tiles Look found new, taking their pixels from picture (from
  // a packed picture copied into room from pool, or from the heap without
  // one), and takes a use of every tile; returns the picture's IDs. Nothing
  // may be added or released in between.
  std::vector<uint32_t> Add(TCutPicture& picture, TLookup lookup, TTilePool* pool = nullptr);
  // Gives back a use of each ID; returns the bytes freed, its list included.
  uint64_t Release(const std::vector<uint32_t>& ids);

  // The pixels of tile id: rows of TileWidth * 3 bytes, one after the other.
  const uint8_t* Pixels(uint32_t id) const { return tiles_[id].pixels.get(); }
  // Its alpha: rows of TileWidth bytes, or nullptr for a tile that is opaque
  // throughout.
  const uint8_t* Alpha(uint32_t id) const {
    const TTile& tile = tiles_[id];
    return tile.alpha ? tile.pixels.get() + static_cast<size_t>(tile.w) * tile.h * 3 : nullptr;
  }
  // Whether any tile of ids holds alpha: the picture is transparent.
  bool AnyAlpha(const uint32_t* ids) const;
  // One more than the highest ID in use.
  uint32_t IdLimit() const { return static_cast<uint32_t>(tiles_.size()); }
  // Tiles held and what they cost, pixels and entries.
  uint32_t TileCount() const { return live_; }
  uint64_t Bytes() const { return bytes_; }

  // The picture of ids, whole (24-bit with an alpha plane exactly when a
  // tile holds alpha, whatever out held before; out's room is reused) or as
  // rows y0 .. y1 - 1 into out, each width * 3 bytes, one after the other;
  // or its alpha rows, each width bytes (255 for opaque tiles).
  void Rebuild(const uint32_t* ids, TBitmap& out) const;
  void CopyRows(const uint32_t* ids, int32_t y0, int32_t y1, uint8_t* out) const;
  void CopyAlphaRows(const uint32_t* ids, int32_t y0, int32_t y1, uint8_t* out) const;

 private:
  struct TTile {
    TTilePixels pixels;
    uint64_t hash = 0;
    uint32_t uses = 0;
    uint8_t w = 0;
    uint8_t h = 0;
    bool alpha = false;  // alpha rows follow the colour rows
  };
  bool Same(uint32_t id, const TCutPicture& picture, int32_t p) const;
  uint64_t TileBytes(int32_t p, bool alpha) const {
    return static_cast<uint64_t>(grid_.W(p)) * static_cast<uint64_t>(grid_.H(p)) * (alpha ? 4 : 3) +
           kTileOverheadBytes;
  }

  TTileGrid grid_;
  std::vector<TTile> tiles_;
  std::vector<uint32_t> free_ids_;
  std::unordered_multimap<uint64_t, uint32_t> by_hash_;
  uint32_t live_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace vorel

#endif  // VOREL_ENCODER_TILE_STORE_H_
