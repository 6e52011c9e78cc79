/*
 * Exercises archive encoding from two sides: through RunEncode with Save.Zip set, and through
 * PackRunFolder directly on small hand-made folders. The parameterised round trip encodes the same
 * inputs once as a run folder and once as an archive, then uses the run folder as the reference
 * for names, bytes and decoded pixels. The remaining tests cover byte-for-byte repeatability, the
 * choice of a free name, reading through the held descriptor, and cleaning up after a cancelled or
 * incomplete encode. Each test works in its own temporary folders, and what is left in them is
 * part of what is checked.
 */
#include "encoder/archive_output.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/encode_command.h"
#include "commands/verify.h"
#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "common/run_folder.h"
#include "common/zip_archive.h"
#include "decoder/decoder.h"
#include "encoder/encoder_test_support.h"
#include "raster/picture_file.h"
#include "tests/testing/cancel_at.h"
#include "tests/testing/error_of.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::CancelAt;
using ::vorel::testing::FillRect;
using ::vorel::testing::HookRecorder;
using ::vorel::testing::KindOf;
using ::vorel::testing::ListDir;
using ::vorel::testing::Load;
using ::vorel::testing::Noise;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;
using ::vorel::testing::WriteFileText;

// Two sizes, edits small and large, a picture kept whole and a JPEG input.
std::vector<std::string> MakeInputs(const TempDir& dir) {
  std::vector<std::string> inputs;
  // Writes the picture and records its path in one step, so the returned list keeps the order of
  // the calls below.
  const auto save = [&](const std::string& name, TBitmap b, uint8_t type) {
    SavePicture(b, dir / name, type);
    inputs.push_back(dir / name);
  };
  const TBitmap base = Noise(24, 16, 5);
  save("a0.png", base, kPicPng);
  TBitmap a1 = base;
  FillRect(a1, 3, 2, 5, 4, {10, 200, 30});
  save("a1.png", a1, kPicPng);
  // Starts from a1, not base, so a2 differs from a1 by one rectangle and from base by both.
  TBitmap a2 = a1;
  FillRect(a2, 15, 9, 6, 6, {250, 0, 0});
  save("a2.bmp", a2, kPicBmp);
  // Both b pictures come from the same Noise arguments; JPEG is lossy, so b1 can read back with
  // slightly different pixels than b0.
  save("b0.png", Noise(9, 13, 6), kPicPng);
  save("b1.jpg", Noise(9, 13, 6), kPicJpeg);
  return inputs;
}

TEncodeSettings Settings(const std::vector<std::string>& inputs, const std::string& out,
                         uint8_t part_type, uint8_t mode, bool zip) {
  TEncodeSettings s;
  s.Inputs = inputs;
  s.OutputFolder = out;
  s.Match.Mode = mode;
  // Set in every mode, including mode 0, where matching is exact.
  s.Match.Tolerance = 12;
  s.Save.PicType = part_type;
  s.Save.Zip = zip;
  return s;
}

struct Case {
  uint8_t part_type;
  uint8_t mode;  // 0 exact; under a tolerance parents are rebuilt from written parts
  // Becomes Limits.MemoryBytes of both encodes: 1 in the last case below, 0 in the others.
  uint64_t memory;
};

class ArchiveRoundTripTest : public ::testing::TestWithParam<Case> {};

// The archive holds the run folder's files byte for byte, the definition
// deflated and the parts stored, and decodes to the same pixels.
TEST_P(ArchiveRoundTripTest, SameFilesAndPixelsAsTheRunFolder) {
  HookRecorder hooks;
  TempDir in, folder_out, archive_out, decoded;
  const std::vector<std::string> inputs = MakeInputs(in);
  TEncodeSettings folder =
      Settings(inputs, folder_out.path(), GetParam().part_type, GetParam().mode, false);
  // Copied from the folder settings so that the two encodes differ only in the output folder and
  // Save.Zip; the memory limit is set on both below.
  TEncodeSettings archive = folder;
  archive.OutputFolder = archive_out.path();
  archive.Save.Zip = true;
  archive.Limits.MemoryBytes = folder.Limits.MemoryBytes = GetParam().memory;
  const TEncodeResult by_folder = RunEncode(folder);
  const TEncodeResult by_archive = RunEncode(archive);
  ASSERT_TRUE(by_folder.Completed && by_archive.Completed);

  // Nothing but the archive is left, under the run folder's name.
  const std::vector<std::string> left = ListDir(archive_out.path());
  // Must stop the test on a mismatch, because left[0] is read next.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(archive_out / left[0], by_archive.RunFolder);
  EXPECT_TRUE(left[0].starts_with("Vorel_") && left[0].ends_with(".vorel")) << left[0];
  EXPECT_EQ(by_archive.OutputBytes, ReadFileText(by_archive.RunFolder).size());
  EXPECT_EQ(by_archive.Pictures, by_folder.Pictures);

  const std::vector<std::string> files = ListDir(by_folder.RunFolder);
  const TZipReader reader(by_archive.RunFolder);
  ASSERT_EQ(reader.Members().size(), files.size());
  // The definition leads only because StagedFiles sorts it apart: by plain name order "_" comes
  // after digits and capitals, so "0.PNG" would precede "_.vrldef".
  EXPECT_EQ(reader.Members()[0].Name, "_.vrldef");
  for (size_t i = 0; i < reader.Members().size(); ++i) {
    const TZipMember& m = reader.Members()[i];
    SCOPED_TRACE(m.Name);
    // In the zip format method 8 is deflate and 0 is stored.
    EXPECT_EQ(m.Method, m.Name == "_.vrldef" ? 8 : 0);
    const std::vector<uint8_t> bytes = reader.Read(i, UINT64_C(1) << 30);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              ReadFileText(by_folder.RunFolder + "/" + m.Name));
  }

  // Compares with the original inputs under the same Match settings as the encode, while the
  // decodes below are compared only with each other, so that pixel comparison stays exact even in
  // the modes with a tolerance.
  EXPECT_TRUE(VerifyRunFolder(by_archive.RunFolder, inputs, folder.Match).empty());
  TDecodeSettings d;
  d.OutputFolder = decoded.path();
  d.DefinitionPath = by_folder.RunFolder + "/_.vrldef";
  const TDecodeResult from_folder = DecodeDefinition(d);
  // Takes the archive's own path where the folder decode takes the path of the definition file.
  d.DefinitionPath = by_archive.RunFolder;
  const TDecodeResult from_archive = DecodeDefinition(d);
  EXPECT_EQ(from_archive.SavedPictures, static_cast<int32_t>(inputs.size()));
  EXPECT_EQ(from_archive.SkippedOps, 0);
  const std::vector<std::string> pictures = ListDir(from_folder.RunFolder, true);
  EXPECT_EQ(ListDir(from_archive.RunFolder, true), pictures);
  for (const std::string& p : pictures) {
    // The listing can name entries that are not files, which Load could not read.
    if (!FileExists(from_folder.RunFolder + "/" + p)) continue;
    EXPECT_TRUE(
        SamePixels(Load(from_archive.RunFolder + "/" + p), Load(from_folder.RunFolder + "/" + p)))
        << p;
  }
}

// Each part type runs once in exact mode and at least once in another mode; mode 2 is tried only
// with BMP, and mode 3 only with PNG and the memory limit of 1.
INSTANTIATE_TEST_SUITE_P(PartTypes, ArchiveRoundTripTest,
                         ::testing::Values(Case{kPicPng, 0, 0}, Case{kPicBmp, 0, 0},
                                           Case{kPicJxl, 0, 0}, Case{kPicPng, 1, 0},
                                           Case{kPicBmp, 2, 0}, Case{kPicJxl, 1, 0},
                                           Case{kPicPng, 3, 1}));

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before setenv runs, since the pointer from getenv may no longer be valid once the
    // environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
    ::tzset();
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    ::tzset();
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  // Empty when the variable was not set, which the destructor restores with unsetenv; a variable
  // set to an empty string is put back as such.
  std::optional<std::string> old_;
};

// Two encodes of the same pictures under SOURCE_DATE_EPOCH give the same
// bytes; every member is a regular file of mode 0644 carrying that time.
TEST(ReproducibleArchiveTest, SameInputsGiveTheSameBytes) {
  HookRecorder hooks;
  const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  // Zip's DOS time fields carry no time zone, so the zone is pinned as well as the epoch. Both
  // must be set before the encodes start.
  const ScopedEnv utc("TZ", "UTC");
  TempDir in, first, second;
  const std::vector<std::string> inputs = MakeInputs(in);
  const TEncodeResult a = RunEncode(Settings(inputs, first.path(), kPicPng, 0, true));
  const TEncodeResult b = RunEncode(Settings(inputs, second.path(), kPicPng, 0, true));
  ASSERT_TRUE(a.Completed && b.Completed);
  EXPECT_EQ(ReadFileText(a.RunFolder), ReadFileText(b.RunFolder));

  int code = 0;
  zip_t* zip = zip_open(a.RunFolder.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(zip, nullptr);
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  // Keeps the loop below from passing on an archive with no parts.
  EXPECT_GT(count, 1);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto at = static_cast<zip_uint64_t>(i);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(zip, at, 0, &system, &attributes), 0);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX);
    // For a Unix entry the upper 16 bits hold the file mode: 0100000 marks a regular file and 0644
    // is its permissions.
    EXPECT_EQ(attributes >> 16, 0100644u) << zip_get_name(zip, at, 0);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(zip, at, 0, &st), 0);
    // The epoch is an even number of seconds, so the two-second steps of DOS time can hold it
    // exactly.
    EXPECT_EQ(st.mtime, 1700000000) << st.name;
  }
  zip_discard(zip);
}

TEST(PackRunFolderTest, NeverReplacesAnExistingName) {
  TempDir run, parent;
  WriteFileText(run / "_.vrldef", "VOREL\r\n");
  WriteFileText(run / "0.PNG", "part");
  WriteFileText(parent / "Vorel_t.vorel", "someone's");
  // A folder blocks a name just as a file does. Attempt 0 meets the file, attempt 1 this folder,
  // and attempt 2 gives Vorel_t_2.vorel.
  ASSERT_TRUE(ForceDirectories(parent / "Vorel_t_1.vorel"));
  // A temporary name in use is passed over too, and left as it is.
  WriteFileText(parent / "Vorel_t.vorel.tmp", "another run's");
  const TRunFolder held = TRunFolder::Open(run.path());
  EXPECT_EQ(PackRunFolder(held, parent.path(), "Vorel_t"), parent / "Vorel_t_2.vorel");
  EXPECT_EQ(ReadFileText(parent / "Vorel_t.vorel"), "someone's");
  // Packs the same held folder again. A duplicated descriptor shares its directory position with
  // the first listing, so StagedFiles has to rewind before it can see the files a second time.
  EXPECT_EQ(PackRunFolder(held, parent.path(), "Vorel_t"), parent / "Vorel_t_3.vorel");
  EXPECT_EQ(ListDir(run.path()), (std::vector<std::string>{"0.PNG", "_.vrldef"}));
  EXPECT_EQ(ListDir(parent.path()),
            (std::vector<std::string>{"Vorel_t.vorel", "Vorel_t.vorel.tmp", "Vorel_t_1.vorel",
                                      "Vorel_t_2.vorel", "Vorel_t_3.vorel"}));
  EXPECT_EQ(ReadFileText(parent / "Vorel_t.vorel.tmp"), "another run's");
  // A parent that is not there: an error, and nothing is left.
  EXPECT_EQ(KindOf([&] { PackRunFolder(held, parent / "missing", "Vorel_t"); }),
            TErrorKind::kOutput);
  // The missing parent makes the rename fail with an error other than EEXIST, so no further suffix
  // is tried; the exception then runs RemoveTemporary, which deletes the finished temporary
  // archive from the run folder.
  EXPECT_EQ(ListDir(run.path()), (std::vector<std::string>{"0.PNG", "_.vrldef"}));
}

// The staging folder is read through its descriptor: swapped for a link to
// another folder after the encode, that folder's files are never packed.
TEST(PackRunFolderTest, PacksTheFolderItHoldsNotWhatItsNameLeadsTo) {
  TempDir parent, elsewhere;
  WriteFileText(elsewhere / "secret.txt", "not for the archive");
  TRunFolder run = TRunFolder::Create(parent.path(), "Vorel_t.tmp");
  run.WriteFile("_.vrldef", "VOREL\r\n", 7);
  run.WriteFile("0.PNG", "part", 4);
  const std::string moved = parent / "moved";
  // Renaming a folder does not disturb an open descriptor, so run still reads the two parts from
  // their new place while its path now leads elsewhere.
  std::filesystem::rename(run.Path(), moved);
  std::filesystem::create_directory_symlink(elsewhere.path(), run.Path());
  const std::string archive = PackRunFolder(run, parent.path(), "Vorel_t");
  const TZipReader reader(archive);
  std::vector<std::string> names;
  for (const TZipMember& m : reader.Members()) names.push_back(m.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"_.vrldef", "0.PNG"}));
  EXPECT_EQ(ReadFileText(elsewhere / "secret.txt"), "not for the archive");
  // The temporary archive is created by path, so here it passes through the link into this folder;
  // it must have been moved out again.
  EXPECT_EQ(ListDir(elsewhere.path()), (std::vector<std::string>{"secret.txt"}));
}

TEST(RunArchiveEncodeTest, AFailureLeavesNothing) {
  TempDir in;
  const std::vector<std::string> inputs = MakeInputs(in);
  for (int32_t phase : {kPhaseParts, kPhaseDefinition}) {
    SCOPED_TRACE(phase);
    TempDir out;
    CancelAt cancel(phase);
    // The exception leaves RunArchiveEncode through DiscardStaging, whose destructor removes the
    // staging folder with whatever was already written.
    EXPECT_THROW(RunEncode(Settings(inputs, out.path(), kPicPng, 0, true)), CancelledError);
    EXPECT_TRUE(ListDir(out.path()).empty());
  }
  // An unreadable input is reported and nothing is written.
  TempDir out;
  HookRecorder hooks;
  std::vector<std::string> with_bad = inputs;
  WriteFileText(in / "bad.png", "not a picture");
  // Placed last, after the readable inputs.
  with_bad.push_back(in / "bad.png");
  // No exception here: EncodePictures returns false, and RunArchiveEncode returns before
  // PackRunFolder is called.
  EXPECT_FALSE(RunEncode(Settings(with_bad, out.path(), kPicPng, 0, true)).Completed);
  EXPECT_TRUE(ListDir(out.path()).empty());
}

}  // namespace
}  // namespace vorel
