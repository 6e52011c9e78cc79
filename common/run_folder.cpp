/*
 * Creates, fills, publishes and removes an output folder through open descriptors, so that work
 * stays with the folder itself even when its name changes. CreateUnfinished makes the folder under
 * a suffixed name and holds a lock on a marker file inside it; Publish renames it to its final
 * name and then drops the marker. RemoveAbandoned reads the same suffix, marker and lock to find
 * folders whose run has ended without publishing. Discard and RemoveIfEmpty give up the
 * descriptors, so the object cannot be used for further work after them.
 */
#include "common/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "common/beneath_root.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"

namespace vorel {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

[[noreturn]] void CannotMake(const std::string& path, const std::string& reason) {
  throw VorelError(TErrorKind::kOutput,
                   "フォルダ " + PathForMessage(path) + " を作成できません: " + reason);
}

// The names in the open folder dir_fd, "." and ".." left out. The folder is
// opened afresh, so dir_fd's own read position is never moved.
std::vector<std::string> EntryNames(int dir_fd) {
  std::vector<std::string> names;
  const int fd = ::openat(dir_fd, ".", kDirFlags);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  // fdopendir takes over fd only when it succeeds; from then on closedir closes it.
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes everything in dir_fd without following a link: a link is an entry
// like any other, and a folder is only entered by an O_NOFOLLOW open.
bool RemoveContents(int dir_fd) {
  bool all = true;
  // The names are collected before the first removal, so deleting entries cannot disturb the
  // directory read.
  for (const std::string& name : EntryNames(dir_fd)) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that has vanished in the meantime counts as removed; any other failure makes the
      // result false, but the remaining entries are still tried.
      all = all && errno == ENOENT;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const TUniqueFd sub(::openat(dir_fd, name.c_str(), kDirFlags | O_NOFOLLOW));
      if (!sub.valid() || !RemoveContents(sub.get())) all = false;
      // This is tried even when the inner call failed: a folder that still has entries is refused
      // by the system and stays.
      if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) all = false;
    } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      all = false;
    }
  }
  return all;
}

}  // namespace

// Records the device and inode of the open folder, the identity RemoveSelf later compares with
// whatever then stands under the name.
TRunFolder::TRunFolder(TUniqueFd parent, std::string name, TUniqueFd fd, std::string path,
                       bool made)
    : parent_(std::move(parent)),
      name_(std::move(name)),
      fd_(std::move(fd)),
      path_(std::move(path)),
      made_(made) {
  struct stat st;
  if (fd_.valid() && ::fstat(fd_.get(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

// Tries name, then name_1, name_2 and so on up to name_99999, and throws when all are taken. The
// number goes after the whole name, so an unfinished folder gets it behind its suffix.
TRunFolder TRunFolder::Create(const std::string& parent, const std::string& name) {
  if (!ForceDirectories(parent)) CannotMake(parent, std::strerror(errno));
  TUniqueFd parent_fd(::open(parent.c_str(), kDirFlags));
  if (!parent_fd.valid()) CannotMake(parent, std::strerror(errno));
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const std::string candidate = attempt == 0 ? name : name + "_" + std::to_string(attempt);
    const std::string path = JoinPath(parent, candidate);
    // mkdirat both tests and claims the name in one step, so two runs started together cannot end
    // up with the same folder. EEXIST also covers a file or link of that name.
    if (::mkdirat(parent_fd.get(), candidate.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      CannotMake(path, std::strerror(errno));
    }
    // What mkdir left under the name, then what the open reaches: both must
    // be the same folder, or the name was swapped in between.
    struct stat made;
    if (::fstatat(parent_fd.get(), candidate.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) {
      CannotMake(path, std::strerror(errno));
    }
    TUniqueFd fd(::openat(parent_fd.get(), candidate.c_str(), kDirFlags | O_NOFOLLOW));
    if (!fd.valid()) CannotMake(path, std::strerror(errno));
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0) CannotMake(path, std::strerror(errno));
    if (!S_ISDIR(made.st_mode) || made.st_dev != opened.st_dev || made.st_ino != opened.st_ino) {
      CannotMake(path, "作成したフォルダが別のものに置き換えられました");
    }
    return TRunFolder(std::move(parent_fd), candidate, std::move(fd), path, true);
  }
  CannotMake(JoinPath(parent, name), std::strerror(EEXIST));
}

// The lock lasts as long as marker_ stays open and is dropped by the system if the process dies,
// which is how RemoveAbandoned tells a dead run from a live one.
TRunFolder TRunFolder::CreateUnfinished(const std::string& parent, const std::string& name) {
  TRunFolder folder = Create(parent, name + kUnfinishedSuffix);
  folder.final_name_ = name;
  folder.marker_ = TUniqueFd(::openat(folder.fd_.get(), kUnfinishedMarker,
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!folder.marker_.valid() || ::flock(folder.marker_.get(), LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because the calls inside Discard can overwrite errno.
    const int error = errno;
    folder.Discard();
    CannotMake(JoinPath(parent, name), std::strerror(error));
  }
  return folder;
}

// Needs a folder from CreateUnfinished whose marker is still held. The rename comes before the
// marker is removed: if the process dies in between, the folder already has its final name,
// whereas a suffixed folder without a marker would be passed over by RemoveAbandoned.
void TRunFolder::Publish() {
  if (!valid() || !marker_.valid()) CannotMake(path_, std::strerror(EBADF));
  const std::string parent_path = ExtractFileDir(path_);
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const std::string candidate =
        attempt == 0 ? final_name_ : final_name_ + "_" + std::to_string(attempt);
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the name is taken, and the next
    // number is tried.
    int moved = ::renameat2(parent_.get(), name_.c_str(), parent_.get(), candidate.c_str(),
                            RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      // A file system without the exclusive rename: the name is checked
      // first, as a folder could otherwise replace an empty one.
      struct stat st;
      if (::fstatat(parent_.get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
      moved = ::renameat(parent_.get(), name_.c_str(), parent_.get(), candidate.c_str());
    }
    if (moved != 0) {
      if (errno == EEXIST || errno == ENOTEMPTY) continue;
      CannotMake(JoinPath(parent_path, candidate), std::strerror(errno));
    }
    // fd_ still refers to the same folder after the rename, but RemoveSelf looks it up by name_,
    // so the name has to follow.
    name_ = candidate;
    path_ = JoinPath(parent_path, candidate);
    // Complete under its final name: the marker goes, and with it the lock.
    ::unlinkat(fd_.get(), kUnfinishedMarker, 0);
    marker_ = TUniqueFd();
    return;
  }
  CannotMake(JoinPath(parent_path, final_name_), std::strerror(EEXIST));
}

// Returns how many folders were removed completely. A candidate that cannot be opened or checked
// is skipped without an error.
int TRunFolder::RemoveAbandoned(const std::string& parent) {
  const TUniqueFd parent_fd(::open(parent.c_str(), kDirFlags));
  if (!parent_fd.valid()) return 0;
  int removed = 0;
  const time_t now = ::time(nullptr);
  for (const std::string& name : EntryNames(parent_fd.get())) {
    const size_t at = name.rfind(kUnfinishedSuffix);
    if (at == std::string::npos || at == 0) continue;
    // sizeof counts the terminating zero of the suffix, hence the - 1.
    const std::string_view tail = std::string_view(name).substr(at + sizeof kUnfinishedSuffix - 1);
    // Only the endings Create can produce are accepted: nothing, or an underscore and digits.
    // "_12" passes, while "_" and "_1a" are left alone.
    if (!tail.empty() && (tail[0] != '_' || tail.size() == 1 ||
                          tail.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
      continue;
    }
    TUniqueFd fd(::openat(parent_fd.get(), name.c_str(), kDirFlags | O_NOFOLLOW));
    if (!fd.valid()) continue;
    // O_NONBLOCK keeps the open from hanging if a FIFO stands under the marker's name; the S_ISREG
    // check then rejects it.
    const TUniqueFd marker(
        ::openat(fd.get(), kUnfinishedMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat folder_st, marker_st;
    if (!marker.valid() || ::fstat(marker.get(), &marker_st) != 0 || !S_ISREG(marker_st.st_mode) ||
        ::fstat(fd.get(), &folder_st) != 0) {
      continue;
    }
    // A folder written to in the last minute may belong to a run that is
    // only starting; one whose marker is locked belongs to a live run.
    if (now - folder_st.st_mtime < 60 || now - marker_st.st_mtime < 60) continue;
    // Once obtained, the lock is held by marker until the end of this pass, so it covers the
    // removal below.
    if (::flock(marker.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The folder object gives up its parent descriptor in RemoveSelf, so it gets a duplicate and
    // the loop keeps parent_fd. Passing true for made lets Discard remove the folder as well as
    // its contents.
    TRunFolder abandoned(TUniqueFd(::dup(parent_fd.get())), name, std::move(fd),
                         JoinPath(parent, name), true);
    if (abandoned.Discard()) ++removed;
  }
  return removed;
}

// Does not throw: the reason for a failure is kept in open_error_ for WriteFile and OpenFile to
// report. With no parent and made_ false, such a folder can be emptied by Discard but is never
// removed itself.
TRunFolder TRunFolder::Open(const std::string& path) {
  TUniqueFd fd(path.empty() ? -1 : ::open(path.c_str(), kDirFlags));
  // Read right after the open, before another call can change errno; an empty path is reported as
  // ENOENT.
  const int error = path.empty() ? ENOENT : errno;
  TRunFolder folder(TUniqueFd(), std::string(), std::move(fd), path, false);
  if (!folder.valid()) folder.open_error_ = error;
  return folder;
}

bool TRunFolder::Exists(std::string_view relative) const {
  return valid() && PathExistsBeneath(fd_.get(), relative);
}

bool TRunFolder::MakeFolders(std::string_view relative) const {
  return valid() && ForceDirectoriesBeneath(fd_.get(), relative);
}

void TRunFolder::WriteFile(std::string_view relative, const void* data, size_t size) const {
  if (!valid()) {
    throw VorelError(TErrorKind::kOutput, "ファイル " + PathForMessage(JoinPath(path_, relative)) +
                                              " を作成できません: " + std::strerror(open_error_));
  }
  WriteFileBeneath(fd_.get(), path_, relative, data, size);
}

TUniqueFd TRunFolder::OpenFile(std::string_view relative) const {
  if (!valid()) {
    // The caller sees the reason the folder failed to open, as if this open had failed.
    errno = open_error_;
    return TUniqueFd();
  }
  return OpenFileBeneath(fd_.get(), relative);
}

bool TRunFolder::RemoveEmptyFolders(std::string_view relative) const {
  return valid() && RemoveEmptyFoldersBeneath(fd_.get(), relative);
}

// Adds up the regular files directly in the folder. Subfolders and links are not counted, nor is
// the marker while it is held.
uint64_t TRunFolder::FileBytes() const {
  uint64_t total = 0;
  if (!valid()) return total;
  for (const std::string& name : EntryNames(fd_.get())) {
    if (marker_.valid() && name == kUnfinishedMarker) continue;
    struct stat st;
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size);
    }
  }
  return total;
}

// A held marker does not count as content, so a fresh unfinished folder is empty.
bool TRunFolder::IsEmpty() const {
  if (!valid()) return false;
  const std::vector<std::string> names = EntryNames(fd_.get());
  return names.empty() || (marker_.valid() && names.size() == 1 && names[0] == kUnfinishedMarker);
}

bool TRunFolder::RemoveSelf() {
  bool gone = false;
  if (made_ && parent_.valid() && fd_.valid()) {
    struct stat st;
    // The name may by now belong to another folder, so it is removed only if device and inode
    // match those recorded at construction. AT_REMOVEDIR also refuses a folder that still has
    // entries.
    if (::fstatat(parent_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_) {
      gone = ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR) == 0;
    }
  }
  fd_ = TUniqueFd();
  parent_ = TUniqueFd();
  return gone;
}

bool TRunFolder::RemoveIfEmpty() {
  if (!valid()) return false;
  // The marker is deleted only when it is the sole entry; otherwise it stays in the folder, and
  // the removal in RemoveSelf fails.
  if (marker_.valid() && IsEmpty()) ::unlinkat(fd_.get(), kUnfinishedMarker, 0);
  marker_ = TUniqueFd();
  return RemoveSelf();
}

bool TRunFolder::Discard() {
  if (!valid()) return false;
  const bool emptied = RemoveContents(fd_.get());
  marker_ = TUniqueFd();
  // A folder that was only opened is emptied but left in place.
  if (!made_) {
    fd_ = TUniqueFd();
    return emptied;
  }
  return RemoveSelf() && emptied;
}

}  // namespace vorel
