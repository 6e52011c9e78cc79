/*
 * Checks the text helpers mostly by tables of input and expected output, with the edge cases as
 * rows. A failing row prints its input, so it can be found without a debugger. RunFolderName
 * depends on the clock, so its test checks the shape and the ranges of the fields and not an exact
 * text.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace vorel {
namespace {

TEST(StrToIntDefTest, Table) {
  struct Case {
    std::string text;
    int32_t expected;
  };
  // No row expects -77 as a parsed number, so a result of -77 can only mean that the default was
  // returned.
  constexpr int32_t kDef = -77;
  const std::vector<Case> cases = {
      {"0", 0},
      {"12", 12},
      {"0012", 12},
      {"+12", 12},
      {"-12", -12},
      {"   12", 12},
      {" -5", -5},
      {"\t12", kDef},  // only spaces may lead
      {"12 ", kDef},
      {"1 // first", kDef},
      {"1.5", kDef},
      {"12abc", kDef},
      {"", kDef},
      {" ", kDef},
      {"-", kDef},
      {"+", kDef},
      {"--1", kDef},
      {"- 5", kDef},
      {"2147483647", 2147483647},
      {"2147483648", kDef},
      {"-2147483648", INT32_MIN},
      {"-2147483649", kDef},
      {"99999999999999999999", kDef},
      {"000000000000000000001", 1},
      {"$ff", 255},
      {"$FF", 255},
      {"x1f", 31},
      {"X1F", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {" $7fffffff", 2147483647},
      {"$FFFFFFFF", -1},  // hexadecimal fills all 32 bits
      {"$80000000", INT32_MIN},
      {"$100000000", kDef},
      {"$", kDef},
      {"0x", kDef},
      {"x", kDef},
      {"$fg", kDef},
      {"1e3", kDef},
      {"１２", kDef},  // full-width digits
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrToIntDef(c.text, kDef), c.expected) << '"' << c.text << '"';
}

// Most rows use a backslash as separator, to show that sep alone decides what is dropped and
// added; a slash or backslash that is not sep stays an ordinary character.
TEST(JoinPathTest, Table) {
  struct Case {
    std::string folder, name;
    char sep;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a", "b", '\\', "a\\b"},
      {"a\\", "b", '\\', "a\\b"},
      {"a", "\\b", '\\', "a\\b"},
      {"a\\", "\\b", '\\', "a\\b"},
      {"a\\\\", "\\\\b", '\\', "a\\\\\\b"},  // one separator removed from each side
      {"", "b", '\\', ""},
      {"a", "", '\\', "a"},
      {"a\\", "", '\\', "a\\"},
      {"", "", '\\', ""},
      {"\\", "b", '\\', "\\b"},
      {"a", "\\", '\\', "a\\"},
      {"表", "b", '\\', "表\\b"},  // in UTF-8 no byte of 表 is a separator
      {"/run/out", "x.png", '/', "/run/out/x.png"},
      {"/", "x", '/', "/x"},
      {"a/", "/b", '/', "a/b"},
      {"a\\", "b", '/', "a\\/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.folder, c.name, c.sep), c.expected) << c.folder << " + " << c.name;
  }
  EXPECT_EQ(JoinPath("a", "b"), "a/b");  // "/" unless told
}

TEST(RunFolderNameTest, Format) {
  // The groups capture year, month, day, hour, minute and second in that order; the milliseconds
  // are matched but not captured.
  const std::regex format(R"(Vorel_Decode_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})_\d{3})");
  const std::string name = RunFolderName("Vorel_Decode");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, format)) << name;
  EXPECT_GE(std::stoi(m[1]), 2000);
  EXPECT_GE(std::stoi(m[2]), 1);
  EXPECT_LE(std::stoi(m[2]), 12);
  EXPECT_GE(std::stoi(m[3]), 1);
  EXPECT_LE(std::stoi(m[3]), 31);
  EXPECT_LE(std::stoi(m[4]), 23);
  EXPECT_LE(std::stoi(m[5]), 59);
  // The C library's seconds field may reach 60 for a leap second.
  EXPECT_LE(std::stoi(m[6]), 60);
  EXPECT_TRUE(std::regex_match(RunFolderName(""), std::regex(R"(_\d{8}_\d{6}_\d{3})")));
}

TEST(TextTest, AsciiLowerTouchesAsciiLettersOnly) {
  EXPECT_EQ(AsciiLower("Photos\\IMG_01.PNG"), "photos\\img_01.png");
  EXPECT_EQ(AsciiLower("@[`{AZaz09"), "@[`{azaz09");
  EXPECT_EQ(AsciiLower("ÉtéＡ表"), "ÉtéＡ表");  // accented and full-width letters stay
  // The explicit length carries the zero byte into the string; a plain literal would end at it.
  EXPECT_EQ(AsciiLower(std::string("A\0B", 3)), std::string("a\0b", 3));
  // The last byte, 0x41, is lowered to 0x61 even though it could be the second half of a character
  // in another encoding. The function sees only bytes, so its input has to be UTF-8.
  EXPECT_EQ(AsciiLower("\x95\x5C\x83\x41"), "\x95\x5C\x83\x61");  // bytes, not characters
}

TEST(TextTest, TrimRemovesControlsAndSpacesOnly) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\t\r\n\x01x\x1f "), "x");
  EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
  // Code 127 is a control character too, but it lies above the limit of 32 and stays.
  EXPECT_EQ(Trim("\x7fx\x7f"), "\x7fx\x7f");
  EXPECT_EQ(Trim("\xE3\x80\x80x"), "\xE3\x80\x80x");  // the ideographic space is not trimmed
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

// The definition reader trims every line in place; a copy would dangle.
TEST(TextTest, TrimViewPointsIntoItsArgument) {
  const std::string line = " \tkey=1 \r";
  const std::string_view trimmed = TrimView(line);
  EXPECT_EQ(trimmed, "key=1");
  // One space and one tab come before the key, so the view starts two bytes into line. A copy
  // would have an address of its own.
  EXPECT_EQ(trimmed.data(), line.data() + 2);
  EXPECT_TRUE(TrimView(" ").empty());
}

TEST(EscapeControlsTest, NothingATerminalActsOnIsLeftRaw) {
  // Some literals are split after a hexadecimal escape because such an escape takes in every
  // hexadecimal digit that follows: "\x9b1m" in one piece would read 9b1 as a single value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain a\\b 表.png", "plain a\\b 表.png"},
      {"\x1b[2J\x07", "\\x1b[2J\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\r\n\t\x7f", "\\x0d\\x0a\\x09\\x7f"},
      {"\xc2\x9b"
       "1m",
       "\\u009b1m"},  // C1 CSI as UTF-8
      {"\x9b"
       "1m\xff",
       "\\x9b1m\\xff"},                                       // bytes outside UTF-8
      {"\xe3\x81", "\\xe3\\x81"},                             // cut short
      {"\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},  // overlong, surrogate
      {"😀", "😀"},
  };
  // The raw input is printed on failure, control characters included.
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeControls(in), out) << in;
}

}  // namespace
}  // namespace vorel
