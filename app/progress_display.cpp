#include "app/progress_display.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>
#include <algorithm>

#include "common/phase_text.h"

namespace vorel {

TProgressDisplay::TProgressDisplay(QLabel* label, QProgressBar* bar) : label_(label), bar_(bar) {}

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
  if (phase != last_phase_ || value != last_value_) {
    last_phase_ = phase;
    last_value_ = value;
    // The code is compared as unsigned, so negative codes find no text
    // either.
    const auto text = PhaseText(static_cast<uint32_t>(phase), value);
    has_text_ = text.has_value();
    if (text) text_ = QString::fromStdString(*text);
  }
  // Compared with the label itself, which the window sets between commands.
  if (has_text_ && label_->text() != text_) {
    label_->setText(text_);
    label_->adjustSize();
    if (bar_ != nullptr) {
      // The route phase has no value; its bar stays empty. Values from a
      // careless caller are kept within the bar.
      const bool has_value = text_.contains(u'%');
      bar_->setValue(has_value ? std::clamp(value, 0, 1000) : 0);
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (events_handled_ && now - last_events_ < kEventInterval) return;
  events_handled_ = true;
  last_events_ = now;
  QCoreApplication::processEvents();
}

}  // namespace vorel
