#include "raster/png_fast_read.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "raster/png_file.h"
#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

// --- A small PNG writer with every choice open ------------------------------

int Predict(int filter, int a, int b, int c) {
  switch (filter) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) >> 1;
    case 4: {
      const int p = a + b - c;
      const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      if (pa <= pb && pa <= pc) return a;
      return pb <= pc ? b : c;
    }
    default:
      return 0;
  }
}

// Rows of samples filtered with filter_of(y), each row after its filter byte.
std::vector<uint8_t> FilterRows(const std::vector<uint8_t>& samples, size_t row_bytes, size_t bpp,
                                const std::function<int(size_t)>& filter_of) {
  const size_t height = samples.size() / row_bytes;
  std::vector<uint8_t> out;
  for (size_t y = 0; y < height; ++y) {
    const int filter = filter_of(y);
    out.push_back(static_cast<uint8_t>(filter));
    const uint8_t* row = samples.data() + y * row_bytes;
    const uint8_t* prev = y > 0 ? row - row_bytes : nullptr;
    for (size_t i = 0; i < row_bytes; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = prev != nullptr ? prev[i] : 0;
      const int c = prev != nullptr && i >= bpp ? prev[i - bpp] : 0;
      out.push_back(static_cast<uint8_t>(row[i] - Predict(filter, a, b, c)));
    }
  }
  return out;
}

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw, int level, int window_bits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, raw.size()) + 16);
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

struct PngKind {
  std::string name;
  uint8_t colour_type = 2;
  int32_t width = 37, height = 23;
  int filter = 4;           // 0..4 for every row, 5 for each in turn by row
  size_t idat_size = 0;     // bytes of stream per IDAT; 0 for one IDAT
  int window_bits = 15;     // of the zlib stream
  int palette_entries = 0;  // colour type 3: PLTE entries (indices run to 255)
  bool trns = false;        // a tRNS chunk before IDAT
  bool text = false;        // tEXt before and an unknown ancillary chunk after IDAT
  // Changes made to the finished file (offsets from its end, or what the
  // case needs), to show the reader declining.
  std::function<void(std::vector<uint8_t>&)> spoil;
  bool fast = true;  // whether the fast reader takes the file
};

size_t Channels(uint8_t colour_type) {
  switch (colour_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

std::vector<uint8_t> MakePng(const PngKind& k, uint32_t seed) {
  const size_t bpp = Channels(k.colour_type);
  const size_t row_bytes = static_cast<size_t>(k.width) * bpp;
  std::mt19937 rng(seed);
  // Smooth samples with noise, so that every filter meets both carries and
  // ties in the Paeth predictor.
  std::vector<uint8_t> samples(row_bytes * static_cast<size_t>(k.height));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<uint8_t>((i / row_bytes) * 7 + (i % row_bytes) * 3 + rng() % 9);
    if (rng() % 13 == 0) samples[i] = static_cast<uint8_t>(rng());
  }
  const auto filter_of = [&](size_t y) {
    return k.filter == 5 ? static_cast<int>(y % 5) : k.filter;
  };
  const std::vector<uint8_t> stream =
      Zlib(FilterRows(samples, row_bytes, bpp, filter_of), 6, k.window_bits);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(k.width));
  Put32(ihdr, static_cast<uint32_t>(k.height));
  ihdr.insert(ihdr.end(), {8, k.colour_type, 0, 0, 0});
  PutPngChunk(out, "IHDR", ihdr.data(), ihdr.size());
  if (k.text) PutPngChunk(out, "tEXt", reinterpret_cast<const uint8_t*>("a\0b"), 3);
  if (k.palette_entries > 0) {
    std::vector<uint8_t> plte;
    for (int i = 0; i < k.palette_entries * 3; ++i) plte.push_back(static_cast<uint8_t>(rng()));
    PutPngChunk(out, "PLTE", plte.data(), plte.size());
  }
  if (k.trns) {
    // Palette alpha for the first five entries; for grey and truecolour the
    // first pixel's grey or colour, so that it and its likes are clear.
    uint8_t trns[6] = {0, 9, 0, 9, 0, 9};
    if (k.colour_type == 0 || k.colour_type == 2) {
      for (size_t c = 0; c < bpp; ++c) trns[2 * c + 1] = samples[c];
    }
    PutPngChunk(out, "tRNS", trns, k.colour_type == 0 ? 2 : k.colour_type == 2 ? 6 : 5);
  }
  const size_t step = k.idat_size == 0 ? stream.size() : k.idat_size;
  for (size_t at = 0; at < stream.size(); at += step) {
    PutPngChunk(out, "IDAT", stream.data() + at, std::min(step, stream.size() - at));
  }
  if (k.text) PutPngChunk(out, "vpAg", reinterpret_cast<const uint8_t*>("xyz"), 3);
  PutPngChunk(out, "IEND", nullptr, 0);
  if (k.spoil) k.spoil(out);
  return out;
}

// Offset of the first chunk of this type.
size_t ChunkAt(const std::vector<uint8_t>& png, const char* type) {
  for (size_t pos = 8; pos + 8 <= png.size();) {
    if (std::memcmp(png.data() + pos + 4, type, 4) == 0) return pos;
    const uint32_t length = uint32_t{png[pos]} << 24 | uint32_t{png[pos + 1]} << 16 |
                            uint32_t{png[pos + 2]} << 8 | png[pos + 3];
    pos += 12 + length;
  }
  return png.size();
}

// Rewrites the CRC of the chunk at pos after its data was changed.
void FixCrc(std::vector<uint8_t>& png, size_t pos) {
  const uint32_t length = uint32_t{png[pos]} << 24 | uint32_t{png[pos + 1]} << 16 |
                          uint32_t{png[pos + 2]} << 8 | png[pos + 3];
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + pos + 4, 4 + length));
  for (int i = 0; i < 4; ++i) png[pos + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// What DecodePng and the libpng path make of bytes: a picture or an error.
struct Outcome {
  bool ok = false;
  TBitmap picture;
  std::string error;
};

Outcome ThroughLibpng(const std::vector<uint8_t>& png) {
  Outcome o;
  try {
    DecodePngWithLibpng(png.data(), png.size(), o.picture);
    o.ok = true;
  } catch (const VorelError& e) {
    o.error = e.what();
  }
  return o;
}

Outcome ThroughDecodePng(const std::vector<uint8_t>& png) {
  Outcome o;
  try {
    DecodePng(png.data(), png.size(), o.picture);
    o.ok = true;
  } catch (const VorelError& e) {
    o.error = e.what();
  }
  return o;
}

// --- The table ---------------------------------------------------------------

const std::vector<PngKind>& Kinds() {
  static const std::vector<PngKind> kinds = [] {
    std::vector<PngKind> v;
    const auto add = [&](std::string name, const std::function<void(PngKind&)>& set) {
      PngKind k;
      k.name = std::move(name);
      set(k);
      v.push_back(std::move(k));
    };
    for (const uint8_t ct : {0, 2, 3, 4, 6}) {
      for (int filter = 0; filter <= 5; ++filter) {
        PngKind k;
        k.name = "type" + std::to_string(ct) + "_filter" + std::to_string(filter);
        k.colour_type = ct;
        k.filter = filter;
        if (ct == 3) k.palette_entries = 256;
        v.push_back(k);
      }
    }
    add("one_pixel", [](PngKind& k) {
      k.width = 1;
      k.height = 1;
    });
    add("one_row_wide", [](PngKind& k) {
      k.colour_type = 6;
      k.width = 301;
      k.height = 1;
    });
    add("one_column", [](PngKind& k) {
      k.colour_type = 0;
      k.width = 1;
      k.height = 40;
    });
    add("many_idat", [](PngKind& k) {
      k.filter = 5;
      k.idat_size = 7;
    });
    add("ancillary_chunks", [](PngKind& k) {
      k.colour_type = 6;
      k.text = true;
    });
    // A tRNS chunk makes an alpha plane: palette alpha, or the one clear
    // grey or colour.
    add("trns_grey", [](PngKind& k) {
      k.colour_type = 0;
      k.trns = true;
    });
    add("trns_rgb", [](PngKind& k) { k.trns = true; });
    add("trns_palette", [](PngKind& k) {
      k.colour_type = 3;
      k.palette_entries = 256;
      k.trns = true;
    });
    add("trns_short_palette", [](PngKind& k) {
      k.colour_type = 3;
      k.palette_entries = 5;
      k.trns = true;
    });
    // Indices past the palette's end come out black, as libpng gives them.
    add("short_palette", [](PngKind& k) {
      k.colour_type = 3;
      k.palette_entries = 5;
    });
    // A small window is only trusted where the image fits inside it.
    add("small_window_small_image", [](PngKind& k) {
      k.width = 10;
      k.height = 8;
      k.window_bits = 9;
    });
    add("small_window_large_image", [](PngKind& k) {
      k.window_bits = 9;
      k.fast = false;
    });

    // Files the fast reader leaves to libpng.
    const auto spoil = [&](std::string name, std::function<void(std::vector<uint8_t>&)> f,
                           uint8_t ct = 2) {
      PngKind k;
      k.name = std::move(name);
      k.colour_type = ct;
      if (ct == 3) k.palette_entries = 256;
      k.filter = 5;
      k.idat_size = 100;
      k.spoil = std::move(f);
      k.fast = false;
      v.push_back(k);
    };
    const auto set_ihdr = [](size_t at, uint8_t value) {
      return [at, value](std::vector<uint8_t>& p) {
        p[16 + at] = value;
        FixCrc(p, 8);
      };
    };
    spoil("ihdr_crc", [](std::vector<uint8_t>& p) { p[29] ^= 1; });
    spoil("idat_crc", [](std::vector<uint8_t>& p) { p[ChunkAt(p, "IDAT") + 8] ^= 1; });
    spoil("iend_crc", [](std::vector<uint8_t>& p) { p.back() ^= 1; });
    spoil("ancillary_crc", [](std::vector<uint8_t>& p) {
      const uint8_t t[1] = {1};
      std::vector<uint8_t> c;
      PutPngChunk(c, "tEXt", t, 1);
      c.back() ^= 1;
      p.insert(p.begin() + 33, c.begin(), c.end());
    });
    spoil("adler32", [](std::vector<uint8_t>& p) {
      // The stream's last byte is the checksum's; the last IDAT ends 12
      // bytes before the file.
      const size_t iend = p.size() - 12;
      p[iend - 5] ^= 1;
      size_t pos = 8;
      size_t last = 0;
      while (pos < iend) {
        last = pos;
        pos += 12 + (uint32_t{p[pos + 2]} << 8 | p[pos + 3]);
      }
      FixCrc(p, last);
    });
    spoil("truncated", [](std::vector<uint8_t>& p) { p.resize(p.size() - 20); });
    spoil("no_iend", [](std::vector<uint8_t>& p) { p.resize(p.size() - 12); });
    spoil("depth16", set_ihdr(8, 16));
    spoil("interlaced", set_ihdr(12, 1));
    spoil("bad_filter_method", set_ihdr(11, 1));
    spoil("depth4_palette", set_ihdr(8, 4), 3);
    spoil("width_zero", set_ihdr(3, 0));
    spoil("filter_byte_5", [](std::vector<uint8_t>& p) {
      // A stored-block stream whose first row's filter byte is 5.
      const size_t at = ChunkAt(p, "IDAT");
      std::vector<uint8_t> raw(23 * (37 * 3 + 1), 0);
      raw[0] = 5;
      const std::vector<uint8_t> z = Zlib(raw, 0, 15);
      std::vector<uint8_t> rebuilt(p.begin(), p.begin() + static_cast<long>(at));
      PutPngChunk(rebuilt, "IDAT", z.data(), z.size());
      PutPngChunk(rebuilt, "IEND", nullptr, 0);
      p = rebuilt;
    });
    spoil("unknown_critical", [](std::vector<uint8_t>& p) {
      std::vector<uint8_t> c;
      PutPngChunk(c, "CrIT", nullptr, 0);
      p.insert(p.begin() + 33, c.begin(), c.end());
    });
    spoil(
        "palette_missing",
        [](std::vector<uint8_t>& p) {
          const size_t at = ChunkAt(p, "PLTE");
          p.erase(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + 12 + 768));
        },
        3);
    spoil("idat_after_other_chunk", [](std::vector<uint8_t>& p) {
      std::vector<uint8_t> c;
      PutPngChunk(c, "tEXt", reinterpret_cast<const uint8_t*>("a\0b"), 3);
      const size_t second = ChunkAt(p, "IDAT") + 12 + 100;
      p.insert(p.begin() + static_cast<long>(second), c.begin(), c.end());
    });
    spoil("stream_longer_than_image", [](std::vector<uint8_t>& p) {
      const size_t at = ChunkAt(p, "IDAT");
      std::vector<uint8_t> raw(24 * (37 * 3 + 1), 0);
      const std::vector<uint8_t> z = Zlib(raw, 6, 15);
      std::vector<uint8_t> rebuilt(p.begin(), p.begin() + static_cast<long>(at));
      PutPngChunk(rebuilt, "IDAT", z.data(), z.size());
      PutPngChunk(rebuilt, "IEND", nullptr, 0);
      p = rebuilt;
    });
    // A tRNS chunk libpng takes with a warning, or refuses, or reads in a
    // way of its own.
    const auto with_trns = [](const char* after, std::vector<uint8_t> body) {
      return [after, body](std::vector<uint8_t>& p) {
        std::vector<uint8_t> c;
        PutPngChunk(c, "tRNS", body.data(), body.size());
        const size_t at = ChunkAt(p, after);
        const size_t length = uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 |
                              uint32_t{p[at + 2]} << 8 | p[at + 3];
        p.insert(p.begin() + static_cast<long>(at + 12 + length), c.begin(), c.end());
      };
    };
    spoil("trns_after_idat", with_trns("IDAT", {0, 9, 0, 9, 0, 9}));
    spoil("trns_twice", [&](std::vector<uint8_t>& p) {
      with_trns("IHDR", {0, 9, 0, 9, 0, 9})(p);
      with_trns("IHDR", {0, 7, 0, 7, 0, 7})(p);
    });
    spoil("trns_wrong_length", with_trns("IHDR", {0, 9, 0, 9}));
    spoil("trns_beyond_8_bits", with_trns("IHDR", {1, 9, 0, 9, 0, 9}));
    spoil("trns_grey_beyond_8_bits", with_trns("IHDR", {1, 9}), 0);
    spoil("trns_with_alpha_channel", with_trns("IHDR", {0, 9, 0, 9, 0, 9, 0, 9}), 6);
    spoil("trns_before_plte", with_trns("IHDR", {0, 9, 0}), 3);
    spoil("trns_empty", with_trns("PLTE", {}), 3);
    spoil(
        "trns_longer_than_palette",
        [&](std::vector<uint8_t>& p) {
          // A palette of four entries and five alpha values.
          const size_t at = ChunkAt(p, "PLTE");
          std::vector<uint8_t> rebuilt(p.begin(), p.begin() + static_cast<long>(at));
          const uint8_t plte[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
          PutPngChunk(rebuilt, "PLTE", plte, sizeof plte);
          const uint8_t trns[5] = {0, 1, 2, 3, 4};
          PutPngChunk(rebuilt, "tRNS", trns, sizeof trns);
          rebuilt.insert(rebuilt.end(), p.begin() + static_cast<long>(at + 12 + 768), p.end());
          p = rebuilt;
        },
        3);
    spoil("trailing_bytes_after_iend", [](std::vector<uint8_t>& p) { p.push_back(0); });
    // libpng stops reading at IEND, and so does the fast reader.
    v.back().fast = true;
    return v;
  }();
  return kinds;
}

class PngKinds : public ::testing::TestWithParam<size_t> {};

// Both ways in give the same answer: the same pixels and format tag, or both
// an error. The fast reader answers exactly for the kinds it should take.
TEST_P(PngKinds, FastReaderAgreesWithLibpng) {
  const PngKind& kind = Kinds()[GetParam()];
  const std::vector<uint8_t> png = MakePng(kind, static_cast<uint32_t>(GetParam()));
  const Outcome reference = ThroughLibpng(png);
  TBitmap fast;
  const bool took = DecodePngFast(png.data(), png.size(), fast);
  EXPECT_EQ(took, kind.fast);
  if (took) {
    ASSERT_TRUE(reference.ok) << reference.error;
    // Every kind with an alpha channel or a tRNS chunk has clear pixels.
    EXPECT_EQ(fast.HasAlpha(), kind.trns || (kind.colour_type & 4) != 0);
    EXPECT_TRUE(testing::SamePixels(fast, reference.picture));
    EXPECT_EQ(fast.PixelFormat(), reference.picture.PixelFormat());
  }
  const Outcome decoded = ThroughDecodePng(png);
  ASSERT_EQ(decoded.ok, reference.ok) << decoded.error << " / " << reference.error;
  if (decoded.ok) {
    EXPECT_TRUE(testing::SamePixels(decoded.picture, reference.picture));
    EXPECT_EQ(decoded.picture.PixelFormat(), reference.picture.PixelFormat());
  } else {
    EXPECT_EQ(decoded.error, reference.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PngKinds, ::testing::Range<size_t>(0, Kinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                           return Kinds()[param.param].name;
                         });

// The kernels against the plain rule, for every filter and pixel size, on
// rows long enough for whole vectors and their tails.
TEST(UnfilterPngRows, MatchesThePlainRule) {
  std::mt19937 rng(7);
  for (size_t bpp = 1; bpp <= 4; ++bpp) {
    for (const size_t pixels : {1u, 5u, 64u, 97u}) {
      const size_t row_bytes = pixels * bpp;
      const size_t height = 11;
      std::vector<uint8_t> samples(row_bytes * height);
      for (uint8_t& s : samples) s = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 128 + rng() % 5);
      std::vector<uint8_t> filtered =
          FilterRows(samples, row_bytes, bpp, [](size_t y) { return static_cast<int>(y % 5); });
      filtered.resize(filtered.size() + 16, 0xAB);
      ASSERT_TRUE(UnfilterPngRows(filtered.data(), row_bytes, height, bpp));
      for (size_t y = 0; y < height; ++y) {
        ASSERT_EQ(0, std::memcmp(filtered.data() + y * (row_bytes + 1) + 1,
                                 samples.data() + y * row_bytes, row_bytes))
            << "bpp " << bpp << " pixels " << pixels << " row " << y;
      }
      // The slack after the rows is written back as it was.
      for (size_t i = filtered.size() - 16; i < filtered.size(); ++i) EXPECT_EQ(filtered[i], 0xAB);
    }
  }
}

}  // namespace
}  // namespace vorel
