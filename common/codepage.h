// Conversion between UTF-8 (in memory) and CP932 (definition files on disk).
#ifndef VOREL_COMMON_CODEPAGE_H_
#define VOREL_COMMON_CODEPAGE_H_

#include <optional>
#include <string>
#include <string_view>

namespace vorel {

bool IsValidUtf8(std::string_view bytes);

// CP932 bytes to UTF-8. Bytes that CP932 does not define become U+FFFD, so a
// damaged file still reads.
std::string Cp932ToUtf8(std::string_view bytes);

// UTF-8 to CP932, or nothing when some character has no CP932 form.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

}  // namespace vorel

#endif  // VOREL_COMMON_CODEPAGE_H_
