// Definition files as text, for tests that compare what is written byte
// for byte.
#ifndef VOREL_TESTS_TESTING_DEFINITION_TEXT_H_
#define VOREL_TESTS_TESTING_DEFINITION_TEXT_H_

#include <string>
#include <vector>

namespace vorel::testing {

// The lines, each ended by CR LF as a definition file ends them.
inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The definition of the one-picture example of docs/format.md: picture
// a\p0.png stored whole as part 0, with the mask part m0 beside it.
inline std::string OnePictureDefinition() {
  return Crlf({"VOREL",
               "0.11",
               "",
               "$HEADER",
               "NumOfObjPics=1",
               "NumOfDivPics=2",
               "",
               "$OBJPICS",
               "",
               "#",
               "Index=0",
               "FileName=a\\p0.png",
               "EntireSize=0,0",
               "NumOfOp=1",
               "Op.0=Copy",
               "PicID.0=0",
               "SrcRect.0=0,0,0,0",
               "DstPos.0=0,0",
               "",
               "",
               "$DIVPICS",
               "",
               "#",
               "ID=0",
               "FileName=0.PNG",
               "PicType=PNG",
               "",
               "#",
               "ID=1",
               "FileName=m0.PNG",
               "PicType=PNG",
               ""});
}

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_DEFINITION_TEXT_H_
