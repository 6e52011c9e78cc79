/*
 * Exercises the calls that take root as a path against a real folder tree, once per way of
 * resolving names, and checks what lands on disk as well as what is returned. Each test has a
 * "run" folder as the root and a sibling "outside" folder that no write may reach. The way of
 * resolving is state shared by the whole process, so the fixture sets it before each test and puts
 * it back afterwards.
 */
#include "common/beneath_root.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "tests/testing/error_of.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::KindOf;
using testing::ListDir;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

enum class Method { kOpenat2, kComponentWalk };

// GoogleTest takes only letters, digits and underscores in these suffixes, and each value needs a
// different one.
std::string MethodName(const ::testing::TestParamInfo<Method>& info) {
  return info.param == Method::kOpenat2 ? "Openat2" : "ComponentWalk";
}

// The folder iterator's own descriptor is open during the count and is counted too. Comparing two
// results cancels that out, so a difference means a descriptor was left open in between.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// An empty result means the write succeeded. An exception of another type is not caught here and
// fails the test.
std::string ErrorOf(const std::string& root, const std::string& relative) {
  try {
    WriteFileBeneath(root, relative, "new", 3);
  } catch (const VorelError& e) {
    return e.what();
  }
  return "";
}

// Every test runs once resolving with openat2 and once walking the
// components with O_NOFOLLOW, as on a kernel without openat2.
class BeneathRootTest : public ::testing::TestWithParam<Method> {
 protected:
  void SetUp() override {
    // Without this skip the openat2 run would fall back to the component walk and merely repeat
    // the other run.
    if (GetParam() == Method::kOpenat2 && !KernelHasOpenat2()) {
      GTEST_SKIP() << "the kernel has no openat2";
    }
    UseComponentWalkForTesting(GetParam() == Method::kComponentWalk);
    ASSERT_TRUE(ForceDirectories(root_));
    ASSERT_TRUE(ForceDirectories(outside_));
  }
  void TearDown() override { UseComponentWalkForTesting(false); }

  // Must stay declared before root_ and outside_: members are initialised in declaration order,
  // and both paths are built from dir_.
  TempDir dir_;
  const std::string root_ = dir_ / "run";
  const std::string outside_ = dir_ / "outside";
};

TEST_P(BeneathRootTest, WritesAndReplacesFilesInFoldersItMakes) {
  const size_t descriptors = OpenDescriptors();
  ASSERT_TRUE(ForceDirectoriesBeneath(root_, "set/表/deep"));
  EXPECT_TRUE(ForceDirectoriesBeneath(root_, "set/表/deep/"));  // already there
  EXPECT_TRUE(ForceDirectoriesBeneath(root_, ""));              // the root itself
  WriteFileBeneath(root_, "set/表/deep/a.png", "first", 5);
  // The "." and the empty component are passed over, so this names the same file as the line
  // before and must replace "first" with the longer text.
  WriteFileBeneath(root_, "./set//表/deep/a.png", "second!", 7);
  WriteFileBeneath(root_, "top.bmp", "", 0);
  EXPECT_EQ(ReadFileText(root_ + "/set/表/deep/a.png"), "second!");
  EXPECT_EQ(ReadFileText(root_ + "/top.bmp"), "");
  // The listing is complete, so it would also show a temporary file left behind.
  EXPECT_EQ(ListDir(root_, true), (std::vector<std::string>{"set", "set/表", "set/表/deep",
                                                            "set/表/deep/a.png", "top.bmp"}));
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_P(BeneathRootTest, LinkedFoldersCannotRedirectAWrite) {
  // Links planted where a folder of a recorded name would be: to a folder
  // outside, to one inside the root, and one dangling into the outside.
  ASSERT_TRUE(ForceDirectories(root_ + "/real/inner"));
  ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/out").c_str()), 0);
  ASSERT_EQ(symlink("real", (root_ + "/in").c_str()), 0);
  ASSERT_EQ(symlink((outside_ + "/made").c_str(), (root_ + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/real/inner/up").c_str()), 0);
  const size_t descriptors = OpenDescriptors();
  // "real/inner/up" puts the link below two real folders; "out/sub" puts it in the middle of the
  // path instead of at its end.
  for (const std::string folder : {"out", "in", "dangling", "real/inner/up", "out/sub"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(ForceDirectoriesBeneath(root_, folder));
    EXPECT_FALSE(PathExistsBeneath(root_, folder + "/a.png"));
    const std::string error = ErrorOf(root_, folder + "/a.png");
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // system's reason open.
    EXPECT_EQ(error.rfind("ファイル " + root_ + "/" + folder + "/a.png を作成できません: ", 0), 0u)
        << error;
  }
  // Also shows that the dangling link did not cause "made" to be created.
  EXPECT_TRUE(ListDir(outside_).empty());
  EXPECT_TRUE(ListDir(root_ + "/real").size() == 1u);  // only inner
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_P(BeneathRootTest, ALinkAtTheFinalNameIsReplacedNotFollowed) {
  WriteFileText(outside_ + "/victim.png", "precious");
  ASSERT_EQ(symlink((outside_ + "/victim.png").c_str(), (root_ + "/a.png").c_str()), 0);
  ASSERT_EQ(symlink((outside_ + "/created.png").c_str(), (root_ + "/b.png").c_str()), 0);
  EXPECT_TRUE(PathExistsBeneath(root_, "a.png"));
  EXPECT_TRUE(PathExistsBeneath(root_, "b.png"));  // dangling, yet taken
  WriteFileBeneath(root_, "a.png", "new", 3);
  WriteFileBeneath(root_, "b.png", "new", 3);
  EXPECT_EQ(ReadFileText(outside_ + "/victim.png"), "precious");
  // created.png must be absent: writing through the dangling link would have made it.
  EXPECT_EQ(ListDir(outside_), std::vector<std::string>{"victim.png"});
  for (const char* name : {"/a.png", "/b.png"}) {
    EXPECT_FALSE(std::filesystem::is_symlink(root_ + name)) << name;
    EXPECT_EQ(ReadFileText(root_ + name), "new") << name;
  }
}

TEST_P(BeneathRootTest, NamesThatLeaveTheRootAreRefused) {
  ASSERT_TRUE(ForceDirectories(root_ + "/sub"));
  struct Case {
    std::string relative;
    std::string reason;
  };
  // "sub/.." would lead back to the root itself, yet it is refused, because the rule is against
  // the ".." component and not against where it ends up. "sub/" and "." leave no final name once
  // empty and "." components are dropped.
  const std::vector<Case> cases = {
      {"../outside/a.png", "出力フォルダの外を指す名前です"},
      {"sub/../../outside/a.png", "出力フォルダの外を指す名前です"},
      {"sub/..", "出力フォルダの外を指す名前です"},
      {outside_ + "/a.png", "出力フォルダの外を指す名前です"},  // absolute
      {"", "ファイル名がありません"},
      {"sub/", "ファイル名がありません"},
      {".", "ファイル名がありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(ErrorOf(root_, c.relative),
              "ファイル " + JoinPath(root_, c.relative) + " を作成できません: " + c.reason);
  }
  // The empty name is no entry here, although ForceDirectoriesBeneath takes it as the root.
  for (const std::string& relative :
       std::vector<std::string>{"../outside", "sub/../..", "", outside_}) {
    EXPECT_FALSE(PathExistsBeneath(root_, relative)) << relative;
  }
  EXPECT_FALSE(ForceDirectoriesBeneath(root_, "../outside/x"));
  EXPECT_FALSE(ForceDirectoriesBeneath(root_, outside_));
  EXPECT_TRUE(ListDir(outside_).empty());
  EXPECT_EQ(ListDir(root_, true), std::vector<std::string>{"sub"});
}

TEST_P(BeneathRootTest, ExistenceFollowsNoLink) {
  ASSERT_TRUE(ForceDirectories(root_ + "/sub"));
  WriteFileText(root_ + "/sub/f.png", "");
  WriteFileText(outside_ + "/f.png", "");
  ASSERT_EQ(symlink("sub", (root_ + "/in").c_str()), 0);
  ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/out").c_str()), 0);
  struct Case {
    std::string relative;
    bool exists;
  };
  // A link counts as an entry when it is the last component ("in"), but not as a folder to pass
  // through ("in/f.png"), even when its target lies inside the root.
  const std::vector<Case> cases = {
      {"sub/f.png", true},
      {"sub", true},
      {"in", true},
      {"out", true},
      {"SUB/f.png", false},
      {"sub/g.png", false},
      {"in/f.png", false},
      {"out/f.png", false},
      {"sub/f.png/x", false},
      {"none/f.png", false},
      {"../outside/f.png", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathExistsBeneath(root_, c.relative), c.exists) << c.relative;
  EXPECT_FALSE(PathExistsBeneath(dir_ / "missing", "sub"));
  EXPECT_FALSE(PathExistsBeneath("", "sub"));
}

TEST_P(BeneathRootTest, TheRootsOwnPathMayHoldLinks) {
  ASSERT_EQ(symlink(root_.c_str(), (dir_ / "via").c_str()), 0);
  ASSERT_TRUE(ForceDirectoriesBeneath(dir_ / "via", "a"));
  WriteFileBeneath(dir_ / "via", "a/x.png", "x", 1);
  EXPECT_TRUE(PathExistsBeneath(dir_ / "via", "a/x.png"));
  EXPECT_EQ(ReadFileText(root_ + "/a/x.png"), "x");
  EXPECT_NE(ErrorOf(dir_ / "missing", "x.png").find("No such file or directory"),
            std::string::npos);
}

TEST_P(BeneathRootTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  // A folder under the final name makes the replacement fail.
  ASSERT_TRUE(ForceDirectories(root_ + "/sub/taken.png"));
  WriteFileText(root_ + "/sub/old.png", "old content");
  EXPECT_EQ(KindOf([&] { WriteFileBeneath(root_, "sub/taken.png", "new", 3); }),
            TErrorKind::kOutput);

  // A file size limit makes the write fail half-way, as a full disk does.
  struct sigaction ignore = {}, previous = {};
  // By default SIGXFSZ ends the process; when it is ignored, the write returns an error instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without privileges. The 100000 bytes
  // below pass 4096, so the write cannot complete.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(100000, 'x');
  std::string error;
  try {
    WriteFileBeneath(root_, "sub/old.png", big.data(), big.size());
  } catch (const VorelError& e) {
    error = e.what();
  }
  // Limit and signal action apply to the whole process, so both are restored before the checks,
  // which may themselves write output.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(error, "ファイル " + root_ + "/sub/old.png を作成できません: File too large");
  EXPECT_EQ(ReadFileText(root_ + "/sub/old.png"), "old content");
  EXPECT_EQ(ListDir(root_ + "/sub"), (std::vector<std::string>{"old.png", "taken.png"}));
}

TEST_P(BeneathRootTest, LongestNamesFit) {
  // The temporary name must not be longer than the final one can be.
  const std::string longest(255, 'n');
  WriteFileBeneath(root_, longest, "x", 1);
  EXPECT_EQ(ListDir(root_), std::vector<std::string>{longest});
  EXPECT_NE(ErrorOf(root_, longest + "n").find("File name too long"), std::string::npos);
  EXPECT_FALSE(ForceDirectoriesBeneath(root_, longest + "n"));
  EXPECT_EQ(ListDir(root_), std::vector<std::string>{longest});
}

// Test names come out as Methods/BeneathRootTest.LongestNamesFit/Openat2, which a filter can
// select.
INSTANTIATE_TEST_SUITE_P(Methods, BeneathRootTest,
                         ::testing::Values(Method::kOpenat2, Method::kComponentWalk), MethodName);

}  // namespace
}  // namespace vorel
