/*
 * Puts the core's progress, messages and cancel requests on a terminal, and gives the subcommands
 * their common options, help layout and path handling. A TerminalHooks object registers itself
 * with the core; reports then reach OnProgress, which drops or delays repeats and hands the rest
 * to DrawBar, while a message first clears the bar through Finish. Widths are counted in columns,
 * not bytes: CodePointAt splits UTF-8, IsWide picks the double-width characters, and the bar and
 * the help wrapping both build on the resulting DisplayWidth. CancelOnSignals must run before the
 * work it is to stop, and CancelledStatus afterwards reads which signal came.
 */
#include "cli/cli_support.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/messages.h"
#include "commands/phase_text.h"
#include "common/cancel.h"

namespace vorel::cli {

void AddProgressOption(CLI::App* cmd, std::string* mode_text) {
  cmd->add_option("--progress", *mode_text,
                  "How progress is shown: bar, raw or none (default: bar on a terminal)")
      ->check(CLI::IsMember({"bar", "raw", "none"}));
}

void AddWorkLimitOptions(CLI::App* cmd, uint64_t* memory_mib, int* threads,
                         const std::string& memory_help) {
  // The upper limit keeps the callers' shift to bytes in range: 2^40 MiB << 20 is 2^60, which fits
  // in 64 bits. A typed 0 is refused, so 0 can mean that the option was not given.
  cmd->add_option("--memory", *memory_mib, memory_help)
      ->check(CLI::Range(UINT64_C(1), UINT64_C(1) << 40));
  cmd->add_option("--threads", *threads, "Worker threads (default: every core)")
      ->check(CLI::Range(1, 1024));
}

ProgressMode ParseProgressMode(const std::string& mode_text) {
  if (mode_text == "raw") return ProgressMode::kRaw;
  if (mode_text == "none") return ProgressMode::kNone;
  if (mode_text == "bar") return ProgressMode::kBar;
  // Asks about stderr because the bar is drawn there; sending stdout to a file or a pipe leaves
  // the bar on.
  return ::isatty(STDERR_FILENO) ? ProgressMode::kBar : ProgressMode::kNone;
}

// The hooks hold a bare this pointer, so the object must stay alive and in place until its
// destructor takes them down.
TerminalHooks::TerminalHooks(ProgressMode mode) : mode_(mode) {
  SetProgressTarget(this);
  SetMessageHook([this](const std::string& caption, const std::string& text, TMessageOwner) {
    Finish();
    // Forgets the last report, so that the bar comes back after the message even when the next
    // report has the same phase and value.
    last_phase_ = -1;
    messages_.push_back(Localize(text));
    if (mode_ == ProgressMode::kRaw) {
      // A raw line carries the text as it was sent, for a program to read; messages_ and the other
      // modes take the localized one.
      std::fprintf(stderr, "message %s\t%s\n", caption.c_str(), text.c_str());
    } else {
      std::fprintf(stderr, "%s%s\n", kPrefix, messages_.back().c_str());
    }
    std::fflush(stderr);
  });
  // Only raw mode passes the beep on, as a line: a bell on every encode is
  // noise on a terminal, where the command's end is plain to see.
  SetBeepHook([this] {
    last_phase_ = -1;
    if (mode_ == ProgressMode::kRaw) {
      std::fputs("beep\n", stderr);
      std::fflush(stderr);
    }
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
  // A report counts as seen even when the interval below drops it, so sending the same one again
  // does not draw it later.
  last_phase_ = phase;
  last_value_ = value;
  if (mode_ == ProgressMode::kRaw) {
    std::fprintf(stderr, "progress %d %d\n", phase, value);
    std::fflush(stderr);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The interval holds back redraws only; after Finish the next new report is drawn at once.
  if (bar_drawn_ && now - last_draw_ < kBarInterval) return;
  last_draw_ = now;
  DrawBar(phase, value);
}

void TerminalHooks::DrawBar(int32_t phase, int32_t value) {
  const auto text = PhaseText(static_cast<uint32_t>(phase), value);
  if (!text) return;
  // "[###...] text" in one column less than the terminal has, so that the
  // cursor never wraps onto a new line, the bar taking a third of it.
  const int columns = TerminalColumns() - 1;
  const int width = std::clamp(columns / 3, 4, 30);
  // value counts in thousandths: on 80 columns width is 79 / 3 = 26, and a value of 500 fills 500
  // * 26 / 1000 = 13 cells. The clamp below keeps a value outside 0 to 1000 within the bar.
  int filled = phase == kPhaseRoutes ? 0 : static_cast<int>(value * width / 1000);
  filled = std::clamp(filled, 0, width);
  const std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(width - filled), '.') + "] ";
  // A label too long for the line is cut, and its percentage kept.
  std::string label = Localize(*text);
  std::string percent;
  const size_t space = label.rfind(' ');
  if (!label.empty() && label.back() == '%' && space != std::string::npos) {
    percent = label.substr(space);
    label.resize(space);
  }
  const int room = columns - DisplayWidth(bar) - DisplayWidth(percent);
  // One column of the room is kept for the "~". On a very narrow terminal room can be zero or
  // negative; the label then shrinks to "~" and the next line cuts the whole text to fit.
  if (DisplayWidth(label) > room) label = FitToColumns(label, room - 1) + "~";
  const std::string line = FitToColumns(bar + label + percent, columns);
  // Goes back to the first column and erases the line, so a shorter text leaves no tail of a
  // longer one.
  std::fprintf(stderr, "\r\x1b[2K%s", line.c_str());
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

volatile sig_atomic_t g_cancel_signal = 0;

extern "C" void OnCancelSignal(int signal_number) {
  // The signal is recorded before the cancel is requested, so that a run that sees the cancel
  // finds its cause already set.
  g_cancel_signal = signal_number;
  RequestCancel();
}

// The wide characters of East Asian text: Hangul Jamo, CJK and its
// punctuation, kana, Hangul syllables, compatibility ideographs, full-width
// forms and the supplementary ideographic planes.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

// The code point at text[i] and its length in bytes; a byte that starts no
// valid sequence counts as one narrow character.
std::pair<char32_t, size_t> CodePointAt(const std::string& text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The leading bits of the first byte give the length: 0xE3 >> 4 is 14, so three bytes. A stray
  // continuation byte matches none and falls to 1.
  const size_t length = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 1;
  if (length == 1 || i + length > text.size()) return {b, 1};
  // The mask keeps the payload bits of the first byte. E3 81 82 gives 3, then 0xC1, then 0x3042.
  char32_t c = b & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    // Only the first byte of a broken sequence is consumed, so decoding picks up again at the next
    // one.
    if ((next & 0xC0) != 0x80) return {b, 1};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

// Words of text laid into lines of at most width columns, the first
// starting at column first_column, the others at indent.
std::string WrapWords(const std::string& text, size_t first_column, size_t indent, size_t width) {
  std::istringstream words(text);
  std::string out, word;
  size_t column = first_column;
  bool line_start = true;
  while (words >> word) {
    const auto w = static_cast<size_t>(DisplayWidth(word));
    // The 1 is the space before the word: at column 70 of 80 a word of 9 columns still fits, one
    // of 10 moves down. A word wider than a whole line is not broken and overruns it.
    if (!line_start && column + 1 + w > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += w;
    line_start = false;
  }
  return out;
}

constexpr size_t kHelpWidth = 80;
constexpr size_t kHelpColumn = 28;

// CLI11's help with every line kept to 80 columns: the option's names on
// the left, its text wrapped in the right-hand column.
class WrappingFormatter : public CLI::Formatter {
 public:
  WrappingFormatter() { column_width(kHelpColumn); }
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    return TwoColumns(make_option_name(opt, is_positional) + make_option_opts(opt),
                      make_option_desc(opt));
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return TwoColumns(sub->get_display_name(true), sub->get_description());
  }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
    return WrapWords(usage, 0, 8, kHelpWidth) + "\n";
  }
  std::string make_description(const CLI::App* app) const override {
    const std::string text = app->get_description();
    return text.empty() ? "" : WrapWords(text, 0, 0, kHelpWidth) + "\n\n";
  }

 private:
  static std::string TwoColumns(const std::string& left, const std::string& text) {
    std::string out = "  " + WrapWords(left, 2, 6, kHelpWidth);
    // The names may have wrapped, so only their last line decides where the description can start.
    const size_t last_line = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
    const auto used = static_cast<size_t>(DisplayWidth(out.substr(last_line)));
    if (!text.empty()) {
      // At least two spaces must part the columns: 26 used columns leave exactly two, 27 push the
      // description onto a line of its own.
      if (used + 2 > kHelpColumn) {
        out += "\n" + std::string(kHelpColumn, ' ');
      } else {
        out += std::string(kHelpColumn - used, ' ');
      }
      out += WrapWords(text, kHelpColumn, kHelpColumn, kHelpWidth);
    }
    return out + "\n";
  }
};

}  // namespace

void CancelOnSignals() {
  ResetCancel();
  g_cancel_signal = 0;
  struct sigaction action = {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // The handler only sets lock-free flags. SA_RESETHAND puts the default
  // back, so a second signal ends a run that is slow to reach its next check.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int CancelledStatus() { return g_cancel_signal == SIGTERM ? kExitTerminated : kExitInterrupted; }

void PrintError(const std::string& text) {
  std::fprintf(stderr, "%s%s\n", kPrefix, Localize(text).c_str());
  std::fflush(stderr);
}

bool MakeOutputFolder(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as something that exists and
  // is left alone, as is an empty path.
  if (path.empty() ||
      std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
    return true;
  }
  std::filesystem::create_directories(path, ec);
  if (ec) {
    PrintError(Format(Tr("cannot make the folder %s: %s"), {path, ec.message()}));
    return false;
  }
  return true;
}

int TerminalColumns() {
  struct winsize size {};
  // A terminal that does not know its size reports 0 columns, which falls through to COLUMNS.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

int DisplayWidth(const std::string& text) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto [c, length] = CodePointAt(text, i);
    width += IsWide(c) ? 2 : 1;
    i += length;
  }
  return width;
}

std::string FitToColumns(const std::string& text, int columns) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto [c, length] = CodePointAt(text, i);
    width += IsWide(c) ? 2 : 1;
    // A wide character with one column left is dropped whole, so the result may be a column short,
    // and the cut falls between characters.
    if (width > columns) return text.substr(0, i);
    i += length;
  }
  return text;
}

void SetHelpLayout(CLI::App* app, const std::vector<std::string>& examples) {
  app->formatter(std::make_shared<WrappingFormatter>());
  if (examples.empty()) return;
  std::string footer = "Examples:";
  for (const std::string& example : examples) {
    // Two spaces, "#" and a space part the command from its description. Without them find gives
    // npos, and substr takes the whole example as the command.
    const size_t hash = example.find("  # ");
    footer += "\n  " + WrapWords(example.substr(0, hash), 2, 6, kHelpWidth);
    if (hash != std::string::npos)
      footer += "\n      " + WrapWords(example.substr(hash + 4), 6, 6, kHelpWidth);
  }
  app->footer(footer);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const auto abs = std::filesystem::absolute(path, ec);
  // Dots are resolved by the text alone: "a/link/../b" becomes "a/b" even when link points
  // elsewhere.
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace vorel::cli
