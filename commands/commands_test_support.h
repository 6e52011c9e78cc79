// Inputs for the tests of the commands.
#ifndef VOREL_COMMANDS_COMMANDS_TEST_SUPPORT_H_
#define VOREL_COMMANDS_COMMANDS_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "commands/encode_command.h"
#include "common/file_system.h"
#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel::testing {

// Two pictures, in/a/x.png and in/A/x.png: recorded as "a\x.png" and
// "A\x.png", one name but for case, so a decode gives them one file name.
inline std::vector<std::string> CaseTwinInputs(const TempDir& in) {
  std::vector<std::string> inputs;
  for (const char* folder : {"a", "A"}) {
    ForceDirectories(in / folder);
    TBitmap picture = RandomPicture(4, 3, 1);
    inputs.push_back(in / folder + "/x.png");
    SavePicture(picture, inputs.back(), kPicPng);
  }
  return inputs;
}

// Settings of an encode of inputs into out with PNG parts.
inline TEncodeSettings PngEncode(const std::vector<std::string>& inputs, const std::string& out) {
  TEncodeSettings settings;
  settings.Inputs = inputs;
  settings.OutputFolder = out;
  settings.Save.PicType = kPicPng;
  return settings;
}

}  // namespace vorel::testing

#endif  // VOREL_COMMANDS_COMMANDS_TEST_SUPPORT_H_
