/*
 * Judges how well a set was stored and prints the result. PrintCompactTable takes finished rows
 * and divides their bytes by those of the row BestPeer picks. Whether an output is exact is
 * settled by loading pictures in SamePixelsAsInputs or by reading raw files in SameFileBytes, and
 * WebpFramesToRgb can turn an animated WebP into such a raw file.
 */
#include "bench/compact_table.h"

#include <webp/demux.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"

namespace vorel::bench {
namespace {

namespace fs = std::filesystem;

// Colours and alpha, a picture without a plane counting as opaque.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.Stride()) != 0) return false;
    // The alpha pass is skipped only when neither picture has a plane; one plane is enough to need
    // it.
    if (!a.HasAlpha() && !b.HasAlpha()) continue;
    for (int32_t x = 0; x < a.Width(); ++x) {
      if (a.AlphaAt(x, y) != b.AlphaAt(x, y)) return false;
    }
  }
  return true;
}

struct AnimDecoderDelete {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

}  // namespace

// The result points into rows, so it is valid only while that vector is unchanged. On equal bytes
// the earlier row wins, because the comparison is strict.
const TCompactRow* BestPeer(const std::vector<TCompactRow>& rows) {
  const TCompactRow* best = nullptr;
  for (const TCompactRow& r : rows) {
    if (r.peer && r.ran && r.exact && (best == nullptr || r.bytes < best->bytes)) best = &r;
  }
  return best;
}

bool PrintCompactTable(const std::string& label, const std::vector<TCompactRow>& rows) {
  const TCompactRow* best = BestPeer(rows);
  std::printf("\n%s: bytes and wall times of every part type and peer\n", label.c_str());
  std::printf("%-44s %13s %9s %9s %9s  %s\n", "stored as", "bytes", "encode s", "decode s",
              "x best", "decode");
  bool all_exact = true;
  for (const TCompactRow& r : rows) {
    char ratio[32] = "-";
    // A row that ran but was not exact still gets a ratio, while a failed row keeps the dash. With
    // a best of 200 bytes, a row of 300 shows 1.50.
    if (r.ran && best != nullptr) {
      std::snprintf(ratio, sizeof ratio, "%.2f",
                    static_cast<double>(r.bytes) / static_cast<double>(best->bytes));
    }
    const char* state = !r.ran ? "FAILED" : r.exact ? "exact" : "NOT EXACT";
    all_exact = all_exact && r.ran && r.exact;
    std::printf("%-44s %13llu %9.2f %9.2f %9s  %s\n", r.name.c_str(),
                static_cast<unsigned long long>(r.bytes), r.encode_wall, r.decode_wall, ratio,
                state);
  }
  std::printf("x best: bytes over those of the smallest exact peer of this run (%s).\n",
              best != nullptr ? best->name.c_str() : "none ran");
  // Spawn's child inherits unwritten stdout text and its freopen would write it out again, so the
  // buffer is emptied here.
  std::fflush(stdout);
  return all_exact;
}

bool SamePixelsAsInputs(const std::string& folder, const std::vector<std::string>& inputs) {
  if (inputs.empty()) return false;
  // A decode keeps the inputs' folders under its run folder: find each
  // picture by its file name at any depth.
  std::map<std::string, std::string> decoded;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    // emplace keeps the first file met under a name, so the inputs need distinct file names. A
    // folder that cannot be opened leaves the map empty, and the first input is then reported
    // missing.
    if (e.is_regular_file()) decoded.emplace(e.path().filename().string(), e.path().string());
  }
  for (const std::string& input : inputs) {
    const auto found = decoded.find(fs::path(input).filename().string());
    if (found == decoded.end()) {
      std::fprintf(stderr, "'%s' is missing from '%s'\n", input.c_str(), folder.c_str());
      return false;
    }
    TBitmap a, b;
    try {
      LoadPicture(a, input);
      LoadPicture(b, found->second);
    } catch (const VorelError& e) {
      std::fprintf(stderr, "comparing '%s': %s\n", found->second.c_str(), e.what());
      return false;
    }
    if (!SamePixels(a, b)) {
      std::fprintf(stderr, "'%s' differs from its input\n", found->second.c_str());
      return false;
    }
  }
  return true;
}

bool SameFileBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  // Files of 2.5 MiB take reads of 1, 1 and 0.5 MiB, then one of 0 that ends the loop with true.
  // Two empty files match on the first read.
  while (true) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    const std::streamsize na = fa.gcount(), nb = fb.gcount();
    if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return false;
    if (na == 0) return true;
  }
}

int WebpFramesToRgb(const std::string& in, const std::string& out, bool rgba) {
  const std::vector<uint8_t> bytes = ReadFileBytes(in);
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return 1;
  options.color_mode = MODE_RGBA;
  options.use_threads = 1;
  const WebPData input{bytes.data(), bytes.size()};
  // The decoder reads from bytes without owning them, so bytes is declared first and outlives it.
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> dec(WebPAnimDecoderNew(&input, &options));
  WebPAnimInfo info;
  if (dec == nullptr || !WebPAnimDecoderGetInfo(dec.get(), &info)) return 1;
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  const size_t channels = rgba ? 4 : 3;
  const size_t pixels = static_cast<size_t>(info.canvas_width) * info.canvas_height;
  std::vector<char> rgb(pixels * channels);
  while (WebPAnimDecoderHasMoreFrames(dec.get())) {
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp)) return 1;
    // Frames arrive as four bytes per pixel; copying three drops the alpha. The frame buffer
    // belongs to the decoder and is reused, so its pixels are taken before the next call.
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgb[channels * i], frame + 4 * i, channels);
    f.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  }
  // Stream errors stick, so this one test also covers a failed open and earlier failed writes.
  return f ? 0 : 1;
}

}  // namespace vorel::bench
