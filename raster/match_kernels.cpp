/*
 * Finds where two pictures differ under a matching mode and a tolerance, testing a whole vector of
 * pixels at a time: it counts the mismatches, bounds them with a box, and fills a difference and a
 * mask picture. The public functions at the end pick the three- or four-channel form by
 * PairHasAlpha and call the kernel built for the running CPU, where WithMode turns the mode into a
 * template constant. Rows are compared either straight from interleaved pictures or as bands of
 * separate planes; bands must first go through SplitChannels, and SplitAlpha for a fourth plane,
 * because the band loops rely on their zero padding. The vector code and the scalar rules must
 * agree on every pixel, since one row is often decided partly by each.
 */
#include "raster/match_kernels.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>

// Highway compiles the part between the namespace markers once per
// instruction set; HWY_ONCE marks the part compiled a single time.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further instruction set, so it has to follow
// the file when that is moved or renamed.
#define HWY_TARGET_INCLUDE "raster/match_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

// Code from here to HWY_AFTER_NAMESPACE is compiled with the current target's instructions
// enabled, so helpers that use vectors must stay between the two macros.
HWY_BEFORE_NAMESPACE();
namespace vorel {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<uint8_t>;
using DH = hn::Half<D8>;
using D16 = hn::RepartitionToWide<D8>;
using DI16 = hn::RebindToSigned<D16>;
using V8 = hn::Vec<D8>;
using V16 = hn::Vec<D16>;
using M8 = hn::Mask<D8>;

// Mode 4 stands for every mode above 3: nothing matches.
constexpr int kNever = 4;

// The rule on one pixel, for tails shorter than a vector.
template <int kMode>
HWY_INLINE bool ScalarMismatch(const uint8_t* a, const uint8_t* b, int32_t t) {
  const int32_t d0 = static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
  const int32_t d1 = static_cast<int32_t>(a[1]) - static_cast<int32_t>(b[1]);
  const int32_t d2 = static_cast<int32_t>(a[2]) - static_cast<int32_t>(b[2]);
  const int32_t e0 = d0 < 0 ? -d0 : d0;
  const int32_t e1 = d1 < 0 ? -d1 : d1;
  const int32_t e2 = d2 < 0 ? -d2 : d2;
  // The bound is inclusive in modes 1 to 3, and mode 0 ignores it. For channel differences 3, 4, 0
  // and t = 5, mode 1 matches (largest 4), mode 2 does not (sum 7), and mode 3 matches (9 + 16 =
  // 25, not above 25).
  if constexpr (kMode == 0) {
    return (e0 | e1 | e2) != 0;
  } else if constexpr (kMode == 1) {
    return e0 > t || e1 > t || e2 > t;
  } else if constexpr (kMode == 2) {
    return e0 + e1 + e2 > t;
  } else if constexpr (kMode == 3) {
    return e0 * e0 + e1 * e1 + e2 * e2 > t * t;
  } else {
    return true;
  }
}

// The same on planes.
template <int kMode>
HWY_INLINE bool PlanarMismatch(const uint8_t* a, const uint8_t* b, size_t stride, size_t x,
                               int32_t t) {
  // A pixel's channels lie stride bytes apart in a band, so they are gathered into the interleaved
  // form that ScalarMismatch reads.
  const uint8_t pa[3] = {a[x], a[x + stride], a[x + 2 * stride]};
  const uint8_t pb[3] = {b[x], b[x + stride], b[x + 2 * stride]};
  return ScalarMismatch<kMode>(pa, pb, t);
}

// The tolerance in each form the kernels need, built once per call so that the loops don't repeat
// the broadcast: t8 serves mode 1's byte test, t16 the widened sums, and t the scalar tails. It
// must be built with the same mode as the kernel that uses it, because t16 is squared for mode 3
// alone.
struct TBounds {
  TBounds(int mode, uint8_t tolerance)
      : t8(hn::Set(D8(), tolerance)),
        t16(hn::Set(D16(), static_cast<uint16_t>(mode == 3 ? tolerance * tolerance : tolerance))),
        t(tolerance) {}
  V8 t8;
  V16 t16;  // the bound of the widened modes: T, or T * T for mode 3
  int32_t t;
};

// Unsigned saturating subtraction gives 0 in whichever direction would go negative, so OR joins
// the one nonzero result with 0. For a = 10 and b = 14 the halves are 0 and 4, giving 4; equal
// bytes give 0.
HWY_INLINE V8 AbsDiff8(V8 a, V8 b) {
  return hn::Or(hn::SaturatedSub(a, b), hn::SaturatedSub(b, a));
}

// Modes 2 and 3 need 16 bits: the sum of |d| reaches 765, and the squares
// are summed with saturation, which cannot cross T * T <= 65025.
template <int kMode>
HWY_INLINE V16 WideSum(V16 e0, V16 e1, V16 e2) {
  if constexpr (kMode == 2) {
    return hn::Add(hn::Add(e0, e1), e2);
  } else {
    // A difference is at most 255, so each square fits in 16 bits and Mul loses nothing.
    // Differences 200, 200, 0 add up to 80000, which clamps to 65535 and still lies above the
    // largest bound, so the verdict is right although the sum is not.
    return hn::SaturatedAdd(hn::SaturatedAdd(hn::Mul(e0, e0), hn::Mul(e1, e1)), hn::Mul(e2, e2));
  }
}

#if HWY_TARGET != HWY_SCALAR
// Applies mode 2 or 3 to a full byte vector by widening its lower and upper halves separately. lo
// covers the first half of the pixels and hi the second, in pixel order, one mask lane per pixel.
template <int kMode>
HWY_INLINE void WideMismatch(V8 a0, V8 a1, V8 a2, V8 b0, V8 b1, V8 b2, const TBounds& bounds,
                             hn::Mask<D16>& lo, hn::Mask<D16>& hi) {
  const D16 d16;
  const DH dh;
  const V8 e0 = AbsDiff8(a0, b0);
  const V8 e1 = AbsDiff8(a1, b1);
  const V8 e2 = AbsDiff8(a2, b2);
  const V16 s_lo = WideSum<kMode>(hn::PromoteTo(d16, hn::LowerHalf(dh, e0)),
                                  hn::PromoteTo(d16, hn::LowerHalf(dh, e1)),
                                  hn::PromoteTo(d16, hn::LowerHalf(dh, e2)));
  const V16 s_hi = WideSum<kMode>(hn::PromoteTo(d16, hn::UpperHalf(dh, e0)),
                                  hn::PromoteTo(d16, hn::UpperHalf(dh, e1)),
                                  hn::PromoteTo(d16, hn::UpperHalf(dh, e2)));
  // The saturating difference is nonzero exactly when the sum exceeds the bound: with a bound of
  // 5, a sum of 7 leaves 2, while sums of 5 and 3 leave 0 and count as matches.
  lo = hn::Ne(hn::SaturatedSub(s_lo, bounds.t16), hn::Zero(d16));
  hi = hn::Ne(hn::SaturatedSub(s_hi, bounds.t16), hn::Zero(d16));
}
#endif

// Gives one mask lane per pixel, true where the pair does not match. Lane i must stand for the
// i-th pixel loaded, because FirstMismatch turns a lane number into a column and FillT stores
// pixels by the mask.
template <int kMode>
HWY_INLINE M8 MismatchMask(V8 a0, V8 a1, V8 a2, V8 b0, V8 b1, V8 b2, const TBounds& bounds) {
  const D8 d8;
  if constexpr (kMode == 0) {
    return hn::Ne(hn::Or(hn::Or(hn::Xor(a0, b0), hn::Xor(a1, b1)), hn::Xor(a2, b2)), hn::Zero(d8));
  } else if constexpr (kMode == 1) {
    const V8 e = hn::Max(hn::Max(AbsDiff8(a0, b0), AbsDiff8(a1, b1)), AbsDiff8(a2, b2));
    // Testing the largest of the three differences is the same as testing each, so one comparison
    // in bytes is enough and mode 1 needs no widening.
    return hn::Ne(hn::SaturatedSub(e, bounds.t8), hn::Zero(d8));
  } else if constexpr (kMode == 2 || kMode == 3) {
#if HWY_TARGET == HWY_SCALAR
    // A single lane cannot be split in halves: the rule itself.
    const uint8_t pa[3] = {hn::GetLane(a0), hn::GetLane(a1), hn::GetLane(a2)};
    const uint8_t pb[3] = {hn::GetLane(b0), hn::GetLane(b1), hn::GetLane(b2)};
    // The scalar verdict becomes a mask by comparing 1 or 0 with 1, which sets the single lane on
    // a mismatch.
    return hn::Eq(hn::Set(d8, ScalarMismatch<kMode>(pa, pb, bounds.t) ? 1 : 0), hn::Set(d8, 1));
#else
    const D16 d16;
    const DH dh;
    const DI16 di16;
    hn::Mask<D16> lo, hi;
    WideMismatch<kMode>(a0, a1, a2, b0, b1, b2, bounds, lo, hi);
    // 0xFFFF becomes 0x00FF so that narrowing with saturation keeps it.
    const auto n_lo =
        hn::DemoteTo(dh, hn::BitCast(di16, hn::ShiftRight<8>(hn::VecFromMask(d16, lo))));
    const auto n_hi =
        hn::DemoteTo(dh, hn::BitCast(di16, hn::ShiftRight<8>(hn::VecFromMask(d16, hi))));
    // Combine takes the upper half first. Swapping the arguments would keep the number of
    // mismatches but move them to the wrong pixels.
    return hn::Ne(hn::Combine(d8, n_hi, n_lo), hn::Zero(d8));
#endif
  } else {
    // Every lane is true, as ScalarMismatch is for kNever. FindBoxT and FillT depend on this,
    // since they are also instantiated for kNever.
    return hn::Eq(a0, a0);
  }
}

// Counts the mismatching pixels of one vector. For modes 2 and 3 the two 16-bit masks are counted
// as they are, which saves narrowing them to a byte mask; the positions are lost, but a count does
// not need them.
template <int kMode>
HWY_INLINE size_t MismatchCount(V8 a0, V8 a1, V8 a2, V8 b0, V8 b1, V8 b2, const TBounds& bounds) {
  if constexpr ((kMode == 2 || kMode == 3) && HWY_TARGET != HWY_SCALAR) {
    const D16 d16;
    hn::Mask<D16> lo, hi;
    WideMismatch<kMode>(a0, a1, a2, b0, b1, b2, bounds, lo, hi);
    return hn::CountTrue(d16, lo) + hn::CountTrue(d16, hi);
  } else {
    return hn::CountTrue(D8(), MismatchMask<kMode>(a0, a1, a2, b0, b1, b2, bounds));
  }
}

// Counts over rows y0 up to but not including y1. The width is taken from a alone, so b may be
// wider and its extra columns are not looked at.
template <int kMode>
uint64_t CountRowsT(const TBmpLines& a, const TBmpLines& b, int32_t y0, int32_t y1,
                    uint8_t tolerance) {
  const D8 d8;
  const size_t lanes = hn::Lanes(d8);
  const TBounds bounds(kMode, tolerance);
  const size_t width = static_cast<size_t>(a.Bitmap->Width());
  uint64_t total = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* pa = a.Lines[static_cast<size_t>(y)];
    const uint8_t* pb = b.Lines[static_cast<size_t>(y)];
    size_t count = 0;
    size_t x = 0;
    // A load reads 3 * lanes bytes, so the loop stops while a whole vector still fits in the row.
    // With 32 lanes and a width of 100, three vectors cover pixels 0 to 95 and the scalar loop
    // does 96 to 99.
    for (; x + lanes <= width; x += lanes) {
      V8 a0, a1, a2, b0, b1, b2;
      hn::LoadInterleaved3(d8, pa + 3 * x, a0, a1, a2);
      hn::LoadInterleaved3(d8, pb + 3 * x, b0, b1, b2);
      count += MismatchCount<kMode>(a0, a1, a2, b0, b1, b2, bounds);
    }
    for (; x < width; ++x) count += ScalarMismatch<kMode>(pa + 3 * x, pb + 3 * x, bounds.t);
    total += count;
  }
  return total;
}

// Compares the listed pairs of bands, each band being three planes of stride bytes one after
// another. Results are added to mismatches, so the caller clears the counts once and may then pass
// a picture band by band.
template <int kMode>
void AccumulateT(const uint8_t* const* bands, size_t stride, size_t pixels, const TPairIndex* pairs,
                 size_t pair_count, uint64_t* mismatches, uint8_t tolerance) {
  const D8 d8;
  const size_t lanes = hn::Lanes(d8);
  const TBounds bounds(kMode, tolerance);
  for (size_t p = 0; p < pair_count; ++p) {
    const uint8_t* a = bands[pairs[p].A];
    const uint8_t* b = bands[pairs[p].B];
    size_t count = 0;
    size_t x = 0;
    // The zero bytes after the pixels match under modes 0 to 3.
    for (; x + lanes <= stride; x += lanes) {
      count += MismatchCount<kMode>(hn::LoadU(d8, a + x), hn::LoadU(d8, a + stride + x),
                                    hn::LoadU(d8, a + 2 * stride + x), hn::LoadU(d8, b + x),
                                    hn::LoadU(d8, b + stride + x),
                                    hn::LoadU(d8, b + 2 * stride + x), bounds);
    }
    // Runs only if stride is not a multiple of the vector size; with a stride from PlaneStride, x
    // has already reached stride, which is at least pixels. For 1000 pixels the stride is 1024,
    // and 32 lanes finish in 32 steps.
    for (; x < pixels; ++x) count += PlanarMismatch<kMode>(a, b, stride, x, bounds.t);
    mismatches[p] += count;
  }
}

// The rule on four channels (colours and alpha), as PixelMatchesWithAlpha.
template <int kMode>
HWY_INLINE bool ScalarMismatch4(const uint8_t* a, const uint8_t* b, int32_t t) {
  int32_t e[4];
  for (int c = 0; c < 4; ++c) {
    const int32_t d = static_cast<int32_t>(a[c]) - static_cast<int32_t>(b[c]);
    e[c] = d < 0 ? -d : d;
  }
  if constexpr (kMode == 0) {
    return (e[0] | e[1] | e[2] | e[3]) != 0;
  } else if constexpr (kMode == 1) {
    return e[0] > t || e[1] > t || e[2] > t || e[3] > t;
  } else if constexpr (kMode == 2) {
    return e[0] + e[1] + e[2] + e[3] > t;
  } else if constexpr (kMode == 3) {
    // Four squares reach at most 4 * 65025 = 260100, well within int32_t, so no saturation is
    // needed here.
    return e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3] > t * t;
  } else {
    return true;
  }
}

// Mismatches among the lanes of four channels. Modes 2 and 3 widen to 16
// bits: the sum of |d| reaches 1020, and the squares are summed with
// saturation, which cannot cross T * T <= 65025.
template <int kMode>
HWY_INLINE size_t MismatchCount4(V8 a0, V8 a1, V8 a2, V8 a3, V8 b0, V8 b1, V8 b2, V8 b3,
                                 const TBounds& bounds) {
  const D8 d8;
  if constexpr (kMode == 0) {
    const V8 x =
        hn::Or(hn::Or(hn::Xor(a0, b0), hn::Xor(a1, b1)), hn::Or(hn::Xor(a2, b2), hn::Xor(a3, b3)));
    return hn::CountTrue(d8, hn::Ne(x, hn::Zero(d8)));
  } else if constexpr (kMode == 1) {
    const V8 e = hn::Max(hn::Max(AbsDiff8(a0, b0), AbsDiff8(a1, b1)),
                         hn::Max(AbsDiff8(a2, b2), AbsDiff8(a3, b3)));
    return hn::CountTrue(d8, hn::Ne(hn::SaturatedSub(e, bounds.t8), hn::Zero(d8)));
  } else {
#if HWY_TARGET == HWY_SCALAR
    const uint8_t pa[4] = {hn::GetLane(a0), hn::GetLane(a1), hn::GetLane(a2), hn::GetLane(a3)};
    const uint8_t pb[4] = {hn::GetLane(b0), hn::GetLane(b1), hn::GetLane(b2), hn::GetLane(b3)};
    return ScalarMismatch4<kMode>(pa, pb, bounds.t) ? 1 : 0;
#else
    // This branch is written for modes 2 and 3 only. With kNever it would compare a sum of squares
    // with the plain tolerance, so the entry points with alpha answer kNever themselves and never
    // instantiate it.
    const D16 d16;
    const DH dh;
    const V8 e[4] = {AbsDiff8(a0, b0), AbsDiff8(a1, b1), AbsDiff8(a2, b2), AbsDiff8(a3, b3)};
    // Adds the four channels over one half of the vector; half selects the lower or the upper
    // pixels, so that both halves go through the same arithmetic.
    const auto sum = [&](auto half) {
      V16 w[4];
      for (int c = 0; c < 4; ++c) w[c] = hn::PromoteTo(d16, half(e[c]));
      if constexpr (kMode == 2) {
        return hn::Add(hn::Add(w[0], w[1]), hn::Add(w[2], w[3]));
      } else {
        return hn::SaturatedAdd(hn::SaturatedAdd(hn::Mul(w[0], w[0]), hn::Mul(w[1], w[1])),
                                hn::SaturatedAdd(hn::Mul(w[2], w[2]), hn::Mul(w[3], w[3])));
      }
    };
    const V16 s_lo = sum([&](V8 v) { return hn::LowerHalf(dh, v); });
    const V16 s_hi = sum([&](V8 v) { return hn::UpperHalf(dh, v); });
    return hn::CountTrue(d16, hn::Ne(hn::SaturatedSub(s_lo, bounds.t16), hn::Zero(d16))) +
           hn::CountTrue(d16, hn::Ne(hn::SaturatedSub(s_hi, bounds.t16), hn::Zero(d16)));
#endif
  }
}

// Rows of pairs with alpha: colours interleaved, alpha from each picture's
// plane, or 255 for a picture without one.
template <int kMode>
uint64_t CountRowsWithAlphaT(const TBmpLines& a, const TBmpLines& b, int32_t y0, int32_t y1,
                             uint8_t tolerance) {
  const D8 d8;
  const size_t lanes = hn::Lanes(d8);
  const TBounds bounds(kMode, tolerance);
  const TBitmap& pa = *a.Bitmap;
  const TBitmap& pb = *b.Bitmap;
  const size_t width = static_cast<size_t>(pa.Width());
  // Stands in for a missing alpha plane, so a picture without alpha matches one whose alpha is 255
  // throughout if their colours match. The scalar tail must use the same 0xFF.
  const V8 opaque = hn::Set(d8, 0xFF);
  uint64_t total = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* ca = a.Lines[static_cast<size_t>(y)];
    const uint8_t* cb = b.Lines[static_cast<size_t>(y)];
    const uint8_t* la = pa.HasAlpha() ? pa.AlphaLine(y) : nullptr;
    const uint8_t* lb = pb.HasAlpha() ? pb.AlphaLine(y) : nullptr;
    size_t count = 0;
    size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
      V8 a0, a1, a2, b0, b1, b2;
      hn::LoadInterleaved3(d8, ca + 3 * x, a0, a1, a2);
      hn::LoadInterleaved3(d8, cb + 3 * x, b0, b1, b2);
      // Alpha has one byte per pixel, so it is indexed by x while the interleaved colours are
      // indexed by 3 * x.
      const V8 a3 = la != nullptr ? hn::LoadU(d8, la + x) : opaque;
      const V8 b3 = lb != nullptr ? hn::LoadU(d8, lb + x) : opaque;
      count += MismatchCount4<kMode>(a0, a1, a2, a3, b0, b1, b2, b3, bounds);
    }
    for (; x < width; ++x) {
      const uint8_t qa[4] = {ca[3 * x], ca[3 * x + 1], ca[3 * x + 2],
                             la != nullptr ? la[x] : uint8_t{0xFF}};
      const uint8_t qb[4] = {cb[3 * x], cb[3 * x + 1], cb[3 * x + 2],
                             lb != nullptr ? lb[x] : uint8_t{0xFF}};
      count += ScalarMismatch4<kMode>(qa, qb, bounds.t);
    }
    total += count;
  }
  return total;
}

// One row of a picture with or without alpha, for the four-channel box.
struct TAlphaRow {
  const uint8_t* colour;
  const uint8_t* alpha;  // nullptr: opaque
};

// x counts pixels from the start of the row, not from the start of the searched range, so a column
// found with it can be returned unchanged.
template <int kMode>
HWY_INLINE bool ScalarMismatchAt(const TAlphaRow& a, const TAlphaRow& b, int64_t x, int32_t t) {
  const uint8_t* ca = a.colour + 3 * x;
  const uint8_t* cb = b.colour + 3 * x;
  const uint8_t qa[4] = {ca[0], ca[1], ca[2], a.alpha != nullptr ? a.alpha[x] : uint8_t{0xFF}};
  const uint8_t qb[4] = {cb[0], cb[1], cb[2], b.alpha != nullptr ? b.alpha[x] : uint8_t{0xFF}};
  return ScalarMismatch4<kMode>(qa, qb, t);
}

// Whether lanes pixels from x on hold a mismatch under the four-channel rule.
template <int kMode>
HWY_INLINE bool BlockMismatches4(const TAlphaRow& a, const TAlphaRow& b, int64_t x,
                                 const TBounds& bounds) {
  const D8 d8;
  const V8 opaque = hn::Set(d8, 0xFF);
  V8 a0, a1, a2, b0, b1, b2;
  hn::LoadInterleaved3(d8, a.colour + 3 * x, a0, a1, a2);
  hn::LoadInterleaved3(d8, b.colour + 3 * x, b0, b1, b2);
  const V8 a3 = a.alpha != nullptr ? hn::LoadU(d8, a.alpha + x) : opaque;
  const V8 b3 = b.alpha != nullptr ? hn::LoadU(d8, b.alpha + x) : opaque;
  return MismatchCount4<kMode>(a0, a1, a2, a3, b0, b1, b2, b3, bounds) != 0;
}

// First and last mismatching pixel of a row in [x0, x1) on four channels,
// or -1: whole vectors tested at once, the pixel found within one.
template <int kMode>
int64_t FirstMismatch4(const TAlphaRow& a, const TAlphaRow& b, int64_t x0, int64_t x1,
                       const TBounds& bounds) {
  const int64_t lanes = static_cast<int64_t>(hn::Lanes(D8()));
  int64_t x = x0;
  for (; x + lanes <= x1; x += lanes) {
    // MismatchCount4 yields a number and no positions, so a block with a mismatch is searched
    // again pixel by pixel. Both tests apply the same rule, so the inner loop returns from such a
    // block.
    if (!BlockMismatches4<kMode>(a, b, x, bounds)) continue;
    for (int64_t i = x; i < x + lanes; ++i) {
      if (ScalarMismatchAt<kMode>(a, b, i, bounds.t)) return i;
    }
  }
  for (; x < x1; ++x) {
    if (ScalarMismatchAt<kMode>(a, b, x, bounds.t)) return x;
  }
  return -1;
}

template <int kMode>
int64_t LastMismatch4(const TAlphaRow& a, const TAlphaRow& b, int64_t x0, int64_t x1,
                      const TBounds& bounds) {
  const int64_t lanes = static_cast<int64_t>(hn::Lanes(D8()));
  // x is the exclusive end of what is still untested. Blocks are laid from the right edge so that
  // the first hit is the last mismatch: for [0, 40) and 16 lanes they are 24 to 39 and 8 to 23,
  // and the scalar loop then goes from 7 down to 0.
  int64_t x = x1;
  for (; x - lanes >= x0; x -= lanes) {
    const int64_t s = x - lanes;
    if (!BlockMismatches4<kMode>(a, b, s, bounds)) continue;
    for (int64_t i = x - 1; i >= s; --i) {
      if (ScalarMismatchAt<kMode>(a, b, i, bounds.t)) return i;
    }
  }
  for (int64_t i = x - 1; i >= x0; --i) {
    if (ScalarMismatchAt<kMode>(a, b, i, bounds.t)) return i;
  }
  return -1;
}

// The smallest box holding every row's mismatches, given the first and the
// last mismatch of a row within [x0, x1) (-1 for none). Returns false when the
// rows match throughout.
template <typename TFirst, typename TLast>
bool BoxOfMismatches(int64_t width, int32_t height, const TFirst& first, const TLast& last,
                     TMismatchBox& box) {
  // Searches down from the top and then up from the bottom for the outermost rows with a mismatch,
  // and lets the rows between push the sides outward. first and last receive a half-open column
  // range and return an absolute column.
  int32_t top = 0;
  int64_t left = -1;
  for (; top < height; ++top) {
    left = first(top, 0, width);
    if (left >= 0) break;
  }
  // No row has a mismatch, or the picture has no rows or columns. box is left untouched.
  if (top >= height) return false;
  int32_t bottom = height - 1;
  int64_t right = -1;
  // This loop ends with right set: at the latest it reaches row top, which is known to hold a
  // mismatch.
  for (; bottom >= top; --bottom) {
    right = last(bottom, 0, width);
    if (right >= 0) break;
  }
  // Every row between may still widen the box; only the parts outside it
  // need looking at.
  for (int32_t y = top; y <= bottom; ++y) {
    if (left > 0) {
      const int64_t f = first(y, 0, left);
      if (f >= 0) left = f;
    }
    if (right < width - 1) {
      const int64_t l = last(y, right + 1, width);
      if (l >= 0) right = l;
    }
  }
  // All four edges are inclusive, so the box is Right - Left + 1 pixels wide and a single mismatch
  // gives equal edges.
  box.Left = static_cast<int32_t>(left);
  box.Top = top;
  box.Right = static_cast<int32_t>(right);
  box.Bottom = bottom;
  return true;
}

// FindBoxT on four channels.
template <int kMode>
bool FindBoxWithAlphaT(const TBmpLines& base, const TBmpLines& target, uint8_t tolerance,
                       TMismatchBox& box) {
  const TBounds bounds(kMode, tolerance);
  const TBitmap& pa = *base.Bitmap;
  const TBitmap& pb = *target.Bitmap;
  // Builds the row view on demand. AlphaLine is asked for only when the picture has alpha;
  // otherwise the null pointer makes the row functions use 255.
  const auto row_a = [&](int32_t y) {
    return TAlphaRow{base.Lines[static_cast<size_t>(y)], pa.HasAlpha() ? pa.AlphaLine(y) : nullptr};
  };
  const auto row_b = [&](int32_t y) {
    return TAlphaRow{target.Lines[static_cast<size_t>(y)],
                     pb.HasAlpha() ? pb.AlphaLine(y) : nullptr};
  };
  return BoxOfMismatches(
      pa.Width(), pa.Height(),
      [&](int32_t y, int64_t x0, int64_t x1) {
        return FirstMismatch4<kMode>(row_a(y), row_b(y), x0, x1, bounds);
      },
      [&](int32_t y, int64_t x0, int64_t x1) {
        return LastMismatch4<kMode>(row_a(y), row_b(y), x0, x1, bounds);
      },
      box);
}

// AccumulateT on bands of four planes, the fourth alpha.
template <int kMode>
void AccumulateWithAlphaT(const uint8_t* const* bands, size_t stride, size_t pixels,
                          const TPairIndex* pairs, size_t pair_count, uint64_t* mismatches,
                          uint8_t tolerance) {
  const D8 d8;
  const size_t lanes = hn::Lanes(d8);
  const TBounds bounds(kMode, tolerance);
  for (size_t p = 0; p < pair_count; ++p) {
    const uint8_t* a = bands[pairs[p].A];
    const uint8_t* b = bands[pairs[p].B];
    size_t count = 0;
    size_t x = 0;
    // Running to stride needs the padding of all four planes to be equal in both bands;
    // SplitChannels and SplitAlpha both write zeros there.
    for (; x + lanes <= stride; x += lanes) {
      count += MismatchCount4<kMode>(
          hn::LoadU(d8, a + x), hn::LoadU(d8, a + stride + x), hn::LoadU(d8, a + 2 * stride + x),
          hn::LoadU(d8, a + 3 * stride + x), hn::LoadU(d8, b + x), hn::LoadU(d8, b + stride + x),
          hn::LoadU(d8, b + 2 * stride + x), hn::LoadU(d8, b + 3 * stride + x), bounds);
    }
    for (; x < pixels; ++x) {
      const uint8_t qa[4] = {a[x], a[x + stride], a[x + 2 * stride], a[x + 3 * stride]};
      const uint8_t qb[4] = {b[x], b[x + stride], b[x + 2 * stride], b[x + 3 * stride]};
      count += ScalarMismatch4<kMode>(qa, qb, bounds.t);
    }
    mismatches[p] += count;
  }
}

// First mismatching pixel of a row in [x0, x1), or -1.
template <int kMode>
HWY_INLINE int64_t FirstMismatch(const uint8_t* pa, const uint8_t* pb, int64_t x0, int64_t x1,
                                 const TBounds& bounds) {
  const D8 d8;
  const int64_t lanes = static_cast<int64_t>(hn::Lanes(d8));
  int64_t x = x0;
  for (; x + lanes <= x1; x += lanes) {
    V8 a0, a1, a2, b0, b1, b2;
    hn::LoadInterleaved3(d8, pa + 3 * x, a0, a1, a2);
    hn::LoadInterleaved3(d8, pb + 3 * x, b0, b1, b2);
    const M8 m = MismatchMask<kMode>(a0, a1, a2, b0, b1, b2, bounds);
    // FindFirstTrue needs at least one lane set, hence the AllFalse test before it. The lane
    // number is the distance from x in pixels.
    if (!hn::AllFalse(d8, m)) return x + static_cast<int64_t>(hn::FindFirstTrue(d8, m));
  }
  for (; x < x1; ++x) {
    if (ScalarMismatch<kMode>(pa + 3 * x, pb + 3 * x, bounds.t)) return x;
  }
  return -1;
}

// Last mismatching pixel of a row in [x0, x1), or -1.
template <int kMode>
HWY_INLINE int64_t LastMismatch(const uint8_t* pa, const uint8_t* pb, int64_t x0, int64_t x1,
                                const TBounds& bounds) {
  const D8 d8;
  const int64_t lanes = static_cast<int64_t>(hn::Lanes(d8));
  int64_t x = x1;
  for (; x - lanes >= x0; x -= lanes) {
    const int64_t s = x - lanes;
    V8 a0, a1, a2, b0, b1, b2;
    hn::LoadInterleaved3(d8, pa + 3 * s, a0, a1, a2);
    hn::LoadInterleaved3(d8, pb + 3 * s, b0, b1, b2);
    if (hn::AllFalse(d8, MismatchMask<kMode>(a0, a1, a2, b0, b1, b2, bounds))) continue;
    // The block [s, x) is known to hold a mismatch, so walking back from its end returns the last
    // one before reaching s.
    for (int64_t i = x - 1; i >= s; --i) {
      if (ScalarMismatch<kMode>(pa + 3 * i, pb + 3 * i, bounds.t)) return i;
    }
  }
  for (int64_t i = x - 1; i >= x0; --i) {
    if (ScalarMismatch<kMode>(pa + 3 * i, pb + 3 * i, bounds.t)) return i;
  }
  return -1;
}

// Finds the box on colours alone. Under kNever each searched range mismatches at both ends, so the
// ordinary search gives the whole picture, or false for an empty one, and FindBoxImpl needs no
// special case.
template <int kMode>
bool FindBoxT(const TBmpLines& base, const TBmpLines& target, uint8_t tolerance,
              TMismatchBox& box) {
  const TBounds bounds(kMode, tolerance);
  const auto row_a = [&](int32_t y) { return base.Lines[static_cast<size_t>(y)]; };
  const auto row_b = [&](int32_t y) { return target.Lines[static_cast<size_t>(y)]; };
  return BoxOfMismatches(
      base.Bitmap->Width(), base.Bitmap->Height(),
      [&](int32_t y, int64_t x0, int64_t x1) {
        return FirstMismatch<kMode>(row_a(y), row_b(y), x0, x1, bounds);
      },
      [&](int32_t y, int64_t x0, int64_t x1) {
        return LastMismatch<kMode>(row_a(y), row_b(y), x0, x1, bounds);
      },
      box);
}

// Compares the window of the pair that starts at (left, top) and has diff's size, and writes every
// colour byte of diff and mask. A mismatching pixel puts the target's colour in diff and 0 in
// mask; a matching one puts 0 and 255. Base AND mask, OR diff, therefore gives the target where
// the pair mismatches and leaves base as it was elsewhere.
template <int kMode>
void FillT(const TBmpLines& base, const TBmpLines& target, int32_t left, int32_t top,
           TBmpLines& diff, TBmpLines& mask, uint8_t tolerance) {
  const D8 d8;
  const size_t lanes = hn::Lanes(d8);
  const TBounds bounds(kMode, tolerance);
  const V8 white = hn::Set(d8, 255);
  const size_t width = static_cast<size_t>(diff.Bitmap->Width());
  const int32_t height = diff.Bitmap->Height();
  // Three bytes to a pixel: left = 5 skips 15 bytes in the source rows. diff and mask start at
  // their own column 0, so the offset is not applied to them.
  const size_t offset = static_cast<size_t>(left) * 3;
  for (int32_t r = 0; r < height; ++r) {
    const size_t row = static_cast<size_t>(top) + static_cast<size_t>(r);
    const uint8_t* pa = base.Lines[row] + offset;
    const uint8_t* pb = target.Lines[row] + offset;
    uint8_t* pd = diff.Lines[static_cast<size_t>(r)];
    uint8_t* pm = mask.Lines[static_cast<size_t>(r)];
    size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
      V8 a0, a1, a2, b0, b1, b2;
      hn::LoadInterleaved3(d8, pa + 3 * x, a0, a1, a2);
      hn::LoadInterleaved3(d8, pb + 3 * x, b0, b1, b2);
      const M8 m = MismatchMask<kMode>(a0, a1, a2, b0, b1, b2, bounds);
      // b0 to b2 come from the target. Keeping base's channels here would store the colours that
      // are to be replaced.
      hn::StoreInterleaved3(hn::IfThenElseZero(m, b0), hn::IfThenElseZero(m, b1),
                            hn::IfThenElseZero(m, b2), d8, pd + 3 * x);
      // The mask picture is the inverse of the comparison mask: white where the pixels match, with
      // the same value in all three channels.
      const V8 mv = hn::IfThenZeroElse(m, white);
      hn::StoreInterleaved3(mv, mv, mv, d8, pm + 3 * x);
    }
    for (; x < width; ++x) {
      const uint8_t* a = pa + 3 * x;
      const uint8_t* b = pb + 3 * x;
      uint8_t* d = pd + 3 * x;
      uint8_t* m = pm + 3 * x;
      if (ScalarMismatch<kMode>(a, b, bounds.t)) {
        d[0] = b[0];
        d[1] = b[1];
        d[2] = b[2];
        m[0] = m[1] = m[2] = 0;
      } else {
        d[0] = d[1] = d[2] = 0;
        m[0] = m[1] = m[2] = 255;
      }
    }
  }
}

// Calls body with the mode as a compile-time constant: a
// std::integral_constant of 0 to 3, or of kNever for any mode above 3.
template <typename Body>
HWY_INLINE auto WithMode(uint8_t mode, Body&& body) {
  // The return type is deduced, so body must return the same type for each constant. Choosing the
  // mode here also keeps the test on it out of the pixel loops.
  switch (mode) {
    case 0:
      return body(std::integral_constant<int, 0>());
    case 1:
      return body(std::integral_constant<int, 1>());
    case 2:
      return body(std::integral_constant<int, 2>());
    case 3:
      return body(std::integral_constant<int, 3>());
    default:
      return body(std::integral_constant<int, kNever>());
  }
}

}  // namespace

// The entry points of each instruction set: the mode is looked at here, once.
uint64_t CountRowsImpl(const TBmpLines& a, const TBmpLines& b, int32_t y0, int32_t y1, uint8_t mode,
                       uint8_t tolerance) {
  return WithMode(mode, [&](auto m) -> uint64_t {
    constexpr int kMode = decltype(m)::value;
    if constexpr (kMode == kNever) {
      // Every pixel counts, so none is read. The range must not be reversed, as a negative y1 - y0
      // would turn into a huge unsigned number; CountMismatchesInRows has already returned for
      // such a range.
      return static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(a.Bitmap->Width());
    } else {
      return CountRowsT<kMode>(a, b, y0, y1, tolerance);
    }
  });
}

// Separates interleaved pixels into three planes at planes, planes + stride and planes + 2 *
// stride, so planes must hold 3 * stride bytes and stride must be at least pixels.
void SplitChannelsImpl(const uint8_t* bgr, size_t pixels, uint8_t* planes, size_t stride) {
  const D8 d8;
  const size_t lanes = hn::Lanes(d8);
  uint8_t* c0 = planes;
  uint8_t* c1 = planes + stride;
  uint8_t* c2 = planes + 2 * stride;
  size_t x = 0;
  for (; x + lanes <= pixels; x += lanes) {
    V8 v0, v1, v2;
    hn::LoadInterleaved3(d8, bgr + 3 * x, v0, v1, v2);
    hn::StoreU(v0, d8, c0 + x);
    hn::StoreU(v1, d8, c1 + x);
    hn::StoreU(v2, d8, c2 + x);
  }
  for (; x < pixels; ++x) {
    c0[x] = bgr[3 * x];
    c1[x] = bgr[3 * x + 1];
    c2[x] = bgr[3 * x + 2];
  }
  // AccumulateT compares whole vectors up to stride. Without these zeros, leftover bytes after the
  // last pixel could be counted as mismatches.
  for (uint8_t* c : {c0, c1, c2}) std::memset(c + pixels, 0, stride - pixels);
}

void AccumulateImpl(const uint8_t* const* bands, size_t stride, size_t pixels,
                    const TPairIndex* pairs, size_t pair_count, uint64_t* mismatches, uint8_t mode,
                    uint8_t tolerance) {
  WithMode(mode, [&](auto m) {
    constexpr int kMode = decltype(m)::value;
    if constexpr (kMode == kNever) {
      // kNever cannot go through AccumulateT, which would also count the padding: 1000 pixels in a
      // stride of 1024 would give 1024 mismatches instead of 1000.
      for (size_t p = 0; p < pair_count; ++p) mismatches[p] += pixels;
    } else {
      AccumulateT<kMode>(bands, stride, pixels, pairs, pair_count, mismatches, tolerance);
    }
  });
}

uint64_t CountRowsWithAlphaImpl(const TBmpLines& a, const TBmpLines& b, int32_t y0, int32_t y1,
                                uint8_t mode, uint8_t tolerance) {
  return WithMode(mode, [&](auto m) -> uint64_t {
    constexpr int kMode = decltype(m)::value;
    if constexpr (kMode == kNever) {
      return static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(a.Bitmap->Width());
    } else {
      return CountRowsWithAlphaT<kMode>(a, b, y0, y1, tolerance);
    }
  });
}

void AccumulateWithAlphaImpl(const uint8_t* const* bands, size_t stride, size_t pixels,
                             const TPairIndex* pairs, size_t pair_count, uint64_t* mismatches,
                             uint8_t mode, uint8_t tolerance) {
  WithMode(mode, [&](auto m) {
    constexpr int kMode = decltype(m)::value;
    if constexpr (kMode == kNever) {
      // As in AccumulateImpl, the padding must not be counted; here MismatchCount4 has no form for
      // kNever either.
      for (size_t p = 0; p < pair_count; ++p) mismatches[p] += pixels;
    } else {
      AccumulateWithAlphaT<kMode>(bands, stride, pixels, pairs, pair_count, mismatches, tolerance);
    }
  });
}

bool FindBoxWithAlphaImpl(const TBmpLines& base, const TBmpLines& target, uint8_t mode,
                          uint8_t tolerance, TMismatchBox& box) {
  return WithMode(mode, [&](auto m) {
    constexpr int kMode = decltype(m)::value;
    if constexpr (kMode == kNever) {
      // Nothing matches: the box is the whole picture.
      const int32_t w = base.Bitmap->Width();
      const int32_t h = base.Bitmap->Height();
      box = TMismatchBox{0, 0, w - 1, h - 1};
      // An empty picture has no box: false is returned although box was written, so box is to be
      // read only after true.
      return w > 0 && h > 0;
    } else {
      return FindBoxWithAlphaT<kMode>(base, target, tolerance, box);
    }
  });
}

bool FindBoxImpl(const TBmpLines& base, const TBmpLines& target, uint8_t mode, uint8_t tolerance,
                 TMismatchBox& box) {
  return WithMode(
      mode, [&](auto m) { return FindBoxT<decltype(m)::value>(base, target, tolerance, box); });
}

void FillImpl(const TBmpLines& base, const TBmpLines& target, int32_t left, int32_t top,
              TBmpLines& diff, TBmpLines& mask, uint8_t mode, uint8_t tolerance) {
  WithMode(mode, [&](auto m) {
    // kNever needs no branch of its own: FillT then copies the whole window of the target into
    // diff and makes mask 0 throughout.
    FillT<decltype(m)::value>(base, target, left, top, diff, mask, tolerance);
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace vorel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorel {
namespace {

// The four-channel form of the fill, for pairs with alpha. It runs pixel
// by pixel over the box alone: a forest has one such pair per picture.
// Colours as the three-channel fill gives them, with alpha planes: the
// target's alpha in the difference where the pair does not match and 0
// where it does; the mask's alpha 0 and 255 as its colour.
void FillWithAlpha(const TBmpLines& base, const TBmpLines& target, int32_t left, int32_t top,
                   TBmpLines& diff, TBmpLines& mask, const TSimFuncInfo& info) {
  const TBitmap& pa = *base.Bitmap;
  const TBitmap& pb = *target.Bitmap;
  TBitmap& d = *diff.Bitmap;
  TBitmap& m = *mask.Bitmap;
  // The alpha planes must exist before the loop takes AlphaLine from both pictures.
  d.EnableAlpha();
  m.EnableAlpha();
  for (int32_t y = 0; y < d.Height(); ++y) {
    // The row pointers are already moved to the window, while AlphaAt below takes coordinates in
    // the whole picture. That is why left and top are added there but not to the colour index 3 *
    // x.
    const uint8_t* ra = base.Lines[static_cast<size_t>(top + y)] + 3 * static_cast<size_t>(left);
    const uint8_t* rb = target.Lines[static_cast<size_t>(top + y)] + 3 * static_cast<size_t>(left);
    uint8_t* rd = d.ScanLine(y);
    uint8_t* rm = m.ScanLine(y);
    uint8_t* ad = d.AlphaLine(y);
    uint8_t* am = m.AlphaLine(y);
    for (int32_t x = 0; x < d.Width(); ++x) {
      const uint8_t alpha_b = pb.AlphaAt(left + x, top + y);
      const bool same = PixelMatchesWithAlpha(ra + 3 * x, pa.AlphaAt(left + x, top + y), rb + 3 * x,
                                              alpha_b, info);
      if (same) {
        std::memset(rd + 3 * x, 0, 3);
        std::memset(rm + 3 * x, 255, 3);
        ad[x] = 0;
        am[x] = 255;
      } else {
        std::memcpy(rd + 3 * x, rb + 3 * x, 3);
        std::memset(rm + 3 * x, 0, 3);
        // The target's alpha is stored together with its colour, so a pixel that differs in alpha
        // alone still carries its full new value.
        ad[x] = alpha_b;
        am[x] = 0;
      }
    }
  }
}

}  // namespace

// Each HWY_EXPORT makes the table from which HWY_DYNAMIC_DISPATCH picks a version at run time, so
// a new Impl function needs a line here before it can be dispatched.
HWY_EXPORT(CountRowsImpl);
HWY_EXPORT(SplitChannelsImpl);
HWY_EXPORT(AccumulateImpl);
HWY_EXPORT(FindBoxImpl);
HWY_EXPORT(CountRowsWithAlphaImpl);
HWY_EXPORT(FindBoxWithAlphaImpl);
HWY_EXPORT(AccumulateWithAlphaImpl);
HWY_EXPORT(FillImpl);

// Counts the pixels of rows [y0, y1) that do not match, over a's width. The asserts are gone in
// builds with NDEBUG, so callers must themselves keep the rows within both pictures and b at least
// as wide as a.
uint64_t CountMismatchesInRows(const TBmpLines& a, const TBmpLines& b, int32_t y0, int32_t y1,
                               const TSimFuncInfo& info) {
  assert(a.Bitmap != nullptr && b.Bitmap != nullptr);
  assert(y0 >= 0 && y1 <= static_cast<int32_t>(a.Lines.size()) &&
         y1 <= static_cast<int32_t>(b.Lines.size()));
  assert(b.Bitmap->Width() >= a.Bitmap->Width());
  if (y1 <= y0) return 0;
  if (PairHasAlpha(a, b)) {
    return HWY_DYNAMIC_DISPATCH(CountRowsWithAlphaImpl)(a, b, y0, y1, info.Mode, info.Tolerance);
  }
  return HWY_DYNAMIC_DISPATCH(CountRowsImpl)(a, b, y0, y1, info.Mode, info.Tolerance);
}

size_t PlaneStride(size_t pixels) {
  // A multiple of every vector size, so that bands need no tail loop.
  constexpr size_t kAlign = 256;
  // Rounds up to the next multiple: 1 and 256 give 256, 257 gives 512, and 0 stays 0.
  return (pixels + kAlign - 1) / kAlign * kAlign;
}

// Prepares the three colour planes of a band for AccumulateBandMismatches. Bands that are compared
// with each other must share the same stride and pixel count.
void SplitChannels(const uint8_t* bgr, size_t pixels, uint8_t* planes, size_t stride) {
  HWY_DYNAMIC_DISPATCH(SplitChannelsImpl)(bgr, pixels, planes, stride);
}

void AccumulateBandMismatches(const uint8_t* const* bands, size_t stride, size_t pixels,
                              const TPairIndex* pairs, size_t pair_count, uint64_t* mismatches,
                              const TSimFuncInfo& info) {
  HWY_DYNAMIC_DISPATCH(AccumulateImpl)
  (bands, stride, pixels, pairs, pair_count, mismatches, info.Mode, info.Tolerance);
}

// Fills the one alpha plane of a band; a null alpha means an opaque picture and gives 255 for each
// pixel. The padding is 0 in both cases, since padding of 0xFF in an opaque band would mismatch
// the zeros of a band with real alpha.
void SplitAlpha(const uint8_t* alpha, size_t pixels, uint8_t* plane, size_t stride) {
  if (alpha != nullptr) {
    std::memcpy(plane, alpha, pixels);
  } else {
    std::memset(plane, 0xFF, pixels);
  }
  std::memset(plane + pixels, 0, stride - pixels);
}

// Every band named by pairs needs four planes of stride bytes here, including those of pictures
// without alpha, whose fourth plane SplitAlpha fills when given null.
void AccumulateBandMismatchesWithAlpha(const uint8_t* const* bands, size_t stride, size_t pixels,
                                       const TPairIndex* pairs, size_t pair_count,
                                       uint64_t* mismatches, const TSimFuncInfo& info) {
  HWY_DYNAMIC_DISPATCH(AccumulateWithAlphaImpl)
  (bands, stride, pixels, pairs, pair_count, mismatches, info.Mode, info.Tolerance);
}

// Returns false when no pixel mismatches, and box then holds nothing to use. Both pictures must
// have the same size, because the kernels take width and height from base alone.
bool FindMismatchBox(const TBmpLines& base, const TBmpLines& target, const TSimFuncInfo& info,
                     TMismatchBox& box) {
  assert(SameSizeAttached(base, target));
  if (PairHasAlpha(base, target)) {
    return HWY_DYNAMIC_DISPATCH(FindBoxWithAlphaImpl)(base, target, info.Mode, info.Tolerance, box);
  }
  return HWY_DYNAMIC_DISPATCH(FindBoxImpl)(base, target, info.Mode, info.Tolerance, box);
}

// diff and mask must already have the size of the window, which has to lie wholly inside the pair:
// a box from FindMismatchBox fits with left = Left, top = Top and a size of Right - Left + 1 by
// Bottom - Top + 1.
void FillDiffAndMask(const TBmpLines& base, const TBmpLines& target, int32_t left, int32_t top,
                     TBmpLines& diff, TBmpLines& mask, const TSimFuncInfo& info) {
  assert(SameSizeAttached(base, target) && SameSizeAttached(diff, mask));
  assert(left >= 0 && top >= 0 && left + diff.Bitmap->Width() <= base.Bitmap->Width() &&
         top + diff.Bitmap->Height() <= base.Bitmap->Height());
  if (PairHasAlpha(base, target)) {
    FillWithAlpha(base, target, left, top, diff, mask, info);
    return;
  }
  HWY_DYNAMIC_DISPATCH(FillImpl)(base, target, left, top, diff, mask, info.Mode, info.Tolerance);
}

}  // namespace vorel
#endif  // HWY_ONCE
