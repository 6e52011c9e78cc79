// Runs the vorel command that was built with the tests. A test target that
// includes this defines VOREL_CLI_PATH as the command's path.
#ifndef VOREL_TESTS_TESTING_VOREL_CLI_H_
#define VOREL_TESTS_TESTING_VOREL_CLI_H_

#include <string>
#include <vector>

#include "tests/testing/test_util.h"

#ifndef VOREL_CLI_PATH
#error "VOREL_CLI_PATH must name the vorel command"
#endif

namespace vorel::testing {

// vorel with the given arguments, in cwd ("" keeps the test's own folder).
inline ProcessResult Vorel(std::vector<std::string> args, const std::string& cwd = "") {
  args.insert(args.begin(), VOREL_CLI_PATH);
  return RunProcess(args, cwd);
}

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_VOREL_CLI_H_
