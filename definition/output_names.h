// How the decoder turns recorded names into paths: separators, the
// definition's folder, extensions, and the check that keeps a picture inside
// its run folder.
#ifndef VOREL_DEFINITION_OUTPUT_NAMES_H_
#define VOREL_DEFINITION_OUTPUT_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorel {

// Recorded names use "\"; on disk the separator is "/".
std::string ToDiskSeparators(std::string_view name);

// The folder of the definition file, with its trailing "/". A bare file name
// is taken relative to the current folder.
std::string DefinitionFolder(const std::string& definition_path);

// Position of the extension's "." in a name, or npos when there is none or a
// separator ("/", "\" or ":") follows the last ".".
size_t ExtensionPos(std::string_view name);
// The extension with its ".", ASCII lower-cased; "" when there is none.
std::string ExtensionOf(std::string_view name);

// A recorded name (with "/" separators) must stay inside the run folder: no
// "..", no absolute path, no drive prefix, no control character (below
// 0x20, or 0x7F), and a file name at the end, which "." is not. Empty and
// "." components before it are dropped. Returns the cleaned relative path,
// or "" to pass the picture over.
std::string SafeRelativeName(const std::string& disk_name);

// The image type a decoded picture is saved as, with the extension appended
// to name where it does not already end in one of the type's Extensions
// (picture_file.h: .jpg, .jpeg, .jpe and .jfif all do for JPEG). output_type
// 0 follows the name: a name with the extension of a picture type keeps
// that type (JPEG XL and WebP written losslessly); anything else becomes PNG
// with ".png" appended (a.bmp + PNG gives a.bmp.png; c.gif gives c.gif.png).
uint8_t ChooseOutputType(std::string& name, uint8_t output_type);

}  // namespace vorel

#endif  // VOREL_DEFINITION_OUTPUT_NAMES_H_
