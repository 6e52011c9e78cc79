// The names a definition records: the names of the input pictures, which
// the decoder saves them under again, and the names of the part pictures.
#ifndef VOREL_DEFINITION_RECORDED_NAMES_H_
#define VOREL_DEFINITION_RECORDED_NAMES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorel {

// Number of decimal digits of |n| (1 for 0).
int32_t DigitCount(int32_t n);

// The part file name of picture id: id zero-padded to digits digits, ".", and
// the type name, as in 03.PNG. Its mask is "m" + this name.
std::string PartName(int32_t digits, int32_t id, uint8_t pic_type);

// Replaces every path ("/" separated) by its last folder name and file name
// joined with "\", as set1\a.png for /pics/set1/a.png. A path without a
// folder name before its file name (a picture directly in "/") gives the
// bare file name, so no entry becomes empty.
void TailPath(std::vector<std::string>& paths);
// The name the definition records for the picture at path: tree_name when
// it is given (a picture of a folder tree: the tree's path beneath the named
// folder's parent, file_collect.h), else TailPath of path.
std::string RecordedName(const std::string& path, const std::string& tree_name = "");

// Why the picture at path cannot be recorded under RecordedName(path,
// tree_name) and decoded under that name again, or "" when it can. The name
// may not hold a control character (CR and LF would split its line of the
// definition, NUL would end the file), nor a "\" inside one of the folder or
// file names it is made of (the definition's separator), and must pass the
// decoder's name check (SafeRelativeName) and come back unchanged, case
// included, from the definition's writer and reader: no blank at either end
// (the reader trims its lines), valid UTF-8, and a CP932 form, where the
// writer would take one, that reads back as the same characters.
std::string RecordedNameFault(const std::string& path, const std::string& tree_name = "");

// The pairs of inputs recorded under names that are the same but for ASCII
// case: the decoder saves the second under another name. Each pair holds
// the positions of the first input with the name and of a later one.
std::vector<std::pair<int32_t, int32_t>> SameRecordedNames(const std::vector<std::string>& names);

}  // namespace vorel

#endif  // VOREL_DEFINITION_RECORDED_NAMES_H_
