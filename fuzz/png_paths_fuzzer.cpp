// Feeds the same bytes to both ways a PNG is read: the fast reader and
// libpng. Where the fast reader takes a file, libpng must read it too, to
// the same pixels and the same format tag; where it declines, DecodePng
// gives libpng's own answer, so the two ways agree on every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "fuzz/picture_reader_fuzz.h"
#include "raster/png_fast_read.h"
#include "raster/png_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
      uint64_t{vorel::fuzz::Get32Be(data + 16)} * vorel::fuzz::Get32Be(data + 20) >
          vorel::fuzz::kMaxFuzzPixels) {
    return 0;
  }
  vorel::TBitmap fast;
  if (!vorel::DecodePngFast(data, size, fast)) return 0;
  vorel::TBitmap reference;
  try {
    vorel::DecodePngWithLibpng(data, size, reference);
  } catch (const vorel::VorelError& e) {
    std::fprintf(stderr, "png_paths: the fast reader took a file libpng refuses: %s\n", e.what());
    std::abort();
  }
  if (fast.PixelFormat() != reference.PixelFormat()) {
    vorel::fuzz::Fail("png_paths", "format tags differ", fast, reference);
  }
  if (fast.Width() != reference.Width() || fast.Height() != reference.Height()) {
    vorel::fuzz::Fail("png_paths", "sizes differ", fast, reference);
  }
  for (int32_t y = 0; y < fast.Height(); ++y) {
    if (std::memcmp(fast.ScanLine(y), reference.ScanLine(y), fast.Stride()) != 0) {
      vorel::fuzz::Fail("png_paths", "pixels differ", fast, reference);
    }
  }
  return 0;
}
