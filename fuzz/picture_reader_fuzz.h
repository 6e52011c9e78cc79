// The shared body of the picture reader targets: decode the bytes; when that
// works, check the picture's shape, write it with the same format's writer
// and read it back. A lossless format must give back every pixel; JPEG must
// give back the size.
//
// Inputs whose header declares more than kMaxFuzzPixels are passed over
// before decoding. RLE bitmaps and JPEG files of a few hundred bytes can
// declare pictures near the 2^28-pixel bound, which the readers accept by
// design; each such input costs seconds under the sanitizers and exercises
// nothing a small picture does not, so they would crowd out everything else.
#ifndef VOREL_FUZZ_PICTURE_READER_FUZZ_H_
#define VOREL_FUZZ_PICTURE_READER_FUZZ_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "raster/bitmap.h"

namespace vorel::fuzz {

// Pictures larger than this are not written back: the round trip would cost
// more than the read, and the reader is what is being fuzzed.
inline constexpr int64_t kMaxRoundTripPixels = int64_t{1} << 20;
inline constexpr uint64_t kMaxFuzzPixels = uint64_t{1} << 22;

inline uint32_t Get16Le(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
inline uint32_t Get32Le(const uint8_t* p) { return Get16Le(p) | Get16Le(p + 2) << 16; }
inline uint32_t Get16Be(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t Get32Be(const uint8_t* p) { return Get16Be(p) << 16 | Get16Be(p + 2); }

[[noreturn]] inline void Fail(const char* target, const char* what, const TBitmap& a,
                              const TBitmap& b) {
  std::fprintf(stderr, "%s: %s (%d x %d, then %d x %d)\n", target, what, a.Width(), a.Height(),
               b.Width(), b.Height());
  std::abort();
}

// decode(data, size, bitmap) and encode(bitmap) -> bytes, as in raster/;
// declared(data, size) -> uint64_t, the largest pixel count the header
// claims, or 0.
template <typename Declared, typename Decode, typename Encode>
int FuzzPictureReader(const char* target, const uint8_t* data, size_t size, Declared declared,
                      Decode decode, Encode encode, bool lossless,
                      int64_t writable_side = INT64_MAX) {
  if (declared(data, size) > kMaxFuzzPixels) return -1;
  TBitmap picture;
  try {
    decode(data, size, picture);
  } catch (const VorelError&) {
    return 0;  // a clear refusal is a right answer
  }
  const int64_t pixels = int64_t{picture.Width()} * picture.Height();
  if (picture.Width() < 0 || picture.Height() < 0 || pixels > static_cast<int64_t>(kMaxPixels)) {
    Fail(target, "the reader made a picture outside the size bound", picture, picture);
  }
  if (pixels == 0 || pixels > kMaxRoundTripPixels) return 0;
  // A side the writer cannot take (a WebP canvas may be wider than a WebP
  // frame) is a limit of the format, not a fault of the reader.
  if (picture.Width() > writable_side || picture.Height() > writable_side) return 0;

  TBitmap copy;
  copy.Assign(picture);
  const std::vector<uint8_t> written = encode(copy);
  TBitmap again;
  try {
    decode(written.data(), written.size(), again);
  } catch (const VorelError& e) {
    std::fprintf(stderr, "%s: %s\n", target, e.what());
    Fail(target, "a written picture does not read back", picture, again);
  }
  if (again.Width() != picture.Width() || again.Height() != picture.Height()) {
    Fail(target, "the size changes when written and read back", picture, again);
  }
  if (!lossless) return 0;
  for (int32_t y = 0; y < picture.Height(); ++y) {
    if (std::memcmp(picture.ScanLine(y), again.ScanLine(y), picture.Stride()) != 0) {
      Fail(target, "pixels change when written and read back", picture, again);
    }
  }
  return 0;
}

}  // namespace vorel::fuzz

#endif  // VOREL_FUZZ_PICTURE_READER_FUZZ_H_
