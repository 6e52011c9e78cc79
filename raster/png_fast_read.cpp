#include "raster/png_fast_read.h"

#include <libdeflate.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "common/cancel.h"

// Highway compiles the part between the namespace markers once per
// instruction set; HWY_ONCE marks the part compiled a single time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "raster/png_fast_read.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vorel {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

enum TFilter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The plain rules, for targets without four lanes.
HWY_INLINE uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;
  const int pb = a > c ? a - c : c - a;
  const int abc = a + b - 2 * c;
  const int pc = abc < 0 ? -abc : abc;
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

HWY_INLINE void ScalarRow(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= bpp ? prev[i - bpp] : 0;
    int pred = 0;
    if (filter == kSub) pred = a;
    if (filter == kAverage) pred = (a + b) >> 1;
    if (filter == kPaeth) pred = PaethPredictor(a, b, c);
    row[i] = static_cast<uint8_t>(row[i] + pred);
  }
}

// Up has no dependence along the row: whole vectors at a time.
HWY_INLINE void UpRow(uint8_t* row, const uint8_t* prev, size_t n) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    hn::StoreU(hn::Add(hn::LoadU(d, row + i), hn::LoadU(d, prev + i)), d, row + i);
  }
  for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
}

#if HWY_TARGET != HWY_SCALAR
// Sub, Average and Paeth depend on the pixel to the left, so they go one
// pixel at a time, its samples in the lanes of a 4-lane vector. Lanes at and
// beyond bpp belong to the next pixel: their predictor is forced to 0, so
// that the 4-byte store writes those bytes back unchanged. Sub and Average
// stay in 8 bits, so that the chain from one pixel to the next is two or
// three instructions long; Paeth needs 16 bits for its distances. Each
// pixel's bytes are loaded before the pixel to their left is stored: a
// load overlapping the store just before it would wait for that store
// (for 1-byte pixels it still would, so they take the plain rule).
template <int kFilter>
HWY_INLINE void PixelRow(uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  const hn::FixedTag<uint8_t, 4> d8;
  const auto keep8 = hn::FirstN(d8, bpp);
  if constexpr (kFilter == kSub || kFilter == kAverage) {
    const auto one = hn::Set(d8, 1);
    auto a = hn::Zero(d8);
    auto x = hn::LoadU(d8, row);
    for (size_t i = 0; i < n; i += bpp) {
      const auto x_next = hn::LoadU(d8, row + i + bpp);
      hn::Vec<decltype(d8)> pred;
      if constexpr (kFilter == kSub) {
        pred = a;
      } else {
        // floor((a + b) / 2): the rounded-up average less the odd bit.
        const auto b = hn::LoadU(d8, prev + i);
        pred = hn::Sub(hn::AverageRound(a, b), hn::And(hn::Xor(a, b), one));
      }
      a = hn::Add(x, hn::IfThenElseZero(keep8, pred));
      hn::StoreU(a, d8, row + i);
      x = x_next;
    }
  } else {
    const hn::Rebind<int16_t, decltype(d8)> d16;
    const auto keep = hn::FirstN(d16, bpp);
    auto a = hn::Zero(d16);
    auto c = hn::Zero(d16);
    auto x = hn::LoadU(d8, row);
    for (size_t i = 0; i < n; i += bpp) {
      const auto x_next = hn::LoadU(d8, row + i + bpp);
      const auto b = hn::PromoteTo(d16, hn::LoadU(d8, prev + i));
      const auto pa = hn::Abs(hn::Sub(b, c));
      const auto pb = hn::Abs(hn::Sub(a, c));
      const auto pc = hn::Abs(hn::Sub(hn::Add(a, b), hn::Add(c, c)));
      // b unless c is strictly nearer; a where it is at least as near as both.
      auto pred = hn::IfThenElse(hn::Lt(pc, pb), c, b);
      pred = hn::IfThenElse(hn::Or(hn::Lt(pb, pa), hn::Lt(pc, pa)), pred, a);
      c = b;
      const auto out = hn::Add(x, hn::DemoteTo(d8, hn::IfThenElseZero(keep, pred)));
      hn::StoreU(out, d8, row + i);
      a = hn::PromoteTo(d16, out);
      x = x_next;
    }
  }
}
#endif

HWY_INLINE void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t n,
                            size_t bpp) {
  switch (filter) {
    case kNone:
      return;
    case kUp:
      UpRow(row, prev, n);
      return;
#if HWY_TARGET != HWY_SCALAR
    case kSub:
      if (bpp == 1) break;
      PixelRow<kSub>(row, prev, n, bpp);
      return;
    case kAverage:
      if (bpp == 1) break;
      PixelRow<kAverage>(row, prev, n, bpp);
      return;
    case kPaeth:
      if (bpp == 1) break;
      PixelRow<kPaeth>(row, prev, n, bpp);
      return;
#endif
    default:
      break;
  }
  ScalarRow(filter, row, prev, n, bpp);
}

}  // namespace

// Rows [y0, y1) of the inflated image at buffer, each 1 + row_bytes long.
// Row y0 - 1 must be unfiltered already; zero_row stands for the row above
// the first.
bool UnfilterRowsImpl(uint8_t* buffer, size_t row_bytes, size_t y0, size_t y1, size_t bpp,
                      const uint8_t* zero_row) {
  const size_t step = row_bytes + 1;
  for (size_t y = y0; y < y1; ++y) {
    uint8_t* line = buffer + y * step;
    if (line[0] > kPaeth) return false;
    UnfilterRow(line[0], line + 1, y == 0 ? zero_row : line + 1 - step, row_bytes, bpp);
  }
  return true;
}

// Rows [y0, y1) of unfiltered samples to 24-bit BGR rows (out[y]); palette
// holds 256 RGB entries.
void ToBgrImpl(const uint8_t* buffer, size_t row_bytes, size_t width, size_t y0, size_t y1,
               int colour_type, const uint8_t* palette, uint8_t* const* out) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  for (size_t y = y0; y < y1; ++y) {
    const uint8_t* s = buffer + y * (row_bytes + 1) + 1;
    uint8_t* o = out[y];
    size_t x = 0;
    switch (colour_type) {
      case 0:  // grey
        for (; x + lanes <= width; x += lanes) {
          const auto v = hn::LoadU(d, s + x);
          hn::StoreInterleaved3(v, v, v, d, o + 3 * x);
        }
        for (; x < width; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = s[x];
        break;
      case 4:  // grey and alpha
        for (; x + lanes <= width; x += lanes) {
          hn::Vec<decltype(d)> v, alpha;
          hn::LoadInterleaved2(d, s + 2 * x, v, alpha);
          hn::StoreInterleaved3(v, v, v, d, o + 3 * x);
        }
        for (; x < width; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = s[2 * x];
        break;
      case 2:  // truecolour
        for (; x + lanes <= width; x += lanes) {
          hn::Vec<decltype(d)> r, g, b;
          hn::LoadInterleaved3(d, s + 3 * x, r, g, b);
          hn::StoreInterleaved3(b, g, r, d, o + 3 * x);
        }
        for (; x < width; ++x) {
          o[3 * x] = s[3 * x + 2];
          o[3 * x + 1] = s[3 * x + 1];
          o[3 * x + 2] = s[3 * x];
        }
        break;
      case 6:  // truecolour and alpha
        for (; x + lanes <= width; x += lanes) {
          hn::Vec<decltype(d)> r, g, b, alpha;
          hn::LoadInterleaved4(d, s + 4 * x, r, g, b, alpha);
          hn::StoreInterleaved3(b, g, r, d, o + 3 * x);
        }
        for (; x < width; ++x) {
          o[3 * x] = s[4 * x + 2];
          o[3 * x + 1] = s[4 * x + 1];
          o[3 * x + 2] = s[4 * x];
        }
        break;
      default:  // indexed colour
        for (; x < width; ++x) {
          const uint8_t* p = palette + 3 * s[x];
          o[3 * x] = p[2];
          o[3 * x + 1] = p[1];
          o[3 * x + 2] = p[0];
        }
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vorel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorel {

HWY_EXPORT(UnfilterRowsImpl);
HWY_EXPORT(ToBgrImpl);

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// What the kernels may read or write back past the last row: a pixel's
// 4-byte load one pixel ahead reaches 7 bytes past a row's end.
constexpr size_t kSlack = 16;
// A thread's buffers are given back after a picture that made them larger
// than this, so that one huge input does not stay resident in every worker.
constexpr size_t kKeptBufferBytes = size_t{16} << 20;
// libpng's own bound on a chunk other than IDAT (PNG_USER_CHUNK_MALLOC_MAX).
constexpr uint32_t kLibpngChunkLimit = 8000000;
// Rows unfiltered and converted together, so that both passes find the
// rows in cache.
constexpr size_t kBandRows = 16;

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A buffer that grows without clearing what it holds: every byte the
// reader uses it for is written before it is read.
class TGrowBuffer {
 public:
  uint8_t* Get(size_t n) {
    if (n > size_) {
      data_.reset();
      data_ = std::make_unique_for_overwrite<uint8_t[]>(n);
      size_ = n;
    }
    return data_.get();
  }
  void TrimTo(size_t keep) {
    if (size_ > keep) {
      data_.reset();
      size_ = 0;
    }
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

struct TThreadBuffers {
  TGrowBuffer idat;      // the IDAT chunks' data joined, when there are several
  TGrowBuffer inflated;  // filter bytes and rows
  TGrowBuffer zero_row;  // the row above the first
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater{
      nullptr, libdeflate_free_decompressor};
};

TThreadBuffers& Buffers() {
  thread_local TThreadBuffers buffers;
  return buffers;
}

}  // namespace

void ReleasePngFastReadBuffers() {
  TThreadBuffers& buffers = Buffers();
  buffers.idat.TrimTo(0);
  buffers.inflated.TrimTo(0);
  buffers.zero_row.TrimTo(0);
}

namespace {

// libpng's bound on one IDAT chunk (png_check_chunk_length): the image's
// bytes with their filter bytes, plus zlib's overhead.
uint64_t IdatLimit(uint64_t width, uint64_t height, uint64_t channels) {
  const uint64_t row_factor = width * channels + 1;
  uint64_t limit = 0x7FFFFFFF;
  if (height <= 0xFFFFFFFFu / row_factor) {
    limit = height * row_factor;
    const uint64_t capped = row_factor > 32566 ? 32566 : row_factor;
    limit += 6 + 5 * (limit / capped + 1);
    if (limit > 0x7FFFFFFF) limit = 0x7FFFFFFF;
  }
  return limit < kLibpngChunkLimit ? kLibpngChunkLimit : limit;
}

struct TSpan {
  const uint8_t* data;
  size_t size;
};

}  // namespace

bool UnfilterPngRows(uint8_t* buffer, size_t row_bytes, size_t height, size_t bpp) {
  assert(bpp >= 1 && bpp <= 4);
  TGrowBuffer zero;
  uint8_t* zero_row = zero.Get(row_bytes + kSlack);
  std::memset(zero_row, 0, row_bytes + kSlack);
  return HWY_DYNAMIC_DISPATCH(UnfilterRowsImpl)(buffer, row_bytes, 0, height, bpp, zero_row);
}

bool DecodePngFast(const uint8_t* data, size_t size, TBitmap& out) {
  if (size < 8 + 25 || std::memcmp(data, kSignature, 8) != 0) return false;
  // IHDR must come first and be sound.
  const uint8_t* ihdr = data + 8;
  if (Get32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
  if (libdeflate_crc32(0, ihdr + 4, 17) != Get32(ihdr + 21)) return false;
  const uint32_t width = Get32(ihdr + 8);
  const uint32_t height = Get32(ihdr + 12);
  const uint8_t depth = ihdr[16], colour_type = ihdr[17];
  if (depth != 8 || ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] != 0) return false;
  size_t channels = 0;
  switch (colour_type) {
    case 0:
    case 3:
      channels = 1;
      break;
    case 4:
      channels = 2;
      break;
    case 2:
      channels = 3;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return false;
  }
  // The size checks of the libpng path, whose errors it then reports.
  if (width == 0 || height == 0 || width > kMaxPixels || height > kMaxPixels ||
      height > kMaxPixels / width) {
    return false;
  }
  const size_t row_bytes = size_t{width} * channels;
  const size_t inflated_size = (row_bytes + 1) * height;
  if (inflated_size > kMaxFastInflatedBytes) return false;
  const uint64_t idat_limit = IdatLimit(width, height, channels);

  // The chunks up to IEND. Only IHDR, PLTE, IDAT and IEND are read (and
  // tRNS looked at), the others checked and passed over, as libpng does
  // with the settings png_file.cpp gives it.
  TSpan idat[1] = {{nullptr, 0}};
  size_t idat_count = 0, idat_bytes = 0;
  const uint8_t* first_idat = nullptr;
  enum { kBefore, kInside, kAfter } idat_state = kBefore;
  uint8_t palette[256 * 3] = {};
  bool have_palette = false;
  size_t palette_entries = 0;
  // tRNS: the alpha of each palette entry (255 past the chunk's end, as
  // libpng gives it), or the one transparent grey or colour.
  uint8_t palette_alpha[256];
  std::memset(palette_alpha, 0xFF, sizeof palette_alpha);
  uint8_t clear_colour[3] = {};
  bool have_trns = false;
  size_t pos = 8 + 25;
  for (;;) {
    if (size - pos < 12) return false;
    const uint8_t* chunk = data + pos;
    const uint32_t length = Get32(chunk);
    const uint8_t* type = chunk + 4;
    if (length > 0x7FFFFFFF || size - pos - 12 < length) return false;
    if (!IsLetter(type[0]) || !IsLetter(type[1]) || !IsLetter(type[2]) || !IsLetter(type[3]))
      return false;
    // A set reserved bit: libpng's verdict.
    if (type[2] >= 'a') return false;
    const bool is_idat = std::memcmp(type, "IDAT", 4) == 0;
    if (length > (is_idat ? idat_limit : kLibpngChunkLimit)) return false;
    if (libdeflate_crc32(0, type, 4 + size_t{length}) != Get32(chunk + 8 + length)) return false;
    const uint8_t* body = chunk + 8;
    pos += 12 + size_t{length};
    if (is_idat) {
      if (idat_state == kAfter) return false;
      if (colour_type == 3 && !have_palette) return false;
      if (idat_state == kBefore) first_idat = chunk;
      idat_state = kInside;
      if (idat_count == 0) idat[0] = {body, length};
      ++idat_count;
      idat_bytes += length;
      continue;
    }
    if (idat_state == kInside) idat_state = kAfter;
    if (std::memcmp(type, "IEND", 4) == 0) {
      if (length != 0 || idat_state == kBefore) return false;
      break;
    }
    if (std::memcmp(type, "PLTE", 4) == 0) {
      if (colour_type != 3 || have_palette || idat_state != kBefore) return false;
      if (length == 0 || length % 3 != 0 || length > 256 * 3) return false;
      std::memcpy(palette, body, length);
      have_palette = true;
      palette_entries = length / 3;
      continue;
    }
    // A transparent colour or palette alpha makes an alpha plane. Only a
    // tRNS that libpng takes without a word is read here: one chunk, before
    // IDAT (and after PLTE), of the length the colour type gives, with
    // samples within 8 bits; libpng has its own ways with any other.
    if (std::memcmp(type, "tRNS", 4) == 0) {
      if (have_trns || idat_state != kBefore) return false;
      if (colour_type == 3) {
        if (!have_palette || length == 0 || length > palette_entries) return false;
        std::memcpy(palette_alpha, body, length);
      } else if (colour_type == 0 || colour_type == 2) {
        const size_t samples = colour_type == 0 ? 1 : 3;
        if (length != 2 * samples) return false;
        for (size_t c = 0; c < samples; ++c) {
          if (body[2 * c] != 0) return false;
          clear_colour[c] = body[2 * c + 1];
        }
      } else {
        return false;  // alongside an alpha channel
      }
      have_trns = true;
      continue;
    }
    // Any other critical chunk (IHDR again included) is libpng's to refuse.
    if (type[0] < 'a') return false;
  }

  TThreadBuffers& buffers = Buffers();
  if (buffers.inflater == nullptr) buffers.inflater.reset(libdeflate_alloc_decompressor());
  if (buffers.inflater == nullptr) return false;
  TSpan stream = idat[0];
  if (idat_count > 1) {
    // The IDAT chunks follow each other; their data joined is the stream.
    uint8_t* joined = buffers.idat.Get(idat_bytes);
    size_t at = 0;
    for (const uint8_t* chunk = first_idat; std::memcmp(chunk + 4, "IDAT", 4) == 0;) {
      const uint32_t length = Get32(chunk);
      if (length > 0) std::memcpy(joined + at, chunk + 8, length);
      at += length;
      chunk += 12 + size_t{length};
    }
    stream = {joined, idat_bytes};
  }
  // zlib (and so libpng) holds a stream to the window its header names;
  // libdeflate always allows 32 KiB. A smaller window only matters when
  // the image is larger than it.
  if (stream.size < 2) return false;
  const size_t window = size_t{1} << ((stream.data[0] >> 4) + 8);
  if (window < 32768 && inflated_size > window) return false;

  uint8_t* inflated = buffers.inflated.Get(inflated_size + kSlack);
  bool cancelled = false;
  size_t used_in = 0, produced = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(buffers.inflater.get(), stream.data, stream.size, inflated,
                                    inflated_size, &used_in, &produced);
  bool ok = result == LIBDEFLATE_SUCCESS && used_in == stream.size && produced == inflated_size;
  if (ok) {
    std::memset(inflated + inflated_size, 0, kSlack);
    uint8_t* zero_row = buffers.zero_row.Get(row_bytes + kSlack);
    std::memset(zero_row, 0, row_bytes + kSlack);
    out.Reset(static_cast<int32_t>(width), static_cast<int32_t>(height),
              colour_type == 3 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    // Grey and truecolour with alpha fill the alpha plane as well, and so
    // does a tRNS chunk.
    const bool alpha = (colour_type & 4) != 0 || have_trns;
    if (alpha) out.EnableAlpha();
    uint8_t* rows[kBandRows];
    for (size_t y0 = 0; y0 < height && ok; y0 += kBandRows) {
      // A cancel is looked for every 64 bands (1,024 rows).
      if (y0 > 0 && y0 % (64 * kBandRows) == 0 && CancelRequested()) {
        cancelled = true;
        break;
      }
      const size_t y1 = std::min<size_t>(height, y0 + kBandRows);
      ok = HWY_DYNAMIC_DISPATCH(UnfilterRowsImpl)(inflated, row_bytes, y0, y1, channels, zero_row);
      for (size_t y = y0; y < y1; ++y) rows[y - y0] = out.ScanLine(static_cast<int32_t>(y));
      if (ok) {
        HWY_DYNAMIC_DISPATCH(ToBgrImpl)
        (inflated + y0 * (row_bytes + 1), row_bytes, width, 0, y1 - y0, colour_type, palette, rows);
        for (size_t y = y0; alpha && y < y1; ++y) {
          const uint8_t* row = inflated + y * (row_bytes + 1) + 1;
          uint8_t* a = out.AlphaLine(static_cast<int32_t>(y));
          if (!have_trns) {
            for (size_t x = 0; x < width; ++x) a[x] = row[x * channels + channels - 1];
          } else if (colour_type == 3) {
            for (size_t x = 0; x < width; ++x) a[x] = palette_alpha[row[x]];
          } else if (colour_type == 0) {
            for (size_t x = 0; x < width; ++x) a[x] = row[x] == clear_colour[0] ? 0 : 0xFF;
          } else {
            for (size_t x = 0; x < width; ++x) {
              const uint8_t* p = row + 3 * x;
              a[x] = p[0] == clear_colour[0] && p[1] == clear_colour[1] && p[2] == clear_colour[2]
                         ? 0
                         : 0xFF;
            }
          }
        }
      }
    }
    if (ok && alpha) out.DropAlphaIfOpaque();
  }
  buffers.idat.TrimTo(kKeptBufferBytes);
  buffers.inflated.TrimTo(kKeptBufferBytes);
  buffers.zero_row.TrimTo(kKeptBufferBytes);
  if (cancelled) throw CancelledError();
  return ok;
}

}  // namespace vorel
#endif  // HWY_ONCE
