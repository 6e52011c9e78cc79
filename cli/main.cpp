// vorel: the command-line front end over the core library.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "cli/cli_support.h"
#include "cli/messages.h"

#ifndef VOREL_VERSION
#define VOREL_VERSION "0"
#endif

namespace {

// An exception that escapes on a thread of a library (a worker that oneTBB
// cannot start, memory that runs out there) would end the process with
// "terminate called ...". The command ends instead with its reason and the
// status of a failed run; what it was writing is under a name that says it
// is unfinished, never under a final one.
[[noreturn]] void EndOnEscapedException() {
  std::string reason = "unknown error";
  if (const std::exception_ptr error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {
    }
  }
  std::fprintf(stderr, "%s%s\n", vorel::cli::kPrefix, reason.c_str());
  std::_Exit(vorel::cli::kExitFailed);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(EndOnEscapedException);
  vorel::cli::InitMessages();
  CLI::App app(
      "Vorel Manager: stores a set of similar pictures compactly and gives them back "
      "exactly.",
      "vorel");
  app.set_version_flag("--version", "vorel " VOREL_VERSION);
  app.require_subcommand(1);
  vorel::cli::SetHelpLayout(&app, {"vorel encode -o sets pictures/  # store a set",
                                   "vorel decode -o out sets/Vorel_20260101_120000_000  # rebuild "
                                   "its pictures"});
  // Usage errors carry the one prefix of the command's messages.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string(vorel::cli::kPrefix) + e.what() +
           "\nRun with --help for more information.\n";
  });
  int status = vorel::cli::kExitOk;
  vorel::cli::RegisterEncodeCommand(app, &status);
  vorel::cli::RegisterDecodeCommand(app, &status);
  vorel::cli::RegisterInfoCommand(app, &status);
  vorel::cli::RegisterCatCommand(app, &status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    // CLI11 gives 0 for --help and --version; every other parse error is bad usage.
    return code == 0 ? vorel::cli::kExitOk : vorel::cli::kExitUsage;
  }
  return status;
}
