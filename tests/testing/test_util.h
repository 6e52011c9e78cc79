// Helpers shared by the tests: a temporary folder, recorders for the core's
// hooks, and small picture builders. Core-free so every test can link it.
#ifndef VOREL_TESTS_TESTING_TEST_UTIL_H_
#define VOREL_TESTS_TESTING_TEST_UTIL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorel::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path()/name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string TestDataDir();  // tests/data of the source tree

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& bytes);
// Names of the entries of a folder, sorted; recursive gives relative paths.
std::vector<std::string> ListDir(const std::string& path, bool recursive = false);

// Runs a program with the given arguments (argv[0] is the program path),
// standard input from /dev/null, and captures what it prints.
struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  bool timed_out = false;  // killed after ProcessOptions::timeout_seconds
  long max_rss_kib = 0;    // the child's peak resident memory
};
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd = "");

struct ProcessOptions {
  std::string cwd;  // "" keeps the test's own
  // Runs in the child just before exec, e.g. to set resource limits or
  // signal dispositions. Only async-signal-safe calls belong here.
  std::function<void()> before_exec;
  // A child still running after this many seconds is killed (0: wait for
  // ever), so a hang shows as a failure instead of stalling the suite.
  int timeout_seconds = 0;
};
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_TEST_UTIL_H_
