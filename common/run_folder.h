// The run folder of an encode or a decode, held by its descriptor from the
// moment it is made.
//
// The run folder lies in a folder the user chose, which others may be able to
// write in. Someone there can rename the run folder away while the run goes
// on and put a link to another folder under its name. A run that reopened its
// folder by path for each file would then write through that link. A
// TRunFolder never does: it makes the folder with an exclusive mkdir, opens it
// with O_DIRECTORY | O_NOFOLLOW, checks that what it opened is the folder just
// made (same device and inode as the entry mkdir left), and from then on
// reaches every file and sub-folder relative to that descriptor, without
// following any link below it (common/beneath_root.h: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or a component walk with O_NOFOLLOW
// where openat2 is missing). Whatever happens to the folder's path, every
// file the run writes lands in the folder it made, or the write fails.
//
// A decode saves a picture:
//   TRunFolder run = TRunFolder::Create(output_folder, RunFolderName("Vorel_Decode"));
//   run.MakeFolders(ExtractFileDir(name));
//   run.WriteFile(name, bytes.data(), bytes.size());
// and a run that must leave nothing behind (cancelled, failed before its
// first file) calls run.Discard() or run.RemoveIfEmpty().
//
// relative arguments are paths below the folder with "/" separators, as in
// common/beneath_root.h: never absolute, no ".." component. Path() is for
// texts only: messages, the printed result. The const calls may run on
// several threads at once; Discard and RemoveIfEmpty may not overlap others.
#ifndef VOREL_COMMON_RUN_FOLDER_H_
#define VOREL_COMMON_RUN_FOLDER_H_

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace vorel {

// The file that marks an unfinished run folder as a run's own.
inline constexpr char kUnfinishedMarker[] = ".vorel-unfinished";
inline constexpr char kUnfinishedSuffix[] = ".unfinished";

class TRunFolder {
 public:
  // Holds nothing; every call but the assignments fails.
  TRunFolder() = default;
  TRunFolder(TRunFolder&&) = default;
  TRunFolder& operator=(TRunFolder&&) = default;

  // Makes the folder parent/name, or parent/name_1, name_2, ... when the name
  // is taken, so a run never writes into a folder made by another; parent and
  // its missing parents are made first (links in parent's own path are
  // followed: that path is the user's choice). Raises VorelError
  // "フォルダ <path> を作成できません: <reason>" when it cannot be made, or
  // when what is found under the name right after mkdir is not the folder
  // mkdir made (the folder was swapped in that moment).
  static TRunFolder Create(const std::string& parent, const std::string& name);

  // A run folder made under a name that says it is unfinished,
  // parent/<name>.unfinished (or <name>.unfinished_1, ...), as Create makes
  // it. It holds the marker file kUnfinishedMarker, locked with flock for
  // as long as this object (or the one it is moved into) lives, so another
  // run can tell a folder left by a killed run from one still being
  // written. Publish moves it to its final name once it is complete.
  static TRunFolder CreateUnfinished(const std::string& parent, const std::string& name);

  // Moves a folder from CreateUnfinished to parent/<name>, or <name>_1,
  // <name>_2, ... when that is taken, never replacing anything, and removes
  // its marker. The descriptor stays, and Path() names the final place.
  // Raises VorelError "フォルダ <path> を作成できません: <reason>".
  void Publish();

  // Removes the unfinished folders that killed runs left in parent: those
  // named <something>.unfinished[_N] holding a marker that no live process
  // has locked, unchanged for a minute. Anything else is left alone. Never
  // raises; returns how many were removed.
  static int RemoveAbandoned(const std::string& parent);

  // Holds an existing folder of the caller's own, opened by path (links in
  // the path followed). Discard and RemoveIfEmpty then empty it but never
  // remove it. Never raises: a folder that cannot be opened gives one that is
  // not valid(), whose writes raise with the open's reason and whose other
  // calls fail, as writes into that path would have.
  static TRunFolder Open(const std::string& path);

  bool valid() const { return fd_.valid(); }
  const std::string& Path() const { return path_; }
  int Fd() const { return fd_.get(); }

  // True when an entry of any kind (a dangling link included) is at relative.
  bool Exists(std::string_view relative) const;
  // Makes every missing folder of relative; false when one is a link or a
  // file or cannot be made (ForceDirectoriesBeneath).
  bool MakeFolders(std::string_view relative) const;
  // Writes a whole file through a temporary one renamed into place
  // (WriteFileBeneath); the folders on the way must exist. Raises VorelError
  // "ファイル <Path()>/<relative> を作成できません: <reason>".
  void WriteFile(std::string_view relative, const void* data, size_t size) const;
  // Opens a file for reading (OpenFileBeneath); invalid with errno on failure.
  TUniqueFd OpenFile(std::string_view relative) const;
  // Removes the folder relative and its parents below the run folder while
  // they are empty (RemoveEmptyFoldersBeneath).
  bool RemoveEmptyFolders(std::string_view relative) const;

  // The sizes of the regular files directly in the folder, added up.
  uint64_t FileBytes() const;
  // True when the folder holds no entry at all.
  bool IsEmpty() const;

  // Removes the folder when it is empty. Returns true when it is gone. The
  // folder is removed by its name in its parent only while that name still
  // leads to the folder made; a folder swapped away is left where it went.
  // A folder from Open is never removed. The descriptor is closed either way.
  bool RemoveIfEmpty();
  // Removes everything in the folder, sub-folders included, without following
  // any link (a link is removed, never what it points to), then the folder
  // itself as RemoveIfEmpty does. Returns true when all is gone. Never raises.
  bool Discard();

 private:
  TRunFolder(TUniqueFd parent, std::string name, TUniqueFd fd, std::string path, bool made);
  // Closes the descriptors; removes the folder first when it is empty and
  // still under its name.
  bool RemoveSelf();

  TUniqueFd parent_;  // the folder the run folder was made in (Create only)
  std::string name_;
  TUniqueFd fd_;
  std::string path_;
  bool made_ = false;
  TUniqueFd marker_;        // the locked marker of an unfinished folder
  std::string final_name_;  // the name Publish gives it
  int open_error_ = EBADF;  // why fd_ is invalid
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace vorel

#endif  // VOREL_COMMON_RUN_FOLDER_H_
