/*
 * Puts the reason an output folder is refused into words, starting with label; an empty result
 * means no refusal.
 */
#include "commands/output_folder_check.h"

#include "common/file_system.h"

namespace vorel {

std::string CheckOutputFolder(const std::string& folder, std::string_view label) {
  const std::string name(label);
  if (folder.empty()) return name + "が指定されていません．";
  if (!DirectoryExists(folder)) {
    return name + " \"" + PathForMessage(folder) + "\" が見つかりません．";
  }
  return {};
}

}  // namespace vorel
