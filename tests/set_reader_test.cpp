// TSetReader over sets the encoder made: every picture back by name and by
// index, and only the parts on a picture's route read, from a run folder and
// from an archive.
#include "decoder/set_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/encode_command.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "raster/picture_file.h"
#include "tests/testing/chain_set.h"
#include "tests/testing/error_of.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"
#include "tests/testing/zip_bytes.h"

namespace vorel {
namespace {

using ::vorel::testing::KindOf;
using ::vorel::testing::ListDir;
using ::vorel::testing::Load;
using ::vorel::testing::RawZip;
using ::vorel::testing::RawZipMember;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;
using ::vorel::testing::WriteChainPictures;

constexpr int kChain = 6;

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The run folder (or archive) of an encode of inputs into out.
std::string Encode(const std::vector<std::string>& inputs, const std::string& out,
                   bool archive = false) {
  TEncodeSettings settings;
  settings.Inputs = inputs;
  settings.OutputFolder = out;
  settings.Save.PicType = kPicPng;
  settings.Save.Zip = archive;
  settings.Limits.Threads = 2;
  const TEncodeResult result = RunEncode(settings);
  EXPECT_TRUE(result.Completed);
  return result.RunFolder;
}

// Counts the loads of each part name while passing them on.
class CountingParts : public TPartSource {
 public:
  explicit CountingParts(std::unique_ptr<TPartSource> inner) : inner_(std::move(inner)) {}
  bool Load(const std::string& name, TBitmap& part) const override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++loads_[name];
    }
    return inner_->Load(name, part);
  }
  std::optional<TFacts> Describe(const std::string& name) const override {
    return inner_->Describe(name);
  }
  std::map<std::string, int> Loads() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return loads_;
  }

 private:
  std::unique_ptr<TPartSource> inner_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> loads_;
};

TEST(SetReaderTest, EveryFormOfASetGivesEveryPictureByNameAndIndex) {
  TempDir dir, folder_out, archive_out;
  const std::vector<std::string> inputs = WriteChainPictures(dir.path(), kChain, true);
  const std::string run = Encode(inputs, folder_out.path());
  const std::string archive = Encode(inputs, archive_out.path(), true);
  for (const std::string& path : {run, run + "/_.vrldef", archive}) {
    SCOPED_TRACE(path);
    const std::unique_ptr<TSetReader> set = TSetReader::Open(path);
    ASSERT_EQ(set->Count(), static_cast<int32_t>(inputs.size()));
    for (size_t k = 0; k < inputs.size(); ++k) {
      const std::string leaf = inputs[k].substr(inputs[k].rfind('/') + 1);
      const std::optional<int32_t> i = set->Find("CHARA/" + Upper(leaf));
      ASSERT_TRUE(i.has_value()) << leaf;
      EXPECT_EQ(set->Name(*i), "chara\\" + leaf);
      const TBitmap input = Load(inputs[k]);
      // The size is known before the picture is decoded.
      EXPECT_EQ(set->Size(*i), (TPictureSize{input.Width(), input.Height()}));
      EXPECT_FALSE(set->HasAlpha(*i));
      TComposeStats stats;
      EXPECT_TRUE(SamePixels(set->Decode(*i, &stats), input)) << leaf;
      EXPECT_EQ(stats.SkippedOps, 0);
    }
    EXPECT_EQ(set->Find("chara\\cg"), std::nullopt);
    EXPECT_EQ(set->Matching("*icon?.PNG").size(), 2u);
  }
}

TEST(SetReaderTest, OneReaderFromFourThreads) {
  TempDir dir, out;
  const std::vector<std::string> inputs = WriteChainPictures(dir.path(), kChain, true);
  const std::unique_ptr<TSetReader> set = TSetReader::Open(Encode(inputs, out.path(), true));
  std::vector<TBitmap> expected;
  for (const std::string& input : inputs) expected.push_back(Load(input));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int32_t k = 0; k < set->Count(); ++k) {
          const int32_t i = (k + t) % set->Count();
          if (!SamePixels(set->Decode(i), expected[static_cast<size_t>(i)]) ||
              set->Size(i)->Width != expected[static_cast<size_t>(i)].Width()) {
            ++wrong;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(SetReaderTest, DecodingAPictureLoadsOnlyItsRoutesPartsOnce) {
  TempDir dir, out;
  const std::vector<std::string> inputs = WriteChainPictures(dir.path(), kChain, true);
  const std::string run = Encode(inputs, out.path());
  TOpenedSet opened = OpenSet(run + "/_.vrldef");
  auto counting = std::make_unique<CountingParts>(std::move(opened.Parts));
  const CountingParts& parts = *counting;
  opened.Parts = std::move(counting);
  const std::unique_ptr<TSetReader> set = TSetReader::Adopt(run, std::move(opened));
  const int32_t last = *set->Find("chara\\cg5.png");
  const std::vector<int32_t> route = set->RouteParts(last);
  // The chain's last picture lies below its hub by several steps, each a
  // mask and a difference; the other size group is no part of its route.
  ASSERT_GE(route.size(), 3u);
  ASSERT_LT(route.size(), static_cast<size_t>(set->Info().DivPics.Count()));
  // Opaque parts tell by their headers that the picture has no alpha.
  EXPECT_FALSE(set->HasAlpha(last));
  EXPECT_TRUE(parts.Loads().empty());
  EXPECT_TRUE(SamePixels(set->Decode(last), Load(inputs[kChain - 1])));
  std::map<std::string, int> expected;
  for (const int32_t pos : route) expected[set->Info().DivPics.Get(pos).FileName] = 1;
  EXPECT_EQ(parts.Loads(), expected);
}

// The archive's members off the route are damaged (a wrong CRC), so reading
// any of them fails: the picture still comes back whole, while a picture
// whose route holds one of them comes back incomplete.
TEST(SetReaderTest, FromAnArchiveOnlyTheRoutesMembersAreRead) {
  TempDir dir, out, zips;
  const std::vector<std::string> inputs = WriteChainPictures(dir.path(), kChain, true);
  const std::string run = Encode(inputs, out.path());
  const std::unique_ptr<TSetReader> plain = TSetReader::Open(run);
  const int32_t last = *plain->Find("chara\\cg5.png");
  std::set<std::string> route;
  for (const int32_t pos : plain->RouteParts(last)) {
    route.insert(AsciiLower(plain->Info().DivPics.Get(pos).FileName));
  }
  std::vector<RawZipMember> members;
  for (const std::string& name : ListDir(run)) {
    members.emplace_back(name, ReadFileText(run + "/" + name), true);
    if (name != "_.vrldef" && route.count(AsciiLower(name)) == 0) {
      members.back().claimed_crc = 0x12345678;
    }
  }
  const std::string archive = zips / "damaged.vorel";
  testing::WriteFileText(archive, RawZip(members));

  const std::unique_ptr<TSetReader> set = TSetReader::Open(archive);
  TComposeStats stats;
  EXPECT_TRUE(SamePixels(set->Decode(last, &stats), Load(inputs[kChain - 1])));
  EXPECT_EQ(stats.SkippedOps, 0);
  set->Decode(*set->Find("chara\\icon1.png"), &stats);
  EXPECT_GT(stats.SkippedOps, 0);

  // decode --only reads the same members alone.
  TDecodeSettings only;
  only.DefinitionPath = archive;
  only.OutputFolder = zips.path();
  only.Only = {"CHARA/CG5.PNG"};
  only.Limits.Threads = 2;
  const TDecodeResult result = DecodeDefinition(only);
  EXPECT_EQ(result.SavedPictures, 1);
  EXPECT_EQ(result.SkippedOps, 0);
  EXPECT_TRUE(SamePixels(Load(result.RunFolder + "/chara/cg5.png"), Load(inputs[kChain - 1])));
}

// A decode of chosen positions saves exactly those pictures, whatever
// their names would match as patterns ("[" and "*" are pattern characters).
// With more workers than pictures their parts are loaded side by side, kept
// within the memory budget or loaded again when used beyond it.
TEST(SetReaderTest, DecodingChosenPositionsSavesThoseOnly) {
  TempDir dir, out;
  const std::vector<std::string> inputs = WriteChainPictures(dir.path(), kChain, true);
  const std::string run = Encode(inputs, out.path());
  for (const uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(budget);
    TempDir decoded;
    TDecodeSettings settings;
    settings.DefinitionPath = JoinPath(run, "_.vrldef");
    settings.OutputFolder = decoded.path();
    settings.OnlyPictures = {6, 2, 2, -1, 99};
    settings.Limits.Threads = 4;
    settings.Limits.MemoryBytes = budget;
    const TDecodeResult result = DecodeDefinition(settings);
    EXPECT_EQ(result.SavedPictures, 2);
    const std::vector<std::string> files = ListDir(result.RunFolder, true);
    const std::unique_ptr<TSetReader> set = TSetReader::Open(run);
    std::set<std::string> expected;
    for (const int32_t k : {2, 6}) {
      std::string name = set->Name(k);
      for (char& c : name) c = c == '\\' ? '/' : c;
      expected.insert(name);
      EXPECT_TRUE(SamePixels(Load(JoinPath(result.RunFolder, name)), set->Decode(k))) << name;
    }
    std::set<std::string> saved;
    for (const std::string& f : files) {
      if (f.ends_with(".png")) saved.insert(f);
    }
    EXPECT_EQ(saved, expected);
  }
}

TEST(SetReaderTest, RefusesWhatIsNoSet) {
  TempDir dir;
  testing::WriteFileText(dir / "a.vrldef", "not a definition\n");
  EXPECT_EQ(KindOf([&] { TSetReader::Open(dir / "a.vrldef"); }), TErrorKind::kBadInput);
  EXPECT_EQ(KindOf([&] { TSetReader::Open(dir / "missing.vrldef"); }), TErrorKind::kInputMissing);
  // A folder without "_.vrldef".
  EXPECT_EQ(KindOf([&] { TSetReader::Open(dir.path()); }), TErrorKind::kInputMissing);
}

}  // namespace
}  // namespace vorel
