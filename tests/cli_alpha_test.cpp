// Pictures with transparency through vorel encode and decode: every pixel
// comes back with its alpha, in every input and part type and under every
// rule; --drop-alpha gives the opaque set byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "raster/pixel_match.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"
#include "tests/testing/vorel_cli.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::Load;
using testing::ProcessResult;
using testing::RandomPicture;
using testing::ReadFileText;
using testing::SamePixels;
using testing::TempDir;
using testing::Vorel;

// A sprite over a clear canvas: colours everywhere, alpha 0 around the
// sprite, partial at its edge, 255 inside.
TBitmap Sprite(int32_t w, int32_t h, uint32_t seed) {
  TBitmap picture = RandomPicture(w, h, seed);
  picture.EnableAlpha();
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const bool inside = x >= 3 && x < w - 3 && y >= 2 && y < h - 2;
      const bool edge = inside && (x == 3 || y == 2);
      picture.AlphaLine(y)[x] = !inside ? 0 : edge ? static_cast<uint8_t>(rng() % 254 + 1) : 255;
    }
  }
  return picture;
}

// Three sprites of one size, the second and third small changes of the
// first (in alpha only, in colour under full transparency, in colour), and
// an opaque picture of the same size.
std::vector<TBitmap> SpriteSet() {
  std::vector<TBitmap> set;
  set.push_back(Sprite(16, 12, 1));
  TBitmap b = set[0];
  b.AlphaLine(5)[6] = 40;
  b.AlphaLine(6)[6] = 0;
  b.ScanLine(0)[0] ^= 0x55;  // a clear pixel's colour
  set.push_back(b);
  TBitmap c = b;
  c.ScanLine(7)[3 * 8] ^= 0x03;  // within a tolerance of 5
  c.ScanLine(8)[3 * 9 + 1] ^= 0x80;
  set.push_back(c);
  set.push_back(RandomPicture(16, 12, 9));
  return set;
}

struct AlphaCase {
  uint8_t input_type;
  const char* extension;
  const char* rule;
  const char* part_type;
};

class AlphaRoundTrip : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(AlphaRoundTrip, EveryPixelComesBackWithItsAlpha) {
  const AlphaCase& c = GetParam();
  TempDir in, out, decoded;
  const std::string folder = in / "sprites";
  std::filesystem::create_directory(folder);
  const std::vector<TBitmap> set = SpriteSet();
  for (size_t k = 0; k < set.size(); ++k) {
    TBitmap picture = set[k];
    SavePicture(picture, folder + "/s" + std::to_string(k) + c.extension, c.input_type);
    ASSERT_TRUE(SamePixels(Load(folder + "/s" + std::to_string(k) + c.extension), set[k])) << k;
  }
  const ProcessResult r = Vorel({"encode", "--progress", "none", "--verify", "--rule", c.rule,
                                 "--part-type", c.part_type, "-o", out.path(), folder});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string run = out / ListDir(out.path())[0];
  const ProcessResult d =
      Vorel({"decode", "--progress", "none", "-o", decoded.path(), run + "/_.vrldef"});
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string back = decoded / (ListDir(decoded.path())[0] + "/sprites");
  TSimFuncInfo rule;
  if (std::string(c.rule) == "a") rule = {1, 5};
  for (size_t k = 0; k < set.size(); ++k) {
    const TBitmap got = Load(back + "/s" + std::to_string(k) + c.extension);
    ASSERT_EQ(got.Width(), set[k].Width());
    ASSERT_EQ(got.HasAlpha(), set[k].HasAlpha()) << k;
    for (int32_t y = 0; y < got.Height(); ++y) {
      for (int32_t x = 0; x < got.Width(); ++x) {
        const uint8_t* a = got.ScanLine(y) + 3 * x;
        const uint8_t* b = set[k].ScanLine(y) + 3 * x;
        EXPECT_TRUE(PixelMatchesWithAlpha(a, got.AlphaAt(x, y), b, set[k].AlphaAt(x, y), rule))
            << k << " at " << x << "," << y;
      }
    }
    if (rule.Mode == 0) {
      EXPECT_TRUE(SamePixels(got, set[k])) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, AlphaRoundTrip,
                         ::testing::Values(AlphaCase{kPicPng, ".png", "exact", "png"},
                                           AlphaCase{kPicPng, ".png", "a", "png"},
                                           AlphaCase{kPicWebp, ".webp", "exact", "jxl"},
                                           AlphaCase{kPicWebp, ".webp", "a", "png"},
                                           AlphaCase{kPicJxl, ".jxl", "exact", "jxl"},
                                           AlphaCase{kPicJxl, ".jxl", "a", "jxl"},
                                           AlphaCase{kPicPng, ".png", "exact", "bmp"},
                                           AlphaCase{kPicBmp, ".bmp", "a", "bmp"}));

// A picture with banded alpha (0, 1, 128, 255) and an opaque copy of its
// colours with one small patch, in groups of several sizes. The copy is
// differenced against the transparent picture from the tiles it is held as,
// into a picture a worker last used for the transparent one: it must come
// back opaque, with every colour, under every thread count.
TEST(AlphaTest, AnOpaqueNearCopyBesideATransparentPictureComesBackOpaque) {
  TempDir in;
  const std::string folder = in / "pair";
  std::filesystem::create_directory(folder);
  std::vector<std::pair<std::string, TBitmap>> expected;
  for (const int32_t w : {40, 33, 70, 96}) {
    const int32_t h = w * 3 / 5;
    TBitmap clear = RandomPicture(w, h, static_cast<uint32_t>(w));
    TBitmap solid = clear;
    for (int32_t y = 8; y < 11; ++y) {
      for (int32_t x = 4; x < 8; ++x) solid.ScanLine(y)[3 * x] ^= 0x5A;
    }
    clear.EnableAlpha();
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t bands[4] = {0, 1, 128, 255};
        clear.AlphaLine(y)[x] = bands[(x + 2 * y) % 4];
      }
    }
    const std::string size = std::to_string(w);
    expected.emplace_back("clear" + size + ".png", clear);
    expected.emplace_back("solid" + size + ".png", solid);
  }
  for (auto& [name, picture] : expected) {
    TBitmap copy = picture;
    SavePicture(copy, folder + "/" + name, kPicPng);
  }
  for (const char* threads : {"1", "2", "8"}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, round " << round);
      TempDir out, decoded;
      const ProcessResult r =
          Vorel({"encode", "-q", "--threads", threads, "-o", out.path(), folder});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string run = out / ListDir(out.path())[0];
      const ProcessResult d =
          Vorel({"decode", "--progress", "none", "-o", decoded.path(), run + "/_.vrldef"});
      ASSERT_EQ(d.status, 0) << d.err;
      const std::string back = decoded / (ListDir(decoded.path())[0] + "/pair");
      for (const auto& [name, picture] : expected) {
        const TBitmap got = Load(back + "/" + name);
        EXPECT_EQ(got.HasAlpha(), picture.HasAlpha()) << name;
        EXPECT_TRUE(SamePixels(got, picture)) << name;
      }
    }
  }
}

// --drop-alpha stores the colours alone: the run folder is byte for byte the
// one of the same pictures saved opaque. A decode to JPEG says how many
// pictures it made opaque.
TEST(AlphaTest, DropAlphaGivesTheOpaqueSetAndJpegSaysWhatItMadeOpaque) {
  TempDir with, without, out1, out2, decoded;
  std::filesystem::create_directory(with / "set");
  std::filesystem::create_directory(without / "set");
  const std::vector<TBitmap> set = SpriteSet();
  for (size_t k = 0; k < set.size(); ++k) {
    TBitmap picture = set[k];
    SavePicture(picture, with / ("set/p" + std::to_string(k) + ".png"), kPicPng);
    picture.DropAlpha();
    SavePicture(picture, without / ("set/p" + std::to_string(k) + ".png"), kPicPng);
  }
  const ProcessResult dropped =
      Vorel({"encode", "-q", "--drop-alpha", "--verify", "-o", out1.path(), with / "set"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  ASSERT_EQ(Vorel({"encode", "-q", "-o", out2.path(), without / "set"}).status, 0);
  const std::string run1 = out1 / ListDir(out1.path())[0];
  const std::string run2 = out2 / ListDir(out2.path())[0];
  ASSERT_EQ(ListDir(run1), ListDir(run2));
  for (const std::string& file : ListDir(run1)) {
    EXPECT_EQ(ReadFileText(run1 + "/" + file), ReadFileText(run2 + "/" + file)) << file;
  }

  TempDir out3;
  ASSERT_EQ(Vorel({"encode", "-q", "-o", out3.path(), with / "set"}).status, 0);
  const std::string run3 = out3 / ListDir(out3.path())[0];
  const ProcessResult d = Vorel(
      {"decode", "--progress", "none", "--type", "jpg", "-o", decoded.path(), run3 + "/_.vrldef"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err.rfind("vorel: 3 picture(s) with transparency saved as JPEG, which holds none: "
                        "they are opaque\n",
                        0),
            0u)
      << d.err;
}

}  // namespace
}  // namespace vorel
