// vorel_window_progress: the encode as the window runs it, for the scale
// curve of vorel_bench, which times what the window's progress costs.
//
//   vorel_window_progress [--no-progress] OUT_DIR INPUT...
//
// Encodes INPUT (folders expanded as a drop onto the input list expands
// them) with the default settings (PNG parts) into a run folder under OUT_DIR, the
// reports going to the window's progress label and bar (offscreen unless a
// display is set) or, with --no-progress, nowhere. Prints the run folder and, on
// stderr, the reports received, the seconds the label's handler took with
// them (events it handled included) and the seconds of the whole encode.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/progress_display.h"
#include "commands/encode_command.h"
#include "common/hooks.h"
#include "raster/file_collect.h"
#include "raster/picture_file.h"

namespace {

// Counts the reports on their way to the label and the time the label's
// handler takes with them.
class TCounting : public vorel::TProgressTarget {
 public:
  explicit TCounting(vorel::TProgressTarget* next) : next_(next) {}
  void OnProgress(int32_t phase, int32_t value) override {
    ++count_;
    if (next_ == nullptr) return;
    const auto start = std::chrono::steady_clock::now();
    next_->OnProgress(phase, value);
    spent_ += std::chrono::steady_clock::now() - start;
  }
  long long Count() const { return count_; }
  double Seconds() const { return spent_.count(); }

 private:
  vorel::TProgressTarget* next_;
  long long count_ = 0;
  std::chrono::duration<double> spent_{0};
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  QApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool progress = args.empty() || args[0] != "--no-progress";
  if (!progress) args.erase(args.begin());
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: vorel_window_progress [--no-progress] OUT_DIR INPUT...\n");
    return 2;
  }
  // The progress page's label and bar, as the window has them.
  QWidget page;
  QLabel label(QStringLiteral("-"), &page);
  QProgressBar bar(&page);
  bar.setRange(0, 1000);
  bar.setGeometry(0, 24, 409, 17);
  page.show();
  vorel::TProgressDisplay display(&label, &bar);
  TCounting counting(progress ? &display : nullptr);
  vorel::SetProgressTarget(&counting);

  vorel::TEncodeSettings settings;
  settings.OutputFolder = args[0];
  settings.Save.PicType = vorel::kPicPng;
  settings.Inputs =
      vorel::ExpandPictureInputs(std::vector<std::string>(args.begin() + 1, args.end()), false);
  const auto start = std::chrono::steady_clock::now();
  try {
    const vorel::TEncodeResult result = vorel::RunEncode(settings);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    vorel::SetProgressTarget(nullptr);
    std::printf("%s\n", result.RunFolder.c_str());
    std::fprintf(stderr, "%lld reports, %.3f s in the progress label, %.3f s in all\n",
                 counting.Count(), counting.Seconds(), took.count());
    return result.Completed ? 0 : 1;
  } catch (const std::exception& e) {
    vorel::SetProgressTarget(nullptr);
    std::fprintf(stderr, "vorel_window_progress: %s\n", e.what());
    return 1;
  }
}
