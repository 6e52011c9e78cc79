#include "common/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "tests/testing/cancel_at.h"
#include "tests/testing/error_of.h"
#include "tests/testing/test_util.h"
#include "tests/testing/zip_bytes.h"

namespace vorel {
namespace {

using ::vorel::testing::KindOf;
using ::vorel::testing::RawZip;
using ::vorel::testing::RawZipMember;
using ::vorel::testing::RawZipOptions;
using ::vorel::testing::TempDir;
using ::vorel::testing::WriteFileText;

TEST(SafeMemberPathTest, KeepsRelativeNamesAndRefusesEscapes) {
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"_.vrldef", "_.vrldef"},
      {"Vorel_x/0.PNG", "Vorel_x/0.PNG"},
      {"./a//b/./c.png", "a/b/c.png"},
      {"win\\sub\\c.png", "win/sub/c.png"},
      {"a..b/c..png", "a..b/c..png"},
      {"../0.png", ""},
      {"sub/../../0.png", ""},
      {"sub\\..\\0.png", ""},
      {"/etc/passwd", ""},
      {"\\abs.png", ""},
      {"C:0.png", ""},
      {"C:/x/0.png", ""},
      {"c:\\x\\0.png", ""},
      {"", ""},
      {"./", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeMemberPath(c.name), c.want) << c.name;
}

TEST(ZipWriterTest, WritesStoredAndDeflatedMembersThatReadBack) {
  TempDir dir;
  const std::string text(5000, 'a');
  const std::string picture = "\x89PNG not really, but bytes \x01\x02\x03";
  WriteFileText(dir / "def", text);
  WriteFileText(dir / "part", picture);
  {
    TZipWriter writer(dir / "set.vorel");
    writer.AddFile("_.vrldef", dir / "def", true);
    writer.AddFile("0.PNG", dir / "part", false);
    writer.Commit();
  }
  const TZipReader reader(dir / "set.vorel");
  ASSERT_EQ(reader.Members().size(), 2u);
  EXPECT_EQ(reader.Members()[0].Name, "_.vrldef");
  EXPECT_EQ(reader.Members()[0].Method, 8);
  EXPECT_EQ(reader.Members()[1].Name, "0.PNG");
  EXPECT_EQ(reader.Members()[1].Method, 0);
  const std::vector<uint8_t> a = reader.Read(0, 1 << 20);
  const std::vector<uint8_t> b = reader.Read(1, 1 << 20);
  EXPECT_EQ(std::string(a.begin(), a.end()), text);
  EXPECT_EQ(std::string(b.begin(), b.end()), picture);
  EXPECT_NO_THROW(reader.Check(0));
  // The bound is the caller's.
  EXPECT_EQ(KindOf([&] { reader.Read(0, 4999); }), TErrorKind::kBadInput);
  EXPECT_NO_THROW(reader.Read(0, 5000));
}

// A long read looks for a cancel between slices of it: a file read whole
// (ReadFileBytes, 16 MiB slices) and a member inflated (64 KiB blocks). A
// cancel asked in the middle ends the read; a file of one slice, or a
// cancel asked before the read, is not looked at there.
TEST(ZipReaderTest, LongReadsSeeACancelBetweenSlices) {
  TempDir dir;
  const std::string big(size_t{33} << 20, 'v');
  WriteFileText(dir / "big", big);
  {
    TZipWriter writer(dir / "set.vorel");
    writer.AddFile("big", dir / "big", true);
    writer.Commit();
  }
  const TZipReader reader(dir / "set.vorel");
  const std::function<void()> reads[] = {
      [&] { EXPECT_EQ(ReadFileBytes(dir / "big", UINT64_MAX).size(), big.size()); },
      [&] { EXPECT_EQ(reader.Read(0, UINT64_MAX).size(), big.size()); },
  };
  for (const auto& read : reads) {
    int64_t looks = 0;
    {
      const testing::CancelAtLook count(0);
      read();
      looks = count.Looks();
    }
    EXPECT_GE(looks, 2);
    const testing::CancelAtLook cancel(looks / 2 + 1);
    EXPECT_THROW(read(), CancelledError);
  }
  {
    const testing::CancelAtLook count(0);
    WriteFileText(dir / "small", std::string(1000, 's'));
    RequestCancel();
    EXPECT_EQ(ReadFileBytes(dir / "small", UINT64_MAX).size(), 1000u);
    EXPECT_EQ(count.Looks(), 0);
  }
}

TEST(ZipWriterTest, LeavesNothingWithoutCommitAndNeverReplaces) {
  TempDir dir;
  WriteFileText(dir / "part", "x");
  {
    TZipWriter writer(dir / "a.vorel");
    writer.AddFile("x", dir / "part", false);
  }
  EXPECT_FALSE(PathExists(dir / "a.vorel"));
  WriteFileText(dir / "b.vorel", "someone's file");
  EXPECT_EQ(KindOf([&] { TZipWriter(dir / "b.vorel"); }), TErrorKind::kOutput);
  EXPECT_EQ(testing::ReadFileText(dir / "b.vorel"), "someone's file");
  // A file that vanished before the commit fails it, and nothing is left.
  {
    TZipWriter writer(dir / "c.vorel");
    writer.AddFile("x", dir / "gone", false);
    EXPECT_EQ(KindOf([&] { writer.Commit(); }), TErrorKind::kOutput);
  }
  EXPECT_FALSE(PathExists(dir / "c.vorel"));
  // So does a file that holds more or less than its size when it is read.
  for (const uint64_t size : {0, 2}) {
    SCOPED_TRACE(size);
    {
      TZipWriter writer(dir / "d.vorel");
      writer.AddFile(
          "x", [&] { return TUniqueFd(::open((dir / "part").c_str(), O_RDONLY | O_CLOEXEC)); },
          size, dir / "part", true);
      EXPECT_EQ(KindOf([&] { writer.Commit(); }), TErrorKind::kOutput);
    }
    EXPECT_FALSE(PathExists(dir / "d.vorel"));
  }
  EXPECT_EQ(testing::ListDir(dir.path()), (std::vector<std::string>{"b.vorel", "part"}));
}

// What reading a hostile archive gives: open refuses it, it opens with no
// members (libzip takes an empty file for an empty archive), member 0 fails
// to read, or it reads.
enum class Outcome { kOpenFails, kNoMembers, kReadFails, kReads };

TEST(ZipReaderTest, HostileArchives) {
  const std::string data = "picture bytes picture bytes picture bytes";
  const std::string good = RawZip({{"0.png", data}});
  std::string cut_end = good.substr(0, good.size() - 10);
  std::string bad_directory = good;
  bad_directory[good.find("PK\x01\x02")] = 'X';
  std::string bad_data = good;
  bad_data[good.find("picture")] = 'Q';
  std::string zero = good;
  const struct {
    const char* what;
    std::string bytes;
    Outcome outcome;
    const char* text;  // a part of the error's text
  } cases[] = {
      {"sound, stored", good, Outcome::kReads, ""},
      {"sound, deflated", RawZip({{"0.png", data, true}}), Outcome::kReads, ""},
      {"empty input", "", Outcome::kNoMembers, ""},
      {"not an archive", "just text, no directory", Outcome::kOpenFails, "を開けません"},
      {"end record cut off", cut_end, Outcome::kOpenFails, "を開けません"},
      {"directory signature damaged", bad_directory, Outcome::kOpenFails, "を開けません"},
      {"truncated inside the directory", good.substr(0, good.find("PK\x01\x02") + 20),
       Outcome::kOpenFails, "を開けません"},
      {"data damaged (CRC)", bad_data, Outcome::kReadFails, "を読めません"},
      {"encrypted", RawZip({{"0.png", data, false, std::nullopt, 1}}), Outcome::kReadFails,
       "暗号化されています"},
      {"claims less than it inflates to", RawZip({{"0.png", data, true, 10}}), Outcome::kReadFails,
       "を読めません"},
      {"claims more than it inflates to", RawZip({{"0.png", data, true, 4000}}),
       Outcome::kReadFails, "を読めません"},
      {"claims more than the bound", RawZip({{"0.png", data, true, 3u << 30}}), Outcome::kReadFails,
       "上限"},
      {"ZIP64 claim of 5 GiB", RawZip({{"0.png", data, true, 5ull << 30}}), Outcome::kReadFails,
       "上限"},
      {"ZIP64 directory beyond 4 GiB", RawZip({{"0.png", data}}, RawZipOptions{5ull << 30}),
       Outcome::kOpenFails, "を開けません"},
      {"two members of one name", RawZip({{"a.png", data}, {"0.png", data}, {"0.png", "x"}}),
       Outcome::kOpenFails, "同じ名前のメンバー 0.png が2つあります"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TZipReader> reader;
    try {
      reader = std::make_unique<TZipReader>(c.bytes, "hostile.zip");
    } catch (const VorelError& e) {
      EXPECT_EQ(c.outcome, Outcome::kOpenFails) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      EXPECT_EQ(e.Kind(), TErrorKind::kBadInput);
      continue;
    }
    EXPECT_NE(c.outcome, Outcome::kOpenFails);
    if (reader->Members().empty()) {
      EXPECT_EQ(c.outcome, Outcome::kNoMembers);
      continue;
    }
    try {
      const std::vector<uint8_t> got = reader->Read(0, 1u << 30);
      EXPECT_EQ(c.outcome, Outcome::kReads);
      EXPECT_EQ(std::string(got.begin(), got.end()), data);
    } catch (const VorelError& e) {
      EXPECT_EQ(c.outcome, Outcome::kReadFails) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      EXPECT_EQ(e.Kind(), TErrorKind::kBadInput);
    }
  }
}

// An archive that is not there, or a folder under its name, is a missing
// input; a file that is no archive is bad input.
TEST(ZipReaderTest, AMissingArchiveIsToldFromABadOne) {
  TempDir dir;
  ASSERT_TRUE(ForceDirectories(dir / "folder.zip"));
  WriteFileText(dir / "text.zip", "no archive at all");
  EXPECT_EQ(KindOf([&] { TZipReader(dir / "none.zip"); }), TErrorKind::kInputMissing);
  EXPECT_EQ(KindOf([&] { TZipReader(dir / "folder.zip"); }), TErrorKind::kInputMissing);
  EXPECT_EQ(KindOf([&] { TZipReader(dir / "text.zip"); }), TErrorKind::kBadInput);
}

TEST(ZipReaderTest, ReadHeadInflatesOnlyTheHead) {
  // 8 MiB of zeros from a few KiB: the head comes back without the rest
  // being inflated, so its claimed size is never checked against the data.
  const std::string big(8u << 20, '\0');
  const TZipReader reader(RawZip({{"0.png", big, true, 1u << 20}}), "big.zip");
  const std::vector<uint8_t> head = reader.ReadHead(0, 100);
  EXPECT_EQ(head, std::vector<uint8_t>(100, 0));
  EXPECT_EQ(KindOf([&] { reader.Read(0, 2u << 20); }), TErrorKind::kBadInput);
}

TEST(ZipReaderTest, NamesInCp932AreReadAsSuch) {
  // "画像/0.png" as Japanese Windows tools store it, without the UTF-8 flag.
  const std::string cp932 = "\x89\xe6\x91\x9c/0.png";
  const TZipReader reader(RawZip({{cp932, "x"}}), "sjis.zip");
  ASSERT_EQ(reader.Members().size(), 1u);
  EXPECT_EQ(reader.Members()[0].Name, "画像/0.png");
}

}  // namespace
}  // namespace vorel
