#include "encoder/archive_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "common/run_folder.h"
#include "common/text.h"
#include "common/zip_archive.h"
#include "definition/vorel_info.h"

namespace vorel {
namespace {

namespace fs = std::filesystem;

constexpr char kArchiveExtension[] = ".vorel";

struct TStagedFile {
  std::string name;
  uint64_t size = 0;
};

// The staging folder's regular files, listed through its descriptor: the
// definition first, then the parts by name.
std::vector<TStagedFile> StagedFiles(const TRunFolder& run) {
  const auto fail = [&](int error) {
    return VorelError(TErrorKind::kOutput, "フォルダ " + PathForMessage(run.Path()) +
                                               " を読めません: " + std::strerror(error));
  };
  const int fd = ::dup(run.Fd());
  if (fd < 0) throw fail(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    throw fail(error);
  }
  struct CloseDir {
    DIR* d;
    ~CloseDir() { ::closedir(d); }
  } close_dir{dir};
  ::rewinddir(dir);
  std::vector<TStagedFile> files;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    if (std::string_view(e->d_name) == kUnfinishedMarker) continue;  // the staging folder's mark
    if (::fstatat(run.Fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      files.push_back({e->d_name, static_cast<uint64_t>(st.st_size)});
    }
    errno = 0;
  }
  if (errno != 0) throw fail(errno);
  std::sort(files.begin(), files.end(), [](const TStagedFile& a, const TStagedFile& b) {
    const bool a_def = a.name == kDefinitionFileName;
    const bool b_def = b.name == kDefinitionFileName;
    return a_def != b_def ? a_def : a.name < b.name;
  });
  return files;
}

// Every member is there once, with its file's size, and reads back whole
// with its CRC.
void CheckArchive(const std::string& archive, const std::vector<TStagedFile>& files) {
  const TZipReader reader(archive);
  const std::vector<TZipMember>& members = reader.Members();
  const std::string fail = "アーカイブ " + PathForMessage(archive) + " の検査に失敗しました: ";
  if (members.size() != files.size())
    throw VorelError(TErrorKind::kOutput, fail + "メンバーの数が違います");
  for (size_t i = 0; i < files.size(); ++i) {
    if (members[i].Name != files[i].name || members[i].Size != files[i].size) {
      throw VorelError(TErrorKind::kOutput,
                       fail + PathForMessage(files[i].name) + " が書いた通りではありません");
    }
    reader.Check(i);
  }
}

// Moves from to dir/name without replacing anything there. False when
// something has that name.
bool MoveExclusive(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    throw VorelError(TErrorKind::kOutput, "ファイル " + PathForMessage(to) +
                                              " を作成できません: " + std::strerror(errno));
  }
  // A file system without the exclusive rename: a hard link is exclusive too.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw VorelError(TErrorKind::kOutput, "ファイル " + PathForMessage(to) +
                                              " を作成できません: " + std::strerror(errno));
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::string PackRunFolder(const TRunFolder& run, const std::string& parent,
                          const std::string& stem) {
  const std::vector<TStagedFile> files = StagedFiles(run);
  // The temporary archive lies in the staging folder, so that a run killed
  // while writing it leaves it only in a folder marked as unfinished, which
  // a later run removes; its name is no part's (the writer never replaces a
  // file), and the move to the final name stays on one file system.
  std::string temporary;
  for (int attempt = 0; temporary.empty(); ++attempt) {
    const std::string candidate =
        JoinPath(run.Path(), ".archive" + std::to_string(attempt) + ".vorel.tmp");
    if (!PathExists(candidate) || attempt >= 100000) temporary = candidate;
  }
  // The temporary archive goes unless it has been moved to its name.
  bool made = false;
  struct RemoveTemporary {
    const std::string& path;
    const bool& made;
    ~RemoveTemporary() {
      if (made) ::unlink(path.c_str());
    }
  } remove_temporary{temporary, made};
  {
    TZipWriter writer(temporary);
    made = true;
    writer.SetMemberTime(ArchiveMemberTime());
    for (const TStagedFile& f : files) {
      writer.AddFile(
          f.name, [&run, name = f.name] { return run.OpenFile(name); }, f.size,
          JoinPath(run.Path(), f.name), f.name == kDefinitionFileName);
    }
    writer.Commit();
  }
  CheckArchive(temporary, files);
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const std::string name =
        (attempt == 0 ? stem : stem + "_" + std::to_string(attempt)) + kArchiveExtension;
    std::string path = JoinPath(parent, name);
    if (MoveExclusive(temporary, path)) {
      made = false;
      return path;
    }
  }
  throw VorelError(TErrorKind::kOutput,
                   "ファイル " + PathForMessage(JoinPath(parent, stem + kArchiveExtension)) +
                       " を作成できません");
}

TEncodeResult RunArchiveEncode(const TEncodeSettings& settings) {
  TEncodeResult result;
  const std::string stem = RunFolderName("Vorel");
  TRunFolder staging = TRunFolder::CreateUnfinished(settings.OutputFolder, stem);
  // The staging folder goes in every case, whatever it holds then.
  struct DiscardStaging {
    TRunFolder& run;
    ~DiscardStaging() { run.Discard(); }
  } discard{staging};
  result.Completed =
      EncodePictures(settings.Inputs, staging, settings.Match, settings.CutOff, settings.Save,
                     &result, settings.Limits, settings.TreeNames, settings.DigestInputs);
  if (!result.Completed) return result;
  result.RunFolder = PackRunFolder(staging, settings.OutputFolder, stem);
  result.OutputBytes = FileBytesOnDisk(result.RunFolder);
  return result;
}

}  // namespace vorel
