/*
 * Holds input pictures as tiles shared between pictures of one size, and charges the budget only
 * for tiles a store did not have yet. Offer finds or makes the store for the size, asks it what
 * the picture would add, and commits only if that fits; Drop takes off what the store releases.
 * Readers that find a picture not held load its file instead.
 */
#include "encoder/picture_cache.h"

#include <algorithm>
#include <utility>

#include "raster/picture_file.h"

namespace vorel {

TPictureCache::TPictureCache(int32_t count, uint64_t budget_bytes)
    : requested_(budget_bytes),
      entries_(static_cast<size_t>(std::max(count, 0))),
      sizes_(static_cast<size_t>(std::max(count, 0))) {}

// Alpha, once noted, stays set for an input, while width and height take the latest values.
// largest_ and most_ only grow, so the budget never shrinks.
void TPictureCache::NoteSize(int32_t id, int32_t width, int32_t height, bool alpha) {
  Size& size = sizes_[static_cast<size_t>(id)];
  size.known = true;
  size.alpha = size.alpha || alpha;
  size.width = width;
  size.height = height;
  largest_ = std::max(largest_, PictureBytes(width, height, size.alpha));
  most_ = std::max(most_, TTileStore::MostBytes(width, height, size.alpha));
}

void TPictureCache::NoteReadWork(int32_t id, uint64_t bytes) {
  sizes_[static_cast<size_t>(id)].read_work = bytes;
}

// With 10 MB requested and a most_ of 5 MB, the budget is 15 MB; it can rise as larger sizes are
// noted.
uint64_t TPictureCache::Budget() const { return std::max(requested_, 3 * most_); }

bool TPictureCache::Offer(int32_t id, std::unique_ptr<TBitmap> picture, uint64_t keep_free) {
  TCutPicture cut = CutIntoTiles(*picture, &pool_);
  // The whole picture is freed before its tiles are offered, so the two do not stay in memory
  // together.
  picture.reset();
  return Offer(id, std::move(cut), keep_free);
}

bool TPictureCache::Offer(int32_t id, TCutPicture picture, uint64_t keep_free) {
  const int32_t w = picture.width;
  const int32_t h = picture.height;
  // The size is noted before any refusal, so it is known even for a picture that is not taken, and
  // the budget tested below already allows for it.
  NoteSize(id, w, h, picture.alpha);
  if (Holds(id)) return false;
  size_t s = 0;
  while (s < stores_.size() && (stores_[s]->Grid().width != w || stores_[s]->Grid().height != h)) {
    ++s;
  }
  if (s == stores_.size()) stores_.push_back(std::make_unique<TTileStore>(w, h));
  TTileStore& store = *stores_[s];
  TTileStore::TLookup lookup = store.Look(picture);
  const uint64_t bytes = lookup.new_bytes;
  // Subtracting after the first test avoids both unsigned wrap and an overflowing sum. With 100
  // bytes free, 70 new and 40 to keep free, 40 > 30 refuses the picture.
  if (bytes > Free() || keep_free > Free() - bytes) return false;
  auto entry = std::make_unique<Entry>();
  entry->store = static_cast<int32_t>(s);
  // lookup is given away here, which is why its byte count was copied out above.
  entry->tiles = store.Add(picture, std::move(lookup), &pool_);
  entries_[static_cast<size_t>(id)] = std::move(entry);
  used_ += bytes;
  // The tiles the store had already go back at once.
  pool_.GiveAll(picture.tiles);
  return true;
}

const TTileStore& TPictureCache::StoreOf(int32_t id) const {
  return *stores_[static_cast<size_t>(entries_[static_cast<size_t>(id)]->store)];
}

void TPictureCache::Rebuild(int32_t id, TBitmap& out) const {
  StoreOf(id).Rebuild(TilesOf(id), out);
}

void TPictureCache::Drop(int32_t id) {
  auto& entry = entries_[static_cast<size_t>(id)];
  if (entry == nullptr) return;
  // Only what the store reports as released comes off used_; tiles shared with another held
  // picture stay charged.
  used_ -= stores_[static_cast<size_t>(entry->store)]->Release(entry->tiles);
  entry.reset();
}

void LoadInput(const TPictureCache& cache, const std::string& path, TBitmap& picture) {
  LoadPicture(picture, path);
  if (cache.DropAlpha) picture.DropAlpha();
}

void LoadInput(const TPictureCache& cache, const std::string& path, TBitmap& picture,
               std::vector<uint8_t>& file_bytes) {
  LoadPicture(picture, path, file_bytes);
  if (cache.DropAlpha) picture.DropAlpha();
}

const TBmpLines& HeldOrLoaded(const TPictureCache& cache, int32_t id, const std::string& path,
                              TBitmap& scratch, TBmpLines& scratch_lines) {
  if (cache.Holds(id)) {
    cache.Rebuild(id, scratch);
  } else {
    LoadInput(cache, path, scratch);
  }
  // Attached after either branch has filled scratch, so the lines match its final size. The rows
  // last only until scratch is used again.
  scratch_lines.Attach(scratch);
  return scratch_lines;
}

}  // namespace vorel
