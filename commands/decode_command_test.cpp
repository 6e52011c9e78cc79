#include "commands/decode_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands_test_support.h"
#include "commands/encode_command.h"
#include "common/hooks.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::CaseTwinInputs;
using testing::HookRecorder;
using testing::PngEncode;
using testing::TempDir;

// Two pictures recorded as "a\x.png" and "A\x.png" take one file name on
// decode: under the stop policy the command tells the user, over the main
// window, and keeps the first picture.
TEST(RunDecodeTest, TheStopAtATakenNameIsShownOnce) {
  TempDir in, out;
  const TEncodeResult set = RunEncode(PngEncode(CaseTwinInputs(in), out.path()));
  ASSERT_TRUE(set.Completed);

  TempDir decoded;
  TDecodeSettings settings;
  settings.DefinitionPath = set.RunFolder + "/_.vrldef";
  settings.OutputFolder = decoded.path();
  settings.DupPolicy = TDupPolicy::kStop;
  HookRecorder hooks;
  const TDecodeResult result = RunDecode(settings);
  EXPECT_TRUE(result.Stopped);
  EXPECT_EQ(result.SavedPictures, 1);
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].caption, "エラー");
  EXPECT_EQ(hooks.messages[0].text, "ファイル名が重複しているため，デコードを中止します");
  EXPECT_EQ(hooks.messages[0].owner, TMessageOwner::kMainWindow);

  // Any other policy goes on without a word.
  settings.DupPolicy = TDupPolicy::kRename;
  HookRecorder quiet;
  EXPECT_EQ(RunDecode(settings).SavedPictures, 2);
  EXPECT_TRUE(quiet.messages.empty());
}

}  // namespace
}  // namespace vorel
