// The shared body of the picture reader targets: decode the bytes; when that
// works, check the picture's shape, write it with the same format's writer
// and read it back. A lossless format must give back every pixel; JPEG must
// give back the size.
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

[[noreturn]] inline void Fail(const char* target, const char* what, const TBitmap& a,
                              const TBitmap& b) {
  std::fprintf(stderr, "%s: %s (%d x %d, then %d x %d)\n", target, what, a.Width(), a.Height(),
               b.Width(), b.Height());
  std::abort();
}

// decode(data, size, bitmap) and encode(bitmap) -> bytes, as in raster/.
template <typename Decode, typename Encode>
int FuzzPictureReader(const char* target, const uint8_t* data, size_t size, Decode decode,
                      Encode encode, bool lossless) {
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
