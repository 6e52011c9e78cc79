// vorel info --tree and --dot on a run folder that vorel encode wrote, and on
// definitions that cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/test_util.h"
#include "tests/testing/vorel_cli.h"

namespace vorel {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;
using testing::Vorel;

void SavePlain(const std::string& path, int32_t w, int32_t h, int32_t dot_x = -1) {
  TBitmap b;
  b.SetSize(w, h);
  // Pixels take three bytes, so dot_x 5 changes byte 15 of row 1 and nothing else; the tree test
  // expects this as crop 5,1 1x1. The picture must then be at least two rows high.
  if (dot_x >= 0) b.ScanLine(1)[3 * dot_x] = 9;
  SavePicture(b, path, kPicPng);
}

// Encodes three pictures in set/: a and b of 8 x 6 differing in one pixel, c
// of 4 x 4. Returns the run folder.
std::string EncodeSet(const TempDir& dir) {
  std::filesystem::create_directories(dir / "set");
  std::filesystem::create_directories(dir / "out");
  SavePlain(dir / "set/a.png", 8, 6);
  SavePlain(dir / "set/b.png", 8, 6, 5);
  SavePlain(dir / "set/c.png", 4, 4);
  const ProcessResult r = Vorel({"encode", "--progress", "none", "-o", dir / "out", dir / "set"});
  // A non-fatal check, because gtest's ASSERT macros cannot stand in a function that returns a
  // value.
  EXPECT_EQ(r.status, 0) << r.err;
  // encode prints the run folder's path on stdout; without its line end the callers can append
  // /_.vrldef.
  std::string run = r.out;
  while (!run.empty() && run.back() == '\n') run.pop_back();
  return run;
}

TEST(CliInfoTreeTest, TreeOfAnEncode) {
  TempDir dir;
  const std::string run = EncodeSet(dir);
  const ProcessResult r = Vorel({"info", "--tree", run + "/_.vrldef"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One tree of a and b (either may be the hub), one of c.
  const std::regex shape(
      "set\\\\[ab]\\.png  hub 8x6, \\d+ bytes\n"
      "└─ set\\\\[ab]\\.png  diff \\d+ bytes, mask \\d+ bytes, crop 5,1 1x1\n"
      "set\\\\c\\.png  hub 4x4, \\d+ bytes\n"
      "3 pictures in 2 trees; 2 hubs \\d+ bytes, 1 difference \\d+ bytes, 1 mask \\d+ bytes; "
      "(\\d+) bytes in all\n");
  std::smatch m;
  // regex_match must cover the whole output, so one line more or less fails. The sole capture
  // group is the total, and m points into r.out, which has to stay unchanged while m is used.
  ASSERT_TRUE(std::regex_match(r.out, m, shape)) << r.out;
  // The total is what the part files take on disk.
  uint64_t parts = 0;
  for (const auto& e : std::filesystem::directory_iterator(run)) {
    if (e.path().filename() != "_.vrldef") parts += e.file_size();
  }
  EXPECT_EQ(m[1].str(), std::to_string(parts));
}

TEST(CliInfoTreeTest, DotIsAGraphThatGraphvizDraws) {
  TempDir dir;
  const std::string run = EncodeSet(dir);
  const ProcessResult r = Vorel({"info", "--dot", run + "/_.vrldef"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("digraph vorel {\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" -> "), std::string::npos) << r.out;
  const char* dot = "/usr/bin/dot";
  // GTEST_SKIP returns from the test, so the text checks above still run where graphviz is absent.
  if (!std::filesystem::exists(dot)) GTEST_SKIP() << "graphviz is not installed";
  testing::WriteFileText(dir / "forest.dot", r.out);
  const ProcessResult svg = RunProcess({dot, "-Tsvg", dir / "forest.dot"});
  EXPECT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.err, "");
  EXPECT_NE(svg.out.find("<svg"), std::string::npos);
  // A backslash starts an escape in a DOT label, so the name keeps its own in the drawing only if
  // --dot escaped it.
  EXPECT_NE(svg.out.find("set\\c.png"), std::string::npos);
}

TEST(CliInfoTreeTest, UnreadableDefinitionsFailAsInfoDoes) {
  TempDir dir;
  // The header announces two pictures, but the list ends after one bare entry mark.
  testing::WriteFileText(dir / "short.vrldef", "VOREL\n$HEADER\nNumOfObjPics=2\n$OBJPICS\n#\n");
  std::filesystem::create_directories(dir / "folder.vrldef");
  for (const std::string& def :
       {dir / "none.vrldef", dir / "short.vrldef", dir / "folder.vrldef"}) {
    SCOPED_TRACE(def);
    // The plain form sets the standard for --tree and --dot, so the wording of its message can
    // change without touching this test.
    const ProcessResult plain = Vorel({"info", def});
    EXPECT_NE(plain.status, 0);
    EXPECT_NE(plain.err, "");
    for (const char* form : {"--tree", "--dot"}) {
      const ProcessResult r = Vorel({"info", form, def});
      EXPECT_EQ(r.status, plain.status) << form;
      EXPECT_EQ(r.err, plain.err) << form;
      EXPECT_EQ(r.out, "") << form;
    }
  }
  // Two output forms at once must give status 2, although the definition could not be read either.
  EXPECT_EQ(Vorel({"info", "--tree", "--dot", dir / "short.vrldef"}).status, 2);
  EXPECT_EQ(Vorel({"info", "--json", "--tree", dir / "short.vrldef"}).status, 2);
}

}  // namespace
}  // namespace vorel
