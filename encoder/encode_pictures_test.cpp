/*
 * Encodes small generated pictures into temporary folders and judges the outcome from outside: by
 * decoding what was written, listing the folder, and checking recorded progress, messages and the
 * counts in TEncodeResult. The parameterised round trip shares one set of input files between its
 * settings, while the other tests build a few pictures of their own. EncodePictures is called with
 * a ready output folder; the RunEncode tests add the run folder, the message to the user and the
 * clean-up after a cancel. Expected part numbers and progress values follow from input order, so
 * adding or moving an input changes them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands/encode_command.h"
#include "common/cancel.h"
#include "common/error.h"
#include "common/hooks.h"
#include "decoder/decoder.h"
#include "definition/vorel_info.h"
#include "encoder/encoder_test_support.h"
#include "raster/picture_file.h"
#include "tests/testing/cancel_at.h"
#include "tests/testing/error_of.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::At;
using ::vorel::testing::CancelAt;
using ::vorel::testing::Drift;
using ::vorel::testing::FillRect;
using ::vorel::testing::HookRecorder;
using ::vorel::testing::KindOf;
using ::vorel::testing::ListDir;
using ::vorel::testing::Load;
using ::vorel::testing::Noise;
using ::vorel::testing::Pixel;
using ::vorel::testing::Put;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;

// Returns the path so that a call can stand inside push_back or an initialiser list. The format
// comes from type, not from the extension in name, so callers keep the two in step.
std::string Save(const TempDir& dir, const std::string& name, TBitmap picture, uint8_t type) {
  SavePicture(picture, dir / name, type);
  return dir / name;
}

// A set with everything the encoder must survive: three sizes (two of them
// each other's transpose), identical copies that force ties, small edited
// regions, a one-pixel change at each corner, changes to black, a picture
// that differs everywhere, a JPEG input, and a long chain of small drifts.
std::vector<std::string> MakeSet(const TempDir& dir) {
  std::vector<std::string> inputs;
  const TBitmap a0 = Noise(16, 12, 11);
  inputs.push_back(Save(dir, "a0.png", a0, kPicPng));
  inputs.push_back(Save(dir, "a1.png", a0, kPicPng));
  inputs.push_back(Save(dir, "a2.bmp", a0, kPicBmp));
  TBitmap a3 = a0;
  // Changes 6 of the 192 pixels. a7 below starts from this picture and fills 12 pixels elsewhere,
  // so it lies 12 pixels from a3 but 18 from a0.
  FillRect(a3, 5, 4, 3, 2, {200, 10, 90});
  inputs.push_back(Save(dir, "a3.png", a3, kPicPng));
  TBitmap a4 = a0;
  for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {15, 0}, {0, 11}, {15, 11}}) {
    Pixel p = At(a4, x, y);
    // Flipping the top bit moves the byte by exactly 128 whatever the noise gave, for example 24
    // to 152 or 231 to 103, so each corner is sure to differ.
    Put(a4, x, y, {static_cast<uint8_t>(p[0] ^ 0x80), p[1], p[2]});
  }
  inputs.push_back(Save(dir, "a4.png", a4, kPicPng));
  TBitmap a5 = a0;
  // Noise bytes start at 24, so black is a real change at both pixels.
  Put(a5, 7, 7, {0, 0, 0});
  Put(a5, 0, 0, {0, 0, 0});
  inputs.push_back(Save(dir, "a5.bmp", a5, kPicBmp));
  inputs.push_back(Save(dir, "a6.png", Noise(16, 12, 12), kPicPng));
  TBitmap a7 = a3;
  FillRect(a7, 10, 1, 2, 6, {3, 3, 3});
  inputs.push_back(Save(dir, "a7.png", a7, kPicPng));

  // The transposed size: a chain where each picture raises one channel by 2.
  TBitmap b = Noise(12, 16, 13);
  inputs.push_back(Save(dir, "b00.png", b, kPicPng));
  for (int k = 1; k <= 12; ++k) {
    for (int32_t y = 0; y < b.Height(); ++y) {
      for (int32_t x = 0; x < b.Width(); ++x) {
        Pixel p = At(b, x, y);
        // The bound keeps the sum inside a byte. Noise ends at 231 and twelve steps of 2 take that
        // to exactly 255, so no pixel of the chain wraps round to a dark value.
        Put(b, x, y, {static_cast<uint8_t>(p[0] < 254 ? p[0] + 2 : 255), p[1], p[2]});
      }
    }
    // Set after the raise, so b16 holds true black here. The six later steps lift the first
    // channel again, to 12 in b22.
    if (k == 6) Put(b, 3, 3, {0, 0, 0});
    inputs.push_back(Save(dir, "b" + std::to_string(k + 10) + ".png", b, kPicPng));
  }

  // A JPEG and an edited lossless copy of what it decodes to.
  inputs.push_back(Save(dir, "c0.jpg", Noise(9, 7, 14), kPicJpeg));
  TBitmap c1 = Load(inputs.back());
  FillRect(c1, 8, 6, 1, 1, {255, 255, 255});
  // The white corner stays at 255 through the clamp while lower bytes rise by one, so c0 and c1
  // differ almost everywhere, but only slightly.
  Drift(c1, 1);
  inputs.push_back(Save(dir, "c1.bmp", c1, kPicBmp));
  return inputs;
}

// mode and tolerance form the comparison rule, cut_off is the least similarity that still links
// two pictures, and part_type is the format of the written parts. The default of optimize lets
// four-value initialisers leave it off.
struct RoundTrip {
  uint8_t mode;
  uint8_t tolerance;
  double cut_off;
  uint8_t part_type;
  bool optimize = false;
};

// GoogleTest finds this overload by argument-dependent lookup. A uint8_t would stream as a
// character, hence the conversions to int.
void PrintTo(const RoundTrip& p, std::ostream* os) {
  *os << "mode " << int{p.mode} << ", tolerance " << int{p.tolerance} << ", cut-off " << p.cut_off
      << ", " << PicTypeName(p.part_type) << (p.optimize ? " optimised" : "");
}

// GoogleTest does not accept a decimal point in a test name, so the cut-off becomes a word. Names
// must also be unique: a second non-zero cut-off in AllRoundTrips would collide on "Cut".
std::string Name(const ::testing::TestParamInfo<RoundTrip>& info) {
  const RoundTrip& p = info.param;
  return "Mode" + std::to_string(p.mode) + "Tol" + std::to_string(p.tolerance) +
         (p.cut_off > 0 ? "Cut" : "NoCut") + PicTypeName(p.part_type) + (p.optimize ? "Opt" : "");
}

// Yields 80 settings: 8 for mode 0, which keeps a single tolerance, and 24 for each of modes 1 to
// 3 (three tolerances, two cut-offs, and three formats plus optimised PNG).
std::vector<RoundTrip> AllRoundTrips() {
  std::vector<RoundTrip> out;
  for (uint8_t mode = 0; mode <= 3; ++mode) {
    for (uint8_t tolerance : {0, 5, 40}) {
      if (mode == 0 && tolerance != 5) continue;  // mode 0 ignores it
      for (double cut_off : {0.2, 0.0}) {
        for (uint8_t type : {kPicPng, kPicBmp, kPicJxl}) {
          out.push_back({mode, tolerance, cut_off, type});
        }
        out.push_back({mode, tolerance, cut_off, kPicPng, true});
      }
    }
  }
  return out;
}

// GoogleTest runs the static set-up once for the whole suite, so the 23 input files are made a
// single time. All settings read the same files and must leave them as they are.
class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {
 protected:
  static void SetUpTestSuite() {
    // The folder has to exist before MakeSet saves into it.
    inputs_dir_ = new TempDir;
    inputs_ = new std::vector<std::string>(MakeSet(*inputs_dir_));
  }
  static void TearDownTestSuite() {
    delete inputs_;
    delete inputs_dir_;
  }
  static TempDir* inputs_dir_;
  static std::vector<std::string>* inputs_;
};
TempDir* RoundTripTest::inputs_dir_ = nullptr;
std::vector<std::string>* RoundTripTest::inputs_ = nullptr;

// Each input is compared with its own decoded picture, not with its neighbour in a tree, so errors
// that add up along a chain are caught. Noise pixels of b00 and b22 lie 24 apart in one channel,
// far beyond a tolerance of 5, though each step between them is only 2.
TEST_P(RoundTripTest, EveryPictureComesBack) {
  const RoundTrip& p = GetParam();
  const TSimFuncInfo rule{p.mode, p.tolerance};
  // Under these settings nothing may be approximated. Otherwise each pixel has to pass the same
  // rule that the encoder was given.
  const bool exact = p.mode == 0 || p.tolerance == 0;
  TempDir out;
  TEncodeResult result;
  HookRecorder hooks;  // keeps the beeps and reports off the terminal
  TSaveInfo save{p.part_type, false};
  save.Optimize = p.optimize;
  ASSERT_TRUE(EncodePictures(*inputs_, out.path(), rule, p.cut_off, save, &result));
  EXPECT_EQ(result.Pictures, static_cast<int32_t>(inputs_->size()));
  EXPECT_EQ(result.SizeGroups, 3);
  // A cut-off of 0 turns no pair away, so each size ends as one tree. At 0.2 the number depends on
  // mode and tolerance and is not pinned.
  if (p.cut_off == 0) {
    EXPECT_EQ(result.Trees, 3);
  }

  const std::string definition = out / "_.vrldef";
  TVorelInfo info;
  info.ReadDefinition(definition);
  ASSERT_EQ(info.NumOfObjPics, static_cast<int32_t>(inputs_->size()));
  // The definition keeps the pictures in input order, so k indexes both lists.
  for (int32_t k = 0; k < info.NumOfObjPics; ++k) {
    const std::string& path = (*inputs_)[static_cast<size_t>(k)];
    TBitmap decoded;
    TComposeStats stats;
    ComposeObjPic(definition, info, k, decoded, &stats);
    EXPECT_EQ(stats.SkippedOps, 0) << path;
    const TBitmap input = Load(path);
    ASSERT_EQ(decoded.Width(), input.Width()) << path;
    ASSERT_EQ(decoded.Height(), input.Height()) << path;
    if (exact) {
      EXPECT_TRUE(SamePixels(decoded, input)) << path;
      continue;
    }
    for (int32_t y = 0; y < input.Height(); ++y) {
      for (int32_t x = 0; x < input.Width(); ++x) {
        const Pixel a = At(decoded, x, y);
        const Pixel b = At(input, x, y);
        ASSERT_TRUE(PixelMatches(a[0], a[1], a[2], b[0], b[1], b[2], rule))
            << path << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, RoundTripTest, ::testing::ValuesIn(AllRoundTrips()), Name);

// R is 5 by 6 against 6 by 5: an equal number of pixels does not put it in their group.
TEST(EncodePicturesTest, ProgressSequenceOfASmallEncode) {
  // P and Q share a size and are linked; R stands alone.
  TempDir in, out;
  TBitmap p = Noise(6, 5, 1);
  TBitmap q = p;
  Put(q, 2, 2, {0, 0, 0});
  const std::vector<std::string> inputs{Save(in, "P.png", p, kPicPng),
                                        Save(in, "Q.png", q, kPicPng),
                                        Save(in, "R.png", Noise(5, 6, 2), kPicPng)};
  HookRecorder hooks;
  ASSERT_TRUE(
      EncodePictures(inputs, out.path(), TSimFuncInfo{0, 5}, 0.2, TSaveInfo{kPicPng, false}));
  // An event reads "progress", phase, value. Phases do not run in numeric order: grouping is 1 and
  // comes before the pair comparison, 0. Values are truncated thousandths, so the second of three
  // pictures gives 1 * 1000 / 3 = 333.
  EXPECT_EQ(hooks.events, (std::vector<std::string>{
                              "progress 1 0", "progress 1 333", "progress 1 666",  // grouping
                              "progress 0 1000",                                   // pair P, Q
                              "progress 2 0",                                      // link P-Q
                              "progress 3 0",                                      // hub P
                              "beep",          // Q's jointer leads to picture 0
                              "progress 3 0",  // Q
                              "progress 3 0",  // R, a group of its own
                              "progress 4 0", "progress 4 333", "progress 4 666", "progress 5 0",
                              "progress 5 333", "progress 5 666"}));
  // Only Q, picture 1, gets a second file, being the one derived from another picture.
  EXPECT_EQ(ListDir(out.path()),
            (std::vector<std::string>{"0.PNG", "1.PNG", "2.PNG", "_.vrldef", "m1.PNG"}));
}

TEST(EncodePicturesTest, UnreadablePictureStopsBeforeAnythingIsWritten) {
  TempDir in, out;
  const std::vector<std::string> inputs{Save(in, "a.png", Noise(3, 3, 1), kPicPng), in / "gone.png",
                                        Save(in, "b.png", Noise(3, 3, 2), kPicPng)};
  HookRecorder hooks;
  TEncodeResult result;
  EXPECT_FALSE(EncodePictures(inputs, out.path(), TSimFuncInfo{0, 5}, 0.2,
                              TSaveInfo{kPicPng, false}, &result));
  EXPECT_EQ(result.UnreadableInput, in / "gone.png");
  // EncodePictures reports the bad input through the result alone; the message to the user comes
  // with RunEncode, tested below.
  EXPECT_TRUE(hooks.messages.empty());
  // The 0 belongs to the first picture. The second would have reported 333, so the failure ended
  // the grouping there.
  EXPECT_EQ(hooks.Values(kPhaseGrouping), std::vector<int32_t>{0});
  EXPECT_TRUE(ListDir(out.path()).empty());
}

// Deletes a file when grouping has reported its last picture.
class DeleteAfterGrouping : public TProgressTarget {
 public:
  // Registers itself, so the encode to be disturbed has to run within this object's lifetime.
  DeleteAfterGrouping(std::string path, int32_t last_value)
      : path_(std::move(path)), last_value_(last_value) {
    SetProgressTarget(this);
  }
  // Clears the target instead of restoring an earlier one, so two of these must not overlap. That
  // is why the first use below has a scope of its own.
  ~DeleteAfterGrouping() override { SetProgressTarget(nullptr); }
  void OnProgress(int32_t phase, int32_t value) override {
    // The removal happens inside the encoder's own report, before the encode goes on. Removing a
    // file that is already gone returns false and does not throw.
    if (phase == kPhaseGrouping && value == last_value_) std::filesystem::remove(path_);
  }

 private:
  std::string path_;
  int32_t last_value_;
};

TEST(EncodePicturesTest, FailuresReachTheCallerWithTheirText) {
  TempDir in;
  const TBitmap a = Noise(4, 4, 1);
  TBitmap b = a;
  Put(b, 1, 1, {0, 0, 0});
  const std::vector<std::string> inputs{Save(in, "x.png", Noise(2, 2, 3), kPicPng),
                                        Save(in, "a.png", a, kPicPng),
                                        Save(in, "b.png", b, kPicPng)};
  {
    // A picture that disappears after the grouping: while the set fits in
    // memory it was decoded once and is not read again, so the encode ends
    // as it would have with the file there. Beyond the budget it is read
    // again, and the encode ends with an error naming it; nothing is
    // written, not even a definition.
    const std::string copy = in / "copy.png";
    std::vector<std::string> with_copy = inputs;
    with_copy.push_back(copy);
    TempDir kept, expected;
    std::filesystem::copy_file(inputs[2], copy);
    // The reference run, with the copy left in place throughout.
    ASSERT_TRUE(EncodePictures(with_copy, expected.path(), TSimFuncInfo{0, 0}, 0.2,
                               TSaveInfo{kPicPng, false}));
    {
      // With four inputs the last picture reports 3 * 1000 / 4 = 750, so this value has to follow
      // the number of inputs.
      DeleteAfterGrouping deleter(copy, 750);
      ASSERT_TRUE(EncodePictures(with_copy, kept.path(), TSimFuncInfo{0, 0}, 0.2,
                                 TSaveInfo{kPicPng, false}));
    }
    EXPECT_EQ(ListDir(kept.path()), ListDir(expected.path()));
    EXPECT_EQ(ReadFileText(kept / "_.vrldef"), ReadFileText(expected / "_.vrldef"));

    TempDir out;
    // The run above removed the copy, so it is put back. Without options copy_file throws if the
    // target exists, so this line also fails if the deletion never took place.
    std::filesystem::copy_file(inputs[2], copy);
    DeleteAfterGrouping deleter(copy, 750);
    try {
      EncodePictures(with_copy, out.path(), TSimFuncInfo{0, 0}, 0.2, TSaveInfo{kPicPng, false},
                     nullptr, TWorkLimits{1, 2});  // room for three pictures only
      ADD_FAILURE() << "no error";
    } catch (const VorelError& e) {
      EXPECT_NE(std::string(e.what()).find(copy), std::string::npos) << e.what();
      EXPECT_EQ(e.Kind(), TErrorKind::kInputMissing);
    }
    EXPECT_TRUE(ListDir(out.path()).empty());
  }
  {
    // A run folder that cannot receive files.
    const std::string blocked = in / "x.png/run";
    EXPECT_EQ(KindOf([&] {
                EncodePictures(inputs, blocked, TSimFuncInfo{0, 0}, 0.2, TSaveInfo{kPicPng, false});
              }),
              TErrorKind::kOutput);
  }
}

TEST(EncodePicturesTest, PartTypeOtherThanPngOrBmpIsRefusedBeforeAnyWork) {
  TempDir in, out;
  const std::vector<std::string> inputs{Save(in, "a.png", Noise(2, 2, 1), kPicPng)};
  std::vector<TSaveInfo> refused;
  for (uint8_t type : std::vector<uint8_t>{kPicNone, kPicJpeg, 4, kPicWebp, 9}) {
    refused.push_back(TSaveInfo{type, false});
  }
  // JXL is not refused as such, since the round trips write it; here it is turned down for the
  // efforts 0 and 10.
  for (int effort : {0, 10}) {
    refused.push_back(TSaveInfo{kPicJxl, false});
    refused.back().Effort = effort;
  }
  for (const TSaveInfo& save : refused) {
    HookRecorder hooks;
    EXPECT_EQ(KindOf([&] {
                EncodePictures(inputs, out.path(), TSimFuncInfo{0, 0}, 0.2, save);
              }),
              TErrorKind::kUsage)
        << int{save.PicType} << " effort " << save.Effort;
    // Not even the first grouping report may appear, so the refusal comes before the input is
    // read.
    EXPECT_TRUE(hooks.events.empty());
  }
  // The folder is shared by all seven refused settings, so one look at the end covers them
  // together.
  EXPECT_TRUE(ListDir(out.path()).empty());
}

TEST(EncodePicturesTest, PairOnTheCutOffIsLinked) {
  // 5 x 1 pictures differing in 4 pixels have similarity 0.2 exactly when
  // computed as the single rounding from extended precision.
  TempDir in;
  const TBitmap a = Noise(5, 1, 1);
  // Plain doubles would fail the first case: 1.0 - 4.0 / 5.0 gives 0.19999999999999996, which is
  // below 0.2 and would leave two trees. With 5 differing pixels the similarity is 0, so the pair
  // stays apart.
  for (int32_t differing : {4, 5}) {
    TBitmap b = a;
    for (int32_t x = 0; x < differing; ++x) Put(b, x, 0, {0, 0, 0});
    const std::vector<std::string> inputs{Save(in, "a.png", a, kPicPng),
                                          Save(in, "b.png", b, kPicPng)};
    TempDir out;
    TEncodeResult result;
    ASSERT_TRUE(EncodePictures(inputs, out.path(), TSimFuncInfo{0, 0}, 0.2,
                               TSaveInfo{kPicPng, false}, &result));
    EXPECT_EQ(result.Trees, differing == 4 ? 1 : 2) << differing;
  }
}

// Both pictures have six pixels, and a cut-off of 0 would link them if they were compared, so only
// the size keeps them apart.
TEST(EncodePicturesTest, DifferentSizesAreStoredWhole) {
  TempDir in, out;
  const std::vector<std::string> inputs{Save(in, "a.png", Noise(3, 2, 1), kPicPng),
                                        Save(in, "b.png", Noise(2, 3, 1), kPicPng)};
  TEncodeResult result;
  ASSERT_TRUE(EncodePictures(inputs, out.path(), TSimFuncInfo{0, 0}, 0.0, TSaveInfo{kPicBmp, false},
                             &result));
  EXPECT_EQ(result.SizeGroups, 2);
  EXPECT_EQ(result.Trees, 2);
  EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"0.BMP", "1.BMP", "_.vrldef"}));
  TVorelInfo info;
  info.ReadDefinition(out / "_.vrldef");
  for (int32_t k = 0; k < 2; ++k) {
    // A picture stored whole is a single copy from the part with its own number. The count is
    // asserted first because Ops.Get(0) needs an entry.
    ASSERT_EQ(info.ObjPics.Get(k).NumOfOp, 1);
    EXPECT_EQ(info.ObjPics.Get(k).Ops.Get(0).Op, kOpCopy);
    EXPECT_EQ(info.ObjPics.Get(k).Ops.Get(0).PicID, k);
  }
}

TEST(RunEncodeTest, MakesANewRunFolderAndCountsWhatItDid) {
  TempDir in, out;
  TBitmap a = Noise(8, 8, 1);
  TBitmap b = a;
  FillRect(b, 2, 2, 2, 2, {0, 0, 0});
  TEncodeSettings settings;
  settings.Inputs = {Save(in, "a.png", a, kPicPng), Save(in, "b.png", b, kPicPng),
                     Save(in, "c.png", Noise(4, 4, 2), kPicPng)};
  settings.OutputFolder = out.path();
  settings.Save.PicType = kPicPng;
  HookRecorder hooks;
  const TEncodeResult first = RunEncode(settings);
  // The same settings again: the second run must get a folder of its own instead of reusing the
  // first.
  const TEncodeResult second = RunEncode(settings);
  EXPECT_TRUE(first.Completed);
  EXPECT_NE(first.RunFolder, second.RunFolder);
  EXPECT_EQ(std::filesystem::path(first.RunFolder).parent_path(), out.path());
  EXPECT_EQ(std::filesystem::path(first.RunFolder).filename().string().substr(0, 6), "Vorel_");
  EXPECT_EQ(first.Pictures, 3);
  EXPECT_EQ(first.SizeGroups, 2);
  // a and b differ in 4 of 64 pixels and share a tree; c has another size and forms the second.
  EXPECT_EQ(first.Trees, 2);
  uint64_t in_bytes = 0, out_bytes = 0;
  for (const auto& f : settings.Inputs) in_bytes += std::filesystem::file_size(f);
  // The iterator does not descend, so the sum relies on a flat run folder. It includes "_.vrldef"
  // as well as the parts.
  for (const auto& e : std::filesystem::directory_iterator(first.RunFolder)) {
    out_bytes += e.file_size();
  }
  EXPECT_EQ(first.InputBytes, in_bytes);
  EXPECT_EQ(first.OutputBytes, out_bytes);

  // An unreadable input leaves no run folder and no error: the user is told
  // which input it was.
  settings.Inputs.push_back(in / "missing.png");
  // The two good runs must have raised no message, so that messages[0] below belongs to the failed
  // one.
  ASSERT_TRUE(hooks.messages.empty());
  const TEncodeResult failed = RunEncode(settings);
  EXPECT_FALSE(failed.Completed);
  EXPECT_FALSE(std::filesystem::exists(failed.RunFolder));
  // These are the folders of the two successful runs.
  EXPECT_EQ(ListDir(out.path()).size(), 2u);
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].caption, "画像読込エラー");
  EXPECT_EQ(hooks.messages[0].text, "\"" + in / "missing.png" + "\" の読込に失敗しました");
  EXPECT_EQ(hooks.messages[0].owner, TMessageOwner::kNone);
  // The result keeps the reason, without the path in front, for the front
  // ends to show beside the message.
  EXPECT_EQ(failed.UnreadableInput, in / "missing.png");
  EXPECT_EQ(failed.UnreadableReason.find(in / "missing.png" + ": "), std::string::npos);
  EXPECT_NE(failed.UnreadableReason.find("は開けません"), std::string::npos)
      << failed.UnreadableReason;
}

// Cancelled in any phase, the run raises CancelledError and takes its run
// folder with it: no part, no "_.vrldef", no empty folder.
TEST(RunEncodeTest, CancelInAnyPhaseLeavesNothing) {
  TempDir in;
  TBitmap a = Noise(8, 8, 1);
  TBitmap b = a;
  FillRect(b, 2, 2, 2, 2, {0, 0, 0});
  TEncodeSettings settings;
  // a and b must share a size: the forest phase reports once per examined pair, so a set without
  // pairs would never reach a cancel in that phase and the encode would run to its end.
  settings.Inputs = {Save(in, "a.png", a, kPicPng), Save(in, "b.png", b, kPicPng),
                     Save(in, "c.png", Noise(4, 4, 2), kPicPng)};
  settings.Save.PicType = kPicPng;
  for (int32_t phase : {kPhaseGrouping, kPhaseSimilarity, kPhaseForest, kPhaseRoutes, kPhaseParts,
                        kPhaseDefinition}) {
    SCOPED_TRACE(phase);
    // A fresh folder per phase, so leftovers show up under the phase that made them.
    TempDir out;
    settings.OutputFolder = out.path();
    CancelAt cancel(phase);
    try {
      RunEncode(settings);
      ADD_FAILURE() << "not cancelled";
    } catch (const CancelledError& e) {
      EXPECT_STREQ(e.what(), "処理を中止しました");
    }
    EXPECT_TRUE(ListDir(out.path()).empty());
  }
  // The flag cleared, the same settings encode.
  TempDir out;
  settings.OutputFolder = out.path();
  // A cancelled run must leave no state behind that stops a later one in the same process.
  EXPECT_TRUE(RunEncode(settings).Completed);
}

}  // namespace
}  // namespace vorel
