// Fuzzes the JPEG reader on the bytes of a file. JPEG is lossy, so the round
// trip checks only the size.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_reader_fuzz.h"
#include "raster/jpeg_file.h"

namespace {

// The largest width x height of any start-of-frame marker in the bytes,
// wherever it stands: the reader may take a later frame header than the first.
uint64_t DeclaredPixels(const uint8_t* data, size_t size) {
  uint64_t most = 0;
  for (size_t i = 0; i + 9 <= size; ++i) {
    const uint8_t m = data[i + 1];
    if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const uint64_t h = vorel::fuzz::Get16Be(data + i + 5);
    const uint64_t w = vorel::fuzz::Get16Be(data + i + 7);
    most = std::max(most, w * h);
  }
  return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vorel::fuzz::FuzzPictureReader(
      "jpeg_fuzzer", data, size, DeclaredPixels, vorel::DecodeJpeg,
      [](const vorel::TBitmap& b) { return vorel::EncodeJpeg(b); }, /*lossless=*/false);
}
