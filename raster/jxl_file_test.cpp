#include "raster/jxl_file.h"

#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <random>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "tests/testing/error_of.h"
#include "tests/testing/picture_helpers.h"

namespace vorel {
namespace {

using testing::SamePixels;
using ::vorel::testing::KindOf;

// Kinds of content that take different paths through the writer.
enum class Content { kNoise, kGrey, kBlackWhite, kFlat };

TBitmap Picture(int32_t w, int32_t h, Content content, uint32_t seed) {
  TBitmap b;
  b.Reset(w, h, TPixelFormat::pf24bit);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (size_t x = 0; x < b.Stride(); x += 3) {
      const uint8_t v = static_cast<uint8_t>(rng());
      switch (content) {
        case Content::kNoise:
          row[x] = v;
          row[x + 1] = static_cast<uint8_t>(rng());
          row[x + 2] = static_cast<uint8_t>(rng());
          break;
        case Content::kGrey:
          row[x] = row[x + 1] = row[x + 2] = v;
          break;
        case Content::kBlackWhite:
          row[x] = row[x + 1] = row[x + 2] = (v & 1) ? 255 : 0;
          break;
        case Content::kFlat:
          row[x] = 10;
          row[x + 1] = 200;
          row[x + 2] = 30;
          break;
      }
    }
  }
  return b;
}

TBitmap Decode(const std::vector<uint8_t>& bytes) {
  TBitmap b;
  DecodeJxl(bytes.data(), bytes.size(), b);
  return b;
}

struct RoundTripCase {
  int32_t w, h;
  Content content;
  int effort;
};

TEST(JxlFileTest, EveryPixelComesBackAtEveryEffort) {
  const RoundTripCase cases[] = {
      {1, 1, Content::kNoise, 1},        {17, 5, Content::kNoise, 2},
      {300, 7, Content::kNoise, 3},      {64, 64, Content::kGrey, 2},
      {33, 20, Content::kBlackWhite, 1}, {40, 9, Content::kFlat, 9},
      {5, 300, Content::kNoise, 9},      {260, 260, Content::kNoise, kDefaultJxlEffort},
  };
  for (const RoundTripCase& c : cases) {
    const TBitmap picture = Picture(c.w, c.h, c.content, static_cast<uint32_t>(c.w * 31 + c.h));
    const std::vector<uint8_t> bytes = EncodeJxl(picture, c.effort);
    int64_t w = 0, h = 0;
    ASSERT_TRUE(JxlHeaderSize(bytes.data(), bytes.size(), w, h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_TRUE(SamePixels(Decode(bytes), picture)) << c.w << "x" << c.h << " effort " << c.effort
                                                    << " content " << static_cast<int>(c.content);
  }
}

// The efforts parts are written with, on a picture of several groups whose
// alpha holds every kind of value, colours under clear pixels included.
TEST(JxlFileTest, AlphaComesBackAtThePartEfforts) {
  TBitmap picture = Picture(300, 260, Content::kNoise, 11);
  picture.EnableAlpha();
  std::mt19937 rng(5);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    uint8_t* a = picture.AlphaLine(y);
    for (int32_t x = 0; x < picture.Width(); ++x) {
      a[x] = x < 100 ? static_cast<uint8_t>(rng()) : x < 200 ? 0 : 255;
    }
  }
  for (int effort : {3, kDefaultJxlEffort, 7}) {
    const TBitmap back = Decode(EncodeJxl(picture, effort));
    ASSERT_TRUE(back.HasAlpha()) << effort;
    EXPECT_TRUE(SamePixels(back, picture)) << "effort " << effort;
  }
}

TEST(JxlFileTest, GreyPicturesTakeOneChannelAndComeBackAsEqualChannels) {
  const TBitmap grey = Picture(50, 40, Content::kGrey, 3);
  TBitmap coloured = grey;
  coloured.ScanLine(20)[30] ^= 1;  // one pixel no longer grey
  const std::vector<uint8_t> one = EncodeJxl(grey, 2);
  const std::vector<uint8_t> three = EncodeJxl(coloured, 2);
  EXPECT_LT(one.size(), three.size());
  EXPECT_TRUE(SamePixels(Decode(one), grey));
  EXPECT_TRUE(SamePixels(Decode(three), coloured));
}

TEST(JxlFileTest, WriterRefusesEmptyPicturesAndEffortsOutOfRange) {
  TBitmap empty;
  EXPECT_EQ(KindOf([&] { EncodeJxl(empty); }), TErrorKind::kOutput);
  const TBitmap one = Picture(2, 2, Content::kNoise, 1);
  EXPECT_EQ(KindOf([&] { EncodeJxl(one, 0); }), TErrorKind::kUsage);
  EXPECT_EQ(KindOf([&] { EncodeJxl(one, 10); }), TErrorKind::kUsage);
}

// Bits written least significant first, as a JPEG XL codestream is read.
class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (used_ % 8));
      ++used_;
    }
  }
  std::vector<uint8_t> bytes_;

 private:
  size_t used_ = 0;
};

// A bare codestream header declaring w x h: signature, SizeHeader with
// 30-bit sides, then all-default image metadata; no frame follows.
std::vector<uint8_t> HeaderOnly(uint32_t w, uint32_t h) {
  BitWriter bits;
  bits.Put(0xFF, 8);
  bits.Put(0x0A, 8);
  bits.Put(0, 1);  // not a multiple of 8
  bits.Put(3, 2);  // height: 30 bits
  bits.Put(h - 1, 30);
  bits.Put(0, 3);  // no ratio: width follows
  bits.Put(3, 2);
  bits.Put(w - 1, 30);
  bits.Put(1, 1);   // all_default metadata
  bits.Put(0, 32);  // padding, so the header reads completely
  return bits.bytes_;
}

TEST(JxlFileTest, SizeIsCheckedOnTheHeaderBeforeAnyPixels) {
  const std::vector<uint8_t> huge = HeaderOnly(1u << 15, 1u << 14);  // 2^29 pixels
  int64_t w = 0, h = 0;
  ASSERT_TRUE(JxlHeaderSize(huge.data(), huge.size(), w, h));
  EXPECT_EQ(w, 1 << 15);
  EXPECT_EQ(h, 1 << 14);
  TBitmap out;
  try {
    DecodeJxl(huge.data(), huge.size(), out);
    FAIL() << "a picture above the bound was accepted";
  } catch (const VorelError& e) {
    EXPECT_NE(std::string(e.what()).find("JPEG XL の読込に失敗しました"), std::string::npos)
        << e.what();
  }
  // Within the bound, the missing frame is what fails.
  const std::vector<uint8_t> small = HeaderOnly(40, 30);
  EXPECT_EQ(KindOf([&] { DecodeJxl(small.data(), small.size(), out); }), TErrorKind::kBadInput);
}

TEST(JxlFileTest, BrokenFilesFailCleanly) {
  const std::vector<uint8_t> good = EncodeJxl(Picture(30, 20, Content::kNoise, 5), 2);
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0xFF},
      {'n', 'o', 't', ' ', 'j', 'x', 'l'},
      std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
  };
  for (const auto& bytes : bad) {
    TBitmap out;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(KindOf([&] { DecodeJxl(bytes.data(), bytes.size(), out); }), TErrorKind::kBadInput)
        << bytes.size();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << bytes.size();
    int64_t w = 0, h = 0;
    if (bytes.size() < 3) {
      EXPECT_FALSE(JxlHeaderSize(bytes.data(), bytes.size(), w, h));
    }
  }
}

// Every cut of a good file is told as a cut, not as broken data, and
// libjxl's own diagnostics stay off stderr (the command prints the reason).
TEST(JxlFileTest, EveryCutFileIsReportedAsTruncatedAndQuietly) {
  const std::vector<uint8_t> good = EncodeJxl(Picture(30, 20, Content::kNoise, 5), 2);
  for (size_t cut = 2; cut < good.size(); ++cut) {
    ::testing::internal::CaptureStderr();
    std::string reason;
    try {
      TBitmap out;
      DecodeJxl(good.data(), cut, out);
    } catch (const VorelError& e) {
      reason = e.what();
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reason.find("ファイルが途中で切れています"), std::string::npos)
        << cut << ": " << reason;
    EXPECT_EQ(printed, "") << cut;
  }
}

// An animation on a w x h canvas: a full grey frame (unless grey is false),
// then `specks` frames of one pixel each (at x = k % w on row 0, colour
// k + 1), all of zero duration, then a shown one-pixel frame at (w-1, h-1).
// Its first picture is every frame merged.
std::vector<uint8_t> SpeckledAnimation(uint32_t w, uint32_t h, uint32_t specks, bool grey = true) {
  JxlEncoderPtr enc = JxlEncoderMake(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = w;
  info.ysize = h;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.uses_original_profile = JXL_TRUE;
  info.have_animation = JXL_TRUE;
  info.animation.tps_numerator = 10;
  info.animation.tps_denominator = 1;
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  EXPECT_EQ(JxlEncoderSetBasicInfo(enc.get(), &info), JXL_ENC_SUCCESS);
  EXPECT_EQ(JxlEncoderSetColorEncoding(enc.get(), &colour), JXL_ENC_SUCCESS);
  EXPECT_EQ(JxlEncoderSetFrameLossless(settings, JXL_TRUE), JXL_ENC_SUCCESS);
  EXPECT_EQ(JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1),
            JXL_ENC_SUCCESS);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const auto add = [&](uint32_t x, uint32_t y, uint32_t fw, uint32_t fh, uint8_t v,
                       uint32_t duration) {
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = duration;
    if (fw != w || fh != h) {
      header.layer_info.have_crop = JXL_TRUE;
      header.layer_info.crop_x0 = static_cast<int32_t>(x);
      header.layer_info.crop_y0 = static_cast<int32_t>(y);
      header.layer_info.xsize = fw;
      header.layer_info.ysize = fh;
    }
    EXPECT_EQ(JxlEncoderSetFrameHeader(settings, &header), JXL_ENC_SUCCESS);
    const std::vector<uint8_t> pixels(static_cast<size_t>(fw) * fh * 3, v);
    EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()),
              JXL_ENC_SUCCESS);
  };
  if (grey) add(0, 0, w, h, 128, 0);
  for (uint32_t k = 0; k < specks; ++k) add(k % w, 0, 1, 1, static_cast<uint8_t>(k + 1), 0);
  add(w - 1, h - 1, 1, 1, 250, 1);
  JxlEncoderCloseInput(enc.get());
  std::vector<uint8_t> out(1 << 16);
  size_t used = 0;
  for (;;) {
    uint8_t* next = out.data() + used;
    size_t avail = out.size() - used;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &avail);
    used = static_cast<size_t>(next - out.data());
    if (status != JXL_ENC_NEED_MORE_OUTPUT) {
      EXPECT_EQ(status, JXL_ENC_SUCCESS);
      break;
    }
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

std::string ReadError(const std::vector<uint8_t>& bytes) {
  TBitmap out;
  try {
    DecodeJxl(bytes.data(), bytes.size(), out);
  } catch (const VorelError& e) {
    return e.what();
  }
  return "";
}

// The first picture is merged from the frames before the first shown one;
// a file whose first picture takes too many frames, or frames that cover
// too much canvas together, is refused before any is decoded (2,000
// zero-duration frames once took minutes from 56 KB).
TEST(JxlFileTest, FramesOfTheFirstPictureAreMergedWithinABound) {
  const TBitmap merged = Decode(SpeckledAnimation(8, 4, 3));
  ASSERT_EQ(merged.Width(), 8);
  ASSERT_EQ(merged.Height(), 4);
  const uint8_t* row0 = merged.ScanLine(0);
  for (int x = 0; x < 8; ++x) {
    const uint8_t want = x < 3 ? static_cast<uint8_t>(x + 1) : 128;
    EXPECT_EQ(row0[3 * x], want) << x;
    EXPECT_EQ(row0[3 * x + 1], want) << x;
    EXPECT_EQ(row0[3 * x + 2], want) << x;
  }
  EXPECT_EQ(merged.ScanLine(3)[3 * 7], 250);
  EXPECT_EQ(merged.ScanLine(3)[3 * 6], 128);

  const std::string too_many = "JPEG XL の読込に失敗しました: 最初の画像のコマが多すぎます";
  // Within the count bound: the full frame, 254 specks and the shown frame.
  EXPECT_EQ(ReadError(SpeckledAnimation(16, 16, kMaxFirstPictureLayers - 2)), "");
  EXPECT_EQ(ReadError(SpeckledAnimation(16, 16, kMaxFirstPictureLayers - 1)), too_many);
  EXPECT_EQ(ReadError(SpeckledAnimation(16, 16, 2000)), too_many);
  // On a canvas of 2^24 pixels, 64 frames may be merged, not 65.
  EXPECT_EQ(ReadError(SpeckledAnimation(4096, 4096, 64, false)), too_many);
}

}  // namespace
}  // namespace vorel
