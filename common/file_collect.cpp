#include "common/file_collect.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/file_system.h"
#include "common/text.h"

namespace vorel {
namespace {

void SearchFolder(const std::string& folder, std::vector<std::string>& list, bool with_subfolders) {
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be searched adds nothing, as an empty one does.
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = JoinPath(folder, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (with_subfolders) SearchFolder(path, list, with_subfolders);
      continue;
    }
    // A link to a folder is neither searched (a link loop would never end)
    // nor listed; a link to a file, or a broken link, is listed like a file.
    if (S_ISLNK(st.st_mode) && DirectoryExists(path)) continue;
    list.push_back(path);
  }
  ::closedir(dir);
}

}  // namespace

bool IsPictureFile(const std::string& path) {
  const size_t dot = ExtensionStart(path);
  const std::string ext = dot == std::string::npos ? "" : AsciiLower(path.substr(dot));
  return ext == ".bmp" || ext == ".jpg" || ext == ".png" || ext == ".jxl" || ext == ".webp";
}

bool CollectFiles(const std::string& folder, std::vector<std::string>& list, bool with_subfolders) {
  if (!DirectoryExists(folder)) return false;
  SearchFolder(folder, list, with_subfolders);
  // Case is ignored first; byte order then settles names that differ only in
  // case, so the order never depends on the order of the folder entries.
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    const std::string la = AsciiLower(a);
    const std::string lb = AsciiLower(b);
    if (la != lb) return la < lb;
    return a < b;
  });
  return true;
}

std::vector<std::string> ExpandPictureInputs(const std::vector<std::string>& paths,
                                             bool with_subfolders) {
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    std::vector<std::string> found;
    if (CollectFiles(path, found, with_subfolders)) {
      for (std::string& file : found) {
        if (IsPictureFile(file)) out.push_back(std::move(file));
      }
    } else if (IsPictureFile(path)) {
      out.push_back(path);
    }
  }
  return out;
}

}  // namespace vorel
