/*
 * Runs CheckDecodeInputs on small files in a temporary directory and compares both the returned
 * code and the message that HookRecorder caught. One test walks a table of refused and accepted
 * paths; the other carries an accepted definition on into DecodeDefinition to show that passing
 * the check is enough for a decode with nothing to do.
 */
#include "commands/decode_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/hooks.h"
#include "decoder/decoder.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::HookRecorder;
using testing::TempDir;

TEST(CheckDecodeInputsTest, Guards) {
  TempDir dir;
  testing::WriteFileText(dir / "_.vrldef", "VOREL\r\n");
  // Present on disk, so its refusal can only come from the upper-case extension and not from a
  // missing file.
  testing::WriteFileText(dir / "_.VRLDEF", "VOREL\r\n");
  // Empty files are enough here, since for an archive only the name and the existence are checked.
  // "D.ZIP" and "e.rar" exist too, which leaves the extension as the one reason to refuse them.
  for (const char* name : {"a.zip", "b.vorel", "c.zip.vorel", "D.ZIP", "e.rar"}) {
    testing::WriteFileText(dir / name, "");
  }
  testing::WriteFileText(dir / "x.vrldef", "some notes\r\nVOREL\r\n");
  // The escape \xBF ends at the V, which is no hex digit, so the file starts with the bytes EF BB
  // BF and then the marker. Those three bytes alone are what makes this definition fail.
  testing::WriteFileText(dir / "bom.vrldef", "\xEF\xBB\xBFVOREL\r\n$HEADER\r\nNumOfObjPics=0\r\n");
  testing::WriteFileText(dir / "empty.vrldef", "");
  std::filesystem::create_directory(dir / "folder.vrldef");
  // Holds the opening quote and the directory only. Each row adds the rest and the closing quote,
  // as in q + "/missing.zip\"".
  const std::string q = "\"" + dir.path();
  struct Case {
    std::string definition;
    std::string output;
    TDecodeCheck expect;
    std::string text;  // the message's text; "" for none
  };
  // Rows that differ from an accepted one in a single path show which check refuses them: "a.zip"
  // passes with an existing output folder and gives kNoOutputFolder with "nowhere".
  const std::vector<Case> cases = {
      {dir / "_.VRLDEF", dir.path(), TDecodeCheck::kWrongExtension, "ZIP読込他は未実装です．"},
      // An archive's contents are looked at when it is opened.
      {dir / "a.zip", dir.path(), TDecodeCheck::kOk, ""},
      {dir / "b.vorel", dir.path(), TDecodeCheck::kOk, ""},
      {dir / "c.zip.vorel", dir.path(), TDecodeCheck::kOk, ""},
      {dir / "D.ZIP", dir.path(), TDecodeCheck::kWrongExtension, "ZIP読込他は未実装です．"},
      {dir / "e.rar", dir.path(), TDecodeCheck::kWrongExtension, "ZIP読込他は未実装です．"},
      {dir / "missing.zip", dir.path(), TDecodeCheck::kNoDefinition,
       "デコード対象ファイル " + q + "/missing.zip\" が見つかりません．"},
      {dir / "a.zip/x", dir.path(), TDecodeCheck::kWrongExtension, "ZIP読込他は未実装です．"},
      {dir / "a.zip", dir / "nowhere", TDecodeCheck::kNoOutputFolder,
       "デコード先ディレクトリ " + q + "/nowhere\" が見つかりません．"},
      {"", dir.path(), TDecodeCheck::kWrongExtension, "ZIP読込他は未実装です．"},
      {dir / "x.vrldef/y", dir.path(), TDecodeCheck::kWrongExtension, "ZIP読込他は未実装です．"},
      {dir.path() + "/", dir.path(), TDecodeCheck::kWrongExtension, "ZIP読込他は未実装です．"},
      {dir / "missing.vrldef", dir.path(), TDecodeCheck::kNoDefinition,
       "デコード対象ファイル " + q + "/missing.vrldef\" が見つかりません．"},
      {dir / "folder.vrldef", dir.path(), TDecodeCheck::kNoDefinition,
       "デコード対象 " + q + "/folder.vrldef\" はファイルではなくフォルダです．"},
      {dir / "x.vrldef", dir.path(), TDecodeCheck::kNotDefinition,
       q + "/x.vrldef\" はVorel定義ファイルではありません．"},
      {dir / "bom.vrldef", dir.path(), TDecodeCheck::kNotDefinition,
       q + "/bom.vrldef\" はVorel定義ファイルではありません．"},
      {dir / "empty.vrldef", dir.path(), TDecodeCheck::kNotDefinition,
       q + "/empty.vrldef\" はVorel定義ファイルではありません．"},
      {dir / "_.vrldef", "", TDecodeCheck::kNoOutputFolder,
       "デコード先ディレクトリが指定されていません．"},
      {dir / "_.vrldef", dir / "nowhere", TDecodeCheck::kNoOutputFolder,
       "デコード先ディレクトリ " + q + "/nowhere\" が見つかりません．"},
      {dir / "_.vrldef", dir / "_.vrldef", TDecodeCheck::kNoOutputFolder,
       "デコード先ディレクトリ " + q + "/_.vrldef\" が見つかりません．"},
      {dir / "_.vrldef", dir.path(), TDecodeCheck::kOk, ""},
  };
  for (const Case& c : cases) {
    // A new recorder for each row keeps the messages of earlier rows out of the count below.
    HookRecorder hooks;
    EXPECT_EQ(CheckDecodeInputs(c.definition, c.output), c.expect) << c.definition;
    if (c.text.empty()) {
      EXPECT_TRUE(hooks.messages.empty()) << c.definition;
      continue;
    }
    // Must stop the test on failure, because messages[0] is read next and does not exist when
    // nothing was shown.
    ASSERT_EQ(hooks.messages.size(), 1u) << c.definition;
    EXPECT_EQ(hooks.messages[0].text, c.text);
    EXPECT_EQ(hooks.messages[0].caption,
              c.expect == TDecodeCheck::kWrongExtension ? "Vorel Manager" : "エラー");
    EXPECT_EQ(hooks.messages[0].owner, TMessageOwner::kMainWindow);
  }
}

// A definition with no pictures is a definition: the decode succeeds with
// nothing to do and makes no run folder.
TEST(CheckDecodeInputsTest, DefinitionWithoutPicturesPassesAndDecodesNothing) {
  TempDir dir;
  // The marker is in lower case here and in upper case in the table above; both are expected to
  // pass.
  testing::WriteFileText(dir / "_.vrldef",
                         "vorel\r\n$HEADER\r\nNumOfObjPics=0\r\nNumOfDivPics=0\r\n");
  HookRecorder hooks;
  ASSERT_EQ(CheckDecodeInputs(dir / "_.vrldef", dir.path()), TDecodeCheck::kOk);
  TDecodeSettings settings;
  settings.DefinitionPath = dir / "_.vrldef";
  settings.OutputFolder = dir.path();
  const TDecodeResult result = DecodeDefinition(settings);
  EXPECT_EQ(result.SavedPictures, 0);
  EXPECT_TRUE(hooks.messages.empty());
  // The output folder is also the definition's own folder, so finding just "_.vrldef" in it proves
  // that the decode added nothing.
  EXPECT_EQ(testing::ListDir(dir.path()), (std::vector<std::string>{"_.vrldef"}));
}

}  // namespace
}  // namespace vorel
