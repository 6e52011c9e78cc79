#include "commands/encode_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands_test_support.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::CaseTwinInputs;
using testing::PngEncode;
using testing::TempDir;
using testing::TestDataDir;

// What a completed run warns of, in order: names recorded twice but for
// case, then the pictures whose samples were cut to 8 bits.
TEST(RunEncodeTest, WarnsOfSameNamesThenOfDeepSamples) {
  TempDir in, out;
  std::vector<std::string> inputs = CaseTwinInputs(in);
  inputs.push_back(in / "deep.png");
  std::filesystem::copy_file(TestDataDir() + "/pngsuite/png/basn2c16.png", inputs.back());
  const TEncodeResult result = RunEncode(PngEncode(inputs, out.path()));
  ASSERT_TRUE(result.Completed);
  EXPECT_EQ(result.DeepInputs, 1);
  EXPECT_EQ(result.Warnings,
            (std::vector<std::string>{
                "画像 \"" + inputs[0] + "\" (a\\x.png) と \"" + inputs[1] +
                    "\" (A\\x.png) は同じ名前で記録されます (英字の大小は区別されません)．"
                    "デコードでは後の画像が別の名前になります",
                "1 枚の画像は 1 サンプル 8 ビットを超える精度を持ちますが，8 ビットで保存されます "
                "(上位 8 ビット)"}));
}

}  // namespace
}  // namespace vorel
