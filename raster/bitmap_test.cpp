/*
 * Checks how TBitmap keeps, drops and replaces its pixels, which sizes it refuses, and how
 * TBmpLines follows a picture. Most pixel checks go through a pair of helpers: Paint gives each
 * pixel a colour made from its position, and Describe turns the picture into a short string that
 * shows which pixels are still in place, which are white and which are neither. Size errors are
 * checked by kind, and in one test by their exact text.
 */
#include "raster/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/testing/error_of.h"

namespace vorel {
namespace {

using ::vorel::testing::KindOf;

// Pixel (x, y) gets the colour (x, y, 100 + x + y).
void Paint(TBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      p[3 * x] = static_cast<uint8_t>(x);
      p[3 * x + 1] = static_cast<uint8_t>(y);
      p[3 * x + 2] = static_cast<uint8_t>(100 + x + y);
    }
  }
}

// The picture as text, one pixel per cell: "p" for a painted pixel in its
// place, "w" for white, "?" for anything else.
std::string Describe(const TBitmap& b) {
  std::string s;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      const uint8_t* q = p + 3 * x;
      // The comparison is with plain ints while Paint stores bytes, so a painted pixel is
      // recognised only while 100 + x + y is at most 255. The painted pictures here are at most 4
      // x 4, where the largest value is 106, so none can be taken for white either. A pixel moved
      // from (1, 0) to (0, 1) still reads 1, 0, 101 and shows as "?".
      if (q[0] == x && q[1] == y && q[2] == 100 + x + y) {
        s += 'p';
      } else if (q[0] == 255 && q[1] == 255 && q[2] == 255) {
        s += 'w';
      } else {
        s += '?';
      }
    }
    s += '/';
  }
  return s;
}

TEST(TBitmap, StartsEmptyIn24Bit) {
  TBitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(TBitmap, GivingASizeMakesItWhite) {
  TBitmap b;
  b.SetSize(3, 2);
  // Three pixels of 3 bytes make 9: rows are not padded to a multiple of four.
  EXPECT_EQ(b.Stride(), 9u);
  EXPECT_EQ(Describe(b), "www/www/");
}

struct ResizeCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> steps;  // sizes set one after another
  const char* want;
};

class TBitmapResize : public ::testing::TestWithParam<ResizeCase> {};

// Starting from a painted 4 x 4 picture.
TEST_P(TBitmapResize, KeepsTopLeftAndAddsWhite) {
  TBitmap b;
  b.SetSize(4, 4);
  Paint(b);
  for (const auto& [w, h] : GetParam().steps) b.SetSize(w, h);
  EXPECT_EQ(Describe(b), GetParam().want);
}

// Cut pixels are not remembered: after 2 x 3, going back to 4 x 4 brings columns 2 and 3 and row 3
// back white. A width of 0 keeps no bytes of any row, so everything is white afterwards although
// the height stayed 4. The lambda turns name into part of the test's name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    All, TBitmapResize,
    ::testing::Values(ResizeCase{"Shrink", {{2, 3}}, "pp/pp/pp/"},
                      ResizeCase{"ShrinkAndBack", {{2, 3}, {4, 4}}, "ppww/ppww/ppww/wwww/"},
                      ResizeCase{"Wider", {{5, 2}}, "ppppw/ppppw/"},
                      ResizeCase{"Taller", {{3, 5}}, "ppp/ppp/ppp/ppp/www/"},
                      ResizeCase{"ToNothingAndBack", {{0, 4}, {2, 2}}, "ww/ww/"},
                      ResizeCase{"Same", {{4, 4}}, "pppp/pppp/pppp/pppp/"}),
    [](const ::testing::TestParamInfo<ResizeCase>& p) { return std::string(p.param.name); });

TEST(TBitmap, SetWidthAndSetHeightResizeOneSide) {
  TBitmap b;
  b.SetSize(4, 4);
  Paint(b);
  b.SetWidth(2);
  b.SetHeight(3);
  EXPECT_EQ(Describe(b), "pp/pp/pp/");
}

TEST(TBitmap, AssignCopiesAndStaysIndependent) {
  TBitmap a;
  a.SetSize(3, 3);
  Paint(a);
  a.SetPixelFormat(TPixelFormat::pf8bit);
  TBitmap b;
  // b starts with a size of its own, so Assign has to replace the size as well as the pixels.
  b.SetSize(1, 1);
  b.Assign(a);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(Describe(b), "ppp/ppp/ppp/");
  // Had the two shared their pixels, this write would turn the first cell of b into "?". The
  // resize after it checks the same for the size.
  a.ScanLine(0)[0] = 77;
  a.SetSize(1, 1);
  EXPECT_EQ(Describe(b), "ppp/ppp/ppp/");
}

// The sides are 64 bits wide so that cases beyond the range of int32_t reach CheckPictureSize
// unchanged.
struct SizeCase {
  int64_t width;
  int64_t height;
  bool ok;
};

class PictureSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSize, AcceptsUpTo2To28Pixels) {
  const SizeCase& c = GetParam();
  if (c.ok) {
    EXPECT_NO_THROW(CheckPictureSize(c.width, c.height));
  } else {
    EXPECT_EQ(KindOf([&] { CheckPictureSize(c.width, c.height); }), TErrorKind::kBadInput);
  }
}

// The cases sit on both sides of each bound. A picture 0 wide and 2^28 + 1 high has no pixels but
// fails on its side alone. 2^14 x 2^14 is exactly 2^28 and passes, while one more row fails
// because 16385 is above 2^28 / 2^14 = 16384.
INSTANTIATE_TEST_SUITE_P(
    All, PictureSize,
    ::testing::Values(SizeCase{0, 0, true}, SizeCase{0, 1 << 28, true},
                      SizeCase{0, (1 << 28) + 1, false}, SizeCase{1 << 14, 1 << 14, true},
                      SizeCase{1 << 28, 1, true}, SizeCase{1, 1 << 28, true},
                      SizeCase{(1 << 28) + 1, 1, false}, SizeCase{1 << 14, (1 << 14) + 1, false},
                      SizeCase{65536, 65536, false},
                      // Products beyond 64 bits must not wrap round to small values.
                      SizeCase{INT64_C(1) << 32, INT64_C(1) << 32, false},
                      SizeCase{INT64_MAX, INT64_MAX, false}, SizeCase{-1, 5, false},
                      SizeCase{5, -1, false}, SizeCase{INT32_MIN, INT32_MIN, false}));

TEST(PictureSize, ErrorNamesTheSize) {
  try {
    CheckPictureSize(70000, 70000);
    // Reached only when nothing was raised; without it the test would pass in silence.
    FAIL();
  } catch (const VorelError& e) {
    EXPECT_EQ(std::string(e.what()),
              "画像の大きさ 70000 x 70000 は大きすぎます (上限 268435456 画素)");
  }
}

// Sizes above the bound fail at once (an attempt to allocate 12 GiB would
// not) and leave the picture as it was.
TEST(TBitmap, SizeAboveTheBoundFailsAndKeepsThePicture) {
  TBitmap b;
  b.SetSize(2, 2);
  Paint(b);
  // Each of these calls checks the size before it changes a member, and for Reset that means
  // before it lets go of the old pixels. The final Describe therefore still finds the painted 2 x
  // 2 picture after four failures.
  EXPECT_EQ(KindOf([&] { b.SetSize(65536, 65536); }), TErrorKind::kBadInput);
  EXPECT_EQ(KindOf([&] { b.SetSize(-1, 2); }), TErrorKind::kBadInput);
  EXPECT_EQ(KindOf([&] { b.SetWidth(INT32_MAX); }), TErrorKind::kBadInput);
  EXPECT_EQ(KindOf([&] { b.Reset(65536, 65536, TPixelFormat::pf24bit); }), TErrorKind::kBadInput);
  EXPECT_EQ(Describe(b), "pp/pp/");
}

TEST(TBitmap, ResetSetsSizeAndFormat) {
  TBitmap b;
  b.Reset(5, 3, TPixelFormat::pf4bit);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf4bit);
  // Two rows of 5 pixels at 3 bytes each: the rows are 24-bit although the tag says pf4bit. The
  // pixel values are not checked, since Reset leaves them to the caller to fill.
  EXPECT_EQ(b.ScanLine(2) - b.ScanLine(0), 30);
}

TEST(TBmpLines, AttachConvertsAndTakesEveryRow) {
  TBitmap b;
  b.SetSize(3, 4);
  Paint(b);
  // Only the tag changes here, which gives Attach something to convert; the Describe at the end
  // shows that the colours were not touched.
  b.SetPixelFormat(TPixelFormat::pf8bit);
  TBmpLines lines(b);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(lines.Bitmap, &b);
  ASSERT_EQ(lines.Lines.size(), 4u);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(lines.Lines[static_cast<size_t>(y)], b.ScanLine(y));
  EXPECT_EQ(Describe(b), "ppp/ppp/ppp/ppp/");
}

TEST(TBmpLines, ReattachFollowsAResize) {
  TBitmap b;
  b.SetSize(2, 2);
  TBmpLines lines(b);
  // The resize moves the pixels to new memory, so the addresses in Lines are stale until Reattach
  // has run and must not be used in between.
  b.SetSize(300, 7);
  lines.Reattach();
  ASSERT_EQ(lines.Lines.size(), 7u);
  EXPECT_EQ(lines.Lines[6], b.ScanLine(6));
  // Index 897 is the blue byte of the last pixel in a row of 900 bytes. Reading it back through
  // the picture shows that Lines points at the picture's own memory.
  lines.Lines[6][3 * 299] = 1;  // the last byte row is writable through Lines
  EXPECT_EQ(b.ScanLine(6)[3 * 299], 1);
}

TEST(TBmpLines, ReattachWithoutAPictureDoesNothing) {
  TBmpLines lines;
  lines.Reattach();
  EXPECT_TRUE(lines.Lines.empty());
  EXPECT_EQ(lines.Bitmap, nullptr);
}

TEST(TBmpLines, OutlivingItsPictureIsHarmless) {
  auto b = std::make_unique<TBitmap>();
  b->SetSize(1, 1);
  TBmpLines lines(*b);
  b.reset();
  // Only the length of the vector is read. Bitmap and the row address in Lines now dangle, but
  // they are plain pointers, so destroying lines does not follow them.
  EXPECT_EQ(lines.Lines.size(), 1u);
}

}  // namespace
}  // namespace vorel
