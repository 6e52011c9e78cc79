// Runs a peer or a vorel command as a child process and measures it the way
// every table of the benchmark does: wall time from fork to exit, CPU time
// and peak memory from the child's resource usage.
#ifndef VOREL_BENCH_CHILD_RUN_H_
#define VOREL_BENCH_CHILD_RUN_H_

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorel::bench {

struct TRun {
  bool ok = false;  // exited 0 within its time
  bool timed_out = false;
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
  uint64_t peak_kib = 0;
  std::string out;  // what it printed on stdout
};

double Seconds(const timeval& t);

// Runs argv (looked up on PATH) in a process group of its own, with stdout in
// log + ".out" and stderr in log, stdin from /dev/null. After timeout seconds
// (0: none) the whole group is killed and timed_out is set.
TRun Spawn(const std::vector<std::string>& argv, const std::string& log, double timeout);

}  // namespace vorel::bench

#endif  // VOREL_BENCH_CHILD_RUN_H_
