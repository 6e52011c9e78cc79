/*
 * Pins down how recorded names are compared and matched. Tables hold the ordinary rules, one case
 * to a row, while a separate test covers bytes that are not valid UTF-8. A failing row prints its
 * inputs, since the loop's line number alone would not tell which case broke.
 */
#include "definition/name_pattern.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(NamePatternTest, PatternTable) {
  const PatternCase cases[] = {
      {"a.png", "a.png", true},
      {"A.PNG", "a.png", true},              // ASCII case ignored
      {"a.png", "ab.png", false},            // the whole name
      {"*", "chara\\face_smile.png", true},  // "*" crosses separators
      {"*smile*", "chara\\face_smile.png", true},
      {"chara/*", "chara\\face_smile.png", true},  // either separator
      {"chara\\*", "chara/face.png", true},
      {"*.png", "a.bmp", false},
      {"*.png", ".png", true},
      {"cg0?.png", "cg07.png", true},
      {"cg0?.png", "cg007.png", false},
      {"?.png", "顔.png", true},  // one UTF-8 character
      {"??.png", "顔.png", false},
      {"ＡＢ.png", "ＡＢ.png", true},
      {"ＡＢ.png", "ａｂ.png", false},  // case of non-ASCII letters counts
      {"cg[0-3]*.png", "cg21.png", true},
      {"cg[0-3]*.png", "cg41.png", false},
      {"cg[!0-3]*", "cg41.png", true},
      {"cg[^0-3]*", "cg11.png", false},
      {"[]]x", "]x", true},
      {"[*]", "*", true},  // no escape: a set holds the "*"
      {"[*]", "a", false},
      {"[ab", "[ab", true},  // no "]": the "[" is itself
      {"[ab", "a", false},
      {"*a*b*c*", "xxaxxbxxcxx", true},
      {"*a*b*c*d", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabc", false},
      {"", "", true},
      {"", "a", false},
      {"**", "", true},
  };
  // In the row ending in "d", the second "*" walks the long run of "a", and the match fails only
  // once the name is used up with "d" left over.
  for (const PatternCase& c : cases) {
    EXPECT_EQ(MatchesNamePattern(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(NamePatternTest, InvalidUtf8IsItsOwnCharacter) {
  EXPECT_TRUE(MatchesNamePattern("?", "\xff"));
  // "b" is no continuation byte, so e3 and 81 count as one character each and "a?b" falls one
  // short. The literal is split because a hex escape would take the "b" as another digit.
  EXPECT_TRUE(MatchesNamePattern("a?b",
                                 "a\xe3\x81"
                                 "b") == false);  // two stray bytes
  EXPECT_TRUE(MatchesNamePattern("a??b",
                                 "a\xe3\x81"
                                 "b"));
  // A lone c3 is kept as 0x110000 + 0xc3, while c3 83 decodes to U+00C3; without that offset the
  // two would compare equal.
  EXPECT_FALSE(SameRecordedName("\xc3", "\xc3\x83"));
}

TEST(NamePatternTest, SameRecordedName) {
  // RecordedNameKey, which the set reader finds names by, agrees on each pair.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Chara\\Face_Smile.PNG", "chara/face_smile.png", true},
      {"chara\\a.png", "chara\\b.png", false},
      {"a.png", "a.png ", false},
      {"\xc3", "\xc3\x83", false},
      {"\xe8\xa1\xa8/A", "\xe8\xa1\xa8\\a", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameRecordedName(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(RecordedNameKey(c.a) == RecordedNameKey(c.b), c.same) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace vorel
