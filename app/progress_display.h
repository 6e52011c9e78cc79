// The window's end of the progress reports: a report becomes the text of
// the progress label, and the window handles its pending events, which is
// what repaints it while a command keeps its thread busy. A large group
// reports once per pair, so pending events are handled at most every
// kEventInterval (and at the first report), the label and the bar are set
// only when the text changes, at once for a new phase and otherwise when
// events are handled, and a repeat of the report before costs two compares.
#ifndef VOREL_APP_PROGRESS_DISPLAY_H_
#define VOREL_APP_PROGRESS_DISPLAY_H_

#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

#include "common/hooks.h"

class QLabel;
class QProgressBar;

namespace vorel {

class TProgressDisplay : public TProgressTarget {
 public:
  static constexpr std::chrono::milliseconds kEventInterval{30};
  static constexpr uint32_t kClockEvery = 256;

  // label and bar are not owned; reports after they are gone are dropped.
  // The bar, when given, shows the report's value (tenths of a percent)
  // whenever the label's text changes.
  explicit TProgressDisplay(QLabel* label, QProgressBar* bar = nullptr);

  // Runs the handler on the label's thread and returns when it is done. A
  // report from another thread waits for that thread's event loop.
  void OnProgress(int32_t phase, int32_t value) override;

  // Asked before each handling of events: true stops the handling for good
  // (the display is gone, and handling events would end the program), and
  // lost runs once.
  void SetDisplayCheck(std::function<bool()> gone, std::function<void()> lost);

  // From Hold until Release the label keeps text and the bar its value:
  // reports still handle events, but change neither. Hold paints the label
  // at once, since the next report may be a long way off.
  void Hold(const QString& text);
  void Release();
  bool Held() const { return held_; }

 private:
  void Show(int32_t phase, int32_t value);

  QPointer<QLabel> label_;
  // The report shown last; -1 before any.
  int32_t last_phase_ = -1;
  int32_t last_value_ = -1;
  int32_t shown_phase_ = -1;  // the phase the label and the bar show
  bool has_text_ = false;
  QString text_;  // the text of the report shown last
  bool events_handled_ = false;
  uint32_t repeats_ = 0;  // reports equal to the one before
  std::chrono::steady_clock::time_point last_events_;
  QPointer<QProgressBar> bar_;
  bool held_ = false;
  std::function<bool()> display_gone_;
  std::function<void()> display_lost_;
  bool gone_ = false;
};

}  // namespace vorel

#endif  // VOREL_APP_PROGRESS_DISPLAY_H_
