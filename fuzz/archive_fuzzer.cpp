// Fuzzes the archive reader: the input is a ZIP archive. Every member is
// read through TZipReader, and the archive is opened as a set with its
// definition found and its part pictures looked up and loaded, as a decode
// would.
//
// Besides crashes it checks that a member that reads has exactly its
// claimed size, that the name cleaning never lets a path climb out or
// start at the root, and that a part that loads is described (for info
// --tree) with the size it loads at.
//
// Archives claiming more than kMaxFuzzMemberBytes for a member are passed
// over: the reader accepts far more by design, and filling such a claim
// costs time that finds nothing a small member does not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/zip_archive.h"
#include "decoder/set_archive.h"
#include "raster/bitmap.h"
#include "raster/picture_size.h"

namespace {

constexpr uint64_t kMaxFuzzMemberBytes = uint64_t{1} << 20;
constexpr int32_t kMaxParts = 64;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "archive_fuzzer: %s\n", what.c_str());
  std::abort();
}

void CheckCleanPath(const std::string& name) {
  const std::string path = vorel::SafeMemberPath(name);
  if (path.empty()) return;
  if (path.front() == '/' || path.find('\\') != std::string::npos) Fail("unclean path " + path);
  if (path.size() >= 2 && path[1] == ':') Fail("drive prefix kept in " + path);
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") Fail("component kept in " + path);
    pos = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<vorel::TZipReader> reader;
  try {
    reader = std::make_unique<vorel::TZipReader>(bytes, "fuzz.zip");
  } catch (const vorel::VorelError&) {
    return 0;  // a clear refusal is a right answer
  }
  for (const vorel::TZipMember& m : reader->Members()) {
    if (m.Size > kMaxFuzzMemberBytes) return -1;
  }
  for (size_t i = 0; i < reader->Members().size(); ++i) {
    const vorel::TZipMember& m = reader->Members()[i];
    CheckCleanPath(m.Name);
    try {
      const std::vector<uint8_t> got = reader->Read(i, kMaxFuzzMemberBytes);
      if (got.size() != m.Size) Fail("member " + m.Name + " read with another size than claimed");
    } catch (const vorel::VorelError&) {
    }
  }

  try {
    const vorel::TOpenedSet set = vorel::OpenArchiveSet(bytes, "fuzz.zip");
    const int32_t parts = std::min(set.Info.DivPics.Count(), kMaxParts);
    for (int32_t i = 0; i < parts; ++i) {
      vorel::TBitmap part;
      const std::string& name = set.Info.DivPics.Get(i).FileName;
      const auto facts = set.Parts->Describe(name);
      if (set.Parts->Load(name, part)) {
        // What info --tree shows of a part that loads: it is there, and
        // where its header tells a size, that is the size it loads at.
        if (!facts) Fail("part " + name + " loads but is not described");
        if (facts->Size && *facts->Size != vorel::TPictureSize{part.Width(), part.Height()}) {
          Fail("part " + name + " described at another size than it loads");
        }
        const int64_t pixels = int64_t{part.Width()} * part.Height();
        if (pixels > static_cast<int64_t>(vorel::kMaxPixels)) Fail("part beyond the size bound");
      }
    }
  } catch (const vorel::VorelError&) {
  }
  return 0;
}
