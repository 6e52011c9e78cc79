#include "app/progress_display.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QThread>

#include "common/phase_text.h"

namespace vorel {

TProgressDisplay::TProgressDisplay(QLabel* label) : label_(label) {}

void TProgressDisplay::OnProgress(int32_t phase, int32_t value) {
  QLabel* label = label_;
  if (label == nullptr) return;
  if (QThread::currentThread() == label->thread()) {
    Show(phase, value);
  } else {
    QMetaObject::invokeMethod(
        label, [this, phase, value] { Show(phase, value); }, Qt::BlockingQueuedConnection);
  }
}

void TProgressDisplay::Show(int32_t phase, int32_t value) {
  if (label_ == nullptr) return;
  // The code is compared as unsigned, so negative codes find no text either.
  const auto text = PhaseText(static_cast<uint32_t>(phase), value);
  if (text) {
    label_->setText(QString::fromStdString(*text));
    label_->adjustSize();
  }
  QCoreApplication::processEvents();
}

}  // namespace vorel
