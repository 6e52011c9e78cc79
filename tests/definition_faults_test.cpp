// Definitions that no encoder wrote: thousands of missing parts, lines of
// many megabytes, NUL bytes, text that is not CP932, names too long for the
// file system and names with control characters. Each decode must give the
// pictures it can or a short, clear message; none may crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "raster/picture_file.h"
#include "tests/fault_env.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::Load;
using testing::OnlyEntry;
using testing::Plain;
using testing::ProcessResult;
using testing::SamePixels;
using testing::TempDir;
using testing::Vorel;
using testing::WriteFileText;

// One object picture: its name as raw bytes and the part IDs it copies.
struct Pic {
  std::string name;
  std::vector<int> parts = {0};
};

// The definition's text, byte for byte as given: names are not converted,
// so tests can write bytes that no writer would.
std::string DefinitionText(const std::vector<Pic>& pics, const std::vector<std::string>& parts,
                           const std::string& extra_header_line = "") {
  std::string t = "VOREL\r\n0.11\r\n\r\n$HEADER\r\n";
  t += "NumOfObjPics=" + std::to_string(pics.size()) + "\r\n";
  t += "NumOfDivPics=" + std::to_string(parts.size()) + "\r\n";
  if (!extra_header_line.empty()) t += extra_header_line + "\r\n";
  t += "\r\n$OBJPICS\r\n\r\n";
  for (size_t i = 0; i < pics.size(); ++i) {
    t += "#\r\nIndex=" + std::to_string(i) + "\r\nFileName=" + pics[i].name +
         "\r\nEntireSize=0,0\r\nNumOfOp=" + std::to_string(pics[i].parts.size()) + "\r\n";
    for (size_t j = 0; j < pics[i].parts.size(); ++j) {
      const std::string n = std::to_string(j);
      t += "Op." + n + "=Copy\r\nPicID." + n + "=" + std::to_string(pics[i].parts[j]) +
           "\r\nSrcRect." + n + "=0,0,0,0\r\nDstPos." + n + "=0,0\r\n";
    }
    t += "\r\n";
  }
  t += "\r\n$DIVPICS\r\n\r\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    t += "#\r\nID=" + std::to_string(i) + "\r\nFileName=" + parts[i] + "\r\nPicType=PNG\r\n\r\n";
  }
  return t;
}

// in/0.PNG, the one part that exists.
TBitmap MakePart(const TempDir& in) {
  TBitmap part = Plain(3, 2, 10, 20, 30);
  SavePicture(part, in / "0.PNG", kPicPng);
  return part;
}

std::string Decode(const TempDir& out, const std::string& def, ProcessResult* r) {
  *r = Vorel({"decode", "--progress", "none", "-o", out.path(), def});
  return OnlyEntry(out.path());
}

// The run folder that "vorel: cannot create <run>/...: <reason>" names;
// a decode that saved nothing has removed it.
std::string RunNamedIn(const std::string& err) {
  const std::string lead = "vorel: cannot create ";
  if (err.rfind(lead, 0) != 0) return "";
  const size_t end = err.find('/', err.find("/Vorel_Decode_", lead.size()) + 1);
  return end == std::string::npos ? "" : err.substr(lead.size(), end - lead.size());
}

TEST(DefinitionFaultsTest, TenThousandMissingParts) {
  TempDir in;
  const TBitmap part = MakePart(in);
  std::vector<std::string> parts;
  for (int i = 0; i < 10000; ++i) parts.push_back("missing" + std::to_string(i) + ".png");
  parts.push_back("0.PNG");

  // Ten thousand pictures, each with a part that is not there.
  std::vector<Pic> many;
  for (int i = 0; i < 10000; ++i) many.push_back({"set\\p" + std::to_string(i) + ".png", {i}});
  WriteFileText(in / "many.vrldef", DefinitionText(many, parts));
  // One picture drawing ten thousand missing parts, then the one that exists.
  Pic one{"set\\one.png", {}};
  for (int i = 0; i <= 10000; ++i) one.parts.push_back(i);
  WriteFileText(in / "one.vrldef", DefinitionText({one}, parts));

  {
    TempDir out;
    ProcessResult r;
    EXPECT_EQ(Decode(out, in / "many.vrldef", &r), "");  // nothing to save, no run folder
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vorel: incomplete: 10000 operation(s) and 10000 picture(s) skipped, 0 "
              "picture(s) saved\n");
    EXPECT_EQ(r.out, "");
  }
  {
    TempDir out;
    ProcessResult r;
    const std::string run = Decode(out, in / "one.vrldef", &r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vorel: incomplete, parts missing: set/one.png\n"
              "vorel: incomplete: 10000 operation(s) and 0 picture(s) skipped, 1 "
              "picture(s) saved\n");
    ASSERT_NE(run, "");
    EXPECT_TRUE(SamePixels(Load(run + "/set/one.png"), part));
  }
  {
    // Twenty-five pictures with holes: twenty are named, then how many more.
    std::vector<Pic> holed;
    for (int i = 0; i < 25; ++i)
      holed.push_back({"set\\h" + std::to_string(i) + ".png", {10000, i}});
    WriteFileText(in / "holed.vrldef", DefinitionText(holed, parts));
    TempDir out;
    ProcessResult r;
    ASSERT_NE(Decode(out, in / "holed.vrldef", &r), "");
    EXPECT_EQ(r.status, 1);
    std::string want;
    for (int i = 0; i < 20; ++i) {
      want += "vorel: incomplete, parts missing: set/h" + std::to_string(i) + ".png\n";
    }
    want += "vorel: and 5 more incomplete pictures\n";
    want += "vorel: incomplete: 25 operation(s) and 0 picture(s) skipped, 25 picture(s) saved\n";
    EXPECT_EQ(r.err, want);
  }
}

TEST(DefinitionFaultsTest, ALineOf100MBIsRefusedBeforeItIsRead) {
  TempDir in, out;
  MakePart(in);
  const std::string def = in / "_.vrldef";
  WriteFileText(
      def, DefinitionText({{"set\\a.png"}}, {"0.PNG"}, "Comment=" + std::string(100 << 20, 'x')));
  ProcessResult r;
  EXPECT_EQ(Decode(out, def, &r), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorel: cannot open " + def + ": the file is too large\n");
  r = Vorel({"info", def});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorel: cannot open " + def + ": the file is too large\n");
  EXPECT_EQ(r.out, "");
}

TEST(DefinitionFaultsTest, LongLinesWithinTheBoundAreRead) {
  TempDir in;
  const TBitmap part = MakePart(in);
  // 30 MB in a key the reader does not know: read and passed over.
  WriteFileText(in / "junk.vrldef", DefinitionText({{"set\\a.png"}}, {"0.PNG"},
                                                   "Comment=" + std::string(30 << 20, 'x')));
  // 20 MB in a name: the picture cannot be saved, and the message stays short.
  const std::string huge_name = "set\\" + std::string(20 << 20, 'n') + ".png";
  WriteFileText(in / "name.vrldef", DefinitionText({{huge_name}}, {"0.PNG"}));
  {
    TempDir out;
    ProcessResult r;
    const std::string run = Decode(out, in / "junk.vrldef", &r);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_NE(run, "");
    EXPECT_TRUE(SamePixels(Load(run + "/set/a.png"), part));
  }
  {
    TempDir out;
    ProcessResult r;
    EXPECT_EQ(Decode(out, in / "name.vrldef", &r), "");  // nothing saved: no run folder
    const std::string run = RunNamedIn(r.err);
    EXPECT_EQ(run.rfind(out.path() + "/Vorel_Decode_", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.err.size(), 1000u);
    EXPECT_EQ(r.err.rfind("vorel: cannot create " + run + "/set/nnn", 0), 0u) << r.err;
    const std::string length = std::to_string(run.size() + 1 + huge_name.size());
    EXPECT_NE(r.err.find("…(" + length + " バイト)…nnnn"), std::string::npos) << r.err;
    // The picture is passed over and counted.
    const std::string tail =
        "nnnn.png: File name too long\n"
        "vorel: incomplete: 0 operation(s) and 0 picture(s) skipped, 1 picture(s) could "
        "not be written, 0 picture(s) saved\n";
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  }
}

TEST(DefinitionFaultsTest, OnlyNulBytesIsNoDefinition) {
  TempDir in, out;
  MakePart(in);
  const std::string def = in / "_.vrldef";
  WriteFileText(def, std::string(1 << 20, '\0'));
  ProcessResult r;
  // Not recognised: the decode says so, and no run folder is made.
  EXPECT_EQ(Decode(out, def, &r), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorel: \"" + def + "\" is not a Vorel definition\n");
  EXPECT_TRUE(ListDir(out.path()).empty());
  // info refuses it as decode does.
  r = Vorel({"info", def});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorel: \"" + def + "\" is not a Vorel definition\n");
}

TEST(DefinitionFaultsTest, InvalidCp932BecomesReplacementCharacters) {
  TempDir in, out;
  const TBitmap part = MakePart(in);
  // 0xFF is no CP932 byte; 0x81 leads a double-byte character that 0x20
  // cannot end; 0x95 at the end of the name leads nothing.
  const std::vector<std::string> names = {
      "set\\a\xff"
      "b.png",
      "set\\c\x81 d.png", "set\\e.png\x95"};
  std::vector<Pic> pics;
  for (const std::string& n : names) pics.push_back({n});
  const std::string def = in / "_.vrldef";
  WriteFileText(def, DefinitionText(pics, {"0.PNG"}));
  ProcessResult r;
  const std::string run = Decode(out, def, &r);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_NE(run, "");
  // The last name's extension is no longer ".png", so ".png" is added.
  EXPECT_EQ(ListDir(run + "/set"),
            (std::vector<std::string>{"a\xEF\xBF\xBD"
                                      "b.png",
                                      "c\xEF\xBF\xBD d.png", "e.png\xEF\xBF\xBD.png"}));
  for (const std::string& name : ListDir(run + "/set")) {
    EXPECT_TRUE(IsValidUtf8(name)) << name;
    EXPECT_TRUE(SamePixels(Load(run + "/set/" + name), part)) << name;
  }
}

TEST(DefinitionFaultsTest, NamesTooLongOnceConverted) {
  // 表 is two bytes in CP932 ("\x95\x5c", the second one a "\") and three
  // in UTF-8, so a name can fit 255 bytes in the file and not on disk.
  const auto omote = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\x95\x5c";
    return s;
  };
  const auto omote_utf8 = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "表";
    return s;
  };
  struct Case {
    std::string recorded;  // CP932
    std::string saved;     // UTF-8, below the run folder; "" when it cannot be saved
  };
  // A decode that saves nothing leaves no run folder.
  const std::vector<Case> cases = {
      {"set\\" + omote(83) + ".png", "set/" + omote_utf8(83) + ".png"},  // 253 bytes
      {"set\\" + omote(100) + ".png", ""},                               // 304 bytes
      {omote(100) + "\\a.png", ""},                                      // a folder of 300 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    TempDir in, out;
    const TBitmap part = MakePart(in);
    WriteFileText(in / "_.vrldef", DefinitionText({{c.recorded}}, {"0.PNG"}));
    ProcessResult r;
    std::string run = Decode(out, in / "_.vrldef", &r);
    if (!c.saved.empty()) {
      ASSERT_NE(run, "");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(SamePixels(Load(run + "/" + c.saved), part));
      continue;
    }
    EXPECT_EQ(run, "");
    run = RunNamedIn(r.err);
    EXPECT_EQ(run.rfind(out.path() + "/Vorel_Decode_", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
    std::string shown = Cp932ToUtf8(c.recorded);
    std::replace(shown.begin(), shown.end(), '\\', '/');
    EXPECT_EQ(r.err, "vorel: cannot create " + run + "/" + shown +
                         ": File name too long\n"
                         "vorel: incomplete: 0 operation(s) and 0 picture(s) skipped, 1 "
                         "picture(s) could not be written, 0 picture(s) saved\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ListDir(out.path()).empty());
  }
}

TEST(DefinitionFaultsTest, ControlCharactersAndDotNamesArePassedOver) {
  TempDir in, out;
  const TBitmap part = MakePart(in);
  // Names a control character would reach a file name with, and names
  // whose last component is "." (saved they would be the hidden "..png"):
  // each picture is passed over and counted.
  const std::vector<std::string> refused = {
      "set\\a\x01"
      "b.png",
      "set\\\x1b[31mRed.png",
      "set\\tab\there.png",
      "set\\del\x7f.png",
      ".",
      "set\\.",
      "set\\.\\.",
  };
  std::vector<Pic> pics;
  for (const std::string& name : refused) pics.push_back({name});
  // Blanks and control characters at either end of a value are trimmed
  // away with it, so this one is saved as set/end.png.
  pics.push_back({"set\\end.png\x01"});
  WriteFileText(in / "_.vrldef", DefinitionText(pics, {"0.PNG"}));
  ProcessResult r;
  const std::string run = Decode(out, in / "_.vrldef", &r);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("0 operation(s) and " + std::to_string(refused.size()) +
                       " picture(s) skipped, 1 picture(s) saved"),
            std::string::npos)
      << r.err;
  ASSERT_NE(run, "");
  EXPECT_EQ(ListDir(run, true), (std::vector<std::string>{"set", "set/end.png"}));
  EXPECT_TRUE(SamePixels(Load(run + "/set/end.png"), part));
}

}  // namespace
}  // namespace vorel
