// Small text helpers shared by the whole core. Strings are UTF-8; only ASCII
// letters change case, so multi-byte characters pass through untouched.
#ifndef VOREL_COMMON_TEXT_H_
#define VOREL_COMMON_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorel {

// "A".."Z" become "a".."z"; every other byte is unchanged.
std::string AsciiLower(std::string_view s);
// Removes characters with codes 0 to 32 from both ends. TrimView returns a
// view into s; Trim a copy.
std::string_view TrimView(std::string_view s);
std::string Trim(std::string_view s);

// s made safe to print on a terminal: every control character (codes 0 to
// 31 and 127) becomes \xNN, a C1 control (U+0080 to U+009F) \u00NN, and a
// byte that is not part of valid UTF-8 \xNN, so no escape sequence reaches
// the terminal raw. Everything else, "\" included, is unchanged.
std::string EscapeControls(std::string_view s);

// Leading spaces, then an optional sign and decimal digits, or a hexadecimal
// number after "$", "x" or "0x" (an optional sign may precede it). Anything
// else, trailing text included, or a value outside 32 bits gives def.
int32_t StrToIntDef(std::string_view s, int32_t def);

// Joins folder and name with sep. An empty folder or name gives the folder
// unchanged. One sep is dropped from the end of folder and from the start of name.
std::string JoinPath(std::string_view folder, std::string_view name, char sep = '/');

// prefix + "_yyyymmdd_hhnnss_zzz" in local time.
std::string RunFolderName(std::string_view prefix);

}  // namespace vorel

#endif  // VOREL_COMMON_TEXT_H_
