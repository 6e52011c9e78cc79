// The decoded input pictures of one encode, held by input position while
// they fit the memory budget, and the workers of the run. Every stage takes
// a picture from here when it is held and reads its file otherwise.
#ifndef VOREL_ENCODER_PICTURE_CACHE_H_
#define VOREL_ENCODER_PICTURE_CACHE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/parallel_work.h"
#include "raster/bitmap.h"

namespace vorel {

// Entries are added and dropped only on the command's thread, between the
// parallel steps that read them; workers only read held entries.
class TPictureCache {
 public:
  // count input pictures; budget_bytes is raised to three of the largest
  // pictures noted, so that a pair and one more always fit.
  TPictureCache(int32_t count, uint64_t budget_bytes);

  static uint64_t PictureBytes(int32_t width, int32_t height) {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3;
  }

  // Records the size of input id, held or not.
  void NoteSize(int32_t id, int32_t width, int32_t height);
  bool KnowsSize(int32_t id) const { return sizes_[static_cast<size_t>(id)].known; }
  int32_t Width(int32_t id) const { return sizes_[static_cast<size_t>(id)].width; }
  int32_t Height(int32_t id) const { return sizes_[static_cast<size_t>(id)].height; }
  uint64_t LargestPicture() const { return largest_; }

  // Holds picture as input id when it fits in what the budget leaves with
  // keep_free bytes still free (room for the picture decoded next); returns
  // whether it does. The picture is converted to 24-bit.
  bool Offer(int32_t id, std::unique_ptr<TBitmap> picture, uint64_t keep_free = 0);
  // The rows of held picture id, or nullptr.
  const TBmpLines* Find(int32_t id) const { return entries_[static_cast<size_t>(id)].get(); }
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
        if (Find(id) != nullptr && (pass == 1 || !keep(id))) Drop(id);
      }
    }
  }

 private:
  struct Entry : TBmpLines {
    std::unique_ptr<TBitmap> picture;
  };
  struct Size {
    bool known = false;
    int32_t width = 0;
    int32_t height = 0;
  };
  uint64_t requested_;
  uint64_t largest_ = 0;
  uint64_t used_ = 0;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<Size> sizes_;
};

// What the stages of one encode share.
struct TEncodeContext {
  TPictureCache& Cache;
  TWorkers& Workers;
};

// The rows of input id: the held picture, or the file at path loaded into
// scratch (and attached to scratch_lines). Raises what LoadPicture raises.
const TBmpLines& HeldOrLoaded(const TPictureCache& cache, int32_t id, const std::string& path,
                              TBitmap& scratch, TBmpLines& scratch_lines);

}  // namespace vorel

#endif  // VOREL_ENCODER_PICTURE_CACHE_H_
