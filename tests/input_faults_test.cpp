// Inputs that change while a command runs, and inputs that are not files:
// pictures deleted or truncated after the grouping, part files replaced by
// garbage, FIFOs and devices given as pictures, parts or definitions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "commands/encode_command.h"
#include "common/error.h"
#include "common/file_system.h"
#include "decoder/decoder.h"
#include "definition/vorel_info.h"
#include "raster/picture_file.h"
#include "tests/fault_env.h"
#include "tests/testing/hook_recorder.h"

namespace vorel {
namespace {

namespace fs = std::filesystem;
using testing::ListDir;
using testing::Load;
using testing::Noise;
using testing::OnlyEntry;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::SamePixels;
using testing::Snapshot;
using testing::TempDir;
using testing::Vorel;
using testing::WriteFileText;

constexpr int kCount = 5;

// The lines a decode names the pictures it saved with holes in.
std::string IncompleteLines(const TVorelInfo& info, const std::vector<int32_t>& pictures) {
  std::string out;
  for (const int32_t k : pictures) {
    std::string name = info.ObjPics.Get(k).FileName;
    std::replace(name.begin(), name.end(), '\\', '/');
    out += "vorel: incomplete, parts missing: " + name + "\n";
  }
  return out;
}

// in/set/p0.bmp .. p4.bmp: one picture of noise and four variations of it,
// so they form one tree with differences and masks. Returns the pictures.
std::vector<TBitmap> MakeSimilarSet(const TempDir& in, std::vector<std::string>* paths) {
  fs::create_directory(in / "set");
  std::vector<TBitmap> pictures;
  const TBitmap base = Noise(16, 12, 3);
  for (int i = 0; i < kCount; ++i) {
    TBitmap b = base;
    for (int k = 0; k < i; ++k) b.ScanLine(2 + k)[3 * (1 + 2 * i)] ^= 0xFF;
    paths->push_back(in / ("set/p" + std::to_string(i) + ".bmp"));
    SavePicture(b, paths->back(), kPicBmp);
    pictures.push_back(b);
  }
  return pictures;
}

// Acts once, at the last size-grouping report: every input has been read
// and grouped, nothing has been compared yet.
class AfterGrouping : public testing::HookRecorder {
 public:
  AfterGrouping(int count, std::function<void()> act) : count_(count), act_(std::move(act)) {}
  void OnProgress(int32_t phase, int32_t value) override {
    HookRecorder::OnProgress(phase, value);
    if (phase == kPhaseGrouping && value == (count_ - 1) * 1000 / count_ && act_) {
      act_();
      act_ = nullptr;
    }
  }

 private:
  int count_;
  std::function<void()> act_;
};

enum class Change { kDelete, kTruncate };

struct ChangeCase {
  Change change;
  int victim;             // input position
  uint64_t memory_bytes;  // 0: the default budget; 1: as little as the encoder allows
  std::string name;
};

class ChangedAfterGroupingTest : public ::testing::TestWithParam<ChangeCase> {};

// Either the encode finishes and every picture decodes back as it was when
// it was grouped, or it fails with an error naming the changed file and
// leaves no definition. Nothing in between: never a definition that
// rebuilds a picture wrongly.
TEST_P(ChangedAfterGroupingTest, FinishesWithTheOldPictureOrFailsNamingIt) {
  const ChangeCase& c = GetParam();
  TempDir in, out;
  TEncodeSettings settings;
  const std::vector<TBitmap> pictures = MakeSimilarSet(in, &settings.Inputs);
  settings.OutputFolder = out.path();
  settings.Save.PicType = kPicPng;
  settings.Limits.MemoryBytes = c.memory_bytes;
  const std::string victim = settings.Inputs[static_cast<size_t>(c.victim)];

  AfterGrouping hooks(kCount, [&] {
    if (c.change == Change::kDelete) {
      ASSERT_TRUE(fs::remove(victim));
    } else {
      fs::resize_file(victim, fs::file_size(victim) / 2);
    }
  });
  std::string error;
  TEncodeResult result;
  try {
    result = RunEncode(settings);
  } catch (const VorelError& e) {
    error = e.what();
  }
  EXPECT_TRUE(hooks.messages.empty()) << hooks.messages[0].text;
  const std::string run = OnlyEntry(out.path());
  if (!run.empty()) {
    for (const std::string& name : ListDir(run)) EXPECT_NE(name[0], '.') << name;
  }
  RecordProperty("outcome", error.empty() ? "finished" : error);
  if (!error.empty()) {
    EXPECT_NE(error.find(victim), std::string::npos) << error;
    // The parts written before the failure may stay, but never an empty
    // run folder and never a definition.
    if (!run.empty()) {
      EXPECT_FALSE(ListDir(run).empty());
      EXPECT_FALSE(fs::exists(run + "/_.vrldef"));
    }
    return;
  }
  ASSERT_NE(run, "");
  ASSERT_TRUE(result.Completed);
  TDecodeSettings decode;
  decode.DefinitionPath = run + "/_.vrldef";
  decode.OutputFolder = out.path();
  const TDecodeResult decoded = DecodeDefinition(decode);
  ASSERT_EQ(decoded.SavedPictures, kCount);
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(
        SamePixels(Load(decoded.RunFolder + "/set/p" + std::to_string(i) + ".bmp"), pictures[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedAfterGroupingTest,
    ::testing::Values(ChangeCase{Change::kDelete, 0, 0, "FirstDeleted"},
                      ChangeCase{Change::kDelete, kCount - 1, 0, "LastDeleted"},
                      ChangeCase{Change::kTruncate, 0, 0, "FirstTruncated"},
                      ChangeCase{Change::kTruncate, kCount - 1, 0, "LastTruncated"},
                      ChangeCase{Change::kDelete, 0, 1, "FirstDeletedNoCache"},
                      ChangeCase{Change::kDelete, kCount - 1, 1, "LastDeletedNoCache"},
                      ChangeCase{Change::kTruncate, 0, 1, "FirstTruncatedNoCache"},
                      ChangeCase{Change::kTruncate, kCount - 1, 1, "LastTruncatedNoCache"}),
    [](const ::testing::TestParamInfo<ChangeCase>& p) { return p.param.name; });

// Encodes the similar set with the CLI; returns the run folder.
std::string EncodeSet(const TempDir& in, const TempDir& out) {
  std::vector<std::string> paths;
  MakeSimilarSet(in, &paths);
  const ProcessResult r = Vorel({"encode", "--progress", "none", "-o", out.path(), in / "set"});
  EXPECT_EQ(r.status, 0) << r.err;
  return OnlyEntry(out.path());
}

TEST(PartFaultsTest, AGarbledPartSkipsOnlyTheOperationsThatUseIt) {
  struct Case {
    std::string name;
    std::string content;  // "" leaves the file empty
  };
  TBitmap huge_source;
  huge_source.SetSize(1, 1);
  std::vector<uint8_t> png;
  {
    TempDir t;
    SavePicture(huge_source, t / "x.png", kPicPng);
    const std::string bytes = testing::ReadFileText(t / "x.png");
    png.assign(bytes.begin(), bytes.end());
  }
  // The same PNG claiming 65535 x 65535 pixels, its header's CRC mended:
  // refused by the size bound before anything is allocated.
  std::string huge(png.begin(), png.end());
  huge.replace(16, 8, std::string("\x00\x00\xff\xff\x00\x00\xff\xff", 8));
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  const std::vector<Case> garbage = {
      {"empty", ""},
      {"text", "this is not a picture at all"},
      {"truncated", std::string(png.begin(), png.begin() + 40)},
      {"huge", huge},
  };
  for (const Case& g : garbage) {
    SCOPED_TRACE(g.name);
    TempDir in, out, decoded;
    const std::string run = EncodeSet(in, out);
    ASSERT_NE(run, "");
    TVorelInfo info;
    info.ReadDefinition(run + "/_.vrldef");
    // Damage the tree's root, which every picture copies first, and one mask.
    int32_t hub = -1, mask = -1;
    for (int32_t k = 0; k < info.ObjPics.Count(); ++k) {
      for (int32_t j = 0; j < info.ObjPics.Get(k).Ops.Count(); ++j) {
        const TVorelOpInfo& op = info.ObjPics.Get(k).Ops.Get(j);
        if (op.Op == kOpCopy) hub = op.PicID;
        if (op.Op == kOpAnd) mask = op.PicID;
      }
    }
    ASSERT_GE(hub, 0);
    ASSERT_GE(mask, 0);
    for (const int32_t id : {hub, mask}) {
      const std::string file = info.DivPics.Get(info.DivPics.FindDivPic(id)).FileName;
      WriteFileText(*ResolveCaseInsensitive(run + "/" + file), g.content);
    }
    int skipped_ops = 0, skipped_pictures = 0;
    std::vector<int32_t> incomplete;
    for (int32_t k = 0; k < info.ObjPics.Count(); ++k) {
      const TVorelProcInfo& p = info.ObjPics.Get(k);
      int left = 0, skipped = 0;
      for (int32_t j = 0; j < p.Ops.Count(); ++j) {
        const int32_t id = p.Ops.Get(j).PicID;
        (id == hub || id == mask) ? ++skipped : ++left;
      }
      skipped_ops += skipped;
      if (left == 0) ++skipped_pictures;
      if (left > 0 && skipped > 0) incomplete.push_back(k);
    }
    const auto parts_before = Snapshot(run);
    const ProcessResult r =
        Vorel({"decode", "--progress", "none", "-o", decoded.path(), run + "/_.vrldef"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, IncompleteLines(info, incomplete) + "vorel: incomplete: " +
                         std::to_string(skipped_ops) + " operation(s) and " +
                         std::to_string(skipped_pictures) + " picture(s) skipped, " +
                         std::to_string(kCount - skipped_pictures) + " picture(s) saved\n");
    EXPECT_EQ(Snapshot(run), parts_before);
  }
}

// Named pictures that are not regular files. Reading one must not block:
// a FIFO with no writer would wait for ever, a device would never end.
enum class Special { kFifo, kCharDevice, kLinkToDevice };

// Makes path a special file; "" or the reason to skip.
std::string MakeSpecial(Special kind, const std::string& path) {
  switch (kind) {
    case Special::kFifo:
      return mkfifo(path.c_str(), 0644) == 0 ? "" : "mkfifo failed";
    case Special::kCharDevice:
      // The device of /dev/zero.
      return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0 ? "" : "mknod needs root";
    case Special::kLinkToDevice:
      return symlink("/dev/zero", path.c_str()) == 0 ? "" : "symlink failed";
  }
  return "";
}

class SpecialFileTest : public ::testing::TestWithParam<Special> {
 protected:
  // A hang becomes a failure after a minute.
  ProcessOptions options_{.cwd = "", .before_exec = nullptr, .timeout_seconds = 60};
};

std::string SpecialName(const ::testing::TestParamInfo<Special>& info) {
  switch (info.param) {
    case Special::kFifo:
      return "Fifo";
    case Special::kCharDevice:
      return "CharDevice";
    case Special::kLinkToDevice:
      return "LinkToDevice";
  }
  return "";
}

TEST_P(SpecialFileTest, AsAnInputPictureIsReportedAsUnreadable) {
  TempDir in, out;
  std::vector<std::string> paths;
  MakeSimilarSet(in, &paths);
  const std::string special = in / "set/p9.png";
  if (const std::string why = MakeSpecial(GetParam(), special); !why.empty()) GTEST_SKIP() << why;
  // Given by name, and found in a folder.
  for (const std::string& input : {special, in / "set"}) {
    SCOPED_TRACE(input);
    const ProcessResult r =
        Vorel({"encode", "--progress", "none", "-o", out.path(), input}, options_);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    // The reason follows: what kind of file it is.
    const std::string said =
        "vorel: cannot read \"" + special + "\"\nvorel: cannot open " + special + ": ";
    EXPECT_EQ(r.err.substr(0, said.size()), said);
    EXPECT_EQ(r.err.find('\n', said.size()), r.err.size() - 1);
    EXPECT_EQ(r.out, "");
  }
}

TEST_P(SpecialFileTest, AsAPartSkipsItsOperations) {
  TempDir in, out, decoded;
  const std::string run = EncodeSet(in, out);
  ASSERT_NE(run, "");
  TVorelInfo info;
  info.ReadDefinition(run + "/_.vrldef");
  // Every picture copies the root first; the root picture has no other operation.
  const std::string hub_file = *ResolveCaseInsensitive(
      run + "/" +
      info.DivPics.Get(info.DivPics.FindDivPic(info.ObjPics.Get(0).Ops.Get(0).PicID)).FileName);
  fs::remove(hub_file);
  if (const std::string why = MakeSpecial(GetParam(), hub_file); !why.empty()) GTEST_SKIP() << why;
  const ProcessResult r =
      Vorel({"decode", "--progress", "none", "-o", decoded.path(), run + "/_.vrldef"}, options_);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, IncompleteLines(info, {1, 2, 3, 4}) + "vorel: incomplete: " +
                       std::to_string(kCount) + " operation(s) and 1 picture(s) skipped, " +
                       std::to_string(kCount - 1) + " picture(s) saved\n");
}

TEST_P(SpecialFileTest, AsADefinitionOrArchiveSaysWhatItIs) {
  const std::string kind = GetParam() == Special::kFifo ? "FIFO" : "device";
  for (const char* name : {"x.vrldef", "x.vorel", "x.zip"}) {
    TempDir in, out;
    const std::string def = in / name;
    if (const std::string why = MakeSpecial(GetParam(), def); !why.empty()) GTEST_SKIP() << why;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decode", "--progress", "none", "-o", out.path(), def},
          std::vector<std::string>{"info", def}}) {
      const ProcessResult r = Vorel(args, options_);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "vorel: \"" + def + "\" is not a file but a " + kind + "\n");
    }
    EXPECT_TRUE(ListDir(out.path()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFileTest,
                         ::testing::Values(Special::kFifo, Special::kCharDevice,
                                           Special::kLinkToDevice),
                         SpecialName);

}  // namespace
}  // namespace vorel
