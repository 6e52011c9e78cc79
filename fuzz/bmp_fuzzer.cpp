// Fuzzes the Windows bitmap reader on the bytes of a file.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_reader_fuzz.h"
#include "raster/bmp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vorel::fuzz::FuzzPictureReader(
      "bmp_fuzzer", data, size, vorel::DecodeBmp,
      [](vorel::TBitmap& b) { return vorel::EncodeBmp(b); }, /*lossless=*/true);
}
