// Folder and file names that are easy to get wrong, through encode and
// decode: CP932 double-byte characters whose second byte is "\" (表, ソ, 十),
// characters CP932 cannot hold, punctuation; and the names encode refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "raster/picture_file.h"
#include "tests/fault_env.h"

namespace vorel {
namespace {

using testing::Noise;
using testing::TempDir;

struct NameCase {
  std::string test_name;
  std::string folder;
  std::vector<std::string> files;
};

class NameRoundTripTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRoundTripTest, NamesAndPixelsComeBack) {
  const NameCase& c = GetParam();
  TempDir in;
  const std::string folder = in / c.folder;
  std::filesystem::create_directory(folder);
  // Variations of one picture, so the set has differences and masks too.
  const TBitmap base = Noise(6, 5, 9);
  for (size_t i = 0; i < c.files.size(); ++i) {
    TBitmap b = base;
    b.ScanLine(static_cast<int32_t>(i % 5))[i] ^= 0x5A;
    const bool bmp = c.files[i].size() > 4 && c.files[i].substr(c.files[i].size() - 4) == ".bmp";
    SavePicture(b, folder + "/" + c.files[i], bmp ? kPicBmp : kPicPng);
  }
  testing::ExpectRoundTrip(folder, c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameRoundTripTest,
    ::testing::Values(
        // In CP932 each of 表, ソ and 十 ends with the byte of "\".
        NameCase{"BackslashTrailBytes", "表ソ十", {"表.png", "ソ十.bmp", "十表ソ.png"}},
        NameCase{"FolderEndingInATrailByte", "ソ", {"十.png", "a表.png"}},
        // No CP932 form: the definition is written in UTF-8 instead.
        NameCase{"NotInCp932", "Été", {"naïve.png", "café.bmp", "😀.png"}},
        NameCase{"Cp932AndNot", "表Été", {"ソ.png", "é.png"}},
        NameCase{"PunctuationAndSpaces", "a b,c=d", {"x y.png", "semi;colon.png", "#hash.png"}}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return p.param.test_name; });

// Names the definition cannot carry, or that the decoder would refuse or
// save elsewhere: encode refuses them, naming the file (with its control
// characters escaped), before anything is written, and writes no run folder.
struct RefusedCase {
  std::string test_name;
  std::string folder;
  std::string file;
  std::string shown;  // what the error shows of the file's name
};

class RefusedNameTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNameTest, EncodeRefusesBeforeWritingAnything) {
  const RefusedCase& c = GetParam();
  TempDir in, out;
  const std::string folder = in / c.folder;
  std::filesystem::create_directory(folder);
  TBitmap b = Noise(6, 5, 3);
  SavePicture(b, folder + "/good.png", kPicPng);
  SavePicture(b, folder + "/" + c.file, kPicPng);
  for (const bool verify : {false, true}) {
    std::vector<std::string> args{"encode",
                                  "--progress",
                                  "none",
                                  "-q",
                                  "-o",
                                  out.path(),
                                  folder + "/good.png",
                                  folder + "/" + c.file};
    if (verify) args.push_back("--verify");
    const testing::ProcessResult r = testing::Vorel(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot encode the picture "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_TRUE(testing::ListDir(out.path()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNameTest,
    ::testing::Values(
        // Lines and whole records injected into the definition.
        RefusedCase{"CrLf", "in", "a\r\nEntireSize=16384,16384\r\n#\r\n.png", "a\\x0d\\x0a"},
        RefusedCase{"Escape", "in", "a\x1b[1mb.png", "a\\x1b[1mb.png"},
        RefusedCase{"Tab", "in", "tab\there.png", "tab\\x09here.png"},
        RefusedCase{"Delete", "in", "del\x7f.png", "del\\x7f.png"},
        RefusedCase{"ControlInTheFolder",
                    "ctl\x01"
                    "dir",
                    "x.png",
                    "ctl\\x01"
                    "dir/"},
        // "\" of its own: the decoder refuses the first, and saves the second
        // as in/sub/x.png.
        RefusedCase{"ClimbingBackslashes", "in", "bs\\..\\..\\up.png", "bs\\..\\..\\up.png"},
        RefusedCase{"Backslash", "in", "sub\\x.png", "sub\\x.png"},
        // A leading blank would be trimmed from the definition's line.
        RefusedCase{"LeadingBlank", " lead", "x.png", " lead/"},
        // A drive prefix, which the decoder refuses.
        RefusedCase{"DrivePrefix", "c:", "x.png", "c:/"}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return p.param.test_name; });

}  // namespace
}  // namespace vorel
