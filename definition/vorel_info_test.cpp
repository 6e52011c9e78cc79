/*
 * Pins the definition format from both ends: models built by hand are written and compared byte
 * for byte, texts are parsed and compared with a one-line summary, and models are sent through a
 * write and a read. Small builders supply the input, and the parser cases share one parameterized
 * body that calls ReadDefinitionText and then Summary. Further tests fix the error kinds, what a
 * failed read leaves in the model, the look-up and sorting of part pictures, and the text helpers.
 * Where a disk file is needed, it lives in a temporary folder.
 */
#include "definition/vorel_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/error.h"
#include "tests/testing/definition_text.h"
#include "tests/testing/error_of.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::Crlf;
using testing::KindOf;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

// Appends to Ops but leaves NumOfOp alone; the caller sets that field, because the writer copies
// it instead of counting the list. The returned reference lets the caller add Params to the
// operation.
TVorelOpInfo& AddOp(TVorelProcInfo& pic, uint8_t code, int32_t pic_id, TVorelRect src,
                    TVorelPoint dst) {
  TVorelOpInfo& op = pic.Ops.AddNew();
  op.Op = code;
  op.PicID = pic_id;
  op.SrcRect = src;
  op.DstPos = dst;
  return op;
}

void AddDivPic(TVorelInfo& info, int32_t id, const std::string& name, const std::string& type) {
  TVorelDataInfo& d = info.DivPics.AddNew();
  d.ID = id;
  d.FileName = name;
  d.PicType = type;
}

// The model the encoder builds for the single picture a\p0.png.
TVorelInfo SinglePictureModel() {
  // NumOfObjPics and NumOfDivPics stay 0 here. The writer still puts out 1 and 2, since it counts
  // the lists.
  TVorelInfo info;
  TVorelProcInfo& pic = info.ObjPics.AddNew();
  pic.Index = 0;
  pic.FileName = "a\\p0.png";
  pic.NumOfOp = 1;
  AddOp(pic, kOpCopy, 0, {0, 0, 0, 0}, {0, 0});
  AddDivPic(info, 0, "0.PNG", "PNG");
  AddDivPic(info, 1, "m0.PNG", "PNG");
  return info;
}

// A definition with one object picture whose record holds the given lines,
// and no part pictures.
std::string OneRecord(const std::vector<std::string>& record_lines) {
  // The closing "#" opens the record, so record_lines land inside it. Their number matters: the
  // reader refuses a NumOfOp above the count of lines in the record that are neither blank nor
  // comments.
  std::vector<std::string> lines = {"VOREL", "0.11", "$HEADER", "NumOfObjPics=1", "$OBJPICS", "#"};
  lines.insert(lines.end(), record_lines.begin(), record_lines.end());
  return Crlf(lines);
}

// The one-picture example of docs/format.md.
TEST(WriteDefinitionTest, OnePictureExampleIsByteExact) {
  const std::string expected = testing::OnePictureDefinition();
  const TVorelInfo info = SinglePictureModel();
  EXPECT_EQ(info.DefinitionText(), expected);

  TempDir dir;
  const std::string path = dir / "_.vrldef";
  // WriteDefinition has to replace what is already at the path, so none of this text may be left
  // in the bytes read back.
  WriteFileText(path, "an older, longer file that must disappear completely");
  info.WriteDefinition(path);
  EXPECT_EQ(ReadFileText(path), expected);
}

TEST(WriteDefinitionTest, EmptyModel) {
  // Of the two blank lines after $OBJPICS, one belongs to the section heading and one precedes
  // $DIVPICS. Records would come between them, each followed by a blank line of its own.
  EXPECT_EQ(TVorelInfo().DefinitionText(),
            Crlf({"VOREL", "0.11", "", "$HEADER", "NumOfObjPics=0", "NumOfDivPics=0", "",
                  "$OBJPICS", "", "", "$DIVPICS", ""}));
}

// The writer takes counts from the lists, NumOfOp from the field, numbers
// operations over the list, and does not validate.
TEST(WriteDefinitionTest, WritesModelAsHeldWithoutValidating) {
  TVorelInfo info;
  info.NumOfObjPics = 7;  // ignored by the writer
  info.NumOfDivPics = 9;
  TVorelProcInfo& pic = info.ObjPics.AddNew();
  pic.Index = -3;
  pic.FileName = "x";
  pic.EntireSize = {640, -1};
  // Reading this text back would give five operations: the record has 14 lines, so the count
  // passes the reader's bound, and operations 2 to 4 would keep their defaults.
  pic.NumOfOp = 5;  // differs from the two operations held
  AddOp(pic, 0, -1, {1, -2, 3, 4}, {-5, 6});
  // Codes 0 and 200 both reach the default branch of OpName and are written as ERROR!, which
  // OpCode turns into 0 on reading. The writer therefore loses an unknown code without raising.
  TVorelOpInfo& op = AddOp(pic, 200, 2147483647, {0, 0, 0, 0}, {0, 0});
  op.Params.Add(std::make_unique<TTableData>(TTableData{"Mode", "Fast"}));
  op.Params.Add(std::make_unique<TTableData>(TTableData{"k", ""}));
  info.ObjPics.AddNew();  // a record without operations

  EXPECT_EQ(info.DefinitionText(), Crlf({"VOREL",
                                         "0.11",
                                         "",
                                         "$HEADER",
                                         "NumOfObjPics=2",
                                         "NumOfDivPics=0",
                                         "",
                                         "$OBJPICS",
                                         "",
                                         "#",
                                         "Index=-3",
                                         "FileName=x",
                                         "EntireSize=640,-1",
                                         "NumOfOp=5",
                                         "Op.0=ERROR!",
                                         "PicID.0=-1",
                                         "SrcRect.0=1,-2,3,4",
                                         "DstPos.0=-5,6",
                                         "Op.1=ERROR!",
                                         "PicID.1=2147483647",
                                         "SrcRect.1=0,0,0,0",
                                         "DstPos.1=0,0",
                                         "Param.1:Mode=Fast",
                                         "Param.1:k=",
                                         "",
                                         "#",
                                         "Index=0",
                                         "FileName=",
                                         "EntireSize=0,0",
                                         "NumOfOp=0",
                                         "",
                                         "",
                                         "$DIVPICS",
                                         ""}));
}

TEST(WriteDefinitionTest, UnwritablePathRaises) {
  // The temporary folder has no "missing" subfolder, so opening the output must fail with the
  // output kind and not with an input kind.
  TempDir dir;
  EXPECT_EQ(KindOf([&] { SinglePictureModel().WriteDefinition(dir / "missing/_.vrldef"); }),
            TErrorKind::kOutput);
}

// Text goes to disk in CP932, the definition's code page; text that CP932
// cannot hold makes the whole file UTF-8.
TEST(DefinitionCodePageTest, Cp932OnDiskWhenPossible) {
  TVorelInfo info = SinglePictureModel();
  // In UTF-8 no byte of these characters equals the backslash, so the text in memory can be
  // searched for the separator byte by byte. The CP932 bytes on disk cannot.
  info.ObjPics.Get(0).FileName = "表\\ソ十.png";
  TempDir dir;
  const std::string path = dir / "_.vrldef";
  info.WriteDefinition(path);
  const std::string bytes = ReadFileText(path);
  // 表, ソ and 十 all end in 0x5C, the value of the separator.
  EXPECT_NE(bytes.find("FileName=\x95\x5C\x5C\x83\x5C\x8F\x5C.png\r\n"), std::string::npos);
  // The reader tries UTF-8 first, so CP932 output is readable only if it is not valid UTF-8 by
  // chance. This is the same condition the writer tests before it returns CP932 bytes.
  EXPECT_FALSE(IsValidUtf8(bytes));
  EXPECT_EQ(bytes.substr(0, 7), "VOREL\r\n");

  TVorelInfo back;
  back.ReadDefinition(path);
  ASSERT_EQ(back.ObjPics.Count(), 1);
  EXPECT_EQ(back.ObjPics.Get(0).FileName, "表\\ソ十.png");
}

TEST(DefinitionCodePageTest, Utf8OnDiskWhenCp932CannotHoldAText) {
  TVorelInfo info = SinglePictureModel();
  // One character without a CP932 form decides for the whole file: 表 does have one, 95 5C, but is
  // written here as E8 A1 A8.
  info.ObjPics.Get(0).FileName = "Été\\表.png";
  TempDir dir;
  const std::string path = dir / "_.vrldef";
  info.WriteDefinition(path);
  const std::string bytes = ReadFileText(path);
  EXPECT_EQ(bytes.substr(0, 7), "VOREL\r\n");  // no byte-order mark
  EXPECT_NE(bytes.find("FileName=\xC3\x89t\xC3\xA9\\\xE8\xA1\xA8.png\r\n"), std::string::npos);

  TVorelInfo back;
  back.ReadDefinition(path);
  ASSERT_EQ(back.ObjPics.Count(), 1);
  EXPECT_EQ(back.ObjPics.Get(0).FileName, "Été\\表.png");  // É is not an ASCII letter
}

// 縺０ is E3 81 82 4F in CP932, which is also valid UTF-8 ("あO"); written in
// CP932 it would read back as something else.
TEST(DefinitionCodePageTest, Cp932ThatLooksLikeUtf8IsWrittenAsUtf8) {
  TVorelInfo info = SinglePictureModel();
  info.ObjPics.Get(0).FileName = "縺０";
  // The conversion succeeds, so a missing character is not what makes the writer choose UTF-8. It
  // does so because the converted bytes differ from the text and yet pass IsValidUtf8.
  ASSERT_EQ(Utf8ToCp932("縺０"), std::string("\xE3\x81\x82\x4F"));
  const std::string bytes = info.DefinitionText();
  EXPECT_NE(bytes.find("FileName=縺０\r\n"), std::string::npos);
  TVorelInfo back;
  back.ReadDefinitionText(bytes);
  EXPECT_EQ(back.ObjPics.Get(0).FileName, "縺０");
}

TEST(DefinitionCodePageTest, ReadsHandMadeCp932AndUtf8Files) {
  struct Case {
    std::string file_name_bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\x95\x5C\\ABC.PNG", "表\\ABC.PNG"},      // CP932
      {"\x83\x5C\x8F\x5CX", "ソ十X"},            // CP932, trail bytes 0x5C
      {"\xB1\xB2Z", "ｱｲZ"},                      // CP932 half-width katakana
      {"\xE8\xA1\xA8\\ABC.PNG", "表\\ABC.PNG"},  // UTF-8
      {"\x80Q", "\xEF\xBF\xBDQ"},                // undefined in CP932
  };
  for (const Case& c : cases) {
    TVorelInfo info;
    // The encoding is chosen once for the whole text. The other lines are ASCII, so the name's
    // bytes alone decide: B1 B2 is not valid UTF-8 and sends the text through Cp932ToUtf8, while
    // E8 A1 A8 is valid and stays as it is. A byte without a CP932 meaning becomes U+FFFD, and
    // reading goes on.
    info.ReadDefinitionText(OneRecord({"FileName=" + c.file_name_bytes}));
    ASSERT_EQ(info.ObjPics.Count(), 1);
    EXPECT_EQ(info.ObjPics.Get(0).FileName, c.expected) << c.file_name_bytes;
  }
}

// Names come back as written; the other values lower-cased.
TEST(DefinitionRoundTripTest, WriteThenReadGivesTheModelWithNamesAsWritten) {
  TVorelInfo info;
  for (int32_t k = 0; k < 3; ++k) {
    TVorelProcInfo& pic = info.ObjPics.AddNew();
    pic.Index = k;
    pic.FileName = k == 0 ? "Photos\\IMG_01.PNG" : "表\\P" + std::to_string(k) + ".Png";
    pic.EntireSize = {640 + k, 480 - k};
    // One Copy plus an And and an Or for each i up to k: 1, 3 and 5 operations. The field must
    // agree with the calls below, because the reader creates as many operations as NumOfOp says
    // and drops lines with a higher index.
    pic.NumOfOp = 2 * k + 1;
    AddOp(pic, kOpCopy, k, {0, 0, 0, 0}, {0, 0});
    for (int32_t i = 1; i <= k; ++i) {
      AddOp(pic, kOpAnd, 3 + i, {1, 2, 3, 4}, {12 * i, 30});
      TVorelOpInfo& op = AddOp(pic, kOpOr, i, {5, 6, 7, 8}, {-1, -1});
      op.Params.Add(std::make_unique<TTableData>(TTableData{"Mode", "Fast"}));
    }
  }
  // IDs run downwards to show that neither the writer nor the reader sorts: the first part read
  // back has ID 5.
  for (int32_t id = 5; id >= 0; --id) AddDivPic(info, id, "m" + std::to_string(id) + ".PNG", "PNG");

  TempDir dir;
  const std::string path = dir / "_.vrldef";
  info.WriteDefinition(path);
  TVorelInfo back;
  back.NumOfObjPics = 99;
  back.ObjPics.AddNew();  // a used model is cleared first
  back.ReadDefinition(path);

  // Compared with a literal, as info.NumOfObjPics is still 0; the header value came from the
  // length of the list.
  EXPECT_EQ(back.NumOfObjPics, 3);
  EXPECT_EQ(back.NumOfDivPics, 6);
  ASSERT_EQ(back.ObjPics.Count(), 3);
  EXPECT_EQ(back.ObjPics.Get(0).FileName, "Photos\\IMG_01.PNG");
  EXPECT_EQ(back.ObjPics.Get(2).FileName, "表\\P2.Png");
  for (int32_t k = 0; k < 3; ++k) {
    const TVorelProcInfo& a = info.ObjPics.Get(k);
    const TVorelProcInfo& b = back.ObjPics.Get(k);
    EXPECT_EQ(b.Index, a.Index);
    EXPECT_EQ(b.EntireSize.Width, a.EntireSize.Width);
    EXPECT_EQ(b.EntireSize.Height, a.EntireSize.Height);
    EXPECT_EQ(b.NumOfOp, a.NumOfOp);
    ASSERT_EQ(b.Ops.Count(), a.Ops.Count());
    for (int32_t j = 0; j < a.Ops.Count(); ++j) {
      const TVorelOpInfo& x = a.Ops.Get(j);
      const TVorelOpInfo& y = b.Ops.Get(j);
      EXPECT_EQ(y.Op, x.Op);
      EXPECT_EQ(y.PicID, x.PicID);
      EXPECT_EQ(y.SrcRect.Left, x.SrcRect.Left);
      EXPECT_EQ(y.SrcRect.Top, x.SrcRect.Top);
      EXPECT_EQ(y.SrcRect.Width, x.SrcRect.Width);
      EXPECT_EQ(y.SrcRect.Height, x.SrcRect.Height);
      // Negative positions lose their sign: the minus only separates digits.
      EXPECT_EQ(y.DstPos.X, std::abs(x.DstPos.X));
      EXPECT_EQ(y.DstPos.Y, std::abs(x.DstPos.Y));
      ASSERT_EQ(y.Params.Count(), x.Params.Count());
      for (int32_t p = 0; p < x.Params.Count(); ++p) {
        // Keys and values are cut from the lower-cased copy of the text. Only FileName is fetched
        // again from the text as written, so "Mode=Fast" comes back as "mode=fast".
        EXPECT_EQ(y.Params.Get(p).Key, "mode");
        EXPECT_EQ(y.Params.Get(p).Value, "fast");
      }
    }
  }
  ASSERT_EQ(back.DivPics.Count(), 6);
  EXPECT_EQ(back.DivPics.Get(0).ID, 5);
  EXPECT_EQ(back.DivPics.Get(0).FileName, "m5.PNG");
  EXPECT_EQ(back.DivPics.Get(0).PicType, "png");
}

// What the reader makes of the header and the records.
struct ReadCase {
  // Becomes part of the test's name through the lambda of each instantiation, so it must be unique
  // within its group and consist of letters, digits or underscores.
  const char* name;
  std::string text;
  int32_t objs;       // ObjPics.Count()
  std::string check;  // a summary of the first object picture, "" for none
};

// Format: Index|FileName|Width,Height|NumOfOp|Ops.Count(), then for each operation "|Op PicID
// Left,Top,Width,Height X,Y" followed by its parameters. So "0||0,0|1|1|1 3 1,2,3,4 5,6" is an
// unnamed record with one Copy of part 3. The declared and the real operation count are printed
// apart because they can differ, as in "-1|0" and "1|3" below.
std::string Summary(const TVorelInfo& info) {
  if (info.ObjPics.Count() == 0) return "";
  const TVorelProcInfo& p = info.ObjPics.Get(0);
  std::string s = std::to_string(p.Index) + "|" + p.FileName + "|" +
                  std::to_string(p.EntireSize.Width) + "," + std::to_string(p.EntireSize.Height) +
                  "|" + std::to_string(p.NumOfOp) + "|" + std::to_string(p.Ops.Count());
  for (int32_t j = 0; j < p.Ops.Count(); ++j) {
    const TVorelOpInfo& o = p.Ops.Get(j);
    s += "|" + std::to_string(o.Op) + " " + std::to_string(o.PicID) + " " +
         std::to_string(o.SrcRect.Left) + "," + std::to_string(o.SrcRect.Top) + "," +
         std::to_string(o.SrcRect.Width) + "," + std::to_string(o.SrcRect.Height) + " " +
         std::to_string(o.DstPos.X) + "," + std::to_string(o.DstPos.Y);
    for (int32_t k = 0; k < o.Params.Count(); ++k) {
      s += " " + o.Params.Get(k).Key + "=" + o.Params.Get(k).Value;
    }
  }
  return s;
}

// One fixture for the four groups below, which cover the first line, the layout, single values and
// operations. A new parser case needs only another ReadCase.
class ReadDefinitionTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadDefinitionTest, Reads) {
  TVorelInfo info;
  info.ReadDefinitionText(GetParam().text);
  EXPECT_EQ(info.ObjPics.Count(), GetParam().objs);
  EXPECT_EQ(Summary(info), GetParam().check);
}

// Starts with a line break so that a case can put its own first line directly in front, and ends
// with one so that more record lines can follow. Index=4 tells a record that was read from a
// default one, whose Index is 0.
const std::string kBody = "\r\n$HEADER\r\nNumOfObjPics=1\r\n$OBJPICS\r\n#\r\nIndex=4\r\n";

// The first line is compared raw, apart from letter case, before trimming and comment removal.
// That is why "VOREL " with a trailing blank fails although blanks around later lines do no harm.
// A first line that does not match is no error; it gives an empty model. CR, LF and CR LF each end
// a line. A NUL cuts the text off, so NulEndsText yields the name "a" and never reaches
// "FileName=b". The strings that hold a NUL pass their length, as a plain C string would stop at
// it.
INSTANTIATE_TEST_SUITE_P(
    FirstLine, ReadDefinitionTest,
    ::testing::Values(
        ReadCase{"Upper", "VOREL" + kBody, 1, "4||0,0|0|0"},
        ReadCase{"Mixed", "Vorel" + kBody, 1, "4||0,0|0|0"},
        ReadCase{"LfOnly", "vorel\n$header\nnumofobjpics=1\n$objpics\n#\nindex=4", 1, "4||0,0|0|0"},
        ReadCase{"CrOnly", "VOREL\r$HEADER\rNumOfObjPics=1\r$OBJPICS\r#\rIndex=4", 1, "4||0,0|0|0"},
        ReadCase{"BlankBefore", " VOREL" + kBody, 0, ""},
        ReadCase{"BlankAfter", "VOREL " + kBody, 0, ""},
        ReadCase{"CommentFirst", "// x\r\nVOREL" + kBody, 0, ""},
        ReadCase{"EmptyFirst", "\r\nVOREL" + kBody, 0, ""},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBFVOREL" + kBody, 0, ""},
        ReadCase{"Longer", "VORELS" + kBody, 0, ""}, ReadCase{"Empty", "", 0, ""},
        ReadCase{"NulFirst", std::string("\0VOREL", 6) + kBody, 0, ""},
        ReadCase{"NulEndsText",
                 "VOREL" + kBody + "FileName=a" + std::string("\0", 1) + "\r\nFileName=b\r\n", 1,
                 "4|a|0,0|0|0"}),
    [](const auto& test_case) { return test_case.param.name; });

// A comment marker counts only at the start of a trimmed line, so "1 // first" is the whole value,
// does not parse and gives 0. In the header the last valid line wins: 5, then 1, and the second
// "#" record is left unread. A negative count is clamped to 0 and raises nothing. A section that
// is opened again continues its last record, so "joined" goes to the record with Index 4, while
// "FileName=div" precedes any "#" of its own section and is dropped. "#x=1" is just an unknown
// key.
INSTANTIATE_TEST_SUITE_P(
    Layout, ReadDefinitionTest,
    ::testing::Values(
        ReadCase{"CommentsBlanksAndIndents",
                 "VOREL\r\n\r\n  // note\r\n\t$HEADER \r\n\r\n NumOfObjPics = 1\t\r\n"
                 "//NumOfObjPics=0\r\n $OBJPICS\r\n\r\n  #  \r\n\r\n\tIndex = 4 \r\n"
                 " // Index=9\r\n",
                 1, "4||0,0|0|0"},
        ReadCase{"TrailingCommentIsPartOfTheValue", OneRecord({"Index=1 // first"}), 1,
                 "0||0,0|0|0"},
        ReadCase{"KeysAreCaseInsensitiveNamesKeepTheirCase",
                 OneRecord({"INDEX=3", "fILENAME=A\\B.PNG"}), 1, "3|A\\B.PNG|0,0|0|0"},
        ReadCase{"LaterHeaderLineOverrides",
                 Crlf({"VOREL", "$HEADER", "NumOfObjPics=5", "NumOfObjPics", "numofobjpics=1",
                       "$OBJPICS", "#", "Index=4", "#", "Index=5"}),
                 1, "4||0,0|0|0"},
        ReadCase{"ZeroOrNegativeCount",
                 Crlf({"VOREL", "$HEADER", "NumOfObjPics=-2", "$OBJPICS", "#", "Index=4"}), 0, ""},
        ReadCase{"HeaderCountUnparseable",
                 Crlf({"VOREL", "$HEADER", "NumOfObjPics=one", "$OBJPICS", "#", "Index=4"}), 0, ""},
        ReadCase{"LinesBeforeFirstRecordAndOutsideSectionsAreDropped",
                 Crlf({"VOREL", "NumOfObjPics=1", "Index=8", "$HEADER", "NumOfObjPics=1",
                       "$OBJPICS", "Index=7", "#", "FileName=n"}),
                 1, "0|n|0,0|0|0"},
        ReadCase{"SectionsRepeatAndJoin",
                 Crlf({"VOREL", "$OBJPICS", "#", "Index=4", "$HEADER", "NumOfObjPics=1", "$DIVPICS",
                       "FileName=div", "$OBJPICS", "FileName=joined"}),
                 1, "4|joined|0,0|0|0"},
        ReadCase{"HashWithTextIsNotARecord", OneRecord({"#x=1", "Index=2"}), 1, "2||0,0|0|0"}),
    [](const auto& test_case) { return test_case.param.name; });

// Sizes are read as runs of digits, so any other character separates: "-640,480" gives 640 and
// 480, a third run is ignored and absent ones are 0. Runs wrap at 32 bits: 4294967297 is 2^32 + 1
// and gives 1, 4294967295 gives -1. Index uses StrToIntDef instead, which takes "$10" as
// hexadecimal 16 and falls back to 0. Lines split at the first "=", hence the name "a=b", and a
// line without one is skipped.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadDefinitionTest,
    ::testing::Values(
        ReadCase{"EntireSizeOneValue", OneRecord({"EntireSize=640"}), 1, "0||640,0|0|0"},
        ReadCase{"EntireSizeEmpty", OneRecord({"EntireSize="}), 1, "0||0,0|0|0"},
        ReadCase{"EntireSizeMinusSeparates", OneRecord({"EntireSize=-640,480"}), 1,
                 "0||640,480|0|0"},
        ReadCase{"EntireSizeExtraValues", OneRecord({"EntireSize=1x2x3"}), 1, "0||1,2|0|0"},
        ReadCase{"EntireSizeWraps", OneRecord({"EntireSize=4294967297 4294967295"}), 1,
                 "0||1,-1|0|0"},
        ReadCase{"IndexHex", OneRecord({"Index=$10"}), 1, "16||0,0|0|0"},
        ReadCase{"IndexUnparseable", OneRecord({"Index=x"}), 1, "0||0,0|0|0"},
        ReadCase{"ValueAfterFirstEquals", OneRecord({"FileName= a=b "}), 1, "0|a=b|0,0|0|0"},
        ReadCase{"LineWithoutEquals", OneRecord({"Index 3", "FileName"}), 1, "0||0,0|0|0"}),
    [](const auto& test_case) { return test_case.param.name; });

// The reader makes two passes, so "DstPos.0" may come before NumOfOp: the first pass creates the
// operations, the second fills them. A second NumOfOp adds to the list but replaces the field: 2
// then 1 leaves three operations and NumOfOp 1, so "Op.1" is out of range. Once Index, FileName,
// EntireSize and NumOfOp have been seen, the first pass stops, and a later "Index=9" has no
// effect. Repeated parameters are kept in order, one without ":" is skipped, and a PicID that does
// not parse resets the value to -1.
INSTANTIATE_TEST_SUITE_P(
    Operations, ReadDefinitionTest,
    ::testing::Values(
        ReadCase{"SrcRectPadded", OneRecord({"NumOfOp=1", "SrcRect.0=1,2"}), 1,
                 "0||0,0|1|1|0 -1 1,2,0,0 0,0"},
        ReadCase{"AllFields",
                 OneRecord({"NumOfOp=1", "Op.0=COPY", "PicID.0=3", "SrcRect.0=1,2,3,4",
                            "DstPos.0=-5,6"}),
                 1, "0||0,0|1|1|1 3 1,2,3,4 5,6"},
        ReadCase{"OrderDoesNotMatter",
                 OneRecord({"DstPos.0=7,8", "Op.0=or", "NumOfOp=1", "PicID.0=2"}), 1,
                 "0||0,0|1|1|3 2 0,0,0,0 7,8"},
        ReadCase{"UnknownOpName", OneRecord({"NumOfOp=1", "Op.0=paste"}), 1,
                 "0||0,0|1|1|0 -1 0,0,0,0 0,0"},
        ReadCase{"OpNameTrimmed", OneRecord({"NumOfOp=1", "Op.0 =  Xor "}), 1,
                 "0||0,0|1|1|4 -1 0,0,0,0 0,0"},
        ReadCase{"PicIdUnparseable", OneRecord({"NumOfOp=1", "PicID.0=5", "PicID.0=x"}), 1,
                 "0||0,0|1|1|0 -1 0,0,0,0 0,0"},
        ReadCase{
            "IndexOutOfRange",
            OneRecord({"NumOfOp=2", "Op.2=copy", "Op.-1=copy", "Op.x=copy", "Op=copy", "Op.1=and"}),
            1, "0||0,0|2|2|0 -1 0,0,0,0 0,0|2 -1 0,0,0,0 0,0"},
        ReadCase{"IndexWithLeadingSpaceAndHex", OneRecord({"NumOfOp=2", "Op. 0=and", "Op.$1=or"}),
                 1, "0||0,0|2|2|2 -1 0,0,0,0 0,0|3 -1 0,0,0,0 0,0"},
        ReadCase{"NoNumOfOpNoOperation", OneRecord({"Op.0=copy", "PicID.0=1"}), 1, "0||0,0|0|0"},
        ReadCase{"NegativeNumOfOp", OneRecord({"NumOfOp=-1", "Op.0=copy", "Op.-1=copy"}), 1,
                 "0||0,0|-1|0"},
        ReadCase{"SecondNumOfOpAppends", OneRecord({"NumOfOp=2", "NumOfOp=1", "Op.1=copy"}), 1,
                 "0||0,0|1|3|0 -1 0,0,0,0 0,0|0 -1 0,0,0,0 0,0|0 -1 0,0,0,0 0,0"},
        ReadCase{"FirstPassEndsWhenAllFourAreSeen",
                 OneRecord({"Index=1", "FileName=f", "EntireSize=2,3", "NumOfOp=1", "Index=9",
                            "NumOfOp=2", "Op.1=copy", "Op.0=and"}),
                 1, "1|f|2,3|1|1|2 -1 0,0,0,0 0,0"},
        ReadCase{"Params",
                 OneRecord({"NumOfOp=1", "Param.0:Mode=Fast", "Param.0:Mode=Slow", "Param.0=Fast",
                            "Param.1:x=y", "Param.0:a.b=c=d", "Param.x:k=v"}),
                 1, "0||0,0|1|1|0 -1 0,0,0,0 0,0 mode=fast mode=slow a.b=c=d"}),
    [](const auto& test_case) { return test_case.param.name; });

TEST(ReadDefinitionFailureTest, FewerObjectRecordsThanCounted) {
  const std::string text =
      Crlf({"VOREL", "$HEADER", "NumOfObjPics=3", "NumOfDivPics=1", "$OBJPICS", "#", "Index=10",
            "#", "Index=11", "FileName=b", "$DIVPICS", "#", "ID=5"});
  TVorelInfo info;
  try {
    info.ReadDefinitionText(text);
    FAIL() << "no error";
  } catch (const ListIndexError& e) {
    // The number is the zero-based position of the first missing record: three counted and two
    // present gives 2.
    EXPECT_STREQ(e.what(), "リストのインデックスが範囲を超えています (2)");
    EXPECT_EQ(e.Kind(), TErrorKind::kBadInput);
  }
  // The field keeps the count the header claimed while the list holds only the records found, so
  // after this error the two disagree.
  EXPECT_EQ(info.NumOfObjPics, 3);
  ASSERT_EQ(info.ObjPics.Count(), 2);
  EXPECT_EQ(info.ObjPics.Get(0).Index, 10);
  EXPECT_EQ(info.ObjPics.Get(1).Index, 11);
  EXPECT_EQ(info.ObjPics.Get(1).FileName, "b");
  EXPECT_EQ(info.DivPics.Count(), 0);  // not read after the failure
}

TEST(ReadDefinitionFailureTest, FewerPartRecordsThanCounted) {
  const std::string text = Crlf({"VOREL", "$HEADER", "NumOfObjPics=1", "NumOfDivPics=3", "$OBJPICS",
                                 "#", "Index=10", "$DIVPICS", "#", "ID=5"});
  TVorelInfo info;
  try {
    info.ReadDefinitionText(text);
    FAIL() << "no error";
  } catch (const ListIndexError& e) {
    EXPECT_STREQ(e.what(), "リストのインデックスが範囲を超えています (1)");
    EXPECT_EQ(e.Kind(), TErrorKind::kBadInput);
  }
  // Object pictures are read before part pictures, so a shortage in the second section leaves the
  // first one complete.
  ASSERT_EQ(info.ObjPics.Count(), 1);
  EXPECT_EQ(info.ObjPics.Get(0).Index, 10);
  ASSERT_EQ(info.DivPics.Count(), 1);
  EXPECT_EQ(info.DivPics.Get(0).ID, 5);
}

// A huge count in a tiny file must fail without creating that many pictures.
TEST(ReadDefinitionFailureTest, HugeCountsDoNotAllocate) {
  for (const char* key : {"NumOfObjPics", "NumOfDivPics"}) {
    TVorelInfo info;
    // The same body serves both keys: $OBJPICS has no record and $DIVPICS has one, so the clamped
    // counts are 0 and 1, and so are the positions in the messages.
    const std::string text = Crlf({"VOREL", "$HEADER", std::string(key) + "=2147483647", "$OBJPICS",
                                   "$DIVPICS", "#", "ID=1"});
    try {
      info.ReadDefinitionText(text);
      FAIL() << key;
    } catch (const ListIndexError& e) {
      // The std::string makes this a comparison of contents; two character pointers would be
      // compared by address.
      EXPECT_STREQ(e.what(), key == std::string("NumOfObjPics")
                                 ? "リストのインデックスが範囲を超えています (0)"
                                 : "リストのインデックスが範囲を超えています (1)");
      EXPECT_EQ(e.Kind(), TErrorKind::kBadInput);
    }
    EXPECT_EQ(info.ObjPics.Count(), 0);
    // With the object count at fault the reader throws before it reaches the parts, which leaves
    // 0; with the part count at fault it has already read the single record.
    EXPECT_LE(info.DivPics.Count(), 1);
  }
}

TEST(ReadDefinitionFailureTest, NumOfOpIsBoundedByTheRecordsLines) {
  struct Case {
    std::vector<std::string> record;
    bool ok;
  };
  // The NumOfOp line itself counts towards the bound: three lines allow 3 operations and refuse 4.
  // Two lines of NumOfOp=2 ask for 4 in a record of three lines. A negative count creates nothing
  // and so passes.
  const std::vector<Case> cases = {
      {{"NumOfOp=1"}, true},
      {{"NumOfOp=3", "Op.0=copy", "Op.1=copy"}, true},
      {{"NumOfOp=4", "Op.0=copy", "Op.1=copy"}, false},
      {{"NumOfOp=2147483647"}, false},
      {{"NumOfOp=2", "NumOfOp=2", "Op.0=copy"}, false},  // the counts add up
      {{"NumOfOp=-2147483648"}, true},
  };
  for (const Case& c : cases) {
    TVorelInfo info;
    if (c.ok) {
      EXPECT_NO_THROW(info.ReadDefinitionText(OneRecord(c.record))) << c.record[0];
    } else {
      try {
        info.ReadDefinitionText(OneRecord(c.record));
        // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the test.
        ADD_FAILURE() << c.record[0];
      } catch (const ListIndexError&) {
        // Both errors carry kBadInput, so the kind alone could not tell a missing record from an
        // excessive NumOfOp.
        ADD_FAILURE() << "wrong error for " << c.record[0];
      } catch (const VorelError& e) {
        EXPECT_NE(std::string(e.what()).find("NumOfOp"), std::string::npos);
        EXPECT_EQ(e.Kind(), TErrorKind::kBadInput);
      }
    }
  }
}

TEST(ReadDefinitionFailureTest, FileTooLarge) {
  TVorelInfo info;
  // Seven bytes over the limit, behind a valid first line, so the refusal cannot come from an
  // unrecognised file, which would not raise at all.
  const std::string text = "VOREL\r\n" + std::string(kMaxDefinitionBytes, ' ');
  EXPECT_EQ(KindOf([&] { info.ReadDefinitionText(text); }), TErrorKind::kBadInput);

  TempDir dir;
  const std::string path = dir / "big.vrldef";
  WriteFileText(path, "VOREL\r\n");
  // Grows the file to 33,554,433 bytes, one over the limit, without building the content in
  // memory. The added bytes are NULs, which would end the text early, so the size has to be tested
  // before the text is cut.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxDefinitionBytes + 1)), 0);
  EXPECT_EQ(KindOf([&] { info.ReadDefinition(path); }), TErrorKind::kBadInput);
  EXPECT_EQ(info.ObjPics.Count(), 0);
}

TEST(ReadDefinitionFailureTest, MissingFileRaisesAndLeavesModelEmpty) {
  TempDir dir;
  TVorelInfo info = SinglePictureModel();
  // Set by hand so that the reset to 0 can be seen. ReadDefinition has to clear the model before
  // it opens the file, because the failed open keeps ReadDefinitionText, which clears too, from
  // being called.
  info.NumOfDivPics = 2;
  EXPECT_EQ(KindOf([&] { info.ReadDefinition(dir / "none.vrldef"); }), TErrorKind::kInputMissing);
  EXPECT_EQ(info.ObjPics.Count(), 0);
  EXPECT_EQ(info.DivPics.Count(), 0);
  EXPECT_EQ(info.NumOfDivPics, 0);
}

TEST(ReadDefinitionStateTest, UnrecognisedFileEmptiesAUsedModel) {
  TVorelInfo info = SinglePictureModel();
  info.NumOfObjPics = 1;
  // No error is expected here: callers recognise a file that is no definition by the empty model
  // alone.
  info.ReadDefinitionText("not a definition\r\n");
  EXPECT_EQ(info.ObjPics.Count(), 0);
  EXPECT_EQ(info.DivPics.Count(), 0);
  EXPECT_EQ(info.NumOfObjPics, 0);
}

TEST(ReadDefinitionStateTest, PartPictureRecords) {
  TVorelInfo info;
  // In a part record the last line of a key wins, so "ID=7" gives way to "ID=8", and "ID=x" falls
  // back to 0. The bare "FileName" has no "=" and leaves the name empty. The third record lies
  // beyond the count of 2 and is ignored without an error; only a count that is too large raises.
  info.ReadDefinitionText(Crlf({"VOREL", "$HEADER", "NumOfDivPics=2", "$DIVPICS", "#", "ID=x",
                                "FileName=0.PNG", "PicType=PNG", "#", "PicType=bmp", "ID=7", "ID=8",
                                "Other=1", "FileName", "#", "ID=9"}));
  ASSERT_EQ(info.DivPics.Count(), 2);
  EXPECT_EQ(info.DivPics.Get(0).ID, 0);
  EXPECT_EQ(info.DivPics.Get(0).FileName, "0.PNG");
  EXPECT_EQ(info.DivPics.Get(0).PicType, "png");
  EXPECT_EQ(info.DivPics.Get(1).ID, 8);
  EXPECT_EQ(info.DivPics.Get(1).FileName, "");
  EXPECT_EQ(info.DivPics.Get(1).PicType, "bmp");
}

TEST(DivPicListTest, FindDivPicTakesTheLastMatch) {
  TVorelInfo info;
  EXPECT_EQ(info.DivPics.FindDivPic(0), -1);
  // ID 4 sits at positions 0 and 2; the search runs from the end and returns 2.
  for (int32_t id : {4, 7, 4}) AddDivPic(info, id, "", "");
  EXPECT_EQ(info.DivPics.FindDivPic(4), 2);
  EXPECT_EQ(info.DivPics.FindDivPic(7), 1);
  EXPECT_EQ(info.DivPics.FindDivPic(5), -1);
}

TEST(DivPicListTest, IndexFindsWhatFindDivPicFinds) {
  TVorelInfo info;
  EXPECT_EQ(TDivPicIndex(info.DivPics).Find(0), -1);
  for (int32_t id : {4, 7, 4, -1, 7, 0, 4}) AddDivPic(info, id, "", "");
  // Built after the last AddDivPic, since the index stores positions once and does not follow
  // later changes to the list.
  const TDivPicIndex index(info.DivPics);
  // The range covers repeated IDs, absent ones and values outside the list. ID -1 is a real entry
  // at position 3, not to be confused with the result -1 for "not found".
  for (int32_t id = -2; id <= 8; ++id) EXPECT_EQ(index.Find(id), info.DivPics.FindDivPic(id)) << id;
}

TEST(DivPicListTest, SortByIdUsesTheListQuicksort) {
  TVorelInfo info;
  EXPECT_NO_THROW(info.DivPics.SortByID());
  // The encoder's order for four pictures: parts, then masks interleaved.
  for (int32_t id : {0, 4, 1, 5, 2, 6, 3, 7}) AddDivPic(info, id, std::to_string(id), "");
  info.DivPics.SortByID();
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(info.DivPics.Get(i).ID, i);

  // Equal IDs come out in the quicksort's own order: C ahead of A.
  TVorelInfo dup;
  AddDivPic(dup, 3, "A", "");
  AddDivPic(dup, 1, "B", "");
  AddDivPic(dup, 3, "C", "");
  AddDivPic(dup, 2, "D", "");
  dup.DivPics.SortByID();
  std::string order;
  for (int32_t i = 0; i < 4; ++i) order += dup.DivPics.Get(i).FileName;
  // IDs 3, 1, 3, 2 sort to B, D and then the two threes. A stable sort would give BDAC, so this
  // line fails if SortByID is moved to another algorithm.
  EXPECT_EQ(order, "BDCA");

  TVorelInfo extremes;
  // The comparison must not subtract IDs: INT32_MIN minus INT32_MAX does not fit in 32 bits and
  // could turn the order round.
  for (int32_t id : {INT32_MAX, INT32_MIN, 0, -1}) AddDivPic(extremes, id, "", "");
  extremes.DivPics.SortByID();
  EXPECT_EQ(extremes.DivPics.Get(0).ID, INT32_MIN);
  EXPECT_EQ(extremes.DivPics.Get(3).ID, INT32_MAX);
}

TEST(TextHelpersTest, SplitAt) {
  struct Case {
    std::string text, delimiter;
    bool found;
    std::string left, right;
  };
  // Only the first delimiter splits and nothing is trimmed. Without a match the whole text goes to
  // Left, so "=" and "" both give two empty halves and differ only in Found.
  const std::vector<Case> cases = {
      {"a=b=c", "=", true, "a", "b=c"},
      {" a = b ", "=", true, " a ", " b "},
      {"abc", "=", false, "abc", ""},
      {"=", "=", true, "", ""},
      {"", "=", false, "", ""},
      {"param.0:k", ".", true, "param", "0:k"},
      {"a//b//c", "//", true, "a", "b//c"},
  };
  for (const Case& c : cases) {
    const TSplitResult r = SplitAt(c.text, c.delimiter);
    EXPECT_EQ(r.Found, c.found) << c.text;
    EXPECT_EQ(r.Left, c.left) << c.text;
    EXPECT_EQ(r.Right, c.right) << c.text;
  }
}

TEST(TextHelpersTest, StripComments) {
  std::vector<std::string> lines = {"  a  ", "",          " \t ",
                                    "// c",  "  //c",     "b // not a comment",
                                    "/ x",   "\x01z\x7f", std::string("\0y\0", 3),
                                    "c"};
  // Lines are trimmed before the marker is looked for, so an indented comment goes as well.
  // Trimming also removes control characters such as 0x01 and NUL at the ends, but not 0x7F, which
  // is why "z" keeps its last byte.
  StripComments(lines, "//");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b // not a comment", "/ x", "z\x7f", "y", "c"}));
}

TEST(TextHelpersTest, ParseIntRuns) {
  struct Case {
    std::string text;
    std::vector<int32_t> values;
  };
  const std::vector<Case> cases = {
      {"-12, 7", {12, 7}},
      {"1.5", {1, 5}},
      {"", {}},
      {"abc", {}},
      {"007x", {7}},
      {"0,0,0,0", {0, 0, 0, 0}},
      {"2147483647 2147483648", {2147483647, INT32_MIN}},
      {"4294967296", {0}},
      {"99999999999", {1215752191}},  // wraps like 32-bit arithmetic
      {"１2", {2}},                   // full-width digits only separate
  };
  TIntegerList list;
  list.Add(42);  // cleared first
  for (const Case& c : cases) {
    // The same list is used for each case, so values left over from the previous call would show.
    // 99999999999 less 23 times 2^32 is 1215752191, the wrapped result expected above.
    ParseIntRuns(c.text, list);
    EXPECT_EQ(list.items(), c.values) << c.text;
  }
}

TEST(TextHelpersTest, OpNamesAndCodes) {
  const std::vector<std::pair<uint8_t, std::string>> names = {
      {1, "Copy"}, {2, "And"},    {3, "Or"},     {4, "Xor"},
      {5, "Add"},  {0, "ERROR!"}, {6, "ERROR!"}, {255, "ERROR!"}};
  // The cast to int makes a failure print the code as a number; a uint8_t would be printed as a
  // character.
  for (const auto& [code, name] : names) EXPECT_EQ(OpName(code), name) << int{code};

  // OpCode does not trim, so " copy" gives 0. The reader hands it values that are already trimmed,
  // which is why "Op.0 =  Xor " still works there.
  const std::vector<std::pair<std::string, uint8_t>> codes = {
      {"copy", 1},  {"COPY", 1},  {"aNd", 2},   {"or", 3}, {"XOR", 4},   {"Add", 5},
      {" copy", 0}, {"copy ", 0}, {"paste", 0}, {"", 0},   {"ERROR!", 0}};
  for (const auto& [name, code] : codes) EXPECT_EQ(OpCode(name), code) << name;
}

}  // namespace
}  // namespace vorel
