#include "common/run_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/beneath_root.h"
#include "common/error.h"
#include "common/file_system.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const VorelError& e) {
    return e.what();
  }
  return "";
}

TEST(RunFolderTest, CreateNeverTakesAFolderThatExists) {
  TempDir dir;
  const RunFolder first = RunFolder::Create(dir / "out/deeper", "run");
  const RunFolder second = RunFolder::Create(dir / "out/deeper", "run");
  EXPECT_EQ(first.Path(), dir / "out/deeper/run");
  EXPECT_EQ(second.Path(), dir / "out/deeper/run_1");
  // A link under the name is taken too, never followed.
  TempDir outside;
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "out/deeper/run_2").c_str()), 0);
  const RunFolder third = RunFolder::Create(dir / "out/deeper", "run");
  EXPECT_EQ(third.Path(), dir / "out/deeper/run_3");
  EXPECT_TRUE(ListDir(outside.path()).empty());

  WriteFileText(dir / "file", "");
  EXPECT_EQ(ErrorOf([&] { RunFolder::Create(dir / "file", "run"); }).rfind("フォルダ ", 0), 0u);
}

TEST(RunFolderTest, FilesGoIntoTheFolderMadeWhereverItsPathLeads) {
  TempDir dir, outside;
  const RunFolder run = RunFolder::Create(dir.path(), "run");
  ASSERT_TRUE(run.MakeFolders("set"));
  run.WriteFile("set/a.png", "aa", 2);
  // The run folder is moved away and a link to another folder takes its name.
  ASSERT_EQ(::rename((dir / "run").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "run").c_str()), 0);
  ASSERT_TRUE(run.MakeFolders("other"));
  run.WriteFile("other/b.png", "bbb", 3);
  run.WriteFile("_.vrldef", "d", 1);
  EXPECT_TRUE(run.Exists("set/a.png"));
  EXPECT_FALSE(run.Exists("../outside"));
  EXPECT_TRUE(ListDir(outside.path()).empty());
  EXPECT_EQ(ListDir(dir / "moved", true),
            (std::vector<std::string>{"_.vrldef", "other", "other/b.png", "set", "set/a.png"}));
  EXPECT_EQ(run.FileBytes(), 1u);  // only _.vrldef lies directly in it
  const UniqueFd fd = run.OpenFile("other/b.png");
  ASSERT_TRUE(fd.valid());
  EXPECT_EQ(ReadFileBytes(UniqueFd(::dup(fd.get())), "b", 10).size(), 3u);
}

TEST(RunFolderTest, DiscardRemovesEverythingAndFollowsNoLink) {
  TempDir dir, outside;
  WriteFileText(outside / "keep.png", "keep");
  RunFolder run = RunFolder::Create(dir.path(), "run");
  ASSERT_TRUE(run.MakeFolders("a/b/c"));
  run.WriteFile("a/b/c/x.png", "x", 1);
  run.WriteFile("top.png", "t", 1);
  ASSERT_EQ(::symlink(outside.path().c_str(), (run.Path() + "/a/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "keep.png").c_str(), (run.Path() + "/file_link").c_str()), 0);
  EXPECT_TRUE(run.Discard());
  EXPECT_FALSE(run.valid());
  EXPECT_TRUE(ListDir(dir.path()).empty());
  EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"keep.png"});
  EXPECT_EQ(ReadFileText(outside / "keep.png"), "keep");
}

TEST(RunFolderTest, RemoveIfEmptyOnlyRemovesAnEmptyFolderStillUnderItsName) {
  TempDir dir;
  {
    RunFolder run = RunFolder::Create(dir.path(), "empty");
    EXPECT_TRUE(run.IsEmpty());
    EXPECT_TRUE(run.RemoveIfEmpty());
    EXPECT_FALSE(run.valid());
  }
  {
    RunFolder run = RunFolder::Create(dir.path(), "full");
    run.WriteFile("a.png", "a", 1);
    EXPECT_FALSE(run.IsEmpty());
    EXPECT_FALSE(run.RemoveIfEmpty());
  }
  {
    // Swapped away: another empty folder under its name stays.
    RunFolder run = RunFolder::Create(dir.path(), "swapped");
    ASSERT_EQ(::rename((dir / "swapped").c_str(), (dir / "gone").c_str()), 0);
    ASSERT_TRUE(ForceDirectories(dir / "swapped"));
    EXPECT_FALSE(run.RemoveIfEmpty());
    EXPECT_FALSE(run.Discard());  // no longer held
  }
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"full", "gone", "swapped"}));
  {
    // A folder of the caller's own is emptied, never removed.
    RunFolder own = RunFolder::Open(dir / "full");
    EXPECT_TRUE(own.Discard());
    EXPECT_TRUE(ListDir(dir / "full").empty());
  }
}

TEST(RunFolderTest, EmptyFoldersOfAFailedPictureAreRemoved) {
  TempDir dir;
  const RunFolder run = RunFolder::Create(dir.path(), "run");
  ASSERT_TRUE(run.MakeFolders("a/b/c"));
  run.WriteFile("a/keep.png", "k", 1);
  EXPECT_FALSE(run.RemoveEmptyFolders("a/b/c"));  // stops at a, which holds a file
  EXPECT_EQ(ListDir(run.Path(), true), (std::vector<std::string>{"a", "a/keep.png"}));
  ASSERT_TRUE(run.MakeFolders("x/y"));
  EXPECT_TRUE(run.RemoveEmptyFolders("x/y"));
  EXPECT_FALSE(run.RemoveEmptyFolders("../run"));
  EXPECT_EQ(ListDir(run.Path()), std::vector<std::string>{"a"});
}

TEST(RunFolderTest, AFolderThatCannotBeOpenedFailsAsItsWritesWould) {
  TempDir dir;
  const RunFolder run = RunFolder::Open(dir / "missing");
  EXPECT_FALSE(run.valid());
  EXPECT_FALSE(run.Exists("a.png"));
  EXPECT_FALSE(run.MakeFolders("a"));
  EXPECT_EQ(ErrorOf([&] { run.WriteFile("a.png", "a", 1); }),
            "ファイル " + dir / "missing/a.png" + " を作成できません: No such file or directory");
  EXPECT_FALSE(RunFolder().valid());
}

}  // namespace
}  // namespace vorel
