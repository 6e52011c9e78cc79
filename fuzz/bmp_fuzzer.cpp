// Fuzzes the Windows bitmap reader on the bytes of a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/picture_reader_fuzz.h"
#include "raster/bmp_file.h"

namespace {

// Width x height from the info header: 16-bit sides in the 12-byte OS/2
// header, signed 32-bit ones (negative height = top-down) in all others.
uint64_t DeclaredPixels(const uint8_t* data, size_t size) {
  using vorel::fuzz::Get16Le;
  using vorel::fuzz::Get32Le;
  if (size < 26) return 0;
  if (Get32Le(data + 14) == 12) return uint64_t{Get16Le(data + 18)} * Get16Le(data + 20);
  if (size < 30) return 0;
  const int64_t w = static_cast<int32_t>(Get32Le(data + 18));
  const int64_t h = static_cast<int32_t>(Get32Le(data + 22));
  return static_cast<uint64_t>(std::llabs(w)) * static_cast<uint64_t>(std::llabs(h));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vorel::fuzz::FuzzPictureReader(
      "bmp_fuzzer", data, size, DeclaredPixels, vorel::DecodeBmp,
      [](vorel::TBitmap& b) { return vorel::EncodeBmp(b); }, /*lossless=*/true);
}
