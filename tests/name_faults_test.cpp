// Folder and file names that are easy to get wrong, through encode and
// decode: CP932 double-byte characters whose second byte is "\" (表, ソ, 十),
// characters CP932 cannot hold, and control characters.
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
        NameCase{"ControlCharacters",
                 "ctl\x01"
                 "dir",
                 {"a\x1b[1mb.png", "tab\there.png", "del\x7f.png"}}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return p.param.test_name; });

}  // namespace
}  // namespace vorel
