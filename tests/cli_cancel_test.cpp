// SIGINT and SIGTERM cancel a running `vorel encode` or `vorel decode` as the
// window's 中止 button does: the signal is sent once the run has reported
// its first progress line of a given phase, and the run must end with status
// 128 + the signal (130, 143), an encode leaving nothing, a decode leaving only whole pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::RandomPicture;
using testing::TempDir;

struct SignalledRun {
  int status = -1;  // exit status, or 128 + signal when killed by one
  std::string out;
  std::string err;
};

// Runs vorel with args. Once stderr carries a line starting with
// signal_after, sends sig to the child (once). stdout goes to a file.
SignalledRun RunAndSignal(std::vector<std::string> args, const std::string& signal_after, int sig,
                          const std::string& out_file) {
  args.insert(args.begin(), VOREL_CLI_PATH);
  int err_pipe[2];
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err_pipe[1], 2);
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  SignalledRun run;
  bool sent = false;
  std::string line;
  char buf[4096];
  for (;;) {
    pollfd p{err_pipe[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "no output for 60 s";
      break;
    }
    const ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      run.err += buf[i];
      if (buf[i] != '\n') {
        line += buf[i];
        continue;
      }
      if (!sent && line.rfind(signal_after, 0) == 0) {
        ::kill(pid, sig);
        sent = true;
      }
      line.clear();
    }
  }
  ::close(err_pipe[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = testing::ReadFileText(out_file);
  EXPECT_TRUE(sent) << "no line starting with \"" << signal_after << "\"\n" << run.err;
  return run;
}

// Enough pictures that a run is far from its end when the signal comes:
// pairs of alike pictures, so the set has parts of both kinds.
void MakeSet(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    TBitmap b = RandomPicture(48, 40, static_cast<uint32_t>(i / 2));
    if (i % 2 == 1) b.ScanLine(5)[7] ^= 0xFF;
    SavePicture(b, folder + "/" + std::to_string(1000 + i) + ".png", kPicPng);
  }
}

TEST(CliCancelTest, EncodeLeavesNothingAtAnyPhase) {
  TempDir in;
  MakeSet(in / "set", 300);
  struct Case {
    std::string after;  // the progress line after which the signal goes
    int sig;
  };
  // Grouping, the pairs and the parts: each a unit of work of its own.
  const std::vector<Case> cases = {
      {"progress 1 ", SIGINT}, {"progress 0 ", SIGTERM}, {"progress 4 ", SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    TempDir out;
    const SignalledRun r = RunAndSignal(
        {"encode", "--progress", "raw", "--threads", "2", "-o", out.path(), in / "set"}, c.after,
        c.sig, in / "stdout");
    // 128 + the signal, as shells report it: 130 for SIGINT, 143 for SIGTERM.
    EXPECT_EQ(r.status, 128 + c.sig) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_TRUE(r.err.ends_with("vorel: cancelled\n"));
    EXPECT_EQ(r.out, "");
    // No run folder, no temporary file, no definition.
    EXPECT_TRUE(ListDir(out.path()).empty()) << ListDir(out.path()).size();
  }
}

TEST(CliCancelTest, DecodeKeepsWholePicturesAndSaysHowMany) {
  TempDir in, out;
  MakeSet(in / "set", 300);
  const testing::ProcessResult encoded = testing::RunProcess(
      {VOREL_CLI_PATH, "encode", "--progress", "none", "-q", "-o", in.path(), in / "set"});
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  const std::string run = encoded.out.substr(0, encoded.out.size() - 1);
  const SignalledRun r = RunAndSignal(
      {"decode", "--progress", "raw", "--threads", "2", "-o", out.path(), run + "/_.vrldef"},
      "progress 20 ", SIGINT, in / "stdout");
  EXPECT_EQ(r.status, 130) << r.err;
  const std::vector<std::string> runs = ListDir(out.path());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(r.out, out / runs[0] + "\n");
  const std::vector<std::string> saved = ListDir(out / (runs[0] + "/set"));
  ASSERT_GT(saved.size(), 0u);
  ASSERT_LT(saved.size(), 300u);
  EXPECT_TRUE(
      r.err.ends_with("vorel: cancelled: " + std::to_string(saved.size()) + " picture(s) saved\n"))
      << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
  // Each saved picture is whole: the first ones of the list, with their pixels.
  for (size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i], std::to_string(1000 + i) + ".png");
    TBitmap expected = RandomPicture(48, 40, static_cast<uint32_t>(i / 2));
    if (i % 2 == 1) expected.ScanLine(5)[7] ^= 0xFF;
    EXPECT_TRUE(testing::SamePixels(testing::Load(out / (runs[0] + "/set/" + saved[i])), expected))
        << saved[i];
  }
}

}  // namespace
}  // namespace vorel
