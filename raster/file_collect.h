// Collecting picture files from folders, for a drop onto the input list and
// for the CLI's encode alike.
#ifndef VOREL_RASTER_FILE_COLLECT_H_
#define VOREL_RASTER_FILE_COLLECT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vorel {

// True when the path's extension is one of a picture type's (picture_file.h):
// ".bmp", ".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".jxl" or ".webp", in any
// ASCII case.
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

// What the paths named for an encode stand for, with everything that was
// not taken, so that nothing is passed over without a word.
struct TPictureInputs {
  // The pictures, as ExpandPictureInputs gives them.
  std::vector<std::string> Pictures;
  // For each picture, the name a set records for it when it came from a
  // named folder with with_subfolders: the folder's own name, then the path
  // beneath it, joined with "\" (assets\chara1\face\smile.png for
  // assets/chara1/face/smile.png under the named assets). Empty otherwise:
  // the usual last folder and file name then apply.
  std::vector<std::string> TreeNames;
  // Named paths that are neither a folder nor a picture file by name.
  std::vector<std::string> NotPictures;
  // Folders, named or beneath a named one, that could not be searched whole,
  // each with the system's reason: "path: reason".
  std::vector<std::string> UnreadableFolders;
  // Files found in folders that are not pictures by name, passed over.
  int32_t SkippedFiles = 0;
};
TPictureInputs CollectPictureInputs(const std::vector<std::string>& paths, bool with_subfolders);

}  // namespace vorel

#endif  // VOREL_RASTER_FILE_COLLECT_H_
