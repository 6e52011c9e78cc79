// Fuzzes the definition reader on the bytes of a file.
//
// Besides crashes it checks the writer against the reader: a model that was
// read must write a text that reads back with the same number of pictures,
// and from then on writing and reading must settle. It takes a second round
// because a negative number is written with its "-", which the reader's
// digit runs do not take as a sign (-5 reads back as 5), and a surplus of
// operations beyond NumOfOp is dropped on the first read-back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/error.h"
#include "definition/vorel_info.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "read_definition_fuzzer: %s\n--- first ---\n%s\n--- second ---\n%s\n", what,
               a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vorel::TVorelInfo first;
  try {
    first.ReadDefinitionText(bytes);
  } catch (const vorel::VorelError&) {
    return 0;  // a clear refusal is a right answer
  }

  // What the writer makes of a model that was read must read again.
  const std::string text1 = first.DefinitionText();
  vorel::TVorelInfo second;
  vorel::TVorelInfo third;
  try {
    second.ReadDefinitionText(text1);
    if (second.ObjPics.Count() != first.ObjPics.Count() ||
        second.DivPics.Count() != first.DivPics.Count()) {
      Fail("picture counts change when written and read back", text1, second.DefinitionText());
    }
    const std::string text2 = second.DefinitionText();
    third.ReadDefinitionText(text2);
    const std::string text3 = third.DefinitionText();
    if (text2 != text3) Fail("writing and reading do not settle", text2, text3);
  } catch (const vorel::VorelError& e) {
    Fail("a written definition does not read back", text1, e.what());
  }
  return 0;
}
