#include "common/error.h"

#include <cerrno>

namespace vorel {

bool IsMissingFileErrno(int error) {
  switch (error) {
    case ENOENT:        // no such file
    case ENOTDIR:       // a file where a folder of the path should be
    case ELOOP:         // a link, never followed below a set's folder
    case EXDEV:         // a path that would leave the folder (openat2 RESOLVE_BENEATH)
    case EINVAL:        // a name refused before it was opened
    case ENAMETOOLONG:  // a name no file can have
    case EISDIR:        // a folder under the name
    case ENXIO:         // a device or socket under the name
      return true;
    default:
      return false;
  }
}

ListIndexError::ListIndexError(long long index)
    : VorelError("リストのインデックスが範囲を超えています (" + std::to_string(index) + ")") {}

}  // namespace vorel
