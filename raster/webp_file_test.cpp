/*
 * Tests the WebP reader and writer on files built in memory. EncodeWebp supplies the plain
 * lossless files; libwebp's own encoders are called directly for animations, lossy files and
 * pixels whose alpha the test sets itself. The files then go through WebpHeaderSize, DecodeWebp or
 * both, and the results are compared with the source pixels, or the kind of the raised error with
 * the expected one.
 */
#include "raster/webp_file.h"

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/testing/error_of.h"
#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

using testing::RandomPicture;
using testing::SamePixels;
using ::vorel::testing::KindOf;

TBitmap Decode(const std::vector<uint8_t>& bytes) {
  TBitmap b;
  DecodeWebp(bytes.data(), bytes.size(), b);
  return b;
}

TEST(WebpFileTest, LosslessRoundTripKeepsEveryPixel) {
  // The smallest picture, one whose 17 pixels make a row of 51 bytes, not a multiple of 4, and a
  // larger one.
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {17, 5}, {300, 90}}) {
    const TBitmap picture = RandomPicture(w, h, static_cast<uint32_t>(w + h));
    const std::vector<uint8_t> bytes = EncodeWebp(picture);
    int64_t hw = 0, hh = 0;
    // The size read from the header alone must agree with what the full decode gives.
    ASSERT_TRUE(WebpHeaderSize(bytes.data(), bytes.size(), hw, hh));
    EXPECT_EQ(hw, w);
    EXPECT_EQ(hh, h);
    EXPECT_TRUE(SamePixels(Decode(bytes), picture)) << w << "x" << h;
  }
}

TEST(WebpFileTest, WriterRefusesWhatWebpCannotHold) {
  TBitmap empty;
  EXPECT_EQ(KindOf([&] { EncodeWebp(empty); }), TErrorKind::kOutput);
  TBitmap wide;
  // One pixel past the limit in width, with height 1 to keep the picture small. EncodeWebp checks
  // the sides before it sets up libwebp, and reports kOutput, not the reader's kBadInput.
  wide.Reset(WEBP_MAX_DIMENSION + 1, 1, TPixelFormat::pf24bit);
  EXPECT_EQ(KindOf([&] { EncodeWebp(wide); }), TErrorKind::kOutput);
}

// RGBA pixels of a w x h picture: colour from the seed, alpha varying.
std::vector<uint8_t> Rgba(int w, int h, uint32_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(rng());
  // Alpha sits at 3, 7, 11, 15 and so on; 3 and 15 divide by 3, so every third pixel from the
  // first is fully clear and the others are 128. No pixel is opaque.
  for (size_t i = 3; i < px.size(); i += 4) px[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 128);
  return px;
}

TEST(WebpFileTest, AlphaIsDroppedKeepingTheStoredColour) {
  const int w = 9, h = 4;
  const std::vector<uint8_t> px = Rgba(w, h, 7);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  config.exact = 1;  // keep the colour under transparent pixels
  WebPPicture pic;
  ASSERT_TRUE(WebPPictureInit(&pic));
  pic.use_argb = 1;
  pic.width = w;
  pic.height = h;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  // The import needs width, height and use_argb set beforehand; w * 4 is the bytes in a source
  // row.
  ASSERT_TRUE(WebPPictureImportRGBA(&pic, px.data(), w * 4));
  ASSERT_TRUE(WebPEncode(&config, &pic));
  WebPPictureFree(&pic);
  // The writer owns the encoded bytes apart from the picture, so they outlive WebPPictureFree but
  // must be copied before the writer is cleared.
  const std::vector<uint8_t> bytes(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);

  const TBitmap got = Decode(bytes);
  ASSERT_EQ(got.Width(), w);
  ASSERT_EQ(got.Height(), h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The source is red first and the bitmap blue first, so want[0] is matched with p[2]. Clear
      // pixels are compared too, which holds only because the file was written with exact set.
      const uint8_t* want = &px[(static_cast<size_t>(y) * w + x) * 4];
      const uint8_t* p = got.ScanLine(y) + 3 * x;
      EXPECT_EQ(p[2], want[0]);
      EXPECT_EQ(p[1], want[1]);
      EXPECT_EQ(p[0], want[2]);
    }
  }
}

TEST(WebpFileTest, AnimationGivesItsFirstFrame) {
  const int w = 12, h = 8;
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
  ASSERT_NE(enc, nullptr);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < 2; ++f) {
    std::vector<uint8_t> px = Rgba(w, h, 20 + static_cast<uint32_t>(f));
    // With every pixel opaque, the encoder has no hidden colour to alter, so the comparison below
    // works without config.exact.
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    frames.push_back(px);
    WebPPicture pic;
    ASSERT_TRUE(WebPPictureInit(&pic));
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    ASSERT_TRUE(WebPPictureImportRGBA(&pic, px.data(), w * 4));
    // The third argument is the frame's start in milliseconds: 0, then 100.
    ASSERT_TRUE(WebPAnimEncoderAdd(enc, &pic, f * 100, &config));
    WebPPictureFree(&pic);
  }
  // A null picture marks the end of the animation; its time of 200 gives the last frame 100 ms.
  ASSERT_TRUE(WebPAnimEncoderAdd(enc, nullptr, 200, nullptr));
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(enc, &data));
  WebPAnimEncoderDelete(enc);
  // Copied out first, since WebPDataClear frees the assembled file.
  const std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);

  // Its canvas is cleared to transparent before the first frame is drawn:
  // the head tells an alpha plane, whatever the frames hold.
  int64_t hw = 0, hh = 0;
  bool alpha = false;
  ASSERT_TRUE(WebpHeaderSize(bytes.data(), bytes.size(), hw, hh, &alpha));
  EXPECT_TRUE(alpha);
  const TBitmap got = Decode(bytes);
  ASSERT_EQ(got.Width(), w);
  ASSERT_EQ(got.Height(), h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Only frames[0] is compared; the second frame has another seed, so decoding the wrong one
      // would show.
      const uint8_t* want = &frames[0][(static_cast<size_t>(y) * w + x) * 4];
      const uint8_t* p = got.ScanLine(y) + 3 * x;
      ASSERT_EQ(p[2], want[0]) << x << "," << y;
      ASSERT_EQ(p[1], want[1]);
      ASSERT_EQ(p[0], want[2]);
    }
  }
}

TEST(WebpFileTest, BrokenFilesFailCleanly) {
  const std::vector<uint8_t> good = EncodeWebp(RandomPicture(30, 20, 5));
  // No bytes at all, a bare start of the RIFF tag, twelve bytes that are no WebP header, and the
  // first half of a valid file. Each must end in kBadInput.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {'R', 'I', 'F', 'F'},
      {'n', 'o', 't', ' ', 'w', 'e', 'b', 'p', 0, 0, 0, 0},
      std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
  };
  for (const auto& bytes : bad) {
    TBitmap out;
    EXPECT_EQ(KindOf([&] { DecodeWebp(bytes.data(), bytes.size(), out); }), TErrorKind::kBadInput)
        << bytes.size();
  }
}

// The head tells whether the reader gives a picture an alpha plane, so
// that what reading it holds is counted without one where none comes:
// never less than the reader takes (a picture decoded with alpha always
// has it told), and not more for an opaque lossless or a lossy file.
TEST(WebpFileTest, HeadTellsWhetherTheReaderGivesAnAlphaPlane) {
  const int w = 24, h = 16;
  std::vector<uint8_t> rgba = Rgba(w, h, 3);
  rgba[3] = 0;  // one clear pixel
  std::vector<uint8_t> rgb;
  // Copies the first three bytes of every four, giving the same colours without alpha.
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  const auto lossy = [&](bool alpha) {
    uint8_t* out = nullptr;
    // libwebp allocates out, and the caller frees it with WebPFree. A failed encode returns 0,
    // which leaves bytes empty for the ASSERT_FALSE below to catch.
    const size_t n = alpha ? WebPEncodeRGBA(rgba.data(), w, h, w * 4, 80, &out)
                           : WebPEncodeRGB(rgb.data(), w, h, w * 3, 80, &out);
    std::vector<uint8_t> bytes(out, out + n);
    WebPFree(out);
    return bytes;
  };
  TBitmap clear = RandomPicture(w, h, 4);
  clear.EnableAlpha();
  // A single pixel that is not opaque is enough to make the file need its alpha channel.
  clear.AlphaLine(2)[5] = 7;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool alpha;
  };
  const std::vector<Case> cases = {
      {"lossless, opaque", EncodeWebp(RandomPicture(w, h, 5)), false},
      {"lossless with alpha", EncodeWebp(clear), true},
      {"lossy", lossy(false), false},
      {"lossy with alpha", lossy(true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    int64_t hw = 0, hh = 0;
    // Starts as the opposite of the expected answer, so a call that never wrote it would fail the
    // check.
    bool alpha = !c.alpha;
    ASSERT_TRUE(WebpHeaderSize(c.bytes.data(), c.bytes.size(), hw, hh, &alpha));
    EXPECT_EQ(alpha, c.alpha);
    EXPECT_EQ(hw, w);
    EXPECT_EQ(hh, h);
    const TBitmap decoded = Decode(c.bytes);
    // Checked one way only: DecodeWebp may drop an alpha plane that turns out opaque, but it must
    // not give one the header did not announce.
    EXPECT_TRUE(alpha || !decoded.HasAlpha());
  }
}

}  // namespace
}  // namespace vorel
