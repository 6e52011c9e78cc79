/*
 * Runs the folder search and the input expansion on a small real tree in a temporary folder. The
 * fixture builds the tree anew for each test, so links or folders that one test adds never reach
 * another. The expected lists pin down order as well as content: paths compare without regard to
 * case within a search, while several named inputs keep the order they were given in.
 */
#include "raster/file_collect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::TempDir;
using ::vorel::testing::WriteFileText;

// Only the text from the last dot of the file name counts. "/p/.png" is a picture although nothing
// stands before the dot, "/p.png/README" is not because its dot belongs to a folder, and a bare
// dot or an empty path has no picture type.
TEST(IsPictureFileTest, LooksAtTheLastExtensionOnly) {
  struct Case {
    const char* path;
    bool picture;
  };
  for (const Case& c : std::vector<Case>{{"/p/a.png", true},
                                         {"/p/A.PNG", true},
                                         {"/p/scan.Jpg", true},
                                         {"/p/a.b.bmp", true},
                                         {"/p/.png", true},
                                         {"/p/a.jpeg", true},
                                         {"/p/a.JPE", true},
                                         {"/p/a.jfif", true},
                                         {"/p/a.gif", false},
                                         {"/p/README", false},
                                         {"/p/a.png.txt", false},
                                         {"/p.png/README", false},
                                         {"/p/a.", false},
                                         {"", false}}) {
    EXPECT_EQ(IsPictureFile(c.path), c.picture) << c.path;
  }
}

class CollectFilesTest : public ::testing::Test {
 protected:
  // create_directory makes one level at a time, so "sub" has to come before "sub/deeper", and the
  // folders before the files in them.
  void SetUp() override {
    // root/ b.png, A.png, .hidden.png, c.txt, sub/ d.png, sub/deeper/e.BMP, Sub2/f.jpg
    for (const char* folder : {"sub", "sub/deeper", "Sub2"}) {
      std::filesystem::create_directory(dir_ / folder);
    }
    for (const char* file : {"b.png", "A.png", ".hidden.png", "c.txt", "sub/d.png",
                             "sub/deeper/e.BMP", "Sub2/f.jpg"}) {
      WriteFileText(dir_ / file, "x");
    }
  }
  std::string P(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
};

TEST_F(CollectFilesTest, MissingFolderLeavesTheListAlone) {
  std::vector<std::string> list{"keep"};
  // A missing folder and a path that names a file both fail the same folder check, before the list
  // is searched into or sorted.
  EXPECT_FALSE(CollectFiles(dir_ / "nowhere", list, true));
  EXPECT_FALSE(CollectFiles(P("b.png"), list, true));
  EXPECT_EQ(list, std::vector<std::string>{"keep"});
}

TEST_F(CollectFilesTest, TopFolderOnlyIncludesHiddenFilesSortedIgnoringCase) {
  std::vector<std::string> list;
  ASSERT_TRUE(CollectFiles(dir_.path(), list, false));
  // "." (0x2E) sorts before letters, which puts the hidden file first; "A.png" compares as
  // "a.png".
  EXPECT_EQ(list, (std::vector<std::string>{P(".hidden.png"), P("A.png"), P("b.png"), P("c.txt")}));
}

TEST_F(CollectFilesTest, SubFoldersJoinOneSortedList) {
  std::vector<std::string> list;
  ASSERT_TRUE(CollectFiles(dir_.path(), list, true));
  // Whole paths are compared, so "sub/deeper/e.BMP" precedes "Sub2/f.jpg": after "sub", "/" (0x2F)
  // is below "2" (0x32). A sort by plain bytes would put "Sub2" ahead of "b.png".
  EXPECT_EQ(list,
            (std::vector<std::string>{P(".hidden.png"), P("A.png"), P("b.png"), P("c.txt"),
                                      P("sub/d.png"), P("sub/deeper/e.BMP"), P("Sub2/f.jpg")}));
}

TEST_F(CollectFilesTest, SortsTheWholeList) {
  // Entries already in the list are sorted together with the new ones: "zz.png" starts first and
  // ends last, with "sub/d.png" placed between the two.
  std::vector<std::string> list{P("zz.png"), P("B0.png")};
  ASSERT_TRUE(CollectFiles(P("sub"), list, false));
  EXPECT_EQ(list, (std::vector<std::string>{P("B0.png"), P("sub/d.png"), P("zz.png")}));
}

TEST_F(CollectFilesTest, LinksToFoldersAreNotFollowed) {
  // A link back to the root would recurse forever if it were followed.
  ASSERT_EQ(::symlink(dir_.path().c_str(), P("sub/loop").c_str()), 0);
  // The picture extension does not get this link listed, because its target is a folder.
  ASSERT_EQ(::symlink(P("Sub2").c_str(), P("linked_folder.png").c_str()), 0);
  // A link to a file is listed under the link's own path, not its target's.
  ASSERT_EQ(::symlink(P("b.png").c_str(), P("sub/link.png").c_str()), 0);
  std::vector<std::string> list;
  ASSERT_TRUE(CollectFiles(dir_.path(), list, true));
  EXPECT_EQ(list, (std::vector<std::string>{P(".hidden.png"), P("A.png"), P("b.png"), P("c.txt"),
                                            P("sub/d.png"), P("sub/deeper/e.BMP"),
                                            P("sub/link.png"), P("Sub2/f.jpg")}));
}

TEST_F(CollectFilesTest, EmptyFolderAddsNothing) {
  std::filesystem::create_directory(dir_ / "empty");
  std::vector<std::string> list;
  // An existing folder without files still returns true; false is kept for a path that is not a
  // folder.
  EXPECT_TRUE(CollectFiles(P("empty"), list, true));
  EXPECT_TRUE(list.empty());
}

// Inputs keep their order; each folder's pictures come sorted among
// themselves; a picture path stays as given even when it does not exist;
// files without a picture extension are left out.
TEST_F(CollectFilesTest, ExpandPictureInputsPathByPath) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool with_subfolders;
    std::vector<std::string> want;
  };
  // "InputsInTheirOrder" would give b.png first if the joined result were sorted.
  // "MissingPictureKept" goes by the name alone, so "gone.webp" stays and "gone" drops out. An
  // input named twice is kept twice.
  for (const Case& c : std::vector<Case>{
           {"FolderAlone", {dir_.path()}, false, {P(".hidden.png"), P("A.png"), P("b.png")}},
           {"WithSubfolders",
            {dir_.path()},
            true,
            {P(".hidden.png"), P("A.png"), P("b.png"), P("sub/d.png"), P("sub/deeper/e.BMP"),
             P("Sub2/f.jpg")}},
           {"InputsInTheirOrder",
            {P("sub"), P("b.png"), P("Sub2")},
            false,
            {P("sub/d.png"), P("b.png"), P("Sub2/f.jpg")}},
           {"MissingPictureKept", {P("gone.webp"), P("gone")}, false, {P("gone.webp")}},
           {"OtherFilesLeftOut", {P("c.txt"), P("A.png")}, false, {P("A.png")}},
           {"SameInputTwice", {P("b.png"), P("b.png")}, false, {P("b.png"), P("b.png")}},
           {"Nothing", {}, true, {}},
       }) {
    EXPECT_EQ(ExpandPictureInputs(c.paths, c.with_subfolders), c.want) << c.name;
  }
}

// What an encode's named paths stand for: tree names under a named folder
// with sub-folders only, named paths that are no pictures, and the count of
// other files passed over in folders.
TEST_F(CollectFilesTest, CollectPictureInputsKeepsTreesAndCountsWhatItPassesOver) {
  const std::string top = ExtractFileName(dir_.path());
  // The trailing slash must be stripped before the folder's own name is taken, or the tree names
  // would lose their first part. The other two inputs are a file without a picture extension and a
  // path that does not exist.
  const TPictureInputs r = CollectPictureInputs({dir_.path() + "/", P("c.txt"), P("gone")}, true);
  EXPECT_EQ(r.Pictures,
            (std::vector<std::string>{P(".hidden.png"), P("A.png"), P("b.png"), P("sub/d.png"),
                                      P("sub/deeper/e.BMP"), P("Sub2/f.jpg")}));
  // One name for each picture at the same index, with the separators beneath the folder turned
  // into "\" too.
  EXPECT_EQ(r.TreeNames,
            (std::vector<std::string>{top + "\\.hidden.png", top + "\\A.png", top + "\\b.png",
                                      top + "\\sub\\d.png", top + "\\sub\\deeper\\e.BMP",
                                      top + "\\Sub2\\f.jpg"}));
  // c.txt is met twice but counted once: the search of the folder counts it as skipped, while
  // naming it directly puts it in NotPictures.
  EXPECT_EQ(r.SkippedFiles, 1);
  EXPECT_EQ(r.NotPictures, (std::vector<std::string>{P("c.txt"), P("gone")}));
  // "gone" is not a folder, so it is reported as no picture rather than as a folder that could not
  // be read.
  EXPECT_TRUE(r.UnreadableFolders.empty());

  const TPictureInputs flat = CollectPictureInputs({P("sub"), P("b.png")}, false);
  EXPECT_EQ(flat.Pictures, (std::vector<std::string>{P("sub/d.png"), P("b.png")}));
  // Without sub-folders the names are empty but still present, one for each picture, so the two
  // lists keep matching by index.
  EXPECT_EQ(flat.TreeNames, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(flat.SkippedFiles, 0);
}

}  // namespace
}  // namespace vorel
