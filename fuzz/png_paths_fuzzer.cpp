// Feeds the same bytes to both ways a PNG is read: the fast reader and
// libpng. Where the fast reader takes a file, libpng must read it too, to
// the same pixels and the same format tag; where it declines, DecodePng
// gives libpng's own answer, so the two ways agree on every input.
//
// A mutated file rarely keeps its CRCs and Adler-32 right, and the fast
// reader declines at the first wrong one, so each input is tried three
// ways: as it is; with every chunk's CRC made right; and as the pixels of a
// file built around it (the first bytes choose the colour type, the size,
// the compression level and the IDAT split; the rest are the filtered rows,
// filter bytes included), which reaches the unfiltering on any data.
//
// One difference is allowed, and checked to be only that: libdeflate reads
// the length codes 286 and 287 and the distance codes 30 and 31, which the
// deflate format reserves, as it reads their neighbours, where zlib (and so
// libpng) refuses the stream. The fast reader then gives the pixels the
// stream's Adler-32 vouches for.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "fuzz/picture_reader_fuzz.h"
#include "raster/png_fast_read.h"
#include "raster/png_file.h"

namespace {

using vorel::fuzz::Get32Be;

// True when zlib refuses the zlib stream in the IDAT chunks of a PNG for
// using a reserved code, and for nothing else before it.
bool ZlibRefusesReservedCode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream;
  for (size_t pos = 8; pos + 12 <= size;) {
    const uint32_t length = Get32Be(data + pos);
    if (length > size - pos - 12) break;
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) {
      stream.insert(stream.end(), data + pos + 8, data + pos + 8 + length);
    }
    pos += 12 + size_t{length};
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<uint8_t> out(1 << 16);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
  }
  const bool reserved = status == Z_DATA_ERROR && z.msg != nullptr &&
                        (std::strcmp(z.msg, "invalid literal/length code") == 0 ||
                         std::strcmp(z.msg, "invalid distance code") == 0 ||
                         std::strcmp(z.msg, "too many length or distance symbols") == 0);
  inflateEnd(&z);
  return reserved;
}

void Compare(const uint8_t* data, size_t size) {
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
      uint64_t{Get32Be(data + 16)} * Get32Be(data + 20) > vorel::fuzz::kMaxFuzzPixels) {
    return;
  }
  vorel::TBitmap fast;
  if (!vorel::DecodePngFast(data, size, fast)) return;
  vorel::TBitmap reference;
  try {
    vorel::DecodePngWithLibpng(data, size, reference);
  } catch (const vorel::VorelError& e) {
    if (ZlibRefusesReservedCode(data, size)) return;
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
  if (fast.HasAlpha() != reference.HasAlpha()) {
    vorel::fuzz::Fail("png_paths", "one has alpha, the other not", fast, reference);
  }
  for (int32_t y = 0; fast.HasAlpha() && y < fast.Height(); ++y) {
    if (std::memcmp(fast.AlphaLine(y), reference.AlphaLine(y), static_cast<size_t>(fast.Width())) !=
        0) {
      vorel::fuzz::Fail("png_paths", "alpha differs", fast, reference);
    }
  }
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The input with the CRC of every whole chunk after the signature made right.
std::vector<uint8_t> WithRightCrcs(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  for (size_t pos = 8; pos + 12 <= size;) {
    const uint32_t length = Get32Be(data + pos);
    if (length > size - pos - 12) break;
    Put32(out, pos + 8 + length,
          static_cast<uint32_t>(crc32(0, data + pos + 4, static_cast<uInt>(4 + length))));
    pos += 12 + size_t{length};
  }
  return out;
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  vorel::PutPngChunk(out, type, data, size);
}

// A sound file whose filtered rows are the input's bytes.
std::vector<uint8_t> BuiltAround(const uint8_t* data, size_t size) {
  if (size < 6) return {};
  static const uint8_t kTypes[5] = {0, 2, 3, 4, 6};
  static const uint32_t kChannels[5] = {1, 3, 1, 2, 4};
  const int kind = data[0] % 5;
  const uint32_t width = 1 + data[1] % 64, height = 1 + data[2] % 32;
  const int level = data[3] % 10;
  const size_t split = 1 + data[4] * 4;
  const bool trns = (data[5] & 1) != 0;
  const size_t palette_entries = 1 + data[5] / 2 % 256;
  // tRNS: palette alpha from the input's bytes, one entry more than the
  // palette now and then; a grey or colour that is the first pixel's
  // (after a None filter byte), its high byte now and then not 0.
  uint8_t trns_body[257] = {};
  size_t trns_length = 0;
  if (kTypes[kind] == 3) {
    trns_length = 1 + (size > 6 ? data[6] : 0) % (palette_entries + 1);
    for (size_t i = 0; i < trns_length; ++i) trns_body[i] = size > 7 + i ? data[7 + i] : 0;
  } else {
    trns_length = kTypes[kind] == 2 ? 6 : 2;
    for (size_t i = 0; i < trns_length; i += 2) {
      trns_body[i] = (data[4] & 0x80) != 0 && i == 0 ? 1 : 0;
      trns_body[i + 1] = size > 7 + i / 2 ? data[7 + i / 2] : 0;
    }
  }
  data += 6;
  size -= 6;
  const size_t row_bytes = width * kChannels[kind] + 1;
  std::vector<uint8_t> rows(row_bytes * height, 0);
  for (size_t i = 0; i < rows.size() && i < size; ++i) rows[i] = data[i];
  // Mostly the five filters; now and then a byte above them.
  for (size_t y = 0; y < height; ++y) {
    if (rows[y * row_bytes] >= 5 && rows[y * row_bytes] != 0xFF) rows[y * row_bytes] %= 5;
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), level) !=
      Z_OK) {
    return {};
  }
  packed.resize(packed_size);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr(13, 0);
  Put32(ihdr, 0, width);
  Put32(ihdr, 4, height);
  ihdr[8] = 8;
  ihdr[9] = kTypes[kind];
  PutChunk(out, "IHDR", ihdr.data(), ihdr.size());
  if (kTypes[kind] == 3) {
    std::vector<uint8_t> palette(palette_entries * 3);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 37);
    PutChunk(out, "PLTE", palette.data(), palette.size());
  }
  if (trns && (kTypes[kind] & 4) == 0) PutChunk(out, "tRNS", trns_body, trns_length);
  for (size_t at = 0; at < packed.size(); at += split) {
    PutChunk(out, "IDAT", packed.data() + at, std::min(split, packed.size() - at));
  }
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Compare(data, size);
  const std::vector<uint8_t> fixed = WithRightCrcs(data, size);
  Compare(fixed.data(), fixed.size());
  const std::vector<uint8_t> built = BuiltAround(data, size);
  if (!built.empty()) Compare(built.data(), built.size());
  return 0;
}
