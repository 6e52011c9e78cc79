#include "app/progress_display.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <utility>

#include "commands/phase_text.h"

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
  const bool changed = phase != last_phase_ || value != last_value_;
  // A repeat costs two compares; the clock is read at a change of the
  // report and at every kClockEvery-th repeat, often enough for the
  // interval at any pace of reports.
  if (!changed && events_handled_ && ++repeats_ % kClockEvery != 0) return;
  if (changed) {
    last_phase_ = phase;
    last_value_ = value;
    // The code is compared as unsigned, so negative codes find no text
    // either.
    const auto text = PhaseText(static_cast<uint32_t>(phase), value);
    has_text_ = text.has_value();
    if (text) text_ = QString::fromStdString(*text);
  }
  const auto now = std::chrono::steady_clock::now();
  const bool events_due = !events_handled_ || now - last_events_ >= kEventInterval;
  // A new phase shows at once; within a phase the label and the bar follow
  // when events are handled, as the window repaints no more often (the bar
  // would repaint itself at each value). The label itself is compared, since
  // the window sets it between commands and while it handles events.
  if (!held_ && (events_due || phase != shown_phase_)) {
    shown_phase_ = phase;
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
  }
  if (!events_due || gone_) return;
  if (display_gone_ && display_gone_()) {
    gone_ = true;
    if (display_lost_) display_lost_();
    return;
  }
  events_handled_ = true;
  last_events_ = now;
  QCoreApplication::processEvents();
}

void TProgressDisplay::SetDisplayCheck(std::function<bool()> gone, std::function<void()> lost) {
  display_gone_ = std::move(gone);
  display_lost_ = std::move(lost);
}

void TProgressDisplay::Hold(const QString& text) {
  held_ = true;
  if (label_ == nullptr) return;
  label_->setText(text);
  label_->adjustSize();
  label_->repaint();
}

void TProgressDisplay::Release() {
  held_ = false;
  // The next report shows its text, whatever the label holds now.
  shown_phase_ = -1;
}

}  // namespace vorel
