#include "raster/png_row_filter.h"

#include <cstdlib>

// Highway compiles the part between the namespace markers once per
// instruction set; HWY_ONCE marks the part compiled a single time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "raster/png_row_filter.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vorel {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<uint8_t>;
using V8 = hn::Vec<D8>;

// The predictor of filter kType for one byte: a left, b above, c above left.
template <int kType>
HWY_INLINE uint8_t PredictScalar(uint8_t a, uint8_t b, uint8_t c) {
  if constexpr (kType == 0) return 0;
  if constexpr (kType == 1) return a;
  if constexpr (kType == 2) return b;
  if constexpr (kType == 3) return static_cast<uint8_t>((a + b) >> 1);
  if constexpr (kType == 4) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  }
  return 0;
}

// x <= y on unsigned bytes.
HWY_INLINE hn::Mask<D8> LessOrEqual(D8 d, V8 x, V8 y) {
  return hn::Eq(hn::SaturatedSub(x, y), hn::Zero(d));
}

HWY_INLINE V8 AbsDiff8(V8 x, V8 y) {
  return hn::Or(hn::SaturatedSub(x, y), hn::SaturatedSub(y, x));
}

template <int kType>
HWY_INLINE V8 Predict(D8 d, V8 a, V8 b, V8 c) {
  if constexpr (kType == 0) return hn::Zero(d);
  if constexpr (kType == 1) return a;
  if constexpr (kType == 2) return b;
  if constexpr (kType == 3) {
    // (a + b) >> 1 without widening: AverageRound rounds up.
    return hn::Sub(hn::AverageRound(a, b), hn::And(hn::Xor(a, b), hn::Set(d, 1)));
  }
  if constexpr (kType == 4) {
    // |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |(b - c) + (a - c)|:
    // the sum of the two when they have the same sign, else their
    // difference. A sum above 255 saturates, which leaves every comparison
    // below as it is, since it is at least either term.
    const V8 pa = AbsDiff8(b, c);
    const V8 pb = AbsDiff8(a, c);
    const auto b_up = LessOrEqual(d, c, b);
    const auto a_up = LessOrEqual(d, c, a);
    const auto same = hn::Not(hn::Xor(b_up, a_up));
    const V8 pc = hn::IfThenElse(same, hn::SaturatedAdd(pa, pb), AbsDiff8(pa, pb));
    const auto take_a = hn::And(LessOrEqual(d, pa, pb), LessOrEqual(d, pa, pc));
    return hn::IfThenElse(take_a, a, hn::IfThenElse(LessOrEqual(d, pb, pc), b, c));
  }
  return hn::Zero(d);
}

// Filters the row with kType; stores the bytes when out is given. Returns
// the sum of the filtered bytes' magnitudes, read as signed.
template <int kType>
uint64_t Run(const uint8_t* HWY_RESTRICT cur, const uint8_t* HWY_RESTRICT prev, size_t n,
             size_t bpp, uint8_t* HWY_RESTRICT out) {
  uint64_t sum = 0;
  const auto scalar = [&](size_t i) {
    const uint8_t a = i >= bpp ? cur[i - bpp] : 0;
    const uint8_t c = i >= bpp ? prev[i - bpp] : 0;
    const uint8_t v = static_cast<uint8_t>(cur[i] - PredictScalar<kType>(a, prev[i], c));
    if (out != nullptr) out[i] = v;
    sum += v < 128 ? v : 256u - v;
  };
  const size_t head = bpp < n ? bpp : n;
  size_t i = 0;
  for (; i < head; ++i) scalar(i);
  const D8 d;
  const hn::Repartition<uint64_t, D8> d64;
  const hn::RebindToSigned<D8> di8;
  const size_t lanes = hn::Lanes(d);
  auto sums = hn::Zero(d64);
  for (; i + lanes <= n; i += lanes) {
    const V8 x = hn::LoadU(d, cur + i);
    const V8 a = hn::LoadU(d, cur + i - bpp);
    const V8 b = hn::LoadU(d, prev + i);
    const V8 c = hn::LoadU(d, prev + i - bpp);
    const V8 v = hn::Sub(x, Predict<kType>(d, a, b, c));
    if (out != nullptr) hn::StoreU(v, d, out + i);
    sums = hn::Add(sums, hn::SumsOf8(hn::BitCast(d, hn::Abs(hn::BitCast(di8, v)))));
  }
  sum += hn::GetLane(hn::SumOfLanes(d64, sums));
  for (; i < n; ++i) scalar(i);
  return sum;
}

}  // namespace

void FilterRowImpl(int type, const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp,
                   uint8_t* out) {
  out[0] = static_cast<uint8_t>(type);
  switch (type) {
    case 0:
      Run<0>(cur, prev, n, bpp, out + 1);
      break;
    case 1:
      Run<1>(cur, prev, n, bpp, out + 1);
      break;
    case 2:
      Run<2>(cur, prev, n, bpp, out + 1);
      break;
    case 3:
      Run<3>(cur, prev, n, bpp, out + 1);
      break;
    default:
      Run<4>(cur, prev, n, bpp, out + 1);
      break;
  }
}

void FilterRowAdaptiveImpl(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp,
                           uint8_t* out) {
  const uint64_t sums[5] = {Run<0>(cur, prev, n, bpp, nullptr), Run<1>(cur, prev, n, bpp, nullptr),
                            Run<2>(cur, prev, n, bpp, nullptr), Run<3>(cur, prev, n, bpp, nullptr),
                            Run<4>(cur, prev, n, bpp, nullptr)};
  int best = 0;
  for (int type = 1; type < 5; ++type) {
    if (sums[type] < sums[best]) best = type;
  }
  FilterRowImpl(best, cur, prev, n, bpp, out);
}

void ToPngRowImpl(const uint8_t* HWY_RESTRICT bgr, const uint8_t* HWY_RESTRICT alpha, size_t pixels,
                  uint8_t* HWY_RESTRICT out) {
  const D8 d;
  const size_t lanes = hn::Lanes(d);
  size_t x = 0;
  for (; x + lanes <= pixels; x += lanes) {
    V8 b, g, r;
    hn::LoadInterleaved3(d, bgr + 3 * x, b, g, r);
    if (alpha != nullptr) {
      hn::StoreInterleaved4(r, g, b, hn::LoadU(d, alpha + x), d, out + 4 * x);
    } else {
      hn::StoreInterleaved3(r, g, b, d, out + 3 * x);
    }
  }
  for (; x < pixels; ++x) {
    const uint8_t* s = bgr + 3 * x;
    if (alpha != nullptr) {
      uint8_t* o = out + 4 * x;
      o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = alpha[x];
    } else {
      uint8_t* o = out + 3 * x;
      o[0] = s[2], o[1] = s[1], o[2] = s[0];
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vorel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace vorel {

HWY_EXPORT(FilterRowImpl);
HWY_EXPORT(FilterRowAdaptiveImpl);
HWY_EXPORT(ToPngRowImpl);

void FilterRowAdaptive(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp,
                       uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(FilterRowAdaptiveImpl)(cur, prev, n, bpp, out);
}

void FilterRow(int type, const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp,
               uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(FilterRowImpl)(type, cur, prev, n, bpp, out);
}

void ToPngRow(const uint8_t* bgr, const uint8_t* alpha, size_t pixels, uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(ToPngRowImpl)(bgr, alpha, pixels, out);
}

}  // namespace vorel

#endif  // HWY_ONCE
