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

// The owning lists' out-of-range error: "リストのインデックスが範囲を超えています (N)".
class ListIndexError : public VorelError {
 public:
  explicit ListIndexError(long long index);
};

}  // namespace vorel

#endif  // VOREL_COMMON_ERROR_H_
