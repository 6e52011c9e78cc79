#include "common/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <unordered_set>
#include <utility>

#include "common/cancel.h"
#include "common/codepage.h"
#include "common/error.h"
#include "common/file_system.h"

namespace vorel {
namespace {

std::string LibzipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// libzip's errors that come from the system (a read or seek of the archive
// failed, memory ran out) rather than from the archive's content.
bool IsSystemZipError(int code) {
  switch (code) {
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY:
    case ZIP_ER_OPEN:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_CLOSE:
      return true;
    default:
      return false;
  }
}

// Raises the error text as a ResourceError when libzip's code is the
// system's, else as a VorelError: kInputMissing for an archive that is not
// there, kBadInput for one that is no archive or is damaged.
[[noreturn]] void ThrowZipError(int code, const std::string& text) {
  if (IsSystemZipError(code)) throw ResourceError(text);
  throw VorelError(code == ZIP_ER_NOENT ? TErrorKind::kInputMissing : TErrorKind::kBadInput, text);
}

std::string MemberName(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return std::string();
  std::string name(raw);
  return IsValidUtf8(name) ? name : Cp932ToUtf8(name);
}

// The first member name that an archive holds twice, or "" when there is
// none (or the archive cannot be read without the consistency checks).
// libzip refuses such an archive only with "File already exists".
std::string TwiceNamedMember(zip_t* archive) {
  if (archive == nullptr) return std::string();
  std::unordered_set<std::string> seen;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw != nullptr && !seen.insert(raw).second) {
      return MemberName(archive, static_cast<zip_uint64_t>(i));
    }
  }
  return std::string();
}

// The reason an archive could not be opened: libzip's, or for two members
// of one name, which those are.
std::string OpenFailure(int code, const std::string& libzip_text,
                        const std::function<zip_t*()>& open_unchecked) {
  if (code == ZIP_ER_EXISTS) {
    zip_t* loose = open_unchecked();
    const std::string name = TwiceNamedMember(loose);
    if (loose != nullptr) zip_discard(loose);
    if (!name.empty()) return "同じ名前のメンバー " + PathForMessage(name) + " が2つあります";
  }
  return libzip_text;
}

// libzip's cancel hook: a cancelled command stops writing the archive.
int CancelWriting(zip_t*, void*) { return CancelRequested() ? 1 : 0; }

// A member's data as libzip reads it while it writes the archive: the file
// is opened when its member is written and closed after it, so a set of
// thousands of parts never holds more than one of them open.
struct TLazyFile {
  std::function<TUniqueFd()> open;
  uint64_t size = 0;
  TUniqueFd fd;
  uint64_t done = 0;  // bytes read since the open
  zip_error_t error;
};

zip_int64_t LazyFileSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* f = static_cast<TLazyFile*>(state);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN:
      f->fd = f->open();
      if (!f->fd.valid()) {
        zip_error_set(&f->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      f->done = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      ssize_t n;
      do {
        n = ::read(f->fd.get(), data, static_cast<size_t>(std::min<zip_uint64_t>(length, 1 << 30)));
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        zip_error_set(&f->error, ZIP_ER_READ, errno);
        return -1;
      }
      f->done += static_cast<uint64_t>(n);
      // A file that changed since its size was taken is not written.
      if (f->done > f->size || (n == 0 && f->done != f->size)) {
        zip_error_set(&f->error, ZIP_ER_INCONS, 0);
        return -1;
      }
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      f->fd = TUniqueFd();
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) {
        zip_error_set(&f->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = f->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&f->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&f->error);
      delete f;
      return 0;
    default:
      zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

std::string SafeMemberPath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::string();
  if (name.size() >= 2 && name[1] == ':') return std::string();  // "C:" and "C:\x"
  std::string out;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = name.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::string();
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

struct TZipReader::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

TZipReader::TZipReader(const std::string& path)
    : shown_name_(PathForMessage(path)), archive_(std::make_unique<Archive>()) {
  // A FIFO would block libzip's open, and a device is no archive.
  if (const TNotAFile kind = NotAFileKind(path); kind != TNotAFile::kNone) {
    throw VorelError(TErrorKind::kInputMissing,
                     "アーカイブ " + shown_name_ + " を開けません: " + NotAFileText(kind));
  }
  int code = 0;
  archive_->zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive_->zip == nullptr) {
    const std::string reason = OpenFailure(code, LibzipErrorText(code), [&] {
      int ignored = 0;
      return zip_open(path.c_str(), ZIP_RDONLY, &ignored);
    });
    ThrowZipError(code, "アーカイブ " + shown_name_ + " を開けません: " + reason);
  }
  ListMembers();
}

TZipReader::TZipReader(std::string bytes, const std::string& shown_name)
    : shown_name_(PathForMessage(shown_name)),
      bytes_(std::move(bytes)),
      archive_(std::make_unique<Archive>()) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
  if (source != nullptr) {
    archive_->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive_->zip == nullptr) zip_source_free(source);
  }
  if (archive_->zip == nullptr) {
    const int code = zip_error_code_zip(&error);
    const std::string text = OpenFailure(code, zip_error_strerror(&error), [&]() -> zip_t* {
      zip_source_t* again = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, nullptr);
      if (again == nullptr) return nullptr;
      zip_t* loose = zip_open_from_source(again, ZIP_RDONLY, nullptr);
      if (loose == nullptr) zip_source_free(again);
      return loose;
    });
    zip_error_fini(&error);
    ThrowZipError(code, "アーカイブ " + shown_name_ + " を開けません: " + text);
  }
  zip_error_fini(&error);
  ListMembers();
}

TZipReader::~TZipReader() = default;

void TZipReader::ListMembers() {
  const zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
  if (count < 0) {
    throw VorelError(TErrorKind::kBadInput,
                     "アーカイブ " + shown_name_ + " を開けません: " + zip_strerror(archive_->zip));
  }
  members_.reserve(static_cast<size_t>(std::min<zip_int64_t>(count, 1 << 20)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_->zip, index, ZIP_FL_ENC_RAW, &st) != 0) {
      throw VorelError(TErrorKind::kBadInput, "アーカイブ " + shown_name_ +
                                                  " を開けません: " + zip_strerror(archive_->zip));
    }
    TZipMember m;
    m.Name = MemberName(archive_->zip, index);
    m.Size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    m.Method = (st.valid & ZIP_STAT_COMP_METHOD) != 0 ? st.comp_method : 0;
    m.Encrypted =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
    m.Directory = !m.Name.empty() && m.Name.back() == '/';
    members_.push_back(std::move(m));
  }
}

template <typename Sink>
void TZipReader::ReadInto(size_t i, uint64_t max_bytes, Sink&& sink) const {
  const TZipMember& m = members_.at(i);
  const std::string fail =
      "アーカイブ " + shown_name_ + " の " + PathForMessage(m.Name) + " を読めません: ";
  if (m.Encrypted) throw VorelError(TErrorKind::kBadInput, fail + "暗号化されています");
  if (m.Size > max_bytes) {
    throw VorelError(TErrorKind::kBadInput, fail + "大きさ " + std::to_string(m.Size) +
                                                " バイトが上限の " + std::to_string(max_bytes) +
                                                " バイトを超えます");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(i), 0);
  if (file == nullptr) {
    ThrowZipError(zip_error_code_zip(zip_get_error(archive_->zip)),
                  fail + zip_strerror(archive_->zip));
  }
  struct Closer {
    zip_file_t* f;
    ~Closer() {
      if (f != nullptr) zip_fclose(f);
    }
  } closer{file};
  uint8_t buf[1 << 16];
  uint64_t done = 0;
  for (;;) {
    // A member is inflated a block at a time, with a look for a cancel
    // between two.
    if (done > 0) ThrowIfCancelled();
    // One byte beyond the claim is asked for, so that data running on is seen.
    const uint64_t want = std::min<uint64_t>(sizeof buf, m.Size - done + 1);
    const zip_int64_t n = zip_fread(file, buf, want);
    if (n < 0) {
      ThrowZipError(zip_error_code_zip(zip_file_get_error(file)), fail + zip_file_strerror(file));
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
    if (done > m.Size)
      throw VorelError(TErrorKind::kBadInput, fail + "データが記録された大きさより長く続きます");
    if (!sink(buf, static_cast<size_t>(n))) return;
  }
  if (done != m.Size)
    throw VorelError(TErrorKind::kBadInput, fail + "データが記録された大きさより短く終わります");
  closer.f = nullptr;
  if (const int code = zip_fclose(file); code != 0)
    ThrowZipError(code, fail + LibzipErrorText(code));
}

std::vector<uint8_t> TZipReader::Read(size_t i, uint64_t max_bytes) const {
  std::vector<uint8_t> out;
  // Memory follows the data that arrives, not the claim, so a short member
  // claiming much costs little.
  constexpr uint64_t kMostReserved = UINT64_C(1) << 24;
  out.reserve(static_cast<size_t>(std::min({members_.at(i).Size, max_bytes, kMostReserved})));
  ReadInto(i, max_bytes, [&](const uint8_t* data, size_t n) {
    out.insert(out.end(), data, data + n);
    return true;
  });
  return out;
}

std::vector<uint8_t> TZipReader::ReadHead(size_t i, size_t head_bytes) const {
  std::vector<uint8_t> out;
  ReadInto(i, UINT64_MAX, [&](const uint8_t* data, size_t n) {
    out.insert(out.end(), data, data + std::min(n, head_bytes - out.size()));
    return out.size() < head_bytes;
  });
  return out;
}

void TZipReader::Check(size_t i) const {
  ReadInto(i, UINT64_MAX, [](const uint8_t*, size_t) { return true; });
}

namespace {

struct TDosTime {
  zip_uint16_t time;
  zip_uint16_t date;
};

// DOS times run from 1980 to 2107 in steps of two seconds; a time outside
// is held to the nearest end.
TDosTime ToDosTime(int64_t seconds) {
  constexpr int64_t kFirst = 315532800;  // 1980-01-01 00:00:00 UTC
  constexpr int64_t kLast = 4354819198;  // 2107-12-31 23:59:58 UTC
  const auto clamped = static_cast<time_t>(std::clamp(seconds, kFirst, kLast));
  struct tm t {};
  ::gmtime_r(&clamped, &t);
  return {static_cast<zip_uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2)),
          static_cast<zip_uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday)};
}

}  // namespace

struct TZipWriter::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

TZipWriter::TZipWriter(const std::string& path)
    : path_(path), archive_(std::make_unique<Archive>()), member_time_(::time(nullptr)) {
  int code = 0;
  archive_->zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (archive_->zip == nullptr) {
    throw VorelError(TErrorKind::kOutput, "アーカイブ " + PathForMessage(path_) +
                                              " を作成できません: " + LibzipErrorText(code));
  }
  zip_register_cancel_callback_with_state(archive_->zip, CancelWriting, nullptr, nullptr);
}

TZipWriter::~TZipWriter() = default;

void TZipWriter::AddFile(const std::string& name, const std::string& path, bool deflate) {
  struct stat st {};
  const bool there = ::stat(path.c_str(), &st) == 0;
  AddFile(
      name, [path] { return TUniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); },
      there ? static_cast<uint64_t>(st.st_size) : 0, path, deflate);
}

void TZipWriter::AddFile(const std::string& name, std::function<TUniqueFd()> open, uint64_t size,
                         const std::string& shown, bool deflate) {
  const std::string fail = "アーカイブ " + PathForMessage(path_) + " を作成できません: ";
  if (archive_->zip == nullptr)
    throw VorelError(TErrorKind::kInternal, fail + "書込は終わっています");
  zip_t* zip = archive_->zip;
  auto* state = new TLazyFile{std::move(open), size, TUniqueFd(), 0, {}};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(zip, LazyFileSource, state);
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
    throw VorelError(TErrorKind::kOutput, fail + PathForMessage(shown) + ": " + zip_strerror(zip));
  }
  const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw VorelError(TErrorKind::kOutput, fail + PathForMessage(name) + ": " + zip_strerror(zip));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  const int set = deflate ? zip_set_file_compression(zip, at, ZIP_CM_DEFLATE, 9)
                          : zip_set_file_compression(zip, at, ZIP_CM_STORE, 0);
  if (set != 0)
    throw VorelError(TErrorKind::kOutput, fail + PathForMessage(name) + ": " + zip_strerror(zip));
  // A regular file, rw-r--r--, as unzip should make it, and the member time
  // in DOS form from UTC, so the bytes do not hang on the time zone.
  constexpr zip_uint32_t kRegularFile0644 = 0100644;
  const TDosTime when = ToDosTime(member_time_);
  if (zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) != 0 ||
      zip_file_set_dostime(zip, at, when.time, when.date, 0) != 0) {
    throw VorelError(TErrorKind::kOutput, fail + PathForMessage(name) + ": " + zip_strerror(zip));
  }
}

int64_t ArchiveMemberTime() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && seconds >= 0) return seconds;
  }
  return ::time(nullptr);
}

void TZipWriter::Commit() {
  const std::string fail = "アーカイブ " + PathForMessage(path_) + " を作成できません: ";
  if (archive_->zip == nullptr)
    throw VorelError(TErrorKind::kInternal, fail + "書込は終わっています");
  if (zip_close(archive_->zip) == 0) {
    archive_->zip = nullptr;
    return;
  }
  const int code = zip_error_code_zip(zip_get_error(archive_->zip));
  const std::string text = zip_strerror(archive_->zip);
  zip_discard(archive_->zip);
  archive_->zip = nullptr;
  if (code == ZIP_ER_CANCELLED) throw CancelledError();
  throw VorelError(TErrorKind::kOutput, fail + text);
}

}  // namespace vorel
