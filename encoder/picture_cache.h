// The decoded input pictures of one encode, held by input position while
// they fit the memory budget, and the workers of the run. Every stage takes
// a picture from here when it is held and reads its file otherwise.
//
// Pictures are held as tiles, in one tile store per size (tile_store.h): the
// budget counts each distinct tile once, so a group of pictures made of a
// few variants per region costs little more than one picture, and a stage
// rebuilds the picture, or the rows it needs, from its tiles.
#ifndef VOREL_ENCODER_PICTURE_CACHE_H_
#define VOREL_ENCODER_PICTURE_CACHE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/parallel_work.h"
#include "encoder/tile_store.h"
#include "raster/bitmap.h"
#include "raster/picture_digest.h"

namespace vorel {

// Entries are added and dropped only on the command's thread, between the
// parallel steps that read them; workers only read held entries.
class TPictureCache {
 public:
  // count input pictures; budget_bytes is raised to what three of the
  // largest pictures noted cost at most, so that a pair and one more always
  // fit.
  TPictureCache(int32_t count, uint64_t budget_bytes);

  // What a picture costs whole: 24-bit rows, and its alpha plane when it has
  // one.
  static uint64_t PictureBytes(int32_t width, int32_t height, bool alpha = false) {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * (alpha ? 4 : 3);
  }

  // Records the size of input id, held or not, and whether it has
  // transparency (an alpha plane with some pixel less than opaque). Its
  // tiles then hold its alpha where it is not opaque.
  void NoteSize(int32_t id, int32_t width, int32_t height, bool alpha = false);
  bool HasAlpha(int32_t id) const { return sizes_[static_cast<size_t>(id)].alpha; }

  // Set before the run: inputs are read without their alpha (LoadInput), as
  // opaque pictures.
  bool DropAlpha = false;
  bool KnowsSize(int32_t id) const { return sizes_[static_cast<size_t>(id)].known; }
  int32_t Width(int32_t id) const { return sizes_[static_cast<size_t>(id)].width; }
  int32_t Height(int32_t id) const { return sizes_[static_cast<size_t>(id)].height; }
  uint64_t LargestPicture() const { return largest_; }
  // What a reader of input id takes beside the picture (TReadCost), as its
  // file's head told size grouping; 0 when it was not told.
  void NoteReadWork(int32_t id, uint64_t bytes);
  uint64_t ReadWork(int32_t id) const { return sizes_[static_cast<size_t>(id)].read_work; }

  // Holds picture as input id when its tiles not held yet fit in what the
  // budget leaves with keep_free bytes still free (room for the picture
  // decoded next); returns whether it does. The picture is cut into tiles
  // here, or was cut by the caller (CutIntoTiles), or packed by the caller
  // (PackTiles): then only the tiles the cache takes are copied from it.
  bool Offer(int32_t id, std::unique_ptr<TBitmap> picture, uint64_t keep_free = 0);
  bool Offer(int32_t id, TCutPicture picture, uint64_t keep_free);
  // Where the tiles of the pictures offered come from; for CutIntoTiles.
  TTilePool& Pool() { return pool_; }
  bool Holds(int32_t id) const { return entries_[static_cast<size_t>(id)] != nullptr; }
  // The store and tile IDs of held picture id; only while it is held.
  const TTileStore& StoreOf(int32_t id) const;
  const uint32_t* TilesOf(int32_t id) const {
    return entries_[static_cast<size_t>(id)]->tiles.data();
  }
  // Held picture id, whole and 24-bit with its alpha plane if it has
  // transparency, into out.
  void Rebuild(int32_t id, TBitmap& out) const;
  // Gives back id's tiles; those no other held picture uses are freed.
  void Drop(int32_t id);

  uint64_t Budget() const;
  uint64_t Used() const { return used_; }
  uint64_t Free() const { return Budget() > used_ ? Budget() - used_ : 0; }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

  // Drops held pictures, those for which keep(id) is false first and the
  // highest positions first, until bytes are free or nothing is held.
  template <typename Keep>
  void MakeRoom(uint64_t bytes, Keep keep) {
    for (int pass = 0; pass < 2 && Free() < bytes; ++pass) {
      for (int32_t id = Count() - 1; id >= 0 && Free() < bytes; --id) {
        if (Holds(id) && (pass == 1 || !keep(id))) Drop(id);
      }
    }
  }

 private:
  struct Entry {
    int32_t store = 0;
    std::vector<uint32_t> tiles;
  };
  struct Size {
    bool known = false;
    bool alpha = false;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t read_work = 0;
  };
  uint64_t requested_;
  uint64_t largest_ = 0;
  uint64_t most_ = 0;  // what the largest picture costs at most
  uint64_t used_ = 0;
  TTilePool pool_;  // before the stores, which hold its tiles
  std::vector<std::unique_ptr<TTileStore>> stores_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<Size> sizes_;
};

// What the stages of one encode share.
struct TEncodeContext {
  TPictureCache& Cache;
  TWorkers& Workers;
  int32_t DeepInputs = 0;          // inputs of more than 8 bits per sample, read as 8
  int32_t UnreadableInput = -1;    // the input size grouping could not read, if any
  std::string UnreadableReason{};  // why, without the path in front
  // With DigestInputs, the pixels of every input as size grouping read them
  // (LoadInput), by input position: what a rebuilt picture is checked
  // against. Empty otherwise.
  bool DigestInputs = false;
  std::vector<TPictureDigest> Digests{};
};

// Input picture path, loaded into picture as the run reads its inputs:
// without alpha when cache.DropAlpha is set. Raises what LoadPicture raises.
void LoadInput(const TPictureCache& cache, const std::string& path, TBitmap& picture);
// The same reading the file into file_bytes, whose room is reused.
void LoadInput(const TPictureCache& cache, const std::string& path, TBitmap& picture,
               std::vector<uint8_t>& file_bytes);

// The rows of input id: the held picture rebuilt into scratch, or the file
// at path loaded into it (LoadInput), attached to scratch_lines. Raises what
// LoadPicture raises.
const TBmpLines& HeldOrLoaded(const TPictureCache& cache, int32_t id, const std::string& path,
                              TBitmap& scratch, TBmpLines& scratch_lines);

}  // namespace vorel

#endif  // VOREL_ENCODER_PICTURE_CACHE_H_
