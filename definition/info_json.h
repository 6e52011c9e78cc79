// The definition model as one JSON document: what `vorel info --json`
// prints, libvorel's vorel_info_json gives and the Python module's info()
// reads.
#ifndef VOREL_DEFINITION_INFO_JSON_H_
#define VOREL_DEFINITION_INFO_JSON_H_

#include <ostream>

#include "definition/vorel_info.h"

namespace vorel {

// Writes {"NumOfObjPics", "NumOfDivPics", "ObjPics": [...], "DivPics": [...]}
// with an indent of 2 and a final line break, one record at a time, so only
// one record's JSON is held at once however large the definition. Texts
// that are not UTF-8 are written with U+FFFD in place of their bad bytes.
void WriteInfoJson(std::ostream& out, const TVorelInfo& info);

}  // namespace vorel

#endif  // VOREL_DEFINITION_INFO_JSON_H_
