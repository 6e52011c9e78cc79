/*
 * Checks JPEG decoding and encoding against libjpeg itself and against sample files. Decoder input
 * comes from the samples, from streams built by driving libjpeg directly, and from samples whose
 * bytes are cut or patched; the results are compared with known pixels or exact error texts.
 * Encoder output is split into marker segments to check its headers and tables, and compared byte
 * for byte with a reference encode. Pixel comparisons of lossy pictures use a mean difference with
 * a limit instead of equality.
 */
#include "raster/jpeg_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
// clang-format on

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "raster/png_file.h"
#include "tests/testing/error_of.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::KindOf;

std::string JpegDir() { return testing::TestDataDir() + "/jpeg/"; }

// Lets a VorelError through, so an unexpected failure ends the test that called it; ErrorOf is for
// the expected ones.
TBitmap Decode(const std::vector<uint8_t>& bytes) {
  TBitmap b;
  DecodeJpeg(bytes.data(), bytes.size(), b);
  return b;
}

// A binary PPM (P6, maxval 255) as a 24-bit picture.
TBitmap ReadPpm(const std::string& path) {
  const std::string text = testing::ReadFileText(path);
  size_t at = 0;
  // Skips white space and "#" comments, then takes the bytes up to the next white space. The
  // position is left on that white space, which matters after the last header field.
  const auto token = [&] {
    // isspace is undefined for negative values, so a char that may be signed is converted first.
    while (at < text.size() &&
           (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '#')) {
      if (text[at] == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    const size_t begin = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(begin, at - begin);
  };
  EXPECT_EQ(token(), "P6");
  const int w = std::stoi(token());
  const int h = std::stoi(token());
  EXPECT_EQ(token(), "255");
  // Exactly one white-space byte separates the header from the pixels. Skipping more would be
  // wrong, since a pixel byte may itself have the value of a space or a newline.
  ++at;
  TBitmap b;
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // The file holds red, green, blue and the bitmap blue, green, red: c = 0, red, goes to
      // offset 2.
      for (int c = 0; c < 3; ++c) p[3 * x + 2 - c] = static_cast<uint8_t>(text[at++]);
    }
  }
  return b;
}

// Averages over every channel byte, not over pixels. Both pictures must have the same size, as the
// loops follow a's.
double MeanAbsDifference(const TBitmap& a, const TBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  double sum = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    // The bytes are promoted to int before subtracting, so 3 - 5 is -2 and counts as 2 instead of
    // wrapping to 254.
    for (size_t k = 0; k < a.Stride(); ++k) sum += std::abs(a.ScanLine(y)[k] - b.ScanLine(y)[k]);
  }
  return sum / (static_cast<double>(a.Stride()) * a.Height());
}

std::string ErrorOf(const std::vector<uint8_t>& bytes) {
  TBitmap b;
  try {
    DecodeJpeg(bytes.data(), bytes.size(), b);
  } catch (const VorelError& e) {
    return e.what();
  }
  // Returned when nothing was thrown; it matches none of the expected error texts, so a decode
  // that wrongly succeeds shows up in the comparison.
  return "(decoded)";
}

// --- Sample files ---------------------------------------------------------

class JpegSample : public ::testing::TestWithParam<const char*> {};

// All three are compressions of testorig.ppm.
TEST_P(JpegSample, LoadsCloseToItsSource) {
  const TBitmap b = Decode(ReadFileBytes(JpegDir() + GetParam()));
  EXPECT_EQ(b.Width(), 227);
  EXPECT_EQ(b.Height(), 149);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  // The samples are lossy, so closeness is all that can be asked; swapped channels or a shifted
  // row would raise the mean.
  EXPECT_LT(MeanAbsDifference(b, ReadPpm(JpegDir() + "testorig.ppm")), 4.0);
}

INSTANTIATE_TEST_SUITE_P(All, JpegSample,
                         ::testing::Values("testorig.jpg", "testimgint.jpg", "testimgari.jpg"));

// A progressive JPEG of a small picture, its last scan repeated extra times
// before the end marker, as a hostile file may repeat scans without end.
std::vector<uint8_t> ProgressiveWithRepeatedScans(int extra) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the output itself. The pointer and the size
  // are final only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that is set first; the progressive script is
  // then laid over them.
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(16);
  for (JDIMENSION y = 0; y < 16; ++y) {
    // Reaches 15 * 16 + 15 = 255 at most, so no sample wraps.
    for (size_t x = 0; x < 16; ++x) row[x] = static_cast<uint8_t>(x * 16 + y);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  size_t last_scan = 0;
  // Inside entropy-coded data a 0xFF byte is followed by a stuffed 0x00, so the pair FF DA cannot
  // turn up there by chance, and the last match is the header of the last scan.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) last_scan = i;
  }
  // The header and data of the last scan, without the two bytes of the end marker. Tables defined
  // earlier stay in force, so the copies can be decoded without repeating them.
  const std::vector<uint8_t> scan(bytes.begin() + static_cast<std::ptrdiff_t>(last_scan),
                                  bytes.end() - 2);
  bytes.resize(bytes.size() - 2);  // the end marker, put back below
  for (int i = 0; i < extra; ++i) bytes.insert(bytes.end(), scan.begin(), scan.end());
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

TEST(DecodeJpeg, ScansBeyondTheBoundAreRefused) {
  // With 100 extra scans the file stays below the decoder's bound of 500 and still loads, so
  // repetition as such is accepted; 600 cross it, and the progress hook then stops the decode with
  // its own text in place of libjpeg's.
  EXPECT_EQ(Decode(ProgressiveWithRepeatedScans(0)).Width(), 16);
  EXPECT_EQ(Decode(ProgressiveWithRepeatedScans(100)).Width(), 16);
  EXPECT_EQ(ErrorOf(ProgressiveWithRepeatedScans(600)),
            "JPEG の読込に失敗しました: スキャンが多すぎます");
}

TEST(DecodeJpeg, ACancelEndsTheDecode) {
  const std::vector<uint8_t> bytes = ProgressiveWithRepeatedScans(0);
  // The request is global state that the decoder polls from its progress hook, so it is made
  // before the decode starts.
  RequestCancel();
  TBitmap b;
  EXPECT_THROW(DecodeJpeg(bytes.data(), bytes.size(), b), CancelledError);
  // Must run before the next decode, here or in a later test, or that one would be cancelled too.
  // EXPECT_THROW does not leave the test on failure, so this line is still reached.
  ResetCancel();
  EXPECT_EQ(Decode(bytes).Width(), 16);
}

TEST(DecodeJpeg, TwelveBitPrecisionFails) {
  const std::string e = ErrorOf(ReadFileBytes(JpegDir() + "monkey12.jpg"));
  // The text after the prefix is libjpeg's own, passed on unchanged.
  EXPECT_EQ(e, "JPEG の読込に失敗しました: Unsupported JPEG data precision 12");
}

// A truncated file fails rather than coming back partly grey.
TEST(DecodeJpeg, TruncatedFileFails) {
  // For libjpeg this is only a warning, after which it would fill in the rest; EmitMessage turns
  // it into an error.
  EXPECT_EQ(ErrorOf(ReadFileBytes(JpegDir() + "trunc.jpg")),
            "JPEG の読込に失敗しました: Premature end of JPEG file");
}

// Data cut short and closed with an end-of-image marker fails the same way.
TEST(DecodeJpeg, DataCutAtAMarkerFails) {
  std::vector<uint8_t> bytes = ReadFileBytes(JpegDir() + "testorig.jpg");
  // Keeps the headers and the start of the scan, so decoding begins normally and then meets the
  // end marker in the middle of the picture.
  bytes.resize(3000);
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(ErrorOf(bytes).rfind("JPEG の読込に失敗しました: Corrupt JPEG data: premature end", 0),
            0u)
      << ErrorOf(bytes);
}

TEST(DecodeJpeg, NonJpegDataFails) {
  // No data at all, half a marker, and bytes without a start marker fail in different ways inside
  // libjpeg, so only our prefix is compared.
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF}, std::vector<uint8_t>(100, 'x')}) {
    EXPECT_EQ(ErrorOf(bytes).rfind("JPEG の読込に失敗しました: ", 0), 0u) << ErrorOf(bytes);
  }
}

// Patches the frame size in the SOF0 segment.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint16_t w, uint16_t h) {
  for (size_t k = 0; k + 8 < jpeg.size(); ++k) {
    // After the two marker bytes come two length bytes and one precision byte, so the height is at
    // k + 5 and the width at k + 7, high byte first. A width of 20000 (0x4E20) is stored as 4E 20.
    if (jpeg[k] == 0xFF && jpeg[k + 1] == 0xC0) {
      jpeg[k + 5] = static_cast<uint8_t>(h >> 8);
      jpeg[k + 6] = static_cast<uint8_t>(h);
      jpeg[k + 7] = static_cast<uint8_t>(w >> 8);
      jpeg[k + 8] = static_cast<uint8_t>(w);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no SOF0";
  return jpeg;
}

TEST(DecodeJpeg, SizeAboveTheBoundFailsBeforeAllocating) {
  const std::vector<uint8_t> jpeg = ReadFileBytes(JpegDir() + "testorig.jpg");
  // No side exceeds 65500, which libjpeg still accepts, so the refusal must come from our own
  // check on the pixel count. The smallest case, 65500 x 4099, has 268,484,500 pixels. The patched
  // header is enough to trigger it, as the scan data is never reached.
  for (const auto& [w, h] :
       {std::pair<uint16_t, uint16_t>{65500, 65500}, {20000, 20000}, {65500, 4099}}) {
    const std::string e = ErrorOf(WithFrameSize(jpeg, w, h));
    EXPECT_NE(e.find("大きすぎます"), std::string::npos) << e;
  }
}

TEST(DecodeJpeg, ZeroSizeFails) {
  const std::vector<uint8_t> jpeg = ReadFileBytes(JpegDir() + "testorig.jpg");
  for (const auto& [w, h] : {std::pair<uint16_t, uint16_t>{0, 10}, {10, 0}}) {
    // libjpeg refuses a zero side while reading the header, so its text appears and
    // CheckPictureSize is not reached.
    EXPECT_EQ(ErrorOf(WithFrameSize(jpeg, w, h)).rfind("JPEG の読込に失敗しました: Empty", 0), 0u)
        << ErrorOf(WithFrameSize(jpeg, w, h));
  }
}

// --- Colour spaces --------------------------------------------------------

// Encodes w x h samples of `components` channels with libjpeg directly.
std::vector<uint8_t> EncodeRaw(const std::vector<uint8_t>& samples, int w, int h, int components,
                               J_COLOR_SPACE in, J_COLOR_SPACE stored, bool adobe) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  // Comes after the defaults, which choose a stored colour space of their own. It also sets the
  // Adobe marker flag for the CMYK spaces, so the flag can be overridden only afterwards.
  jpeg_set_colorspace(&c, stored);
  c.write_Adobe_marker = adobe;
  // The highest quality keeps coding loss small, so differences in the tests come mainly from the
  // colour conversion.
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Rows are packed without padding: 96 CMYK pixels take 384 bytes, so row 1 starts at sample
    // 384. libjpeg does not write through the pointer.
    JSAMPROW row = const_cast<JSAMPROW>(
        &samples[c.next_scanline * static_cast<size_t>(w) * static_cast<size_t>(components)]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST(DecodeJpeg, GreyscaleBecomesEqualChannels) {
  const std::vector<uint8_t> png = ReadFileBytes(JpegDir() + "testorig.png");
  TBitmap grey;
  DecodePng(png.data(), png.size(), grey);
  std::vector<uint8_t> samples;
  for (int32_t y = 0; y < grey.Height(); ++y) {
    // One byte stands for the whole pixel, which holds for a grey source; the last comparison,
    // over all channels, relies on it.
    for (int32_t x = 0; x < grey.Width(); ++x) samples.push_back(grey.ScanLine(y)[3 * x]);
  }
  const TBitmap b = Decode(
      EncodeRaw(samples, grey.Width(), grey.Height(), 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false));
  // The tag says 8 bits, yet each pixel still takes three bytes in the row, as the loop below
  // reads them.
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      ASSERT_TRUE(p[3 * x] == p[3 * x + 1] && p[3 * x] == p[3 * x + 2]) << x << "," << y;
    }
  }
  EXPECT_LT(MeanAbsDifference(b, grey), 1.5);
}

// One way of storing the inks. The samples are always handed over as CMYK; for YCCK libjpeg
// converts them while encoding, and back again while decoding.
struct CmykCase {
  const char* name;
  J_COLOR_SPACE stored;
  bool adobe;  // Adobe files hold the inks inverted
};

class JpegCmyk : public ::testing::TestWithParam<CmykCase> {};

// Blocks of 16 x 16: red, green, blue, white, black, grey.
TEST_P(JpegCmyk, ConvertsToRgb) {
  const CmykCase& c = GetParam();
  // The inks are written with 255 as full ink, whichever way the file stores them, next to the
  // colour they should give as 0xRRGGBB.
  struct Ink {
    uint8_t c, m, y, k;
    uint32_t rgb;
  };
  // A channel is what its ink and black leave. Red has no cyan and no black, giving 255, while
  // full magenta and yellow take green and blue to 0. For the grey, black 128 leaves 127, and (255
  // * 127 + 127) / 255 = 127, or 0x7F.
  const Ink inks[] = {{0, 255, 255, 0, 0xFF0000}, {255, 0, 255, 0, 0x00FF00},
                      {255, 255, 0, 0, 0x0000FF}, {0, 0, 0, 0, 0xFFFFFF},
                      {0, 0, 0, 255, 0x000000},   {0, 0, 0, 128, 0x7F7F7F}};
  const int n = 6, w = 16 * n, h = 16;
  std::vector<uint8_t> samples;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Ink& ink = inks[x / 16];
      for (uint8_t v : {ink.c, ink.m, ink.y, ink.k}) {
        // An Adobe file holds 255 for no ink, so the samples are inverted here and the decoder
        // must leave them as they are; plain files it inverts itself.
        samples.push_back(c.adobe ? static_cast<uint8_t>(255 - v) : v);
      }
    }
  }
  const TBitmap b = Decode(EncodeRaw(samples, w, h, 4, JCS_CMYK, c.stored, c.adobe));
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  for (int k = 0; k < n; ++k) {
    // Reads the centre of each block, away from the edges where compression mixes neighbouring
    // colours: block 2 is read at x = 40, byte 120 of the row.
    const uint8_t* p = b.ScanLine(8) + 3 * (16 * k + 8);
    const uint32_t want = inks[k].rgb;
    EXPECT_NEAR(p[2], want >> 16, 6) << k;
    EXPECT_NEAR(p[1], (want >> 8) & 0xFF, 6) << k;
    EXPECT_NEAR(p[0], want & 0xFF, 6) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(All, JpegCmyk,
                         ::testing::Values(CmykCase{"AdobeCmyk", JCS_CMYK, true},
                                           CmykCase{"AdobeYcck", JCS_YCCK, true},
                                           CmykCase{"PlainCmyk", JCS_CMYK, false}),
                         [](const ::testing::TestParamInfo<CmykCase>& p) {
                           // Puts the case's name into the test's name in place of an index; gtest
                           // requires these names to be unique.
                           return std::string(p.param.name);
                         });

// --- Writing --------------------------------------------------------------

struct Segment {
  uint8_t marker;
  std::vector<uint8_t> data;  // without the length field
};

// The marker segments up to the first SOS, then the SOS and every later marker.
std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg) {
  std::vector<Segment> out;
  // Starts behind the two bytes of the start-of-image marker, which gets no entry in the result.
  size_t at = 2;
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  while (at + 2 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) {
      ++at;  // entropy-coded data
      continue;
    }
    const uint8_t m = jpeg[at + 1];
    // These have no length field, so only two bytes are passed over. Stuffed bytes are recorded as
    // marker 0x00, which a caller listing the markers has to filter out.
    if (m == 0x00 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF) {  // stuffing, RSTn, fill
      out.push_back({m, {}});
      at += 2;
      continue;
    }
    if (m == 0xD9) {
      out.push_back({m, {}});
      break;
    }
    if (at + 4 > jpeg.size()) break;
    // The length counts its own two bytes but not the marker: an SOF0 of length 17 has 15 bytes of
    // data, from at + 4 up to at + 19.
    const size_t len = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
    out.push_back({m, std::vector<uint8_t>(jpeg.begin() + static_cast<long>(at + 4),
                                           jpeg.begin() + static_cast<long>(at + 2 + len))});
    at += 2 + len;
  }
  return out;
}

TBitmap Source() { return ReadPpm(JpegDir() + "testorig.ppm"); }

TEST(EncodeJpeg, WritesBaselineJfif) {
  const std::vector<Segment> segs = Segments(EncodeJpeg(Source()));
  std::vector<uint8_t> markers;
  for (const Segment& s : segs) {
    // Drops the stuffed bytes of the scan, whose number depends on the picture.
    if (s.marker != 0x00) markers.push_back(s.marker);
  }
  // APP0 (JFIF), two DQT, SOF0, four DHT, one SOS, EOI: no DRI, no RSTn,
  // nothing progressive or extended.
  const std::vector<uint8_t> want = {0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9};
  EXPECT_EQ(markers, want);
  // Guards the fixed indexes below: 0 is APP0 and 3 is SOF0, after the two quantization tables.
  ASSERT_GE(segs.size(), 4u);
  // The length is given because the identifier ends in a zero byte, at which a plain C string
  // would stop.
  EXPECT_EQ(std::string(segs[0].data.begin(), segs[0].data.begin() + 5), std::string("JFIF\0", 5));

  // SOF0: 8-bit, 149 x 227, Y 2x2 with table 0, Cb and Cr 1x1 with table 1.
  const std::vector<uint8_t> sof = {8, 0, 149, 0, 227, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_EQ(segs[3].data, sof);
}

TEST(EncodeJpeg, UsesQuality90BaselineTables) {
  // The example tables of the JPEG standard, in zigzag order, scaled to
  // 20 % for quality 90 with rounding and kept at least 1.
  const int luminance[64] = {16,  11, 12, 14,  12,  10,  16,  14,  13, 14,  18,  17,  16,
                             19,  24, 40, 26,  24,  22,  22,  24,  49, 35,  37,  29,  40,
                             58,  51, 61, 60,  57,  51,  56,  55,  64, 72,  92,  78,  64,
                             68,  87, 69, 55,  56,  80,  109, 81,  87, 95,  98,  103, 104,
                             103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  const int chrominance[64] = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99,
                               99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                               99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                               99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  std::vector<uint8_t> want;
  for (int table = 0; table < 2; ++table) {
    want.push_back(static_cast<uint8_t>(table));  // 8-bit precision, table id
    for (int k = 0; k < 64; ++k) {
      const int base = table == 0 ? luminance[k] : chrominance[k];
      // Integer rounding as in libjpeg: 16 gives (320 + 50) / 100 = 3, and 99 gives 2030 / 100 =
      // 20.
      want.push_back(static_cast<uint8_t>(std::max(1, (base * 20 + 50) / 100)));
    }
  }
  std::vector<uint8_t> got;
  for (const Segment& s : Segments(EncodeJpeg(Source()))) {
    // Joins the payloads, so the comparison covers the table ids, the order and the values at
    // once.
    if (s.marker == 0xDB) got.insert(got.end(), s.data.begin(), s.data.end());
  }
  EXPECT_EQ(got, want);
}

TEST(EncodeJpeg, UsesTheStandardHuffmanTables) {
  // Class/id, then the 16 code-length counts of each standard table.
  const std::vector<std::vector<uint8_t>> want = {
      {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
      {0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}};
  std::vector<std::vector<uint8_t>> got;
  for (const Segment& s : Segments(EncodeJpeg(Source()))) {
    // Leaves out the symbols that follow the counts. Tables optimized for the picture would in
    // general have other counts, so these are enough to tell the two apart.
    if (s.marker == 0xC4) got.emplace_back(s.data.begin(), s.data.begin() + 17);
  }
  EXPECT_EQ(got, want);
}

// libjpeg driven directly with the documented settings, from RGB rows.
std::vector<uint8_t> ReferenceEncode(const TBitmap& b, J_DCT_METHOD dct) {
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      // Turns the bitmap's blue, green, red into red, green, blue. The reference takes another
      // input order than EncodeJpeg, yet the same colours must give the same file.
      for (int c = 2; c >= 0; --c) rgb.push_back(b.ScanLine(y)[3 * x + c]);
    }
  }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(b.Width());
  c.image_height = static_cast<JDIMENSION>(b.Height());
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Resets the DCT method among other settings, so quality and DCT are chosen after it. The
  // sampling is left at the default, 2x2 for luminance, which EncodeJpeg sets explicitly.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.dct_method = dct;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[c.next_scanline * static_cast<size_t>(b.Width()) * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// Every setting not named above is libjpeg's default, and the DCT is the
// floating-point one (the integer DCT gives other bytes).
TEST(EncodeJpeg, EqualsLibjpegWithTheDocumentedSettings) {
  const TBitmap in = Source();
  const std::vector<uint8_t> got = EncodeJpeg(in);
  EXPECT_TRUE(got == ReferenceEncode(in, JDCT_FLOAT));
  // Shows that the byte comparison can tell the two DCTs apart, without which the match above
  // would say little about the method.
  EXPECT_FALSE(got == ReferenceEncode(in, JDCT_ISLOW));
}

// Output of more than twice the first 64 KiB buffer: the bytes come out
// whole after the buffer has grown more than once.
TEST(EncodeJpeg, OutputLargerThanTheFirstBuffer) {
  const TBitmap in = testing::RandomPicture(512, 512, 11);
  const std::vector<uint8_t> got = EncodeJpeg(in);
  // More than 131,072 bytes means that the first 65,536-byte buffer was doubled at least twice, to
  // 131,072 and then to 262,144.
  EXPECT_GT(got.size(), size_t{2} << 16);
  EXPECT_TRUE(got == ReferenceEncode(in, JDCT_FLOAT));
}

TEST(EncodeJpeg, DecodesCloseToTheInput) {
  const TBitmap in = Source();
  const TBitmap back = Decode(EncodeJpeg(in));
  EXPECT_EQ(back.Width(), in.Width());
  EXPECT_EQ(back.Height(), in.Height());
  EXPECT_LT(MeanAbsDifference(in, back), 2.5);
}

TEST(EncodeJpeg, OddSizesRoundTrip) {
  // With 2x2 luminance sampling the picture is coded in units of 16 x 16 pixels. None of these
  // sizes fills whole units, and a width of 17 needs a second one for a single column, so the
  // padding must be cut off again on reading.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{17, 1}}) {
    TBitmap in;
    in.SetSize(w, h);
    const TBitmap back = Decode(EncodeJpeg(in));
    EXPECT_EQ(back.Width(), w);
    EXPECT_EQ(back.Height(), h);
    EXPECT_LT(MeanAbsDifference(in, back), 1.0);  // white stays white
  }
}

TEST(EncodeJpeg, RefusesAnEmptyPicture) {
  TBitmap b;
  // A fresh bitmap has no size. The refusal comes before libjpeg is set up and counts as an output
  // error, whereas decoding failures count as bad input.
  EXPECT_EQ(KindOf([&] { EncodeJpeg(b); }), TErrorKind::kOutput);
}

TEST(EncodeJpeg, TooWideForJpegFails) {
  TBitmap b;
  // Beyond libjpeg's limit of 65500 for a side, while a single row keeps the picture small.
  b.SetSize(70000, 1);
  try {
    EncodeJpeg(b);
    FAIL() << "encoded";
  } catch (const VorelError& e) {
    // The prefix shows that the error travelled from libjpeg through WriteJpeg; the message for an
    // empty picture does not carry it.
    EXPECT_EQ(std::string(e.what()).rfind("JPEG の書込に失敗しました: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace vorel
