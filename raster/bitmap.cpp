#include "raster/bitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/error.h"

namespace vorel {

void CheckPictureSize(int64_t width, int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width < 0 || height < 0) {
    throw VorelError(TErrorKind::kBadInput, "画像の大きさ " + size + " は正しくありません");
  }
  // Each side is bounded too, so that a picture 0 pixels wide cannot ask for
  // a huge row table. Dividing keeps the product test exact.
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  if (w > kMaxPixels || h > kMaxPixels || (w != 0 && h > kMaxPixels / w)) {
    throw VorelError(TErrorKind::kBadInput, "画像の大きさ " + size + " は大きすぎます (上限 " +
                                                std::to_string(kMaxPixels) + " 画素)");
  }
}

void TBitmap::SetSize(int32_t w, int32_t h) {
  if (w == width_ && h == height_) return;
  CheckPictureSize(w, h);
  const size_t new_stride = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> data(new_stride * static_cast<size_t>(h), 0xFF);
  const size_t keep_bytes = std::min(new_stride, Stride());
  const int32_t keep_rows = std::min(h, height_);
  if (keep_bytes > 0) {
    for (int32_t y = 0; y < keep_rows; ++y) {
      std::memcpy(data.data() + static_cast<size_t>(y) * new_stride, ScanLine(y), keep_bytes);
    }
  }
  if (!alpha_.empty()) {
    // Added pixels are opaque, as they are white.
    std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF);
    const size_t keep = static_cast<size_t>(std::min(w, width_));
    for (int32_t y = 0; y < keep_rows && keep > 0; ++y) {
      std::memcpy(alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(w), AlphaLine(y),
                  keep);
    }
    alpha_ = std::move(alpha);
  }
  data_ = std::move(data);
  width_ = w;
  height_ = h;
}

void TBitmap::EnableAlpha() {
  if (!alpha_.empty()) return;
  alpha_.assign(PixelCount(), 0xFF);
}

void TBitmap::DropAlpha() { alpha_ = std::vector<uint8_t>(); }

bool TBitmap::DropAlphaIfOpaque() {
  if (std::all_of(alpha_.begin(), alpha_.end(), [](uint8_t a) { return a == 0xFF; })) DropAlpha();
  return HasAlpha();
}

void TBitmap::Reset(int32_t w, int32_t h, TPixelFormat f) {
  CheckPictureSize(w, h);
  const size_t bytes = static_cast<size_t>(w) * 3 * static_cast<size_t>(h);
  // Room already held is used again when the new picture fills at least
  // half of it: no fresh pages to fault in and clear. Otherwise the old
  // pixels are dropped first, so that a large picture is never held twice.
  if (bytes > data_.capacity() || bytes < data_.capacity() / 2) data_ = std::vector<uint8_t>();
  DropAlpha();
  deep_ = false;
  width_ = 0;
  height_ = 0;
  data_.resize(bytes);
  width_ = w;
  height_ = h;
  format_ = f;
}

void TBitmap::ResetFilled(int32_t w, int32_t h, uint8_t value) {
  Reset(w, h, TPixelFormat::pf24bit);
  if (!data_.empty()) std::memset(data_.data(), value, data_.size());
}

void TBitmap::ReleaseAbove(size_t bytes) {
  if (data_.capacity() > bytes) {
    data_ = std::vector<uint8_t>();
    DropAlpha();
    width_ = 0;
    height_ = 0;
  }
}

TBitmap TPicturePool::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_.empty()) return TBitmap();
  TBitmap picture = std::move(free_.back());
  free_.pop_back();
  bytes_ -= picture.Capacity();
  return picture;
}

void TPicturePool::Give(TBitmap&& picture) {
  const size_t room = picture.Capacity();
  if (room == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes_ + room > max_bytes_) return;
  bytes_ += room;
  free_.push_back(std::move(picture));
}

void SplitBgra(const uint8_t* bgra, int64_t pixels, uint8_t* bgr, uint8_t* alpha) {
  for (int64_t x = 0; x < pixels; ++x) {
    bgr[3 * x] = bgra[4 * x];
    bgr[3 * x + 1] = bgra[4 * x + 1];
    bgr[3 * x + 2] = bgra[4 * x + 2];
    alpha[x] = bgra[4 * x + 3];
  }
}

void JoinBgra(const uint8_t* bgr, const uint8_t* alpha, int64_t pixels, uint8_t* bgra) {
  for (int64_t x = 0; x < pixels; ++x) {
    bgra[4 * x] = bgr[3 * x];
    bgra[4 * x + 1] = bgr[3 * x + 1];
    bgra[4 * x + 2] = bgr[3 * x + 2];
    bgra[4 * x + 3] = alpha == nullptr ? 255 : alpha[x];
  }
}

void TBmpLines::Attach(TBitmap& bitmap) {
  // The pixels are held as 24-bit whatever the source was, so converting
  // only drops the tag of the source format.
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  const int32_t height = bitmap.Height();
  Lines.assign(static_cast<size_t>(height), nullptr);
  for (int32_t y = 0; y < height; ++y) Lines[static_cast<size_t>(y)] = bitmap.ScanLine(y);
  Bitmap = &bitmap;
}

}  // namespace vorel
