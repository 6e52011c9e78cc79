#include "common/error.h"

#include <cerrno>

#include "common/cancel.h"

namespace vorel {

const char* ErrorKindName(TErrorKind kind) {
  switch (kind) {
    case TErrorKind::kInputMissing:
      return "kInputMissing";
    case TErrorKind::kBadInput:
      return "kBadInput";
    case TErrorKind::kResource:
      return "kResource";
    case TErrorKind::kOutput:
      return "kOutput";
    case TErrorKind::kCancelled:
      return "kCancelled";
    case TErrorKind::kUsage:
      return "kUsage";
    case TErrorKind::kInternal:
      return "kInternal";
  }
  return "?";
}

bool EndsTheRun(const VorelError& error) {
  return dynamic_cast<const ResourceError*>(&error) != nullptr ||
         dynamic_cast<const CancelledError*>(&error) != nullptr;
}

void ThrowWithContext(const std::string& context, const VorelError& error) {
  if (dynamic_cast<const CancelledError*>(&error) != nullptr) throw CancelledError();
  if (dynamic_cast<const ResourceError*>(&error) != nullptr) {
    throw ResourceError(context + error.what());
  }
  throw VorelError(error.Kind(), context + error.what());
}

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

ListIndexError::ListIndexError(long long index, TErrorKind kind)
    : VorelError(kind, "リストのインデックスが範囲を超えています (" + std::to_string(index) + ")") {
}

}  // namespace vorel
