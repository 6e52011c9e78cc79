#include "raster/picture_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "raster/bitmap.h"
#include "raster/bmp_file.h"
#include "raster/encoded_picture.h"
#include "raster/jpeg_file.h"
#include "raster/jxl_file.h"
#include "raster/png_file.h"
#include "raster/webp_file.h"
#include "tests/testing/cancel_at.h"
#include "tests/testing/error_of.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

TBitmap Gradient(int32_t w, int32_t h) {
  TBitmap b;
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      p[3 * x] = static_cast<uint8_t>(x * 9);
      p[3 * x + 1] = static_cast<uint8_t>(y * 13);
      p[3 * x + 2] = static_cast<uint8_t>(x * y);
    }
  }
  return b;
}

std::string ErrorOfLoad(TBitmap& b, const std::string& path) {
  try {
    LoadPicture(b, path);
  } catch (const VorelError& e) {
    return e.what();
  }
  return "";
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  testing::WriteFileText(path, std::string(bytes.begin(), bytes.end()));
}

TEST(PicTypeName, NamesTheThreeTypes) {
  EXPECT_EQ(PicTypeName(0), "");
  EXPECT_EQ(PicTypeName(1), "BMP");
  EXPECT_EQ(PicTypeName(2), "PNG");
  EXPECT_EQ(PicTypeName(3), "JPG");
  EXPECT_EQ(PicTypeName(4), "");
  EXPECT_EQ(PicTypeName(5), "JXL");
  EXPECT_EQ(PicTypeName(6), "WEBP");
  EXPECT_EQ(PicTypeName(7), "");
  EXPECT_EQ(PicTypeName(255), "");
}

// --- Choosing the reader --------------------------------------------------

struct ReaderCase {
  const char* name;  // the file name, holding data of the type below
  uint8_t content;   // kPicBmp, kPicPng, kPicJpeg, kPicJxl or kPicWebp
};

class LoadByExtension : public ::testing::TestWithParam<ReaderCase> {};

// Each file holds data of the type its extension names; any other reader
// would fail on it.
TEST_P(LoadByExtension, ChoosesTheReader) {
  testing::TempDir dir;
  TBitmap picture = Gradient(5, 3);
  std::vector<uint8_t> bytes;
  switch (GetParam().content) {
    case kPicBmp:
      bytes = EncodeBmp(picture);
      break;
    case kPicPng:
      bytes = EncodePng(picture);
      break;
    case kPicJxl:
      bytes = EncodeJxl(picture);
      break;
    case kPicWebp:
      bytes = EncodeWebp(picture);
      break;
    default:
      bytes = EncodeJpeg(picture);
  }
  const std::string path = dir / GetParam().name;
  WriteBytes(path, bytes);
  TBitmap b;
  ASSERT_EQ(ErrorOfLoad(b, path), "");
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.Height(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    All, LoadByExtension,
    ::testing::Values(ReaderCase{"0012.PNG", kPicPng}, ReaderCase{"scan.Jpeg", kPicJpeg},
                      ReaderCase{"a.b.bmp", kPicBmp}, ReaderCase{"photo.JPG", kPicJpeg},
                      ReaderCase{"x.BmP", kPicBmp}, ReaderCase{"07.JXL", kPicJxl},
                      ReaderCase{"shot.webp", kPicWebp}, ReaderCase{"shot.WebP", kPicWebp}));

struct ExtensionErrorCase {
  const char* path;  // under a temporary folder; never created
  const char* text;
};

class LoadExtensionError : public ::testing::TestWithParam<ExtensionErrorCase> {};

// The file does not exist: an extension error shows it was never opened.
TEST_P(LoadExtensionError, FailsBeforeOpening) {
  testing::TempDir dir;
  TBitmap b;
  EXPECT_EQ(ErrorOfLoad(b, dir / GetParam().path), GetParam().text);
  EXPECT_EQ(testing::KindOf([&] { LoadPicture(b, dir / GetParam().path); }), TErrorKind::kBadInput);
}

INSTANTIATE_TEST_SUITE_P(
    All, LoadExtensionError,
    ::testing::Values(ExtensionErrorCase{"picture.gif", "拡張子 .gif の画像形式は処理できません"},
                      ExtensionErrorCase{"README", "拡張子 . の画像形式は処理できません"},
                      ExtensionErrorCase{"v1.2/README", "拡張子 . の画像形式は処理できません"},
                      ExtensionErrorCase{"shot.", "拡張子 . の画像形式は処理できません"},
                      ExtensionErrorCase{"scan.TIFF", "拡張子 .TIFF の画像形式は処理できません"},
                      ExtensionErrorCase{"pic.png.bak", "拡張子 .bak の画像形式は処理できません"}));

struct ForeignCase {
  const char* name;
  const char* text;
};

class LoadForeignPicture : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(LoadForeignPicture, CannotBecomeABitmap) {
  testing::TempDir dir;
  const std::string path = dir / GetParam().name;
  TBitmap b;
  EXPECT_EQ(ErrorOfLoad(b, path), "ファイル " + path + " は開けません");
  testing::WriteFileText(path, "not really");
  EXPECT_EQ(ErrorOfLoad(b, path), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    All, LoadForeignPicture,
    ::testing::Values(ForeignCase{"icon.ico", "TIcon を TBitmap に代入することはできません"},
                      ForeignCase{"art.WMF", "TMetafile を TBitmap に代入することはできません"},
                      ForeignCase{"art.emf", "TMetafile を TBitmap に代入することはできません"}));

TEST(LoadPicture, MissingFileCannotBeOpened) {
  testing::TempDir dir;
  const std::string path = dir / "nothere.png";
  TBitmap b;
  EXPECT_EQ(ErrorOfLoad(b, path), "ファイル " + path + " は開けません");
  EXPECT_EQ(testing::KindOf([&] { LoadPicture(b, path); }), TErrorKind::kInputMissing);
}

TEST(LoadPicture, UndecodableContentGivesTheReadersText) {
  testing::TempDir dir;
  // A head of its type with nothing sound after it reaches the reader; a
  // file that does not even begin as its type is refused on its head.
  struct Content {
    const char* name;
    std::string bytes;
    const char* text;
  };
  for (const Content& c :
       {Content{"bad.png", "\x89PNG\r\n\x1a\nthis is no picture", "PNG の読込に失敗しました: "},
        Content{"bad.bmp", "BMno", "BMP の読込に失敗しました: "},
        Content{"bad.jpg", "\xff\xd8this is no picture", "JPEG の読込に失敗しました: "},
        Content{"no.png", "this is no picture at all", "PNG のヘッダではありません"},
        Content{"no.bmp", "this is no picture at all", "BMP のヘッダではありません"},
        Content{"no.jpg", "this is no picture at all", "JPEG のヘッダではありません"},
        Content{"no.jxl", "this is no picture at all", "JPEG XL のヘッダではありません"},
        Content{"no.webp", "RIFF\x10\0\0\0WAVEfmt ", "WebP のヘッダではありません"},
        Content{"short.png", "\x89P", "PNG のヘッダではありません"}}) {
    const std::string path = dir / c.name;
    testing::WriteFileText(path, c.bytes);
    TBitmap b;
    EXPECT_EQ(ErrorOfLoad(b, path).rfind(path + ": " + c.text, 0), 0u) << ErrorOfLoad(b, path);
    EXPECT_EQ(testing::KindOf([&] { LoadPicture(b, path); }), TErrorKind::kBadInput);
    // A member of an archive is checked the same way.
    EXPECT_EQ(testing::ErrorOf([&] {
                LoadPictureBytes(b, c.name, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                 c.bytes.size());
              }).rfind(std::string(c.name) + ": " + c.text, 0),
              0u);
  }
}

// Stronger than the callers need: a failed load leaves the picture alone.
// A file is refused by its size, or by the size its head claims, before the
// rest of it is read: a sparse file of gigabytes costs neither time nor
// memory. The descriptor's offset tells how much was read.
TEST(LoadPicture, HugeFilesAreRefusedBeforeTheirBodyIsRead) {
  testing::TempDir dir;
  const auto bmp_head = [](int32_t w, int32_t h) {
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    const auto put = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(10, 54);
    put(14, 40);
    put(18, static_cast<uint32_t>(w));
    put(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    return b;
  };
  const std::vector<uint8_t> png_head = {0x89, 'P', 'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0,
                                         0,    13,  'I',  'H',  'D',  'R',  0,    0,    0x4E, 0x20,
                                         0,    0,   0x4E, 0x20, 8,    2,    0,    0,    0};
  struct Case {
    std::string name;
    std::vector<uint8_t> head;
    uint64_t size;  // the file's size, sparse beyond the head
    uint64_t read_at_most;
    const char* text = "大きすぎます";
  };
  const std::vector<Case> cases = {
      {"a.bmp", bmp_head(30000, 30000), UINT64_C(3000000000), 0},  // beyond the file bound
      {"b.bmp", bmp_head(16384, 16384), UINT64_C(3000000000), 0},  // a claim within the bound
      {"c.bmp", bmp_head(40000, 40000), UINT64_C(1500000000), 1 << 20},
      {"d.png", png_head, UINT64_C(100000000), 1 << 20},  // 20000 x 20000
      // A small picture cannot come with a gigabyte, nor zeros pass for a BMP.
      {"e.bmp", bmp_head(2, 1), UINT64_C(1200000000), 1 << 20},
      {"zeros.bmp", {}, UINT64_C(1200000000), 1 << 20, "BMP のヘッダではありません"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    testing::WriteFileText(path, std::string(c.head.begin(), c.head.end()));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    int seen = -1;
    TBitmap b;
    const std::string error = testing::ErrorOf([&] {
      LoadPicture(b, path, [&] {
        TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        seen = ::dup(fd.get());
        return fd;
      });
    });
    ASSERT_GE(seen, 0);
    const off_t read = ::lseek(seen, 0, SEEK_CUR);
    ::close(seen);
    EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
    EXPECT_LE(static_cast<uint64_t>(read), c.read_at_most) << c.name;
    EXPECT_EQ(b.Width(), 0);
  }
  // Bytes after a small picture are read and change nothing.
  std::vector<uint8_t> small = bmp_head(2, 1);
  small.resize(54 + 8, 0x40);
  small.resize(5000, 0);
  testing::WriteFileText(dir / "small.bmp", std::string(small.begin(), small.end()));
  TBitmap b;
  LoadPicture(b, dir / "small.bmp");
  EXPECT_EQ(b.Width(), 2);
}

TEST(LoadPicture, FailureLeavesThePicture) {
  testing::TempDir dir;
  const std::string path = dir / "bad.png";
  testing::WriteFileText(path, "junk");
  TBitmap b = Gradient(4, 2);
  const TBitmap before = b;
  EXPECT_EQ(testing::KindOf([&] { LoadPicture(b, path); }), TErrorKind::kBadInput);
  EXPECT_TRUE(testing::SamePixels(b, before));
}

// Pictures read one after the other, each into a fresh TBitmap whose room
// is kept for the next read, come back whole (a smaller after a larger and
// a larger after it, alpha and none), with a fresh buffer for each file and
// with one for all, which holds each file's bytes after its read; a picture
// given to KeepForNextRead is left empty.
TEST(LoadPicture, RoomKeptForTheNextReadServesEveryPicture) {
  testing::TempDir dir;
  std::vector<TBitmap> pictures = {Gradient(40, 30), Gradient(7, 5), Gradient(64, 48)};
  pictures[1].EnableAlpha();
  pictures[1].AlphaLine(2)[3] = 9;
  for (size_t k = 0; k < pictures.size(); ++k) {
    SavePicture(pictures[k], dir / ("p" + std::to_string(k) + ".png"), kPicPng);
  }
  std::vector<uint8_t> file_bytes;
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < pictures.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", picture " << k);
      const std::string path = dir / ("p" + std::to_string(k) + ".png");
      TBitmap b;
      if (round == 0) {
        LoadPicture(b, path);
      } else {
        LoadPicture(b, path, file_bytes);
        EXPECT_EQ(file_bytes, ReadFileBytes(path));
      }
      EXPECT_TRUE(testing::SamePixels(b, pictures[k]));
      EXPECT_EQ(b.HasAlpha(), k == 1);
      KeepForNextRead(std::move(b));
      EXPECT_EQ(b.Width(), 0);  // NOLINT(bugprone-use-after-move): left empty, as told
    }
  }
  ReleaseReadBuffers();
}

TEST(LoadPicture, Pal8BmpKeepsItsFormatUntilAttached) {
  TBitmap b;
  LoadPicture(b, testing::TestDataDir() + "/bmpsuite/g/pal8.bmp");
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  TBitmap reference;
  LoadPicture(reference, testing::TestDataDir() + "/bmpsuite/reference/pal8.png");
  TBmpLines lines(b);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(lines.Lines.size(), 64u);
  EXPECT_TRUE(testing::SamePixels(b, reference));
}

// --- Saving ---------------------------------------------------------------

struct SaveCase {
  uint8_t type;
  const char* name;
  TPixelFormat after;  // of a picture tagged pf8bit
  bool exact;
};

class SavePictureType : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SavePictureType, WritesAndLoadsBack) {
  const SaveCase& c = GetParam();
  testing::TempDir dir;
  const std::string path = dir / c.name;
  TBitmap b = Gradient(33, 17);
  b.SetPixelFormat(TPixelFormat::pf8bit);
  SavePicture(b, path, c.type);
  EXPECT_EQ(b.PixelFormat(), c.after);
  TBitmap back;
  LoadPicture(back, path);
  EXPECT_EQ(back.Width(), 33);
  EXPECT_EQ(back.Height(), 17);
  EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);
  if (c.exact) {
    EXPECT_TRUE(testing::SamePixels(back, b));
  }
}

INSTANTIATE_TEST_SUITE_P(All, SavePictureType,
                         ::testing::Values(SaveCase{kPicBmp, "a.bmp", TPixelFormat::pf24bit, true},
                                           SaveCase{kPicPng, "a.png", TPixelFormat::pf8bit, true},
                                           SaveCase{kPicJpeg, "a.jpg", TPixelFormat::pf8bit, false},
                                           SaveCase{kPicJxl, "a.jxl", TPixelFormat::pf8bit, true},
                                           SaveCase{kPicWebp, "a.webp", TPixelFormat::pf8bit,
                                                    true}));

TEST(SavePicture, ReplacesAnExistingFile) {
  testing::TempDir dir;
  const std::string path = dir / "x.png";
  testing::WriteFileText(path, std::string(100000, 'z'));
  TBitmap b = Gradient(2, 2);
  SavePicture(b, path, kPicPng);
  EXPECT_EQ(testing::ReadFileText(path).substr(1, 3), "PNG");
  EXPECT_LT(testing::ReadFileText(path).size(), 1000u);
}

TEST(SavePicture, OtherCodesWriteNothing) {
  testing::TempDir dir;
  for (const uint8_t type : {uint8_t{0}, uint8_t{4}, uint8_t{255}}) {
    TBitmap b = Gradient(2, 2);
    b.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_NO_THROW(SavePicture(b, dir / "x.bmp", type));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  }
  EXPECT_TRUE(testing::ListDir(dir.path()).empty());
}

TEST(SavePicture, UncreatableFileFails) {
  testing::TempDir dir;
  const std::string path = dir / "no/such/folder/x.png";
  TBitmap b = Gradient(2, 2);
  try {
    SavePicture(b, path, kPicPng);
    FAIL();
  } catch (const VorelError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ファイル " + path + " を作成できません", 0), 0u)
        << e.what();
  }
}

// A picture without pixels cannot be written in any of the formats; the
// save fails with the file's name and leaves no file.
TEST(SavePicture, EmptyPictureFailsWithoutAFile) {
  testing::TempDir dir;
  for (const uint8_t type : {kPicBmp, kPicPng, kPicJpeg, kPicJxl, kPicWebp}) {
    const std::string path = dir / ("empty." + PicTypeName(type));
    TBitmap b;
    b.SetSize(0, 7);
    try {
      SavePicture(b, path, type);
      ADD_FAILURE() << "saved";
    } catch (const VorelError& e) {
      EXPECT_EQ(std::string(e.what()),
                "ファイル " + path + " を作成できません: 幅か高さが 0 の画像は保存できません");
    }
  }
  EXPECT_TRUE(testing::ListDir(dir.path()).empty());
}

// The table of picture types is what every other list follows: each code
// is found again by its name and by each of its extensions in any case, and
// each lossless type's writer gives back every pixel through its reader.
TEST(PictureTypes, EachTypeIsFoundByItsExtensionsAndReadsWhatItWrites) {
  const TBitmap picture = testing::RandomPicture(13, 7, 5);
  std::vector<uint8_t> codes;
  for (const TPictureType& type : PictureTypes()) {
    codes.push_back(type.Code);
    EXPECT_EQ(PictureTypeOf(type.Code), &type);
    EXPECT_EQ(PicTypeName(type.Code), type.Name);
    ASSERT_FALSE(type.Extensions.empty());
    EXPECT_EQ(type.Extensions[0], "." + AsciiLower(type.Name));
    for (const std::string_view ext : type.Extensions) {
      EXPECT_EQ(PictureTypeForExtension(ext), &type) << ext;
      std::string upper(ext);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(PictureTypeForExtension(upper), &type) << upper;
    }
    if (type.Code == kPicJpeg) continue;  // lossy
    TBitmap back;
    type.Decode(type.Encode(picture, {}).data(), type.Encode(picture, {}).size(), back);
    EXPECT_TRUE(testing::SamePixels(back, picture)) << type.Name;
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{kPicBmp, kPicPng, kPicJpeg, kPicJxl, kPicWebp}));
  for (const char* other : {"", ".", ".gif", ".ico", ".png.", "png", ".jp"}) {
    EXPECT_EQ(PictureTypeForExtension(other), nullptr) << other;
  }
  EXPECT_EQ(PictureTypeOf(kPicNone), nullptr);
  EXPECT_EQ(PictureTypeOf(4), nullptr);
}

// Every reader looks for a cancel as it goes, row band by row band (or
// slice by slice, stage by stage), not only before it starts: a cancel asked
// at a look in the middle of the read ends it with CancelledError, and the
// same bytes decode once the cancel is cleared.
TEST(ReadersSeeACancel, InTheMiddleOfTheRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    void (*decode)(const uint8_t*, size_t, TBitmap&);
    int32_t height;
  };
  const TBitmap tall = testing::RandomPicture(16, 4096, 7u);
  const TBitmap square = testing::RandomPicture(300, 300, 8u);
  TBitmap rgba = testing::RandomPicture(16, 4096, 9u);
  rgba.EnableAlpha();
  for (int32_t y = 0; y < rgba.Height(); ++y) {
    std::memset(rgba.AlphaLine(y), y % 255, static_cast<size_t>(rgba.Width()));
  }
  const std::vector<uint8_t> png = EncodePng(tall);
  const Case cases[] = {
      {"png", png, DecodePng, 4096},
      {"png through libpng", png, DecodePngWithLibpng, 4096},
      {"png with alpha through libpng", EncodePng(rgba), DecodePngWithLibpng, 4096},
      {"bmp", EncodeBmp(tall), DecodeBmp, 4096},
      {"jpeg", EncodeJpeg(tall), DecodeJpeg, 4096},
      {"jxl", EncodeJxl(square, kMinJxlEffort), DecodeJxl, 300},
      {"webp", EncodeWebp(square), DecodeWebp, 300},
      {"webp with alpha", EncodeWebp(rgba), DecodeWebp, 4096},
  };
  for (const Case& c : cases) {
    int64_t looks = 0;
    {
      const testing::CancelAtLook count(0);
      TBitmap out;
      c.decode(c.bytes.data(), c.bytes.size(), out);
      looks = count.Looks();
    }
    EXPECT_GE(looks, 3) << c.name;
    {
      const testing::CancelAtLook cancel(looks / 2 + 1);
      TBitmap out;
      EXPECT_THROW(c.decode(c.bytes.data(), c.bytes.size(), out), CancelledError) << c.name;
    }
    TBitmap out;
    c.decode(c.bytes.data(), c.bytes.size(), out);
    EXPECT_EQ(out.Height(), c.height) << c.name;
  }
}

// What reading a picture takes, from the head of its file: the picture (an
// alpha plane unless the head rules one out) and each reader's working
// memory by its rule. A head that states no size tells nothing.
TEST(ReadCostTest, EachReaderTellsItsWorkingMemoryFromTheHead) {
  const TBitmap picture = testing::RandomPicture(40, 30, 5);
  TBitmap clear = picture;
  clear.EnableAlpha();
  clear.AlphaLine(0)[0] = 0;
  constexpr uint64_t kPixels = 40 * 30;
  const std::string jpeg = testing::ReadFileText(testing::TestDataDir() + "/jpeg/testorig.jpg");
  std::string progressive = jpeg;
  progressive[progressive.find("\xff\xc0")] = '\xff';
  progressive[progressive.find("\xff\xc0") + 1] = '\xc2';  // SOF0 becomes SOF2
  // testorig.jpg: 227 x 149, 4:2:0. libjpeg's rows: three bytes of a
  // 16-row band of each component and a 4-byte row; a progressive file
  // keeps 128 bytes of coefficients for each block: 29 x 19 luma blocks,
  // 15 x 10 of each chroma.
  constexpr uint64_t kJpegRows = 3 * 227 * 16 * 3 + 4 * 227;
  constexpr uint64_t kCoefficients = (29 * 19 + 2 * 15 * 10) * 128;
  const auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<TReadCost> cost;
  };
  const std::vector<Case> cases = {
      {"a.bmp", bytes(EncodeBmp(picture)), TReadCost{3 * kPixels, 0}},
      // The fast reader inflates the rows whole, with their filter bytes.
      {"a.png", bytes(EncodePng(picture)), TReadCost{3 * kPixels, (40 * 3 + 1) * 30}},
      {"a.png", bytes(EncodePng(clear)), TReadCost{4 * kPixels, (40 * 4 + 1) * 30}},
      // An interlaced file goes to libpng, which combines its passes whole.
      {"i.png", testing::ReadFileText(testing::TestDataDir() + "/pngsuite/png/basi2c08.png"),
       TReadCost{3 * 32 * 32, 4 * (32 * 8 + 1) + 4 * 32 * 32}},
      {"a.jpg", jpeg, TReadCost{3 * 227 * 149, kJpegRows}},
      {"p.jpg", progressive, TReadCost{3 * 227 * 149, kJpegRows + kCoefficients}},
      {"a.jxl", bytes(EncodeJxl(picture)),
       TReadCost{3 * kPixels, (UINT64_C(48) << 20) + 3 * kPixels / 8}},
      // With alpha, the RGBA picture it is decoded into too.
      {"c.jxl", bytes(EncodeJxl(clear)),
       TReadCost{4 * kPixels, (UINT64_C(48) << 20) + 3 * kPixels / 8 + 4 * kPixels}},
      // Lossless: libwebp's ARGB picture; with alpha, the BGRA one too.
      // An opaque one comes without an alpha plane, as its head tells.
      {"a.webp", bytes(EncodeWebp(picture)), TReadCost{3 * kPixels, 40 * 4 * 64 + 4 * kPixels}},
      {"c.webp", bytes(EncodeWebp(clear)), TReadCost{4 * kPixels, 40 * 4 * 64 + 8 * kPixels}},
      {"cut.png", bytes(EncodePng(picture)).substr(0, 20), std::nullopt},
      {"a.gif", bytes(EncodePng(picture)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* head = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const std::optional<TReadCost> cost = ReadCostOf(c.name, head, c.bytes.size());
    ASSERT_EQ(cost.has_value(), c.cost.has_value());
    if (!cost) continue;
    EXPECT_EQ(cost->PictureBytes, c.cost->PictureBytes);
    EXPECT_EQ(cost->WorkBytes, c.cost->WorkBytes);
    testing::TempDir dir;
    testing::WriteFileText(dir / c.name, c.bytes);
    EXPECT_EQ(ReadCostOfFile(dir / c.name), cost);
  }
}

// What each writer holds beside the picture, by its measured rule (see the
// formats' headers): the table the decoder and the encoder reserve before a
// picture or a part is written. A type that writes nothing, or an empty
// picture, takes nothing.
TEST(WriteCostTest, EachWriterTellsItsWorkingMemory) {
  constexpr uint64_t kMiB = UINT64_C(1) << 20;
  constexpr uint64_t kPixels = 1000 * 500;
  TPictureOptions quick;
  quick.QuickPng = true;
  TPictureOptions pieces = quick;
  pieces.QuickPngInPieces = true;
  TPictureOptions optimized;
  optimized.OptimizePng = true;
  const auto effort = [](int e) {
    TPictureOptions o;
    o.JxlEffort = e;
    return o;
  };
  struct Case {
    const char* what;
    uint8_t type;
    bool alpha;
    TPictureOptions options;
    uint64_t bytes;
  };
  const std::vector<Case> cases = {
      {"bmp", kPicBmp, false, {}, 3000 * 500 + kMiB},
      {"bmp with alpha", kPicBmp, true, {}, 4000 * 500 + kMiB},
      {"png", kPicPng, false, {}, 7 * kPixels + 2 * kMiB},
      {"png with alpha", kPicPng, true, {}, 9 * kPixels + 2 * kMiB},
      {"quick png", kPicPng, true, quick, 14 * kPixels + 4 * kMiB},
      // Below kQuickPngParallelBytes of rows, in one go all the same.
      {"quick png, small, in pieces", kPicPng, true, pieces, 14 * kPixels + 4 * kMiB},
      {"optimised png", kPicPng, false, optimized, 14 * kPixels + 8 * kMiB},
      {"jpeg", kPicJpeg, true, {}, 2 * kPixels + 4 * kMiB},
      {"jxl", kPicJxl, false, {}, 76 * kPixels + 16 * kMiB},
      {"jxl with alpha", kPicJxl, true, {}, 96 * kPixels + 16 * kMiB},
      {"jxl effort 1", kPicJxl, true, effort(1), 96 * kPixels + 16 * kMiB},
      {"jxl effort 7", kPicJxl, true, effort(7), 108 * kPixels + 16 * kMiB},
      {"jxl effort 8", kPicJxl, false, effort(8), 120 * kPixels + 16 * kMiB},
      {"jxl effort 9", kPicJxl, true, effort(9), 196 * kPixels + 16 * kMiB},
      {"webp", kPicWebp, true, {}, 36 * kPixels + 12 * kMiB},
      {"nothing", kPicNone, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WriteWorkBytesOf(c.type, 1000, 500, c.alpha, c.options), c.bytes);
    EXPECT_EQ(WriteWorkBytesOf(c.type, 0, 500, c.alpha, c.options), 0u);
  }
  EXPECT_EQ(WriteWorkBytesOf(kPicPng, 2048, 1024, true, pieces),
            18 * UINT64_C(2048) * 1024 + 8 * kMiB);
  // Rows beyond what the quick writer takes in one go are streamed by
  // EncodePng, and counted as such.
  EXPECT_EQ(WriteWorkBytesOf(kPicPng, 4096, 4096, true, quick),
            9 * UINT64_C(4096) * 4096 + 2 * kMiB);
  // Every writer's estimate holds the file it returns, noise being the
  // largest.
  TBitmap noise = testing::RandomPicture(300, 200, 9);
  noise.EnableAlpha();
  for (int32_t y = 0; y < noise.Height(); ++y) {
    for (int32_t x = 0; x < noise.Width(); ++x)
      noise.AlphaLine(y)[x] = static_cast<uint8_t>(x * 7 + y);
  }
  for (const TPictureType& type : PictureTypes()) {
    for (const TPictureOptions& options : {TPictureOptions{}, quick, optimized}) {
      SCOPED_TRACE(type.Name);
      const TEncodedPicture encoded = EncodePicture(noise, type.Code, options);
      ASSERT_TRUE(encoded.Error.empty()) << encoded.Error;
      EXPECT_GE(WriteWorkBytesOf(type.Code, 300, 200, true, options), encoded.Bytes.size());
    }
  }
}

}  // namespace
}  // namespace vorel
