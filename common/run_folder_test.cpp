/*
 * Runs TRunFolder on the real file system: each test works in its own TempDir, drives the object,
 * and then compares directory listings and errors with what should be left. Several tests change
 * the tree behind the object's back with raw rename, symlink, flock and utimensat calls. A second
 * TempDir called outside shows whether a write or a removal went through a link. Together the
 * tests follow a folder from the choice of a free name, through writes by descriptor, to
 * publishing, removal, or the clean-up of what a killed run left.
 */
#include "common/run_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/beneath_root.h"
#include "common/error.h"
#include "common/file_system.h"
#include "tests/testing/error_of.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::ErrorOf;
using testing::KindOf;
using testing::ListDir;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

TEST(RunFolderTest, CreateNeverTakesAFolderThatExists) {
  TempDir dir;
  // Neither out nor deeper exists yet, so this call must also make the missing parents.
  const TRunFolder first = TRunFolder::Create(dir / "out/deeper", "run");
  const TRunFolder second = TRunFolder::Create(dir / "out/deeper", "run");
  EXPECT_EQ(first.Path(), dir / "out/deeper/run");
  EXPECT_EQ(second.Path(), dir / "out/deeper/run_1");
  // A link under the name is taken too, never followed.
  TempDir outside;
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "out/deeper/run_2").c_str()), 0);
  // run, run_1 and the link run_2 are taken, so the count goes on to run_3.
  const TRunFolder third = TRunFolder::Create(dir / "out/deeper", "run");
  EXPECT_EQ(third.Path(), dir / "out/deeper/run_3");
  EXPECT_TRUE(ListDir(outside.path()).empty());

  // A regular file stands where the parent folder should be, so nothing can be made below it and
  // the error must be of the output kind.
  WriteFileText(dir / "file", "");
  EXPECT_EQ(KindOf([&] { TRunFolder::Create(dir / "file", "run"); }), TErrorKind::kOutput);
}

TEST(RunFolderTest, FilesGoIntoTheFolderMadeWhereverItsPathLeads) {
  TempDir dir, outside;
  const TRunFolder run = TRunFolder::Create(dir.path(), "run");
  ASSERT_TRUE(run.MakeFolders("set"));
  // The three files written in this test are 2, 3 and 1 bytes long, so the total from FileBytes
  // tells which of them were counted: 1 for the top level alone, 6 if sub-folders were included.
  run.WriteFile("set/a.png", "aa", 2);
  // The run folder is moved away and a link to another folder takes its name.
  ASSERT_EQ(::rename((dir / "run").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "run").c_str()), 0);
  // The object still holds the descriptor of the folder now called moved. A lookup by path would
  // go through the link from here on.
  ASSERT_TRUE(run.MakeFolders("other"));
  run.WriteFile("other/b.png", "bbb", 3);
  run.WriteFile("_.vrldef", "d", 1);
  EXPECT_TRUE(run.Exists("set/a.png"));
  EXPECT_FALSE(run.Exists("../outside"));
  EXPECT_TRUE(ListDir(outside.path()).empty());
  // With true the listing goes into sub-folders, so it shows the file written before the swap next
  // to those written after it.
  EXPECT_EQ(ListDir(dir / "moved", true),
            (std::vector<std::string>{"_.vrldef", "other", "other/b.png", "set", "set/a.png"}));
  EXPECT_EQ(run.FileBytes(), 1u);  // only _.vrldef lies directly in it
  const TUniqueFd fd = run.OpenFile("other/b.png");
  ASSERT_TRUE(fd.valid());
  // The temporary owns a duplicate of the descriptor. Wrapping fd.get() itself would give one
  // descriptor two owners, and both would close it.
  EXPECT_EQ(ReadFileBytes(TUniqueFd(::dup(fd.get())), "b", 10).size(), 3u);
}

TEST(RunFolderTest, DiscardRemovesEverythingAndFollowsNoLink) {
  TempDir dir, outside;
  WriteFileText(outside / "keep.png", "keep");
  TRunFolder run = TRunFolder::Create(dir.path(), "run");
  ASSERT_TRUE(run.MakeFolders("a/b/c"));
  run.WriteFile("a/b/c/x.png", "x", 1);
  run.WriteFile("top.png", "t", 1);
  // One link leads to a folder and lies in a sub-folder, the other leads to a file and lies at the
  // top, so both kinds are met at different depths of the removal.
  ASSERT_EQ(::symlink(outside.path().c_str(), (run.Path() + "/a/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "keep.png").c_str(), (run.Path() + "/file_link").c_str()), 0);
  EXPECT_TRUE(run.Discard());
  // Discard closes the descriptor, so the object holds nothing afterwards.
  EXPECT_FALSE(run.valid());
  EXPECT_TRUE(ListDir(dir.path()).empty());
  EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"keep.png"});
  EXPECT_EQ(ReadFileText(outside / "keep.png"), "keep");
}

TEST(RunFolderTest, RemoveIfEmptyOnlyRemovesAnEmptyFolderStillUnderItsName) {
  TempDir dir;
  {
    // The blocks keep the objects apart. Leaving a block only closes the descriptors and removes
    // nothing, which is why full is still there for the last block.
    TRunFolder run = TRunFolder::Create(dir.path(), "empty");
    EXPECT_TRUE(run.IsEmpty());
    EXPECT_TRUE(run.RemoveIfEmpty());
    EXPECT_FALSE(run.valid());
  }
  {
    TRunFolder run = TRunFolder::Create(dir.path(), "full");
    run.WriteFile("a.png", "a", 1);
    EXPECT_FALSE(run.IsEmpty());
    EXPECT_FALSE(run.RemoveIfEmpty());
  }
  {
    // Swapped away: another empty folder under its name stays.
    TRunFolder run = TRunFolder::Create(dir.path(), "swapped");
    ASSERT_EQ(::rename((dir / "swapped").c_str(), (dir / "gone").c_str()), 0);
    // The new folder has the old name but another inode, so it must not be taken for the folder
    // that the run made.
    ASSERT_TRUE(ForceDirectories(dir / "swapped"));
    EXPECT_FALSE(run.RemoveIfEmpty());
    EXPECT_FALSE(run.Discard());  // no longer held
  }
  // full was refused because it holds a.png, gone is the run's own folder under its new name, and
  // swapped is the stranger; empty is the one folder removed.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"full", "gone", "swapped"}));
  {
    // A folder of the caller's own is emptied, never removed.
    TRunFolder own = TRunFolder::Open(dir / "full");
    EXPECT_TRUE(own.Discard());
    EXPECT_TRUE(ListDir(dir / "full").empty());
  }
}

TEST(RunFolderTest, EmptyFoldersOfAFailedPictureAreRemoved) {
  TempDir dir;
  const TRunFolder run = TRunFolder::Create(dir.path(), "run");
  ASSERT_TRUE(run.MakeFolders("a/b/c"));
  run.WriteFile("a/keep.png", "k", 1);
  // c and then b are empty and go. The result is false because the whole chain could not be
  // removed.
  EXPECT_FALSE(run.RemoveEmptyFolders("a/b/c"));  // stops at a, which holds a file
  EXPECT_EQ(ListDir(run.Path(), true), (std::vector<std::string>{"a", "a/keep.png"}));
  ASSERT_TRUE(run.MakeFolders("x/y"));
  EXPECT_TRUE(run.RemoveEmptyFolders("x/y"));
  // This path leads back to the run folder by way of its parent, and a path with a ".." component
  // is refused even when it would end inside.
  EXPECT_FALSE(run.RemoveEmptyFolders("../run"));
  EXPECT_EQ(ListDir(run.Path()), std::vector<std::string>{"a"});
}

TEST(RunFolderTest, AFolderThatCannotBeOpenedFailsAsItsWritesWould) {
  TempDir dir;
  // Open does not raise here. It keeps the path and the reason for the failure, and WriteFile
  // below needs both for its message.
  const TRunFolder run = TRunFolder::Open(dir / "missing");
  EXPECT_FALSE(run.valid());
  EXPECT_FALSE(run.Exists("a.png"));
  EXPECT_FALSE(run.MakeFolders("a"));
  // The slash binds tighter than the plus, so the path is joined first and then set into the
  // message.
  EXPECT_EQ(ErrorOf([&] { run.WriteFile("a.png", "a", 1); }),
            "ファイル " + dir / "missing/a.png" + " を作成できません: No such file or directory");
  EXPECT_FALSE(TRunFolder().valid());
}

TEST(RunFolderTest, UnfinishedFolderGetsItsFinalNameOnlyWhenPublished) {
  TempDir dir;
  TRunFolder first = TRunFolder::CreateUnfinished(dir.path(), "run");
  TRunFolder second = TRunFolder::CreateUnfinished(dir.path(), "run");
  EXPECT_EQ(first.Path(), dir / "run.unfinished");
  EXPECT_EQ(second.Path(), dir / "run.unfinished_1");
  // A single byte is written, so a FileBytes result of 1 leaves no room for the marker, which the
  // listing does show.
  first.WriteFile("a.png", "a", 1);
  EXPECT_EQ(ListDir(first.Path()), (std::vector<std::string>{".vorel-unfinished", "a.png"}));
  EXPECT_EQ(first.FileBytes(), 1u);  // the marker is not the run's
  // second already holds its marker, yet it counts as empty: the marker is not content of the run.
  EXPECT_TRUE(second.IsEmpty());
  // Published in the other order: the first to be complete takes the name.
  second.Publish();
  first.Publish();
  EXPECT_EQ(second.Path(), dir / "run");
  EXPECT_EQ(first.Path(), dir / "run_1");
  // The descriptor is held across the move, and the marker has gone.
  first.WriteFile("b.png", "bb", 2);
  EXPECT_EQ(ListDir(dir / "run_1"), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"run", "run_1"}));
  // Unfinished and then empty, or discarded: nothing stays.
  TRunFolder empty = TRunFolder::CreateUnfinished(dir.path(), "run");
  // The marker alone does not keep the folder from being removed, and it goes along with it.
  EXPECT_TRUE(empty.RemoveIfEmpty());
  TRunFolder failed = TRunFolder::CreateUnfinished(dir.path(), "run");
  failed.WriteFile("c.png", "c", 1);
  EXPECT_TRUE(failed.Discard());
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"run", "run_1"}));
}

TEST(RunFolderTest, RemoveAbandonedTakesOnlyOldUnlockedMarkedFolders) {
  TempDir dir;
  // Builds one candidate folder. The file in sub means that a removal has to go down the tree,
  // while marker and old switch on two of the conditions RemoveAbandoned looks at.
  const auto make = [&](const std::string& name, bool marker, bool old) {
    std::filesystem::create_directories(dir / (name + "/sub"));
    WriteFileText(dir / (name + "/sub/part.png"), "x");
    if (marker) WriteFileText(dir / (name + "/" + kUnfinishedMarker), "");
    if (old) {
      // Access and modification time are both set far back, well past the minute for which a
      // folder must have been unchanged.
      const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
      // The times are set last because making an entry in a folder renews that folder's own
      // modification time. For Vorel_4, which has no marker, the first call fails and is ignored.
      for (const std::string& p : {name + "/" + kUnfinishedMarker, name}) {
        utimensat(AT_FDCWD, (dir / p).c_str(), times, 0);
      }
    }
  };
  make("Vorel_1.unfinished", true, true);    // killed long ago: removed
  make("Vorel_2.unfinished_3", true, true);  // the same with a number: removed
  make("Vorel_3.unfinished", true, false);   // just begun: kept
  make("Vorel_4.unfinished", false, true);   // not marked as ours: kept
  make("Vorel_5.unfinishedx", true, true);   // not the suffix: kept
  make("Vorel_6.unfinished", true, true);    // locked by a live run below: kept
  make("Vorel_7", true, true);               // a final name: kept
  std::filesystem::create_directory_symlink(dir / "Vorel_1.unfinished", dir / "Vorel_8.unfinished");
  // A flock lock belongs to the open file description, so a second open of the marker conflicts
  // with this one even within the same process. That lets the test play the live run itself.
  const int held = ::open((dir / ("Vorel_6.unfinished/" + std::string(kUnfinishedMarker))).c_str(),
                          O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // Locking leaves the file's times alone, so Vorel_6 still looks old and the lock is the only
  // thing that keeps it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Vorel_8, a link to a folder removed, is never followed.
  EXPECT_EQ(TRunFolder::RemoveAbandoned(dir.path()), 2);
  ::close(held);
  EXPECT_EQ(
      ListDir(dir.path()),
      (std::vector<std::string>{"Vorel_3.unfinished", "Vorel_4.unfinished", "Vorel_5.unfinishedx",
                                "Vorel_6.unfinished", "Vorel_7", "Vorel_8.unfinished"}));
  // A parent that does not exist gives a count of 0 instead of an error.
  EXPECT_EQ(TRunFolder::RemoveAbandoned(dir / "missing"), 0);
}

}  // namespace
}  // namespace vorel
