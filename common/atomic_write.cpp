#include "common/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#include "common/error.h"
#include "common/file_system.h"
#include "common/unique_fd.h"

namespace vorel {
namespace {

[[noreturn]] void Fail(const std::string& shown_path, int err) {
  throw VorelError(TErrorKind::kOutput, "ファイル " + PathForMessage(shown_path) +
                                            " を作成できません: " + std::strerror(err));
}

// ".vrl" + 8 hex digits + ".tmp": a dot file, so folder listings and the
// decoder's duplicate test pass over it, and 16 bytes whatever the final name.
std::string TempName(std::random_device& rd) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".vrl";
  uint32_t bits = rd();
  for (int i = 0; i < 8; ++i, bits >>= 4) name += kHex[bits & 15];
  name += ".tmp";
  return name;
}

}  // namespace

void ReplaceFileAt(int dir_fd, std::string_view name, const std::string& shown_path,
                   const void* data, size_t size) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    Fail(shown_path, EINVAL);
  }
  const std::string final_name(name);
  std::random_device rd;
  std::string temp;
  TUniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    temp = TempName(rd);
    // O_EXCL never follows a link, so nothing planted under the temporary
    // name can redirect the write.
    fd = TUniqueFd(
        ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) Fail(shown_path, errno);

  const auto remove_and_fail = [&](int err) {
    ::unlinkat(dir_fd, temp.c_str(), 0);
    Fail(shown_path, err);
  };
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      remove_and_fail(errno);
    }
    if (n == 0) remove_and_fail(EIO);
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd.release()) != 0) remove_and_fail(errno);
  if (::renameat(dir_fd, temp.c_str(), dir_fd, final_name.c_str()) != 0) remove_and_fail(errno);
}

}  // namespace vorel
