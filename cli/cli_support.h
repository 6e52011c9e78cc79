// What every `vorel` subcommand shares: the --progress, --memory and --threads
// options, the hooks that show reports on the terminal, and the exit statuses.
#ifndef VOREL_CLI_CLI_SUPPORT_H_
#define VOREL_CLI_CLI_SUPPORT_H_

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/hooks.h"

namespace vorel::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;       // the run failed or was stopped
inline constexpr int kExitUsage = 2;        // bad usage
inline constexpr int kExitCancelled = 130;  // cancelled by SIGINT or SIGTERM (128 + 2)

// Clears the cancel flag and makes SIGINT and SIGTERM set it (common/cancel.h),
// so the run stops at its next unit of work and cleans up as a cancel from the
// window does. A second signal ends the process at once.
void CancelOnSignals();

enum class ProgressMode { kBar, kRaw, kNone };

// Adds --progress bar|raw|none to cmd, storing into *mode_text ("" = default).
void AddProgressOption(CLI::App* cmd, std::string* mode_text);
// Adds --memory MiB and --threads N to cmd, storing into *memory_mib and
// *threads (0 = default). memory_help says what the budget holds for cmd.
void AddWorkLimitOptions(CLI::App* cmd, uint64_t* memory_mib, int* threads,
                         const std::string& memory_help);
// "bar" on a terminal, "none" otherwise, for an empty text.
ProgressMode ParseProgressMode(const std::string& mode_text);

// Installs the terminal's progress target, message hook and beep hook for its
// lifetime and removes them after:
//   raw:  "progress PHASE VALUE", "message CAPTION<TAB>TEXT" and "beep" lines on
//         stderr; a report equal to the line just printed prints nothing;
//   bar:  a one-line bar with the phase's text on stderr, redrawn at most
//         every kBarInterval (a report that changes nothing never); messages
//         as "CAPTION: TEXT" lines; the beep as BEL;
//   none: nothing (messages still reach stderr, since they carry errors).
class TerminalHooks : public ProgressTarget {
 public:
  static constexpr std::chrono::milliseconds kBarInterval{50};

  explicit TerminalHooks(ProgressMode mode);
  ~TerminalHooks() override;
  TerminalHooks(const TerminalHooks&) = delete;
  TerminalHooks& operator=(const TerminalHooks&) = delete;
  void OnProgress(int32_t phase, int32_t value) override;
  // Ends the bar's line, if one is drawn.
  void Finish();

 private:
  void DrawBar(int32_t phase, int32_t value);

  ProgressMode mode_;
  bool bar_drawn_ = false;
  // The last report, to drop repeats, which large groups send by the million.
  int32_t last_phase_ = -1;
  int32_t last_value_ = -1;
  std::chrono::steady_clock::time_point last_draw_{};
};

// Makes a path absolute against the current folder.
std::string AbsolutePath(const std::string& path);

// Subcommands. Each adds itself to app and stores its exit status in *status
// when it runs.
void RegisterDecodeCommand(CLI::App& app, int* status);
void RegisterInfoCommand(CLI::App& app, int* status);
void RegisterEncodeCommand(CLI::App& app, int* status);
void RegisterCatCommand(CLI::App& app, int* status);

}  // namespace vorel::cli

#endif  // VOREL_CLI_CLI_SUPPORT_H_
