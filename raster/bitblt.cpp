#include "raster/bitblt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorel {
namespace {

// dst[k] = op(dst[k], src[k]) for a run of bytes, eight at a time: a
// picture rebuilt along a route spends much of its time in these runs, and
// a byte loop is not vectorised at -O2. (Highway's vectors measured no
// faster here: the runs are short rows, and their bytes come from memory.)
template <typename Op>
void CombineRun(uint8_t* dst, const uint8_t* src, size_t n, Op op) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t d, s;
    std::memcpy(&d, dst + k, 8);
    std::memcpy(&s, src + k, 8);
    d = op(d, s);
    std::memcpy(dst + k, &d, 8);
  }
  for (; k < n; ++k) dst[k] = static_cast<uint8_t>(op(dst[k], src[k]));
}

// Applies rop to one run of bytes. dst and src never overlap here.
void TransferRun(uint8_t* dst, const uint8_t* src, size_t n, uint32_t rop) {
  switch (rop) {
    case SRCCOPY:
      std::memcpy(dst, src, n);
      break;
    case SRCAND:
      CombineRun(dst, src, n, [](auto a, auto b) { return a & b; });
      break;
    case SRCPAINT:
      CombineRun(dst, src, n, [](auto a, auto b) { return a | b; });
      break;
    default:
      break;
  }
}

// The same on alpha rows, where a source without alpha counts as 255.
void TransferAlphaRun(uint8_t* dst, const uint8_t* src, size_t n, uint32_t rop) {
  if (src != nullptr) {
    TransferRun(dst, src, n, rop);
  } else if (rop != SRCAND) {
    std::memset(dst, 0xFF, n);  // copy or OR with opaque
  }
}

// The alpha of the rectangle, as the colours above: the destination takes
// an alpha plane once an alpha source is drawn onto it.
void TransferAlpha(TBitmap& dest, int32_t dst_x, int32_t dst_row0, const TBitmap& src,
                   int32_t src_x, int32_t src_row0, int32_t cols, int32_t rows, uint32_t rop) {
  if (!src.HasAlpha() && !dest.HasAlpha()) return;
  dest.EnableAlpha();
  const size_t n = static_cast<size_t>(cols);
  std::vector<uint8_t> copy;
  if (&dest == &src) {
    // Read the whole source rectangle before writing any pixel.
    copy.resize(n * static_cast<size_t>(rows));
    for (int32_t j = 0; j < rows; ++j) {
      std::memcpy(copy.data() + n * static_cast<size_t>(j), src.AlphaLine(src_row0 + j) + src_x, n);
    }
  }
  for (int32_t j = 0; j < rows; ++j) {
    const uint8_t* from = !copy.empty()    ? copy.data() + n * static_cast<size_t>(j)
                          : src.HasAlpha() ? src.AlphaLine(src_row0 + j) + src_x
                                           : nullptr;
    TransferAlphaRun(dest.AlphaLine(dst_row0 + j) + dst_x, from, n, rop);
  }
}

}  // namespace

void BitBlt(TBitmap& dest, int32_t dest_x, int32_t dest_y, int32_t width, int32_t height,
            const TBitmap& src, int32_t src_x, int32_t src_y, uint32_t rop) {
  if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT) return;
  if (width <= 0 || height <= 0) return;
  // Offsets i, j of the rectangle whose pixel lies inside both pictures.
  // Every bound is computed in 64 bits, so INT32_MIN/MAX cannot overflow.
  const int64_t dx = dest_x, dy = dest_y, sx = src_x, sy = src_y;
  const int64_t i0 = std::max<int64_t>({0, -dx, -sx});
  const int64_t i1 = std::min<int64_t>({width, dest.Width() - dx, src.Width() - sx});
  const int64_t j0 = std::max<int64_t>({0, -dy, -sy});
  const int64_t j1 = std::min<int64_t>({height, dest.Height() - dy, src.Height() - sy});
  if (i0 >= i1 || j0 >= j1) return;

  const size_t run = static_cast<size_t>(i1 - i0) * 3;
  const size_t src_off = static_cast<size_t>(sx + i0) * 3;
  const size_t dst_off = static_cast<size_t>(dx + i0) * 3;
  const int32_t rows = static_cast<int32_t>(j1 - j0);
  const int32_t src_row0 = static_cast<int32_t>(sy + j0);
  const int32_t dst_row0 = static_cast<int32_t>(dy + j0);
  TransferAlpha(dest, static_cast<int32_t>(dx + i0), dst_row0, src, static_cast<int32_t>(sx + i0),
                src_row0, static_cast<int32_t>(i1 - i0), rows, rop);

  if (&dest == &src) {
    const bool overlap = dst_row0 < src_row0 + rows && src_row0 < dst_row0 + rows &&
                         dst_off < src_off + run && src_off < dst_off + run;
    if (overlap) {
      // Read the whole source rectangle before writing any pixel.
      std::vector<uint8_t> copy(run * static_cast<size_t>(rows));
      for (int32_t j = 0; j < rows; ++j) {
        std::memcpy(copy.data() + run * static_cast<size_t>(j),
                    src.ScanLine(src_row0 + j) + src_off, run);
      }
      for (int32_t j = 0; j < rows; ++j) {
        TransferRun(dest.ScanLine(dst_row0 + j) + dst_off,
                    copy.data() + run * static_cast<size_t>(j), run, rop);
      }
      return;
    }
  }
  for (int32_t j = 0; j < rows; ++j) {
    TransferRun(dest.ScanLine(dst_row0 + j) + dst_off, src.ScanLine(src_row0 + j) + src_off, run,
                rop);
  }
}

}  // namespace vorel
