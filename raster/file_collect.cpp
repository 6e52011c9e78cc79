#include "raster/file_collect.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/file_system.h"
#include "common/text.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

// Folders that could not be searched whole go to unreadable as "path:
// reason" when it is given; otherwise such a folder adds what it could, as
// an empty one adds nothing.
void SearchFolder(const std::string& folder, std::vector<std::string>& list, bool with_subfolders,
                  std::vector<std::string>* unreadable) {
  const auto fault = [&](const std::string& path, int error) {
    if (unreadable != nullptr) unreadable->push_back(path + ": " + std::strerror(error));
  };
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    fault(folder, errno);
    return;
  }
  bool entry_fault = false;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) fault(folder, errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = JoinPath(folder, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      // A folder that may be listed but not entered names its files
      // without letting them be read.
      if (!entry_fault) fault(folder, errno);
      entry_fault = true;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (with_subfolders) SearchFolder(path, list, with_subfolders, unreadable);
      continue;
    }
    // A link to a folder is neither searched (a link loop would never end)
    // nor listed; a link to a file, or a broken link, is listed like a file.
    if (S_ISLNK(st.st_mode) && DirectoryExists(path)) continue;
    list.push_back(path);
  }
  ::closedir(dir);
}

void SortIgnoringCase(std::vector<std::string>& list) {
  // Case is ignored first; byte order then settles names that differ only in
  // case, so the order never depends on the order of the folder entries.
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    const std::string la = AsciiLower(a);
    const std::string lb = AsciiLower(b);
    if (la != lb) return la < lb;
    return a < b;
  });
}

// The name a tree picture is recorded under: the named folder's own name,
// then the path beneath it, with "\" between the parts.
std::string TreeName(const std::string& folder, const std::string& file) {
  std::string top = folder;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  std::string name = ExtractFileName(top);
  std::string rest = file.substr(std::min(file.size(), top.size()));
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return name.empty() ? rest : name + '\\' + rest;
}

}  // namespace

bool IsPictureFile(const std::string& path) {
  const size_t dot = ExtensionStart(path);
  return dot != std::string::npos && PictureTypeForExtension(path.substr(dot)) != nullptr;
}

bool CollectFiles(const std::string& folder, std::vector<std::string>& list, bool with_subfolders) {
  if (!DirectoryExists(folder)) return false;
  SearchFolder(folder, list, with_subfolders, nullptr);
  SortIgnoringCase(list);
  return true;
}

TPictureInputs CollectPictureInputs(const std::vector<std::string>& paths, bool with_subfolders) {
  TPictureInputs out;
  for (const std::string& path : paths) {
    if (DirectoryExists(path)) {
      std::vector<std::string> found;
      SearchFolder(path, found, with_subfolders, &out.UnreadableFolders);
      SortIgnoringCase(found);
      for (std::string& file : found) {
        if (!IsPictureFile(file)) {
          ++out.SkippedFiles;
          continue;
        }
        out.TreeNames.push_back(with_subfolders ? TreeName(path, file) : std::string());
        out.Pictures.push_back(std::move(file));
      }
    } else if (IsPictureFile(path)) {
      out.Pictures.push_back(path);
      out.TreeNames.emplace_back();
    } else {
      out.NotPictures.push_back(path);
    }
  }
  return out;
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
