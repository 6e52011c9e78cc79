/*
 * Measures and compares command output on disk. PathBytes adds up file sizes, while SameFolders
 * compares sorted relative paths from FilesBelow before it reads any contents.
 */
#include "bench/folder_files.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/file_system.h"

namespace vorel::bench {

namespace fs = std::filesystem;

// A path that does not exist counts as 0 bytes.
uint64_t PathBytes(const std::string& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return fs::file_size(path, ec);
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(path, ec)) {
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  }
  return total;
}

namespace {

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), folder).string());
  }
  // Directory iteration has no fixed order, so the lists are comparable only once sorted.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

bool SameFolders(const std::string& a, const std::string& b) {
  const std::vector<std::string> fa = FilesBelow(a);
  if (fa.empty() || fa != FilesBelow(b)) return false;
  for (const std::string& f : fa) {
    // Only one pair of files is held in memory at a time.
    if (ReadFileBytes(a + "/" + f) != ReadFileBytes(b + "/" + f)) return false;
  }
  return true;
}

}  // namespace vorel::bench
