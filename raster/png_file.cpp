#include "raster/png_file.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/cancel.h"
#include "common/error.h"
#include "raster/png_fast_read.h"
#include "raster/png_row_filter.h"

namespace vorel {
namespace {

// Everything the libpng callbacks and the longjmp target share. Plain data
// only: a longjmp out of libpng must not skip a destructor.
struct TReadContext {
  const uint8_t* data;
  size_t size;
  size_t pos;
  char message[256];
  bool cancelled;  // the read stopped at a cancel between row bands
};

void ReadError(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<TReadContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
  png_longjmp(png, 1);
}

void ReadWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, size_t length) {
  auto* ctx = static_cast<TReadContext*>(png_get_io_ptr(png));
  if (ctx->size - ctx->pos < length) png_error(png, "ファイルが途中で切れています");
  std::memcpy(out, ctx->data + ctx->pos, length);
  ctx->pos += length;
}

// Owns the libpng structures so that they are released however the decode ends.
struct TReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> rgba;  // the whole picture as read, when it has alpha
  ~TReadStructs() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// The libpng part of the decode. Returns false after a libpng error, whose
// text is then in ctx.message. No object with a destructor lives in this
// frame, so the longjmp back into it skips nothing. CheckPictureSize and
// TBitmap::Reset may throw; they are never called from inside libpng.
// A cancel is looked for once per band of this many rows.
constexpr png_uint_32 kCancelBandRows = 64;

bool ReadPng(TReadStructs& s, TReadContext& ctx, TBitmap& out) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &ctx, ReadBytes);
  // libpng's own default limit is 10^6 per side; the pixel count bound
  // below is the one that matters.
  png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Only IHDR, PLTE, tRNS, IDAT and IEND matter here. Every other chunk is
  // skipped without being read into memory: libpng would otherwise allocate
  // whatever length a text or profile chunk claims before reading it.
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(s.png, s.info);

  const png_uint_32 width = png_get_image_width(s.png, s.info);
  const png_uint_32 height = png_get_image_height(s.png, s.info);
  const int bit_depth = png_get_bit_depth(s.png, s.info);
  const int colour_type = png_get_color_type(s.png, s.info);
  CheckPictureSize(width, height);

  // Palette-sized samples keep a palette format tag; deeper ones are 24-bit.
  TPixelFormat format = TPixelFormat::pf24bit;
  if (bit_depth == 1) {
    format = TPixelFormat::pf1bit;
  } else if (bit_depth < 8) {
    format = TPixelFormat::pf4bit;
  } else if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    format = TPixelFormat::pf8bit;
  }

  // Every type becomes 8-bit BGR. 16-bit samples keep their high byte.
  // Alpha, from an alpha channel or from a tRNS chunk (of a palette, or the
  // one transparent grey or colour), goes into the alpha plane; the stored
  // colour is kept as it is, not composited onto a background, so the colour
  // rows are the same with alpha or without. No gamma is applied.
  const bool has_alpha =
      (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  png_set_strip_16(s.png);
  if (has_alpha) {
    png_set_tRNS_to_alpha(s.png);
  } else {
    png_set_strip_alpha(s.png);
  }
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if ((colour_type & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_expand_gray_1_2_4_to_8(s.png);
    png_set_gray_to_rgb(s.png);
  }
  png_set_bgr(s.png);
  const int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  const size_t channels = has_alpha ? 4 : 3;
  if (png_get_rowbytes(s.png, s.info) != static_cast<size_t>(width) * channels) {
    png_error(s.png, "画素の変換に失敗しました");
  }

  out.Reset(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
  out.SetReducedFromDeepSamples(bit_depth > 8);
  if (!has_alpha) {
    // Reading each pass into the picture's own rows lets libpng combine the
    // interlace passes in place; no second copy of the picture is made.
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        if (y > 0 && y % kCancelBandRows == 0 && CancelRequested())
          return ctx.cancelled = true, false;
        png_read_row(s.png, out.ScanLine(static_cast<int32_t>(y)), nullptr);
      }
    }
  } else if (passes == 1) {
    // One BGRA row at a time, split as it comes: no second picture.
    const size_t row = static_cast<size_t>(width) * 4;
    s.rgba.resize(row);
    out.EnableAlpha();
    for (png_uint_32 y = 0; y < height; ++y) {
      if (y > 0 && y % kCancelBandRows == 0 && CancelRequested())
        return ctx.cancelled = true, false;
      png_read_row(s.png, s.rgba.data(), nullptr);
      SplitBgra(s.rgba.data(), width, out.ScanLine(static_cast<int32_t>(y)),
                out.AlphaLine(static_cast<int32_t>(y)));
    }
    out.DropAlphaIfOpaque();
  } else {
    // BGRA rows, whole, so that the passes combine; then split.
    const size_t row = static_cast<size_t>(width) * 4;
    s.rgba.resize(row * height);
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        if (y > 0 && y % kCancelBandRows == 0 && CancelRequested())
          return ctx.cancelled = true, false;
        png_read_row(s.png, s.rgba.data() + y * row, nullptr);
      }
    }
    out.EnableAlpha();
    for (png_uint_32 y = 0; y < height; ++y) {
      SplitBgra(s.rgba.data() + y * row, width, out.ScanLine(static_cast<int32_t>(y)),
                out.AlphaLine(static_cast<int32_t>(y)));
    }
    out.DropAlphaIfOpaque();
  }
  png_read_end(s.png, nullptr);
  return true;
}

// Writes a big-endian 32-bit number.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  Put32(out, static_cast<uint32_t>(size));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + type_at, static_cast<uInt>(4 + size));
  Put32(out, static_cast<uint32_t>(crc));
}

constexpr size_t kIdatSize = 65535;

// Sub filter on one row of RGB: each byte minus the same byte of the pixel
// to its left, after the filter byte 1.
void SubFilterRow(const uint8_t* s, size_t row, uint8_t* f) {
  f[0] = 1;
  uint8_t left_r = 0, left_g = 0, left_b = 0;
  for (size_t x = 0; x < row; x += 3) {
    const uint8_t b = s[x], g = s[x + 1], r = s[x + 2];
    f[1 + x] = static_cast<uint8_t>(r - left_r);
    f[2 + x] = static_cast<uint8_t>(g - left_g);
    f[3 + x] = static_cast<uint8_t>(b - left_b);
    left_r = r;
    left_g = g;
    left_b = b;
  }
}

// The same on RGBA, from the colour row and the alpha row.
void SubFilterRowWithAlpha(const uint8_t* s, const uint8_t* a, int32_t w, uint8_t* f) {
  f[0] = 1;
  uint8_t left[4] = {0, 0, 0, 0};
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t px[4] = {s[3 * x + 2], s[3 * x + 1], s[3 * x], a[x]};
    for (int c = 0; c < 4; ++c) {
      f[1 + 4 * x + c] = static_cast<uint8_t>(px[c] - left[c]);
      left[c] = px[c];
    }
  }
}

std::vector<uint8_t> Assemble(int32_t width, int32_t height, const uint8_t* zlib, size_t size,
                              uint8_t colour_type = 2) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  out.reserve(8 + 25 + size + (size / kIdatSize + 1) * 12 + 12);
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  // Bit depth 8, the colour type (2 truecolour, 6 with alpha), compression,
  // filter and interlace methods 0.
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr.data(), ihdr.size());
  for (size_t at = 0; at < size; at += kIdatSize) {
    PutChunk(out, "IDAT", zlib + at, std::min(kIdatSize, size - at));
  }
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

// What one thread keeps between quick writes: the filtered rows, the
// stream and libdeflate's compressor.
struct TQuickWriteBuffers {
  std::vector<uint8_t> rows;
  std::vector<uint8_t> filtered;
  std::vector<uint8_t> stream;
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor{
      nullptr, libdeflate_free_compressor};
};

// Buffers above this are given back after use, so that a large picture
// does not stay resident in every worker.
constexpr size_t kKeptWriteBytes = size_t{16} << 20;
// Above this many filtered bytes the one-go compression's two whole-picture
// buffers cost too much memory; EncodePng streams such pictures instead.
constexpr size_t kMaxQuickBytes = size_t{48} << 20;

}  // namespace

uint64_t PngReadWorkBytes(const uint8_t* head, size_t size, int64_t width, int64_t height) {
  // IHDR: bit depth at 24, colour type at 25, interlace method at 28.
  if (size < 29 || std::memcmp(head + 12, "IHDR", 4) != 0 || width <= 0 || height <= 0) return 0;
  const int depth = head[24];
  const int colour_type = head[25];
  const bool interlaced = head[28] != 0;
  uint64_t channels = 0;
  switch (colour_type) {
    case 0:
    case 3:
      channels = 1;
      break;
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return 0;
  }
  const auto w = static_cast<uint64_t>(width);
  const auto h = static_cast<uint64_t>(height);
  const uint64_t inflated = (w * channels + 1) * h;
  if (depth == 8 && !interlaced && inflated <= kMaxFastInflatedBytes) return inflated;
  // libpng's rows (at most 8 bytes a pixel) and our one BGRA row; an
  // interlaced file combines its passes in a whole BGRA picture when it
  // holds alpha, which any type may through a tRNS chunk after IHDR.
  const uint64_t rows = 4 * (w * 8 + 1);
  return rows + (interlaced ? 4 * w * h : 0);
}

void DecodePng(const uint8_t* data, size_t size, TBitmap& out) {
  if (DecodePngFast(data, size, out)) return;
  DecodePngWithLibpng(data, size, out);
}

void DecodePngWithLibpng(const uint8_t* data, size_t size, TBitmap& out) {
  TReadContext ctx{data, size, 0, {}, false};
  TReadStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, ReadError, ReadWarning);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  if (s.png == nullptr || s.info == nullptr) {
    throw VorelError(TErrorKind::kResource, "PNG の読込に失敗しました: メモリが足りません");
  }
  const std::string prefix = "PNG の読込に失敗しました: ";
  bool ok = false;
  try {
    ok = ReadPng(s, ctx, out);
  } catch (const VorelError& e) {
    ThrowWithContext(prefix, e);
  }
  if (ctx.cancelled) throw CancelledError();
  if (!ok) throw VorelError(TErrorKind::kBadInput, prefix + ctx.message);
}

std::vector<uint8_t> EncodePng(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  if (w <= 0 || h <= 0)
    throw VorelError(TErrorKind::kOutput, "幅か高さが 0 の画像は保存できません");
  const size_t row = static_cast<size_t>(w) * 3;

  z_stream z{};
  if (deflateInit2(&z, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw VorelError(TErrorKind::kOutput, "PNG の書込に失敗しました: zlib を初期化できません");
  }
  std::vector<uint8_t> zlib;
  uint8_t buf[1 << 16];
  // Feeds n bytes (n fits uInt: a row is below 2^30 bytes). Without
  // flushes, deflate's output does not depend on how its input is divided,
  // so feeding row by row gives the stream of the whole image at once.
  const auto feed = [&](const uint8_t* p, size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      const int status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) return false;
      zlib.insert(zlib.end(), buf, buf + (sizeof buf - z.avail_out));
      if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) {
        return true;
      }
    }
  };
  const bool alpha = bitmap.HasAlpha();
  std::vector<uint8_t> filtered((alpha ? static_cast<size_t>(w) * 4 : row) + 1);
  bool ok = true;
  for (int32_t y = 0; y < h && ok; ++y) {
    if (alpha) {
      SubFilterRowWithAlpha(bitmap.ScanLine(y), bitmap.AlphaLine(y), w, filtered.data());
    } else {
      SubFilterRow(bitmap.ScanLine(y), row, filtered.data());
    }
    ok = feed(filtered.data(), filtered.size(), Z_NO_FLUSH);
  }
  if (ok) ok = feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  if (!ok) throw VorelError(TErrorKind::kOutput, "PNG の書込に失敗しました: 圧縮に失敗しました");
  return AssemblePng(w, h, zlib, alpha ? 6 : 2);
}

void PutPngChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  PutChunk(out, type, data, size);
}

std::vector<uint8_t> AssemblePng(int32_t width, int32_t height, const std::vector<uint8_t>& zlib,
                                 uint8_t colour_type) {
  return Assemble(width, height, zlib.data(), zlib.size(), colour_type);
}

std::vector<uint8_t> EncodePngQuick(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  if (w <= 0 || h <= 0)
    throw VorelError(TErrorKind::kOutput, "幅か高さが 0 の画像は保存できません");
  const bool alpha = bitmap.HasAlpha();
  const size_t bpp = alpha ? 4 : 3;
  const size_t row = static_cast<size_t>(w) * bpp;
  const size_t raw_size = (row + 1) * static_cast<size_t>(h);
  if (raw_size > kMaxQuickBytes) return EncodePng(bitmap);
  thread_local TQuickWriteBuffers buffers;
  if (buffers.compressor == nullptr) {
    buffers.compressor.reset(libdeflate_alloc_compressor(kQuickPngLevel));
  }
  if (buffers.compressor == nullptr) {
    throw VorelError(TErrorKind::kResource, "PNG の書込に失敗しました: メモリが足りません");
  }
  if (buffers.filtered.size() < raw_size) buffers.filtered.resize(raw_size);
  // Two rows in PNG byte order, this one and the one above it (zeros above
  // the first).
  buffers.rows.assign(2 * row, 0);
  uint8_t* cur = buffers.rows.data();
  uint8_t* prev = cur + row;
  for (int32_t y = 0; y < h; ++y) {
    ToPngRow(bitmap.ScanLine(y), alpha ? bitmap.AlphaLine(y) : nullptr, static_cast<size_t>(w),
             cur);
    FilterRowAdaptive(cur, prev, row, bpp,
                      buffers.filtered.data() + static_cast<size_t>(y) * (row + 1));
    std::swap(cur, prev);
  }
  const size_t bound = libdeflate_zlib_compress_bound(buffers.compressor.get(), raw_size);
  if (buffers.stream.size() < bound) buffers.stream.resize(bound);
  const size_t packed = libdeflate_zlib_compress(buffers.compressor.get(), buffers.filtered.data(),
                                                 raw_size, buffers.stream.data(), bound);
  if (packed == 0)
    throw VorelError(TErrorKind::kOutput, "PNG の書込に失敗しました: 圧縮に失敗しました");
  std::vector<uint8_t> out =
      Assemble(w, h, buffers.stream.data(), packed, static_cast<uint8_t>(alpha ? 6 : 2));
  if (buffers.filtered.size() > kKeptWriteBytes) buffers.filtered = {};
  if (buffers.stream.size() > kKeptWriteBytes) buffers.stream = {};
  if (buffers.rows.size() > kKeptWriteBytes) buffers.rows = {};
  return out;
}

}  // namespace vorel
