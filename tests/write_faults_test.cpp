// Outputs that cannot be written: a disk that fills up during an encode or a
// decode, and an output folder that refuses every write. Each run must end
// with exit status 1 and an error naming the file and the system's reason,
// leave no "_.vrldef", no half-written or temporary file, and leave its
// inputs as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "definition/vorel_info.h"
#include "raster/picture_file.h"
#include "tests/fault_env.h"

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
  const std::string head = prefix + "ファイル " + run + "/";
  const std::string tail = " を作成できません: " + reason + "\n";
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
  const std::vector<std::string> inputs = MakeInputs(in);
  const auto before = Snapshot(in.path());

  const ProcessResult r =
      Vorel({"encode", "--progress", "none", "-o", out.folder, in / "set"}, out.options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string run = OnlyEntry(out.folder);
  ASSERT_NE(run, "") << "one run folder expected";
  EXPECT_EQ(FailedFile(r.err, "vorel encode: ", run, out.reason), "1.PNG");
  // The part written before the failure stays whole; the failed one, any
  // temporary file and the definition are missing.
  EXPECT_EQ(ListDir(run), std::vector<std::string>{"0.PNG"});
  EXPECT_TRUE(SamePixels(Load(run + "/0.PNG"), Load(inputs[0])));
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
  EXPECT_EQ(FailedFile(r.err, "vorel decode: ", run, out.reason), "set/b.png");
  EXPECT_EQ(ListDir(run, true), (std::vector<std::string>{"set", "set/a.png"}));
  EXPECT_TRUE(SamePixels(Load(run + "/set/a.png"), Load(in / "0.PNG")));
  EXPECT_EQ(Snapshot(in.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Methods, DiskFullTest,
                         ::testing::Values(FullMethod::kTmpfs, FullMethod::kFileSizeLimit),
                         FullName);

class UnwritableOutputTest : public ::testing::TestWithParam<UnwritableFolder::Method> {};

std::string UnwritableName(const ::testing::TestParamInfo<UnwritableFolder::Method>& info) {
  return info.param == UnwritableFolder::Method::kImmutable ? "Immutable" : "ReadOnlyBind";
}

TEST_P(UnwritableOutputTest, EncodeFailsNamingTheFolderItCouldNotWrite) {
  TempDir in, out;
  MakeInputs(in);
  const auto before = Snapshot(in.path());
  UnwritableFolder locked(out.path(), GetParam());
  if (!locked.ok()) GTEST_SKIP() << locked.why();

  const ProcessResult r = Vorel({"encode", "--progress", "none", "-o", out.path(), in / "set"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(r.err, std::regex("vorel encode: ファイル " + out.path() +
                                                 "/Vorel_[0-9_]+/0\\.PNG を作成できません: .+\n")))
      << r.err;
  EXPECT_TRUE(ListDir(out.path()).empty());
  EXPECT_EQ(Snapshot(in.path()), before);
}

TEST_P(UnwritableOutputTest, DecodeFailsWithTheSystemsReason) {
  TempDir in, out;
  const std::string def = MakeDefinition(in);
  const auto before = Snapshot(in.path());
  UnwritableFolder locked(out.path(), GetParam());
  if (!locked.ok()) GTEST_SKIP() << locked.why();
  const std::string reason = GetParam() == UnwritableFolder::Method::kImmutable
                                 ? "Operation not permitted"
                                 : "Read-only file system";

  const ProcessResult r = Vorel({"decode", "--progress", "none", "-o", out.path(), def});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("vorel decode: フォルダ " + out.path() +
                        "/Vorel_Decode_[0-9_]+ を作成できません: " + reason + "\n")))
      << r.err;
  EXPECT_TRUE(ListDir(out.path()).empty());
  EXPECT_EQ(Snapshot(in.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Methods, UnwritableOutputTest,
                         ::testing::Values(UnwritableFolder::Method::kImmutable,
                                           UnwritableFolder::Method::kReadOnlyBind),
                         UnwritableName);

}  // namespace
}  // namespace vorel
