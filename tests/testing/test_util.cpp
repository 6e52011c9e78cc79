/*
 * Gives tests scratch folders, whole-file reads and writes, sorted folder listings and child
 * processes with captured output. A child's two output streams go to files in a scratch folder of
 * their own, not to pipes, so a child that prints a lot can't block on a full pipe while the
 * parent only waits. The parent reads those files once the child has been reaped, and the scratch
 * folder goes when the call returns.
 */
#include "tests/testing/test_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vorel::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vorel_test_XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // With an error_code, a failed removal is ignored; a throw from a destructor would end the test
  // program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TestDataDir() { return VOREL_TESTDATA_DIR; }

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileText(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::vector<std::string> ListDir(const std::string& path, bool recursive) {
  std::vector<std::string> out;
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(path)) {
      out.push_back(fs::relative(e.path(), path).string());
    }
  } else {
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
  }
  // Directory iteration has no set order; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd) {
  ProcessOptions options;
  options.cwd = cwd;
  return RunProcess(argv, options);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  TempDir capture;
  const std::string out_path = capture / "out";
  const std::string err_path = capture / "err";
  // Everything the child needs is made before fork.
  std::vector<char*> args;
  // These pointers borrow argv's strings, which outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // A descriptor numbered 0 to 2 may itself be a standard stream now, so only higher ones are
    // closed.
    for (const int fd : {in, out, err}) {
      if (fd > 2) close(fd);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.before_exec) options.before_exec();
    execv(args[0], args.data());
    // _exit, unlike exit or a return, runs no destructors or exit handlers, so the child can't
    // delete the capture folder the parent still needs.
    _exit(127);
  }
  ProcessResult r;
  int wstatus = 0;
  rusage usage = {};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  for (;;) {
    // With a timeout, WNOHANG returns 0 while the child runs and the loop polls every 5 ms;
    // without one, wait4 blocks.
    const pid_t done = wait4(pid, &wstatus, options.timeout_seconds > 0 ? WNOHANG : 0, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (options.timeout_seconds > 0 && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      // The killed child must still be reaped, which also fills wstatus and usage.
      while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
      }
      break;
    }
    if (options.timeout_seconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by SIGKILL (9) gives 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.max_rss_kib = usage.ru_maxrss;
  r.out = ReadFileText(out_path);
  r.err = ReadFileText(err_path);
  return r;
}

}  // namespace vorel::testing
