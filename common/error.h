// The one exception type of the core. Every failure the core reports carries
// a user-facing text; callers add context as the error travels upward.
#ifndef VOREL_COMMON_ERROR_H_
#define VOREL_COMMON_ERROR_H_

#include <stdexcept>
#include <string>

namespace vorel {

class VorelError : public std::runtime_error {
 public:
  explicit VorelError(const std::string& text) : std::runtime_error(text) {}
};

// A failure of the system rather than of the input: descriptors, memory or
// threads ran out, a device failed, a read came back short. It never stands
// for a missing or damaged input; whoever meets one ends the run with its
// text, which carries the system's reason.
class ResourceError : public VorelError {
 public:
  explicit ResourceError(const std::string& text) : VorelError(text) {}
};

// True for the errno values that say a file is not there or that its name
// was refused (no such file, a file or link where a folder should be, a
// name that leaves its folder or is too long). Any other failure to open
// or read a file is the system's: a ResourceError.
bool IsMissingFileErrno(int error);

// The owning lists' out-of-range error: "リストのインデックスが範囲を超えています (N)".
class ListIndexError : public VorelError {
 public:
  explicit ListIndexError(long long index);
};

}  // namespace vorel

#endif  // VOREL_COMMON_ERROR_H_
