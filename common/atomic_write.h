// Replacing one file of an open folder so that readers see either the old
// content or the whole new one, never a part of it.
#ifndef VOREL_COMMON_ATOMIC_WRITE_H_
#define VOREL_COMMON_ATOMIC_WRITE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vorel {

// Writes data to a new temporary file in the folder dir_fd, checks every
// write and the close, and renames it to name in the same folder, replacing
// what was there (a link at name is replaced, not followed). The temporary
// name is short and fixed in length, so any name the file system accepts can
// be written. On failure the temporary file is removed and VorelError
// "ファイル <shown_path> を作成できません: <the system's reason>" is raised.
// name is one path component; dir_fd stays open and owned by the caller.
void ReplaceFileAt(int dir_fd, std::string_view name, const std::string& shown_path,
                   const void* data, size_t size);

}  // namespace vorel

#endif  // VOREL_COMMON_ATOMIC_WRITE_H_
