#include "encoder/shared_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "definition/vorel_info.h"
#include "encoder/encode_pictures.h"
#include "encoder/encoder_test_support.h"
#include "raster/picture_file.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::At;
using ::vorel::testing::HookRecorder;
using ::vorel::testing::ListDir;
using ::vorel::testing::Load;
using ::vorel::testing::Noise;
using ::vorel::testing::Pixel;
using ::vorel::testing::Put;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;

// Three places over one noisy background, each showing one of three
// figures: every combination is a picture, 27 in all. The first two places
// touch, and the figures of a place differ in size, so regions meet and
// their rectangles overlap. With drift, every picture also carries a small
// change of its own everywhere, which a tolerance rule takes as matching.
std::vector<std::string> ComposedSet(const TempDir& dir, int drift) {
  const TBitmap background = Noise(80, 40, 1);
  const auto figure = [](TBitmap& picture, int32_t x0, int32_t y0, int32_t variant, uint32_t seed) {
    const TBitmap pattern = Noise(16, 20, seed);
    const int32_t w = 10 + 3 * variant, h = 14 + 2 * variant;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        if ((x + y) % 7 == 3) continue;  // holes that keep the background
        Put(picture, x0 + x, y0 + y, At(pattern, x, y));
      }
    }
  };
  std::vector<std::string> inputs;
  for (int32_t i = 0; i < 27; ++i) {
    TBitmap picture = background;
    figure(picture, 2, 4, i % 3, 10 + static_cast<uint32_t>(i % 3));
    figure(picture, 18, 10, (i / 3) % 3, 20 + static_cast<uint32_t>((i / 3) % 3));
    figure(picture, 56, 6, i / 9, 30 + static_cast<uint32_t>(i / 9));
    if (drift != 0) {
      const TBitmap jitter = Noise(80, 40, 100 + static_cast<uint32_t>(i));
      for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 80; ++x) {
          Pixel p = At(picture, x, y);
          const int d = At(jitter, x, y)[0] % (2 * drift + 1) - drift;
          for (uint8_t& c : p) c = static_cast<uint8_t>(std::clamp(c + d, 0, 255));
          Put(picture, x, y, p);
        }
      }
    }
    const std::string path = dir / ("c" + std::to_string(100 + i) + ".png");
    SavePicture(picture, path, kPicPng);
    inputs.push_back(path);
  }
  return inputs;
}

// Sprites with transparency: 27 combinations of three places, each showing
// one of three figures. The first two places touch (the larger sprites reach
// into the pane's cells), so regions meet, their rectangles overlap and are
// drawn through masks. The first place lies over a clear canvas (black,
// alpha 0) and its figures hold opaque pixels, a half-clear shadow and fully
// clear holes of another colour; the figures of the second place have the
// same colours and differ only in alpha (opaque, half-clear, clear); the
// third place's figures are noise at alpha 200 (or none). With an opaque
// canvas the canvas is noise at alpha 255 and the first figure is opaque,
// and the picture of that figure, the opaque pane and no badge has no
// transparency at all, so the group mixes pictures with and without alpha. With drift, every colour
// and alpha byte of every picture moves a little, within a tolerance rule.
std::vector<std::string> SpriteSet(const TempDir& dir, int drift, bool clear_canvas) {
  TBitmap canvas = Noise(80, 40, 3);
  canvas.EnableAlpha();
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      if (clear_canvas) Put(canvas, x, y, {0, 0, 0});
      canvas.AlphaLine(y)[x] = clear_canvas ? 0 : 255;
    }
  }
  const auto sprite = [&](TBitmap& picture, int32_t x0, int32_t y0, int32_t variant) {
    const bool cut_out = clear_canvas || variant != 0;
    const TBitmap pattern = Noise(16, 20, 40 + static_cast<uint32_t>(variant));
    const int32_t w = 10 + 2 * variant, h = 12 + 2 * variant;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t alpha = 255;
        if (cut_out && (x + y) % 5 == 2) alpha = 0;  // a clear hole, its colour kept
        if (cut_out && y >= h - 3) alpha = 96;       // the shadow
        Put(picture, x0 + x, y0 + y, At(pattern, x, y));
        picture.AlphaLine(y0 + y)[x0 + x] = alpha;
      }
    }
  };
  const TBitmap glass = Noise(12, 12, 60);
  const auto pane = [&](TBitmap& picture, int32_t x0, int32_t y0, int32_t variant) {
    static constexpr uint8_t kAlphas[3] = {255, 128, 0};
    for (int32_t y = 0; y < 12; ++y) {
      for (int32_t x = 0; x < 12; ++x) {
        Put(picture, x0 + x, y0 + y, At(glass, x, y));
        picture.AlphaLine(y0 + y)[x0 + x] = kAlphas[variant];
      }
    }
  };
  const auto badge = [](TBitmap& picture, int32_t x0, int32_t y0, int32_t variant) {
    if (variant == 0) return;  // an empty place
    const TBitmap pattern = Noise(14, 14, 70 + static_cast<uint32_t>(variant));
    for (int32_t y = 0; y < 8 + 3 * variant; ++y) {
      for (int32_t x = 0; x < 8 + 3 * variant; ++x) {
        Put(picture, x0 + x, y0 + y, At(pattern, x, y));
        picture.AlphaLine(y0 + y)[x0 + x] = 200;
      }
    }
  };
  std::vector<std::string> inputs;
  for (int32_t i = 0; i < 27; ++i) {
    TBitmap picture = canvas;
    sprite(picture, 6, 4, i % 3);
    pane(picture, 18, 10, (i / 3) % 3);
    badge(picture, 58, 8, i / 9);
    if (drift != 0) {
      const TBitmap jitter = Noise(80, 40, 200 + static_cast<uint32_t>(i));
      for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 80; ++x) {
          const auto move = [&](int value, int channel) {
            const int d = At(jitter, x, y)[static_cast<size_t>(channel)] % (2 * drift + 1) - drift;
            return static_cast<uint8_t>(std::clamp(value + d, 0, 255));
          };
          Pixel p = At(picture, x, y);
          for (uint8_t& c : p) c = move(c, 0);
          Put(picture, x, y, p);
          picture.AlphaLine(y)[x] = move(picture.AlphaLine(y)[x], 1);
        }
      }
    }
    picture.DropAlphaIfOpaque();
    const std::string path = dir / ("a" + std::to_string(100 + i) + ".png");
    SavePicture(picture, path, kPicPng);
    inputs.push_back(path);
  }
  return inputs;
}

// Pictures of independent noise: nothing is shared, so the forest stays.
std::vector<std::string> NoiseSet(const TempDir& dir) {
  std::vector<std::string> inputs;
  for (uint32_t i = 0; i < 5; ++i) {
    const std::string path = dir / ("n" + std::to_string(i) + ".png");
    TBitmap picture = Noise(24, 16, 500 + i);
    SavePicture(picture, path, kPicPng);
    inputs.push_back(path);
  }
  return inputs;
}

struct TEncoded {
  std::string folder;
  uint64_t bytes = 0;
  TVorelInfo info;
};

TEncoded Encode(const std::vector<std::string>& inputs, const TSimFuncInfo& rule, TSaveInfo save,
                int32_t threads, const TempDir& out, const std::string& name) {
  HookRecorder hooks;
  TEncoded run;
  run.folder = out / name;
  std::filesystem::create_directories(run.folder);
  TEncodeResult result;
  EXPECT_TRUE(EncodePictures(inputs, run.folder, rule, 0.2, save, &result, {0, threads}));
  for (const std::string& file : ListDir(run.folder)) {
    run.bytes += ReadFileText(run.folder + "/" + file).size();
  }
  run.info.ReadDefinition(run.folder + "/_.vrldef");
  return run;
}

bool HasSharedPart(const TVorelInfo& info) {
  for (int32_t i = 0; i < info.DivPics.Count(); ++i) {
    if (info.DivPics.Get(i).FileName.rfind("s", 0) == 0) return true;
  }
  return false;
}

// Every picture rebuilt by the decoder's own path, which knows nothing of
// how the parts were laid out, against its input under the rule.
void ExpectDecodes(const TEncoded& run, const std::vector<std::string>& inputs,
                   const TSimFuncInfo& rule) {
  ASSERT_EQ(run.info.ObjPics.Count(), static_cast<int32_t>(inputs.size()));
  for (int32_t k = 0; k < run.info.ObjPics.Count(); ++k) {
    const TBitmap input = Load(inputs[static_cast<size_t>(k)]);
    TBitmap decoded;
    TComposeStats stats;
    ComposeObjPic(run.folder + "/_.vrldef", run.info, k, decoded, &stats);
    EXPECT_EQ(stats.SkippedOps, 0) << k;
    ASSERT_EQ(decoded.Width(), input.Width());
    ASSERT_EQ(decoded.Height(), input.Height());
    if (IsExactRule(rule)) {
      EXPECT_TRUE(SamePixels(decoded, input)) << inputs[static_cast<size_t>(k)];
      continue;
    }
    // Four channels, a picture without alpha counting as opaque: for two
    // opaque pictures the same as the rule on colours.
    for (int32_t y = 0; y < input.Height(); ++y) {
      for (int32_t x = 0; x < input.Width(); ++x) {
        const Pixel a = At(decoded, x, y), b = At(input, x, y);
        ASSERT_TRUE(PixelMatchesWithAlpha(a.data(), decoded.AlphaAt(x, y), b.data(),
                                          input.AlphaAt(x, y), rule))
            << inputs[static_cast<size_t>(k)] << " at " << x << "," << y;
      }
    }
  }
}

struct Case {
  const char* name;
  TSimFuncInfo rule;
  int drift;
  uint8_t part_type;
  bool optimize;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SharedPartsTest : public ::testing::TestWithParam<Case> {};

// Regions shown by many pictures are stored once: the set comes out well
// under the forest's size and decodes exactly (or within its rule).
TEST_P(SharedPartsTest, ComposedSetSharesItsRegions) {
  const Case& c = GetParam();
  TempDir in, out;
  const std::vector<std::string> inputs = ComposedSet(in, c.drift);
  TSaveInfo save{c.part_type, false};
  save.Optimize = c.optimize;
  const TEncoded forest = Encode(inputs, c.rule, save, 2, out, "forest");
  save.SharedParts = true;
  const TEncoded shared = Encode(inputs, c.rule, save, 2, out, "shared");
  EXPECT_TRUE(HasSharedPart(shared.info));
  EXPECT_LT(shared.bytes, forest.bytes * 3 / 4) << shared.bytes << " against " << forest.bytes;
  ExpectDecodes(shared, inputs, c.rule);
  // One step deep: a Copy of the base, then the regions' operations, each
  // picture showing at most three figures and the cells where two meet.
  for (int32_t k = 0; k < shared.info.ObjPics.Count(); ++k) {
    const TVorelProcInfo& proc = shared.info.ObjPics.Get(k);
    ASSERT_GE(proc.Ops.Count(), 1);
    EXPECT_EQ(proc.Ops.Get(0).Op, kOpCopy);
    EXPECT_EQ(proc.Ops.Get(0).DstPos.X, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, SharedPartsTest,
                         ::testing::Values(Case{"ExactPng", {0, 0}, 0, kPicPng, false},
                                           Case{"ExactBmp", {0, 0}, 0, kPicBmp, false},
                                           Case{"ExactJxl", {0, 0}, 0, kPicJxl, false},
                                           Case{"ExactOptimizedPng", {0, 0}, 0, kPicPng, true},
                                           Case{"ToleranceAPng", {1, 4}, 2, kPicPng, false},
                                           Case{"ToleranceCJxl", {3, 8}, 2, kPicJxl, false}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

struct AlphaCase {
  const char* name;
  TSimFuncInfo rule;
  int drift;
  uint8_t part_type;
  bool clear_canvas;
};

void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

class SharedAlphaPartsTest : public ::testing::TestWithParam<AlphaCase> {};

// A group with transparency is stored by its regions too, on four channels:
// it is chosen for being smaller than its forest, and every picture decodes
// to its input in every colour and alpha byte (within the rule on four
// channels under a tolerance).
TEST_P(SharedAlphaPartsTest, SpriteSetSharesItsRegions) {
  const AlphaCase& c = GetParam();
  TempDir in, out;
  const std::vector<std::string> inputs = SpriteSet(in, c.drift, c.clear_canvas);
  int32_t with_alpha = 0;
  for (const std::string& path : inputs) with_alpha += Load(path).HasAlpha() ? 1 : 0;
  EXPECT_EQ(with_alpha, c.clear_canvas || c.drift != 0 ? 27 : 26);
  TSaveInfo save{c.part_type, false};
  const TEncoded forest = Encode(inputs, c.rule, save, 2, out, "forest");
  save.SharedParts = true;
  const TEncoded shared = Encode(inputs, c.rule, save, 2, out, "shared");
  EXPECT_TRUE(HasSharedPart(shared.info));
  EXPECT_LT(shared.bytes, forest.bytes) << shared.bytes << " against " << forest.bytes;
  ExpectDecodes(shared, inputs, c.rule);
  ExpectDecodes(forest, inputs, c.rule);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SharedAlphaPartsTest,
    ::testing::Values(AlphaCase{"ExactPngClear", {0, 0}, 0, kPicPng, true},
                      AlphaCase{"ExactPngMixed", {0, 0}, 0, kPicPng, false},
                      AlphaCase{"ExactJxlClear", {0, 0}, 0, kPicJxl, true},
                      AlphaCase{"ExactJxlMixed", {0, 0}, 0, kPicJxl, false},
                      AlphaCase{"ExactBmpClear", {0, 0}, 0, kPicBmp, true},
                      AlphaCase{"TolerancePngClear", {1, 4}, 2, kPicPng, true},
                      AlphaCase{"ToleranceJxlMixed", {3, 8}, 2, kPicJxl, false}),
    [](const ::testing::TestParamInfo<AlphaCase>& p) { return std::string(p.param.name); });

// A group where nothing repeats keeps its forest, byte for byte.
TEST(SharedPartsKeepTest, GroupWhereTheForestIsSmallerStaysAForest) {
  TempDir in, out;
  const std::vector<std::string> inputs = NoiseSet(in);
  TSaveInfo save{kPicPng, false};
  const TEncoded forest = Encode(inputs, {0, 0}, save, 2, out, "forest");
  save.SharedParts = true;
  const TEncoded shared = Encode(inputs, {0, 0}, save, 2, out, "shared");
  EXPECT_EQ(ListDir(shared.folder), ListDir(forest.folder));
  for (const std::string& file : ListDir(forest.folder)) {
    EXPECT_EQ(ReadFileText(shared.folder + "/" + file), ReadFileText(forest.folder + "/" + file))
        << file;
  }
}

// A set of two size groups, one of each layout, gives the same bytes at
// one thread and at eight.
TEST(SharedPartsKeepTest, SameBytesAtOneAndEightThreads) {
  TempDir in, out;
  std::vector<std::string> inputs = ComposedSet(in, 0);
  for (const std::string& path : NoiseSet(in)) inputs.push_back(path);
  TSaveInfo save{kPicPng, false};
  save.SharedParts = true;
  const TEncoded one = Encode(inputs, {0, 0}, save, 1, out, "one");
  const TEncoded eight = Encode(inputs, {0, 0}, save, 8, out, "eight");
  EXPECT_TRUE(HasSharedPart(one.info));
  ASSERT_EQ(ListDir(one.folder), ListDir(eight.folder));
  for (const std::string& file : ListDir(one.folder)) {
    EXPECT_EQ(ReadFileText(one.folder + "/" + file), ReadFileText(eight.folder + "/" + file))
        << file;
  }
  ExpectDecodes(one, inputs, {0, 0});
}

}  // namespace
}  // namespace vorel
