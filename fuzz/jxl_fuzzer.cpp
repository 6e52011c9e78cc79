// Fuzzes the JPEG XL reader on the bytes of a file. The writer is lossless,
// so whatever the reader gives back must survive a round trip unchanged.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_reader_fuzz.h"
#include "raster/jxl_file.h"

namespace {

// Width x height from the header, as the reader itself reads it; 0 when the
// header is not complete.
uint64_t DeclaredPixels(const uint8_t* data, size_t size) {
  int64_t w = 0, h = 0;
  if (!vorel::JxlHeaderSize(data, size, w, h) || w < 0 || h < 0) return 0;
  return static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fastest effort: the round trip checks the reader, not the encoder's
  // search.
  return vorel::fuzz::FuzzPictureReader(
      "jxl_fuzzer", data, size, DeclaredPixels, vorel::DecodeJxl,
      [](const vorel::TBitmap& b) { return vorel::EncodeJxl(b, vorel::kMinJxlEffort); },
      /*lossless=*/true);
}
