/*
 * Checks the header-only size reader and the alpha pre-check against bytes from the real encoders
 * and against small hand-built or patched headers. Encoder output shows that reader and writers
 * agree. The patched buffers reach forms and failures the encoders are not asked for, by
 * overwriting fields at fixed offsets, so those offsets must stay in step with the parsers. Table
 * cases carry a label that is printed when their expectation fails.
 */
#include "raster/picture_size.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raster/bitmap.h"
#include "raster/bmp_file.h"
#include "raster/jpeg_file.h"
#include "raster/jxl_file.h"
#include "raster/png_file.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

// An empty vector is fine here: with size 0 each signature check fails on its length before a byte
// is read.
std::optional<TPictureSize> SizeOf(const std::vector<uint8_t>& bytes) {
  return PictureSizeOf(bytes.data(), bytes.size());
}

TBitmap Picture(int32_t w, int32_t h) {
  TBitmap b;
  b.SetSize(w, h);
  return b;
}

TEST(PictureSize, ReadsWhatTheWritersWrite) {
  // Width and height differ so that a reader that swaps them fails.
  TBitmap b = Picture(37, 5);
  EXPECT_EQ(SizeOf(EncodePng(b)), (TPictureSize{37, 5}));
  EXPECT_EQ(SizeOf(EncodeBmp(b)), (TPictureSize{37, 5}));
  EXPECT_EQ(SizeOf(EncodeJpeg(b)), (TPictureSize{37, 5}));
  const std::vector<uint8_t> jxl = EncodeJxl(b);
  EXPECT_EQ(SizeOf(jxl), (TPictureSize{37, 5}));
  // A JPEG XL file cut inside its header tells nothing.
  EXPECT_EQ(PictureSizeOf(jxl.data(), 3), std::nullopt);
}

TEST(PictureSize, BmpHeaderForms) {
  TBitmap six_by_four = Picture(6, 4);
  std::vector<uint8_t> bmp = EncodeBmp(six_by_four);
  // A top-down picture states a negative height.
  std::vector<uint8_t> top_down = bmp;
  const int32_t minus4 = -4;
  // Height sits at offset 22: the 14-byte file header, then 4 bytes each of header size and width.
  std::memcpy(&top_down[22], &minus4, 4);
  EXPECT_EQ(SizeOf(top_down), (TPictureSize{6, 4}));
  // The OS/2 core header: 12 bytes with 16-bit sizes.
  std::vector<uint8_t> core = {'B', 'M', 0, 0, 0, 0,    0,    0,    0,    0, 26, 0,  0,
                               0,   12,  0, 0, 0, 0x2C, 0x01, 0x03, 0x00, 1, 0,  24, 0};
  // Width bytes 2C 01 at offset 18 read low byte first as 0x012C = 300; the height 3 follows at
  // 20.
  EXPECT_EQ(SizeOf(core), (TPictureSize{300, 3}));
}

TEST(PictureSize, JpegFrameAfterOtherSegments) {
  // SOI, an APP1 segment of 300 bytes, fill bytes, then a progressive frame.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x2C};
  // The length 0x012C = 300 counts its own two bytes, so 298 remain. The parser goes from 2 to 2 +
  // 2 + 300 = 304, exactly where the frame bytes are appended.
  jpeg.resize(jpeg.size() + 298, 0xFF);
  const std::vector<uint8_t> frame = {0xFF, 0xFF, 0xFF, 0xC2, 0x00, 0x11,
                                      0x08, 0x01, 0xE0, 0x02, 0x80, 0x03};
  jpeg.insert(jpeg.end(), frame.begin(), frame.end());
  EXPECT_EQ(SizeOf(jpeg), (TPictureSize{640, 480}));
}

TEST(PictureSize, RefusesWhatItCannotTell) {
  TBitmap b = Picture(3, 2);
  const std::vector<uint8_t> png = EncodePng(b);
  const std::vector<uint8_t> bmp = EncodeBmp(b);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The PNG cut at 20 bytes keeps its width but loses its height; the BMP cut at 24 ends halfway
  // through its height.
  std::vector<Case> cases = {
      {"empty", {}},
      {"text", {'V', 'O', 'R', 'E', 'L', '\r', '\n'}},
      {"PNG cut in its header", std::vector<uint8_t>(png.begin(), png.begin() + 20)},
      {"BMP cut in its header", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 24)},
      {"JPEG without a frame", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"JPEG with a scan first", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08}},
      {"JPEG with a bad length", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xC0}},
  };
  // A PNG whose IHDR says 0 wide.
  std::vector<uint8_t> zero = png;
  // The IHDR checksum is left stale; the size reader does not check it, so the zero width alone
  // causes the refusal.
  zero[16] = zero[17] = zero[18] = zero[19] = 0;
  cases.push_back({"PNG of width 0", zero});
  // A JPEG frame cut short.
  cases.push_back({"JPEG cut in its frame", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01}});
  for (const Case& c : cases) EXPECT_EQ(SizeOf(c.bytes), std::nullopt) << c.what;
}

TEST(PictureSize, HeadRulesOutAlphaOnlyWhereTheFileCarriesNone) {
  const TBitmap opaque = Picture(9, 4);
  TBitmap clear = Picture(9, 4);
  clear.EnableAlpha();
  clear.AlphaLine(2)[3] = 0;
  const std::vector<uint8_t> png = EncodePng(opaque);
  // A tRNS chunk before IDAT makes an alpha plane; after it, none is read.
  const size_t idat = 8 + 12 + 13;  // signature, IHDR
  // Six data bytes are three 16-bit samples, as truecolour needs; the zero checksum passes because
  // the chunk walk skips it.
  const std::vector<uint8_t> trns = {0, 0, 0, 6, 't', 'R', 'N', 'S', 0, 1, 0, 2, 0, 3, 0, 0, 0, 0};
  std::vector<uint8_t> png_trns = png;
  png_trns.insert(png_trns.begin() + idat, trns.begin(), trns.end());
  std::vector<uint8_t> png_late_trns = png;
  // The closing IEND chunk takes 12 bytes, so this lands just before it, and the walk has already
  // stopped at IDAT.
  png_late_trns.insert(png_late_trns.end() - 12, trns.begin(), trns.end());
  std::vector<uint8_t> bmp_16 = EncodeBmp(opaque);
  // Offset 28 holds the low byte of the bit count, turning 24 into 16.
  bmp_16[28] = 16;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool no_alpha;
  };
  const Case cases[] = {
      {"PNG truecolour", png, true},
      {"PNG truecolour and alpha", EncodePng(clear), false},
      {"PNG with tRNS", png_trns, false},
      {"PNG with tRNS after IDAT", png_late_trns, true},
      {"PNG cut before IDAT", std::vector<uint8_t>(png.begin(), png.begin() + idat), false},
      {"BMP 24 bits", EncodeBmp(opaque), true},
      {"BMP with alpha", EncodeBmp(clear), false},
      {"BMP 16 bits", bmp_16, false},
      {"JPEG", EncodeJpeg(opaque), true},
      {"JPEG XL", EncodeJxl(opaque), true},
      {"JPEG XL with alpha", EncodeJxl(clear), false},
      {"text", {'V', 'O', 'R', 'E', 'L', '\r', '\n'}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeadRulesOutAlpha(c.bytes.data(), c.bytes.size()), c.no_alpha) << c.what;
  }
}

TEST(PictureSize, ReadsAFile) {
  testing::TempDir dir;
  TBitmap b = Picture(9, 7);
  const std::vector<uint8_t> png = EncodePng(b);
  testing::WriteFileText(dir / "a.png", std::string(png.begin(), png.end()));
  EXPECT_EQ(ReadPictureSize(dir / "a.png"), (TPictureSize{9, 7}));
  EXPECT_EQ(ReadPictureSize(dir / "absent.png"), std::nullopt);
  // Opening a directory may succeed on some platforms, but then no bytes are read, so either way
  // there is no size.
  EXPECT_EQ(ReadPictureSize(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace vorel
