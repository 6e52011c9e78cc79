/*
 * Checks how picture paths and part IDs become the names a definition records, and which paths are
 * refused because the text format would not return them unchanged. The last test passes a recorded
 * name through DefinitionText and ReadDefinitionText in memory and compares the outcome with
 * RecordedNameFault, so a change to trimming, code pages or line splitting in the reader shows up
 * here too.
 */
#include "definition/recorded_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition/vorel_info.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

TEST(DigitCountTest, CountsDecimalDigitsOfTheMagnitude) {
  struct Case {
    int32_t n, digits;
  };
  // The minus sign is not counted, so -10 gives 2. The last case is the smallest int32_t, whose
  // magnitude does not fit in int32_t; a plain negation would overflow there, yet the answer must
  // be 10.
  for (const Case& c : std::vector<Case>{{0, 1},
                                         {9, 1},
                                         {10, 2},
                                         {99, 2},
                                         {100, 3},
                                         {-7, 1},
                                         {-10, 2},
                                         {2147483647, 10},
                                         {-2147483647 - 1, 10}}) {
    EXPECT_EQ(DigitCount(c.n), c.digits) << c.n;
  }
}

TEST(PartNameTest, PadsTheIDToTheDigitsOfTheCount) {
  // The width follows the count, not the largest ID: ten parts have IDs 0 to 9, yet DigitCount(10)
  // is 2, so ID 9 becomes 09.BMP.
  EXPECT_EQ(PartName(DigitCount(9), 3, kPicPng), "3.PNG");
  EXPECT_EQ(PartName(DigitCount(10), 0, kPicPng), "00.PNG");
  EXPECT_EQ(PartName(DigitCount(10), 9, kPicBmp), "09.BMP");
  EXPECT_EQ(PartName(DigitCount(12), 3, kPicPng), "03.PNG");
  EXPECT_EQ(PartName(DigitCount(100), 99, kPicPng), "099.PNG");
  EXPECT_EQ(PartName(DigitCount(1), 0, kPicBmp), "0.BMP");
}

TEST(TailPathTest, KeepsTheLastFolderAndTheFileName) {
  // The vector is rewritten in place. A file directly under the root, or one without a folder,
  // keeps just its file name, and the slash before the file name becomes a backslash.
  std::vector<std::string> paths{"/pics/set1/a.png", "/in/a/p0.png", "/x/y/z/Deep.JPG",
                                 "/top/b.bmp",       "/c.png",       "rel.png",
                                 "/写真/夏/海.png"};
  TailPath(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"set1\\a.png", "a\\p0.png", "z\\Deep.JPG",
                                             "top\\b.bmp", "c.png", "rel.png", "夏\\海.png"}));
}

TEST(RecordedNameFaultTest, RefusesWhatTheDefinitionCannotGiveBack) {
  struct Case {
    std::string path;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"/in/a.png", false},
      {"/写真/夏/海.png", false},
      {"/in/a b,c=d.png", false},
      {"rel.png", false},
      {"/in/a\r\nEntireSize=16384,16384.png", true},
      {"/in/nul\x01.png", true},
      {"/in/esc\x1b[2J.png", true},
      {"/in/del\x7f.png", true},
      {"/c\x1f/x.png", true},
      {"/in/sub\\x.png", true},
      {"/in/bs\\..\\..\\up.png", true},
      {"/a\\b/x.png", true},
      {"/../x.png", true},   // recorded as ..\x.png
      {"/c:/x.png", true},   // a drive prefix
      {"/ in/x.png", true},  // the line's blanks are trimmed
      {"/in/x.png ", true},
      {"/in/\xff\xfe.png", true},  // not UTF-8: read back as CP932
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordedNameFault(c.path).empty(), !c.refused) << c.path;
  }
  // The message spells a control character as an escape, so the raw byte does not reach the
  // terminal through it.
  EXPECT_NE(RecordedNameFault("/in/a\x1b.png").find("\\x1b"), std::string::npos);
}

// The direct check stands for a write and a read: for every name it refuses
// or accepts, one record written and read back says the same.
TEST(RecordedNameFaultTest, AgreesWithTheWriterAndTheReader) {
  const std::vector<std::string> names = {
      "a.png",
      "写真.png",
      " lead.png",
      "trail.png ",
      "tab\t.png",
      "\xff\xfe.png",
      "\xe3\x81.png",
      "～.png",
      "〜.png",
      "¬.png",
      "∥.png",
      "−.png",
      "－.png",
      "ｶﾅ.png",
      "é.png",
      "😀.png",
      "①.png",
      "ⅰ.png",
      "髙.png",
      "\xc2\xa0nb.png",
      "a\xe3\x80\x80.png",
      "\xe3\x80\x80"
      "b.png",
      "=.png",
      "#",
      "//c.png",
      "/ in/x.png",
      "/\xe3\x80\x80in/x.png",
  };
  for (const std::string& name : names) {
    // A name with a leading slash serves as the whole path, which lets a case put blanks into the
    // folder part.
    const std::string path = name.starts_with("/") ? name : "/in/" + name;
    const std::string recorded = RecordedName(path);
    TVorelInfo one;
    one.NumOfObjPics = 1;
    one.ObjPics.AddNew().FileName = recorded;
    TVorelInfo back;
    back.ReadDefinitionText(one.DefinitionText());
    const bool comes_back = back.ObjPics.Count() == 1 && back.ObjPics.Get(0).FileName == recorded;
    const std::string fault = RecordedNameFault(path);
    // A tab inside a name would survive the reader, which trims only the ends, but the check
    // refuses it anyway. Comparing the two answers would fail, so only the refusal is tested.
    const bool control = name.find_first_of("\t") != std::string::npos;
    if (control) {
      EXPECT_FALSE(fault.empty()) << name;
    } else {
      EXPECT_EQ(fault.empty(), comes_back) << name << ": " << fault;
    }
  }
}

}  // namespace
}  // namespace vorel
