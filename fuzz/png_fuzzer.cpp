// Fuzzes the PNG reader on the bytes of a file.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_reader_fuzz.h"
#include "raster/png_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vorel::fuzz::FuzzPictureReader(
      "png_fuzzer", data, size, vorel::DecodePng,
      [](const vorel::TBitmap& b) { return vorel::EncodePng(b); }, /*lossless=*/true);
}
