// A set as one archive, as a user works with it: vorel encode --archive
// (with --verify), vorel info and vorel decode on the archive, and zip files
// that a user made of a run folder with the zip tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/zip_archive.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

namespace fs = std::filesystem;
using ::vorel::testing::ListDir;
using ::vorel::testing::Load;
using ::vorel::testing::ProcessResult;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::RunProcess;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;

// Drives the command-line program as a child process and judges it by exit status, its two output
// streams and what it leaves on disk. The first two tests encode the three pictures of
// MakePictures, as an archive or as a run folder that zip then packs, and pass each resulting set
// to ExpectDecodesBack, which decodes it and compares pixels. The last test needs no pictures and
// feeds in a text file under an archive's name. Callers give the subcommand first, since the
// program's path is put in front here.
ProcessResult Vorel(std::vector<std::string> args, const std::string& cwd = "") {
  args.insert(args.begin(), VOREL_CLI_PATH);
  return RunProcess(args, cwd);
}

// pics/: a.png, b.bmp (a with a changed pixel) and c.png of another size.
std::string MakePictures(const TempDir& dir) {
  const std::string pics = dir / "pics";
  fs::create_directory(pics);
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  TBitmap a;
  a.SetSize(12, 9);
  for (int32_t y = 0; y < 9; ++y) {
    for (size_t i = 0; i < a.Stride(); ++i) a.ScanLine(y)[i] = static_cast<uint8_t>(rng());
  }
  SavePicture(a, pics + "/a.png", kPicPng);
  a.ScanLine(4)[7] ^= 0x55;
  SavePicture(a, pics + "/b.bmp", kPicBmp);
  TBitmap c;
  c.SetSize(5, 6);
  SavePicture(c, pics + "/c.png", kPicPng);
  return pics;
}

// Decodes set into a fresh folder under out and checks every picture.
void ExpectDecodesBack(const std::string& set, const std::string& pics, const TempDir& out) {
  // The folder is named after the number of entries already in out: d0 for the first call, d1 for
  // the second. Tests can thus decode several sets into one out, as long as nothing is removed
  // from it in between.
  const std::string into = out / ("d" + std::to_string(ListDir(out.path()).size()));
  fs::create_directory(into);
  const ProcessResult d = Vorel({"decode", "--progress", "none", "-o", into, set});
  // A failed ASSERT leaves this helper only. The calling test carries on with its next line.
  ASSERT_EQ(d.status, 0) << d.err;
  ASSERT_EQ(ListDir(into).size(), 1u);
  const std::string back = into + "/" + ListDir(into)[0];
  // Standard output must be the run folder's path and a newline, nothing more.
  EXPECT_EQ(d.out, back + "\n");
  for (const char* name : {"a.png", "b.bmp", "c.png"}) {
    EXPECT_TRUE(SamePixels(Load(back + "/pics/" + name), Load(pics + "/" + name))) << name;
  }
}

TEST(CliArchiveTest, EncodeVerifyInfoAndDecode) {
  TempDir dir, out, decoded, folder_out;
  const std::string pics = MakePictures(dir);
  const ProcessResult r =
      Vorel({"encode", "--archive", "--verify", "--progress", "none", "-o", out.path(), pics});
  ASSERT_EQ(r.status, 0) << r.err;
  // One entry means that no run folder or temporary file stays beside the archive. It also makes
  // the index 0 below valid.
  ASSERT_EQ(ListDir(out.path()).size(), 1u);
  const std::string archive = out / ListDir(out.path())[0];
  EXPECT_EQ(r.out, archive + "\n");
  EXPECT_TRUE(archive.ends_with(".vorel")) << archive;

  // The same as the run folder would hold, and vorel info reads it alike.
  const ProcessResult f = Vorel({"encode", "--progress", "none", "-o", folder_out.path(), pics});
  ASSERT_EQ(f.status, 0) << f.err;
  const std::string run = folder_out / ListDir(folder_out.path())[0];
  const TZipReader reader(archive);
  std::vector<std::string> names;
  for (const TZipMember& m : reader.Members()) names.push_back(m.Name);
  // Member order inside the archive is not checked: the names are sorted to compare them with the
  // folder listing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, ListDir(run));
  for (const char* flags : {"", "--json", "--tree", "--dot"}) {
    std::vector<std::string> a{"info"}, b{"info"};
    // The empty string stands for a plain info call and must not be passed on as an empty
    // argument. The comma keeps both pushes under the one if.
    if (*flags != '\0') a.push_back(flags), b.push_back(flags);
    a.push_back(archive);
    b.push_back(run + "/_.vrldef");
    const ProcessResult from_archive = Vorel(a);
    ASSERT_EQ(from_archive.status, 0) << from_archive.err;
    // The two calls name different paths, so equal output also means that info does not print
    // where it read the set from.
    EXPECT_EQ(from_archive.out, Vorel(b).out);
  }

  ExpectDecodesBack(archive, pics, decoded);
  // The copy has another folder and a name with two extensions, so decoding may not depend on the
  // name encode chose.
  fs::copy_file(archive, dir / "set.zip.vorel");
  ExpectDecodesBack(dir / "set.zip.vorel", pics, decoded);
}

// zip -r of a run folder's content, and of the run folder itself.
TEST(CliArchiveTest, ZipFilesMadeOfARunFolderDecode) {
  const ProcessResult which = RunProcess({"/bin/sh", "-c", "command -v zip"});
  if (which.status != 0) GTEST_SKIP() << "no zip";
  // The shell prints the path with a newline, which has to go before the path can be run.
  const std::string zip = which.out.substr(0, which.out.find('\n'));
  TempDir dir, out, decoded;
  const std::string pics = MakePictures(dir);
  const ProcessResult r = Vorel({"encode", "--progress", "none", "-o", out.path(), pics});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string name = ListDir(out.path())[0];
  // Run from within the run folder, zip stores the files with no folder in front. The second call
  // runs one level up, so there each member's name starts with the run folder's name.
  const ProcessResult inside = RunProcess({zip, "-q", "-r", dir / "inside.zip", "."}, out / name);
  ASSERT_EQ(inside.status, 0) << inside.err;
  const ProcessResult whole = RunProcess({zip, "-q", "-r", dir / "whole.zip", name}, out.path());
  ASSERT_EQ(whole.status, 0) << whole.err;
  ExpectDecodesBack(dir / "inside.zip", pics, decoded);
  ExpectDecodesBack(dir / "whole.zip", pics, decoded);
}

TEST(CliArchiveTest, HostileOrWrongArchivesFailWithAReason) {
  TempDir dir, out;
  testing::WriteFileText(dir / "text.zip", "no archive at all");
  const ProcessResult r =
      Vorel({"decode", "--progress", "none", "-o", out.path(), dir / "text.zip"});
  EXPECT_EQ(r.status, 1);
  // The / of dir binds tighter than +, so the full path of the file is expected in the message.
  // The reason after the colon is left open.
  EXPECT_NE(r.err.find("vorel: cannot open the archive " + dir / "text.zip" + ": "),
            std::string::npos)
      << r.err;
  const ProcessResult i = Vorel({"info", dir / "text.zip"});
  EXPECT_EQ(i.status, 1);
  EXPECT_NE(i.err.find("vorel: cannot open the archive "), std::string::npos) << i.err;
  // Neither the failed decode nor info may leave anything in the output folder.
  EXPECT_TRUE(ListDir(out.path()).empty());
}

}  // namespace
}  // namespace vorel
