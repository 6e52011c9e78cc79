// The fast encoder and decoder (picture cache, blocks beyond the budget,
// workers, vectorised loops) against the straightforward strategy: the run
// folders, the decoded pictures, every progress report, beep and message,
// the counts and the errors must be the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bench/set_generator.h"
#include "commands/decode_command.h"
#include "commands/encode_command.h"
#include "common/error.h"
#include "common/file_system.h"
#include "raster/picture_file.h"
#include "tests/reference/reference.h"
#include "tests/testing/error_of.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

namespace fs = std::filesystem;
using ::vorel::testing::ErrorOf;
using ::vorel::testing::HookRecorder;
using ::vorel::testing::ListDir;
using ::vorel::testing::RandomPicture;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::TempDir;
using ::vorel::testing::WriteFileText;

// Every file below folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const std::string& name : ListDir(folder, true)) {
    if (fs::is_regular_file(folder + "/" + name)) out[name] = ReadFileText(folder + "/" + name);
  }
  return out;
}

// Three generated sets of different sizes (the second one's pictures coming
// between the first one's), sprites with transparency of the first one's
// size, a picture with a hole and its opaque copy, a JPEG, a BMP copy and
// one picture twice.
std::vector<std::string> MakeInputs(const TempDir& dir) {
  const std::vector<std::string> a = bench::WriteSet({40, 30, 2, 3, 5}, dir / "a", 2);
  const std::vector<std::string> b = bench::WriteSet({23, 37, 3, 2, 6}, dir / "b", 2);
  // Large enough for the shared tiles to pay, unlike the two sets above,
  // which are compared whole.
  const std::vector<std::string> c = bench::WriteSet({160, 100, 3, 3, 9}, dir / "c", 2);
  std::vector<std::string> inputs;
  for (size_t i = 0; i < a.size(); ++i) {
    inputs.push_back(a[i]);
    if (i < b.size()) inputs.push_back(b[i]);
  }
  inputs.insert(inputs.end(), c.begin(), c.end());
  const std::vector<std::string> d = bench::WriteSet({40, 30, 2, 2, 4, true}, dir / "d", 2);
  inputs.insert(inputs.end(), d.begin(), d.end());
  // A picture with a clear hole, the hub of its opaque copy, which its step
  // rebuilds opaque.
  TBitmap picture = RandomPicture(9, 7, 3);
  ForceDirectories(dir / "e");
  SavePicture(picture, dir / "e/opaque.png", kPicPng);
  picture.EnableAlpha();
  for (int32_t y = 2; y < 4; ++y) {
    for (int32_t x = 3; x < 6; ++x) picture.AlphaLine(y)[x] = 0;
  }
  SavePicture(picture, dir / "e/hole.png", kPicPng);
  inputs.push_back(dir / "e/hole.png");
  inputs.push_back(dir / "e/opaque.png");
  LoadPicture(picture, a[4]);
  SavePicture(picture, dir / "a/copy.bmp", kPicBmp);
  inputs.push_back(dir / "a/copy.bmp");
  SavePicture(picture, dir / "a/photo.jpg", kPicJpeg);
  inputs.push_back(dir / "a/photo.jpg");
  inputs.push_back(a[0]);
  return inputs;
}

// The reference's request for the decode of settings.
reference::TDecodeRequest RequestOf(const TDecodeSettings& settings) {
  reference::TDecodeRequest request;
  request.DefinitionPath = settings.DefinitionPath;
  request.OutputFolder = settings.OutputFolder;
  request.OutputType = settings.OutputType;
  switch (settings.DupPolicy) {
    case TDupPolicy::kRename:
      request.Duplicates = reference::TDuplicates::kRename;
      break;
    case TDupPolicy::kSkip:
      request.Duplicates = reference::TDuplicates::kSkip;
      break;
    case TDupPolicy::kOverwrite:
      request.Duplicates = reference::TDuplicates::kOverwrite;
      break;
    case TDupPolicy::kStop:
      request.Duplicates = reference::TDuplicates::kStop;
      break;
  }
  return request;
}

struct Case {
  const char* name;
  TSimFuncInfo rule;
  double cut_off;
  uint8_t part_type;
  TWorkLimits limits;
  bool drop_alpha = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A budget of 1 byte is raised to three pictures: the set no longer fits
// and the stages read files again in blocks.
constexpr uint64_t kTight = 1;
constexpr uint64_t kSixPictures = 6 * 40 * 30 * 3;

const Case kCases[] = {
    {"Defaults", {0, 5}, 0.2, kPicPng, {}},
    {"DefaultsOneThread", {0, 5}, 0.2, kPicPng, {0, 1}},
    {"DefaultsTightBudget", {0, 5}, 0.2, kPicPng, {kTight, 3}},
    {"DefaultsSixPictures", {0, 5}, 0.2, kPicPng, {kSixPictures, 2}},
    {"NoCutBmp", {0, 0}, 0.0, kPicBmp, {0, 4}},
    {"HighCut", {0, 0}, 0.97, kPicPng, {}},
    {"PerByteTolerance", {1, 6}, 0.2, kPicPng, {}},
    {"PerByteToleranceTightBudget", {1, 6}, 0.0, kPicPng, {kTight, 2}},
    {"SumTolerance", {2, 20}, 0.0, kPicBmp, {0, 3}},
    {"SquareTolerance", {3, 30}, 0.2, kPicPng, {kSixPictures, 0}},
    {"SquareToleranceTightBudget", {3, 255}, 0.0, kPicPng, {kTight, 4}},
    {"NeverMatches", {7, 0}, 0.0, kPicPng, {}},
    {"DropAlpha", {1, 6}, 0.2, kPicPng, {kTight, 2}, true},
};

class IdentityTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    inputs_dir_ = new TempDir;
    inputs_ = new std::vector<std::string>(MakeInputs(*inputs_dir_));
  }
  static void TearDownTestSuite() {
    delete inputs_;
    delete inputs_dir_;
  }
  static TempDir* inputs_dir_;
  static std::vector<std::string>* inputs_;
};
TempDir* IdentityTest::inputs_dir_ = nullptr;
std::vector<std::string>* IdentityTest::inputs_ = nullptr;

TEST_P(IdentityTest, EncodeAndDecodeGiveWhatTheStraightforwardWayGives) {
  const Case& c = GetParam();
  TSaveInfo save{c.part_type, false};
  save.DropAlpha = c.drop_alpha;
  TempDir want_dir, got_dir;
  reference::TEncodeCounts want_result;
  TEncodeResult got_result;
  std::vector<std::string> want_events, got_events;
  {
    HookRecorder hooks;
    ASSERT_TRUE(reference::EncodePictures(*inputs_, want_dir.path(), c.rule, c.cut_off,
                                          {c.part_type, c.drop_alpha}, &want_result));
    want_events = hooks.events;
  }
  {
    HookRecorder hooks;
    ASSERT_TRUE(
        EncodePictures(*inputs_, got_dir.path(), c.rule, c.cut_off, save, &got_result, c.limits));
    got_events = hooks.events;
  }
  EXPECT_EQ(got_events, want_events);
  EXPECT_EQ(Contents(got_dir.path()), Contents(want_dir.path()));
  EXPECT_EQ(got_result.Trees, want_result.Trees);
  EXPECT_EQ(got_result.SizeGroups, want_result.SizeGroups);

  // Decoding the same run folder, as recorded and as BMP.
  for (uint8_t type : {uint8_t{kPicNone}, uint8_t{kPicBmp}}) {
    TempDir want_out, got_out;
    TDecodeSettings settings;
    settings.DefinitionPath = want_dir / "_.vrldef";
    settings.OutputType = type;
    settings.OutputFolder = want_out.path();
    reference::TDecodeCounts want;
    TDecodeResult got;
    {
      HookRecorder hooks;
      want = reference::DecodeDefinition(RequestOf(settings));
      want_events = hooks.events;
    }
    settings.OutputFolder = got_out.path();
    settings.Limits = c.limits;
    {
      HookRecorder hooks;
      got = RunDecode(settings);
      got_events = hooks.events;
    }
    EXPECT_EQ(got_events, want_events);
    EXPECT_EQ(Contents(got.RunFolder), Contents(want.RunFolder));
    EXPECT_EQ(got.SavedPictures, want.SavedPictures);
    EXPECT_EQ(got.SkippedOps, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, IdentityTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

TEST(IdentityToleranceTest, StepsAreTakenAgainstTheParentAsRebuilt) {
  // Chains of pictures a few steps apart: under the tolerance each matches
  // its neighbours only, and a picture two steps from the hub rebuilds from
  // a parent that is not its input (the parent matched the hub and kept the
  // hub's pixels), so its step must be taken against that. One chain steps
  // by 4 in every colour byte; one, of another size, keeps its colours and
  // steps by 4 in alpha up to opaque.
  TempDir dir;
  std::vector<std::string> inputs;
  const TBitmap colours = RandomPicture(12, 9, 7, 20, 200);
  const TBitmap texture = RandomPicture(10, 9, 8);
  for (int k = 0; k < 5; ++k) {
    TBitmap picture = colours;
    for (int32_t y = 0; y < picture.Height(); ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (size_t i = 0; i < picture.Stride(); ++i) row[i] = static_cast<uint8_t>(row[i] + 4 * k);
    }
    inputs.push_back(dir / ("chain" + std::to_string(k) + ".png"));
    SavePicture(picture, inputs.back(), kPicPng);
    picture = texture;
    picture.EnableAlpha();
    for (int32_t y = 0; y < picture.Height(); ++y) {
      for (int32_t x = 0; x < picture.Width(); ++x) {
        picture.AlphaLine(y)[x] = static_cast<uint8_t>(239 + 4 * k);
      }
    }
    inputs.push_back(dir / ("clear" + std::to_string(k) + ".png"));
    SavePicture(picture, inputs.back(), kPicPng);
  }
  for (const TSimFuncInfo rule : {TSimFuncInfo{1, 5}, TSimFuncInfo{2, 14}, TSimFuncInfo{3, 8}}) {
    for (const TWorkLimits& limits : {TWorkLimits{}, TWorkLimits{kTight, 2}}) {
      const int mode = rule.Mode;
      TempDir want_dir, got_dir;
      std::vector<std::string> want_events, got_events;
      {
        HookRecorder hooks;
        ASSERT_TRUE(reference::EncodePictures(inputs, want_dir.path(), rule, 0.2, {kPicPng}));
        want_events = hooks.events;
      }
      {
        HookRecorder hooks;
        ASSERT_TRUE(EncodePictures(inputs, got_dir.path(), rule, 0.2, TSaveInfo{kPicPng, false},
                                   nullptr, limits));
        got_events = hooks.events;
      }
      EXPECT_EQ(got_events, want_events) << mode;
      EXPECT_EQ(Contents(got_dir.path()), Contents(want_dir.path())) << mode;

      TempDir want_out, got_out;
      TDecodeSettings settings;
      settings.DefinitionPath = want_dir / "_.vrldef";
      settings.OutputFolder = want_out.path();
      const reference::TDecodeCounts want = reference::DecodeDefinition(RequestOf(settings));
      settings.OutputFolder = got_out.path();
      settings.Limits = limits;
      const TDecodeResult got = RunDecode(settings);
      EXPECT_EQ(Contents(got.RunFolder), Contents(want.RunFolder)) << mode;
    }
  }
}

// Deletes a file when a given report arrives.
class DeleteOnReport : public TProgressTarget {
 public:
  DeleteOnReport(TProgressTarget* next, std::string path, int32_t phase, int32_t value)
      : next_(next), path_(std::move(path)), phase_(phase), value_(value) {
    SetProgressTarget(this);
  }
  ~DeleteOnReport() override { SetProgressTarget(next_); }
  void OnProgress(int32_t phase, int32_t value) override {
    next_->OnProgress(phase, value);
    if (phase == phase_ && value == value_) fs::remove(path_);
  }

 private:
  TProgressTarget* next_;
  std::string path_;
  int32_t phase_;
  int32_t value_;
};

TEST(IdentityErrorsTest, UnreadableInputIsReportedAsTheStraightforwardWayReportsIt) {
  TempDir dir;
  std::vector<std::string> inputs = bench::WriteSet({20, 10, 2, 2, 1}, dir / "in", 2);
  // The second of two unreadable inputs is never named.
  inputs.insert(inputs.begin() + 2, dir / "in/missing.png");
  WriteFileText(dir / "in/broken.png", "not a picture");
  inputs.insert(inputs.begin() + 3, dir / "in/broken.png");
  for (const TWorkLimits& limits : {TWorkLimits{}, TWorkLimits{kTight, 3}}) {
    TempDir want_dir, got_dir;
    std::vector<std::string> want_events, got_events;
    {
      HookRecorder hooks;
      EXPECT_FALSE(reference::EncodePictures(inputs, want_dir.path(), {0, 5}, 0.2, {kPicPng}));
      want_events = hooks.events;
    }
    {
      // The encoder names the input; the encode command tells the user.
      HookRecorder hooks;
      TEncodeResult result;
      EXPECT_FALSE(EncodePictures(inputs, got_dir.path(), {0, 5}, 0.2, TSaveInfo{kPicPng, false},
                                  &result, limits));
      ShowUnreadableInput(result.UnreadableInput);
      got_events = hooks.events;
    }
    EXPECT_EQ(got_events, want_events);
    EXPECT_TRUE(ListDir(got_dir.path()).empty());
  }
}

TEST(IdentityErrorsTest, PictureGoneAfterTheGroupingBeyondTheBudget) {
  // Read again in blocks, a picture deleted after the grouping fails where
  // the pair-by-pair reading fails, after the same reports.
  TempDir dir;
  const std::vector<std::string> set = bench::WriteSet({20, 10, 2, 3, 1}, dir / "in", 2);
  for (size_t gone : {size_t{0}, size_t{1}, size_t{5}, size_t{8}}) {
    std::vector<std::string> inputs = set;
    const std::string victim = dir / ("in/victim" + std::to_string(gone) + ".png");
    fs::copy_file(set[gone], victim);
    inputs[gone] = victim;
    const int32_t last = static_cast<int32_t>((inputs.size() - 1) * 1000 / inputs.size());
    std::string want_error, got_error;
    std::vector<std::string> want_events, got_events;
    TempDir want_dir, got_dir;
    {
      HookRecorder hooks;
      DeleteOnReport deleter(&hooks, victim, kPhaseGrouping, last);
      want_error = ErrorOf([&] {
        reference::EncodePictures(inputs, want_dir.path(), {0, 5}, 0.2, {kPicPng});
      });
      want_events = hooks.events;
    }
    fs::copy_file(set[gone], victim);
    {
      HookRecorder hooks;
      DeleteOnReport deleter(&hooks, victim, kPhaseGrouping, last);
      got_error = ErrorOf([&] {
        EncodePictures(inputs, got_dir.path(), {0, 5}, 0.2, TSaveInfo{kPicPng, false}, nullptr,
                       TWorkLimits{kTight, 3});
      });
      got_events = hooks.events;
    }
    EXPECT_NE(want_error, "(none)");
    EXPECT_EQ(got_error, want_error) << gone;
    EXPECT_EQ(got_events, want_events) << gone;
    EXPECT_EQ(Contents(got_dir.path()), Contents(want_dir.path())) << gone;
  }
}

TEST(IdentityErrorsTest, DecodePoliciesAndMissingPartsCountAsTheStraightforwardWay) {
  TempDir dir;
  const std::vector<std::string> inputs = bench::WriteSet({30, 20, 2, 2, 3}, dir / "in", 2);
  TempDir run;
  {
    HookRecorder quiet;
    ASSERT_TRUE(EncodePictures(inputs, run.path(), {0, 5}, 0.2, TSaveInfo{kPicPng, false}));
  }
  // Every picture under one name, and one difference picture gone.
  std::string text = ReadFileText(run / "_.vrldef");
  for (size_t at = text.find("FileName=in\\"); at != std::string::npos;
       at = text.find("FileName=in\\", at + 1)) {
    text.replace(at, text.find("\r\n", at) - at, "FileName=in\\x.png");
  }
  WriteFileText(run / "_.vrldef", text);
  fs::remove(run / "1.PNG");
  for (TDupPolicy policy :
       {TDupPolicy::kRename, TDupPolicy::kSkip, TDupPolicy::kOverwrite, TDupPolicy::kStop}) {
    TempDir want_out, got_out;
    TDecodeSettings settings;
    settings.DefinitionPath = run / "_.vrldef";
    settings.DupPolicy = policy;
    settings.OutputFolder = want_out.path();
    reference::TDecodeCounts want;
    TDecodeResult got;
    std::vector<std::string> want_events, got_events;
    {
      HookRecorder hooks;
      want = reference::DecodeDefinition(RequestOf(settings));
      want_events = hooks.events;
    }
    settings.OutputFolder = got_out.path();
    settings.Limits = {kTight, 3};
    {
      HookRecorder hooks;
      got = RunDecode(settings);
      got_events = hooks.events;
    }
    const int p = static_cast<int>(policy);
    EXPECT_EQ(got_events, want_events) << p;
    EXPECT_EQ(Contents(got.RunFolder), Contents(want.RunFolder)) << p;
    EXPECT_EQ(got.SavedPictures, want.SavedPictures) << p;
    EXPECT_EQ(got.SkippedOps, want.SkippedOps) << p;
    EXPECT_GT(got.SkippedOps, 0) << p;
    EXPECT_EQ(got.SkippedPictures, want.SkippedPictures) << p;
    EXPECT_EQ(got.DuplicatesSkipped, want.DuplicatesSkipped) << p;
    EXPECT_EQ(got.Stopped, want.Stopped) << p;
  }

  // A run folder that cannot be written: the same error, at the same point.
  TDecodeSettings settings;
  settings.DefinitionPath = run / "_.vrldef";
  settings.OutputFolder = inputs[0];  // a file, not a folder
  std::vector<std::string> want_events, got_events;
  std::string want_error, got_error;
  {
    HookRecorder hooks;
    want_error = ErrorOf([&] { reference::DecodeDefinition(RequestOf(settings)); });
    want_events = hooks.events;
  }
  {
    HookRecorder hooks;
    got_error = ErrorOf([&] { RunDecode(settings); });
    got_events = hooks.events;
  }
  EXPECT_NE(want_error, "(none)");
  EXPECT_EQ(got_error, want_error);
  EXPECT_EQ(got_events, want_events);
}

}  // namespace
}  // namespace vorel
