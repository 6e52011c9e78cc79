#include "raster/bmp_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "common/cancel.h"
#include "common/error.h"

// Reading. Every header field that decides where bytes are read is checked
// against the size of the data before it is used, and the picture size is
// checked before anything is allocated. Pixels that an RLE stream leaves
// undefined (delta jumps, early end of line or of bitmap) take colour 0 of
// the palette; an RLE stream that ends before its end-of-bitmap mark, or
// that draws outside the picture, fails. Palette indices beyond the palette
// read as black.

namespace vorel {
namespace {

// Rows read between two looks for a cancel.
constexpr int32_t kCancelBandRows = 64;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;
// An OS/2 2.x header gives codes 3 and 4 meanings of its own.
constexpr uint32_t kOs2Huffman1D = 3;
constexpr uint32_t kOs2Rle24 = 4;

// 12 bytes: the OS/2 1.x core header, 16-bit sizes and no compression field.
// 40, 52, 56, 108 and 124: the Windows headers. Any other size from 16 to
// 64: an OS/2 2.x header.
enum class THeaderKind { kCore, kWindows, kOs2v2 };

constexpr size_t kFileHeaderSize = 14;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

[[noreturn]] void Fail(const std::string& why) {
  throw VorelError(TErrorKind::kBadInput, "BMP の読込に失敗しました: " + why);
}

// One colour channel of a 16- or 32-bit pixel: the bits of mask, scaled so
// that the largest value the mask can hold becomes 255.
struct TChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;  // mask >> shift; 0 when the channel is absent
};

TChannel MakeChannel(uint32_t mask) {
  TChannel c;
  c.mask = mask;
  if (mask != 0) {
    c.shift = std::countr_zero(mask);
    c.max = mask >> c.shift;
  }
  return c;
}

struct TPalette {
  uint8_t bgr[256][3] = {};  // entries the file does not give stay black
};

// Writes w pixels of palette indices of `bits` bits each, packed from the
// most significant bit, as BGR.
void ExpandIndexedRow(const uint8_t* src, int32_t w, int bits, const TPalette& pal, uint8_t* dst) {
  const int per_byte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int32_t x = 0; x < w; ++x) {
    const int slot = x % per_byte;
    const unsigned index = (src[x / per_byte] >> (8 - bits * (slot + 1))) & mask;
    std::memcpy(dst + static_cast<size_t>(x) * 3, pal.bgr[index], 3);
  }
}

uint8_t ChannelValue(const TChannel& k, uint32_t v) {
  const uint64_t value = (v & k.mask) >> k.shift;
  return static_cast<uint8_t>((value * 255 + k.max / 2) / k.max);
}

// The alpha of w pixels by the alpha channel's mask.
void ExpandAlphaRow(const uint8_t* src, int32_t w, int bytes, const TChannel& alpha, uint8_t* dst) {
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t* s = src + static_cast<size_t>(x) * static_cast<size_t>(bytes);
    dst[x] = ChannelValue(alpha, bytes == 2 ? U16(s) : U32(s));
  }
}

void ExpandMaskedRow(const uint8_t* src, int32_t w, int bytes, const TChannel ch[3], uint8_t* dst) {
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t* s = src + static_cast<size_t>(x) * static_cast<size_t>(bytes);
    const uint32_t v = bytes == 2 ? U16(s) : U32(s);
    uint8_t* d = dst + static_cast<size_t>(x) * 3;
    // ch[0] is red, ch[1] green, ch[2] blue; the row is stored blue first.
    for (int c = 0; c < 3; ++c) {
      const TChannel& k = ch[c];
      if (k.max == 0) {
        d[2 - c] = 0;
      } else {
        const uint64_t value = (v & k.mask) >> k.shift;
        d[2 - c] = static_cast<uint8_t>((value * 255 + k.max / 2) / k.max);
      }
    }
  }
}

// Decodes RLE8 (bits 8) or RLE4 (bits 4) data into out, which is bottom-up
// and already filled with palette colour 0.
void DecodeRle(const uint8_t* p, const uint8_t* end, int bits, const TPalette& pal, TBitmap& out) {
  const int64_t w = out.Width();
  const int64_t h = out.Height();
  int64_t x = 0;
  int64_t y = 0;  // counted from the bottom row
  const auto need = [&](size_t n) {
    if (static_cast<size_t>(end - p) < n) Fail("RLE データが途中で切れています");
  };
  const auto row_for = [&](int64_t count) {
    if (y >= h || x + count > w) Fail("RLE データが画像の外を指しています");
    return out.ScanLine(static_cast<int32_t>(h - 1 - y)) + static_cast<size_t>(x) * 3;
  };
  // A cancel is looked for every 65,536 codes: each reads two bytes or
  // more, so a long stream is looked through in bounded steps.
  uint32_t codes = 0;
  for (;;) {
    if (++codes % 65536 == 0) ThrowIfCancelled();
    need(2);
    const unsigned count = p[0];
    const unsigned value = p[1];
    p += 2;
    if (count > 0) {
      // A run: one index (RLE8) or two alternating indices (RLE4).
      uint8_t* d = row_for(count);
      const unsigned first = bits == 8 ? value : value >> 4;
      const unsigned second = bits == 8 ? value : value & 0x0F;
      for (unsigned k = 0; k < count; ++k) {
        std::memcpy(d + static_cast<size_t>(k) * 3, pal.bgr[(k & 1) ? second : first], 3);
      }
      x += count;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      need(2);
      x += p[0];
      y += p[1];
      p += 2;
      if (x > w || y > h) Fail("RLE データが画像の外を指しています");
    } else {  // absolute run of `value` indices, padded to 16 bits
      const size_t bytes = bits == 8 ? value : (value + 1) / 2;
      need(bytes + (bytes & 1));
      uint8_t* d = row_for(value);
      for (unsigned k = 0; k < value; ++k) {
        const unsigned index = bits == 8 ? p[k] : (k & 1) ? (p[k / 2] & 0x0F) : (p[k / 2] >> 4);
        std::memcpy(d + static_cast<size_t>(k) * 3, pal.bgr[index], 3);
      }
      x += value;
      p += bytes + (bytes & 1);
    }
  }
}

// What the file header and the info header say about the pixels.
struct TBmpHeader {
  uint32_t offset = 0;       // where the pixel data starts in the file
  uint32_t header_size = 0;  // the info header's own size field
  THeaderKind kind = THeaderKind::kWindows;
  int64_t width = 0;
  int64_t height = 0;  // as stored until CheckDimensions; then positive
  bool top_down = false;
  unsigned bits = 0;
  uint32_t compression = kBiRgb;
  uint32_t colours_used = 0;

  bool Rle() const { return compression == kBiRle8 || compression == kBiRle4; }
  bool Bitfields() const { return compression == kBiBitfields || compression == kBiAlphaBitfields; }
};

// The file header, the kind of info header and the fields that decide how
// the pixels are read.
TBmpHeader ReadHeader(const uint8_t* data, size_t size) {
  if (size < kFileHeaderSize + 4) Fail("ファイルが短すぎます");
  if (data[0] != 'B' || data[1] != 'M') Fail("BMP ファイルではありません");
  TBmpHeader header;
  header.offset = U32(data + 10);
  header.header_size = U32(data + 14);
  const uint32_t header_size = header.header_size;

  if (header_size == 12) {
    header.kind = THeaderKind::kCore;
  } else if (header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 ||
             header_size == 124) {
    header.kind = THeaderKind::kWindows;
  } else if (header_size >= 16 && header_size <= 64) {
    header.kind = THeaderKind::kOs2v2;
  } else {
    Fail("情報ヘッダの大きさ " + std::to_string(header_size) + " は扱えません");
  }
  if (size < kFileHeaderSize + header_size) Fail("ヘッダが途中で切れています");

  const uint8_t* h = data + kFileHeaderSize;
  if (header.kind == THeaderKind::kCore) {
    header.width = U16(h + 4);
    header.height = U16(h + 6);
    header.bits = U16(h + 10);
  } else {
    header.width = I32(h + 4);
    header.height = I32(h + 8);
    header.bits = U16(h + 14);
    if (header_size >= 20) header.compression = U32(h + 16);
    if (header_size >= 36) header.colours_used = U32(h + 32);
  }
  // The plane count, resolution, image size and file size fields are not
  // needed to read the pixels and are not checked.
  return header;
}

// Fails unless the compression is one this reader handles at the header's
// depth.
void CheckCompression(const TBmpHeader& header) {
  const uint32_t compression = header.compression;
  const unsigned bits = header.bits;
  if (header.kind == THeaderKind::kOs2v2 && compression == kOs2Huffman1D) {
    Fail("Huffman 1D 圧縮は扱えません");
  }
  if (header.kind == THeaderKind::kOs2v2 && compression == kOs2Rle24)
    Fail("RLE24 圧縮は扱えません");
  switch (compression) {
    case kBiRgb:
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
          bits != 32) {
        Fail("1 画素 " + std::to_string(bits) + " ビットは扱えません");
      }
      break;
    case kBiRle8:
      if (bits != 8) Fail("RLE8 圧縮の 1 画素 " + std::to_string(bits) + " ビットは扱えません");
      break;
    case kBiRle4:
      if (bits != 4) Fail("RLE4 圧縮の 1 画素 " + std::to_string(bits) + " ビットは扱えません");
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (bits != 16 && bits != 32) {
        Fail("ビットフィールドの 1 画素 " + std::to_string(bits) + " ビットは扱えません");
      }
      break;
    case kBiJpeg:
      Fail("JPEG 圧縮は扱えません");
    case kBiPng:
      Fail("PNG 圧縮は扱えません");
    default:
      Fail("圧縮形式 " + std::to_string(compression) + " は扱えません");
  }
}

// Fails on an empty or too large picture, before anything is allocated;
// turns a negative height into top_down and a positive height.
void CheckDimensions(TBmpHeader& header) {
  if (header.width <= 0 || header.height == 0) {
    Fail("画像の大きさ " + std::to_string(header.width) + " x " + std::to_string(header.height) +
         " は正しくありません");
  }
  header.top_down = header.height < 0;
  if (header.top_down) header.height = -header.height;
  if (header.top_down && header.Rle()) Fail("上から下へ並ぶ RLE 画像は扱えません");
  try {
    CheckPictureSize(header.width, header.height);
  } catch (const VorelError& e) {
    Fail(e.what());
  }
}

// The red, green and blue channels of 16- and 32-bit pixels, and where the
// masks that give them end in the file (the end of the info header when the
// file gives none).
struct TColourMasks {
  TChannel channels[3];
  // The alpha channel, only where the header gives its mask: the fourth
  // byte of a plain 32-bit pixel is padding.
  TChannel alpha;
  size_t end = 0;
};

TColourMasks ReadMasks(const uint8_t* data, size_t size, const TBmpHeader& header) {
  TColourMasks masks;
  // Bit masks follow a 40-byte header; the larger headers hold them.
  masks.end = kFileHeaderSize + header.header_size;
  TChannel* channels = masks.channels;
  if (header.bits == 16) {
    channels[0] = MakeChannel(0x7C00);
    channels[1] = MakeChannel(0x03E0);
    channels[2] = MakeChannel(0x001F);
  } else if (header.bits == 32) {
    channels[0] = MakeChannel(0xFF0000);
    channels[1] = MakeChannel(0x00FF00);
    channels[2] = MakeChannel(0x0000FF);
  }
  if (header.Bitfields()) {
    // The masks always start right after the first 40 header bytes; a
    // header shorter than the masks leaves them outside it.
    const size_t mask_bytes = header.compression == kBiAlphaBitfields ? 16 : 12;
    masks.end = std::max(masks.end, kFileHeaderSize + 40 + mask_bytes);
    if (size < masks.end) Fail("ビットマスクが途中で切れています");
    const uint8_t* m = data + kFileHeaderSize + 40;
    for (int c = 0; c < 3; ++c) channels[c] = MakeChannel(U32(m + 4 * c));
    // The alpha mask follows the three: in the header from version 3 (56
    // bytes) on, or as a fourth mask with BI_ALPHABITFIELDS.
    if (header.compression == kBiAlphaBitfields || header.header_size >= 56) {
      masks.alpha = MakeChannel(U32(m + 12));
    }
  }
  return masks;
}

// The colour table that starts at table_at, for depths up to 8 bits; all
// black for deeper pictures.
TPalette ReadPalette(const uint8_t* data, size_t size, const TBmpHeader& header, size_t table_at) {
  TPalette palette;
  if (header.bits > 8) return palette;
  const size_t entry = header.kind == THeaderKind::kCore ? 3 : 4;
  const uint64_t full = uint64_t{1} << header.bits;
  uint64_t count = header.colours_used != 0 ? header.colours_used : full;
  if (count > (size - table_at) / entry) Fail("パレットの大きさが正しくありません");
  // OS/2 files may hold a shorter palette than their depth implies; the
  // pixel data offset tells where it ends.
  if (header.offset >= table_at) {
    count = std::min<uint64_t>(count, (header.offset - table_at) / entry);
  }
  count = std::min<uint64_t>(count, 256);
  const uint8_t* p = data + table_at;
  for (uint64_t k = 0; k < count; ++k) std::memcpy(palette.bgr[k], p + k * entry, 3);
  return palette;
}

// The pixel format a picture of this depth is tagged with.
TPixelFormat FormatForDepth(unsigned bits) {
  switch (bits) {
    case 1:
      return TPixelFormat::pf1bit;
    case 2:
    case 4:
      return TPixelFormat::pf4bit;
    case 8:
      return TPixelFormat::pf8bit;
    case 16:
      return TPixelFormat::pf16bit;
    case 32:
      return TPixelFormat::pf32bit;
    default:
      return TPixelFormat::pf24bit;
  }
}

// An RLE picture: every pixel starts as palette colour 0, then the stream
// draws over it.
void DecodeRlePicture(const uint8_t* pixels, const uint8_t* end, const TBmpHeader& header,
                      const TPalette& palette, TBitmap& out) {
  const int32_t w = static_cast<int32_t>(header.width);
  const int32_t h = static_cast<int32_t>(header.height);
  out.Reset(w, h, FormatForDepth(header.bits));
  uint8_t* first = out.ScanLine(0);
  for (int32_t x = 0; x < w; ++x)
    std::memcpy(first + static_cast<size_t>(x) * 3, palette.bgr[0], 3);
  for (int32_t y = 1; y < h; ++y) {
    if (y % kCancelBandRows == 0) ThrowIfCancelled();
    std::memcpy(out.ScanLine(y), first, out.Stride());
  }
  DecodeRle(pixels, end, static_cast<int>(header.bits), palette, out);
}

// An uncompressed or bit-field picture: rows padded to 4 bytes, bottom-up
// unless top_down.
void DecodeRows(const uint8_t* pixels, const uint8_t* end, const TBmpHeader& header,
                const TPalette& palette, const TColourMasks& masks, TBitmap& out) {
  const unsigned bits = header.bits;
  const uint64_t row_bits = static_cast<uint64_t>(header.width) * bits;
  const uint64_t stride = (row_bits + 31) / 32 * 4;
  const uint64_t row_bytes = (row_bits + 7) / 8;
  // The last row may lack its padding.
  if (stride * static_cast<uint64_t>(header.height - 1) + row_bytes >
      static_cast<size_t>(end - pixels)) {
    Fail("画素データが途中で切れています");
  }
  const int32_t w = static_cast<int32_t>(header.width);
  const int32_t h = static_cast<int32_t>(header.height);
  out.Reset(w, h, FormatForDepth(bits));
  const bool alpha = bits > 8 && bits != 24 && masks.alpha.max != 0;
  if (alpha) out.EnableAlpha();
  for (int32_t r = 0; r < h; ++r) {
    if (r > 0 && r % kCancelBandRows == 0) ThrowIfCancelled();
    const uint8_t* s = pixels + static_cast<size_t>(stride) * static_cast<size_t>(r);
    const int32_t y = header.top_down ? r : h - 1 - r;
    uint8_t* d = out.ScanLine(y);
    if (bits <= 8) {
      ExpandIndexedRow(s, w, static_cast<int>(bits), palette, d);
    } else if (bits == 24) {
      std::memcpy(d, s, static_cast<size_t>(w) * 3);
    } else {
      ExpandMaskedRow(s, w, static_cast<int>(bits / 8), masks.channels, d);
      if (alpha) ExpandAlphaRow(s, w, static_cast<int>(bits / 8), masks.alpha, out.AlphaLine(y));
    }
  }
  if (alpha) out.DropAlphaIfOpaque();
}

}  // namespace

void DecodeBmp(const uint8_t* data, size_t size, TBitmap& out) {
  TBmpHeader header = ReadHeader(data, size);
  CheckCompression(header);
  CheckDimensions(header);
  const TColourMasks masks = ReadMasks(data, size, header);
  const TPalette palette = ReadPalette(data, size, header, masks.end);
  if (header.offset < masks.end || header.offset >= size)
    Fail("画素データの位置が正しくありません");
  const uint8_t* pixels = data + header.offset;
  const uint8_t* pixels_end = data + size;
  if (header.Rle()) {
    DecodeRlePicture(pixels, pixels_end, header, palette, out);
  } else {
    DecodeRows(pixels, pixels_end, header, palette, masks, out);
  }
}

namespace {

// 32-bit BGRA rows, bottom-up, behind a version 4 header (108 bytes) whose
// bit masks give the alpha channel, so that readers keep the transparency.
std::vector<uint8_t> EncodeBmpWithAlpha(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  constexpr uint32_t kOffset = 14 + 108;
  const uint64_t image_size = uint64_t{4} * static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const uint64_t file_size = kOffset + image_size;
  if (file_size > UINT32_MAX)
    throw VorelError(TErrorKind::kOutput, "BMP ファイルにするには画像が大きすぎます");
  std::vector<uint8_t> out(static_cast<size_t>(file_size), 0);
  uint8_t* p = out.data();
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  p[0] = 'B';
  p[1] = 'M';
  put32(2, static_cast<uint32_t>(file_size));
  put32(10, kOffset);
  put32(14, 108);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  p[26] = 1;   // planes
  p[28] = 32;  // bits per pixel
  put32(30, kBiBitfields);
  put32(34, static_cast<uint32_t>(image_size));
  put32(54, 0x00FF0000);  // red
  put32(58, 0x0000FF00);  // green
  put32(62, 0x000000FF);  // blue
  put32(66, 0xFF000000);  // alpha
  put32(70, 0x73524742);  // colour space "sRGB"
  const size_t row = static_cast<size_t>(w) * 4;
  for (int32_t y = 0; y < h; ++y) {
    JoinBgra(bitmap.ScanLine(y), bitmap.AlphaLine(y), w,
             p + kOffset + static_cast<size_t>(h - 1 - y) * row);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  if (w <= 0 || h <= 0)
    throw VorelError(TErrorKind::kOutput, "幅か高さが 0 の画像は保存できません");
  if (bitmap.HasAlpha()) return EncodeBmpWithAlpha(bitmap);
  const size_t row = static_cast<size_t>(w) * 3;
  const size_t stride = (row + 3) / 4 * 4;
  const uint64_t image_size = static_cast<uint64_t>(stride) * static_cast<uint64_t>(h);
  const uint64_t file_size = 54 + image_size;
  if (file_size > UINT32_MAX)
    throw VorelError(TErrorKind::kOutput, "BMP ファイルにするには画像が大きすぎます");

  std::vector<uint8_t> out(static_cast<size_t>(file_size), 0);
  uint8_t* p = out.data();
  const auto put16 = [&](size_t at, uint32_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  p[0] = 'B';
  p[1] = 'M';
  put32(2, static_cast<uint32_t>(file_size));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<uint32_t>(image_size));
  // Compression, resolution and colour counts stay 0.
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(p + 54 + static_cast<size_t>(h - 1 - y) * stride, bitmap.ScanLine(y), row);
  }
  return out;
}

}  // namespace vorel
