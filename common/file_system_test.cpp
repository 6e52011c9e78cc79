/*
 * Checks path lookup, whole-file reads and writes, and path splitting from common/file_system.h
 * against real files. Most tests build a small tree in a TempDir with WriteFileText, call the
 * function under test, then compare its result or what ReadFileText and ListDir find on disk.
 * Failures are checked by the error's kind where that is enough and by the message text where
 * callers see it. The trees hold names that differ only in case, so they need a file system that
 * tells case apart.
 */
#include "common/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "common/unique_fd.h"
#include "tests/testing/error_of.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::KindOf;
using testing::ListDir;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

TEST(ResolveCaseInsensitiveTest, FindsFilesWhateverTheirAsciiCase) {
  TempDir dir;
  ASSERT_TRUE(ForceDirectories(dir / "Sub/DIR"));
  WriteFileText(dir / "0.PNG", "a");
  WriteFileText(dir / "Sub/DIR/m1.Png", "b");
  WriteFileText(dir / "表.PNG", "c");
  struct Case {
    std::string asked;
    std::string found;  // "" for none
  };
  // Whatever spelling is asked for, the answer carries the names as they are on disk, folders
  // included. In "sub/none/m1.png" the walk gets as far as Sub, finds no match for "none" there
  // and gives up; in "0.png/x" it reaches 0.PNG, which cannot be opened as a folder.
  const std::vector<Case> cases = {
      {"0.png", "0.PNG"},
      {"0.PNG", "0.PNG"},
      {"sub/dir/m1.png", "Sub/DIR/m1.Png"},
      {"SUB/dir/M1.PNG", "Sub/DIR/m1.Png"},
      {"sub/dir", "Sub/DIR"},
      {"表.png", "表.PNG"},
      {"1.png", ""},
      {"sub/none/m1.png", ""},
      {"0.png/x", ""},  // a file is no folder
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = ResolveCaseInsensitive(dir / c.asked);
    if (c.found.empty()) {
      EXPECT_FALSE(got.has_value()) << c.asked;
    } else {
      EXPECT_EQ(got, dir / c.found) << c.asked;
    }
  }
  EXPECT_FALSE(ResolveCaseInsensitive("").has_value());
}

TEST(ResolveCaseInsensitiveTest, ExactNameComesFirst) {
  TempDir dir;
  // Two folder chains equal but for case, so a lookup that searched before trying the exact name
  // could end in the wrong one.
  ASSERT_TRUE(ForceDirectories(dir / "a/B"));
  ASSERT_TRUE(ForceDirectories(dir / "A/b"));
  WriteFileText(dir / "a/B/x.png", "1");
  WriteFileText(dir / "A/b/X.PNG", "2");
  WriteFileText(dir / "A/b/x.png", "3");
  EXPECT_EQ(ResolveCaseInsensitive(dir / "a/B/x.png"), dir / "a/B/x.png");
  EXPECT_EQ(ResolveCaseInsensitive(dir / "A/b/X.PNG"), dir / "A/b/X.PNG");
  EXPECT_EQ(ResolveCaseInsensitive(dir / "A/b/x.png"), dir / "A/b/x.png");
  // An exact folder is kept even though only its twin holds the file.
  EXPECT_EQ(ResolveCaseInsensitive(dir / "a/B/X.png"), dir / "a/B/x.png");
}

TEST(ResolveCaseInsensitiveTest, RelativePaths) {
  TempDir dir;
  WriteFileText(dir / "Rel.TXT", "r");
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // The working directory belongs to the whole process, so both lookups run between the two chdir
  // calls and their results are compared only after the old one is back. With no folder part the
  // lookup searches "." but returns the bare name; a "./" that was asked for is kept.
  const std::optional<std::string> got = ResolveCaseInsensitive("rel.txt");
  const std::optional<std::string> nested = ResolveCaseInsensitive("./REL.txt");
  ASSERT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(got, "Rel.TXT");
  EXPECT_EQ(nested, "./Rel.TXT");
}

TEST(WriteFileBytesTest, CreatesAndReplacesWithoutLeavingTemporaries) {
  TempDir dir;
  const std::string path = dir / "_.vrldef";
  const std::string first = "a longer first content\r\n";
  WriteFileBytes(path, first.data(), first.size());
  EXPECT_EQ(ReadFileText(path), first);
  const std::string second = "short";
  // Shorter than the first content on purpose: writing over the old file in place without cutting
  // it would leave the first one's tail behind.
  WriteFileBytes(path, second.data(), second.size());
  EXPECT_EQ(ReadFileText(path), second);
  WriteFileBytes(path, "", 0);
  EXPECT_EQ(ReadFileText(path), "");
  // After three writes the folder holds one entry, so each temporary file was renamed into place
  // and none stayed.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"_.vrldef"});
}

TEST(WriteFileBytesTest, FailuresRaiseAndLeaveNothing) {
  TempDir dir;
  ASSERT_TRUE(ForceDirectories(dir / "folder"));
  try {
    WriteFileBytes(dir / "missing/x.txt", "x", 1);
    ADD_FAILURE() << "no error";
  } catch (const VorelError& e) {
    // rfind with position 0 can match at the start only, which makes this a prefix test; the
    // system's reason that follows is left open.
    EXPECT_EQ(
        std::string(e.what()).rfind("ファイル " + (dir / "missing/x.txt") + " を作成できません", 0),
        0u)
        << e.what();
  }
  // A folder in the way cannot be replaced by a file.
  EXPECT_EQ(KindOf([&] { WriteFileBytes(dir / "folder", "x", 1); }), TErrorKind::kOutput);
  // The failed rename must also take its temporary file away, and the folder that was in the way
  // stays as it was, still empty.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"folder"});
  EXPECT_TRUE(ListDir(dir / "folder").empty());
}

TEST(WriteFileBytesTest, AnyNameTheFileSystemTakesCanBeWritten) {
  // The temporary name is short, so a 255-byte name fits beside it.
  TempDir dir;
  const std::string longest(255, 'n');
  WriteFileBytes(dir / longest, "x", 1);
  EXPECT_EQ(ReadFileText(dir / longest), "x");
  try {
    // One byte more, 256, is past what the file system takes for a name, and the system's reason
    // must reach the message.
    WriteFileBytes(dir / (longest + "n"), "x", 1);
    ADD_FAILURE() << "no error";
  } catch (const VorelError& e) {
    EXPECT_EQ(std::string(e.what()),
              "ファイル " + (dir / (longest + "n")) + " を作成できません: File name too long");
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{longest});
}

TEST(PathForMessageTest, OnlyPathsNoFileCanHaveAreCut) {
  // 4096 bytes with the slash, the longest path still shown whole.
  const std::string longest = "/" + std::string(4095, 'a');
  EXPECT_EQ(PathForMessage(longest), longest);
  EXPECT_EQ(PathForMessage(""), "");
  // 表 is three bytes in UTF-8: neither cut may split one.
  std::string name = "//";
  for (int i = 0; i < 2000; ++i) name += "表";
  name += "/tail.png";
  const std::string shown = PathForMessage(name);
  // The name has 2 + 2000 * 3 + 9 = 6011 bytes. Byte 256 is the third byte of a 表, so the head
  // backs up to 254, where that character starts; the tail would start at 5947, also a third byte,
  // and moves on to 5948, which leaves 63 bytes.
  EXPECT_EQ(shown, name.substr(0, 254) + "…(6011 バイト)…" + name.substr(name.size() - 63));
  EXPECT_EQ(shown.substr(shown.size() - 9), "/tail.png");

  // Errors about such a path stay short.
  const std::string huge = "/tmp/" + std::string(1 << 20, 'x') + ".png";
  // The unary plus turns each lambda into a plain function pointer, giving both the one type that
  // the braced list needs.
  for (const auto& call : {+[](const std::string& p) { ReadFileBytes(p); },
                           +[](const std::string& p) { WriteFileBytes(p, "x", 1); }}) {
    try {
      call(huge);
      ADD_FAILURE() << "no error";
    } catch (const VorelError& e) {
      EXPECT_LT(std::string(e.what()).size(), 500u);
      // 5 bytes of "/tmp/", 1048576 of x and 4 of ".png" make 1048585.
      EXPECT_NE(std::string(e.what()).find("(1048585 バイト)"), std::string::npos);
    }
  }
}

TEST(ReadFileBytesTest, ReadsAndRefuses) {
  TempDir dir;
  const std::string path = dir / "f.bin";
  // The length is given because the text holds a NUL, at which a plain literal would end.
  WriteFileText(path, std::string("a\0b\r\n", 5));
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("a\0b\r\n", 5));
  // A limit equal to the size is accepted: the reader then probes for one more byte and finds the
  // end.
  EXPECT_EQ(ReadFileBytes(path, 5).size(), 5u);
  EXPECT_EQ(KindOf([&] { ReadFileBytes(path, 4); }), TErrorKind::kBadInput);  // too large
  try {
    ReadFileBytes(dir / "none");
    ADD_FAILURE() << "no error";
  } catch (const VorelError& e) {
    EXPECT_EQ(std::string(e.what()), "ファイル " + (dir / "none") + " は開けません");
    EXPECT_EQ(e.Kind(), TErrorKind::kInputMissing);
  }
  // Opening a folder for reading succeeds, so it is the mode from fstat that refuses it, with the
  // same kind as a missing file.
  EXPECT_EQ(KindOf([&] { ReadFileBytes(dir.path()); }), TErrorKind::kInputMissing);
}

// One buffer read into file after file holds each file exactly, a shorter
// after a longer one included, and keeps its room.
TEST(ReadFileBytesTest, IntoOneBufferAgainAndAgain) {
  TempDir dir;
  const std::string longer(100000, 'x');
  const std::string shorter("a\0b", 3);
  WriteFileText(dir / "long", longer);
  WriteFileText(dir / "short", shorter);
  WriteFileText(dir / "empty", "");
  std::vector<uint8_t> buffer;
  const auto read = [&](const std::string& name) {
    const std::string path = dir / name;
    ReadFileBytesInto(TUniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), path, 1 << 20, buffer);
    return std::string(buffer.begin(), buffer.end());
  };
  EXPECT_EQ(read("long"), longer);
  // Taken after the longest file. The reader also reserves room to look for growth past the size
  // fstat gave, so this is more than 100000 bytes, and the second long read must fit in it without
  // growing.
  const size_t room = buffer.capacity();
  EXPECT_EQ(read("short"), shorter);
  EXPECT_EQ(read("empty"), "");
  EXPECT_EQ(read("long"), longer);
  EXPECT_EQ(buffer.capacity(), room);
}

TEST(FileSystemTest, ExistenceAndFolders) {
  TempDir dir;
  // The trailing slash must not count as one more, empty folder name.
  EXPECT_TRUE(ForceDirectories(dir / "a/b/c/"));
  EXPECT_TRUE(ForceDirectories(dir / "a/b/c"));  // already there
  EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
  WriteFileText(dir / "a/f", "");
  EXPECT_TRUE(FileExists(dir / "a/f"));
  EXPECT_FALSE(FileExists(dir / "a"));
  EXPECT_FALSE(DirectoryExists(dir / "a/f"));
  EXPECT_FALSE(ForceDirectories(dir / "a/f/g"));  // a file is in the way
  EXPECT_FALSE(ForceDirectories(""));
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  // PathExists looks at the link itself, while FileExists follows it and finds nothing.
  EXPECT_TRUE(PathExists(dir / "dangling"));
  EXPECT_FALSE(FileExists(dir / "dangling"));
  EXPECT_FALSE(PathExists(""));
}

TEST(FileSystemTest, ExtractFileDirAndName) {
  struct Case {
    std::string path, dir, name;
  };
  // The root stays "/" so that it differs from "", which means no folder part. A path ending in a
  // slash has an empty name, which WriteFileBytes refuses.
  const std::vector<Case> cases = {
      {"/a/b/c.png", "/a/b", "c.png"},
      {"c.png", "", "c.png"},
      {"/c.png", "/", "c.png"},
      {"a/b/", "a/b", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
  }
}

TEST(FileSystemTest, ExtensionStartIsInTheLastName) {
  struct Case {
    std::string path;
    std::string separators;
    size_t want;
  };
  constexpr size_t kNone = std::string_view::npos;
  // A dot counts only after the last separator, so the same "a.b\c" gives 1 when "/" alone ends
  // names and none when "\" does too. A name that starts with its dot, as ".png" does, still has
  // an extension.
  const std::vector<Case> cases = {
      {"/a/b/c.png", "/", 6},   {"c.tar.gz", "/", 5},        {"/a.d/readme", "/", kNone},
      {"/p/.png", "/", 3},      {"noext", "/", kNone},       {"", "/", kNone},
      {"a.b\\c", "/", 1},       {"a.b\\c", "/\\:", kNone},   {"C:x.png", "/\\:", 3},
      {"a.b:c", "/\\:", kNone}, {"dir.x\\p.png", "/\\:", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtensionStart(c.path, c.separators), c.want) << c.path << " " << c.separators;
  }
}

}  // namespace
}  // namespace vorel
