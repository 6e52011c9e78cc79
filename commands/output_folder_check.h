// Whether a command may make its run folder under the folder the user chose,
// and if not, why, in the words both front ends show.
#ifndef VOREL_COMMANDS_OUTPUT_FOLDER_CHECK_H_
#define VOREL_COMMANDS_OUTPUT_FOLDER_CHECK_H_

#include <string>
#include <string_view>

namespace vorel {

// label names the folder as the window does ("保存先ディレクトリ"). Returns
// "" when the folder exists; otherwise the text to show: an empty path is
// "…が指定されていません．", a path that is no folder "… が見つかりません．".
// Whether the folder can be written is left to the making of the run folder,
// whose failure carries the system's reason.
std::string CheckOutputFolder(const std::string& folder, std::string_view label);

}  // namespace vorel

#endif  // VOREL_COMMANDS_OUTPUT_FOLDER_CHECK_H_
