/*
 * Feeds CheckEncodeInputs a table of input lists and output folders, and compares the returned
 * code and the recorded message for each row. The directory is listed once at the end to show that
 * no row left anything behind.
 */
#include "commands/encode_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::HookRecorder;
using testing::TempDir;

TEST(CheckEncodeInputsTest, SaysWhyAnEncodeCannotStart) {
  TempDir dir;
  // One byte that is no picture will do, because the check looks at whether the list is empty and
  // not at the files.
  testing::WriteFileText(dir / "a.png", "x");
  const std::string q = "\"" + dir.path();
  struct Case {
    std::vector<std::string> inputs;
    std::string output;
    TEncodeCheck expect;
    std::string text;  // "" for no message
  };
  // The second row has both faults, no inputs and no folder, and so pins the order: the inputs are
  // reported.
  const std::vector<Case> cases = {
      {{}, dir.path(), TEncodeCheck::kNoInputs, "エンコード対象の画像ファイルがありません．"},
      {{}, dir / "nowhere", TEncodeCheck::kNoInputs, "エンコード対象の画像ファイルがありません．"},
      {{dir / "a.png"},
       "",
       TEncodeCheck::kNoOutputFolder,
       "保存先ディレクトリが指定されていません．"},
      {{dir / "a.png"},
       dir / "nowhere",
       TEncodeCheck::kNoOutputFolder,
       "保存先ディレクトリ " + q + "/nowhere\" が見つかりません．"},
      {{dir / "a.png"},
       dir / "a.png",
       TEncodeCheck::kNoOutputFolder,
       "保存先ディレクトリ " + q + "/a.png\" が見つかりません．"},
      // Inputs are not read here: an unreadable picture is the grouping's to report.
      {{dir / "missing.png"}, dir.path(), TEncodeCheck::kOk, ""},
  };
  for (const Case& c : cases) {
    HookRecorder hooks;
    TEncodeSettings settings;
    settings.Inputs = c.inputs;
    settings.OutputFolder = c.output;
    EXPECT_EQ(CheckEncodeInputs(settings), c.expect) << c.output;
    if (c.text.empty()) {
      EXPECT_TRUE(hooks.messages.empty());
      continue;
    }
    ASSERT_EQ(hooks.messages.size(), 1u) << c.output;
    EXPECT_EQ(hooks.messages[0].caption, "エラー");
    EXPECT_EQ(hooks.messages[0].text, c.text);
    EXPECT_EQ(hooks.messages[0].owner, TMessageOwner::kMainWindow);
  }
  // Neither "nowhere" nor a run folder may have been made by the check.
  EXPECT_EQ(testing::ListDir(dir.path()), (std::vector<std::string>{"a.png"}));
}

}  // namespace
}  // namespace vorel
