// File functions of the core: existence tests, folder creation, whole-file
// reads and writes, and the case-insensitive lookup that lets lower-cased
// recorded names find files such as 0.PNG.
#ifndef VOREL_COMMON_FILE_SYSTEM_H_
#define VOREL_COMMON_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace vorel {

bool FileExists(const std::string& path);       // a regular file (after links)
bool DirectoryExists(const std::string& path);  // a folder (after links)
bool PathExists(const std::string& path);       // anything, a dangling link included
// What is at path (after links) when it is there but is no regular file;
// kNone for a regular file or nothing at all.
enum class TNotAFile { kNone, kFolder, kFifo, kDevice, kSocket };
TNotAFile NotAFileKind(const std::string& path);
// "フォルダ", "FIFO", "デバイス" (character or block), "ソケット"; "" for kNone.
std::string NotAFileText(TNotAFile kind);
// Creates path and every missing parent. Returns false on failure.
bool ForceDirectories(const std::string& path);

// Creates the folder parent/name (and any missing parents of it) and returns
// its path. When parent/name exists already, tries name_1, name_2, ... so a
// run never writes into a folder made by another. Raises VorelError
// "フォルダ %s を作成できません" on failure.
std::string CreateUniqueFolder(const std::string& parent, const std::string& name);

// Finds an existing path that equals path when ASCII case is ignored, one
// component at a time, trying the exact name first. nullopt when none exists.
std::optional<std::string> ResolveCaseInsensitive(const std::string& path);

// Reads the whole file. Raises VorelError "ファイル %s は開けません" when it
// cannot be opened or read. Reading stops with an error beyond max_bytes.
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t max_bytes = UINT64_C(1) << 34);
// The same from a descriptor opened for reading (with O_NONBLOCK, so that
// opening a FIFO did not block); path is what error texts show. An invalid
// fd raises the open error.
// When check_head is given, it is called once with the file's first
// min(head_bytes, size) bytes before the rest is read (or memory for it
// taken), and may raise to refuse the file.
using HeadCheck = std::function<void(const uint8_t* head, size_t size)>;
std::vector<uint8_t> ReadFileBytes(TUniqueFd fd, const std::string& path, uint64_t max_bytes,
                                   size_t head_bytes = 0, const HeadCheck& check_head = {});
// The same into data, whose room is reused: a caller reading file after
// file into one buffer takes no fresh memory for each. data holds the file
// afterwards, or what was read of it when this raises.
void ReadFileBytesInto(TUniqueFd fd, const std::string& path, uint64_t max_bytes,
                       std::vector<uint8_t>& data, size_t head_bytes = 0,
                       const HeadCheck& check_head = {});

// Writes data to path through a temporary file in the same folder that is
// renamed into place, so no half-written file is left under path and the
// temporary file is removed on failure. A link at path is replaced, not
// followed. Raises VorelError "ファイル %s を作成できません" (with the
// system's reason) on failure. WriteFileBeneath (common/beneath_root.h) does
// the same without following links in the folders on the way.
void WriteFileBytes(const std::string& path, const void* data, size_t size);

// Bytes of the regular file at path (after links), 0 when it cannot be told.
uint64_t FileBytesOnDisk(const std::string& path);

// A path as error texts show it: whole when it is at most 4096 bytes long,
// the longest path the system accepts. A longer one, which no file can have
// (a name read from a damaged definition, say), would make a message of
// megabytes: it is cut to its first 256 and last 64 bytes, whole UTF-8
// characters kept, around "…(N バイト)…", N being its length.
std::string PathForMessage(std::string_view path);

// The folder part of a path: everything before the last '/', or "" when
// there is none. ExtractFileName is the rest.
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);

// The one extension rule: the position of the last "." of path's last
// name, or npos when that name has none. Names end at any of separators:
// "/" on disk; recorded names, which may hold "\" and a drive's ":", end at
// those too.
size_t ExtensionStart(std::string_view path, std::string_view separators = "/");

}  // namespace vorel

#endif  // VOREL_COMMON_FILE_SYSTEM_H_
