#include "cli/cli_support.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/cancel.h"
#include "common/phase_text.h"

namespace vorel::cli {

void AddProgressOption(CLI::App* cmd, std::string* mode_text) {
  cmd->add_option("--progress", *mode_text,
                  "How progress is shown: bar, raw or none (default: bar on a terminal)")
      ->check(CLI::IsMember({"bar", "raw", "none"}));
}

void AddWorkLimitOptions(CLI::App* cmd, uint64_t* memory_mib, int* threads,
                         const std::string& memory_help) {
  cmd->add_option("--memory", *memory_mib, memory_help)
      ->check(CLI::Range(UINT64_C(1), UINT64_C(1) << 40));
  cmd->add_option("--threads", *threads, "Worker threads (default every core)")
      ->check(CLI::Range(1, 1024));
}

ProgressMode ParseProgressMode(const std::string& mode_text) {
  if (mode_text == "raw") return ProgressMode::kRaw;
  if (mode_text == "none") return ProgressMode::kNone;
  if (mode_text == "bar") return ProgressMode::kBar;
  return ::isatty(STDERR_FILENO) ? ProgressMode::kBar : ProgressMode::kNone;
}

TerminalHooks::TerminalHooks(ProgressMode mode) : mode_(mode) {
  SetProgressTarget(this);
  SetMessageHook([this](const std::string& caption, const std::string& text, MessageOwner) {
    Finish();
    last_phase_ = -1;
    if (mode_ == ProgressMode::kRaw) {
      std::fprintf(stderr, "message %s\t%s\n", caption.c_str(), text.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    std::fflush(stderr);
  });
  SetBeepHook([this] {
    last_phase_ = -1;
    if (mode_ == ProgressMode::kRaw) {
      std::fputs("beep\n", stderr);
    } else if (mode_ == ProgressMode::kBar) {
      std::fputc('\a', stderr);
    }
    std::fflush(stderr);
  });
}

TerminalHooks::~TerminalHooks() {
  Finish();
  SetProgressTarget(nullptr);
  SetMessageHook(nullptr);
  SetBeepHook(nullptr);
}

void TerminalHooks::OnProgress(int32_t phase, int32_t value) {
  if (mode_ == ProgressMode::kNone) return;
  if (phase == last_phase_ && value == last_value_) return;
  last_phase_ = phase;
  last_value_ = value;
  if (mode_ == ProgressMode::kRaw) {
    std::fprintf(stderr, "progress %d %d\n", phase, value);
    std::fflush(stderr);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (bar_drawn_ && now - last_draw_ < kBarInterval) return;
  last_draw_ = now;
  DrawBar(phase, value);
}

void TerminalHooks::DrawBar(int32_t phase, int32_t value) {
  const auto text = PhaseText(static_cast<uint32_t>(phase), value);
  if (!text) return;
  constexpr int kWidth = 30;
  int filled = phase == kPhaseRoutes ? 0 : static_cast<int>(value * kWidth / 1000);
  if (filled < 0) filled = 0;
  if (filled > kWidth) filled = kWidth;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r\x1b[2K[%s] %s", bar.c_str(), text->c_str());
  std::fflush(stderr);
  bar_drawn_ = true;
}

void TerminalHooks::Finish() {
  if (bar_drawn_) {
    std::fputs("\r\x1b[2K", stderr);
    std::fflush(stderr);
    bar_drawn_ = false;
  }
}

namespace {

extern "C" void OnCancelSignal(int) { RequestCancel(); }

}  // namespace

void CancelOnSignals() {
  ResetCancel();
  struct sigaction action = {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // The handler only sets a lock-free flag. SA_RESETHAND puts the default
  // back, so a second signal ends a run that is slow to reach its next check.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace vorel::cli
