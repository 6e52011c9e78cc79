/*
 * Checks that encoding a picture in memory and writing it later gives the same files and the same
 * error texts as SavePicture, which serves as the reference. EncodePicture returns a failure in
 * its result instead of throwing it, and WriteEncodedPicture raises it when the result is written.
 * A folder listing at the end shows that failed writes leave no file behind.
 */
#include "raster/encoded_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/error.h"
#include "raster/picture_file.h"
#include "tests/testing/error_of.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::ErrorOf;
using ::vorel::testing::KindOf;
using ::vorel::testing::ListDir;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::TempDir;

TEST(EncodedPictureTest, WritesWhatSavePictureWrites) {
  TBitmap picture;
  picture.SetSize(7, 5);
  for (int32_t y = 0; y < 5; ++y) {
    for (size_t i = 0; i < picture.Stride(); ++i) {
      picture.ScanLine(y)[i] = static_cast<uint8_t>(y * 31 + i * 7);
    }
  }
  // Tagged after the pixels are filled, so the check in the loop notices an encoder that changes
  // the tag.
  picture.SetPixelFormat(TPixelFormat::pf8bit);
  TempDir dir;
  for (uint8_t type : {kPicBmp, kPicPng, kPicJpeg}) {
    const TEncodedPicture encoded = EncodePicture(picture, type);
    EXPECT_EQ(picture.PixelFormat(), TPixelFormat::pf8bit) << "the picture is left alone";
    WriteEncodedPicture(encoded, dir / "two");
    // SavePicture gets a copy, so nothing it does to its argument can reach the next type's round.
    TBitmap copy = picture;
    SavePicture(copy, dir / "one", type);
    EXPECT_EQ(ReadFileText(dir / "two"), ReadFileText(dir / "one")) << int{type};
  }
}

TEST(EncodedPictureTest, FailsAndWritesNothingAsSavePictureDoes) {
  TempDir dir;
  TBitmap empty;
  for (uint8_t type : {kPicBmp, kPicPng, kPicJpeg}) {
    const TEncodedPicture encoded = EncodePicture(empty, type);
    const std::string want = ErrorOf([&] { SavePicture(empty, dir / "x", type); });
    EXPECT_EQ(ErrorOf([&] { WriteEncodedPicture(encoded, dir / "x"); }), want);
    // Without this, two calls that both succeed would compare equal and pass.
    EXPECT_NE(want, "(none)");
  }
  TBitmap one;
  one.SetSize(1, 1);
  // The folder "missing" is never created, so a picture that encodes well still fails at the
  // write.
  const std::string blocked = dir / "missing/x.png";
  EXPECT_EQ(ErrorOf([&] { WriteEncodedPicture(EncodePicture(one, kPicPng), blocked); }),
            ErrorOf([&] { SavePicture(one, blocked, kPicPng); }));
  // These calls stand outside ErrorOf: they must neither throw nor leave a file.
  for (uint8_t type : {uint8_t{kPicNone}, uint8_t{9}}) {
    WriteEncodedPicture(EncodePicture(one, type), dir / "none");
  }
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// A writer whose working memory is beyond the limit (the machine's memory
// and swap unless set) is refused with the amounts before it starts, and
// nothing is written; at the limit it writes.
TEST(EncodedPictureTest, AWriterNeedingMoreThanTheMachineHasIsRefused) {
  TBitmap picture;
  picture.SetSize(64, 64);
  TempDir dir;
  for (uint8_t type : {kPicBmp, kPicPng, kPicJxl, kPicWebp}) {
    SCOPED_TRACE(int{type});
    const uint64_t need = WriteWorkBytesOf(type, 64, 64, false, {});
    TPictureOptions options;
    // One byte below the need is refused; the need itself, set further down, is accepted.
    options.WriteMemoryLimit = need - 1;
    const TEncodedPicture refused = EncodePicture(picture, type, options);
    EXPECT_TRUE(refused.Bytes.empty());
    EXPECT_NE(refused.Error.find("を超えます"), std::string::npos) << refused.Error;
    EXPECT_EQ(KindOf([&] { WriteEncodedPicture(refused, dir / "x"); }), TErrorKind::kOutput);
    EXPECT_TRUE(ListDir(dir.path()).empty());
    options.WriteMemoryLimit = need;
    EXPECT_EQ(EncodePicture(picture, type, options).Error, "");
  }
  EXPECT_EQ(EncodePicture(picture, kPicPng).Error, "") << "the machine's limit";
}

}  // namespace
}  // namespace vorel
