#include "raster/png_file.h"

#include <libdeflate.h>
#include <png.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cassert>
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

// The signature and IHDR.
void PutHead(std::vector<uint8_t>& out, int32_t width, int32_t height, uint8_t colour_type) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  // Bit depth 8, the colour type (2 truecolour, 6 with alpha), compression,
  // filter and interlace methods 0.
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr.data(), ihdr.size());
}

std::vector<uint8_t> Assemble(int32_t width, int32_t height, const uint8_t* zlib, size_t size,
                              uint8_t colour_type = 2) {
  std::vector<uint8_t> out;
  out.reserve(8 + 25 + size + (size / kIdatSize + 1) * 12 + 12);
  PutHead(out, width, height, colour_type);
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

// The parallel writer. Each row's filter depends only on the row and the
// one above it, so bands of rows are filtered side by side. The filtered
// bytes are cut into pieces of kQuickPngPieceBytes, a size fixed here and
// not by the thread count, so that the bytes are the same on every machine
// and at every --threads; libdeflate deflates each piece on its own (a raw
// stream, no history before the piece), and the pieces are joined into one
// deflate stream: the last block of every piece but the last is made not
// the last, and an empty stored block brings the stream back to a byte
// boundary, so the next piece starts on one. Their Adler-32 sums combine
// into the zlib trailer's.

// Rows filtered by one task, at the least.
constexpr size_t kFilterBandBytes = size_t{64} << 10;

// What one thread keeps for pieces: the compressor, and zlib's inflate,
// which finds where a piece's last block begins.
struct TPieceState {
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor{
      nullptr, libdeflate_free_compressor};
  z_stream inflater{};
  bool inflating = false;
  std::vector<uint8_t> scratch;  // the piece as inflated again
  ~TPieceState() {
    if (inflating) inflateEnd(&inflater);
  }
};

// Inflates piece (a whole raw deflate stream) block by block, which zlib's
// Z_BLOCK allows: it stops after every block's end code and tells how many
// bits of the last byte it took are left, so the next block's header (its
// first bit marks the last block) is found. Clears that bit of the last
// block, and appends an empty stored block (header bits 0, then a length of
// 0 and its complement) after the end, so that the stream goes on at a byte
// boundary. Checks that the piece inflates to the raw bytes it was made of;
// false when not, or when zlib fails.
bool ContinuePiece(TPieceState& state, const uint8_t* raw, size_t raw_size,
                   std::vector<uint8_t>& piece) {
  z_stream& z = state.inflater;
  if (!state.inflating) {
    if (inflateInit2(&z, -15) != Z_OK) return false;
    state.inflating = true;
  } else if (inflateReset(&z) != Z_OK) {
    return false;
  }
  if (state.scratch.size() < raw_size) state.scratch.resize(raw_size);
  z.next_in = piece.data();
  z.avail_in = static_cast<uInt>(piece.size());
  z.next_out = state.scratch.data();
  z.avail_out = static_cast<uInt>(raw_size);
  // The byte and the bit of the block header being read; the first block's
  // is the stream's first bit.
  size_t header_byte = 0;
  uint8_t header_bit = 1;
  int left = 0;  // bits of the last byte after the last block's end code
  for (;;) {
    const int status = inflate(&z, Z_BLOCK);
    if (status != Z_OK) return false;
    if ((z.data_type & 128) == 0) {
      // Stopped inside a block: the input ended early, or the output is
      // longer than the piece.
      if (z.avail_in == 0 || z.avail_out == 0) return false;
      continue;
    }
    left = z.data_type & 7;
    // At a block boundary (64: the block before it was the last).
    if ((z.data_type & 64) != 0) break;
    // The next header starts in the last byte taken, when bits of it are
    // left, or else in the next byte.
    const size_t taken = static_cast<size_t>(z.next_in - piece.data());
    if (left != 0) {
      header_byte = taken - 1;
      header_bit = static_cast<uint8_t>(0x100 >> left);
    } else {
      header_byte = taken;
      header_bit = 1;
    }
    if (header_byte >= piece.size()) return false;
  }
  const size_t used = static_cast<size_t>(z.next_in - piece.data());
  if (z.total_out != raw_size || used != piece.size() ||
      std::memcmp(state.scratch.data(), raw, raw_size) != 0 ||
      (piece[header_byte] & header_bit) == 0) {
    return false;
  }
  piece[header_byte] = static_cast<uint8_t>(piece[header_byte] & ~header_bit);
  // Bits of the last byte after the end code: zero as libdeflate pads, and
  // they hold the stored block's 3 header bits when there are 3 of them.
  piece.back() = static_cast<uint8_t>(piece.back() & ((0x100 >> left) - 1));
  if (left < 3) piece.push_back(0);
  piece.insert(piece.end(), {0x00, 0x00, 0xFF, 0xFF});
  return true;
}

// Deflates piece [begin, end) of data into out; every piece but the last is
// made to go on into the next. False when that fails.
bool DeflatePiece(const uint8_t* data, size_t begin, size_t end, bool last,
                  std::vector<uint8_t>& out) {
  thread_local TPieceState state;
  if (state.compressor == nullptr) {
    state.compressor.reset(libdeflate_alloc_compressor(kQuickPngLevel));
    if (state.compressor == nullptr) return false;
  }
  const size_t n = end - begin;
  out.resize(libdeflate_deflate_compress_bound(state.compressor.get(), n) + 8);
  const size_t packed =
      libdeflate_deflate_compress(state.compressor.get(), data + begin, n, out.data(), out.size());
  if (packed == 0) return false;
  out.resize(packed);
  return last || ContinuePiece(state, data + begin, n, out);
}

// Signature, IHDR, the zlib stream cut into IDAT chunks, IEND, as Assemble
// writes them; the chunks are copied and their CRCs taken side by side.
std::vector<uint8_t> AssembleParallel(int32_t width, int32_t height, const uint8_t* zlib,
                                      size_t size, uint8_t colour_type) {
  const size_t chunks = (size + kIdatSize - 1) / kIdatSize;
  std::vector<uint8_t> out;
  out.reserve(8 + 25 + size + chunks * 12 + 12);
  PutHead(out, width, height, colour_type);
  const size_t head = out.size();
  out.resize(head + size + chunks * 12);
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, chunks, 4), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t k = r.begin(); k != r.end(); ++k) {
          const size_t at = k * kIdatSize;
          const size_t n = std::min(kIdatSize, size - at);
          uint8_t* p = out.data() + head + k * (kIdatSize + 12);
          const uint8_t length[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                     static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
          std::memcpy(p, length, 4);
          static constexpr uint8_t kIdatType[4] = {'I', 'D', 'A', 'T'};
          std::memcpy(p + 4, kIdatType, 4);
          std::memcpy(p + 8, zlib + at, n);
          const uint32_t crc = libdeflate_crc32(0, p + 4, n + 4);
          const uint8_t sum[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                  static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
          std::memcpy(p + 8 + n, sum, 4);
        }
      });
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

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

namespace {

// EncodePngQuick of a large picture, side by side on the caller's oneTBB
// arena (see kQuickPngParallelBytes). Empty when a piece could not be made.
std::vector<uint8_t> EncodePngQuickParallel(const TBitmap& bitmap, TQuickWriteBuffers& buffers) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  const bool alpha = bitmap.HasAlpha();
  const size_t bpp = alpha ? 4 : 3;
  const size_t row = static_cast<size_t>(w) * bpp;
  const size_t raw_size = (row + 1) * static_cast<size_t>(h);
  if (buffers.filtered.size() < raw_size) buffers.filtered.resize(raw_size);
  uint8_t* const filtered = buffers.filtered.data();
  const size_t pieces = (raw_size + kQuickPngPieceBytes - 1) / kQuickPngPieceBytes;
  std::vector<std::vector<uint8_t>> packed(pieces);
  std::vector<uint32_t> sums(pieces);
  std::atomic<bool> failed{false};
  const size_t band_rows = std::max<size_t>(1, kFilterBandBytes / (row + 1));
  // Isolated, as the JPEG XL runner is: a thread waiting here takes only
  // this picture's tasks, never an outer one (another picture of a decode).
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(
        tbb::blocked_range<int32_t>(0, h, band_rows), [&](const tbb::blocked_range<int32_t>& r) {
          // This band's rows in PNG byte order, and the one above its first.
          std::vector<uint8_t> rows(2 * row, 0);
          uint8_t* cur = rows.data();
          uint8_t* prev = cur + row;
          if (r.begin() > 0) {
            const int32_t above = r.begin() - 1;
            ToPngRow(bitmap.ScanLine(above), alpha ? bitmap.AlphaLine(above) : nullptr,
                     static_cast<size_t>(w), prev);
          }
          for (int32_t y = r.begin(); y != r.end(); ++y) {
            ToPngRow(bitmap.ScanLine(y), alpha ? bitmap.AlphaLine(y) : nullptr,
                     static_cast<size_t>(w), cur);
            FilterRowAdaptive(cur, prev, row, bpp, filtered + static_cast<size_t>(y) * (row + 1));
            std::swap(cur, prev);
          }
        });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) {
                          const size_t begin = i * kQuickPngPieceBytes;
                          const size_t end = std::min(raw_size, begin + kQuickPngPieceBytes);
                          if (!DeflatePiece(filtered, begin, end, i + 1 == pieces, packed[i])) {
                            failed.store(true, std::memory_order_relaxed);
                          }
                          sums[i] = libdeflate_adler32(1, filtered + begin, end - begin);
                        }
                      });
  });
  // A piece that did not join (libdeflate or zlib out of memory, or a
  // stream that did not inflate back) leaves the picture to the writer in
  // one go.
  if (failed.load()) return {};
  std::vector<size_t> at(pieces + 1);
  at[0] = 2;
  uLong sum = sums[0];  // zlib combines the sums libdeflate takes
  for (size_t i = 0; i < pieces; ++i) {
    at[i + 1] = at[i] + packed[i].size();
    if (i > 0) {
      sum = adler32_combine(
          sum, sums[i],
          static_cast<z_off_t>(std::min(kQuickPngPieceBytes, raw_size - i * kQuickPngPieceBytes)));
    }
  }
  std::vector<uint8_t>& stream = buffers.stream;
  stream.clear();
  // CMF: deflate, a 32 KiB window; FLG: the fastest level's hint, and
  // the check bits that make the pair a multiple of 31.
  stream.assign({0x78, 0x01});
  stream.resize(at[pieces] + 4);
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) {
                          std::memcpy(stream.data() + at[i], packed[i].data(), packed[i].size());
                        }
                      });
  });
  uint8_t* trailer = stream.data() + at[pieces];
  trailer[0] = static_cast<uint8_t>(sum >> 24);
  trailer[1] = static_cast<uint8_t>(sum >> 16);
  trailer[2] = static_cast<uint8_t>(sum >> 8);
  trailer[3] = static_cast<uint8_t>(sum);
  std::vector<uint8_t> out;
  tbb::this_task_arena::isolate([&] {
    out = AssembleParallel(w, h, stream.data(), stream.size(), static_cast<uint8_t>(alpha ? 6 : 2));
  });
  if (buffers.filtered.size() > kKeptWriteBytes) buffers.filtered = {};
  if (buffers.stream.size() > kKeptWriteBytes) buffers.stream = {};
  return out;
}

}  // namespace

uint64_t PngWriteWorkBytes(int64_t width, int64_t height, bool alpha, bool optimized, bool quick,
                           bool in_pieces) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t c = alpha ? 4 : 3;
  constexpr uint64_t kMiB = UINT64_C(1) << 20;
  if (optimized) return (4 * c + 2) * pixels + 8 * kMiB;
  const uint64_t raw_size = (static_cast<uint64_t>(width) * c + 1) * static_cast<uint64_t>(height);
  if (quick && raw_size <= kMaxQuickBytes) {
    if (in_pieces && raw_size >= kQuickPngParallelBytes) return (4 * c + 2) * pixels + 8 * kMiB;
    return (3 * c + 2) * pixels + 4 * kMiB;
  }
  return (2 * c + 1) * pixels + 2 * kMiB;
}

std::vector<uint8_t> EncodePngQuick(const TBitmap& bitmap, bool in_pieces) {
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
  if (in_pieces && raw_size >= kQuickPngParallelBytes) {
    std::vector<uint8_t> out = EncodePngQuickParallel(bitmap, buffers);
    assert(!out.empty());
    if (!out.empty()) return out;
  }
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
