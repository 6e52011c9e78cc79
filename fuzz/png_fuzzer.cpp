// Fuzzes the PNG reader on the bytes of a file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/picture_reader_fuzz.h"
#include "raster/png_file.h"

namespace {

// Width x height from IHDR, which must be the first chunk.
uint64_t DeclaredPixels(const uint8_t* data, size_t size) {
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return 0;
  return uint64_t{vorel::fuzz::Get32Be(data + 16)} * vorel::fuzz::Get32Be(data + 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vorel::fuzz::FuzzPictureReader(
      "png_fuzzer", data, size, DeclaredPixels, vorel::DecodePng,
      [](const vorel::TBitmap& b) { return vorel::EncodePng(b); }, /*lossless=*/true);
}
