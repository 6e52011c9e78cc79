// Single pictures out of a set, as a user asks for them: vorel cat to a pipe
// (and not to a terminal), decode --only with patterns, info --names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/chain_set.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

namespace fs = std::filesystem;
using ::vorel::testing::ListDir;
using ::vorel::testing::Load;
using ::vorel::testing::ProcessOptions;
using ::vorel::testing::ProcessResult;
using ::vorel::testing::RunProcess;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;
using ::vorel::testing::WriteChainPictures;

// Encodes one small set into an archive and then takes single pictures out of it through cat,
// decode --only and info --names. SetUpTestSuite does the encoding once and keeps the archive's
// path. The tests only read that archive and write to folders or pipes of their own, so their
// order does not matter. Expected pixels come from the input files through Input, not from the
// archive. The options passed through here let one test give the child a terminal as its standard
// output.
ProcessResult Vorel(std::vector<std::string> args, const ProcessOptions& options = {}) {
  args.insert(args.begin(), VOREL_CLI_PATH);
  return RunProcess(args, options);
}

// One encoded set of the chain pictures, shared by the tests of this file.
class CliCatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    inputs_ = new std::vector<std::string>(WriteChainPictures(*dir_ / "pics", 4, true));
    fs::create_directory(*dir_ / "out");
    // The folder chara itself is the input, which is why the recorded names start with chara and a
    // backslash.
    const ProcessResult r = Vorel({"encode", "--archive", "--progress", "none", "-q", "-o",
                                   *dir_ / "out", *dir_ / "pics/chara"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Encode prints the archive's path as a line; the cut drops the newline so that the path can
    // serve as an argument.
    archive_ = new std::string(r.out.substr(0, r.out.find('\n')));
  }
  static void TearDownTestSuite() {
    delete archive_;
    delete inputs_;
    delete dir_;
  }
  static TBitmap Input(const std::string& leaf) { return Load(*dir_ / ("pics/chara/" + leaf)); }

  // These are static because gtest makes a new fixture object for each test, while the set has to
  // outlive them all.
  static TempDir* dir_;
  static std::vector<std::string>* inputs_;
  static std::string* archive_;
};
TempDir* CliCatTest::dir_ = nullptr;
std::vector<std::string>* CliCatTest::inputs_ = nullptr;
std::string* CliCatTest::archive_ = nullptr;

TEST_F(CliCatTest, InfoNamesListsEveryRecordedName) {
  const ProcessResult r = Vorel({"info", "--names", *archive_});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so the order of the names and the absence of any other line are
  // checked too.
  EXPECT_EQ(r.out,
            "chara\\cg0.png\nchara\\cg1.png\nchara\\cg2.png\nchara\\cg3.png\n"
            "chara\\icon0.png\nchara\\icon1.png\n");
}

TEST_F(CliCatTest, CatWritesThePictureToAPipeInEachType) {
  struct Case {
    std::vector<std::string> type;
    const char* magic;
    const char* shown;  // a name whose extension tells the reader the type
  };
  // The first case passes no --type and expects PNG, which pins the default for this set. In the
  // strings, the escape \x89 ends before the P, as P is no hex digit.
  const Case cases[] = {{{}, "\x89PNG", "out.png"},
                        {{"--type", "png"}, "\x89PNG", "out.png"},
                        {{"--type", "bmp"}, "BM", "out.bmp"}};
  for (const Case& c : cases) {
    // The name is recorded as chara\cg3.png. Asking for it in capitals and with a slash shows that
    // neither case nor the kind of separator matters.
    std::vector<std::string> args = {"cat", *archive_, "CHARA/CG3.PNG"};
    args.insert(args.end(), c.type.begin(), c.type.end());
    const ProcessResult r = Vorel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.substr(0, std::string(c.magic).size()), c.magic);
    TBitmap back;
    // The bytes are read from memory with their size, since a picture may hold zero bytes. The
    // shown name only tells the type; no such file exists.
    LoadPictureBytes(back, c.shown, reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size());
    EXPECT_TRUE(SamePixels(back, Input("cg3.png")));
  }
  // JPEG is lossy: the size is what can be checked.
  const ProcessResult j = Vorel({"cat", "--type", "jpg", *archive_, "chara\\icon1.png"});
  // Here --type stands before the archive, in the loop above after the picture's name; both places
  // must work.
  ASSERT_EQ(j.status, 0) << j.err;
  TBitmap back;
  LoadPictureBytes(back, "out.jpg", reinterpret_cast<const uint8_t*>(j.out.data()), j.out.size());
  EXPECT_EQ(back.Width(), 20);
  EXPECT_EQ(back.Height(), 20);
}

TEST_F(CliCatTest, CatRefusesATerminalAndAMissingName) {
  // A pseudo-terminal stands in for a user's screen. Its other end can be opened only after
  // grantpt and unlockpt, and O_NOCTTY keeps it from becoming the test's controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ProcessOptions on_terminal;
  // Puts the terminal in place of the child's standard output, so that cat finds a terminal there
  // and not a pipe.
  on_terminal.before_exec = [terminal] { ::dup2(terminal, STDOUT_FILENO); };
  on_terminal.timeout_seconds = 60;
  const ProcessResult t = Vorel({"cat", *archive_, "chara\\cg0.png"}, on_terminal);
  ::close(terminal);
  ::close(master);
  // A refused terminal ends with status 2, while the missing name below ends with 1.
  EXPECT_EQ(t.status, 2);
  EXPECT_NE(t.err.find("terminal"), std::string::npos) << t.err;

  const ProcessResult m = Vorel({"cat", *archive_, "chara\\cg9.png"});
  EXPECT_EQ(m.status, 1);
  // Nothing may reach the pipe on failure, or a reader could take it for picture data.
  EXPECT_EQ(m.out, "");
  EXPECT_NE(m.err.find("no picture named chara\\cg9.png"), std::string::npos) << m.err;
}

TEST_F(CliCatTest, DecodeOnlyTakesThePicturesItsPatternsMatch) {
  struct Case {
    std::vector<std::string> patterns;
    std::set<std::string> decoded;  // under the run folder's chara/
    bool unmatched;                 // a pattern matched nothing: exit 1
  };
  // A picture is decoded if at least one pattern fits its full recorded name, and the star also
  // matches the folder part and backslash: *icon* finds chara\icon0.png, but cg1.png alone finds
  // nothing. A pattern without a match does not stop the others. With *cg3* and nothing*, cg3.png
  // is still decoded and the status is 1.
  const Case cases[] = {
      {{"chara\\cg1.png"}, {"cg1.png"}, false},
      {{"CHARA/CG1.PNG"}, {"cg1.png"}, false},
      {{"*icon*"}, {"icon0.png", "icon1.png"}, false},
      {{"*cg[02].png", "*icon1*"}, {"cg0.png", "cg2.png", "icon1.png"}, false},
      {{"*cg?.png"}, {"cg0.png", "cg1.png", "cg2.png", "cg3.png"}, false},
      {{"*cg1*", "*cg1.png"}, {"cg1.png"}, false},  // a picture matched twice is decoded once
      {{"cg1.png"}, {}, true},                      // the whole name must match
      {{"*cg3*", "nothing*"}, {"cg3.png"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns.front());
    TempDir out;
    std::vector<std::string> args = {"decode", "--progress", "none", "-o", out.path()};
    for (const std::string& p : c.patterns) {
      args.push_back("--only");
      args.push_back(p);
    }
    args.push_back(*archive_);
    const ProcessResult r = Vorel(args);
    EXPECT_EQ(r.status, c.unmatched ? 1 : 0) << r.err;
    // Checks both directions: the message must appear when a pattern found nothing and must be
    // absent otherwise.
    EXPECT_EQ(r.err.find("no picture matches") != std::string::npos, c.unmatched) << r.err;
    std::set<std::string> decoded;
    // Looping over the runs allows for an empty output folder, which leaves the decoded set empty.
    for (const std::string& run : ListDir(out.path())) {
      for (const std::string& leaf : ListDir(out / (run + "/chara"))) {
        decoded.insert(leaf);
        // A picture decoded without its neighbours must still equal its input in every pixel.
        EXPECT_TRUE(SamePixels(Load(out / (run + "/chara/" + leaf)), Input(leaf))) << leaf;
      }
    }
    EXPECT_EQ(decoded, c.decoded);
  }
}

}  // namespace
}  // namespace vorel
