/*
 * Checks how input pictures are grouped by exact pixel size, and the check that a picture read
 * again still has its group's size. Each grouping test writes small pictures or broken files to a
 * temporary directory, runs GroupBySize over their paths and compares the flattened groups with
 * nested literals. Progress is seen through a HookRecorder, which is never passed in, so it has to
 * exist before the call it observes. One test takes the overload with workers and a cache, and
 * reads its results from the context.
 */
#include "encoder/size_grouping.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "encoder/encoder_test_support.h"
#include "raster/picture_file.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::HookRecorder;
using ::vorel::testing::Noise;
using ::vorel::testing::TempDir;
using ::vorel::testing::WriteFileText;

using Groups = std::vector<std::vector<std::pair<int32_t, std::string>>>;

// Flattens the nested lists into plain vectors of (Num, Str), so that one EXPECT_EQ covers group
// order, entry order, IDs and paths.
Groups Contents(const TNumAndStrListList& groups) {
  Groups out;
  for (int32_t g = 0; g < groups.Count(); ++g) {
    out.emplace_back();
    for (int32_t e = 0; e < groups.Get(g).Count(); ++e) {
      out.back().emplace_back(groups.Get(g).Get(e).Num, groups.Get(g).Get(e).Str);
    }
  }
  return out;
}

std::string Picture(const TempDir& dir, const std::string& name, int32_t w, int32_t h,
                    uint8_t type) {
  // The noise seed comes from the size alone, so two pictures of one size start from the same
  // pixels: 8x6 gives seed 254, 6x8 gives 194.
  TBitmap b = Noise(w, h, static_cast<uint32_t>(w * 31 + h));
  SavePicture(b, dir / name, type);
  return dir / name;
}

TEST(GroupBySizeTest, GroupsByExactSizeInOrderOfFirstOccurrence) {
  TempDir dir;
  const std::vector<std::string> inputs{
      Picture(dir, "one.png", 8, 6, kPicPng), Picture(dir, "two.bmp", 10, 7, kPicBmp),
      Picture(dir, "three.jpg", 8, 6, kPicJpeg), Picture(dir, "four.png", 10, 7, kPicPng),
      Picture(dir, "five.png", 6, 8, kPicPng)};
  TNumAndStrListList groups;
  HookRecorder hooks;
  ASSERT_TRUE(GroupBySize(inputs, groups));
  EXPECT_EQ(Contents(groups), (Groups{{{0, inputs[0]}, {2, inputs[2]}},
                                      {{1, inputs[1]}, {3, inputs[3]}},
                                      {{4, inputs[4]}}}));
  // Picture i of n reports i * 1000 / n, so five inputs step by 200 and the last report is 800,
  // not 1000.
  EXPECT_EQ(hooks.Values(kPhaseGrouping), (std::vector<int32_t>{0, 200, 400, 600, 800}));
  EXPECT_TRUE(hooks.messages.empty());
}

TEST(GroupBySizeTest, SameFileTwiceGivesTwoEntries) {
  TempDir dir;
  const std::string p = Picture(dir, "p.png", 3, 3, kPicPng);
  TNumAndStrListList groups;
  HookRecorder hooks;
  ASSERT_TRUE(GroupBySize({p, p, p}, groups));
  EXPECT_EQ(Contents(groups), (Groups{{{0, p}, {1, p}, {2, p}}}));
  // The division truncates: 2 * 1000 / 3 gives 666.
  EXPECT_EQ(hooks.Values(kPhaseGrouping), (std::vector<int32_t>{0, 333, 666}));
}

TEST(GroupBySizeTest, EmptyListHasNoGroupsAndNoReports) {
  TNumAndStrListList groups;
  HookRecorder hooks;
  EXPECT_TRUE(GroupBySize({}, groups));
  EXPECT_EQ(groups.Count(), 0);
  EXPECT_TRUE(hooks.events.empty());
}

TEST(GroupBySizeTest, FirstUnreadablePictureIsReportedAndEndsThePass) {
  TempDir dir;
  WriteFileText(dir / "broken.png", "not a picture");
  WriteFileText(dir / "notes.txt", "text");
  // Three kinds of failure: no such file, a picture's extension over other content, and a text
  // file.
  for (const std::string& bad : {dir / "missing.png", dir / "broken.png", dir / "notes.txt"}) {
    const std::vector<std::string> inputs{Picture(dir, "a.png", 4, 4, kPicPng),
                                          Picture(dir, "b.png", 5, 4, kPicPng), bad,
                                          Picture(dir, "c.png", 4, 4, kPicPng)};
    TNumAndStrListList groups;
    HookRecorder hooks;
    // Starts at a value that is no position, so the check below proves that the call wrote it.
    int32_t unreadable = -1;
    EXPECT_FALSE(GroupBySize(inputs, groups, &unreadable)) << bad;
    // Two reports for four inputs: the unreadable picture at position 2 would have been 500 and
    // sends none.
    EXPECT_EQ(unreadable, 2);
    // The encode command tells the user; grouping only stops.
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"progress 1 0", "progress 1 250"}));
    // What was grouped before the failure stays with the caller.
    EXPECT_EQ(Contents(groups), (Groups{{{0, inputs[0]}}, {{1, inputs[1]}}}));
  }
}

// Grouping notes what each input's reader takes beside the picture, as its
// file's head tells (ReadCostOf), for the stages that read it again; the
// reason an input could not be read is kept without its path.
TEST(GroupBySizeTest, NotesEachReadersWorkingMemoryAndTheReasonOfAFailure) {
  TempDir dir;
  WriteFileText(dir / "broken.png", "not a picture");
  const std::vector<std::string> inputs{Picture(dir, "a.png", 8, 6, kPicPng),
                                        Picture(dir, "b.bmp", 8, 6, kPicBmp),
                                        Picture(dir, "c.png", 30, 20, kPicPng), dir / "broken.png"};
  TWorkers workers(2);
  TPictureCache cache(static_cast<int32_t>(inputs.size()), uint64_t{1} << 30);
  TEncodeContext context{cache, workers};
  TNumAndStrListList groups;
  HookRecorder hooks;
  EXPECT_FALSE(GroupBySize(inputs, groups, context));
  // Only the three readable inputs; the broken one has ID 3.
  for (int32_t id = 0; id < 3; ++id) {
    SCOPED_TRACE(inputs[static_cast<size_t>(id)]);
    EXPECT_EQ(cache.ReadWork(id), ReadCostOfFile(inputs[static_cast<size_t>(id)])->WorkBytes);
  }
  // Six rows of 8 pixels at 3 bytes, each with PNG's leading filter byte: 25 * 6 = 150.
  EXPECT_EQ(cache.ReadWork(0), (8 * 3 + 1) * 6u);  // the fast PNG reader's rows
  EXPECT_EQ(cache.ReadWork(1), 0u);
  EXPECT_EQ(context.UnreadableInput, 3);
  EXPECT_EQ(context.UnreadableReason, "PNG のヘッダではありません");
}

TEST(CheckSizeUnchangedTest, OnlyTheGroupsSizePasses) {
  TBitmap picture;
  picture.SetSize(4, 3);
  EXPECT_NO_THROW(CheckSizeUnchanged(picture, 4, 3, "a/p.png"));
  // Wrong width, wrong height, then both swapped: 3x4 has the same pixel count as 4x3 and must
  // still be refused.
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{5, 3}, {4, 2}, {3, 4}}) {
    try {
      CheckSizeUnchanged(picture, w, h, "a/p.png");
      ADD_FAILURE() << w << "x" << h << " passed";
    } catch (const VorelError& e) {
      EXPECT_STREQ(e.what(), "画像 \"a/p.png\" の大きさが読込時と異なります");
    }
  }
}

}  // namespace
}  // namespace vorel
