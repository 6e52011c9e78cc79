// Files and folders beneath a root folder, reached without following any
// symbolic link below the root. A recorded name comes from a definition file,
// which anyone may have written, and the folder it lands in may hold links
// planted by someone else; neither can turn a write into one outside the root.
//
// root is the caller's own folder (for the decoder, the run folder it has just
// made). It is opened as given, so links in root's own path are followed.
// relative is a path below root with "/" separators, resolved one component at
// a time with no link followed: a link in place of a folder on the way makes
// the path unreachable, and a link at the final name is never written through
// (a write replaces the link itself). relative must not be absolute and must
// not hold a ".." component; empty and "." components are passed over.
//
// On Linux the resolution is openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
// where openat2 is missing (ENOSYS from a kernel before 5.6, or a seccomp
// filter that refuses it), each component is opened with openat and
// O_NOFOLLOW instead. Both give the same results.
//
// A decode saves the picture named name ("set/a.png") in its run folder run:
//   if (PathExistsBeneath(run, name)) { ...the duplicate policy... }
//   ForceDirectoriesBeneath(run, ExtractFileDir(name));
//   WriteFileBeneath(run, name, bytes.data(), bytes.size());
//
// The calls that take root as a path open it afresh each time, following
// links in root's own path. The calls that take root_fd resolve from that
// open folder, which stays where it is however its path changes meanwhile:
// a run folder held by its descriptor (common/run_folder.h) is written
// through those. Every call closes every descriptor it opened before it
// returns; calls may run on several threads at once.
#ifndef VOREL_COMMON_BENEATH_ROOT_H_
#define VOREL_COMMON_BENEATH_ROOT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace vorel {

// True when an entry of any kind (a dangling link included) exists at
// root/relative. False when it is missing, when a component on the way is
// missing or is not a real folder (a link to a folder included), and when
// relative is not a valid relative path.
bool PathExistsBeneath(const std::string& root, std::string_view relative);

// Creates every missing folder of root/relative. An empty relative names root
// itself. Returns false, leaving the folders made so far, when a component is
// a link or a file, when a folder cannot be made, or when relative is not a
// valid relative path. root itself must exist.
bool ForceDirectoriesBeneath(const std::string& root, std::string_view relative);

// Writes data to root/relative as WriteFileBytes does: into a temporary file
// in the same folder, checking every write and the close, then renamed into
// place, so no half-written file is ever left under the final name and the
// temporary file is removed on failure. The folders on the way must exist
// (ForceDirectoriesBeneath). An existing file at the final name is replaced;
// so is a link there, whose target stays untouched. Raises VorelError
// "ファイル <root>/<relative> を作成できません: <reason>" on failure.
void WriteFileBeneath(const std::string& root, std::string_view relative, const void* data,
                      size_t size);

// The same beneath the open folder root_fd, which stays owned by the caller.
// shown_root is root's path as error texts show it.
bool PathExistsBeneath(int root_fd, std::string_view relative);
bool ForceDirectoriesBeneath(int root_fd, std::string_view relative);
void WriteFileBeneath(int root_fd, const std::string& shown_root, std::string_view relative,
                      const void* data, size_t size);

// Opens root_fd/relative for reading, following no link on the way or at the
// name. The descriptor is opened with O_NONBLOCK, so a FIFO or device there
// does not block the open; the caller checks what it has (fstat). Returns an
// invalid descriptor, errno set, on failure or for an invalid relative path.
TUniqueFd OpenFileBeneath(int root_fd, std::string_view relative);

// OpenFileBeneath, and where nothing is found under the name as written, the
// same walk taking for each component the first entry of its folder that
// equals it ASCII case-insensitively (a definition's reader lower-cases the
// names it records, while the files may be 0.PNG and so on).
TUniqueFd OpenFileBeneathAnyCase(int root_fd, std::string_view relative);

// Removes the folder root_fd/relative when it is empty, then each of its
// parents below root_fd that is left empty, innermost first; never root_fd
// itself. Stops at the first folder that is not empty or cannot be removed.
// Returns true when every folder of relative is gone.
bool RemoveEmptyFoldersBeneath(int root_fd, std::string_view relative);

// For tests: true makes every call above walk the components with O_NOFOLLOW,
// as on a kernel without openat2; false returns to openat2 where it works.
void UseComponentWalkForTesting(bool on);
// Whether openat2 can be used here (probed once).
bool KernelHasOpenat2();

}  // namespace vorel

#endif  // VOREL_COMMON_BENEATH_ROOT_H_
