// Collecting picture files from folders, for a drop onto the input list and
// for the CLI's encode alike.
#ifndef VOREL_COMMON_FILE_COLLECT_H_
#define VOREL_COMMON_FILE_COLLECT_H_

#include <string>
#include <vector>

namespace vorel {

// True when the path's extension, ASCII lower-cased, is ".bmp", ".jpg", ".png",
// ".jxl" or ".webp".
bool IsPictureFile(const std::string& path);

// When folder exists: appends the paths of its files (hidden ones too), and
// of its sub-folders' files when with_subfolders is set, then sorts the whole
// list by full path ignoring case, and returns true. Links to folders are
// not followed. Otherwise returns false and leaves list alone.
bool CollectFiles(const std::string& folder, std::vector<std::string>& list, bool with_subfolders);

// The pictures that the given paths stand for, path by path in the order
// given: a folder gives its picture files (and its sub-folders' with
// with_subfolders), sorted as CollectFiles sorts them; any other path is
// kept, as given, when it has a picture extension, whether or not it exists.
// What a drop onto the input list adds, and what vorel encode encodes.
std::vector<std::string> ExpandPictureInputs(const std::vector<std::string>& paths,
                                             bool with_subfolders);

}  // namespace vorel

#endif  // VOREL_COMMON_FILE_COLLECT_H_
