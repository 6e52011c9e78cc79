// The window's end of the progress reports: each report becomes the text of
// the progress label, and then the window handles its pending events once,
// which is what repaints it while a command keeps its thread busy.
#ifndef VOREL_APP_PROGRESS_DISPLAY_H_
#define VOREL_APP_PROGRESS_DISPLAY_H_

#include <QPointer>
#include <cstdint>

#include "common/hooks.h"

class QLabel;

namespace vorel {

class TProgressDisplay : public ProgressTarget {
 public:
  // label is not owned; reports after it is gone are dropped.
  explicit TProgressDisplay(QLabel* label);

  // Runs the handler on the label's thread and returns when it is done. A
  // report from another thread waits for that thread's event loop.
  void OnProgress(int32_t phase, int32_t value) override;

 private:
  void Show(int32_t phase, int32_t value);

  QPointer<QLabel> label_;
};

}  // namespace vorel

#endif  // VOREL_APP_PROGRESS_DISPLAY_H_
