/*
 * Tests the bitmap reader and writer from three sides. Sample files on disk go through DecodeBmp
 * and are compared pixel by pixel with PNG references, or must fail with a VorelError. Small files
 * assembled in memory by BuildBmp from a BmpLayout then pin down single rules, such as row order,
 * palette limits, RLE codes and the error text for each kind of damage. Last, EncodeBmp is checked
 * against a literal byte list and by reading its output back. The tables drive parameterised
 * tests, so a new case is usually one more table row.
 */
#include "raster/bmp_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "raster/png_file.h"
#include "tests/testing/error_of.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::KindOf;

// The result ends in a slash, so callers append "g/", "q/..." or "reference/" directly.
std::string SuiteDir() { return testing::TestDataDir() + "/bmpsuite/"; }

// A VorelError is not caught here. It reaches the calling test and fails it, so this suits files
// that must load; tests that expect a failure call DecodeBmp themselves.
TBitmap LoadBmp(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  TBitmap b;
  DecodeBmp(bytes.data(), bytes.size(), b);
  return b;
}

// References go through the project's own PNG reader, so a mismatch in a suite test can come from
// either decoder.
TBitmap LoadPng(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  TBitmap b;
  DecodePng(bytes.data(), bytes.size(), b);
  return b;
}

// The first pixel with a channel that differs by more than tolerance, or ""
// when there is none.
std::string FirstDifference(const TBitmap& a, const TBitmap& b, int tolerance = 0) {
  // The sizes must agree before the loop, because a's width and height also bound the reads from
  // b's rows.
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    return "size " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " vs " +
           std::to_string(b.Width()) + "x" + std::to_string(b.Height());
  }
  for (int32_t y = 0; y < a.Height(); ++y) {
    const uint8_t* p = a.ScanLine(y);
    const uint8_t* q = b.ScanLine(y);
    for (int32_t x = 0; x < a.Width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        // The bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and not a
        // wrapped value. Three bytes a pixel are compared; alpha and the format tag are not looked
        // at.
        if (std::abs(p[3 * x + c] - q[3 * x + c]) > tolerance) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
      }
    }
  }
  // Tests compare this result with "" by EXPECT_EQ, so a failing test prints the size or the
  // position of the pixel that went wrong.
  return "";
}

// --- The BMP suite --------------------------------------------------------

struct GoodCase {
  // A bare file name inside the suite's g directory; OddCase paths carry their directory instead.
  const char* file;
  const char* reference;
  // The tag follows the depth stored in the file, although the decoded rows hold 3 bytes a pixel
  // at every depth.
  TPixelFormat format;
};

class BmpSuiteGood : public ::testing::TestWithParam<GoodCase> {};

// The tag needs a check of its own, since FirstDifference would accept a picture with the right
// pixels and a wrong tag.
TEST_P(BmpSuiteGood, MatchesReference) {
  const GoodCase& c = GetParam();
  const TBitmap got = LoadBmp(SuiteDir() + "g/" + c.file);
  const TBitmap want = LoadPng(SuiteDir() + "reference/" + c.reference);
  EXPECT_EQ(FirstDifference(got, want), "");
  EXPECT_EQ(got.PixelFormat(), c.format);
}

using PF = TPixelFormat;
// "g/pal8-0.bmp" -> "pal8_0".
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.file;
  // Without a slash, find returns npos and npos + 1 wraps to 0, so the whole name is kept and
  // GoodCase's bare names work too. The directory is lost here, so two files of one table must not
  // share a base name: GoogleTest requires unique parameter names.
  name = name.substr(name.find('/') + 1);
  name = name.substr(0, name.rfind('.'));
  for (char& ch : name) {
    // GoogleTest takes only letters, digits and underscores in a parameter name. The cast matters
    // because isalnum is undefined for a negative char.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// Several files share one reference because they should decode to the same picture from different
// encodings: pal8.bmp, pal8rle.bmp and pal8topdown.bmp all match pal8.png. The expected tag still
// differs where the depth does, as with rgb32.bmp, which matches rgb24.png but is tagged pf32bit.
INSTANTIATE_TEST_SUITE_P(
    All, BmpSuiteGood,
    ::testing::Values(GoodCase{"pal1.bmp", "pal1.png", PF::pf1bit},
                      GoodCase{"pal1bg.bmp", "pal1bg.png", PF::pf1bit},
                      GoodCase{"pal1wb.bmp", "pal1.png", PF::pf1bit},
                      GoodCase{"pal4.bmp", "pal4.png", PF::pf4bit},
                      GoodCase{"pal4gs.bmp", "pal4gs.png", PF::pf4bit},
                      GoodCase{"pal4rle.bmp", "pal4.png", PF::pf4bit},
                      GoodCase{"pal8-0.bmp", "pal8.png", PF::pf8bit},
                      GoodCase{"pal8.bmp", "pal8.png", PF::pf8bit},
                      GoodCase{"pal8gs.bmp", "pal8gs.png", PF::pf8bit},
                      GoodCase{"pal8nonsquare.bmp", "pal8nonsquare-e.png", PF::pf8bit},
                      GoodCase{"pal8os2.bmp", "pal8.png", PF::pf8bit},
                      GoodCase{"pal8rle.bmp", "pal8.png", PF::pf8bit},
                      GoodCase{"pal8topdown.bmp", "pal8.png", PF::pf8bit},
                      GoodCase{"pal8v4.bmp", "pal8.png", PF::pf8bit},
                      GoodCase{"pal8v5.bmp", "pal8.png", PF::pf8bit},
                      GoodCase{"pal8w124.bmp", "pal8w124.png", PF::pf8bit},
                      GoodCase{"pal8w125.bmp", "pal8w125.png", PF::pf8bit},
                      GoodCase{"pal8w126.bmp", "pal8w126.png", PF::pf8bit},
                      GoodCase{"rgb16-565.bmp", "rgb16-565.png", PF::pf16bit},
                      GoodCase{"rgb16-565pal.bmp", "rgb16-565.png", PF::pf16bit},
                      GoodCase{"rgb16.bmp", "rgb16.png", PF::pf16bit},
                      GoodCase{"rgb16bfdef.bmp", "rgb16.png", PF::pf16bit},
                      GoodCase{"rgb24.bmp", "rgb24.png", PF::pf24bit},
                      GoodCase{"rgb24pal.bmp", "rgb24.png", PF::pf24bit},
                      GoodCase{"rgb32.bmp", "rgb24.png", PF::pf32bit},
                      GoodCase{"rgb32bf.bmp", "rgb24.png", PF::pf32bit},
                      GoodCase{"rgb32bfdef.bmp", "rgb24.png", PF::pf32bit}),
    CaseName<GoodCase>);

// Guards against a suite file that no case covers. Only the number is compared, so adding a file
// to g means adding a GoodCase row and raising 27 together.
TEST(BmpSuite, EveryGoodFileIsListed) { EXPECT_EQ(testing::ListDir(SuiteDir() + "g").size(), 27u); }

// Questionable, bad and foreign files: what each does. Loading ones are
// compared with the suite's reference where it has one and shows the
// colours we keep; "" where it has none, or where it shows transparency,
// a colour profile or a background instead of the stored colours.
struct OddCase {
  // The path below the suite directory with its subdirectory, since these files come from q, b and
  // x.
  const char* file;
  bool loads;
  // Must not be null even for files that fail to load: the test reads its first character to
  // decide whether to compare.
  const char* reference;
  int tolerance = 0;  // the reference holds 16-bit samples
};

class BmpSuiteOdd : public ::testing::TestWithParam<OddCase> {};

// For a file that must fail, the test asks for a VorelError with the reader's own prefix. An
// exception of another type is not caught here and fails the test, so a stray standard library
// error does not pass as a proper refusal.
TEST_P(BmpSuiteOdd, LoadsOrFailsCleanly) {
  const OddCase& c = GetParam();
  const std::vector<uint8_t> bytes = ReadFileBytes(SuiteDir() + c.file);
  TBitmap b;
  if (!c.loads) {
    try {
      DecodeBmp(bytes.data(), bytes.size(), b);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const VorelError& e) {
      // rfind with start position 0 can match only at the very beginning, which makes this a
      // "starts with" test.
      EXPECT_EQ(std::string(e.what()).rfind("BMP の読込に失敗しました: ", 0), 0u) << e.what();
    }
    return;
  }
  // Caught only to show the reader's reason. FAIL returns from the test, so the comparison below
  // never sees a picture left unspecified by a failed decode.
  try {
    DecodeBmp(bytes.data(), bytes.size(), b);
  } catch (const VorelError& e) {
    FAIL() << e.what();
  }
  if (*c.reference != '\0') {
    EXPECT_EQ(FirstDifference(b, LoadPng(SuiteDir() + "reference/" + c.reference), c.tolerance),
              "");
  }
}

// The references ending in -0 belong to RLE files that leave pixels undrawn, which
// DecodeRlePicture has already filled with palette colour 0. The tolerance of 1 is given to
// rgb32-7187.bmp alone; the other compared files must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Questionable, BmpSuiteOdd,
    ::testing::Values(
        OddCase{"q/pal1huffmsb.bmp", false, ""},  // OS/2 Huffman
        OddCase{"q/pal1p1.bmp", true, "pal1p1.png"}, OddCase{"q/pal2.bmp", true, "pal2.png"},
        OddCase{"q/pal2color.bmp", true, "pal2color.png"},
        OddCase{"q/pal4rlecut.bmp", true, "pal4rlecut-0.png"},
        OddCase{"q/pal4rletrns.bmp", true, "pal4rletrns-0.png"},
        OddCase{"q/pal8offs.bmp", true, "pal8.png"}, OddCase{"q/pal8os2-hs.bmp", true, "pal8.png"},
        OddCase{"q/pal8os2-sz.bmp", true, "pal8.png"}, OddCase{"q/pal8os2sp.bmp", true, "pal8.png"},
        OddCase{"q/pal8os2v2-16.bmp", true, "pal8.png"},
        OddCase{"q/pal8os2v2-40sz.bmp", true, "pal8.png"},
        OddCase{"q/pal8os2v2-sz.bmp", true, "pal8.png"},
        OddCase{"q/pal8os2v2.bmp", true, "pal8.png"},
        OddCase{"q/pal8oversizepal.bmp", true, "pal8.png"},
        OddCase{"q/pal8rlecut.bmp", true, "pal8rlecut-0.png"},
        OddCase{"q/pal8rletrns.bmp", true, "pal8rletrns-0.png"},
        OddCase{"q/rgb16-231.bmp", true, "rgb16-231.png"},
        OddCase{"q/rgb16-3103.bmp", true, "rgb16-3103.png"},
        OddCase{"q/rgb16faketrns.bmp", true, ""}, OddCase{"q/rgb24jpeg.bmp", false, ""},
        OddCase{"q/rgb24largepal.bmp", true, "rgb24.png"},
        OddCase{"q/rgb24lprof.bmp", true, "rgb24.png"}, OddCase{"q/rgb24png.bmp", false, ""},
        OddCase{"q/rgb24prof.bmp", true, "rgb24.png"}, OddCase{"q/rgb24prof2.bmp", true, ""},
        OddCase{"q/rgb24rle24.bmp", false, ""},  // OS/2 RLE24
        OddCase{"q/rgb32-111110.bmp", true, ""},
        OddCase{"q/rgb32-7187.bmp", true, "rgb32-7187.png", 1},
        OddCase{"q/rgb32-xbgr.bmp", true, "rgb24.png"},
        OddCase{"q/rgb32fakealpha.bmp", true, "rgb24.png"},
        OddCase{"q/rgb32h52.bmp", true, "rgb24.png"}, OddCase{"q/rgba16-1924.bmp", true, ""},
        OddCase{"q/rgba16-4444.bmp", true, ""}, OddCase{"q/rgba16-5551.bmp", true, ""},
        OddCase{"q/rgba32-1.bmp", true, ""}, OddCase{"q/rgba32-1010102.bmp", true, ""},
        OddCase{"q/rgba32-2.bmp", true, ""}, OddCase{"q/rgba32-61754.bmp", true, ""},
        OddCase{"q/rgba32-81284.bmp", true, ""}, OddCase{"q/rgba32abf.bmp", true, ""},
        OddCase{"q/rgba32h56.bmp", true, ""}, OddCase{"q/rgba64.bmp", false, ""}),
    CaseName<OddCase>);

// A file that loads here is wrong only in ways DecodeBmp ignores or defines a result for. For
// rgb16-880.bmp the zero blue mask gives a channel whose max is 0, and ExpandMaskedRow writes 0
// for it instead of dividing by it.
INSTANTIATE_TEST_SUITE_P(
    Bad, BmpSuiteOdd,
    ::testing::Values(
        OddCase{"b/badbitcount.bmp", false, ""},
        // Wrong image size, density, file size and planes
        // fields do not stand in the way of the pixels.
        OddCase{"b/badbitssize.bmp", true, "pal1.png"}, OddCase{"b/baddens1.bmp", true, "pal1.png"},
        OddCase{"b/baddens2.bmp", true, "pal1.png"}, OddCase{"b/badfilesize.bmp", true, "pal1.png"},
        OddCase{"b/badheadersize.bmp", false, ""}, OddCase{"b/badpalettesize.bmp", false, ""},
        OddCase{"b/badplanes.bmp", true, "pal1.png"}, OddCase{"b/badrle.bmp", false, ""},
        OddCase{"b/badrle4.bmp", false, ""}, OddCase{"b/badrle4bis.bmp", false, ""},
        OddCase{"b/badrle4ter.bmp", false, ""}, OddCase{"b/badrlebis.bmp", false, ""},
        OddCase{"b/badrleter.bmp", false, ""}, OddCase{"b/badwidth.bmp", false, ""},
        // Indices past the 101-entry palette read as black.
        OddCase{"b/pal8badindex.bmp", true, ""}, OddCase{"b/reallybig.bmp", false, ""},
        // A zero blue mask: blue is 0 throughout.
        OddCase{"b/rgb16-880.bmp", true, "rgb16-880.png"}, OddCase{"b/rletopdown.bmp", false, ""},
        OddCase{"b/shortfile.bmp", false, ""}, OddCase{"x/ba-bm.bmp", false, ""}),
    CaseName<OddCase>);

// The b and x directories are counted together because the table above holds the files of both. As
// with the good files, table rows and numbers have to change together.
TEST(BmpSuite, EveryOddFileIsListed) {
  EXPECT_EQ(testing::ListDir(SuiteDir() + "q").size(), 43u);
  EXPECT_EQ(testing::ListDir(SuiteDir() + "b").size() + testing::ListDir(SuiteDir() + "x").size(),
            21u);
}

TEST(BmpSuite, FurtherTestPicturesLoad) {
  for (const char* name : {"shira_bird8.bmp", "vgl_6434_0018a.bmp", "vgl_6548_0026a.bmp"}) {
    // LoadBmp throws on failure, which ends the test at that file, so the names after it are not
    // tried.
    const TBitmap b = LoadBmp(testing::TestDataDir() + "/jpeg/" + name);
    EXPECT_GT(b.Width(), 0) << name;
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit) << name;
  }
}

// --- Files built in memory -----------------------------------------------

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  // Stores the low 16 bits of x, least significant byte first, as BMP fields are laid out. It
  // overwrites and never grows the vector, so at + 1 must already be inside it.
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  // Low half first keeps the whole value little-endian: 0x01020304 is stored as 04 03 02 01.
  Put16(v, at, x & 0xFFFF);
  Put16(v, at + 2, x >> 16);
}

// A BMP with a 40-byte header; palette entries are 0xRRGGBB.
struct BmpLayout {
  // The defaults describe a file that decodes: 14 + 40 header bytes, 16 of palette and 8 of
  // pixels, 78 in all. A failure case can therefore change one field and know that this field is
  // the cause.
  int32_t width = 2;
  int32_t height = 2;
  uint16_t bits = 8;
  uint32_t compression = 0;
  // Stays in the file for 16-, 24- and 32-bit layouts as well unless a case clears it; the reader
  // then skips it by the pixel data offset.
  std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // Stored rows in file order, each padded to 4 bytes. With a positive height the first four bytes
  // are the bottom row.
  std::vector<uint8_t> pixels = {0, 1, 0, 0, 2, 3, 0, 0};
  uint32_t colours_used = 0;  // 0: the palette's size
  // Changes only the number in the size field. BuildBmp still lays the bytes out as for a 40-byte
  // header, so other values serve cases that must fail.
  uint32_t header_size = 40;
  int64_t offset = -1;  // -1: right after the palette
};

std::vector<uint8_t> BuildBmp(const BmpLayout& s) {
  const size_t pal_at = 14 + 40;
  // The true start of the pixels, 54 + 4 * 4 = 70 for the default palette. A case may write a
  // different offset into the header, but the bytes stay here.
  const size_t pix_at = pal_at + 4 * s.palette.size();
  std::vector<uint8_t> v(pix_at, 0);
  v[0] = 'B';
  v[1] = 'M';
  Put32(v, 10, s.offset < 0 ? static_cast<uint32_t>(pix_at) : static_cast<uint32_t>(s.offset));
  Put32(v, 14, s.header_size);
  Put32(v, 18, static_cast<uint32_t>(s.width));
  Put32(v, 22, static_cast<uint32_t>(s.height));
  Put16(v, 26, 1);
  Put16(v, 28, s.bits);
  Put32(v, 30, s.compression);
  Put32(v, 46, s.colours_used != 0 ? s.colours_used : static_cast<uint32_t>(s.palette.size()));
  // Little-endian storage turns 0xRRGGBB into the bytes blue, green, red, 0, which is the order of
  // a 4-byte palette entry: 0xFF0000 becomes 00 00 FF 00.
  for (size_t k = 0; k < s.palette.size(); ++k) Put32(v, pal_at + 4 * k, s.palette[k]);
  v.insert(v.end(), s.pixels.begin(), s.pixels.end());
  // Written last, because only now does the vector have its full length.
  Put32(v, 2, static_cast<uint32_t>(v.size()));
  return v;
}

// Rows top to bottom, each pixel 0xRRGGBB.
std::vector<std::vector<uint32_t>> Pixels(const TBitmap& b) {
  std::vector<std::vector<uint32_t>> rows;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    std::vector<uint32_t> row;
    for (int32_t x = 0; x < b.Width(); ++x) {
      // Rows hold blue first, so byte 2 of a pixel goes to the top: the bytes 1, 2, 3 give
      // 0x030201.
      row.push_back(static_cast<uint32_t>(p[3 * x + 2] << 16 | p[3 * x + 1] << 8 | p[3 * x]));
    }
    rows.push_back(row);
  }
  return rows;
}

// Compression codes as a Windows info header reads them, and the two codes
// an OS/2 2.x header gives meanings of its own.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5;
constexpr uint32_t kOs2Huffman1D = 3, kOs2Rle24 = 4;

// The first four are the default palette in order, so indices 0, 1, 2 and 3 read as kR, kG, kB and
// kW. kK is what an index beyond the palette gives.
constexpr uint32_t kR = 0xFF0000, kG = 0x00FF00, kB = 0x0000FF, kW = 0xFFFFFF, kK = 0;

struct DecodeCase {
  // Becomes the test's name through the lambda at the end of the table, so it must be unique and
  // hold only letters, digits and underscores.
  const char* name;
  BmpLayout layout;
  std::vector<std::vector<uint32_t>> want;  // top row first
};

class BmpDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BmpDecode, GivesPixels) {
  const std::vector<uint8_t> bytes = BuildBmp(GetParam().layout);
  TBitmap b;
  DecodeBmp(bytes.data(), bytes.size(), b);
  EXPECT_EQ(Pixels(b), GetParam().want);
}

// Sets the five fields the decode cases vary and leaves palette, header size and offset at their
// defaults. The pixel bytes must already include row padding or be a complete RLE stream.
BmpLayout Layout(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                 std::vector<uint8_t> pixels) {
  BmpLayout s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.compression = compression;
  s.pixels = std::move(pixels);
  return s;
}

BmpLayout TopDown(BmpLayout s) {
  // Only the sign of the height changes. The pixel bytes keep their order, so the same data comes
  // out with its rows swapped.
  s.height = -s.height;
  return s;
}

BmpLayout ShortPalette(BmpLayout s) {
  // Keeps red and green. BuildBmp then writes a colour count of 2 and starts the pixels 8 bytes
  // earlier, at 62.
  s.palette.resize(2);
  return s;
}

// In Rgb16 the second pixel is 0x4210, 16 in each channel: (16 * 255 + 15) / 31 = 132, or 0x84. In
// Rle8Delta the codes 0, 2, 2, 1 move to x 2, y 1 counted from the bottom, and the run 2, 3 then
// paints two white pixels in the top row. In Rle4 the run 5, 0x12 gives indices 1 2 1 2 1, and the
// absolute run of 3 takes 3, 2, 1 from 0x32 0x10, leaving the last nibble unused.
INSTANTIATE_TEST_SUITE_P(
    All, BmpDecode,
    ::testing::Values(
        // Bottom-up rows, each padded to 4 bytes.
        DecodeCase{
            "Pal8BottomUp", Layout(2, 2, 8, kRgb, {0, 1, 0, 0, 2, 3, 0, 0}), {{kB, kW}, {kR, kG}}},
        DecodeCase{"Pal8TopDown",
                   TopDown(Layout(2, 2, 8, kRgb, {0, 1, 0, 0, 2, 3, 0, 0})),
                   {{kR, kG}, {kB, kW}}},
        // Indices 2 and 3 lie beyond a 2-entry palette.
        DecodeCase{"IndexBeyondPalette",
                   ShortPalette(Layout(2, 2, 8, kRgb, {0, 1, 0, 0, 2, 3, 0, 0})),
                   {{kK, kK}, {kR, kG}}},
        DecodeCase{"Pal4", Layout(3, 1, 4, kRgb, {0x12, 0x30, 0, 0}), {{kG, kB, kW}}},
        DecodeCase{
            "Pal2", Layout(5, 1, 2, kRgb, {0b00011011, 0b01000000, 0, 0}), {{kR, kG, kB, kW, kG}}},
        DecodeCase{"Pal1",
                   Layout(9, 1, 1, kRgb, {0b10110000, 0b10000000, 0, 0}),
                   {{kG, kR, kG, kG, kR, kR, kR, kR, kG}}},
        DecodeCase{
            "Rgb24", Layout(1, 2, 24, kRgb, {1, 2, 3, 0, 4, 5, 6, 0}), {{0x060504}, {0x030201}}},
        // 5-5-5 with rounding scale: 31 -> 255, 16 -> 132.
        DecodeCase{
            "Rgb16", Layout(2, 1, 16, kRgb, {0x1F, 0x00, 0x10, 0x42}), {{0x0000FF, 0x848484}}},
        DecodeCase{"Rgb32", Layout(1, 1, 32, kRgb, {1, 2, 3, 99}), {{0x030201}}},
        // RLE8: a run and an end of line leave pixels 2 and 3 of the bottom
        // row undefined (colour 0); an absolute run of 3 and the end of the
        // bitmap leave the last pixel of the top row undefined.
        DecodeCase{"Rle8",
                   Layout(4, 2, 8, kRle8, {2, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}),
                   {{kG, kB, kW, kR}, {kG, kG, kR, kR}}},
        // A delta to (2, 1), then a run of 2.
        DecodeCase{"Rle8Delta",
                   Layout(4, 2, 8, kRle8, {0, 2, 2, 1, 2, 3, 0, 1}),
                   {{kR, kR, kW, kW}, {kR, kR, kR, kR}}},
        // RLE4 runs alternate the two nibbles; absolute runs pack two per byte.
        DecodeCase{"Rle4",
                   Layout(5, 2, 4, kRle4, {5, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 1}),
                   {{kW, kB, kG, kR, kR}, {kG, kB, kG, kB, kG}}}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

struct FailCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // Names the reason for the refusal, so a file rejected by a different check than the intended
  // one fails the test.
  const char* text;  // part of the error text
};

class BmpFail : public ::testing::TestWithParam<FailCase> {};

TEST_P(BmpFail, RaisesVorelError) {
  const FailCase& c = GetParam();
  TBitmap b;
  try {
    DecodeBmp(c.bytes.data(), c.bytes.size(), b);
    FAIL() << "decoded";
  } catch (const VorelError& e) {
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("BMP の読込に失敗しました: ", 0), 0u) << e.what();
  }
}

std::vector<uint8_t> Bytes(const BmpLayout& s) { return BuildBmp(s); }

template <typename F>
std::vector<uint8_t> Edit(BmpLayout s, F f) {
  // f edits a copy before the file is built, so the offset, colour count and file size derived
  // from the layout follow the edit unless it overrides them.
  f(s);
  return BuildBmp(s);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t drop) {
  // drop must not exceed the size, or the unsigned subtraction wraps. Of the default 78 bytes,
  // dropping 36 leaves 42, less than the 54 of both headers. Dropping 3 leaves 5 pixel bytes where
  // 4 + 2 are needed; dropping 2 would still decode, as the last row may lack its padding.
  v.resize(v.size() - drop);
  return v;
}

// A 24-bit header claiming w x h over no pixel data at all.
std::vector<uint8_t> Claim(int32_t w, int32_t h) {
  // The pixel bytes are far too few for the sizes claimed, yet the cases expect the "too large"
  // text. They hold only while the size check runs before the check for cut pixel data.
  return Edit(BmpLayout{}, [&](BmpLayout& s) {
    s.width = w;
    s.height = h;
    s.bits = 24;
    s.palette.clear();
    s.pixels = {0, 0, 0, 0};
  });
}

// The OS/2 cases work because 14 + 64 is exactly the 78 bytes of the default file, so the header
// length check passes and the compression check is reached. PaletteBeyondFile claims far more than
// the (78 - 54) / 4 = 6 entries that could fit. ExtremeSize negates INT32_MIN, which is possible
// only because TBmpHeader keeps the height in 64 bits. RlePastTopRow ends the only line first, so
// its run starts at row 1 of a picture of height 1.
INSTANTIATE_TEST_SUITE_P(
    All, BmpFail,
    ::testing::Values(
        FailCase{"TooShort", {'B', 'M', 0, 0, 0}, "短すぎます"},
        FailCase{"NotBm", std::vector<uint8_t>(60, 'x'), "BMP ファイルではありません"},
        FailCase{"HeaderSize", Edit(BmpLayout{}, [](BmpLayout& s) { s.header_size = 66; }),
                 "情報ヘッダの大きさ 66"},
        FailCase{"HeaderBeyondFile", Cut(Bytes(BmpLayout{}), 36), "ヘッダが途中で切れています"},
        FailCase{"Bits0", Edit(BmpLayout{}, [](BmpLayout& s) { s.bits = 0; }), "0 ビット"},
        FailCase{"Bits64", Edit(BmpLayout{}, [](BmpLayout& s) { s.bits = 64; }), "64 ビット"},
        FailCase{"Rle8Needs8Bits",
                 Edit(BmpLayout{}, [](BmpLayout& s) { s.compression = kRle8, s.bits = 4; }),
                 "RLE8"},
        FailCase{"Jpeg", Edit(BmpLayout{}, [](BmpLayout& s) { s.compression = kJpeg; }),
                 "JPEG 圧縮"},
        FailCase{"Png", Edit(BmpLayout{}, [](BmpLayout& s) { s.compression = kPng; }), "PNG 圧縮"},
        // Code 3 means bit fields under a Windows header and Huffman 1D under
        // an OS/2 2.x header (here 64 bytes); code 4 JPEG and RLE24.
        FailCase{"BitfieldsNeed16Or32Bits",
                 Edit(BmpLayout{}, [](BmpLayout& s) { s.compression = kBitfields; }),
                 "ビットフィールドの 1 画素 8 ビット"},
        FailCase{"Os2Huffman1D",
                 Edit(BmpLayout{},
                      [](BmpLayout& s) { s.compression = kOs2Huffman1D, s.header_size = 64; }),
                 "Huffman 1D 圧縮"},
        FailCase{
            "Os2Rle24",
            Edit(BmpLayout{}, [](BmpLayout& s) { s.compression = kOs2Rle24, s.header_size = 64; }),
            "RLE24 圧縮"},
        // A 42-byte header with bit fields: the masks would lie past the file's end.
        FailCase{
            "MasksPastShortHeader",
            {0x42, 0x4d, 0x42, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00,
             0x2a, 0x00, 0x00, 0x00, 0x7f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x00,
             0x20, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x7f, 0x00, 0x00, 0x13, 0x0b, 0x00, 0x00,
             0x13, 0x0b, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0xb3, 0x00, 0x06, 0x93, 0x33, 0x2c},
            "ビットマスクが途中で切れています"},
        FailCase{"Compression7", Edit(BmpLayout{}, [](BmpLayout& s) { s.compression = 7; }),
                 "圧縮形式 7"},
        FailCase{"ZeroWidth", Edit(BmpLayout{}, [](BmpLayout& s) { s.width = 0; }),
                 "正しくありません"},
        FailCase{"NegativeWidth", Edit(BmpLayout{}, [](BmpLayout& s) { s.width = -2; }),
                 "正しくありません"},
        FailCase{"ZeroHeight", Edit(BmpLayout{}, [](BmpLayout& s) { s.height = 0; }),
                 "正しくありません"},
        FailCase{"PaletteBeyondFile",
                 Edit(BmpLayout{}, [](BmpLayout& s) { s.colours_used = 0x40000000; }), "パレット"},
        FailCase{"OffsetBeyondFile", Edit(BmpLayout{}, [](BmpLayout& s) { s.offset = 5000; }),
                 "画素データの位置"},
        FailCase{"OffsetInHeader", Edit(BmpLayout{}, [](BmpLayout& s) { s.offset = 20; }),
                 "画素データの位置"},
        FailCase{"PixelsCut", Cut(Bytes(BmpLayout{}), 3), "画素データが途中で切れています"},
        // Above 2^28 pixels: fails before allocating.
        FailCase{"TooManyPixels", Claim(70000, 70000), "大きすぎます"},
        FailCase{"TooManyPixelsTopDown", Claim(1 << 15, -(1 << 14) - 1), "大きすぎます"},
        FailCase{"ExtremeSize", Claim(INT32_MAX, INT32_MIN), "大きすぎます"},
        FailCase{"RleRunPastRowEnd", Bytes(Layout(4, 2, 8, kRle8, {5, 1, 0, 1})), "画像の外"},
        FailCase{"RleAbsolutePastRowEnd", Bytes(Layout(2, 2, 8, kRle8, {0, 3, 1, 1, 1, 0, 0, 1})),
                 "画像の外"},
        FailCase{"RleDeltaOutside", Bytes(Layout(4, 2, 8, kRle8, {0, 2, 0, 3, 0, 1})), "画像の外"},
        FailCase{"RlePastTopRow", Bytes(Layout(2, 1, 8, kRle8, {0, 0, 2, 1, 0, 1})), "画像の外"},
        FailCase{"RleWithoutEnd", Bytes(Layout(4, 2, 8, kRle8, {2, 1, 0, 0})),
                 "途中で切れています"},
        FailCase{"RleAbsoluteCut", Bytes(Layout(4, 2, 8, kRle8, {0, 4, 1, 2})),
                 "途中で切れています"},
        FailCase{"RleTopDown", Bytes(TopDown(Layout(4, 2, 8, kRle8, {0, 1}))), "上から下"}),
    [](const ::testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

// --- Writing --------------------------------------------------------------

TEST(EncodeBmp, WritesTheDocumentedBytes) {
  TBitmap b;
  b.SetSize(2, 2);
  // All twelve bytes differ, so swapped rows or channels cannot go unnoticed. The file size is 54
  // + 2 * 8 = 70, each 6-byte row being padded to 8.
  const uint8_t top[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t bottom[6] = {7, 8, 9, 10, 11, 12};
  std::memcpy(b.ScanLine(0), top, 6);
  std::memcpy(b.ScanLine(1), bottom, 6);
  const std::vector<uint8_t> want = {
      'B', 'M', 70, 0,  0,  0,         // file size
      0,   0,   0,  0,                 // reserved
      54,  0,   0,  0,                 // pixel data offset
      40,  0,   0,  0,                 // info header size
      2,   0,   0,  0,                 // width
      2,   0,   0,  0,                 // height, positive: bottom-up
      1,   0,                          // planes
      24,  0,                          // bits per pixel
      0,   0,   0,  0,                 // no compression
      16,  0,   0,  0,                 // pixel data size
      0,   0,   0,  0,  0,  0,  0, 0,  // resolution
      0,   0,   0,  0,  0,  0,  0, 0,  // colours used and important
      7,   8,   9,  10, 11, 12, 0, 0,  // bottom row first, padded to 4 bytes
      1,   2,   3,  4,  5,  6,  0, 0,
  };
  // The whole vector is compared, so a value in a field that should stay 0, or a missing padding
  // byte, fails as well.
  EXPECT_EQ(EncodeBmp(b), want);
}

// The tag does not change the bytes, and EncodeBmp does not change the tag:
// converting it is SavePicture's (picture_file_test.cpp).
TEST(EncodeBmp, WritesTheSameBytesWhateverTheFormatTag) {
  TBitmap b = testing::RandomPicture(3, 2, 5);
  const std::vector<uint8_t> want = EncodeBmp(b);
  // The comparison below also relies on SetPixelFormat leaving the pixel bytes as they were.
  b.SetPixelFormat(TPixelFormat::pf8bit);
  EXPECT_EQ(EncodeBmp(b), want);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
}

TEST(EncodeBmp, RefusesAnEmptyPicture) {
  // A zero in either side alone must be refused, not just an entirely empty picture. The expected
  // kind is kOutput, while the reader's failures are kBadInput.
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
    TBitmap b;
    b.SetSize(w, h);
    EXPECT_EQ(KindOf([&] { EncodeBmp(b); }), TErrorKind::kOutput) << w << "x" << h;
  }
}

class BmpRoundTrip : public ::testing::TestWithParam<std::pair<int32_t, int32_t>> {};

TEST_P(BmpRoundTrip, KeepsEveryPixel) {
  const auto [w, h] = GetParam();
  // The third argument depends on both sides, so the size pairs below each pass a different value.
  TBitmap in = testing::RandomPicture(w, h, static_cast<uint32_t>(w * 7919 + h));
  const std::vector<uint8_t> bytes = EncodeBmp(in);
  // A 1 x 1 picture needs 3 bytes padded to 4, 58 in all. Widths 4, 1, 2 and 3 give 0, 1, 2 and 3
  // bytes of padding.
  EXPECT_EQ(bytes.size(), 54 + static_cast<size_t>((w * 3 + 3) / 4 * 4) * static_cast<size_t>(h));
  TBitmap out;
  DecodeBmp(bytes.data(), bytes.size(), out);
  EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
  // A mistake made the same way by writer and reader, such as a reversed row order, would cancel
  // out here; the byte list in WritesTheDocumentedBytes is what catches it.
  EXPECT_EQ(FirstDifference(in, out), "");
}

// Widths cover every row padding (0 to 3 bytes).
INSTANTIATE_TEST_SUITE_P(Sizes, BmpRoundTrip,
                         ::testing::Values(std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 2},
                                           std::pair{4, 4}, std::pair{5, 7}, std::pair{127, 64},
                                           std::pair{1, 2000}, std::pair{2001, 1}));

}  // namespace
}  // namespace vorel
