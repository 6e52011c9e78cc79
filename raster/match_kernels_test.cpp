// The vectorised loops against a plain scalar reference built on
// PixelMatches, on random pictures whose byte patterns crowd the rule's
// bounds.
#include "raster/match_kernels.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "raster/bitmap.h"
#include "raster/diff_mask.h"
#include "raster/pixel_match.h"
#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

using ::vorel::testing::SamePixels;

// --- The scalar reference -------------------------------------------------

bool Matches(const uint8_t* a, const uint8_t* b, const TSimFuncInfo& info) {
  // The bytes go in as they are stored, first picture then second, and alpha plays no part, so
  // this stands only for the three-channel rule.
  return PixelMatches(a[0], a[1], a[2], b[0], b[1], b[2], info);
}

// Plain loop over rows y0 up to but not including y1, so y0 == y1 gives 0. It takes a's width for
// both pictures; b must be at least as wide and have those rows.
uint64_t ReferenceCount(const TBitmap& a, const TBitmap& b, int32_t y0, int32_t y1,
                        const TSimFuncInfo& info) {
  uint64_t count = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      count += Matches(a.ScanLine(y) + 3 * x, b.ScanLine(y) + 3 * x, info) ? 0 : 1;
    }
  }
  return count;
}

// Full-size difference and mask, then CropToMask: the straightforward way.
void ReferenceDiffAndMask(const TBitmap& base, const TBitmap& target, const TSimFuncInfo& info,
                          TBitmap& diff, TBitmap& mask, TDrawInfo& draw_info) {
  // Both pictures are sized before any ScanLine is taken, since the loops below write straight
  // into their rows.
  diff.SetSize(base.Width(), base.Height());
  mask.SetSize(base.Width(), base.Height());
  for (int32_t y = 0; y < base.Height(); ++y) {
    for (int32_t x = 0; x < base.Width(); ++x) {
      const uint8_t* a = base.ScanLine(y) + 3 * x;
      const uint8_t* b = target.ScanLine(y) + 3 * x;
      uint8_t* d = diff.ScanLine(y) + 3 * x;
      uint8_t* m = mask.ScanLine(y) + 3 * x;
      const bool same = Matches(a, b, info);
      for (int c = 0; c < 3; ++c) {
        d[c] = same ? 0 : b[c];
        m[c] = same ? 255 : 0;
      }
    }
  }
  // The lines are attached once the pictures have their size and pixels. The caller reads diff and
  // mask themselves, so the crop made through d and m has to reach the pictures.
  TBmpLines d(diff), m(mask);
  CropToMask(d, m, draw_info);
}

// --- Random pictures ------------------------------------------------------

// How the second picture is made from the first.
enum class Pattern {
  kRandom,     // unrelated bytes
  kNearBound,  // each byte moved by about the tolerance (or its share of it)
  kExtremes,   // bytes 0 and 255 only
  kSparse,     // equal but for a few scattered pixels and small rectangles
};

// Saturates instead of wrapping: 250 + 7 gives 255, where a bare cast would give 1 and turn a
// small step into a large difference.
uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Sizes and fills both pictures, drawing everything from rng, so a fixed seed gives the same
// pictures on each run. Adding or moving a draw changes all the pictures after it. For kSparse, w
// and h must be above 0, as they are used as divisors.
void MakePair(std::mt19937& rng, int32_t w, int32_t h, Pattern pattern, uint8_t tolerance,
              TBitmap& a, TBitmap& b) {
  a.SetSize(w, h);
  b.SetSize(w, h);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* pa = a.ScanLine(y);
    uint8_t* pb = b.ScanLine(y);
    // Works byte by byte over the whole stride, not pixel by pixel. Where a row is longer than 3 *
    // w, the bytes past the last pixel are filled too, so a kernel that counted them could
    // disagree with the reference.
    for (size_t i = 0; i < a.Stride(); ++i) {
      switch (pattern) {
        case Pattern::kRandom:
          pa[i] = static_cast<uint8_t>(byte(rng));
          pb[i] = static_cast<uint8_t>(byte(rng));
          break;
        case Pattern::kNearBound: {
          // Around T (mode 1), T/3 per byte (mode 2) and T/sqrt(3) (mode 3).
          const int t = tolerance;
          // For tolerance 40 the centres are 40, 13, 23 and 0; 58 / 100 stands in for 1 / sqrt(3)
          // in whole numbers. Each byte picks its own centre, so one pixel can mix them.
          const int centre[] = {t, t / 3, (t * 58) / 100, 0};
          const int c = centre[rng() % 4];
          // Spreads the step over c - 2 to c + 2, which puts values just inside, on and just
          // outside the bound: centre 23 gives 21 to 25. Around centre 0 the step may be negative,
          // which only swaps the direction chosen below.
          const int d = c + static_cast<int>(rng() % 5) - 2;
          pa[i] = static_cast<uint8_t>(byte(rng));
          pb[i] = Clamp(pa[i] + (rng() % 2 ? d : -d));
          break;
        }
        case Pattern::kExtremes:
          pa[i] = rng() % 2 ? 255 : 0;
          pb[i] = rng() % 2 ? 255 : 0;
          break;
        case Pattern::kSparse:
          pa[i] = static_cast<uint8_t>(byte(rng));
          pb[i] = pa[i];
          break;
      }
    }
  }
  if (pattern == Pattern::kSparse) {
    // From 0 to 3 rectangles. With 0 the pictures stay equal, which gives the case of an empty
    // mismatch box for modes that can match.
    const int changes = static_cast<int>(rng() % 4);
    for (int k = 0; k < changes; ++k) {
      const int32_t x0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(w));
      const int32_t y0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(h));
      // One to three pixels wide, cut at the right edge: with w = 5 and x0 = 4, x1 is 5 whatever
      // the draw, so the rectangle is one pixel wide.
      const int32_t x1 = std::min(w, x0 + 1 + static_cast<int32_t>(rng() % 3));
      const int32_t y1 = std::min(h, y0 + 1 + static_cast<int32_t>(rng() % 3));
      for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
          uint8_t* p = b.ScanLine(y) + 3 * x;
          // Flips one bit of one channel, so a single flip moves the byte by a power of two from 1
          // to 128. Where rectangles overlap, a second flip can undo the first.
          p[rng() % 3] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
      }
    }
  }
}

// Six modes by eight tolerances, 48 rules. Modes 4 and 255 are there for the promise that modes
// above 3 never match, even on equal pixels; the tolerances include both ends of the byte range.
std::vector<TSimFuncInfo> Rules() {
  std::vector<TSimFuncInfo> rules;
  for (uint8_t mode : {0, 1, 2, 3, 4, 255}) {
    for (uint8_t tolerance : {0, 1, 5, 40, 86, 147, 254, 255}) rules.push_back({mode, tolerance});
  }
  return rules;
}

// The pattern is printed as its position in the enum, from 0 for kRandom to 3 for kSparse.
// std::to_string prints the byte-sized fields as numbers, where a stream would print characters.
std::string Describe(const TSimFuncInfo& info, Pattern pattern, int32_t w, int32_t h) {
  return "mode " + std::to_string(info.Mode) + " tolerance " + std::to_string(info.Tolerance) +
         " pattern " + std::to_string(static_cast<int>(pattern)) + " size " + std::to_string(w) +
         "x" + std::to_string(h);
}

// The tests loop over this list, so a new Pattern value is not run until it is added here as well.
constexpr Pattern kPatterns[] = {Pattern::kRandom, Pattern::kNearBound, Pattern::kExtremes,
                                 Pattern::kSparse};

// Every instruction set the build made and this processor runs, in turn.
class MatchKernelsTest : public ::testing::TestWithParam<int64_t> {
 protected:
  // Restricts Highway's run-time choice to the one target under test. The setting is global to the
  // process, so TearDown passes 0 to bring back normal detection; otherwise later tests would stay
  // on this target.
  void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_P(MatchKernelsTest, CountsEqualTheScalarRule) {
  std::mt19937 rng(20240501);
  for (const TSimFuncInfo& info : Rules()) {
    for (Pattern pattern : kPatterns) {
      for (int round = 0; round < 3; ++round) {
        // Widths on both sides of every vector length, and ragged tails.
        const int32_t w = 1 + static_cast<int32_t>(rng() % 140);
        const int32_t h = 1 + static_cast<int32_t>(rng() % 6);
        TBitmap a, b;
        MakePair(rng, w, h, pattern, info.Tolerance, a, b);
        // TBmpLines holds row pointers, so it is attached only after MakePair has given the
        // pictures their size.
        TBmpLines la(a), lb(b);
        const std::string what = Describe(info, pattern, w, h);
        ASSERT_EQ(CountMismatches(la, lb, info), ReferenceCount(a, b, 0, h, info)) << what;
        // The expected count is still that of (a, b): swapping the pictures must not change the
        // result.
        ASSERT_EQ(CountMismatches(lb, la, info), ReferenceCount(a, b, 0, h, info)) << what;
        // y0 lies in 0 to h - 1, so at least one row is counted. With h = 6 and y0 = 4, only rows
        // 4 and 5 may contribute.
        const int32_t y0 = static_cast<int32_t>(rng() % static_cast<uint32_t>(h));
        ASSERT_EQ(CountMismatchesInRows(la, lb, y0, h, info), ReferenceCount(a, b, y0, h, info))
            << what << " from row " << y0;
      }
    }
  }
}

TEST_P(MatchKernelsTest, BandsCountEveryPairAsTheScalarRule) {
  std::mt19937 rng(7);
  for (const TSimFuncInfo& info : Rules()) {
    for (Pattern pattern : kPatterns) {
      const int32_t w = 1 + static_cast<int32_t>(rng() % 300);
      // Three pictures: a, b made from a, and c made from b.
      TBitmap p[3], spare;
      MakePair(rng, w, 1, pattern, info.Tolerance, p[0], p[1]);
      // This call draws afresh, so p[2] is derived from spare, and pairs of index 2 with 0 or 1
      // compare independently drawn pictures. Only p[0] and p[1] are related by the pattern.
      MakePair(rng, w, 1, pattern, info.Tolerance, spare, p[2]);
      const size_t pixels = static_cast<size_t>(w);
      const size_t stride = PlaneStride(pixels);
      ASSERT_GE(stride, pixels);
      // Three pictures of three planes each. The filler is not zero, so zeros found past the last
      // pixel must have been written by SplitChannels.
      std::vector<uint8_t> planes(3 * 3 * stride, 0xAB);
      const uint8_t* bands[3];
      for (int k = 0; k < 3; ++k) {
        uint8_t* band = planes.data() + static_cast<size_t>(k) * 3 * stride;
        SplitChannels(p[k].ScanLine(0), pixels, band, stride);
        for (size_t x = 0; x < pixels; ++x) {
          for (size_t c = 0; c < 3; ++c)
            ASSERT_EQ(band[c * stride + x], p[k].ScanLine(0)[3 * x + c]);
        }
        for (size_t x = pixels; x < stride; ++x) ASSERT_EQ(band[x], 0);
        bands[k] = band;
      }
      // Holds one pair in both orders and one picture against itself. Under modes above 3 even {1,
      // 1} must count all the pixels.
      const std::vector<TPairIndex> pairs{{0, 1}, {0, 2}, {1, 2}, {2, 0}, {1, 1}};
      // Starting from 10 shows that the kernel adds to the counters instead of setting them: 7
      // mismatches must leave 17.
      std::vector<uint64_t> counts(pairs.size(), 10);
      AccumulateBandMismatches(bands, stride, pixels, pairs.data(), pairs.size(), counts.data(),
                               info);
      for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(counts[i], 10 + ReferenceCount(p[pairs[i].A], p[pairs[i].B], 0, 1, info))
            << Describe(info, pattern, w, 1) << " pair " << i;
      }
    }
  }
}

// AlphaAt is also asked of pictures without an alpha plane. Its answer there has to agree with the
// opaque 255 that SplitAlpha writes for nullptr, or the two sides of the test could differ.
uint64_t ReferenceCountWithAlpha(const TBitmap& a, const TBitmap& b, int32_t y0, int32_t y1,
                                 const TSimFuncInfo& info) {
  uint64_t count = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      count += PixelMatchesWithAlpha(a.ScanLine(y) + 3 * x, a.AlphaAt(x, y), b.ScanLine(y) + 3 * x,
                                     b.AlphaAt(x, y), info)
                   ? 0
                   : 1;
    }
  }
  return count;
}

// Alpha planes made as the colours are: a's at random, b's from a's by the
// pattern, or none.
void AddAlpha(std::mt19937& rng, Pattern pattern, uint8_t tolerance, bool to_a, bool to_b,
              TBitmap& a, TBitmap& b) {
  TBitmap ga, gb;
  // Both grey pictures are made even if only one is wanted, so b's alpha relates to a's by the
  // pattern when both have one.
  MakePair(rng, a.Width(), a.Height(), pattern, tolerance, ga, gb);
  // The tuples carry pointers, so the loop changes the caller's pictures although the list itself
  // holds copies.
  for (const auto& [picture, grey, wanted] : {std::tuple{&a, &ga, to_a}, {&b, &gb, to_b}}) {
    if (!wanted) continue;
    picture->EnableAlpha();
    for (int32_t y = 0; y < a.Height(); ++y) {
      for (int32_t x = 0; x < a.Width(); ++x) picture->AlphaLine(y)[x] = grey->ScanLine(y)[3 * x];
    }
  }
}

// Pairs with alpha on one side or both, counted row by row and in bands of
// four planes, and their mismatch box, against PixelMatchesWithAlpha pixel
// by pixel.
TEST_P(MatchKernelsTest, FourChannelCountsEqualTheAlphaRule) {
  std::mt19937 rng(25);
  for (const TSimFuncInfo& info : Rules()) {
    for (Pattern pattern : kPatterns) {
      // The case of no alpha on either side is left out, because such a pair falls under the
      // three-channel rule and not the one tested here.
      for (const auto& [to_a, to_b] : {std::pair{true, true}, {true, false}, {false, true}}) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 140);
        const int32_t h = 1 + static_cast<int32_t>(rng() % 4);
        TBitmap a, b;
        MakePair(rng, w, h, pattern, info.Tolerance, a, b);
        AddAlpha(rng, pattern, info.Tolerance, to_a, to_b, a, b);
        TBmpLines la(a), lb(b);
        const std::string what =
            Describe(info, pattern, w, h) + " alpha " + std::to_string(to_a) + std::to_string(to_b);
        const uint64_t want = ReferenceCountWithAlpha(a, b, 0, h, info);
        ASSERT_EQ(CountMismatchesInRows(la, lb, 0, h, info), want) << what;
        ASSERT_EQ(CountMismatchesInRows(lb, la, 0, h, info), want) << what;

        const size_t pixels = static_cast<size_t>(w);
        const size_t stride = PlaneStride(pixels);
        std::vector<uint8_t> planes(2 * 4 * stride, 0xAB);
        const uint8_t* bands[2];
        // Set to zero once, before the row loop: each row's band adds to it, so after the last row
        // it must equal the count of the whole picture. The planes, in contrast, are reused and
        // split again for each row.
        uint64_t counts[1] = {0};
        const TPairIndex pair[1] = {{0, 1}};
        for (int32_t y = 0; y < h; ++y) {
          const TBitmap* pictures[2] = {&a, &b};
          for (int k = 0; k < 2; ++k) {
            uint8_t* band = planes.data() + static_cast<size_t>(k) * 4 * stride;
            SplitChannels(pictures[k]->ScanLine(y), pixels, band, stride);
            SplitAlpha(pictures[k]->HasAlpha() ? pictures[k]->AlphaLine(y) : nullptr, pixels,
                       band + 3 * stride, stride);
            for (size_t x = pixels; x < stride; ++x) ASSERT_EQ(band[3 * stride + x], 0);
            bands[k] = band;
          }
          AccumulateBandMismatchesWithAlpha(bands, stride, pixels, pair, 1, counts, info);
        }
        EXPECT_EQ(counts[0], want) << what << " in bands";

        // The box of the mismatches, against the rule pixel by pixel.
        TMismatchBox reference{w, h, -1, -1};
        for (int32_t y = 0; y < h; ++y) {
          for (int32_t x = 0; x < w; ++x) {
            if (PixelMatchesWithAlpha(a.ScanLine(y) + 3 * x, a.AlphaAt(x, y), b.ScanLine(y) + 3 * x,
                                      b.AlphaAt(x, y), info)) {
              continue;
            }
            reference = {std::min(reference.Left, x), std::min(reference.Top, y),
                         std::max(reference.Right, x), std::max(reference.Bottom, y)};
          }
        }
        TMismatchBox box;
        ASSERT_EQ(FindMismatchBox(la, lb, info, box), reference.Right >= 0) << what;
        if (reference.Right >= 0) {
          EXPECT_EQ(box.Left, reference.Left) << what;
          EXPECT_EQ(box.Top, reference.Top) << what;
          EXPECT_EQ(box.Right, reference.Right) << what;
          EXPECT_EQ(box.Bottom, reference.Bottom) << what;
        }
      }
    }
  }
}

TEST_P(MatchKernelsTest, DiffAndMaskEqualTheFullSizeCrop) {
  std::mt19937 rng(99);
  for (const TSimFuncInfo& info : Rules()) {
    for (Pattern pattern : kPatterns) {
      for (int round = 0; round < 3; ++round) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 100);
        const int32_t h = 1 + static_cast<int32_t>(rng() % 9);
        TBitmap a, b;
        MakePair(rng, w, h, pattern, info.Tolerance, a, b);
        TBitmap want_diff, want_mask;
        TDrawInfo want;
        ReferenceDiffAndMask(a, b, info, want_diff, want_mask, want);

        // Start from pictures of another size and content: both are overwritten.
        TBitmap diff, mask;
        diff.SetSize(3, 70);
        mask.SetSize(120, 2);
        TBmpLines la(a), lb(b), ld(diff), lm(mask);
        // A start other than 0, 0 lets the test notice a call that leaves the offset unset.
        TDrawInfo got{5, 5};
        MakeDiffAndMask(la, lb, ld, lm, got, info);
        const std::string what = Describe(info, pattern, w, h);
        EXPECT_EQ(got.X, want.X) << what;
        EXPECT_EQ(got.Y, want.Y) << what;
        EXPECT_TRUE(SamePixels(diff, want_diff)) << what;
        EXPECT_TRUE(SamePixels(mask, want_mask)) << what;
        EXPECT_EQ(ld.Bitmap, &diff);
        // The lines were attached to a picture 70 rows high, so they must have been taken again
        // for the new size. This is an ASSERT because the pointer check below needs a list of the
        // right length, and back() on an empty list is undefined.
        ASSERT_EQ(ld.Lines.size(), static_cast<size_t>(diff.Height()));
        if (diff.Height() > 0) {
          EXPECT_EQ(ld.Lines.back(), diff.ScanLine(diff.Height() - 1));
        }
        EXPECT_EQ(diff.PixelFormat(), TPixelFormat::pf24bit);
      }
    }
  }
}

TEST_P(MatchKernelsTest, BoxOfSingleDifferencesAtEveryColumn) {
  // One differing pixel at each position of a row longer than any vector:
  // the box must find it in head, body and tail alike.
  const int32_t w = 203;
  for (int32_t x = 0; x < w; ++x) {
    TBitmap a, b;
    // Three rows with the change in the middle one, so Top and Bottom each have an equal row to
    // leave out.
    a.SetSize(w, 3);
    b.SetSize(w, 3);
    // Relies on SetSize leaving both pictures alike. The byte must differ from 254, yet by no more
    // than 1, since the last check of the loop expects a match at tolerance 1. At x = 202 it is
    // byte 608, the last of the row's pixels.
    b.ScanLine(1)[3 * x + 2] = 254;
    TBmpLines la(a), lb(b);
    TMismatchBox box;
    ASSERT_TRUE(FindMismatchBox(la, lb, TSimFuncInfo{0, 0}, box)) << x;
    EXPECT_EQ(box.Left, x);
    EXPECT_EQ(box.Right, x);
    EXPECT_EQ(box.Top, 1);
    EXPECT_EQ(box.Bottom, 1);
    EXPECT_FALSE(FindMismatchBox(la, lb, TSimFuncInfo{1, 1}, box)) << x;
  }
}

// Runs each test once per target that is both compiled in and supported here, with the target's
// name as suffix, so a failure shows which instruction set broke. GoogleTest needs these suffixes
// to be unique.
INSTANTIATE_TEST_SUITE_P(Targets, MatchKernelsTest,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const ::testing::TestParamInfo<int64_t>& target) {
                           return std::string(hwy::TargetName(target.param));
                         });

}  // namespace
}  // namespace vorel
