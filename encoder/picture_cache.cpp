#include "encoder/picture_cache.h"

#include <algorithm>
#include <utility>

#include "raster/picture_file.h"

namespace vorel {

TPictureCache::TPictureCache(int32_t count, uint64_t budget_bytes)
    : requested_(budget_bytes),
      entries_(static_cast<size_t>(std::max(count, 0))),
      sizes_(static_cast<size_t>(std::max(count, 0))) {}

void TPictureCache::NoteSize(int32_t id, int32_t width, int32_t height) {
  Size& size = sizes_[static_cast<size_t>(id)];
  size.known = true;
  size.width = width;
  size.height = height;
  largest_ = std::max(largest_, PictureBytes(width, height));
}

uint64_t TPictureCache::Budget() const { return std::max(requested_, 3 * largest_); }

bool TPictureCache::Offer(int32_t id, std::unique_ptr<TBitmap> picture, uint64_t keep_free) {
  NoteSize(id, picture->Width(), picture->Height());
  const uint64_t bytes = PictureBytes(picture->Width(), picture->Height());
  if (Find(id) != nullptr || bytes > Free() || keep_free > Free() - bytes) return false;
  auto entry = std::make_unique<Entry>();
  entry->picture = std::move(picture);
  entry->Attach(*entry->picture);
  entries_[static_cast<size_t>(id)] = std::move(entry);
  used_ += bytes;
  return true;
}

void TPictureCache::Drop(int32_t id) {
  auto& entry = entries_[static_cast<size_t>(id)];
  if (entry == nullptr) return;
  used_ -= PictureBytes(entry->picture->Width(), entry->picture->Height());
  entry.reset();
}

const TBmpLines& HeldOrLoaded(const TPictureCache& cache, int32_t id, const std::string& path,
                              TBitmap& scratch, TBmpLines& scratch_lines) {
  if (const TBmpLines* held = cache.Find(id)) return *held;
  LoadPicture(scratch, path);
  scratch_lines.Attach(scratch);
  return scratch_lines;
}

}  // namespace vorel
