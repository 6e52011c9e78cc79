// Fuzzes info --tree and --dot on any definition: the input is a definition
// file, read as info reads it, its forest built with no part beside it and
// drawn both ways.
//
// Besides crashes (a route as deep as the definition is long once overflowed
// the stack) it checks that each text stays linear in the input: a bounded
// number of bytes per input byte, so no depth or repetition can make the
// output grow faster than the definition.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "decoder/forest_view.h"
#include "decoder/part_source.h"
#include "definition/vorel_info.h"

namespace {

// The most a line costs past the names and numbers the input spells out:
// 32 levels of guides ("│  " is 5 bytes), the depth, the step's words, some
// 220 bytes in all. A node needs only one line of its record, not an
// operation line of its own: NumOfOp gives a record as many operations as
// it has lines, those without lines drawing nothing, so a line of 2 bytes
// ("a" and its line end) makes a node. 220 bytes from 2 is 110 a byte.
constexpr size_t kBytesPerInputByte = 128;
constexpr size_t kFixedBytes = 4096;

// No part is there: every part is missing, as beside a lone definition.
class NoParts : public vorel::TPartSource {
 public:
  bool Load(const std::string&, vorel::TBitmap&) const override { return false; }
  std::optional<TFacts> Describe(const std::string&) const override { return std::nullopt; }
};

void CheckLinear(const char* what, size_t out, size_t in) {
  if (out > kBytesPerInputByte * in + kFixedBytes) {
    std::fprintf(stderr, "forest_text_fuzzer: %s of %zu bytes from %zu bytes of input\n", what, out,
                 in);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorel::TVorelInfo info;
  try {
    info.ReadDefinitionText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const vorel::VorelError&) {
    return 0;  // a clear refusal is a right answer
  }
  const vorel::TForestView view = vorel::BuildForestView(info, NoParts());
  CheckLinear("--tree text", vorel::ForestTreeText(info, view).size(), size);
  CheckLinear("--dot text", vorel::ForestDot(info, view).size(), size);
  return 0;
}
