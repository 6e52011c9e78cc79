// The one exception type of the core. Every failure the core reports carries
// a user-facing text and a kind: the text is what the user reads, the kind is
// what a caller tells failures apart by. Callers add context to the text as
// the error travels upward; the kind goes with it unchanged.
#ifndef VOREL_COMMON_ERROR_H_
#define VOREL_COMMON_ERROR_H_

#include <stdexcept>
#include <string>

namespace vorel {

// What went wrong, beside the words for it.
enum class TErrorKind {
  kInputMissing,  // an input (picture, definition, archive) is not there or is no file
  kBadInput,      // an input is not what it should be: damaged, of another type, beyond a bound
  kResource,      // the system failed: memory, descriptors, threads, a device, a short read
  kOutput,        // an output folder or file cannot be made or written
  kCancelled,     // the user cancelled the command
  kUsage,         // a setting or argument the core cannot take
  kInternal,      // the program broke its own rule
};

// The kind's name in the code ("kBadInput"), for diagnostics and tests.
const char* ErrorKindName(TErrorKind kind);

class VorelError : public std::runtime_error {
 public:
  VorelError(TErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  TErrorKind Kind() const { return kind_; }

 private:
  TErrorKind kind_;
};

// A failure of the system rather than of the input (of kind kResource):
// descriptors, memory or threads ran out, a device failed, a read came back
// short. It never stands for a missing or damaged input; whoever meets one
// ends the run with its text, which carries the system's reason. (A reader's
// own kResource VorelError, such as libpng's setup running out of memory,
// fails that one file only.)
class ResourceError : public VorelError {
 public:
  explicit ResourceError(const std::string& text) : VorelError(TErrorKind::kResource, text) {}
};

// Raises error again with context before its text ("<context><text>") and
// the same kind; a ResourceError stays one. A CancelledError is raised as it
// is: it says what the user did, not what was being done.
[[noreturn]] void ThrowWithContext(const std::string& context, const VorelError& error);

// True for the errors that end a run whatever input was being read: the
// system's (a ResourceError) and the user's cancel (a CancelledError). Any
// other VorelError is that input's own, which a caller may pass over.
bool EndsTheRun(const VorelError& error);

// True for the errno values that say a file is not there or that its name
// was refused (no such file, a file or link where a folder should be, a
// name that leaves its folder or is too long). Any other failure to open
// or read a file is the system's: a ResourceError.
bool IsMissingFileErrno(int error);

// The owning lists' out-of-range error: "リストのインデックスが範囲を超えています (N)".
// Of kind kInternal unless the caller says otherwise (a count a definition
// claims beyond its records is bad input).
class ListIndexError : public VorelError {
 public:
  explicit ListIndexError(long long index, TErrorKind kind = TErrorKind::kInternal);
};

}  // namespace vorel

#endif  // VOREL_COMMON_ERROR_H_
