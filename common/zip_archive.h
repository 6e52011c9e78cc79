// ZIP archives through libzip: reading the members of an archive that anyone
// may have made, and writing one from files on disk.
//
// Reading trusts nothing the archive says. The central directory is checked
// against every local header when the archive is opened, a member is read
// only up to a bound the caller gives, and a member whose data does not
// match its recorded size or CRC fails. Encrypted members are listed but
// never read. Member names are UTF-8; a name that is not (Japanese Windows
// tools store CP932 without saying so) is read as CP932.
#ifndef VOREL_COMMON_ZIP_ARCHIVE_H_
#define VOREL_COMMON_ZIP_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace vorel {

struct TZipMember {
  std::string Name;    // as stored, in UTF-8
  uint64_t Size = 0;   // the uncompressed size the archive claims
  int32_t Method = 0;  // compression: 0 stored, 8 deflated, ...
  bool Encrypted = false;
  bool Directory = false;  // the name ends with "/"
};

// The name of a member as a relative path with "/" separators: "\" counts
// as a separator too, and empty and "." components are dropped. Returns ""
// for a name that could reach outside the folder it is unpacked into: one
// with a ".." component, an absolute one, or one with a drive prefix
// ("C:", "C:\x"). Such members are never used.
std::string SafeMemberPath(std::string_view name);

class TZipReader {
 public:
  // Opens the archive at path. Raises VorelError
  // "アーカイブ <path> を開けません: <reason>" when it is missing, is no ZIP
  // archive, or its directory is damaged, truncated or inconsistent with
  // the members' own headers.
  explicit TZipReader(const std::string& path);
  // The same on bytes in memory; shown_name stands for the path in errors.
  TZipReader(std::string bytes, const std::string& shown_name);
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  const std::vector<TZipMember>& Members() const { return members_; }
  const std::string& ShownName() const { return shown_name_; }

  // The whole content of member i. Raises VorelError
  // "アーカイブ <path> の <name> を読めません: <reason>" when the member is
  // encrypted, claims more than max_bytes, uses a compression method libzip
  // lacks, or its data is damaged: a CRC mismatch, or data that ends before
  // or runs on after the claimed size. Safe to call from several threads;
  // the reads take turns.
  std::vector<uint8_t> Read(size_t i, uint64_t max_bytes) const;
  // The first head_bytes bytes of member i (fewer when it holds fewer),
  // inflating no more than that: enough for a picture's header. The rest
  // of the member is not checked. Raises as Read does.
  std::vector<uint8_t> ReadHead(size_t i, size_t head_bytes) const;
  // Reads member i through without keeping it, with Read's checks.
  void Check(size_t i) const;

 private:
  struct Archive;
  void ListMembers();
  // Feeds member i to sink; a sink returning false stops the reading there,
  // without the checks of the whole member's size and CRC.
  template <typename Sink>
  void ReadInto(size_t i, uint64_t max_bytes, Sink&& sink) const;

  std::string shown_name_;
  std::string bytes_;  // the archive itself when read from memory
  std::unique_ptr<Archive> archive_;
  std::vector<TZipMember> members_;
  mutable std::mutex mutex_;
};

// Writes a new archive at path from files on disk, through a temporary file
// beside it that libzip renames into place when the archive is complete.
// Nothing is written before Commit; a writer destroyed without Commit (or
// after a failed one) leaves no file at path.
class TZipWriter {
 public:
  // Raises VorelError "アーカイブ <path> を作成できません: <reason>", also
  // when something exists at path already.
  explicit TZipWriter(const std::string& path);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Adds a file's content as member name: deflated, or stored as it is.
  // open opens the file for reading when Commit writes the member (an
  // invalid descriptor, errno set, fails the Commit), and the file is
  // closed right after, so only one is open at a time; size is what the
  // file holds, and a file that reads otherwise fails the Commit too.
  // shown names the file in errors.
  void AddFile(const std::string& name, std::function<TUniqueFd()> open, uint64_t size,
               const std::string& shown, bool deflate);
  // The same for the file at path.
  void AddFile(const std::string& name, const std::string& path, bool deflate);
  // The time, in seconds since 1970, that the members added from now on
  // carry, as UTC (the time of the writer's making by default). Every member
  // is a regular file of mode 0644, so the same files at the same time give
  // the same bytes.
  void SetMemberTime(int64_t seconds) { member_time_ = seconds; }
  // Writes the archive. Raises VorelError as the constructor does.
  void Commit();

 private:
  struct Archive;
  std::string path_;
  std::unique_ptr<Archive> archive_;
  int64_t member_time_;
};

// The time an archive's members carry: SOURCE_DATE_EPOCH when it is set to
// a number of seconds, so that builds are reproducible, and now otherwise.
int64_t ArchiveMemberTime();

}  // namespace vorel

#endif  // VOREL_COMMON_ZIP_ARCHIVE_H_
