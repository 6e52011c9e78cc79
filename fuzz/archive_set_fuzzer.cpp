// Fuzzes archives opened as sets, as decode and info open them: the input is
// a ZIP archive; its definition is read, its forest drawn with the parts'
// sizes from their members (info --tree), and every picture composed from
// the real part members (decode).
//
// Besides crashes it checks that a composed picture stays within the size
// bound. Archives claiming more than 1 MiB for a member are passed over, as
// the archive target does, and at most kMaxPictures pictures are composed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "common/zip_archive.h"
#include "decoder/decoder.h"
#include "decoder/forest_view.h"
#include "decoder/set_archive.h"
#include "raster/bitmap.h"
#include "raster/picture_size.h"

namespace {

constexpr uint64_t kMaxFuzzMemberBytes = uint64_t{1} << 20;
constexpr int32_t kMaxPictures = 32;
// Canvases of more pixels than this, added up, are not composed: the
// decoder takes up to the picture bound by design.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const vorel::TZipReader reader(bytes, "fuzz.zip");
    for (const vorel::TZipMember& m : reader.Members()) {
      if (m.Size > kMaxFuzzMemberBytes) return -1;
    }
  } catch (const vorel::VorelError&) {
    return 0;
  }
  try {
    const vorel::TOpenedSet set = vorel::OpenArchiveSet(bytes, "fuzz.zip");
    const vorel::TForestView view = vorel::BuildForestView(set.Info, *set.Parts);
    (void)vorel::ForestTreeText(set.Info, view);
    const vorel::TDivPicIndex index(set.Info.DivPics);
    const int32_t count = std::min(set.Info.ObjPics.Count(), kMaxPictures);
    int64_t pixels = 0;
    for (int32_t k = 0; k < count; ++k) {
      const vorel::TVorelSize entire = set.Info.ObjPics.Get(k).EntireSize;
      pixels += int64_t{std::max(entire.Width, 1)} * std::max(entire.Height, 1);
      if (pixels > kMaxFuzzPixels) break;
      vorel::TBitmap picture;
      vorel::ComposeObjPic(*set.Parts, set.Info, k, picture, nullptr, &index);
      if (int64_t{picture.Width()} * picture.Height() > static_cast<int64_t>(vorel::kMaxPixels)) {
        std::fprintf(stderr, "archive_set_fuzzer: picture %d beyond the size bound\n", k);
        std::abort();
      }
    }
  } catch (const vorel::VorelError&) {
  }
  return 0;
}
