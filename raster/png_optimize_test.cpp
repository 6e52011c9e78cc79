/*
 * Checks the optimizing PNG writer by round trip: seeded random pictures are encoded, decoded
 * again and compared pixel by pixel, with the chosen layout checked along the way. Picture and
 * AlphaPicture build the inputs, and the case tables pair each kind of input with the colour type
 * and bit depth it should get. Further tests cover palette order, size against EncodePng, refusal
 * of an empty picture and reading by Pillow. Fixed seeds make the pictures the same on every run.
 */
#include "raster/png_optimize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "raster/png_file.h"
#include "tests/testing/error_of.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::SamePixels;
using ::vorel::testing::KindOf;

// A picture of w x h pixels drawn from `colours` distinct colours; 0 means
// free noise. With grey, every colour is grey; colours 2 with grey gives
// black and white only.
TBitmap Picture(int32_t w, int32_t h, int colours, bool grey, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> palette;
  for (int i = 0; i < colours; ++i) {
    // 15 is odd, so the products stay distinct modulo 256 for up to 256 colours: 17 is 255 and 18
    // wraps to 14.
    const uint32_t v = static_cast<uint32_t>(i * 15) & 0xFF;  // distinct greys
    palette.push_back(grey ? (colours == 2 ? (i == 0 ? 0u : 0xFFFFFFu) : v * 0x010101u)
                           : rng() & 0xFFFFFF);
  }
  TBitmap b;
  b.Reset(w, h, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (size_t x = 0; x < b.Stride(); x += 3) {
      // The palette is indexed only when colours is above 0, as an empty one would mean a
      // remainder by zero.
      uint32_t c = colours > 0 ? palette[rng() % palette.size()] : rng() & 0xFFFFFF;
      if (colours == 0 && grey) c = (c & 0xFF) * 0x010101u;
      row[x] = static_cast<uint8_t>(c);
      row[x + 1] = static_cast<uint8_t>(c >> 8);
      row[x + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return b;
}

struct LayoutCase {
  const char* name;
  int colours;
  bool grey;
  int colour_type;
  int bit_depth;
};

// Cases sit on the limits where the layout changes: 2, 4 and 16 colours fill palettes of 1, 2 and
// 4 bits, and 17 greys are the first to need 8-bit grey.
const LayoutCase kLayouts[] = {
    {"mask", 2, true, 0, 1},      {"two", 2, false, 3, 1},    {"four", 4, false, 3, 2},
    {"sixteen", 16, false, 3, 4}, {"grey17", 17, true, 0, 8}, {"many", 200, false, 3, 8},
    {"greynoise", 0, true, 0, 8}, {"noise", 0, false, 2, 8},  {"one", 1, false, 3, 1},
};

TEST(PngOptimizeTest, ChoosesTheNarrowestLayoutAndKeepsEveryPixel) {
  for (const LayoutCase& c : kLayouts) {
    // 13 pixels don't fill whole bytes at 1, 2 or 4 bits, so packed rows end inside a byte. A
    // width of 1 leaves the filters without a left neighbour.
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {13, 7}, {70, 33}}) {
      const TBitmap picture = Picture(w, h, c.colours, c.grey, static_cast<uint32_t>(w * h));
      const TPngLayout layout = ChoosePngLayout(picture);
      // 70 x 33 gives 2310 draws, enough for these palettes to show the needed number of colours.
      if (w == 70) {  // smaller pictures may hold fewer colours than drawn
        EXPECT_EQ(layout.ColourType, c.colour_type) << c.name;
        EXPECT_EQ(layout.BitDepth, c.bit_depth) << c.name;
      }
      const std::vector<uint8_t> bytes = EncodePngOptimized(picture);
      TBitmap back;
      DecodePng(bytes.data(), bytes.size(), back);  // libpng
      EXPECT_TRUE(SamePixels(back, picture)) << c.name << " " << w << "x" << h;
    }
  }
}

// Pictures with alpha: colour and alpha pairs drawn from pairs distinct
// colours (0: noise), some differing in alpha alone and some clear ones in
// colour alone; with grey, every colour grey.
TBitmap AlphaPicture(int32_t w, int32_t h, int pairs, bool grey, uint32_t seed) {
  // Half as many colours as pairs, since each may appear with two alphas. At least 1, because 0
  // would ask Picture for noise.
  TBitmap b = Picture(w, h, pairs == 0 ? 0 : std::max(1, pairs / 2), grey, seed);
  b.EnableAlpha();
  // Another seed than the colours use, so the alphas don't follow the same sequence.
  std::mt19937 rng(seed + 1);
  const uint8_t alphas[] = {255, 0, 128};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      b.AlphaLine(y)[x] = pairs == 0 ? static_cast<uint8_t>(rng()) : alphas[rng() % 2];
    }
  }
  // Set last, so even a 1 x 1 picture has a pixel that isn't opaque and the tRNS list can't be
  // empty. It also adds one pair to those drawn.
  if (w * h > 0) b.AlphaLine(0)[0] = alphas[2];  // one half-clear pixel
  return b;
}

struct AlphaLayoutCase {
  const char* name;
  int pairs;
  bool grey;
  int colour_type;
  int bit_depth;
};

// Every layout keeps every pixel, the colours of clear pixels included,
// through both readers.
TEST(PngOptimizeTest, PicturesWithAlphaKeepEveryPixelAndTheirAlpha) {
  // The half-clear pixel counts towards the depth: "two" has one colour with alphas 255 and 0 plus
  // that pixel, 3 pairs and so 2 bits; "eight" has 4 x 2 + 1 = 9 pairs and needs 4 bits.
  const AlphaLayoutCase cases[] = {{"two", 2, false, 3, 2},
                                   {"eight", 8, false, 3, 4},
                                   {"many", 200, false, 3, 8},
                                   {"grey", 0, true, 4, 8},
                                   {"noise", 0, false, 6, 8}};
  for (const AlphaLayoutCase& c : cases) {
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {13, 7}, {70, 33}}) {
      const TBitmap picture = AlphaPicture(w, h, c.pairs, c.grey, static_cast<uint32_t>(w + h));
      const TPngLayout layout = ChoosePngLayout(picture);
      if (w == 70) {
        EXPECT_EQ(layout.ColourType, c.colour_type) << c.name;
        EXPECT_EQ(layout.BitDepth, c.bit_depth) << c.name;
      }
      // Asks the layout and not the case, because small noise pictures get a palette as well: 13 x
      // 7 is 91 pixels, below the limit of 256 pairs.
      if (layout.ColourType == 3) {
        EXPECT_LE(layout.PaletteAlpha.size(), layout.Palette.size()) << c.name;
        EXPECT_FALSE(layout.PaletteAlpha.empty()) << c.name;
      }
      const std::vector<uint8_t> bytes = EncodePngOptimized(picture);
      TBitmap fast, libpng;
      DecodePng(bytes.data(), bytes.size(), fast);
      DecodePngWithLibpng(bytes.data(), bytes.size(), libpng);
      EXPECT_TRUE(SamePixels(fast, picture)) << c.name << " " << w << "x" << h;
      EXPECT_TRUE(SamePixels(libpng, picture)) << c.name << " " << w << "x" << h;
      // Sizes are compared for the palette cases at the largest size; noise gives no gain to rely
      // on.
      if (c.pairs > 0 && w == 70) {
        EXPECT_LT(bytes.size(), EncodePng(picture).size()) << c.name;
      }
    }
  }
}

TEST(PngOptimizeTest, PaletteListsTheMostFrequentColourFirst) {
  TBitmap b;
  b.Reset(10, 1, TPixelFormat::pf24bit);
  for (int x = 0; x < 10; ++x) {
    uint8_t* p = b.ScanLine(0) + 3 * x;
    // Byte 0 is blue, so the colours are 0x000009 and 0x0000C8, which the palette must list as 9
    // and 200.
    p[0] = x < 7 ? 9 : 200;  // 7 of one colour, 3 of another
    p[1] = p[2] = 0;
  }
  const TPngLayout layout = ChoosePngLayout(b);
  ASSERT_EQ(layout.Palette.size(), 2u);
  EXPECT_EQ(layout.Palette[0], 9u);
  EXPECT_EQ(layout.Palette[1], 200u);
}

TEST(PngOptimizeTest, SmallerThanTheDefaultWriter) {
  for (const LayoutCase& c : kLayouts) {
    if (c.colours == 0) continue;  // noise does not shrink
    const TBitmap picture = Picture(200, 100, c.colours, c.grey, 11);
    EXPECT_LT(EncodePngOptimized(picture).size(), EncodePng(picture).size()) << c.name;
  }
}

TEST(PngOptimizeTest, RefusesEmptyPictures) {
  TBitmap empty;
  // The size check in EncodePngOptimized throws before any row is read.
  EXPECT_EQ(KindOf([&] { EncodePngOptimized(empty); }), TErrorKind::kOutput);
}

// An independent reader: Pillow must see the same pixels in every layout.
TEST(PngOptimizeTest, PillowReadsTheSamePixels) {
  // Tries the import first, so a machine without Pillow skips the test instead of failing it.
  if (testing::RunProcess({"/usr/bin/python3", "-c", "import PIL"}).status != 0) {
    GTEST_SKIP() << "python3 with Pillow is not installed";
  }
  testing::TempDir dir;
  // One Python process handles all the pictures: for each path it writes the decoded pixels as
  // bare RGB bytes to the same path plus ".rgb".
  std::vector<std::string> args{"/usr/bin/python3", "-c",
                                "import sys\n"
                                "from PIL import Image\n"
                                "for p in sys.argv[1:]:\n"
                                "    open(p + '.rgb', 'wb').write(Image.open(p).convert('RGB')"
                                ".tobytes())\n"};
  std::vector<TBitmap> pictures;
  for (const LayoutCase& c : kLayouts) {
    // 37 pixels leave a partly filled last byte in rows of 1, 2 or 4 bits, so another reader's
    // unpacking is tested too.
    pictures.push_back(Picture(37, 19, c.colours, c.grey, 5));
    const std::vector<uint8_t> bytes = EncodePngOptimized(pictures.back());
    const std::string path = dir / (std::string(c.name) + ".png");
    WriteFileBytes(path, bytes.data(), bytes.size());
    args.push_back(path);
  }
  const testing::ProcessResult run = testing::RunProcess(args);
  // Stops here on failure, as the files read below would be missing or incomplete.
  ASSERT_EQ(run.status, 0) << run.err;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string rgb =
        testing::ReadFileText(dir / (std::string(kLayouts[i].name) + ".png.rgb"));
    std::string want;
    for (int32_t y = 0; y < pictures[i].Height(); ++y) {
      const uint8_t* row = pictures[i].ScanLine(y);
      for (size_t x = 0; x < pictures[i].Stride(); x += 3) {
        // Pillow writes red first while the bitmap stores blue first, so each pixel's bytes are
        // taken in reverse.
        want += static_cast<char>(row[x + 2]);
        want += static_cast<char>(row[x + 1]);
        want += static_cast<char>(row[x]);
      }
    }
    EXPECT_EQ(rgb, want) << kLayouts[i].name;
  }
}

}  // namespace
}  // namespace vorel
