#include "common/beneath_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/atomic_write.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace vorel {
namespace {

std::atomic<bool> g_component_walk{false};

// Components of a relative path, without empty and "." ones; nullopt for an
// absolute path or one that climbs with "..".
std::optional<std::vector<std::string_view>> SplitRelative(std::string_view relative) {
  if (!relative.empty() && relative.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  while (!relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string_view part = relative.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return parts;
}

long Openat2(int dir_fd, const char* path, uint64_t flags,
             uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) {
  open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = flags;
  how.resolve = resolve;
  return ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
}

// Opening "/" cannot fail for any other reason, so a failure means no
// openat2: ENOSYS from an old kernel, or EPERM from a seccomp filter that
// does not know it.
bool ProbeOpenat2() {
  const long fd = Openat2(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(static_cast<int>(fd));
  return true;
}

bool UseOpenat2() {
  return !g_component_walk.load(std::memory_order_relaxed) && KernelHasOpenat2();
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens the folder reached from dir_fd through parts[0 .. count), following
// no link. Sets errno and returns an invalid descriptor on failure.
TUniqueFd OpenFolder(int dir_fd, const std::vector<std::string_view>& parts, size_t count) {
  if (count == 0) return TUniqueFd(::openat(dir_fd, ".", kDirFlags));
  if (UseOpenat2()) {
    std::string path;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) path += '/';
      path += parts[i];
    }
    for (int attempt = 0;; ++attempt) {
      const long fd = Openat2(dir_fd, path.c_str(), kDirFlags);
      if (fd >= 0) return TUniqueFd(static_cast<int>(fd));
      // EAGAIN: a rename raced with the lookup; the kernel asks for a retry.
      if (errno == EAGAIN && attempt < 8) continue;
      if (errno != ENOSYS) return TUniqueFd();
      break;  // gone since the probe: walk instead
    }
  }
  TUniqueFd current(::openat(dir_fd, ".", kDirFlags));
  for (size_t i = 0; i < count && current.valid(); ++i) {
    const std::string part(parts[i]);
    current = TUniqueFd(::openat(current.get(), part.c_str(), kDirFlags | O_NOFOLLOW));
  }
  return current;
}

TUniqueFd OpenRoot(const std::string& root) {
  if (root.empty()) {
    errno = ENOENT;
    return TUniqueFd();
  }
  return TUniqueFd(::open(root.c_str(), kDirFlags));
}

}  // namespace

bool KernelHasOpenat2() {
  static const bool has = ProbeOpenat2();
  return has;
}

void UseComponentWalkForTesting(bool on) { g_component_walk.store(on); }

bool PathExistsBeneath(const std::string& root, std::string_view relative) {
  const TUniqueFd root_fd = OpenRoot(root);
  return root_fd.valid() && PathExistsBeneath(root_fd.get(), relative);
}

bool ForceDirectoriesBeneath(const std::string& root, std::string_view relative) {
  const TUniqueFd root_fd = OpenRoot(root);
  return root_fd.valid() && ForceDirectoriesBeneath(root_fd.get(), relative);
}

void WriteFileBeneath(const std::string& root, std::string_view relative, const void* data,
                      size_t size) {
  const TUniqueFd root_fd = OpenRoot(root);
  if (!root_fd.valid()) {
    throw VorelError(TErrorKind::kOutput, "ファイル " + PathForMessage(JoinPath(root, relative)) +
                                              " を作成できません: " + std::strerror(errno));
  }
  WriteFileBeneath(root_fd.get(), root, relative, data, size);
}

bool PathExistsBeneath(int root_fd, std::string_view relative) {
  const auto parts = SplitRelative(relative);
  if (!parts || parts->empty()) return false;
  const TUniqueFd folder = OpenFolder(root_fd, *parts, parts->size() - 1);
  if (!folder.valid()) return false;
  struct stat st;
  const std::string name(parts->back());
  return ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ForceDirectoriesBeneath(int root_fd, std::string_view relative) {
  const auto parts = SplitRelative(relative);
  if (!parts) return false;
  TUniqueFd current(::openat(root_fd, ".", kDirFlags));
  for (size_t i = 0; i < parts->size() && current.valid(); ++i) {
    const std::string part((*parts)[i]);
    // mkdirat never follows a link: one in the way gives EEXIST, and the
    // open below refuses it.
    if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    const std::vector<std::string_view> one{(*parts)[i]};
    current = OpenFolder(current.get(), one, 1);
  }
  return current.valid();
}

void WriteFileBeneath(int root_fd, const std::string& shown_root, std::string_view relative,
                      const void* data, size_t size) {
  const std::string shown = JoinPath(shown_root, relative);
  const auto fail = [&](const std::string& reason) {
    throw VorelError(TErrorKind::kOutput,
                     "ファイル " + PathForMessage(shown) + " を作成できません: " + reason);
  };
  const auto parts = SplitRelative(relative);
  if (!parts) fail("出力フォルダの外を指す名前です");
  if (parts->empty() || relative.back() == '/') fail("ファイル名がありません");
  const TUniqueFd folder = OpenFolder(root_fd, *parts, parts->size() - 1);
  if (!folder.valid()) fail(std::strerror(errno));
  ReplaceFileAt(folder.get(), parts->back(), shown, data, size);
}

TUniqueFd OpenFileBeneath(int root_fd, std::string_view relative) {
  const auto parts = SplitRelative(relative);
  if (!parts || parts->empty() || relative.back() == '/') {
    errno = EINVAL;
    return TUniqueFd();
  }
  const TUniqueFd folder = OpenFolder(root_fd, *parts, parts->size() - 1);
  if (!folder.valid()) return TUniqueFd();
  const std::string name(parts->back());
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  return TUniqueFd(
      ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

TUniqueFd OpenFileBeneathAnyCase(int root_fd, std::string_view relative) {
  TUniqueFd exact = OpenFileBeneath(root_fd, relative);
  if (exact.valid() || errno != ENOENT) return exact;
  const auto parts = SplitRelative(relative);
  if (!parts || parts->empty()) {
    errno = EINVAL;
    return TUniqueFd();
  }
  // Each component is opened as written, or else as the first entry of its
  // folder that equals it ASCII case-insensitively; never through a link.
  TUniqueFd current(::openat(root_fd, ".", kDirFlags));
  for (size_t i = 0; i < parts->size() && current.valid(); ++i) {
    const bool last = i + 1 == parts->size();
    const int flags =
        last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC : kDirFlags | O_NOFOLLOW;
    std::string part((*parts)[i]);
    TUniqueFd next(::openat(current.get(), part.c_str(), flags));
    if (!next.valid() && errno == ENOENT) {
      const int listing = ::openat(current.get(), ".", kDirFlags);
      DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
      if (dir == nullptr) {
        if (listing >= 0) ::close(listing);
        return TUniqueFd();
      }
      const std::string want = AsciiLower(part);
      bool found = false;
      while (const dirent* e = ::readdir(dir)) {
        if (AsciiLower(e->d_name) == want) {
          part = e->d_name;
          found = true;
          break;
        }
      }
      ::closedir(dir);
      if (!found) {
        errno = ENOENT;
        return TUniqueFd();
      }
      next = TUniqueFd(::openat(current.get(), part.c_str(), flags));
    }
    current = std::move(next);
  }
  return current;
}

bool RemoveEmptyFoldersBeneath(int root_fd, std::string_view relative) {
  auto parts = SplitRelative(relative);
  if (!parts) return false;
  while (!parts->empty()) {
    const TUniqueFd folder = OpenFolder(root_fd, *parts, parts->size() - 1);
    if (!folder.valid()) return false;
    const std::string name(parts->back());
    // rmdir never follows a link and only removes an empty folder.
    if (::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) != 0) return errno == ENOENT;
    parts->pop_back();
  }
  return true;
}

}  // namespace vorel
