// TBitmap: the one picture type of the system, and TBmpLines, its row access.
//
// Pixels are held as 24-bit rows of blue, green, red, row 0 at the top, each
// row Width*3 bytes long. A picture loaded from a file remembers the pixel
// format of its source in PixelFormat(); since the colours are already held
// as 24-bit, converting to pf24bit only changes that tag.
//
// A picture with transparency also holds an alpha plane: one byte a pixel,
// rows of Width bytes, 0 clear to 255 opaque. The colour rows stay what the
// opaque picture holds, so every colour-only path reads them unchanged; a
// picture without the plane is opaque (alpha 255 everywhere). Readers fill
// the plane through EnableAlpha and AlphaLine, and drop it again with
// DropAlphaIfOpaque, so that alpha 255 everywhere counts as opaque.
#ifndef VOREL_RASTER_BITMAP_H_
#define VOREL_RASTER_BITMAP_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vorel {

enum class TPixelFormat { pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit };

// The largest picture any reader, canvas or resize accepts: 2^28 pixels
// (768 MiB of 24-bit pixels). Larger sizes fail before anything is allocated.
inline constexpr uint64_t kMaxPixels = UINT64_C(1) << 28;

// Raises VorelError when a side is negative, or a side or width x height is
// above kMaxPixels.
void CheckPictureSize(int64_t width, int64_t height);

class TBitmap {
 public:
  TBitmap() = default;  // 0 x 0, pf24bit

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Resizing keeps the pixels inside both sizes at their place; new pixels
  // are white. Raises VorelError beyond kMaxPixels.
  void SetWidth(int32_t w) { SetSize(w, height_); }
  void SetHeight(int32_t h) { SetSize(width_, h); }
  void SetSize(int32_t w, int32_t h);

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat f) { format_ = f; }

  // Copies size, format and pixels; the two stay independent.
  void Assign(const TBitmap& other) { *this = other; }

  // Row y (0 = top): Width()*3 bytes of B, G, R.
  uint8_t* ScanLine(int32_t y) { return data_.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* ScanLine(int32_t y) const {
    return data_.data() + static_cast<size_t>(y) * Stride();
  }
  size_t Stride() const { return static_cast<size_t>(width_) * 3; }

  // Replaces the picture by w x h pixels in the given format, contents
  // undefined and opaque; for readers that fill every row themselves. The room the
  // picture holds is used again when the new size fills at least half of it,
  // so that a picture kept for reuse costs no fresh memory.
  void Reset(int32_t w, int32_t h, TPixelFormat f);
  // Reset to w x h pixels of 24 bits, every byte value (0xFF: white).
  void ResetFilled(int32_t w, int32_t h, uint8_t value);
  // Empties the picture when it holds more than bytes of room: for pictures
  // kept for reuse, so that one huge picture does not stay.
  void ReleaseAbove(size_t bytes);
  // The room the picture holds, in bytes.
  size_t Capacity() const { return data_.capacity(); }

  // The alpha plane (see above). EnableAlpha makes one of 255 where there is
  // none; AlphaLine is valid only while HasAlpha().
  bool HasAlpha() const { return !alpha_.empty(); }
  void EnableAlpha();
  void DropAlpha();
  // Drops the plane when every pixel is opaque; returns HasAlpha().
  bool DropAlphaIfOpaque();
  uint8_t* AlphaLine(int32_t y) {
    assert(HasAlpha() && y >= 0 && y < height_);
    return alpha_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
  }
  const uint8_t* AlphaLine(int32_t y) const {
    assert(HasAlpha() && y >= 0 && y < height_);
    return alpha_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
  }
  // Alpha of pixel (x, y): 255 for an opaque picture.
  uint8_t AlphaAt(int32_t x, int32_t y) const {
    return alpha_.empty() ? 255
                          : alpha_[static_cast<size_t>(y) * static_cast<size_t>(width_) +
                                   static_cast<size_t>(x)];
  }

  // Set by a reader whose file held more than 8 bits per sample, which the
  // picture keeps the high 8 bits of.
  bool ReducedFromDeepSamples() const { return deep_; }
  void SetReducedFromDeepSamples(bool deep) { deep_ = deep; }

 private:
  size_t PixelCount() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }

  int32_t width_ = 0;
  int32_t height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> alpha_;  // empty: opaque
  bool deep_ = false;
};

// Splits pixels BGRA pixels into colour rows and alpha, and joins them
// again (alpha nullptr: opaque); for the readers and writers of every format.
void SplitBgra(const uint8_t* bgra, int64_t pixels, uint8_t* bgr, uint8_t* alpha);
void JoinBgra(const uint8_t* bgr, const uint8_t* alpha, int64_t pixels, uint8_t* bgra);

// Row access to one picture. Lines is valid until the picture is loaded
// into, resized, converted or assigned to; re-attach after each such change.
// The picture is not owned.
class TBmpLines {
 public:
  TBmpLines() = default;
  explicit TBmpLines(TBitmap& bitmap) { Attach(bitmap); }

  // Converts bitmap to 24-bit, then takes the address of every row.
  void Attach(TBitmap& bitmap);
  // Does nothing while no picture is attached.
  void Reattach() {
    if (Bitmap != nullptr) Attach(*Bitmap);
  }

  std::vector<uint8_t*> Lines;
  TBitmap* Bitmap = nullptr;
};

// True when a and b are attached, each with a row address for every row of
// its picture, and their pictures have one size: what the comparing and
// differencing functions ask of their pictures (asserted there).
inline bool SameSizeAttached(const TBmpLines& a, const TBmpLines& b) {
  return a.Bitmap != nullptr && b.Bitmap != nullptr && a.Bitmap->Width() == b.Bitmap->Width() &&
         a.Bitmap->Height() == b.Bitmap->Height() &&
         a.Lines.size() == static_cast<size_t>(a.Bitmap->Height()) &&
         b.Lines.size() == static_cast<size_t>(b.Bitmap->Height());
}

// Pictures given back by the workers of one run and taken again for the
// next canvas or input, so that a run of many pictures of one size faults
// in and clears its memory once per worker, not once per picture. Safe from
// any number of threads; what it keeps is freed with it.
class TPicturePool {
 public:
  // Keeps pictures while the room they hold adds up to at most max_bytes.
  explicit TPicturePool(uint64_t max_bytes) : max_bytes_(max_bytes) {}
  // A picture holding room given back earlier, or an empty one; its size
  // and pixels are unspecified (Reset or ResetFilled it).
  TBitmap Take();
  void Give(TBitmap&& picture);

 private:
  const uint64_t max_bytes_;
  uint64_t bytes_ = 0;
  std::mutex mutex_;
  std::vector<TBitmap> free_;
};

}  // namespace vorel

#endif  // VOREL_RASTER_BITMAP_H_
