// Fuzzes the JPEG reader on the bytes of a file. JPEG is lossy, so the round
// trip checks only the size.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_reader_fuzz.h"
#include "raster/jpeg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vorel::fuzz::FuzzPictureReader(
      "jpeg_fuzzer", data, size, vorel::DecodeJpeg,
      [](const vorel::TBitmap& b) { return vorel::EncodeJpeg(b); }, /*lossless=*/false);
}
