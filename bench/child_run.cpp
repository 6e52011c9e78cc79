/*
 * Starts one command in a child process and turns its end into a TRun. Spawn forks, the child
 * redirects its streams and execs, and the parent polls until the child is reaped or out of time.
 * The result then comes from the exit status, the resource usage and the stdout file read back.
 */
#include "bench/child_run.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace vorel::bench {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

TRun Spawn(const std::vector<std::string>& argv, const std::string& log, double timeout) {
  TRun run;
  const std::string out_file = log + ".out";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    setpgid(0, 0);
    std::FILE* out = std::freopen(out_file.c_str(), "w", stdout);
    std::FILE* err = std::freopen(log.c_str(), "w", stderr);
    std::FILE* in = std::freopen("/dev/null", "r", stdin);
    // Failed redirection (126) and failed exec (127) are both nonzero exits, so ok stays false.
    // _exit skips the exit handlers inherited from the parent.
    if (out == nullptr || err == nullptr || in == nullptr) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Polled rather than waited on, so that a peer that hangs is killed on time.
  int status = 0;
  rusage usage{};
  // The 20 ms sleep limits precision: a child that ends at 45 ms may be noticed near 60 ms.
  while (wait4(pid, &status, WNOHANG, &usage) != pid) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (timeout > 0 && elapsed > timeout) {
      kill(-pid, SIGKILL);
      // Reaps the killed child and fills usage for it.
      wait4(pid, &status, 0, &usage);
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.peak_kib = static_cast<uint64_t>(usage.ru_maxrss);
  run.ok = !run.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(out_file);
  std::stringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

}  // namespace vorel::bench
