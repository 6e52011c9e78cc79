// vorel encode, run as a user would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"
#include "tests/testing/vorel_cli.h"

namespace vorel {
namespace {

using ::vorel::testing::Load;
using ::vorel::testing::RandomPicture;
using ::vorel::testing::SamePixels;

using testing::ListDir;
using testing::ProcessResult;
using testing::ReadFileText;
using testing::RunProcess;
using testing::TempDir;
using testing::Vorel;
using testing::WriteFileText;

// dir/pics: a.png and b.bmp of one size (b = a with a small change), c.png
// of another size, and notes.txt, which is no picture.
std::string MakePictures(const TempDir& dir) {
  const std::string pics = dir / "pics";
  std::filesystem::create_directory(pics);
  TBitmap a = RandomPicture(10, 8, 1);
  SavePicture(a, pics + "/a.png", kPicPng);
  // Changed after a.png is saved, so b.bmp differs from it in one byte of row 3 at most. That
  // likeness lets the encoder join the two in one tree, while c.png, 7 by 7, forms its own.
  a.ScanLine(3)[6] = 0;
  SavePicture(a, pics + "/b.bmp", kPicBmp);
  TBitmap c = RandomPicture(7, 7, 2);
  SavePicture(c, pics + "/c.png", kPicPng);
  WriteFileText(pics + "/notes.txt", "not a picture");
  return pics;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Text without a closing newline still gives its last line, and a closing newline adds no
    // empty one: "a\nb\n" gives "a" and "b". Empty lines in the middle are kept.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(CliEncodeTest, EncodesAFolderThatDecodesBack) {
  TempDir dir, out, decoded;
  const std::string pics = MakePictures(dir);
  const ProcessResult r = Vorel({"encode", "--progress", "raw", "-o", out.path(), pics});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(ListDir(out.path()).size(), 1u);
  const std::string run = out / ListDir(out.path())[0];
  EXPECT_EQ(r.out, run + "\n");
  EXPECT_EQ(ListDir(out.path())[0].substr(0, 6), "Vorel_");
  // The entries are compared in order and in full, so a stray file in the run folder would fail
  // the test. The part files get their extension in capitals.
  EXPECT_EQ(ListDir(run),
            (std::vector<std::string>{"0.PNG", "1.PNG", "2.PNG", "_.vrldef", "m1.PNG"}));

  const std::vector<std::string> err = Lines(r.err);
  // A report equal to the line just printed is left out.
  const std::vector<std::string> expected_events{
      "progress 1 0",   "progress 1 333", "progress 1 666", "progress 0 1000", "progress 2 0",
      "progress 3 0",   "beep",           "progress 3 0",   "progress 4 0",    "progress 4 333",
      "progress 4 666", "progress 5 0",   "progress 5 333", "progress 5 666"};
  // The 14 events and the summary make 15 lines. With three pictures the steps are 1000 / 3 = 333
  // and 2000 / 3 = 666, rounded down. "progress 3 0" may appear twice because the beep stands
  // between the two. The assertion also guards the end() - 1 below, which needs at least one line.
  ASSERT_EQ(err.size(), expected_events.size() + 1) << r.err;
  EXPECT_EQ(std::vector<std::string>(err.begin(), err.end() - 1), expected_events);
  // Only the fixed words of the summary are compared; the byte counts, the ratio and the time are
  // left open.
  EXPECT_EQ(err.back().rfind("vorel: 3 pictures, 2 size groups, 2 trees, ", 0), 0u) << err.back();
  EXPECT_NE(err.back().find(" bytes in, "), std::string::npos);
  EXPECT_NE(err.back().find(" bytes out, ratio "), std::string::npos);
  EXPECT_NE(err.back().find(", 1 other file passed over, "), std::string::npos) << err.back();
  EXPECT_EQ(err.back().substr(err.back().size() - 2), " s");

  const ProcessResult info = Vorel({"info", "--json", run + "/_.vrldef"});
  ASSERT_EQ(info.status, 0) << info.err;
  const auto j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["NumOfObjPics"], 3);
  // A picture found in a named folder is recorded with that folder's name before its own, which is
  // why the decoded files are looked for under pics below.
  EXPECT_EQ(j["ObjPics"][0]["FileName"], "pics\\a.png");
  EXPECT_EQ(j["ObjPics"][1]["FileName"], "pics\\b.bmp");
  EXPECT_EQ(j["ObjPics"][1]["NumOfOp"], 3);

  const ProcessResult d =
      Vorel({"decode", "--progress", "none", "-o", decoded.path(), run + "/_.vrldef"});
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string back = decoded / ListDir(decoded.path())[0];
  for (const char* name : {"a.png", "b.bmp", "c.png"}) {
    EXPECT_TRUE(SamePixels(Load(back + "/pics/" + name), Load(pics + "/" + name))) << name;
  }
}

// The last line of stderr: the summary.
std::string Summary(const ProcessResult& r) {
  const std::vector<std::string> lines = Lines(r.err);
  // Empty stderr gives an empty string, as back() must not be called on an empty vector.
  return lines.empty() ? "" : lines.back();
}

TEST(CliEncodeTest, OptionsReachTheEncoder) {
  TempDir dir;
  const std::string pics = MakePictures(dir);
  struct Case {
    std::vector<std::string> options;
    std::string summary_part;
    std::string part_ext;
  };
  // The number of trees shows whether an option arrived. 3 means that a, b and c each stand alone,
  // 2 that a and b were joined. With a cut-off of 100 they stay apart under the default rule, but
  // rule a with a tolerance of 255 joins them again, since no two bytes differ by more. The
  // extension of part 0 shows the part type.
  const std::vector<Case> cases{
      {{"--part-type", "bmp"}, "3 pictures, 2 size groups, 2 trees", ".BMP"},
      // Only identical pictures would reach a cut-off of 100 percent.
      {{"--cut", "100"}, "3 pictures, 2 size groups, 3 trees", ".PNG"},
      {{"--rule", "a", "--tolerance", "255", "--cut", "100"}, "2 trees", ".PNG"},
      {{"--rule", "b", "--tolerance", "0", "--no-cut", "--verify"}, "2 trees", ".PNG"},
      {{"--rule", "c", "--tolerance", "9", "--verify"}, "2 trees", ".PNG"},
      {{"--part-type", "jxl", "--verify"}, "2 trees", ".JXL"},
      {{"--part-type", "jxl", "--effort", "9", "--rule", "a", "--verify"}, "2 trees", ".JXL"},
      {{"--optimize", "--verify"}, "2 trees", ".PNG"},
      {{"--optimize", "--rule", "b", "--tolerance", "30", "--verify"}, "2 trees", ".PNG"},
  };
  for (const Case& c : cases) {
    // A new output folder for each case, so that the first entry listed is that case's own run.
    TempDir out;
    std::vector<std::string> args{"encode", "--progress", "raw", "-o", out.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(pics);
    const ProcessResult r = Vorel(args);
    ASSERT_EQ(r.status, 0) << c.options[0] << r.err;
    EXPECT_NE(Summary(r).find(c.summary_part), std::string::npos) << Summary(r);
    const std::string run = out / ListDir(out.path())[0];
    EXPECT_TRUE(std::filesystem::exists(run + "/0" + c.part_ext)) << c.options[0];
  }
}

TEST(CliEncodeTest, InputsExpandAsADropDoes) {
  TempDir dir;
  const std::string pics = MakePictures(dir);
  std::filesystem::create_directory(pics + "/sub");
  TBitmap d = RandomPicture(4, 4, 3);
  SavePicture(d, pics + "/sub/d.PNG", kPicPng);
  struct Case {
    std::vector<std::string> inputs;
    std::string summary_part;
  };
  // Without -r the folder sub is not entered, which gives 3 pictures; with it d.PNG makes 4, its
  // capital extension notwithstanding. The same file named twice is not merged: it counts as two
  // pictures of one size, joined in one tree.
  const std::vector<Case> cases{
      {{pics}, "3 pictures"},
      {{"-r", pics}, "4 pictures"},
      // A folder and a file keep their order.
      {{pics + "/sub", pics + "/c.png"}, "2 pictures, 2 size groups"},
      {{pics + "/c.png", pics + "/c.png"}, "2 pictures, 1 size groups, 1 trees"},
  };
  for (const Case& c : cases) {
    TempDir out;
    std::vector<std::string> args{"encode", "--progress", "raw", "-o", out.path()};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const ProcessResult r = Vorel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Summary(r).find(c.summary_part), std::string::npos) << Summary(r);
  }
  // Relative inputs and output are taken from the current folder.
  std::filesystem::create_directory(dir / "out");
  const ProcessResult r = Vorel({"encode", "-q", "-o", "out", "pics/sub/d.PNG"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string run = dir / ("out/" + ListDir(dir / "out")[0]);
  EXPECT_EQ(r.out, run + "\n");
  // A file named directly is recorded with only the folder it lies in: pics/sub/d.PNG becomes
  // "sub\d.PNG", without "pics". The lines of the definition end in a carriage return and a
  // newline.
  EXPECT_NE(ReadFileText(run + "/_.vrldef").find("FileName=sub\\d.PNG\r\n"), std::string::npos);
}

// JPEG XL and WebP files are pictures by name and in folders, and a decode
// as recorded writes them back in their own format, every pixel kept.
TEST(CliEncodeTest, JxlAndWebpInputsComeBackInTheirFormat) {
  TempDir dir, out, decoded;
  const std::string pics = dir / "pics";
  std::filesystem::create_directory(pics);
  TBitmap a = RandomPicture(12, 9, 4);
  SavePicture(a, pics + "/a.jxl", kPicJxl);
  TBitmap b = a;
  // The exclusive or flips one bit, so b is sure to differ from a, whatever the random byte was.
  // The sizes stay equal, and with c at 6 by 5 that gives two groups and two trees.
  b.ScanLine(2)[5] ^= 0x40;
  SavePicture(b, pics + "/b.WEBP", kPicWebp);
  TBitmap c = RandomPicture(6, 5, 5);
  std::filesystem::create_directory(dir / "other");
  SavePicture(c, dir / "other/c.webp", kPicWebp);
  const ProcessResult r = Vorel(
      {"encode", "--progress", "raw", "--verify", "-o", out.path(), pics, dir / "other/c.webp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Summary(r).find("3 pictures, 2 size groups, 2 trees"), std::string::npos) << Summary(r);
  const std::string run = out / ListDir(out.path())[0];
  const ProcessResult d =
      Vorel({"decode", "--progress", "none", "-o", decoded.path(), run + "/_.vrldef"});
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string back = decoded / ListDir(decoded.path())[0];
  // Holds pointers to the three bitmaps above rather than copies, so these have to stay unchanged
  // until the loop is done.
  const std::vector<std::pair<std::string, const TBitmap*>> want{
      {"pics/a.jxl", &a}, {"pics/b.WEBP", &b}, {"other/c.webp", &c}};
  for (const auto& [name, picture] : want) {
    const std::string path = back + "/" + name;
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
    // A bare JPEG XL codestream begins with the bytes FF 0A and a WebP file with "RIFF", so the
    // format is judged by the content and not by the extension.
    const std::string head = ReadFileText(path).substr(0, 4);
    EXPECT_TRUE(name.ends_with(".jxl") ? head.substr(0, 2) == "\xFF\x0A" : head == "RIFF") << name;
    EXPECT_TRUE(SamePixels(Load(path), *picture)) << name;
  }
}

TEST(CliEncodeTest, UsageErrorsCreateNothing) {
  TempDir dir, out;
  const std::string pics = MakePictures(dir);
  std::filesystem::create_directory(dir / "empty");
  // A good picture, used in most cases so that the one wrong thing in the command line is what
  // gets it refused.
  const std::string a = pics + "/a.png";
  // The numbers lie just outside the limits: 256 and -1 around a tolerance of 0 to 255, 101 above
  // a cut-off of 100, and 0 and 10 around an effort of 1 to 9. The values 0, 100, 255 and 9 are
  // accepted in OptionsReachTheEncoder. One bad input among good ones refuses the whole command.
  const std::vector<std::vector<std::string>> cases{
      {"encode", "-o", out.path(), pics + "/notes.txt"},
      {"encode", "-o", out.path(), a, pics + "/notes.txt"},
      {"encode", "-o", out.path(), dir / "empty"},
      {"encode", "-o", out.path(), dir / "nowhere"},
      {"encode", "-o", a, a},
      {"encode", "--tolerance", "256", "-o", out.path(), a},
      {"encode", "--tolerance", "-1", "-o", out.path(), a},
      {"encode", "--cut", "101", "-o", out.path(), a},
      {"encode", "--cut", "10", "--no-cut", "-o", out.path(), a},
      {"encode", "--rule", "d", "-o", out.path(), a},
      {"encode", "--part-type", "jpg", "-o", out.path(), a},
      {"encode", "--part-type", "webp", "-o", out.path(), a},
      {"encode", "--part-type", "jxl", "--effort", "0", "-o", out.path(), a},
      {"encode", "--part-type", "jxl", "--effort", "10", "-o", out.path(), a},
      {"encode", "--progress", "loud", "-o", out.path(), a},
      {"encode", a},
      {"encode", "-o", out.path()},
  };
  for (const auto& args : cases) {
    const ProcessResult r = Vorel(args);
    EXPECT_EQ(r.status, 2) << args[1] << " " << args[2] << "\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_TRUE(ListDir(out.path()).empty());
  // The four files of MakePictures must still be alone in their folder, as one case names a.png
  // itself as the output.
  EXPECT_EQ(ListDir(pics).size(), 4u);
}

// The reasons are the window's, as "vorel: text" lines on stderr.
TEST(CliEncodeTest, UsageErrorsSayWhyInTheWindowsWords) {
  TempDir dir, out;
  const std::string pics = MakePictures(dir);
  std::filesystem::create_directory(dir / "texts");
  WriteFileText(dir / "texts/readme.txt", "no picture");
  const std::string a = pics + "/a.png";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A folder without pictures is accepted as an input and then yields nothing to encode, while a
  // file that is no picture is refused by its name. An output path that is a file is reported as a
  // folder not found.
  const std::vector<Case> cases = {
      {{"encode", "--progress", "none", "-o", out.path(), dir / "texts"},
       "vorel: there are no pictures to encode\n"},
      {{"encode", "--progress", "none", "-o", out.path(), a, pics + "/notes.txt"},
       "vorel: " + pics +
           "/notes.txt: not a picture file or folder (BMP, JPEG, PNG, "
           "JPEG XL or WebP by its extension)\n"},
      {{"encode", "--progress", "none", "-o", a, a},
       "vorel: output folder \"" + a + "\" not found\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Vorel(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(ListDir(out.path()).empty());
}

// A file that cannot be opened is refused before anything starts, with the
// system's reason; one that opens but holds no picture is the window's
// message, on the message hook's line, and the reader's reason after it.
TEST(CliEncodeTest, UnreadablePicturesAreReportedWithTheReason) {
  TempDir dir;
  const std::string pics = MakePictures(dir);
  WriteFileText(pics + "/broken.png", "garbage");
  const std::string png = ReadFileText(pics + "/a.png");
  // Half of a good file keeps its header, so the reader gets further than with "garbage" and fails
  // on the missing rest, with another reason.
  WriteFileText(pics + "/cut.png", png.substr(0, png.size() / 2));
  const std::string jpeg = ReadFileText(testing::TestDataDir() + "/jpeg/testorig.jpg");
  WriteFileText(pics + "/cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  const std::string missing = pics + "/missing.png";
  const std::string broken = pics + "/broken.png";
  // Builds the three lines of stderr for a picture that opens but cannot be read: the first
  // progress line, the message with its title and text parted by a tab, and the reader's reason.
  // The missing file has no progress line, as it is refused earlier.
  const auto refused = [](const std::string& path, const std::string& reason) {
    return "progress 1 0\nmessage 画像読込エラー\t\"" + path +
           "\" の読込に失敗しました\nvorel: " + reason + "\n";
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missing, "vorel: cannot read \"" + missing + "\": No such file or directory\n"},
      {broken, refused(broken, "not a PNG header")},
      {pics + "/cut.png",
       refused(pics + "/cut.png", "cannot read the PNG file: ファイルが途中で切れています")},
      {pics + "/cut.jpg",
       refused(pics + "/cut.jpg", "cannot read the JPEG file: Premature end of JPEG file")},
  };
  for (const auto& [bad, err] : cases) {
    TempDir out;
    // A good picture goes first, so the test also shows that one bad input stops the whole run and
    // the good one is not encoded alone.
    const ProcessResult r =
        Vorel({"encode", "--progress", "raw", "-o", out.path(), pics + "/a.png", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    // Nothing is written, not even an empty run folder.
    EXPECT_TRUE(ListDir(out.path()).empty());
  }
}

// Under -r a picture is recorded by its path from the named folder on, so
// the decode gives back the tree; names keep their case; every JPEG
// extension is a picture. Each picture comes back with every pixel.
TEST(CliEncodeTest, TreesCaseAndJpegNamesComeBackAsTheyWentIn) {
  TempDir dir, out, decoded;
  const std::string assets = dir / "assets";
  std::map<std::string, TBitmap> pictures;  // below assets, as saved
  // Makes the folders a picture needs, saves it and reads it back. JPEG loses detail on saving, so
  // the pixels to compare with are those in the file and not the random ones it was made from.
  const auto add = [&](const std::string& name, uint32_t seed, uint8_t type) {
    std::filesystem::create_directories(std::filesystem::path(assets + "/" + name).parent_path());
    TBitmap picture = RandomPicture(9, 7, seed);
    SavePicture(picture, assets + "/" + name, type);
    LoadPicture(picture, assets + "/" + name);  // JPEG pixels as read
    pictures[name] = picture;
  };
  // Two different pictures share the name Smile.png, so they come back right only if their folders
  // are recorded too.
  add("chara1/face/Smile.png", 1, kPicPng);
  add("chara2/face/Smile.png", 2, kPicPng);
  add("Chara3/Face_Smile.PNG", 3, kPicPng);
  add("Top.JPEG", 4, kPicJpeg);
  add("x.jpe", 5, kPicJpeg);
  add("y.JFIF", 6, kPicJpeg);
  WriteFileText(assets + "/chara1/notes.txt", "no picture");
  const ProcessResult r =
      Vorel({"encode", "-r", "--verify", "--progress", "raw", "-o", out.path(), assets});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Summary(r).find("6 pictures, "), std::string::npos) << Summary(r);
  EXPECT_NE(Summary(r).find(", 1 other file passed over, "), std::string::npos) << Summary(r);
  const std::string run = out / ListDir(out.path())[0];
  const auto j = nlohmann::json::parse(Vorel({"info", "--json", run + "/_.vrldef"}).out);
  std::vector<std::string> recorded;
  for (const auto& pic : j["ObjPics"]) recorded.push_back(pic["FileName"]);
  // The order passes over case: Chara3 follows chara2, where an order by bytes would put the
  // capital C first.
  EXPECT_EQ(recorded, (std::vector<std::string>{
                          "assets\\chara1\\face\\Smile.png", "assets\\chara2\\face\\Smile.png",
                          "assets\\Chara3\\Face_Smile.PNG", "assets\\Top.JPEG", "assets\\x.jpe",
                          "assets\\y.JFIF"}));
  // Decoded as PNG, which keeps every pixel. Writing the JPEG pictures in their own format again
  // would change the pixels before they could be compared.
  const ProcessResult d = Vorel(
      {"decode", "--type", "png", "--progress", "none", "-o", decoded.path(), run + "/_.vrldef"});
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string back = decoded / (ListDir(decoded.path())[0] + "/assets");
  for (const auto& [name, picture] : pictures) {
    // A name that already ends in the PNG extension, in either case, is kept, and the others get
    // ".png" added: Top.JPEG comes back as Top.JPEG.png.
    const bool png = name.ends_with(".png") || name.ends_with(".PNG");
    const std::string path = back + "/" + name + (png ? "" : ".png");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(SamePixels(Load(path), picture)) << name;
  }
}

// Two inputs recorded under one name but for case: the encode warns naming
// both, and --verify fails, since the decode gives the second another name.
TEST(CliEncodeTest, NamesTheSameButForCaseAreWarnedOfAndFailVerify) {
  TempDir dir;
  std::filesystem::create_directory(dir / "set");
  TBitmap a = RandomPicture(5, 5, 1);
  // Needs a file system that tells A.png from a.png; on one that does not, the second save would
  // replace the first. The different seeds make sure the two pictures are not equal.
  SavePicture(a, dir / "set/A.png", kPicPng);
  TBitmap b = RandomPicture(5, 5, 2);
  SavePicture(b, dir / "set/a.png", kPicPng);
  for (const bool verify : {false, true}) {
    TempDir out;
    std::vector<std::string> args{"encode", "--progress", "none", "-o", out.path(), dir / "set"};
    // Put in right behind "encode", ahead of the other options and the input.
    if (verify) args.insert(args.begin() + 1, "--verify");
    const ProcessResult r = Vorel(args);
    // By itself the clash is only a warning and the encode succeeds; --verify turns the same input
    // into status 1.
    EXPECT_EQ(r.status, verify ? 1 : 0) << r.err;
    // Each picture is named by its path on disk and then, in brackets, by the name it is recorded
    // under, so the user can find both files.
    const std::string warning = "vorel: warning: pictures \"" + dir / "set/A.png" +
                                "\" (set\\A.png) and \"" + dir / "set/a.png" +
                                "\" (set\\a.png) are recorded under one name";
    EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("verify:") != std::string::npos, verify) << r.err;
  }
}

// The command line with the file access checks in force, also for root,
// whose capabilities pass over mode bits.
std::vector<std::string> HeldToModeBits(std::vector<std::string> args) {
  // For a user who is not root the mode bits count anyway, and the command is left as it is.
  if (::geteuid() != 0) return args;
  // Takes the two capabilities that let root pass over file modes out of the bounding set, so the
  // program started next cannot gain them. The "--" ends setpriv's own options; what follows has
  // to begin with the program's path, not with the word "encode".
  args.insert(args.begin(),
              {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"});
  return args;
}

// A folder that cannot be read, named or beneath a named one under -r, stops
// the encode before anything is written, and the reason names it.
TEST(CliEncodeTest, UnreadableFoldersAreErrorsNamingThem) {
  TempDir dir;
  const std::string pics = MakePictures(dir);
  const std::string locked = pics + "/locked";
  std::filesystem::create_directory(locked);
  TBitmap d = RandomPicture(4, 4, 3);
  SavePicture(d, locked + "/d.png", kPicPng);
  // The picture is saved before this, since with mode 0 nothing can be put into the folder. The
  // mode is set back after the loop, because a folder that cannot be entered cannot be emptied by
  // its owner either.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // The locked folder is met in both ways: found beneath pics under -r, and named directly after a
  // good picture. The message is the same for both.
  for (const std::vector<std::string>& inputs :
       {std::vector<std::string>{"-r", pics}, {pics + "/a.png", locked}}) {
    TempDir out;
    // Begins with the program's path, unlike the lists given to Vorel, because HeldToModeBits may
    // put setpriv before it and RunProcess starts the first word.
    std::vector<std::string> args{VOREL_CLI_PATH, "encode", "--progress", "none", "-o", out.path()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ProcessResult r = RunProcess(HeldToModeBits(args));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorel: folder cannot be read: " + locked + ": Permission denied\n");
    EXPECT_TRUE(ListDir(out.path()).empty());
  }
  ::chmod(locked.c_str(), 0755);
}

// The summary is on stderr unless -q, whether or not progress is shown.
TEST(CliEncodeTest, SummaryUnlessQuiet) {
  TempDir dir;
  const std::string pics = MakePictures(dir);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-q", "--progress", "raw"},
        {"-q", "--progress", "none"},
        {"--progress", "none"}}) {
    TempDir out;
    std::vector<std::string> args{"encode", "-o", out.path()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(pics);
    const ProcessResult r = Vorel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Relies on -q standing first in the option lists above; a list with it further back would be
    // taken for one that shows the summary.
    const bool quiet = options[0] == "-q";
    EXPECT_EQ(r.err.find("vorel: 3 pictures, ") != std::string::npos, !quiet) << r.err;
    // -q does not touch stdout: the run folder is printed in each case, so scripts can still read
    // it.
    EXPECT_FALSE(r.out.empty());
  }
}

}  // namespace
}  // namespace vorel
