/*
 * Checks the vectorised row filters and the reordering from blue-first to red-first pixels against
 * plain byte-by-byte code. Rows makes the input, Reference filters it with a scalar loop, and the
 * filter tests demand equality of the whole output, type byte included. The adaptive test also
 * ranks the five reference outputs with Magnitudes to find the type it expects. Each test seeds
 * its own generator with a constant, so a failure comes back with the same bytes.
 */
#include "raster/png_row_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace vorel {
namespace {

// The filters as the PNG format defines them, one byte after the other.
std::vector<uint8_t> Reference(int type, const std::vector<uint8_t>& cur,
                               const std::vector<uint8_t>& prev, size_t bpp) {
  std::vector<uint8_t> out{static_cast<uint8_t>(type)};
  for (size_t i = 0; i < cur.size(); ++i) {
    // The first pixel has no left neighbour and reads 0; the test on i also keeps the unsigned i -
    // bpp from wrapping.
    const int a = i >= bpp ? cur[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= bpp ? prev[i - bpp] : 0;
    int predictor = 0;
    switch (type) {
      case 1:
        predictor = a;
        break;
      case 2:
        predictor = b;
        break;
      case 3:
        // The sum is taken in int, so 255 + 255 halves to 255 with no carry lost.
        predictor = (a + b) / 2;
        break;
      case 4: {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to a, then b, then c: a 12, b 6, c 10 give p 8 and distances 4, 2, 2, so b is
        // taken.
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default:
        break;
    }
    // The cast wraps modulo 256: 5 less a predictor of 10 is stored as 251.
    out.push_back(static_cast<uint8_t>(cur[i] - predictor));
  }
  return out;
}

uint64_t Magnitudes(const std::vector<uint8_t>& filtered) {
  uint64_t sum = 0;
  // Starts at 1 to leave out the type byte. A stored 251 is -5 as signed and counts 5; 128 counts
  // 128.
  for (size_t i = 1; i < filtered.size(); ++i) sum += std::abs(static_cast<int8_t>(filtered[i]));
  return sum;
}

// Rows of random bytes, of bytes near the ends (where Paeth's sums and the
// average's carries go wrong first) and of a few values, at lengths around
// every vector width.
std::vector<std::vector<uint8_t>> Rows(size_t n, std::mt19937& rng) {
  std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(n));
  const uint8_t ends[] = {0, 1, 127, 128, 129, 254, 255};
  for (size_t i = 0; i < n; ++i) {
    rows[0][i] = static_cast<uint8_t>(rng());
    rows[1][i] = ends[rng() % 7];
    // Only 0, 40 and 80 occur, so equal neighbours and tied distances are common.
    rows[2][i] = static_cast<uint8_t>(40 * (rng() % 3));
  }
  return rows;
}

// Lengths 1 and 2 are shorter than a pixel; those just past a power of two leave a tail for the
// scalar loop. ToPngRow's test takes them as pixel counts.
const size_t kLengths[] = {1,  2,  3,  4,  5,  8,   15,  16,  17, 31,
                           32, 33, 63, 64, 65, 127, 128, 129, 300};

TEST(FilterRow, EveryTypeIsTheFormatsFilter) {
  std::mt19937 rng(2612);
  for (const size_t bpp : {size_t{3}, size_t{4}}) {
    for (const size_t n : kLengths) {
      const auto curs = Rows(n, rng);
      const auto prevs = Rows(n, rng);
      for (const auto& cur : curs) {
        for (const auto& prev : prevs) {
          for (int type = 0; type < 5; ++type) {
            std::vector<uint8_t> out(n + 1);
            FilterRow(type, cur.data(), prev.data(), n, bpp, out.data());
            ASSERT_EQ(out, Reference(type, cur, prev, bpp))
                << "type " << type << ", bpp " << bpp << ", " << n << " bytes";
          }
        }
      }
    }
  }
}

TEST(FilterRowAdaptive, TakesTheTypeOfTheSmallestMagnitudesTheFirstOnATie) {
  std::mt19937 rng(2613);
  std::vector<int> taken(5, 0);
  for (const size_t bpp : {size_t{3}, size_t{4}}) {
    for (const size_t n : kLengths) {
      const auto curs = Rows(n, rng);
      const auto prevs = Rows(n, rng);
      for (const auto& cur : curs) {
        // The row above as it is, the same row (Up gives zeros) and the row
        // shifted by a pixel (Paeth or Sub).
        std::vector<std::vector<uint8_t>> aboves = prevs;
        aboves.push_back(cur);
        std::vector<uint8_t> shifted(n, 0);
        // Here b equals a at every byte, so types 1 to 4 predict the same value and tie, and type
        // 2, 3 or 4 must not be chosen.
        for (size_t i = bpp; i < n; ++i) shifted[i] = cur[i - bpp];
        aboves.push_back(shifted);
        for (const auto& prev : aboves) {
          std::vector<uint8_t> out(n + 1);
          FilterRowAdaptive(cur.data(), prev.data(), n, bpp, out.data());
          int best = 0;
          for (int type = 1; type < 5; ++type) {
            // The strict comparison keeps the lower type on a tie, as FilterRowAdaptiveImpl does.
            if (Magnitudes(Reference(type, cur, prev, bpp)) <
                Magnitudes(Reference(best, cur, prev, bpp))) {
              best = type;
            }
          }
          ASSERT_EQ(out, Reference(best, cur, prev, bpp)) << "bpp " << bpp << ", " << n;
          ++taken[static_cast<size_t>(best)];
        }
      }
    }
  }
  // The rows above reach every type.
  for (int type = 0; type < 5; ++type) EXPECT_GT(taken[static_cast<size_t>(type)], 0) << type;
}

TEST(ToPngRow, SwapsToRedFirstAndInterleavesAlpha) {
  std::mt19937 rng(2614);
  for (const size_t pixels : kLengths) {
    std::vector<uint8_t> bgr(3 * pixels), alpha(pixels);
    for (auto& v : bgr) v = static_cast<uint8_t>(rng());
    for (auto& v : alpha) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> rgb(3 * pixels), rgba(4 * pixels);
    ToPngRow(bgr.data(), nullptr, pixels, rgb.data());
    ToPngRow(bgr.data(), alpha.data(), pixels, rgba.data());
    for (size_t x = 0; x < pixels; ++x) {
      for (size_t c = 0; c < 3; ++c) {
        // Channel c comes from offset 2 - c: red from 2, green from 1, blue from 0.
        ASSERT_EQ(rgb[3 * x + c], bgr[3 * x + 2 - c]) << pixels << " " << x;
        ASSERT_EQ(rgba[4 * x + c], bgr[3 * x + 2 - c]) << pixels << " " << x;
      }
      ASSERT_EQ(rgba[4 * x + 3], alpha[x]) << pixels << " " << x;
    }
  }
}

}  // namespace
}  // namespace vorel
