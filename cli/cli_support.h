// What every `vorel` subcommand shares: the --progress, --memory and --threads
// options, the hooks that show reports on the terminal, the help layout and
// the exit statuses.
#ifndef VOREL_CLI_CLI_SUPPORT_H_
#define VOREL_CLI_CLI_SUPPORT_H_

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/hooks.h"

namespace vorel::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // the run failed or was stopped
inline constexpr int kExitUsage = 2;          // bad usage
inline constexpr int kExitInterrupted = 130;  // cancelled by SIGINT (128 + 2)
inline constexpr int kExitTerminated = 143;   // cancelled by SIGTERM (128 + 15)

// Clears the cancel flag and makes SIGINT and SIGTERM set it (common/cancel.h),
// so the run stops at its next unit of work and cleans up as a cancel from the
// window does. A second signal ends the process at once.
void CancelOnSignals();
// The exit status of a cancelled run: 128 + the signal that asked for it
// (kExitInterrupted when none did).
int CancelledStatus();

// Every message of the command starts so.
inline constexpr const char* kPrefix = "vorel: ";
// Prints "vorel: TEXT" on stderr, a core text in the user's language.
void PrintError(const std::string& text);

// Makes the folder path, with its parents, when nothing is there. Says why
// on stderr and returns false when it cannot; a path that exists as
// anything is left to the command's own checks.
bool MakeOutputFolder(const std::string& path);

// The columns of the terminal on stderr: its width, else $COLUMNS, else 80.
int TerminalColumns();
// The columns text takes on a terminal: two for a wide (East Asian)
// character, one for any other.
int DisplayWidth(const std::string& text);
// The longest start of text that takes at most columns columns.
std::string FitToColumns(const std::string& text, int columns);

// Sets app's help to wrap at 80 columns, with examples (each "command  #
// what it does") after the options.
void SetHelpLayout(CLI::App* app, const std::vector<std::string>& examples);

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
//   bar:  a one-line bar with the phase's text on stderr, no wider than the
//         terminal, redrawn at most every kBarInterval (a report that
//         changes nothing never); messages as "vorel: TEXT" lines; no beep;
//   none: nothing (messages still reach stderr, since they carry errors).
// Every message is kept, in order, for the --json result.
class TerminalHooks : public TProgressTarget {
 public:
  static constexpr std::chrono::milliseconds kBarInterval{50};

  explicit TerminalHooks(ProgressMode mode);
  const std::vector<std::string>& Messages() const { return messages_; }
  ~TerminalHooks() override;
  TerminalHooks(const TerminalHooks&) = delete;
  TerminalHooks& operator=(const TerminalHooks&) = delete;
  void OnProgress(int32_t phase, int32_t value) override;
  // Ends the bar's line, if one is drawn.
  void Finish();

 private:
  void DrawBar(int32_t phase, int32_t value);

  ProgressMode mode_;
  std::vector<std::string> messages_;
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
