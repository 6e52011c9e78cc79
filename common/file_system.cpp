#include "common/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/atomic_write.h"
#include "common/cancel.h"
#include "common/error.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace vorel {
namespace {

// What one read of a file's bytes asks for at most: a cancel is looked for
// between two.
constexpr size_t kReadSlice = size_t{16} << 20;

std::string ErrnoText(int err) { return std::strerror(err); }

using Fd = TUniqueFd;

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

TNotAFile KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return TNotAFile::kFolder;
  if (S_ISFIFO(mode)) return TNotAFile::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return TNotAFile::kDevice;
  if (S_ISSOCK(mode)) return TNotAFile::kSocket;
  return TNotAFile::kNone;
}

}  // namespace

TNotAFile NotAFileKind(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return TNotAFile::kNone;
  return KindOfMode(st.st_mode);
}

std::string NotAFileText(TNotAFile kind) {
  switch (kind) {
    case TNotAFile::kFolder:
      return "フォルダ";
    case TNotAFile::kFifo:
      return "FIFO";
    case TNotAFile::kDevice:
      return "デバイス";
    case TNotAFile::kSocket:
      return "ソケット";
    case TNotAFile::kNone:
      break;
  }
  return "";
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (!ForceDirectories(p.substr(0, slash))) return false;
  }
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  return errno == EEXIST && DirectoryExists(p);
}

std::string CreateUniqueFolder(const std::string& parent, const std::string& name) {
  if (!ForceDirectories(parent)) {
    throw VorelError(TErrorKind::kOutput, "フォルダ " + PathForMessage(parent) +
                                              " を作成できません: " + ErrnoText(errno));
  }
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const std::string candidate = attempt == 0 ? name : name + "_" + std::to_string(attempt);
    std::string path = JoinPath(parent, candidate);
    if (::mkdir(path.c_str(), 0777) == 0) return path;
    if (errno != EEXIST) {
      throw VorelError(TErrorKind::kOutput, "フォルダ " + PathForMessage(path) +
                                                " を作成できません: " + ErrnoText(errno));
    }
  }
  throw VorelError(TErrorKind::kOutput,
                   "フォルダ " + PathForMessage(JoinPath(parent, name)) + " を作成できません");
}

std::optional<std::string> ResolveCaseInsensitive(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (PathExists(path)) return path;
  // Walk component by component, keeping each part that exists as written
  // and searching the folder for a case-insensitive match otherwise.
  std::string resolved;
  size_t pos = 0;
  if (path[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) {
      if (next == path.size()) break;
      continue;
    }
    std::string candidate = resolved.empty()         ? part
                            : resolved.back() == '/' ? resolved + part
                                                     : resolved + "/" + part;
    if (!PathExists(candidate)) {
      const std::string folder = resolved.empty() ? "." : resolved;
      DIR* dir = ::opendir(folder.c_str());
      if (dir == nullptr) return std::nullopt;
      const std::string want = AsciiLower(part);
      std::optional<std::string> found;
      while (dirent* e = ::readdir(dir)) {
        if (AsciiLower(e->d_name) == want) {
          found = e->d_name;
          break;
        }
      }
      ::closedir(dir);
      if (!found) return std::nullopt;
      candidate = resolved.empty()         ? *found
                  : resolved.back() == '/' ? resolved + *found
                                           : resolved + "/" + *found;
    }
    resolved = std::move(candidate);
    if (next == path.size()) break;
  }
  return resolved;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t max_bytes) {
  return ReadFileBytes(TUniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), path,
                       max_bytes);
}

std::vector<uint8_t> ReadFileBytes(TUniqueFd fd, const std::string& path, uint64_t max_bytes,
                                   size_t head_bytes, const HeadCheck& check_head) {
  std::vector<uint8_t> data;
  ReadFileBytesInto(std::move(fd), path, max_bytes, data, head_bytes, check_head);
  return data;
}

void ReadFileBytesInto(TUniqueFd fd, const std::string& path, uint64_t max_bytes,
                       std::vector<uint8_t>& data, size_t head_bytes, const HeadCheck& check_head) {
  data.clear();
  const std::string open_error = "ファイル " + PathForMessage(path) + " は開けません";
  if (fd.get() < 0) {
    // Only a file that is not there (or a refused name) is a plain failure;
    // running out of descriptors or memory, or a failing device, is not the
    // file's fault and must not pass for it.
    const int error = errno;
    if (!IsMissingFileErrno(error)) throw ResourceError(open_error + ": " + ErrnoText(error));
    throw VorelError(TErrorKind::kInputMissing, open_error);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw ResourceError(open_error + ": " + ErrnoText(errno));
  if (S_ISDIR(st.st_mode)) throw VorelError(TErrorKind::kInputMissing, open_error);
  if (!S_ISREG(st.st_mode)) {
    // FIFOs and devices are not picture files; reading them could block forever.
    throw VorelError(TErrorKind::kInputMissing,
                     open_error + ": " + NotAFileText(KindOfMode(st.st_mode)));
  }
  // The file is regular, so blocking reads are fine from here on.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_bytes)
    throw VorelError(TErrorKind::kBadInput, open_error + ": ファイルが大きすぎます");
  // Read straight into the buffer: first the head alone, so that a head
  // check can refuse the file before the rest is read or even reserved.
  size_t filled = 0;
  const auto read_up_to = [&](size_t want) {
    // Room for all of it is taken at once (doubling for a file that grows),
    // but cleared and read a slice at a time, with a look for a cancel
    // between slices: clearing a gigabyte alone would take a second.
    if (data.capacity() < want) data.reserve(std::max(want, 2 * data.capacity()));
    while (filled < want) {
      if (filled >= kReadSlice) ThrowIfCancelled();
      const size_t slice = std::min(want - filled, kReadSlice);
      if (data.size() < filled + slice) data.resize(filled + slice);
      const ssize_t n = ::read(fd.get(), data.data() + filled, slice);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw ResourceError(open_error + ": " + ErrnoText(errno));
      }
      if (n == 0) return false;  // the end, earlier than fstat said
      filled += static_cast<size_t>(n);
    }
    return true;
  };
  bool more = true;
  if (check_head) {
    more = read_up_to(static_cast<size_t>(std::min<uint64_t>(head_bytes, size)));
    check_head(data.data(), filled);
  }
  if (more) more = read_up_to(static_cast<size_t>(size));
  // A file that ends before the size fstat gave was cut while it was read,
  // or its device lost data: what arrived is not the file.
  if (!more) throw ResourceError(open_error + ": 読込が途中で終わりました");
  // A file that grew since fstat: read on while the bound allows.
  while (more) {
    if (filled + 1 > max_bytes) {
      uint8_t probe;
      const ssize_t n = ::read(fd.get(), &probe, 1);
      if (n > 0) throw VorelError(TErrorKind::kBadInput, open_error + ": ファイルが大きすぎます");
      break;
    }
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(max_bytes, static_cast<uint64_t>(filled) + (size_t{1} << 16)));
    more = read_up_to(want);
  }
  data.resize(filled);
}

void WriteFileBytes(const std::string& path, const void* data, size_t size) {
  const std::string dir = ExtractFileDir(path);
  const std::string name = ExtractFileName(path);
  if (name.empty())
    throw VorelError(TErrorKind::kOutput, "ファイル " + PathForMessage(path) + " を作成できません");
  // The folder is opened once, so the temporary file and the rename are
  // sure to happen in the same folder even if its path changes meanwhile.
  Fd folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    throw VorelError(TErrorKind::kOutput,
                     "ファイル " + PathForMessage(path) + " を作成できません: " + ErrnoText(errno));
  }
  ReplaceFileAt(folder.get(), name, path, data, size);
}

uint64_t FileBytesOnDisk(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

std::string PathForMessage(std::string_view path) {
  constexpr size_t kLongest = 4096;
  constexpr size_t kHead = 256;
  constexpr size_t kTail = 64;
  if (path.size() <= kLongest) return std::string(path);
  const auto continuation = [&](size_t i) {
    return (static_cast<uint8_t>(path[i]) & 0xC0) == 0x80;
  };
  size_t head = kHead;
  while (head > 0 && continuation(head)) --head;
  size_t tail = path.size() - kTail;
  while (tail < path.size() && continuation(tail)) ++tail;
  return std::string(path.substr(0, head)) + "…(" + std::to_string(path.size()) + " バイト)…" +
         std::string(path.substr(tail));
}

std::string ExtractFileDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

size_t ExtensionStart(std::string_view path, std::string_view separators) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return dot;
  const size_t separator = path.find_last_of(separators);
  if (separator != std::string_view::npos && separator > dot) return std::string_view::npos;
  return dot;
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

}  // namespace vorel
