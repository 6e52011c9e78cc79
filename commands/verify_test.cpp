#include "commands/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/encode_command.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "definition/vorel_info.h"
#include "encoder/encoder_test_support.h"
#include "raster/picture_file.h"
#include "tests/testing/error_of.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::FillRect;
using ::vorel::testing::HookRecorder;
using ::vorel::testing::KindOf;
using ::vorel::testing::Noise;
using ::vorel::testing::TempDir;

class VerifyRunFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TBitmap a = Noise(6, 6, 1);
    TBitmap b = a;
    FillRect(b, 1, 2, 2, 2, {0, 0, 0});
    for (auto [name, picture] :
         std::vector<std::pair<std::string, TBitmap>>{{"a.png", a}, {"b.png", b}}) {
      SavePicture(picture, in_ / name, kPicPng);
      inputs_.push_back(in_ / name);
    }
    HookRecorder quiet;
    ASSERT_TRUE(EncodePictures(inputs_, out_.path(), rule_, 0.2, TSaveInfo{kPicPng, false}));
  }
  TempDir in_, out_;
  std::vector<std::string> inputs_;
  TSimFuncInfo rule_{0, 0};
};

TEST_F(VerifyRunFolderTest, GoodRunFolderHasNoFailures) {
  EXPECT_TRUE(VerifyRunFolder(out_.path(), inputs_, rule_).empty());
}

TEST_F(VerifyRunFolderTest, NamesThePictureAndTheFirstDifferentPixel) {
  // Picture b's difference part, repainted: b no longer comes back.
  TBitmap wrong;
  wrong.SetSize(2, 2);
  SavePicture(wrong, out_ / "1.PNG", kPicPng);
  const auto failures = VerifyRunFolder(out_.path(), inputs_, rule_);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Picture, 1);
  EXPECT_EQ(failures[0].Path, inputs_[1]);
  EXPECT_EQ(failures[0].What, TVerifyFailure::Kind::kPixel);
  EXPECT_EQ(failures[0].X, 1);
  EXPECT_EQ(failures[0].Y, 2);
  // Under a tolerance wide enough to accept white for black, it passes.
  EXPECT_TRUE(VerifyRunFolder(out_.path(), inputs_, TSimFuncInfo{1, 255}).empty());
}

TEST_F(VerifyRunFolderTest, MissingPartsAndSizes) {
  std::filesystem::remove(out_ / "m1.PNG");
  TBitmap small;
  small.SetSize(3, 3);
  SavePicture(small, out_ / "0.PNG", kPicPng);
  const auto failures = VerifyRunFolder(out_.path(), inputs_, rule_);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].What, TVerifyFailure::Kind::kSize);
  EXPECT_EQ(failures[0].Width, 3);
  EXPECT_EQ(failures[0].ExpectedWidth, 6);
  EXPECT_EQ(failures[1].What, TVerifyFailure::Kind::kMissingParts);
}

// On several workers, with every part kept or none (a budget too small for
// any), every changed input is found, once, and the failures come in input
// order.
TEST(VerifyOnWorkers, FindsEveryChangedInputInOrder) {
  TempDir in, out;
  std::vector<std::string> inputs;
  const TBitmap base = Noise(9, 7, 3);
  for (int i = 0; i < 24; ++i) {
    TBitmap picture = base;
    FillRect(picture, i % 7, i % 5, 2, 2, {static_cast<uint8_t>(i), 0, 0});
    inputs.push_back(in / ("p" + std::to_string(100 + i) + ".png"));
    SavePicture(picture, inputs.back(), kPicPng);
  }
  HookRecorder quiet;
  ASSERT_TRUE(EncodePictures(inputs, out.path(), {0, 0}, 0.2, TSaveInfo{kPicPng, false}));
  const std::vector<int32_t> changed = {0, 5, 6, 17, 23};
  for (const int32_t k : changed) {
    TBitmap picture = testing::Load(inputs[static_cast<size_t>(k)]);
    picture.ScanLine(6)[3 * 8] ^= 1;
    SavePicture(picture, inputs[static_cast<size_t>(k)], kPicPng);
  }
  for (const uint64_t budget : {uint64_t{1}, uint64_t{1} << 30}) {
    const auto failures =
        VerifyRunFolder(out.path(), inputs, TSimFuncInfo{0, 0}, {}, TWorkLimits{budget, 4});
    ASSERT_EQ(failures.size(), changed.size()) << budget;
    for (size_t i = 0; i < changed.size(); ++i) {
      EXPECT_EQ(failures[i].Picture, changed[i]);
      EXPECT_EQ(failures[i].What, TVerifyFailure::Kind::kPixel);
      EXPECT_EQ(failures[i].X, 8);
      EXPECT_EQ(failures[i].Y, 6);
    }
  }
}

// With the digests of the encode's own reading, pictures that come back
// pass without their files (gone here, with transparency in one), and one
// that does not is still compared with its file, pixel by pixel.
TEST(VerifyWithDigests, PassesWithoutTheFilesAndFallsBackOnADifference) {
  TempDir in, out;
  TBitmap a = Noise(6, 6, 1);
  TBitmap b = a;
  FillRect(b, 1, 2, 2, 2, {0, 0, 0});
  b.EnableAlpha();
  b.AlphaLine(4)[3] = 0;
  const std::vector<std::string> inputs = {in / "a.png", in / "b.png"};
  SavePicture(a, inputs[0], kPicPng);
  SavePicture(b, inputs[1], kPicPng);
  HookRecorder quiet;
  TEncodeResult result;
  ASSERT_TRUE(EncodePictures(inputs, out.path(), {0, 0}, 0.2, TSaveInfo{kPicPng, false}, &result,
                             {}, {}, true));
  ASSERT_EQ(result.InputDigests.size(), 2u);
  EXPECT_NE(result.InputDigests[0], result.InputDigests[1]);
  const TWorkLimits limits{0, 2};
  EXPECT_TRUE(
      VerifyRunFolder(out.path(), inputs, {0, 0}, {}, limits, false, result.InputDigests).empty());

  // Both files gone after the encode: by their digests the set gives back
  // what the encode read, so the pictures pass unread.
  std::filesystem::remove(inputs[0]);
  std::filesystem::remove(inputs[1]);
  EXPECT_TRUE(
      VerifyRunFolder(out.path(), inputs, {0, 0}, {}, limits, false, result.InputDigests).empty());
  // Picture 1 with a spoilt digest is read and compared, and passes too.
  SavePicture(b, inputs[1], kPicPng);
  std::vector<TPictureDigest> digests = result.InputDigests;
  digests[1].Low ^= 1;
  EXPECT_TRUE(VerifyRunFolder(out.path(), inputs, {0, 0}, {}, limits, false, digests).empty());
  // Without digests the missing file is an error.
  EXPECT_THROW(VerifyRunFolder(out.path(), inputs, {0, 0}, {}, limits), VorelError);

  // Picture 1's part repainted: its digest no longer matches, and its file
  // names the first differing pixel.
  SavePicture(a, inputs[0], kPicPng);
  TBitmap wrong;
  wrong.SetSize(2, 2);
  SavePicture(wrong, out / "1.PNG", kPicPng);
  const auto failures =
      VerifyRunFolder(out.path(), inputs, {0, 0}, {}, limits, false, result.InputDigests);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Picture, 1);
  EXPECT_EQ(failures[0].What, TVerifyFailure::Kind::kPixel);
  EXPECT_EQ(failures[0].X, 1);
  EXPECT_EQ(failures[0].Y, 2);
}

// A set whose forest is one long route: each picture continues from the
// one before it when rebuilt, and a long route is split among the workers.
// What is found is what rebuilding each picture whole finds: every changed
// input, and after a part is spoilt, every picture whose route draws it.
TEST(VerifyAlongRoutes, FindsWhatWholeRebuildsFind) {
  TempDir in, out;
  std::vector<std::string> inputs;
  TBitmap picture = Noise(100, 6, 5);
  for (int k = 0; k < 45; ++k) {
    FillRect(picture, 2 * k, 2, 2, 2, {static_cast<uint8_t>(5 * k), 0, 255});
    inputs.push_back(in / ("p" + std::to_string(100 + k) + ".png"));
    SavePicture(picture, inputs.back(), kPicPng);
  }
  HookRecorder quiet;
  TEncodeResult result;
  ASSERT_TRUE(EncodePictures(inputs, out.path(), {0, 0}, 0.2, TSaveInfo{kPicPng, false}, &result,
                             {}, {}, true));
  TVorelInfo info;
  info.ReadDefinition(out / "_.vrldef");
  // The routes are deep: the forest is a chain.
  int32_t deepest = 0;
  for (int32_t k = 0; k < info.ObjPics.Count(); ++k) {
    deepest = std::max(deepest, info.ObjPics.Get(k).NumOfOp);
  }
  ASSERT_GT(deepest, 2 * 32 + 1);

  for (const int32_t threads : {1, 4}) {
    const TWorkLimits limits{0, threads};
    EXPECT_TRUE(VerifyRunFolder(out.path(), inputs, {0, 0}, {}, limits).empty());
    EXPECT_TRUE(VerifyRunFolder(out.path(), inputs, {0, 0}, {}, limits, false, result.InputDigests)
                    .empty());
  }

  // Changed inputs, found by comparing with the files.
  const std::vector<int32_t> changed = {3, 31, 32, 44};
  for (const int32_t k : changed) {
    TBitmap p = testing::Load(inputs[static_cast<size_t>(k)]);
    p.ScanLine(5)[3 * 97] ^= 1;
    SavePicture(p, inputs[static_cast<size_t>(k)], kPicPng);
  }
  for (const int32_t threads : {1, 4}) {
    const auto failures = VerifyRunFolder(out.path(), inputs, {0, 0}, {}, TWorkLimits{0, threads});
    ASSERT_EQ(failures.size(), changed.size()) << threads;
    for (size_t i = 0; i < changed.size(); ++i) {
      EXPECT_EQ(failures[i].Picture, changed[i]);
      EXPECT_EQ(failures[i].X, 97);
      EXPECT_EQ(failures[i].Y, 5);
    }
  }

  // The part that the step to picture 20 draws last, turned black: every
  // picture with that part on its route fails, at its first black pixel.
  const TVorelProcInfo& proc = info.ObjPics.Get(20);
  const int32_t spoilt = proc.Ops.Get(proc.NumOfOp - 1).PicID;
  const std::string part_name = info.DivPics.Get(TDivPicIndex(info.DivPics).Find(spoilt)).FileName;
  TBitmap part = testing::Load(out / part_name);
  FillRect(part, 0, 0, part.Width(), part.Height(), {0, 0, 0});
  SavePicture(part, out / part_name, kPicPng);
  std::vector<int32_t> drawing;
  for (int32_t k = 0; k < info.ObjPics.Count(); ++k) {
    const TVorelProcInfo& q = info.ObjPics.Get(k);
    for (int32_t i = 0; i < q.NumOfOp; ++i) {
      if (q.Ops.Get(i).PicID == spoilt) {
        drawing.push_back(k);
        break;
      }
    }
  }
  ASSERT_GT(drawing.size(), 10u);
  for (const int32_t threads : {1, 4}) {
    const auto failures = VerifyRunFolder(out.path(), inputs, {0, 0}, {}, TWorkLimits{0, threads},
                                          false, result.InputDigests);
    std::vector<int32_t> failed;
    for (const TVerifyFailure& f : failures) failed.push_back(f.Picture);
    EXPECT_EQ(failed, drawing) << threads;
  }
}

// The decoder's name rules are part of the check: a picture whose recorded
// name the decoder refuses, or turns into another path, fails as kName
// before its pixels are looked at.
TEST_F(VerifyRunFolderTest, NamesTheDecoderWouldNotGiveBack) {
  const std::string folder = ExtractFileName(in_.path());
  const std::string def = out_ / "_.vrldef";
  const std::string text = testing::ReadFileText(def);
  for (const std::string& recorded :
       {std::string("..\\a.png"), std::string("c:\\a.png"), folder + "\\sub\\a.png",
        std::string("other\\a.png"), folder + "\\A.png"}) {
    std::string changed = text;
    const std::string from = "FileName=" + folder + "\\a.png";
    ASSERT_NE(changed.find(from), std::string::npos);
    changed.replace(changed.find(from), from.size(), "FileName=" + recorded);
    testing::WriteFileText(def, changed);
    const auto failures = VerifyRunFolder(out_.path(), inputs_, rule_);
    ASSERT_EQ(failures.size(), 1u) << recorded;
    EXPECT_EQ(failures[0].Picture, 0);
    EXPECT_EQ(failures[0].What, TVerifyFailure::Kind::kName);
    EXPECT_EQ(failures[0].Name, recorded);
  }
  testing::WriteFileText(def, text);
  EXPECT_TRUE(VerifyRunFolder(out_.path(), inputs_, rule_).empty());
}

// A run folder held by its descriptor is checked where it is, whatever now
// lies under its path: here a folder of other parts put in its place.
TEST_F(VerifyRunFolderTest, AHeldRunFolderIsCheckedWhereverItsPathLeads) {
  TempDir out;
  TEncodeSettings settings;
  settings.Inputs = inputs_;
  settings.OutputFolder = out.path();
  settings.Match = rule_;
  settings.Save.PicType = kPicPng;
  HookRecorder quiet;
  const TEncodeResult result = RunEncode(settings);
  ASSERT_NE(result.Held, nullptr);
  ASSERT_EQ(std::rename(result.RunFolder.c_str(), (out / "moved").c_str()), 0);
  std::filesystem::create_directory(result.RunFolder);
  for (const auto& e : std::filesystem::directory_iterator(out / "moved")) {
    std::filesystem::copy(e.path(), result.RunFolder + "/" + e.path().filename().string());
  }
  TBitmap wrong;
  wrong.SetSize(2, 2);
  SavePicture(wrong, result.RunFolder + "/1.PNG", kPicPng);
  EXPECT_TRUE(VerifyRunFolder(*result.Held, inputs_, rule_).empty());
  EXPECT_EQ(VerifyRunFolder(result.RunFolder, inputs_, rule_).size(), 1u);
}

TEST_F(VerifyRunFolderTest, DefinitionThatDoesNotFitTheInputsIsAnError) {
  EXPECT_EQ(KindOf([&] { VerifyRunFolder(out_.path(), {inputs_[0]}, rule_); }),
            TErrorKind::kBadInput);
  std::filesystem::remove(out_ / "_.vrldef");
  EXPECT_EQ(KindOf([&] { VerifyRunFolder(out_.path(), inputs_, rule_); }),
            TErrorKind::kInputMissing);
}

}  // namespace
}  // namespace vorel
