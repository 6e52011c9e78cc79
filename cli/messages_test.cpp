#include "cli/messages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace vorel::cli {
namespace {

// Each form with its holes filled by "A", "B", ...
std::vector<std::string> Arguments(std::string_view pattern) {
  std::vector<std::string> args;
  for (size_t at = pattern.find("%s"); at != std::string_view::npos;
       at = pattern.find("%s", at + 2)) {
    args.push_back(std::string(1, static_cast<char>('A' + args.size())));
  }
  return args;
}

void UseLanguage(const char* language) {
  ::setenv("LANGUAGE", language, 1);
  InitMessages();
}

// Every core text comes back in English by default and, under Japanese, as
// exactly the window's words: the table and po/ja.po agree.
TEST(MessagesTest, EveryCoreTextFormInBothLanguages) {
  for (const TCoreTextForm& form : CoreTextForms()) {
    SCOPED_TRACE(form.Msgid);
    const std::vector<std::string> args = Arguments(form.Japanese);
    const std::string japanese = FormatList(form.Japanese, args);
    UseLanguage("");
    EXPECT_EQ(Localize(japanese), FormatList(form.Msgid, args));
    UseLanguage("ja");
    EXPECT_EQ(Localize(japanese), japanese);
  }
  UseLanguage("");
}

TEST(MessagesTest, ReasonsInsideAreLocalizedAndUnknownTextsPassThrough) {
  UseLanguage("");
  EXPECT_EQ(Localize("ファイル /x/_.vrldef は開けません: ファイルが大きすぎます"),
            "cannot open /x/_.vrldef: the file is too large");
  EXPECT_EQ(Localize("未知の文 /x"), "未知の文 /x");
  // A path that holds the form's own words is still taken whole.
  EXPECT_EQ(Localize("ファイル /a を作成できません: b/c を作成できません: No space"),
            "cannot create /a: b/c を作成できません: No space");
}

}  // namespace
}  // namespace vorel::cli
