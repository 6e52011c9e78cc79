// The error text a piece of code raises, for tests that compare errors.
#ifndef VOREL_TESTS_TESTING_ERROR_OF_H_
#define VOREL_TESTS_TESTING_ERROR_OF_H_

#include <functional>
#include <string>

#include "common/error.h"

namespace vorel::testing {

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

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_ERROR_OF_H_
