// Looking recorded picture names up: by name, and by the shell-style
// patterns of `vorel decode --only`.
//
// Both ignore the case of ASCII letters, as every look-up of a name in a
// set does, and take "\" (the separator names are recorded with) and "/"
// for the same separator, so a name may be given either way.
#ifndef VOREL_DEFINITION_NAME_PATTERN_H_
#define VOREL_DEFINITION_NAME_PATTERN_H_

#include <string>
#include <string_view>

namespace vorel {

// True when a and b name the same picture: equal but for the case of ASCII
// letters and the kind of separator.
bool SameRecordedName(std::string_view a, std::string_view b);
// A key that two names share exactly when SameRecordedName holds for them,
// for finding names through a map.
std::string RecordedNameKey(std::string_view name);

// True when name matches pattern as a whole:
//   *      any run of characters, separators included (as unzip and tar
//          match member names);
//   ?      one character (a UTF-8 sequence counts as one);
//   [set]  one character of set: characters and ranges a-z, with "!" or "^"
//          first for any character not in it, and "]" first for itself;
//   "\" and "/" match either separator; there is no escape character ("[*]"
//          matches a "*").
// Every other character matches itself, ASCII letters in either case. A "["
// without its "]" matches itself.
bool MatchesNamePattern(std::string_view pattern, std::string_view name);

}  // namespace vorel

#endif  // VOREL_DEFINITION_NAME_PATTERN_H_
