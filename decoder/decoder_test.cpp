/*
 * Runs ComposeObjPic and DecodeDefinition on real files in temporary folders. A test builds a
 * TVorelInfo in memory, saves its part pictures beside a written _.vrldef, and then checks pixels,
 * file names and the counters in the result. The DecodeRunTest cases mostly go through MakeSet,
 * which writes the input into in_, and Decode, which sends the output to out_, while hooks_
 * records the progress reported on the way. The definition has to be written after the last AddOp
 * or AddPart, because the decode reads the file and not the model in memory.
 */
#include "decoder/decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "definition/vorel_info.h"
#include "raster/bitblt.h"
#include "raster/picture_file.h"
#include "tests/testing/cancel_at.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::Bgr;
using testing::CancelAt;
using testing::HookRecorder;
using testing::ListDir;
using testing::PixelAt;
using testing::Solid;
using testing::TempDir;

// Operations are appended, so the order of the calls is the drawing order. NumOfOp is set again
// from the list after each addition, which keeps the stored count equal to the number of records
// whenever the model is written.
TVorelOpInfo& AddOp(TVorelProcInfo& proc, uint8_t code, int32_t pic, int32_t x, int32_t y) {
  TVorelOpInfo& op = proc.Ops.AddNew();
  op.Op = code;
  op.PicID = pic;
  op.DstPos = {x, y};
  proc.NumOfOp = proc.Ops.Count();
  return op;
}

// The id is what an operation's PicID refers to, and it need not match the position in DivPics:
// the drawing example lists ids 0, 1 and 4. NumOfDivPics is not touched here; WriteModel sets it.
void AddPart(TVorelInfo& info, int32_t id, const std::string& name) {
  TVorelDataInfo& d = info.DivPics.AddNew();
  d.ID = id;
  d.FileName = name;
  d.PicType = "PNG";
}

// Writes info as dir/_.vrldef and returns its path.
std::string WriteModel(TVorelInfo& info, const TempDir& dir) {
  // AddPart and ObjPics.AddNew leave these two counts alone, so they are taken from the lists just
  // before writing. A test that calls WriteDefinition itself has to set them by hand.
  info.NumOfObjPics = info.ObjPics.Count();
  info.NumOfDivPics = info.DivPics.Count();
  const std::string path = dir / "_.vrldef";
  info.WriteDefinition(path);
  return path;
}

// The drawing example of docs/format.md: Copy of a 640x480 root, then And and
// Or of 50x20 parts at (12, 30).
TEST(ComposeObjPicTest, DrawingExampleOfTheFormatDoc) {
  TempDir dir;
  TBitmap root = Solid(640, 480, {10, 20, 30});
  SavePicture(root, dir / "1.PNG", kPicPng);
  TBitmap mask = Solid(50, 20, {255, 255, 255});
  TBitmap diff = Solid(50, 20, {0, 0, 0});
  // One changed pixel at (5, 5) of the crop.
  std::memset(mask.ScanLine(5) + 15, 0, 3);
  // Byte 15 is pixel 5 of a row with three bytes per pixel, and the first of the three is blue.
  // The black mask pixel lets And clear the root there and Or then puts in 200; elsewhere And with
  // 255 and Or with 0 leave the root as it was.
  diff.ScanLine(5)[15] = 200;
  SavePicture(mask, dir / "m0.PNG", kPicPng);
  SavePicture(diff, dir / "0.PNG", kPicPng);

  TVorelInfo info;
  TVorelProcInfo& proc = info.ObjPics.AddNew();
  proc.FileName = "a\\q.png";
  AddOp(proc, kOpCopy, 1, 0, 0);
  AddOp(proc, kOpAnd, 4, 12, 30);
  AddOp(proc, kOpOr, 0, 12, 30);
  AddPart(info, 0, "0.PNG");
  AddPart(info, 1, "1.PNG");
  AddPart(info, 4, "m0.PNG");
  const std::string def = WriteModel(info, dir);

  TVorelInfo read;
  read.ReadDefinition(def);  // lower-cases the part names
  TBitmap out;
  TComposeStats stats;
  ComposeObjPic(def, read, 0, out, &stats);
  EXPECT_EQ(stats.LoadedParts, 3);
  EXPECT_EQ(stats.SkippedOps, 0);
  ASSERT_EQ(out.Width(), 640);
  ASSERT_EQ(out.Height(), 480);
  // The crop's pixel (5, 5) lands at (12 + 5, 30 + 5) = (17, 35). The old colour {10, 20, 30} must
  // be gone completely: without the And, blue would be 10 | 200 = 202. The next checks cover a
  // neighbour inside the crop, the crop's corner and the far corner of the root.
  EXPECT_EQ(PixelAt(out, 17, 35), (Bgr{200, 0, 0}));
  EXPECT_EQ(PixelAt(out, 16, 35), (Bgr{10, 20, 30}));
  EXPECT_EQ(PixelAt(out, 12, 30), (Bgr{10, 20, 30}));
  EXPECT_EQ(PixelAt(out, 639, 479), (Bgr{10, 20, 30}));
}

TEST(ComposeObjPicTest, MissingRootLeavesUncoveredAreasWhite) {
  TempDir dir;
  TBitmap diff = Solid(5, 4, {1, 1, 1});
  SavePicture(diff, dir / "0.png", kPicPng);
  TVorelInfo info;
  TVorelProcInfo& proc = info.ObjPics.AddNew();
  proc.FileName = "x.png";
  AddOp(proc, kOpCopy, 1, 0, 0);  // part 1's file is missing
  AddOp(proc, kOpCopy, 7, 0, 0);  // no part 7 at all
  AddOp(proc, kOpOr, 0, 0, 0);
  AddPart(info, 0, "0.png");
  AddPart(info, 1, "1.png");
  const std::string def = WriteModel(info, dir);
  TBitmap out;
  TComposeStats stats;
  ComposeObjPic(def, info, 0, out, &stats);
  EXPECT_EQ(stats.SkippedOps, 2);
  EXPECT_EQ(stats.LoadedParts, 1);
  // Both copies are skipped, so the size comes from the one part that loads, the 5x4 difference.
  ASSERT_EQ(out.Width(), 5);
  // 255 | 1 is still 255, so a white start stays white under the Or. A black start would show {1,
  // 1, 1} here.
  EXPECT_EQ(PixelAt(out, 4, 3), (Bgr{255, 255, 255}));
}

// A part name is held to the rule of picture names and read beneath the
// definition's folder without following a link: a refused part is a skipped
// operation, as a missing one is, and a picture of refused parts is not saved.
TEST(ComposeObjPicTest, PartsAreOnlyReadFromBeneathTheDefinitionsFolder) {
  TempDir root;
  const std::string set = root / "set";
  const std::string secret = root / "secret";
  ASSERT_TRUE(ForceDirectories(set + "/sub") && ForceDirectories(secret));
  // The same pixels are saved outside and inside the set. The outside file really exists, so a
  // path that leads to it fails to load because it is refused, not because nothing is there.
  TBitmap pixels = Solid(4, 3, {7, 8, 9});
  SavePicture(pixels, secret + "/private.png", kPicPng);
  SavePicture(pixels, set + "/sub/Ok.PNG", kPicPng);
  ASSERT_EQ(::symlink(secret.c_str(), (set + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((secret + "/private.png").c_str(), (set + "/file_link.png").c_str()), 0);
  struct Case {
    std::string part;
    bool loads;
  };
  // The second case climbs from set/sub to root and down into secret. The fourth replaces the
  // leading slash of an absolute path by a backslash, so the same path is tried in the
  // definition's own separator style.
  const std::vector<Case> cases = {
      {"..\\secret\\private.png", false},
      {"sub\\..\\..\\secret\\private.png", false},
      {secret + "/private.png", false},  // absolute
      {"\\" + secret.substr(1) + "\\private.png", false},
      {"c:\\private.png", false},
      {"", false},
      {"linked\\private.png", false},
      {"file_link.png", false},
      {"sub\\ok.png", true},  // sub-folders stay allowed, in any case
      {".\\sub\\OK.png", true},
  };
  for (const Case& c : cases) {
    TVorelInfo info;
    TVorelProcInfo& proc = info.ObjPics.AddNew();
    proc.FileName = "out.png";
    AddOp(proc, kOpCopy, 0, 0, 0);
    AddPart(info, 0, c.part);
    // The counts are set by hand because WriteModel takes a TempDir, and this definition lies in a
    // sub-folder of one.
    info.NumOfObjPics = 1;
    info.NumOfDivPics = 1;
    const std::string def = set + "/_.vrldef";
    info.WriteDefinition(def);
    TBitmap out;
    TComposeStats stats;
    ComposeObjPic(def, info, 0, out, &stats);
    EXPECT_EQ(stats.LoadedParts, c.loads ? 1 : 0) << c.part;
    EXPECT_EQ(stats.SkippedOps, c.loads ? 0 : 1) << c.part;

    TempDir out_folder;
    TDecodeSettings settings;
    settings.DefinitionPath = def;
    settings.OutputFolder = out_folder.path();
    // ComposeObjPic above worked on the model in memory; this run reads the definition back from
    // disk, so the rule is checked on both ways in. A single refused part counts once as a skipped
    // operation and once as a skipped picture.
    const TDecodeResult r = DecodeDefinition(settings);
    EXPECT_EQ(r.SkippedOps, c.loads ? 0 : 1) << c.part;
    EXPECT_EQ(r.SavedPictures, c.loads ? 1 : 0) << c.part;
    EXPECT_EQ(r.SkippedPictures, c.loads ? 0 : 1) << c.part;
  }
}

// Input and output are separate folders, so a test can list out_ and find only what the decode
// made. Each test gets a new fixture object and so new folders, but hooks_ keeps collecting over
// several decodes within one test.
class DecodeRunTest : public ::testing::Test {
 protected:
  // n object pictures, each a copy of a 3x2 part, named as given.
  std::string MakeSet(const std::vector<std::string>& names) { return MakeSetIn(names, in_); }
  // Static and given its folder, so that a test can build several sets in folders of their own.
  // All the pictures copy the single part 0, so they differ only in name.
  static std::string MakeSetIn(const std::vector<std::string>& names, const TempDir& in) {
    TBitmap part = Solid(3, 2, {40, 50, 60});
    SavePicture(part, in / "0.PNG", kPicPng);
    TVorelInfo info;
    for (size_t i = 0; i < names.size(); ++i) {
      TVorelProcInfo& proc = info.ObjPics.AddNew();
      proc.Index = static_cast<int32_t>(i);
      proc.FileName = names[i];
      AddOp(proc, kOpCopy, 0, 0, 0);
    }
    AddPart(info, 0, "0.PNG");
    return WriteModel(info, in);
  }

  // With kPicNone the extension of each picture's name decides the file type; another value forces
  // one type on the whole run. Every call writes beneath out_, in the run folder named by the
  // result.
  TDecodeResult Decode(const std::string& def, uint8_t type = kPicNone,
                       TDupPolicy policy = TDupPolicy::kRename) {
    TDecodeSettings s;
    s.DefinitionPath = def;
    s.OutputFolder = out_.path();
    s.OutputType = type;
    s.DupPolicy = policy;
    return DecodeDefinition(s);
  }

  // Tells the type from the leading bytes, so a file with the wrong content for its extension is
  // caught. rfind with position 0 can only match at the start, which makes it a prefix test.
  static std::string Magic(const std::string& path) {
    const std::string bytes = testing::ReadFileText(path);
    if (bytes.rfind("BM", 0) == 0) return "BMP";
    if (bytes.rfind("\x89PNG", 0) == 0) return "PNG";
    if (bytes.rfind("\xFF\xD8", 0) == 0) return "JPG";
    return "?";
  }

  TempDir in_;
  TempDir out_;
  HookRecorder hooks_;
};

TEST_F(DecodeRunTest, NamesAndTypes) {
  struct Case {
    uint8_t type;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> files;  // name, type
  };
  // An extension that fits the type is kept as spelled, as in g.JPE; otherwise the type's own is
  // appended, so q.png becomes q.png.jpg. Without a forced type, an unsupported or absent
  // extension gives PNG. The dot in dir.v1 belongs to a folder and does not count as an extension.
  const std::vector<Case> cases = {
      {kPicPng, {"a.bmp", "b.png"}, {{"a.bmp.png", "PNG"}, {"b.png", "PNG"}}},
      {kPicNone,
       {"a.bmp", "b.png", "c.gif", "d", "e.jpg", "f.jpeg", "g.JPE", "h.jfif", "Case\\I.Png"},
       {{"a.bmp", "BMP"},
        {"b.png", "PNG"},
        {"c.gif.png", "PNG"},
        {"d.png", "PNG"},
        {"e.jpg", "JPG"},
        {"f.jpeg", "JPG"},
        {"g.JPE", "JPG"},
        {"h.jfif", "JPG"},
        {"Case/I.Png", "PNG"}}},
      {kPicJpeg,
       {"p.JPG", "q.png", "r.jpeg"},
       {{"p.JPG", "JPG"}, {"q.png.jpg", "JPG"}, {"r.jpeg", "JPG"}}},
      {kPicBmp, {"dir.v1\\x"}, {{"dir.v1/x.bmp", "BMP"}}},
  };
  for (const Case& c : cases) {
    TempDir in;
    const std::string def = MakeSetIn(c.names, in);
    const TDecodeResult r = Decode(def, c.type);
    ASSERT_EQ(r.SavedPictures, static_cast<int32_t>(c.files.size()));
    for (const auto& [name, type] : c.files) {
      const std::string path = r.RunFolder + "/" + name;
      ASSERT_TRUE(FileExists(path)) << path;
      EXPECT_EQ(Magic(path), type) << name;
      TBitmap back;
      LoadPicture(back, path);
      EXPECT_EQ(back.Width(), 3);
      // JPEG is lossy, so exact colours are compared only for the other types.
      if (type != "JPG") {
        EXPECT_EQ(PixelAt(back, 2, 1), (Bgr{40, 50, 60}));
      }
    }
  }
}

TEST_F(DecodeRunTest, DuplicatePolicies) {
  // Under kRename each clash adds the next digit to the name already tried. The third picture
  // finds X and X0 taken, ignoring case, and becomes X01; the fourth finds x, x0 and x01 taken and
  // becomes x012.
  const std::string def = MakeSet({"x.png", "x.png", "X.PNG", "x.png"});
  {
    const TDecodeResult r = Decode(def, kPicNone, TDupPolicy::kRename);
    // Names keep their case; X.PNG is still a duplicate of x.png.
    EXPECT_EQ(ListDir(r.RunFolder),
              (std::vector<std::string>{"X01.PNG", "x.png", "x0.png", "x012.png"}));
    // Progress is in thousandths: picture k of 4 reports k * 1000 / 4. Under kSkip below, the
    // three duplicates report nothing and only the 0 remains.
    EXPECT_EQ(hooks_.Values(kPhaseDecode), (std::vector<int32_t>{0, 250, 500, 750}));
  }
  // The recorder adds to what it holds, so without clearing it the next block would also see the
  // values of this one.
  hooks_.progress.clear();
  {
    const TDecodeResult r = Decode(def, kPicNone, TDupPolicy::kSkip);
    EXPECT_EQ(ListDir(r.RunFolder), (std::vector<std::string>{"x.png"}));
    EXPECT_EQ(r.DuplicatesSkipped, 3);
    EXPECT_EQ(hooks_.Values(kPhaseDecode), (std::vector<int32_t>{0}));
  }
  hooks_.progress.clear();
  {
    const TDecodeResult r = Decode(def, kPicNone, TDupPolicy::kOverwrite);
    EXPECT_EQ(ListDir(r.RunFolder), (std::vector<std::string>{"x.png"}));
    // SavedPictures counts writes, not files: four writes leave one file.
    EXPECT_EQ(r.SavedPictures, 4);
    EXPECT_EQ(r.OverwrittenPictures, 3);  // one file, written over three times
    EXPECT_EQ(hooks_.Values(kPhaseDecode).size(), 4u);
  }
  hooks_.progress.clear();
  {
    const TDecodeResult r = Decode(def, kPicNone, TDupPolicy::kStop);
    EXPECT_TRUE(r.Stopped);
    EXPECT_EQ(ListDir(r.RunFolder), (std::vector<std::string>{"x.png"}));
    // What the user is told is the decode command's.
    EXPECT_TRUE(hooks_.messages.empty());
  }
}

TEST_F(DecodeRunTest, SubFoldersAndEscapingNames) {
  const std::string def = MakeSet({"photos\\a.png", "..\\evil.png", "a\\..\\..\\evil2.png",
                                   "\\abs.png", "c:\\drive.png", "c:rel.png", "dir\\",
                                   "a\\.\\b.png", "a\\\\c.png", "..", "/root.png"});
  const TDecodeResult r = Decode(def);
  EXPECT_EQ(r.SkippedPictures, 8);
  EXPECT_EQ(r.SavedPictures, 3);
  EXPECT_EQ(ListDir(r.RunFolder, true),
            (std::vector<std::string>{"a", "a/b.png", "a/c.png", "photos", "photos/a.png"}));
  EXPECT_EQ(ListDir(out_.path()).size(), 1u);  // nothing beside the run folder
  EXPECT_EQ(ListDir(in_.path()), (std::vector<std::string>{"0.PNG", "_.vrldef"}));
}

// 130 pictures named x.png under the rename policy: x.png, x0.png, x01.png,
// ... until the 122nd name would be longer than a file name may be; from
// there on the picture's number is used, and every picture is saved.
TEST_F(DecodeRunTest, RenamedNamesThatGrowTooLongTakeTheShortNumberedForm) {
  const std::string def = MakeSet(std::vector<std::string>(130, "x.png"));
  const TDecodeResult r = Decode(def);
  EXPECT_EQ(r.SavedPictures, 130);
  EXPECT_EQ(r.UnwrittenPictures, 0);
  const std::vector<std::string> files = ListDir(r.RunFolder);
  EXPECT_EQ(files.size(), 130u);
  for (int k = 122; k <= 130; ++k) {
    EXPECT_NE(std::find(files.begin(), files.end(), "x_" + std::to_string(k) + ".png"), files.end())
        << k;
  }
  // The 121st name carries the numbers 0 to 119, which is 10 + 180 + 60 = 250 digits; with "x" and
  // ".png" that makes exactly 255 bytes, so it still fits and needs no short form. The 122nd would
  // have 258.
  EXPECT_EQ(std::find(files.begin(), files.end(), "x_121.png"), files.end());
  for (const std::string& f : files) EXPECT_LE(f.size(), 255u) << f;

  // Near the limit: y0, y01 still fit, y012 does not, and y_4 does.
  const std::string y = std::string(249, 'y');
  // The names take 253, 254 and 255 bytes; y012 would need 256, while y_4 takes 249 + 2 + 4 = 255.
  const TDecodeResult near = Decode(MakeSet(std::vector<std::string>(4, y + ".png")));
  EXPECT_EQ(near.SavedPictures, 4);
  EXPECT_EQ(ListDir(near.RunFolder),
            (std::vector<std::string>{y + ".png", y + "0.png", y + "01.png", y + "_4.png"}));
  // One byte more and even the short form does not fit: that picture is not written.
  const std::string z = std::string(250, 'z') + ".png";
  // Here the plain name has 254 bytes and z0 has 255. Both z01 and z_3 would need 256, so the
  // third picture has no name left.
  const TDecodeResult over = Decode(MakeSet({z, z, z}));
  EXPECT_EQ(over.SavedPictures, 2);
  EXPECT_EQ(over.UnwrittenPictures, 1);
}

// A picture that cannot be written is passed over with its reason, the
// decode goes on, and the folders made for it alone are removed again.
TEST_F(DecodeRunTest, APictureThatCannotBeWrittenIsCountedAndTheRestSaved) {
  TVorelInfo info;
  TBitmap small = Solid(3, 2, {40, 50, 60});
  TBitmap wide = Solid(65501, 1, {1, 2, 3});
  SavePicture(small, in_ / "0.png", kPicPng);
  SavePicture(wide, in_ / "1.png", kPicPng);
  AddPart(info, 0, "0.png");
  AddPart(info, 1, "1.png");
  const std::string long_name = std::string(256, 'n') + ".png";
  const std::vector<std::pair<std::string, int32_t>> pictures = {
      {"a.png", 0},
      {long_name, 0},                 // a file name over 255 bytes
      {"deep\\er\\" + long_name, 0},  // the same below folders
      {"sub\\deep\\wide.jpg", 1},     // a JPEG over 65,500 pixels wide
      {"a.png\\in_a_file.png", 0},    // a file where a folder should be
      {"sub\\b.png", 0},
      {"c.png", 0},
  };
  for (const auto& [name, part] : pictures) {
    TVorelProcInfo& proc = info.ObjPics.AddNew();
    proc.FileName = name;
    AddOp(proc, kOpCopy, part, 0, 0);
  }
  const TDecodeResult r = Decode(WriteModel(info, in_));
  EXPECT_EQ(r.SavedPictures, 3);
  EXPECT_EQ(r.UnwrittenPictures, 4);
  ASSERT_EQ(r.WriteFailures.size(), 4u);
  // Failures are listed in picture order, so entry 0 is the long name and entry 2 the wide JPEG.
  // The text looked for is the system's own message for an overlong name.
  EXPECT_NE(r.WriteFailures[0].find("File name too long"), std::string::npos) << r.WriteFailures[0];
  EXPECT_NE(r.WriteFailures[2].find("sub/deep/wide.jpg"), std::string::npos) << r.WriteFailures[2];
  for (const std::string& f : r.WriteFailures) {
    EXPECT_EQ(f.rfind("ファイル " + r.RunFolder + "/", 0), 0u) << f;
  }
  // Neither deep nor sub/deep is left behind, while sub is there because b.png was saved in it
  // after the failed JPEG.
  EXPECT_EQ(ListDir(r.RunFolder, true),
            (std::vector<std::string>{"a.png", "c.png", "sub", "sub/b.png"}));
}

TEST_F(DecodeRunTest, PictureWithNoLoadablePartIsNotSaved) {
  const std::string def = MakeSet({"a.png", "b.png"});
  // The part stays listed in the definition and only its file is gone, so both pictures fail when
  // they are composed, not when the definition is read.
  std::filesystem::remove(in_ / "0.PNG");
  const TDecodeResult r = Decode(def);
  EXPECT_EQ(r.SavedPictures, 0);
  EXPECT_EQ(r.SkippedPictures, 2);
  EXPECT_EQ(r.SkippedOps, 2);
  EXPECT_TRUE(ListDir(out_.path()).empty());  // no run folder either
  EXPECT_TRUE(hooks_.progress.empty());
}

TEST_F(DecodeRunTest, UnrecognisedDefinitionWritesNothing) {
  // The leading space keeps the first line from being the expected VOREL. Such a file gives an
  // empty result and no exception, unlike the broken but recognised one in the next test.
  testing::WriteFileText(in_ / "_.vrldef", " VOREL\r\n");
  const TDecodeResult r = Decode(in_ / "_.vrldef");
  EXPECT_EQ(r.SavedPictures, 0);
  EXPECT_TRUE(ListDir(out_.path()).empty());
}

TEST_F(DecodeRunTest, MissingRecordRaisesIndexError) {
  // The header promises three pictures but only two records follow, so indexes 0 and 1 exist and
  // asking for index 2 raises the error.
  testing::WriteFileText(in_ / "_.vrldef",
                         "VOREL\r\n0.11\r\n$HEADER\r\nNumOfObjPics=3\r\n$OBJPICS\r\n#\r\n#\r\n");
  try {
    Decode(in_ / "_.vrldef");
    FAIL() << "no error";
  } catch (const VorelError& e) {
    EXPECT_STREQ(e.what(), "リストのインデックスが範囲を超えています (2)");
  }
}

TEST_F(DecodeRunTest, RunFoldersAreNeverShared) {
  const std::string def = MakeSet({"x.png"});
  std::vector<std::string> folders;
  for (int i = 0; i < 5; ++i) folders.push_back(Decode(def).RunFolder);
  std::sort(folders.begin(), folders.end());
  // unique only compares neighbours, hence the sort before it; it returns the end when no two run
  // folders are equal.
  EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end());
  // Had two runs shared a folder, the rename policy would have left an x0.png in it.
  for (const auto& f : folders) EXPECT_EQ(ListDir(f), (std::vector<std::string>{"x.png"}));
}

// Cancelled after k pictures, the decode keeps those k, whole, and says how
// many; cancelled before the first, it makes no run folder.
TEST_F(DecodeRunTest, CancelKeepsTheWholePicturesSaved) {
  const std::string def = MakeSet({"p0.png", "p1.png", "p2.png", "p3.png", "p4.png", "p5.png"});
  for (int k : {0, 1, 3}) {
    SCOPED_TRACE(k);
    // Each k gets its own output folder, since the check for k = 0 needs one that no earlier round
    // has written to. Decode always uses out_, so the settings are filled in here.
    TempDir out;
    TDecodeSettings s;
    s.DefinitionPath = def;
    s.OutputFolder = out.path();
    TDecodeResult r;
    {
      // The inner braces end the life of cancel before the results are checked and the next round
      // begins.
      const CancelAt cancel(kPhaseDecode, k);
      r = DecodeDefinition(s);
    }
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.SavedPictures, k);
    if (k == 0) {
      EXPECT_TRUE(ListDir(out.path()).empty());
      continue;
    }
    std::vector<std::string> expected;
    for (int i = 0; i < k; ++i) expected.push_back("p" + std::to_string(i) + ".png");
    EXPECT_EQ(ListDir(r.RunFolder), expected);
    for (const std::string& name : expected) {
      TBitmap b;
      LoadPicture(b, r.RunFolder + "/" + name);
      EXPECT_EQ(b.Width(), 3);
      EXPECT_EQ(b.Height(), 2);
    }
  }
}

}  // namespace
}  // namespace vorel
