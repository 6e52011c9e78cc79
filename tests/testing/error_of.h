// The error a piece of code raises, for tests that tell errors apart: by
// kind where the wording is not the point, by text where it is.
#ifndef VOREL_TESTS_TESTING_ERROR_OF_H_
#define VOREL_TESTS_TESTING_ERROR_OF_H_

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "common/error.h"

namespace vorel {

// Kinds print by name in test failures.
inline void PrintTo(TErrorKind kind, std::ostream* os) { *os << ErrorKindName(kind); }

namespace testing {

// The text of the VorelError that f raises, or "(none)" when it returns.
// Any other exception passes through and fails the test.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const VorelError& e) {
    return e.what();
  }
  return "(none)";
}

// The kind of the VorelError that f raises, or nullopt when it returns.
// Any other exception passes through and fails the test.
inline std::optional<TErrorKind> KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const VorelError& e) {
    return e.Kind();
  }
  return std::nullopt;
}

}  // namespace testing
}  // namespace vorel

#endif  // VOREL_TESTS_TESTING_ERROR_OF_H_
