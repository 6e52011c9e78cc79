// Fuzzes the WebP reader (still and animated, lossy and lossless) on the
// bytes of a file. The writer is lossless, so whatever the reader gives back
// must survive a round trip unchanged.
#include <webp/encode.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/picture_reader_fuzz.h"
#include "raster/webp_file.h"

namespace {

// Width x height (the canvas of an animation) from the header; 0 when the
// bytes do not start with a valid header.
uint64_t DeclaredPixels(const uint8_t* data, size_t size) {
  int64_t w = 0, h = 0;
  if (!vorel::WebpHeaderSize(data, size, w, h) || w < 0 || h < 0) return 0;
  return static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vorel::fuzz::FuzzPictureReader(
      "webp_fuzzer", data, size, DeclaredPixels, vorel::DecodeWebp,
      [](const vorel::TBitmap& b) { return vorel::EncodeWebp(b); }, /*lossless=*/true,
      WEBP_MAX_DIMENSION);
}
