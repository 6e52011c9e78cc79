// Fuzzes a whole decode run. The input is the definition file "_.vrldef";
// beside it lies a fixed set of part pictures, made once per process.
//
// Besides crashes it checks what the run leaves on disk: nothing outside
// its one run folder changes (the definition's folder with its part files
// included), no run folder is left when nothing was saved, every picture
// counted as saved is there, and every file in the run folder loads again.
// The run's folders sit a few levels deep inside the watched tree, so a
// name that climbs out of the run folder lands where the check sees it.
//
// Bytes after a NUL, which the reader ignores, choose the settings: the
// first of them holds the output type in bits 0-1 and the duplicate policy
// in bits 2-3. Without them the run takes the defaults (as recorded, rename).
//
// Inputs whose canvases add up to more than kMaxCanvasPixels, or that hold
// more than kMaxPictures object pictures, are passed over: they take long
// to save and find nothing that small ones do not.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/error.h"
#include "decoder/decoder.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMaxCanvasPixels = int64_t{1} << 20;
constexpr int32_t kMaxPictures = 256;
constexpr int32_t kPartSide = 5;  // no part picture is wider or taller
constexpr std::string_view kRunPrefix = "Vorel_Decode_";

struct Part {
  const char* name;
  int32_t width;
  int32_t height;
  uint8_t type;
};
// Named as the encoder names them; the reader lower-cases the names it reads.
constexpr Part kParts[] = {
    {"0.PNG", 5, 4, vorel::kPicPng},  {"1.PNG", 3, 2, vorel::kPicPng},
    {"m1.PNG", 3, 2, vorel::kPicPng}, {"2.BMP", 4, 4, vorel::kPicBmp},
    {"3.JPG", 5, 5, vorel::kPicJpeg}, {"sub/4.PNG", 2, 3, vorel::kPicPng},
};

// Path relative to the watched root -> "d" for a folder, "f" and the
// content for a file, "?" for anything else.
using Snapshot = std::map<std::string, std::string>;

struct Sandbox {
  fs::path root;        // the watched tree
  fs::path set;         // the definition and its part files
  fs::path out;         // the output folder the run is given
  fs::path definition;  // set/_.vrldef
  Snapshot baseline;    // the tree outside out/, without the definition
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "decode_fuzzer: %s\n", what.c_str());
  std::abort();
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole tree under root; files below skip_under (relative to root) are
// listed without their content.
Snapshot Take(const fs::path& root, const std::string& skip_under) {
  Snapshot snap;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string rel = p.lexically_relative(root).generic_string();
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_directory(st)) {
      snap[rel] = "d";
    } else if (fs::is_regular_file(st)) {
      snap[rel] = rel.starts_with(skip_under + "/") ? "f" : "f" + ReadAll(p);
    } else {
      snap[rel] = "?";
    }
  }
  if (ec) Fail("cannot list " + root.string() + ": " + ec.message());
  return snap;
}

void Fill(vorel::TBitmap& b, int32_t width, int32_t height, int seed) {
  b.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < width * 3; ++x) {
      row[x] = static_cast<uint8_t>(seed * 67 + y * 29 + x * 41);
    }
  }
}

void RemoveSandbox();

Sandbox& Box() {
  static Sandbox* box = [] {
    auto* b = new Sandbox;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vorel-decode-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) Fail("cannot make a temporary folder in " + templ);
    b->root = templ;
    const fs::path deep = b->root / "a" / "b" / "c";
    b->set = deep / "set";
    b->out = deep / "out";
    b->definition = b->set / "_.vrldef";
    fs::create_directories(b->set / "sub");
    fs::create_directories(b->out);
    int seed = 0;
    for (const Part& part : kParts) {
      vorel::TBitmap picture;
      Fill(picture, part.width, part.height, ++seed);
      vorel::SavePicture(picture, (b->set / part.name).string(), part.type);
    }
    b->baseline = Take(b->root, b->out.lexically_relative(b->root).generic_string());
    std::atexit(RemoveSandbox);
    return b;
  }();
  return *box;
}

void RemoveSandbox() {
  std::error_code ec;
  fs::remove_all(Box().root, ec);
}

// Skips inputs that would make large or many pictures; see the top.
bool WorthDecoding(std::string_view bytes) {
  vorel::TVorelInfo info;
  try {
    info.ReadDefinitionText(bytes);
  } catch (const vorel::VorelError&) {
    return true;  // the run fails the same way, early
  }
  const int32_t count = std::min(info.NumOfObjPics, info.ObjPics.Count());
  if (count > kMaxPictures) return false;
  int64_t pixels = 0;
  for (int32_t k = 0; k < count; ++k) {
    const vorel::TVorelSize& size = info.ObjPics.Get(k).EntireSize;
    // A side of 0 takes a part's side; a negative one fails before allocating.
    const int64_t w = std::max<int64_t>(size.Width, kPartSide);
    const int64_t h = std::max<int64_t>(size.Height, kPartSide);
    if (w > kMaxCanvasPixels || h > kMaxCanvasPixels) return false;
    pixels += w * h;
    if (pixels > kMaxCanvasPixels) return false;
  }
  return true;
}

void CheckOutcome(const Sandbox& box, const std::string& definition_bytes,
                  const std::optional<vorel::TDecodeResult>& result,
                  const vorel::TDecodeSettings& settings) {
  Snapshot expected = box.baseline;
  expected[box.definition.lexically_relative(box.root).generic_string()] = "f" + definition_bytes;
  const std::string out_rel = box.out.lexically_relative(box.root).generic_string();
  const Snapshot after = Take(box.root, out_rel);
  std::optional<std::string> run_folder;  // relative to root
  int32_t files = 0;
  for (const auto& [rel, what] : after) {
    if (!rel.starts_with(out_rel + "/")) continue;
    const std::string inside = rel.substr(out_rel.size() + 1);
    const std::string top = inside.substr(0, inside.find('/'));
    if (!top.starts_with(kRunPrefix)) Fail("wrote outside a run folder: " + rel);
    if (run_folder && *run_folder != top) Fail("made two run folders: " + *run_folder + ", " + top);
    run_folder = top;
    if (what == "?") Fail("made something that is neither file nor folder: " + rel);
    if (what == "f") {
      if (inside == top) Fail("made a file in place of the run folder: " + rel);
      ++files;
      vorel::TBitmap picture;
      try {
        vorel::LoadPicture(picture, (box.root / rel).string());
      } catch (const vorel::VorelError& e) {
        Fail("saved a picture that does not load: " + rel + ": " + e.what());
      }
    }
  }
  for (const auto& [rel, what] : after) {
    if (rel == out_rel || rel.starts_with(out_rel + "/")) continue;
    const auto it = expected.find(rel);
    if (it == expected.end()) Fail("wrote outside the run folder: " + rel);
    if (it->second != what) Fail("changed a file outside the run folder: " + rel);
  }
  for (const auto& [rel, what] : expected) {
    if (after.find(rel) == after.end()) Fail("removed a file outside the run folder: " + rel);
  }

  if (!result) return;  // a failed run may leave what it saved, nothing more
  if (run_folder && fs::path(result->RunFolder).filename() != *run_folder) {
    Fail("saved into " + *run_folder + " but reported " + result->RunFolder);
  }
  if (result->SavedPictures == 0 && run_folder) Fail("left a run folder with nothing saved");
  const bool overwrite = settings.DupPolicy == vorel::TDupPolicy::kOverwrite;
  if (overwrite ? files > result->SavedPictures : files != result->SavedPictures) {
    Fail("reported " + std::to_string(result->SavedPictures) + " pictures saved, found " +
         std::to_string(files));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!WorthDecoding(bytes)) return -1;
  Sandbox& box = Box();

  vorel::TDecodeSettings settings;
  settings.DefinitionPath = box.definition.string();
  settings.OutputFolder = box.out.string();
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos && nul + 1 < bytes.size()) {
    const auto choice = static_cast<uint8_t>(bytes[nul + 1]);
    settings.OutputType = static_cast<uint8_t>(choice & 3);
    settings.DupPolicy = static_cast<vorel::TDupPolicy>((choice >> 2) & 3);
  }

  {
    std::ofstream def(box.definition, std::ios::binary | std::ios::trunc);
    def.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!def) Fail("cannot write " + box.definition.string());
  }

  std::optional<vorel::TDecodeResult> result;
  try {
    result = vorel::DecodeDefinition(settings);
  } catch (const vorel::VorelError&) {
    // a clear refusal is a right answer; what it left behind is checked below
  }
  CheckOutcome(box, bytes, result, settings);

  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(box.out)) fs::remove_all(entry.path(), ec);
  if (ec) Fail("cannot clean " + box.out.string() + ": " + ec.message());
  return 0;
}
