// vorel decode and vorel info, run as a user would run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "definition/vorel_info.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/test_util.h"
#include "tests/testing/vorel_cli.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;
using testing::Vorel;

// A definition of two pictures beside its part files: p.png, a copy of the
// white part 0, and q.bmp, the same ANDed with part 1's single pixel.
std::string MakeSet(const TempDir& dir) {
  TBitmap part;
  part.SetSize(4, 3);
  SavePicture(part, dir / "0.PNG", kPicPng);
  TBitmap dot;
  dot.SetSize(1, 1);
  // White is 255 in each byte, so ANDing this pixel onto it leaves the pixel itself: 255 & 7 = 7
  // and 255 & 0 = 0. The decode test looks for exactly these bytes.
  dot.ScanLine(0)[0] = 7;
  dot.ScanLine(0)[1] = 0;
  dot.ScanLine(0)[2] = 0;
  SavePicture(dot, dir / "1.PNG", kPicPng);
  TVorelInfo info;
  // Recorded names part their folders with a backslash, and the decode turns "set\p.png" into
  // set/p.png. No size or rectangle is set here, so info shows them as zeros.
  for (const char* name : {"set\\p.png", "set\\q.bmp"}) {
    TVorelProcInfo& p = info.ObjPics.AddNew();
    p.FileName = name;
    TVorelOpInfo& op = p.Ops.AddNew();
    op.Op = kOpCopy;
    op.PicID = 0;
    p.NumOfOp = 1;
  }
  // The second picture gets one more operation, and its NumOfOp is raised to 2 by hand: the list
  // and its count are separate fields that have to be kept in step.
  TVorelOpInfo& dot_op = info.ObjPics.Get(1).Ops.AddNew();
  dot_op.Op = kOpAnd;
  dot_op.PicID = 1;
  info.ObjPics.Get(1).NumOfOp = 2;
  // The IDs are what PicID in the operations refers to, and the file names made from them are
  // those of the two parts saved above, "0.PNG" and "1.PNG".
  for (int32_t id : {0, 1}) {
    TVorelDataInfo& d = info.DivPics.AddNew();
    d.ID = id;
    d.FileName = std::to_string(id) + ".PNG";
    d.PicType = "PNG";
  }
  // Written into the folder of the parts, because the definition names them without a path. Tests
  // that write a changed copy put it in the same folder for that reason.
  info.WriteDefinition(dir / "_.vrldef");
  return dir / "_.vrldef";
}

TEST(CliTest, HelpAndVersion) {
  EXPECT_EQ(Vorel({"--help"}).status, 0);
  const ProcessResult v = Vorel({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.out.find("vorel"), std::string::npos);
  // No command at all is a usage error like an unknown one, not a request for help.
  EXPECT_EQ(Vorel({}).status, 2);
  EXPECT_EQ(Vorel({"frobnicate"}).status, 2);
}

TEST(CliDecodeTest, DecodesAndPrintsTheRunFolder) {
  TempDir in, out;
  const std::string def = MakeSet(in);
  const ProcessResult r = Vorel({"decode", "--progress", "raw", "-o", out.path(), def});
  ASSERT_EQ(r.status, 0) << r.err;
  // The run folder's name is not known beforehand, so the test asserts that there is just one
  // entry and takes its name from the listing.
  ASSERT_EQ(ListDir(out.path()).size(), 1u);
  const std::string run = out.path() + "/" + ListDir(out.path())[0];
  EXPECT_EQ(r.out, run + "\n");
  // The second figure goes from 0 to 1000 over the pictures: with two of them the second one
  // starts at 1000 * 1 / 2 = 500. Only the start of the text is compared, as the summary goes on
  // after it.
  EXPECT_EQ(r.err.rfind("progress 20 0\nprogress 20 500\nvorel: 2 pictures decoded, ", 0), 0u)
      << r.err;
  EXPECT_EQ(ListDir(run, true), (std::vector<std::string>{"set", "set/p.png", "set/q.bmp"}));
  TBitmap q;
  LoadPicture(q, run + "/set/q.bmp");
  EXPECT_EQ(q.ScanLine(0)[0], 7);  // white ANDed with the dot (7, 0, 0)
  EXPECT_EQ(q.ScanLine(0)[1], 0);
  // Byte 3 begins the second pixel. The one-pixel dot does not reach it, so it keeps the white of
  // part 0.
  EXPECT_EQ(q.ScanLine(0)[3], 255);
}

TEST(CliDecodeTest, RelativePathsAndOptions) {
  TempDir in;
  MakeSet(in);
  // The command runs with the folder "in" as its current folder, the last argument of the call
  // below, so "out" and "_.vrldef" are both found there.
  std::filesystem::create_directory(in / "out");
  const ProcessResult r = Vorel(
      {"decode", "--type", "jpg", "--progress", "none", "-q", "-o", "out", "_.vrldef"}, in.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string run = in.path() + "/out/" + ListDir(in / "out")[0];
  // The new extension is added to the recorded name and does not replace the old one, so p.png
  // becomes p.png.jpg.
  EXPECT_EQ(ListDir(run + "/set"), (std::vector<std::string>{"p.png.jpg", "q.bmp.jpg"}));
}

TEST(CliDecodeTest, UsageErrors) {
  TempDir in, out;
  const std::string def = MakeSet(in);
  // The file exists, so it is its extension that gets it refused and not a missing path.
  testing::WriteFileText(in / "a.rar", "");
  struct Case {
    std::vector<std::string> args;
    std::string err_part;
  };
  const std::vector<Case> cases = {
      // The window's texts, as "vorel: text" lines.
      {{"decode", "-o", out.path(), in / "missing.vrldef"},
       "vorel: \"" + in / "missing.vrldef" + "\" not found\n"},
      {{"decode", "-o", def, def}, "vorel: decode folder \"" + def + "\" not found\n"},
      {{"decode", "--progress", "raw", "-o", out.path(), in / "a.rar"},
       "message Vorel Manager\tZIP読込他は未実装です．\n"},
      {{"decode", "--type", "gif", "-o", out.path(), def}, ""},
      {{"decode", "--on-duplicate", "ask", "-o", out.path(), def}, ""},
      {{"decode", def}, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Vorel(c.args);
    // Whatever the reason, a usage error ends with status 2 and prints no path; status 1 is kept
    // for runs that fail on what the files hold.
    EXPECT_EQ(r.status, 2) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // One folder serves the cases, so a run folder left by any of them would show up here.
  EXPECT_TRUE(ListDir(out.path()).empty());
}

// A file that holds no definition says so in the window's words and exits 1;
// a real definition with no pictures is a success with nothing to do.
TEST(CliDecodeTest, FileWithoutADefinition) {
  TempDir in, out;
  testing::WriteFileText(in / "x.vrldef", "notes, not a definition\r\n");
  // Apart from the three bytes of the byte order mark this is the text of none.vrldef below, which
  // is accepted. The mark alone makes the difference, as the file has to begin with VOREL.
  testing::WriteFileText(in / "bom.vrldef", "\xEF\xBB\xBFVOREL\r\n$HEADER\r\nNumOfObjPics=0\r\n");
  for (const std::string name : {"x.vrldef", "bom.vrldef"}) {
    const ProcessResult r = Vorel({"decode", "--progress", "none", "-o", out.path(), in / name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "vorel: \"" + in / name + "\" is not a Vorel definition\n");
    EXPECT_EQ(r.out, "");
  }
  testing::WriteFileText(in / "none.vrldef", "VOREL\r\n$HEADER\r\nNumOfObjPics=0\r\n");
  const ProcessResult r =
      Vorel({"decode", "--progress", "none", "-q", "-o", out.path(), in / "none.vrldef"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Success with nothing to do prints no path, since no run folder is made. A caller has to go by
  // the status and not by an empty stdout.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ListDir(out.path()).empty());
}

TEST(CliDecodeTest, FailuresExitOne) {
  TempDir in, out;
  const std::string def = MakeSet(in);
  // Stop on the second picture of the same name.
  {
    // The definition is read back and saved under another name with one field changed, so def
    // itself stays as it was for the steps below.
    TVorelInfo info;
    info.ReadDefinition(def);
    info.ObjPics.Get(1).FileName = "set\\p.png";
    info.WriteDefinition(in / "dup.vrldef");
  }
  ProcessResult r = Vorel({"decode", "--on-duplicate", "stop", "--progress", "raw", "-o",
                           out.path(), in / "dup.vrldef"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("message エラー\tファイル名が重複しているため，デコードを中止します"),
            std::string::npos)
      << r.err;

  // A missing part: the picture that still has a part is saved, the run reports the skips.
  std::filesystem::remove(in / "1.PNG");
  r = Vorel({"decode", "-o", out.path(), def});
  EXPECT_EQ(r.status, 1);
  // The operation skipped is the AND in q.bmp, whose part is gone. Its copy of part 0 can still be
  // done, so the picture itself is not counted as skipped.
  EXPECT_NE(r.err.find("1 operation(s) and 0 picture(s) skipped"), std::string::npos) << r.err;
  // The run folder is printed even with status 1, because pictures were saved in it.
  EXPECT_FALSE(r.out.empty());

  // A picture whose file cannot be written: named, counted, and the other saved.
  TBitmap dot;
  // Puts part 1 back, so that the name too long is the only thing that fails in the next run. Its
  // pixels are not looked at.
  dot.SetSize(1, 1);
  SavePicture(dot, in / "1.PNG", kPicPng);
  {
    TVorelInfo info;
    info.ReadDefinition(def);
    // 300 letters and ".png" make a name of 304 bytes, above the 255 that the usual Linux file
    // systems allow for one name.
    info.ObjPics.Get(0).FileName = "set\\" + std::string(300, 'l') + ".png";
    info.WriteDefinition(in / "long.vrldef");
  }
  r = Vorel({"decode", "--progress", "none", "-o", out.path(), in / "long.vrldef"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(".png: File name too long\n"), std::string::npos) << r.err;
  // The two pictures are split between the counts: none skipped, one not written and one saved.
  EXPECT_NE(
      r.err.find("0 picture(s) skipped, 1 picture(s) could not be written, 1 picture(s) saved"),
      std::string::npos)
      << r.err;
  EXPECT_FALSE(r.out.empty());

  // The header announces one picture but no entry follows, so the first index, 0, is already out
  // of range.
  testing::WriteFileText(in / "short.vrldef", "VOREL\n$HEADER\nNumOfObjPics=1\n");
  r = Vorel({"decode", "-o", out.path(), in / "short.vrldef"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a list index is out of range (0)"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

// The JSON is written one record at a time; its bytes are those of the
// whole document dumped with an indent of 2, empty arrays included.
TEST(CliInfoTest, StreamedJsonIsTheWholeDocumentsDump) {
  TempDir in;
  const std::string def = MakeSet(in);
  testing::WriteFileText(in / "empty.vrldef", "VOREL\n$HEADER\nNumOfObjPics=0\n");
  for (const std::string& path : {def, in / "empty.vrldef"}) {
    const ProcessResult r = Vorel({"info", "--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // ordered_json keeps the keys in the order they were read. The plain json type sorts them by
    // name, and its dump would differ from the output even where that is right.
    EXPECT_EQ(r.out, nlohmann::ordered_json::parse(r.out).dump(2) + "\n") << path;
  }
}

// Control characters in names reach the terminal escaped, in the text as
// \x1b and in the JSON as \u001b.
TEST(CliInfoTest, ControlCharactersArePrintedEscaped) {
  TempDir in;
  const std::string def = MakeSet(in);
  TVorelInfo info;
  info.ReadDefinition(def);
  // ESC ]2; up to BEL sets a terminal's title, ESC [2J clears its screen and ESC [31m turns the
  // text red, so printed raw these names would act on the terminal.
  info.ObjPics.Get(0).FileName = "a\x1b]2;title\x07\x1b[2Jb.png";
  info.DivPics.Get(0).FileName = "p\x1b[31m0.png";
  info.WriteDefinition(in / "ctl.vrldef");
  const ProcessResult text = Vorel({"info", in / "ctl.vrldef"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.out.find('\x07'), std::string::npos);
  // The doubled backslashes stand for one printed backslash each: the output holds the four
  // characters \x1b where the name holds one byte.
  EXPECT_NE(text.out.find("FileName=a\\x1b]2;title\\x07\\x1b[2Jb.png"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("FileName=p\\x1b[31m0.png"), std::string::npos) << text.out;
  const ProcessResult json = Vorel({"info", "--json", in / "ctl.vrldef"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
  EXPECT_NE(json.out.find("a\\u001b]2;title\\u0007"), std::string::npos) << json.out;
}

TEST(CliInfoTest, JsonShowsTheModelAsRead) {
  TempDir in;
  const std::string def = MakeSet(in);
  const ProcessResult r = Vorel({"info", "--json", def});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["NumOfObjPics"], 2);
  EXPECT_EQ(j["NumOfDivPics"], 2);
  EXPECT_EQ(j["ObjPics"][1]["FileName"], "set\\q.bmp");
  EXPECT_EQ(j["ObjPics"][1]["EntireSize"], nlohmann::json({0, 0}));
  EXPECT_EQ(j["ObjPics"][1]["NumOfOp"], 2);
  // The operation is shown as its number; 2 is the value of kOpAnd, which MakeSet gave to the
  // second operation of q.bmp.
  EXPECT_EQ(j["ObjPics"][1]["Ops"][1]["Op"], 2);
  EXPECT_EQ(j["ObjPics"][1]["Ops"][1]["PicID"], 1);
  EXPECT_EQ(j["ObjPics"][1]["Ops"][1]["SrcRect"], nlohmann::json({0, 0, 0, 0}));
  EXPECT_EQ(j["ObjPics"][1]["Ops"][1]["DstPos"], nlohmann::json({0, 0}));
  EXPECT_EQ(j["ObjPics"][1]["Ops"][1]["Params"], nlohmann::json::array());
  // MakeSet stored the type as "PNG" and it comes back in lower case, while the file name keeps
  // its capitals.
  EXPECT_EQ(j["DivPics"][1],
            nlohmann::json({{"ID", 1}, {"FileName", "1.PNG"}, {"PicType", "png"}}));  // as recorded

  const ProcessResult text = Vorel({"info", def});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("FileName=set\\p.png"), std::string::npos);

  EXPECT_EQ(Vorel({"info", in / "none.vrldef"}).status, 2);
  // The header promises two parts and the list holds one entry, so index 0 is there and index 1 is
  // the one reported.
  testing::WriteFileText(in / "bad.vrldef", "VOREL\n$HEADER\nNumOfDivPics=2\n$DIVPICS\n#\n");
  const ProcessResult bad = Vorel({"info", "--json", in / "bad.vrldef"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("a list index is out of range (1)"), std::string::npos);
}

}  // namespace
}  // namespace vorel
