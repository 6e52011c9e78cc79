#include "common/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorel {
namespace {

TEST(IsValidUtf8Test, Table) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ASCII \\ ~", true},
      {"表ソ十", true},
      {"\xC3\x89", true},           // É
      {"\xF0\x9F\x98\x80", true},   // a 4-byte character
      {"\xEF\xBB\xBFVOREL", true},  // a byte-order mark is a character
      {"\x95\x5C", false},          // 表 in CP932
      {"\xC3", false},              // truncated
      {"\xE8\xA1", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
      {"\x80", false},
      {"a\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Cp932Test, RoundTrips) {
  struct Case {
    std::string utf8;
    std::string cp932;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a\\b~", "a\\b~"},  // 0x5C stays the backslash, 0x7E the tilde
      {"表", "\x95\x5C"},
      {"ソ", "\x83\x5C"},
      {"十", "\x8F\x5C"},
      {"表\\ソ", "\x95\x5C\x5C\x83\x5C"},
      {"ｱ", "\xB1"},  // half-width katakana: one byte
      {"０", "\x82\x4F"},
      {"①", "\x87\x40"},   // an NEC special character, which CP932 adds to Shift-JIS
      {"～", "\x81\x60"},  // the full-width tilde of CP932
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
  }
}

TEST(Cp932Test, TextLongerThanTheConversionBuffer) {
  std::string utf8;
  std::string cp932;
  for (int i = 0; i < 5000; ++i) {
    utf8 += "表a";
    cp932 +=
        "\x95\x5C"
        "a";
  }
  EXPECT_EQ(Utf8ToCp932(utf8), cp932);
  EXPECT_EQ(Cp932ToUtf8(cp932), utf8);
}

TEST(Cp932Test, CharactersWithoutCp932FormGiveNothing) {
  for (const std::string s : {"Été", "😀", "a\xC3", "\xFF"}) {
    EXPECT_FALSE(Utf8ToCp932(s).has_value()) << s;
  }
}

TEST(Cp932Test, UndefinedBytesBecomeReplacementCharacters) {
  struct Case {
    std::string cp932;
    std::string utf8;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"\x80", r},
      {"a\xA0"
       "b",
       "a" + r + "b"},
      {"a\x95", "a" + r},  // a lead byte at the end
      {std::string(5000, 'x') + "\x80" + "y", std::string(5000, 'x') + r + "y"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
}

}  // namespace
}  // namespace vorel
