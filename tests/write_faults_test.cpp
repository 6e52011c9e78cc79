// Outputs that cannot be written: a disk that fills up during an encode or a
// decode, and an output folder that refuses every write. Each run must end
// with exit status 1 and an error naming the file and the system's reason,
// leave no "_.vrldef", no half-written or temporary file, and leave its
// inputs as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/hooks.h"
#include "decoder/decoder.h"
#include "definition/vorel_info.h"
#include "raster/picture_file.h"
#include "tests/fault_env.h"
#include "tests/testing/hook_recorder.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::Load;
using testing::Noise;
using testing::OnlyEntry;
using testing::ProcessResult;
using testing::SamePixels;
using testing::Snapshot;
using testing::TempDir;
using testing::TmpfsMount;
using testing::UnwritableFolder;
using testing::Vorel;

// Noise does not compress: a small picture makes a file of about 11 KB, a
// large one of about 68 KB, which overflows both a 48 KiB disk and a 48 KiB
// file size limit.
constexpr int32_t kSmall = 60;
constexpr int32_t kLarge = 150;
constexpr uint64_t kLimit = 48 * 1024;

// Where a run writes when the disk fills up: a small tmpfs (root only) or
// any folder under a file size limit.
enum class FullMethod { kTmpfs, kFileSizeLimit };

struct FullOutput {
  std::unique_ptr<TmpfsMount> mount;
  TempDir plain;
  std::string folder;
  testing::ProcessOptions options;
  std::string reason;
};

// Sets up out; returns "" or the reason to skip.
std::string MakeFullOutput(FullMethod method, FullOutput& out) {
  if (method == FullMethod::kTmpfs) {
    out.mount = std::make_unique<TmpfsMount>(kLimit);
    if (!out.mount->ok()) return out.mount->why();
    out.folder = out.mount->path();
    out.reason = "No space left on device";
  } else {
    out.folder = out.plain.path();
    out.options.before_exec = testing::FileSizeLimit(kLimit);
    out.reason = "File too large";
  }
  return "";
}

std::string FullName(const ::testing::TestParamInfo<FullMethod>& info) {
  return info.param == FullMethod::kTmpfs ? "Tmpfs" : "FileSizeLimit";
}

// Three pictures of noise in in/set, small, large and small, so each is
// stored whole and the second part written is the one that does not fit.
std::vector<std::string> MakeInputs(const TempDir& in) {
  std::filesystem::create_directory(in / "set");
  std::vector<std::string> paths;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t side = i == 1 ? kLarge : kSmall;
    TBitmap b = Noise(side, side, static_cast<uint32_t>(10 + i));
    paths.push_back(in / ("set/p" + std::to_string(i) + ".png"));
    SavePicture(b, paths.back(), kPicPng);
  }
  return paths;
}

// A definition of three object pictures, copies of a small, a large and
// the small noise part.
std::string MakeDefinition(const TempDir& in) {
  TBitmap small = Noise(kSmall, kSmall, 7);
  SavePicture(small, in / "0.PNG", kPicPng);
  TBitmap large = Noise(kLarge, kLarge, 8);
  SavePicture(large, in / "1.PNG", kPicPng);
  TVorelInfo info;
  const std::pair<const char*, int32_t> pictures[] = {
      {"set\\a.png", 0}, {"set\\b.png", 1}, {"set\\c.png", 0}};
  for (const auto& [name, part] : pictures) {
    TVorelProcInfo& p = info.ObjPics.AddNew();
    p.FileName = name;
    p.NumOfOp = 1;
    TVorelOpInfo& op = p.Ops.AddNew();
    op.Op = kOpCopy;
    op.PicID = part;
  }
  for (int32_t id : {0, 1}) {
    TVorelDataInfo& d = info.DivPics.AddNew();
    d.ID = id;
    d.FileName = std::to_string(id) + ".PNG";
    d.PicType = "PNG";
  }
  info.WriteDefinition(in / "_.vrldef");
  return in / "_.vrldef";
}

// Checks that err is "<prefix>ファイル <run>/<name> を作成できません: <reason>\n"
// and returns name.
std::string FailedFile(const std::string& err, const std::string& prefix, const std::string& run,
                       const std::string& reason) {
  const std::string head = prefix + "cannot create " + run + "/";
  const std::string tail = ": " + reason + "\n";
  if (err.rfind(head, 0) != 0 || err.size() < head.size() + tail.size() ||
      err.compare(err.size() - tail.size(), tail.size(), tail) != 0) {
    ADD_FAILURE() << "unexpected error: " << err;
    return "";
  }
  return err.substr(head.size(), err.size() - head.size() - tail.size());
}

class DiskFullTest : public ::testing::TestWithParam<FullMethod> {};

TEST_P(DiskFullTest, EncodeStopsWithTheFileAndTheReason) {
  FullOutput out;
  if (const std::string why = MakeFullOutput(GetParam(), out); !why.empty()) GTEST_SKIP() << why;
  TempDir in;
  MakeInputs(in);
  const auto before = Snapshot(in.path());

  const ProcessResult r =
      Vorel({"encode", "--progress", "none", "-o", out.folder, in / "set"}, out.options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  // The error names the part that did not fit, in the run folder that was
  // still unfinished; nothing of the run stays, under a final name or not.
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("vorel: cannot create " + out.folder +
                        "/Vorel_[0-9_]+\\.unfinished/1\\.PNG: " + out.reason + "\n")))
      << r.err;
  EXPECT_TRUE(ListDir(out.folder).empty());
  EXPECT_EQ(Snapshot(in.path()), before);
}

TEST_P(DiskFullTest, DecodeStopsWithTheFileAndTheReason) {
  FullOutput out;
  if (const std::string why = MakeFullOutput(GetParam(), out); !why.empty()) GTEST_SKIP() << why;
  TempDir in;
  const std::string def = MakeDefinition(in);
  const auto before = Snapshot(in.path());

  const ProcessResult r =
      Vorel({"decode", "--progress", "none", "-o", out.folder, def}, out.options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string run = OnlyEntry(out.folder);
  ASSERT_NE(run, "") << "one run folder expected";
  EXPECT_EQ(FailedFile(r.err, "vorel: ", run, out.reason), "set/b.png");
  EXPECT_EQ(ListDir(run, true), (std::vector<std::string>{"set", "set/a.png"}));
  EXPECT_TRUE(SamePixels(Load(run + "/set/a.png"), Load(in / "0.PNG")));
  EXPECT_EQ(Snapshot(in.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Methods, DiskFullTest,
                         ::testing::Values(FullMethod::kTmpfs, FullMethod::kFileSizeLimit),
                         FullName);

TEST(DefinitionWriteTest, ADefinitionThatDoesNotFitIsLeftOut) {
  // Three hundred pictures of one pixel, each a tree of its own: every part
  // is tiny, the definition is not.
  TempDir in, out;
  std::filesystem::create_directory(in / "set");
  for (int i = 0; i < 300; ++i) {
    TBitmap b = testing::Plain(1, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i / 256), 7);
    SavePicture(b, in / ("set/p" + std::to_string(1000 + i) + ".png"), kPicPng);
  }
  testing::ProcessOptions options;
  options.before_exec = testing::FileSizeLimit(16 * 1024);
  const ProcessResult r =
      Vorel({"encode", "--progress", "none", "-o", out.path(), in / "set"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("vorel: cannot create " + out.path() +
                                                 "/Vorel_[0-9_]+\\.unfinished/_\\.vrldef: File "
                                                 "too large\n")))
      << r.err;
  // The parts written before go with their unfinished folder.
  EXPECT_TRUE(ListDir(out.path()).empty());
}

// Plants a link to a folder outside in the run folder once the first picture
// is saved, where the second picture's folder will be made.
class PlantLink : public testing::HookRecorder {
 public:
  PlantLink(std::string output_folder, std::string target)
      : output_folder_(std::move(output_folder)), target_(std::move(target)) {}
  void OnProgress(int32_t phase, int32_t value) override {
    HookRecorder::OnProgress(phase, value);
    if (phase == kPhaseDecode && value == 0) {
      const std::string run = OnlyEntry(output_folder_);
      ASSERT_EQ(symlink(target_.c_str(), (run + "/two").c_str()), 0);
    }
  }

 private:
  std::string output_folder_;
  std::string target_;
};

// A link planted inside the run folder must not carry a picture outside it.
TEST(PlantedLinkTest, ALinkInTheRunFolderCannotRedirectAPicture) {
  TempDir in, out, outside;
  TBitmap part = testing::Plain(2, 2, 1, 2, 3);
  SavePicture(part, in / "0.PNG", kPicPng);
  TVorelInfo info;
  for (const char* name : {"one\\a.png", "two\\b.png"}) {
    TVorelProcInfo& p = info.ObjPics.AddNew();
    p.FileName = name;
    p.NumOfOp = 1;
    TVorelOpInfo& op = p.Ops.AddNew();
    op.Op = kOpCopy;
    op.PicID = 0;
  }
  TVorelDataInfo& d = info.DivPics.AddNew();
  d.FileName = "0.PNG";
  info.WriteDefinition(in / "_.vrldef");

  TDecodeSettings settings;
  settings.DefinitionPath = in / "_.vrldef";
  settings.OutputFolder = out.path();
  settings.Limits.Threads = 1;
  PlantLink hooks(out.path(), outside.path());
  // The picture behind the link is passed over with the reason; the run goes on.
  const TDecodeResult r = DecodeDefinition(settings);
  EXPECT_TRUE(ListDir(outside.path()).empty());
  const std::string run = OnlyEntry(out.path());
  EXPECT_EQ(r.SavedPictures, 1);
  EXPECT_EQ(r.UnwrittenPictures, 1);
  EXPECT_EQ(r.WriteFailures, std::vector<std::string>{
                                 "ファイル " + run +
                                 "/two/b.png を作成できません: Too many levels of symbolic links"});
}

class UnwritableOutputTest : public ::testing::TestWithParam<UnwritableFolder::Method> {};

std::string UnwritableName(const ::testing::TestParamInfo<UnwritableFolder::Method>& info) {
  switch (info.param) {
    case UnwritableFolder::Method::kImmutable:
      return "Immutable";
    case UnwritableFolder::Method::kReadOnlyBind:
      return "ReadOnlyBind";
    case UnwritableFolder::Method::kModeBits:
      return "ModeBits";
  }
  return "";
}

std::string Reason(UnwritableFolder::Method method) {
  switch (method) {
    case UnwritableFolder::Method::kImmutable:
      return "Operation not permitted";
    case UnwritableFolder::Method::kReadOnlyBind:
      return "Read-only file system";
    case UnwritableFolder::Method::kModeBits:
      return "Permission denied";
  }
  return "";
}

TEST_P(UnwritableOutputTest, EncodeFailsAndWritesNothing) {
  TempDir in, out;
  MakeInputs(in);
  const auto before = Snapshot(in.path());
  UnwritableFolder locked(out.path(), GetParam());
  if (!locked.ok()) GTEST_SKIP() << locked.why();

  const ProcessResult r = Vorel({"encode", "--progress", "none", "-o", out.path(), in / "set"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("vorel: (cannot create|cannot make the folder) " + out.path() +
                        "/Vorel_[0-9_]+(\\.unfinished)?(/0\\.PNG)?: .+\n")))
      << r.err;
  EXPECT_TRUE(ListDir(out.path()).empty());
  EXPECT_EQ(Snapshot(in.path()), before);
}

// The error names the run folder that could not be made and the system's reason.
TEST_P(UnwritableOutputTest, EncodeGivesTheSystemsReason) {
  TempDir in, out;
  MakeInputs(in);
  UnwritableFolder locked(out.path(), GetParam());
  if (!locked.ok()) GTEST_SKIP() << locked.why();
  const ProcessResult r = Vorel({"encode", "--progress", "none", "-o", out.path(), in / "set"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("vorel: cannot make the folder " + out.path() +
                        "/Vorel_[0-9_]+\\.unfinished: " + Reason(GetParam()) + "\n")))
      << r.err;
}

TEST_P(UnwritableOutputTest, DecodeFailsWithTheSystemsReason) {
  TempDir in, out;
  const std::string def = MakeDefinition(in);
  const auto before = Snapshot(in.path());
  UnwritableFolder locked(out.path(), GetParam());
  if (!locked.ok()) GTEST_SKIP() << locked.why();

  const ProcessResult r = Vorel({"decode", "--progress", "none", "-o", out.path(), def});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      std::regex_match(r.err, std::regex("vorel: cannot make the folder " + out.path() +
                                         "/Vorel_Decode_[0-9_]+: " + Reason(GetParam()) + "\n")))
      << r.err;
  EXPECT_TRUE(ListDir(out.path()).empty());
  EXPECT_EQ(Snapshot(in.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Methods, UnwritableOutputTest,
                         ::testing::Values(UnwritableFolder::Method::kImmutable,
                                           UnwritableFolder::Method::kReadOnlyBind,
                                           UnwritableFolder::Method::kModeBits),
                         UnwritableName);

}  // namespace
}  // namespace vorel
