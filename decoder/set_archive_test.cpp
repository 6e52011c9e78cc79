/*
 * Checks that a set packed into a ZIP archive decodes exactly as the same set does from a plain
 * folder, and that malformed archives either raise the right error or lose only the operations
 * that need the bad part. The fixture writes a small set to disk, decodes it once as the reference
 * and keeps the files' bytes; the tests then repack those bytes into archives and decode them.
 * Other tests open the set directly to load and describe parts, and check which path endings count
 * as an archive.
 */
#include "decoder/set_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "decoder/decoder.h"
#include "decoder/part_source.h"
#include "definition/vorel_info.h"
#include "raster/picture_file.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"
#include "tests/testing/zip_bytes.h"

namespace vorel {
namespace {

using ::vorel::testing::HookRecorder;
using ::vorel::testing::ListDir;
using ::vorel::testing::Load;
using ::vorel::testing::RawZip;
using ::vorel::testing::RawZipMember;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;
using ::vorel::testing::WriteFileText;

// Gives repeatable pixels that differ by seed. Each row is filled as 3 bytes a pixel, and the cast
// wraps the sum to a byte: with seed 1, row 0, x = 5 the sum is 71 + 185 = 256, stored as 0.
TBitmap Noise(int32_t w, int32_t h, int seed) {
  TBitmap b;
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < 3 * w; ++x) {
      b.ScanLine(y)[x] = static_cast<uint8_t>(seed * 71 + y * 13 + x * 37);
    }
  }
  return b;
}

// NumOfOp is brought level with the records after every addition, because readers take the smaller
// of the two and would pass over operations beyond a stale count.
void AddOp(TVorelProcInfo& proc, uint8_t code, int32_t pic, int32_t x, int32_t y) {
  TVorelOpInfo& op = proc.Ops.AddNew();
  op.Op = code;
  op.PicID = pic;
  op.DstPos = {x, y};
  proc.NumOfOp = proc.Ops.Count();
}

// A set as a run folder holds it: three pictures from a hub, a difference
// with its mask, and a BMP part. part_prefix goes before every part name
// the definition records.
std::string DefinitionText(const std::string& part_prefix = "") {
  TVorelInfo info;
  const char* names[] = {"s\\a.png", "s\\b.png", "s\\c.bmp"};
  for (int32_t k = 0; k < 3; ++k) {
    TVorelProcInfo& proc = info.ObjPics.AddNew();
    proc.Index = k;
    proc.FileName = names[k];
  }
  // Five operations in all, and the skip counts expected below rest on them: part 0 is drawn by
  // two (pictures 0 and 1), parts 1, 2 and 3 by one each.
  AddOp(info.ObjPics.Get(0), kOpCopy, 0, 0, 0);
  AddOp(info.ObjPics.Get(1), kOpCopy, 0, 0, 0);
  AddOp(info.ObjPics.Get(1), kOpAnd, 3, 1, 1);
  AddOp(info.ObjPics.Get(1), kOpOr, 1, 1, 1);
  AddOp(info.ObjPics.Get(2), kOpCopy, 2, 0, 0);
  const char* parts[] = {"0.PNG", "1.PNG", "2.BMP", "m1.PNG"};
  for (int32_t id = 0; id < 4; ++id) {
    TVorelDataInfo& d = info.DivPics.AddNew();
    d.ID = id;
    d.FileName = part_prefix + parts[id];
    d.PicType = id == 2 ? "BMP" : "PNG";
  }
  // The header counts must be set as well as the records, since a reader lists no more pictures
  // than the header states.
  info.NumOfObjPics = info.ObjPics.Count();
  info.NumOfDivPics = info.DivPics.Count();
  return info.DefinitionText();
}

class SetArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TBitmap hub = Noise(6, 4, 1);
    SavePicture(hub, set_ / "0.PNG", kPicPng);
    TBitmap diff = Noise(2, 2, 2);
    TBitmap mask;
    mask.SetSize(2, 2);
    // Six bytes are one row of 2 pixels at 3 bytes each. The zero mask clears the area under it,
    // so the OR that follows leaves the difference's own pixels there.
    for (int32_t y = 0; y < 2; ++y) std::fill_n(mask.ScanLine(y), 6, uint8_t{0});
    TBitmap c = Noise(3, 3, 3);
    SavePicture(diff, set_ / "1.PNG", kPicPng);
    SavePicture(mask, set_ / "m1.PNG", kPicPng);
    SavePicture(c, set_ / "2.BMP", kPicBmp);
    WriteFileText(set_ / "_.vrldef", DefinitionText());
    // The definition goes first, and HostileArchives relies on that order when it erases the first
    // member.
    for (const char* name : {"_.vrldef", "0.PNG", "1.PNG", "2.BMP", "m1.PNG"}) {
      files_.push_back({name, ReadFileText(set_ / name)});
    }
    // This needs the definition and all parts on disk already. If the assertion after it fails,
    // the test body does not run, so nothing is compared with a broken reference.
    reference_ = Decode(set_ / "_.vrldef");
    ASSERT_EQ(reference_.SavedPictures, 3);
  }

  // The set's files as members, each name prefixed.
  std::vector<RawZipMember> Members(const std::string& prefix, bool deflate = false) const {
    std::vector<RawZipMember> members;
    for (const auto& [name, bytes] : files_) members.emplace_back(prefix + name, bytes, deflate);
    return members;
  }

  // The name matters as much as the bytes: its ending decides whether the path is opened as an
  // archive at all.
  std::string WriteArchive(const std::string& bytes, const std::string& name = "set.zip") {
    const std::string path = archives_ / name;
    WriteFileText(path, bytes);
    return path;
  }

  TDecodeResult Decode(const std::string& path) {
    TDecodeSettings s;
    s.DefinitionPath = path;
    s.OutputFolder = out_.path();
    return DecodeDefinition(s);
  }

  // The skip count is checked too, so a part that failed to load is reported as such and not only
  // as differing pixels.
  void ExpectSameAsFolder(const TDecodeResult& got) {
    EXPECT_EQ(got.SavedPictures, 3);
    EXPECT_EQ(got.SkippedOps, 0);
    for (const char* name : {"s/a.png", "s/b.png", "s/c.bmp"}) {
      EXPECT_TRUE(
          SamePixels(Load(got.RunFolder + "/" + name), Load(reference_.RunFolder + "/" + name)))
          << name;
    }
  }

  TempDir set_, archives_, out_;
  std::vector<std::pair<std::string, std::string>> files_;
  TDecodeResult reference_;
  HookRecorder hooks_;
};

TEST_F(SetArchiveTest, LayoutsOfRunFoldersZippedByHand) {
  std::vector<RawZipMember> macos = Members("Vorel_x/");
  // This name also ends in ".vrldef", so it would be a second definition candidate if the index
  // did not drop the "__MACOSX/" folder.
  macos.emplace_back("__MACOSX/Vorel_x/._.vrldef", "resource fork");
  macos.emplace_back("Vorel_x/", "");
  std::vector<RawZipMember> cased;
  for (const auto& [name, bytes] : files_) {
    // No member is called "_.vrldef" exactly here; the definition is found because its path is
    // lower-cased before the comparison.
    cased.emplace_back(name == "_.vrldef" ? "_.VRLDEF" : AsciiLower(name), bytes);
  }
  const struct {
    const char* what;
    std::vector<RawZipMember> members;
  } cases[] = {
      {"at the root, stored", Members("")},
      {"at the root, deflated", Members("", true)},
      {"inside the folder's own name", Members("Vorel_x/", true)},
      {"deeper, with a CP932 folder name", Members("a/\x89\xe6\x91\x9c/", true)},
      {"with a macOS resource folder and folder entries", macos},
      {"names in other case", cased},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"set.zip", "set.vorel", "set.zip.vorel"}) {
      ExpectSameAsFolder(Decode(WriteArchive(RawZip(c.members), name)));
    }
  }
}

TEST_F(SetArchiveTest, HostileArchives) {
  const std::string definition = ReadFileText(set_ / "_.vrldef");
  // Rebuilds the set with one member swapped in place. The replacement carries its own name, so a
  // case can change a part's path as well as its content or claimed size.
  const auto with = [&](const std::string& part, RawZipMember replacement) {
    std::vector<RawZipMember> members;
    for (const auto& [name, bytes] : files_) {
      if (name == part) {
        members.push_back(replacement);
      } else {
        members.emplace_back(name, bytes);
      }
    }
    return RawZip(members);
  };
  const std::string hub = ReadFileText(set_ / "0.PNG");
  std::string damaged = RawZip(Members(""));
  // Breaks the signature of the last entry in the ZIP's central directory, leaving the members'
  // data untouched.
  damaged[damaged.rfind("PK\x01\x02")] = 'X';
  // Neither definition lies at the root, so the preferred name does not settle the choice and both
  // count as candidates.
  std::vector<RawZipMember> two = Members("a/");
  two.emplace_back("b/other.vrldef", definition);
  std::vector<RawZipMember> escaping = Members("");
  escaping.erase(escaping.begin());
  // The parts do exist at the root, where "sub/" joined with "..\0.PNG" would lead. The climbing
  // names are refused before any look-up, so all five operations are skipped.
  escaping.emplace_back("sub/_.vrldef", DefinitionText("..\\"));
  const struct {
    const char* what;
    std::string bytes;
    const char* error;    // a part of the error's text, or "" for a run
    int32_t skipped_ops;  // operations passed over, in a run
  } cases[] = {
      {"no definition", RawZip({{"0.PNG", hub}}), "定義ファイル (.vrldef) がありません", 0},
      {"only an escaping definition", RawZip({{"../_.vrldef", definition}}),
       "定義ファイル (.vrldef) がありません", 0},
      {"two definitions", RawZip(two), "定義ファイルが 2 個あります", 0},
      {"damaged directory", damaged, "を開けません", 0},
      {"truncated", RawZip(Members("")).substr(0, 300), "を開けません", 0},
      {"encrypted definition", with("_.vrldef", {"_.vrldef", definition, false, std::nullopt, 1}),
       "暗号化されています", 0},
      {"definition larger than a definition may be",
       with("_.vrldef", {"_.vrldef", definition, true, kMaxDefinitionBytes + 1}), "上限", 0},
      {"encrypted part", with("0.PNG", {"0.PNG", hub, false, std::nullopt, 1}), "", 2},
      {"part claiming 5 GiB", with("0.PNG", {"0.PNG", hub, true, 5ull << 30}), "", 2},
      {"part claiming more than a picture can take",
       with("0.PNG", {"0.PNG", hub, true, kMaxPartMemberBytes + 1}), "", 2},
      {"part shorter than its claim", with("0.PNG", {"0.PNG", hub, true, hub.size() + 1}), "", 2},
      {"part longer than its claim", with("0.PNG", {"0.PNG", hub, true, hub.size() - 1}), "", 2},
      {"part under a climbing name", with("0.PNG", {"x/../0.PNG", hub}), "", 2},
      {"part under an absolute name", with("0.PNG", {"/0.PNG", hub}), "", 2},
      {"part under a drive prefix", with("0.PNG", {"C:0.PNG", hub}), "", 2},
      {"parts recorded with a climbing name", RawZip(escaping), "", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteArchive(c.bytes);
    if (*c.error != '\0') {
      try {
        Decode(path);
        // Records a failure without throwing, so the handler below cannot swallow it.
        ADD_FAILURE() << "decoded";
      } catch (const VorelError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    // A bad part does not end the run: its load returns false and the operations drawing it are
    // counted. Losing 0.PNG costs 2, the copies in pictures 0 and 1.
    const TDecodeResult got = Decode(path);
    EXPECT_EQ(got.SkippedOps, c.skipped_ops);
  }
}

TEST_F(SetArchiveTest, OpenSetReadsBothForms) {
  const std::string archive = WriteArchive(RawZip(Members("Vorel_x/")), "set.vorel");
  for (const std::string& path : {set_ / "_.vrldef", archive}) {
    SCOPED_TRACE(path);
    const TOpenedSet set = OpenSet(path);
    EXPECT_EQ(set.Info.NumOfObjPics, 3);
    TBitmap part;
    EXPECT_TRUE(set.Parts->Load("0.png", part));  // the reader lower-cases names
    EXPECT_TRUE(SamePixels(part, Load(set_ / "0.PNG")));
    EXPECT_FALSE(set.Parts->Load("missing.png", part));
    EXPECT_FALSE(set.Parts->Load("", part));
    // What info --tree shows: the bytes as stored and the size from the header.
    const std::optional<TPartSource::TFacts> facts = set.Parts->Describe("0.png");
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->Bytes, ReadFileText(set_ / "0.PNG").size());
    EXPECT_EQ(facts->Size, (TPictureSize{6, 4}));
    // The last two names would reach outside the set's folder; they get the same answer as a part
    // that is absent.
    for (const char* name : {"missing.png", "", "..\\0.png", "/0.png"}) {
      EXPECT_FALSE(set.Parts->Describe(name).has_value()) << name;
    }
  }
  // A member that cannot be read still has the size it claims.
  const std::string hub = ReadFileText(set_ / "0.PNG");
  const TOpenedSet locked =
      OpenSet(WriteArchive(RawZip({{"_.vrldef", ReadFileText(set_ / "_.vrldef")},
                                   {"0.PNG", hub, false, std::nullopt, 1}}),
                           "locked.vorel"));
  const std::optional<TPartSource::TFacts> facts = locked.Parts->Describe("0.png");
  ASSERT_TRUE(facts.has_value());
  // The size is taken from the archive's directory before the member is read, so it survives the
  // failed read, while the pixel size stays unset.
  EXPECT_EQ(facts->Bytes, hub.size());
  EXPECT_FALSE(facts->Size.has_value());
}

// Only the end of the path counts, in lower case: "/a.zip/b" has the ending on a folder and is no
// archive.
TEST(IsArchivePathTest, Extensions) {
  EXPECT_TRUE(IsArchivePath("/a/set.vorel"));
  EXPECT_TRUE(IsArchivePath("/a/set.zip.vorel"));
  EXPECT_TRUE(IsArchivePath("set.zip"));
  EXPECT_FALSE(IsArchivePath("set.ZIP"));
  EXPECT_FALSE(IsArchivePath("/a/_.vrldef"));
  EXPECT_FALSE(IsArchivePath("/a.zip/b"));
  EXPECT_FALSE(IsArchivePath(""));
}

}  // namespace
}  // namespace vorel
