#include "decoder/part_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decoder/decoder.h"
#include "definition/vorel_info.h"
#include "tests/testing/definition_text.h"

namespace vorel {
namespace {

// Parts of 64 x 64 pixels named "<n>.PNG", made up on each load and
// counted by name.
class TCountingParts : public TPartSource {
 public:
  bool Load(const std::string& name, TBitmap& part) const override {
    ++loads[name];
    part.Reset(64, 64, TPixelFormat::pf24bit);
    return true;
  }
  std::optional<TFacts> Describe(const std::string&) const override { return std::nullopt; }
  mutable std::map<std::string, int> loads;
};

// pictures[k] lists the parts picture k copies, by ID; part ID n is "<n>.PNG".
TVorelInfo Definition(const std::vector<std::vector<int>>& pictures, int parts) {
  std::vector<std::string> lines = {"VOREL",
                                    "0.11",
                                    "",
                                    "$HEADER",
                                    "NumOfObjPics=" + std::to_string(pictures.size()),
                                    "NumOfDivPics=" + std::to_string(parts),
                                    "",
                                    "$OBJPICS",
                                    ""};
  for (size_t k = 0; k < pictures.size(); ++k) {
    lines.insert(lines.end(),
                 {"#", "Index=" + std::to_string(k), "FileName=p" + std::to_string(k) + ".png",
                  "EntireSize=64,64", "NumOfOp=" + std::to_string(pictures[k].size())});
    for (size_t i = 0; i < pictures[k].size(); ++i) {
      const std::string n = std::to_string(i);
      lines.insert(lines.end(),
                   {"Op." + n + "=Copy", "PicID." + n + "=" + std::to_string(pictures[k][i]),
                    "SrcRect." + n + "=0,0,0,0", "DstPos." + n + "=0,0"});
    }
    lines.push_back("");
  }
  lines.insert(lines.end(), {"", "$DIVPICS", ""});
  for (int n = 0; n < parts; ++n) {
    lines.insert(lines.end(), {"#", "ID=" + std::to_string(n),
                               "FileName=" + std::to_string(n) + ".PNG", "PicType=PNG", ""});
  }
  TVorelInfo info;
  info.ReadDefinitionText(testing::Crlf(lines));
  return info;
}

constexpr uint64_t kPartBytes = 64 * 64 * 3;

// Before a picture starts, the decode reserves what reading the parts it
// draws takes: each part not held counts once, however many operations use
// it, with its file's bytes, its picture and its reader's working memory as
// its header tells; a held part counts nothing, and one whose header tells
// nothing counts as the largest part loaded so far.
TEST(PartCacheTest, ReadingThePartsOfAPictureIsReservedByWhatTheirHeadersTell) {
  class TDescribedParts : public TCountingParts {
   public:
    std::optional<TFacts> Describe(const std::string& name) const override {
      ++describes[name];
      if (name == "2.PNG") return TFacts{};  // a header that tells no size
      TFacts facts;
      facts.Bytes = 1000;
      facts.Cost = TReadCost{kPartBytes, 500};
      return facts;
    }
    mutable std::map<std::string, int> describes;
  };
  const TVorelInfo info = Definition({{0, 0, 1}, {1, 2}, {2}}, 3);
  TDescribedParts source;
  TPartCache cache(info, source, 1 << 30);
  const uint64_t read = 1000 + kPartBytes + 500;
  EXPECT_EQ(cache.ReadBytesFor(0), 2 * read);
  EXPECT_EQ(cache.ReadBytesFor(1), read);  // part 2: nothing loaded yet to go by
  TBitmap scratch;
  ASSERT_NE(cache.Get(0, scratch), nullptr);
  ASSERT_NE(cache.Get(1, scratch), nullptr);
  EXPECT_EQ(cache.ReadBytesFor(0), 0u);
  EXPECT_EQ(cache.ReadBytesFor(1), kPartBytes);
  EXPECT_EQ(source.describes,
            (std::map<std::string, int>{{"0.PNG", 1}, {"1.PNG", 1}, {"2.PNG", 1}}));
}

// Pictures composed in order, each Done when composed, as a decode does.
// With room for one part, a part is dropped after its last picture and the
// next one is then held: each is decoded once, but for part 2, which does
// not fit beside part 1 and is decoded for each of its uses until part 1
// is dropped. A part larger than the whole budget is held while it is the
// only one, and the same holds.
TEST(PartCacheTest, APartIsDroppedAfterItsLastUseSoTheNextOneFits) {
  const std::vector<std::vector<int>> uses = {{0}, {0, 0}, {1}, {1, 2}, {1, 2}, {2}};
  const TVorelInfo info = Definition(uses, 3);
  struct Case {
    uint64_t budget;
    std::map<std::string, int> loads;
  };
  const Case cases[] = {
      {kPartBytes, {{"0.PNG", 1}, {"1.PNG", 1}, {"2.PNG", 3}}},
      {2 * kPartBytes, {{"0.PNG", 1}, {"1.PNG", 1}, {"2.PNG", 1}}},
      {kPartBytes - 1, {{"0.PNG", 1}, {"1.PNG", 1}, {"2.PNG", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const TCountingParts source;
    TPartCache parts(info, source, c.budget);
    std::vector<int32_t> all;
    for (int32_t k = 0; k < static_cast<int32_t>(uses.size()); ++k) all.push_back(k);
    parts.ExpectPictures(all);
    for (const int32_t k : all) {
      TBitmap out;
      TComposeStats stats;
      ComposeObjPic(parts, info, k, out, &stats);
      EXPECT_EQ(stats.SkippedOps, 0);
      EXPECT_EQ(out.Width(), 64);
      parts.Done(k);
      EXPECT_LE(parts.Used(), std::max(c.budget, kPartBytes));
    }
    EXPECT_EQ(source.loads, c.loads);
    EXPECT_EQ(parts.Used(), 0u);
  }
}

// Parts loaded at once on many threads: the largest one seen is what a
// part whose header tells nothing is reserved by, so no load may lose a
// larger size to a smaller one stored after it.
TEST(PartCacheTest, TheLargestPartSurvivesLoadsOnManyThreads) {
  class TSizedParts : public TPartSource {
   public:
    bool Load(const std::string& name, TBitmap& part) const override {
      part.Reset(1 + std::stoi(name), 1, TPixelFormat::pf24bit);
      return true;
    }
    std::optional<TFacts> Describe(const std::string&) const override { return std::nullopt; }
  };
  constexpr int kParts = 256;
  constexpr int kThreads = 8;
  const TVorelInfo info = Definition({{}}, kParts);
  const TSizedParts source;
  for (int round = 0; round < 50; ++round) {
    TPartCache cache(info, source, 1 << 30);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&cache, t] {
        TBitmap scratch;
        for (int32_t pos = t; pos < kParts; pos += kThreads) cache.Get(pos, scratch);
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(cache.LargestPart(), uint64_t{kParts} * 3) << round;
  }
}

}  // namespace
}  // namespace vorel
