/*
 * Turns arrow clicks, keys and wheel turns into steps of one clamped integer. Each input becomes a
 * signed step for StepBy, and SetPosition then clamps it, rewrites the edit's text and signals a
 * real change. The edit's keys and wheel arrive through eventFilter and share StepForKey and
 * StepForWheel with the control's own events. Buttons and keys count their repeats separately, and
 * those counts set the step size.
 */
#include "app/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

namespace vorel {
namespace {

// Draws the style's focus frame over the whole of its parent, the arrows
// included, and lets the mouse through to them.
class TFocusFrame : public QWidget {
 public:
  explicit TFocusFrame(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(parentWidget());
    option.rect = rect();
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    option.backgroundColor = palette().color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, parentWidget());
  }
};

}  // namespace

// Integer division gives the doublings: repeats 0 to 9 step by 1, 25 gives 2 doublings and so 4,
// and 40 or more give 16. Capping the doublings before the shift keeps a very long hold from
// shifting past the width of int.
int TUpDown::RepeatStep(int repeats) {
  constexpr int kRepeatsPerDoubling = 10;
  constexpr int kLargest = 16;
  const int doublings = std::min(repeats / kRepeatsPerDoubling, 4);
  return std::min(1 << doublings, kLargest);
}

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)),
      focus_frame_(new TFocusFrame(this)) {
  setFocusPolicy(Qt::TabFocus);
  for (QToolButton* button : {up_, down_}) {
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // A press starts the count of repeats afresh (the button's own pressed
    // signal comes again with every repeat).
    button->installEventFilter(this);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // The post-increment hands RepeatStep 0 for the press itself, so a single click moves by 1.
  connect(up_, &QToolButton::clicked, this, [this] { StepBy(RepeatStep(button_repeats_++)); });
  connect(down_, &QToolButton::clicked, this, [this] { StepBy(-RepeatStep(button_repeats_++)); });
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  // An edit that is replaced must lose the filter, or its keys would go on stepping this control.
  if (associate_) associate_->removeEventFilter(this);
  associate_ = edit;
  if (associate_) associate_->installEventFilter(this);
  ShowPosition();
}

void TUpDown::SetRange(int min, int max) {
  min_ = min;
  // std::clamp needs min_ <= max_, so a reversed range such as (5, 2) collapses to 5..5.
  max_ = std::max(min, max);
  SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
  const int clamped = std::clamp(position, min_, max_);
  const bool changed = clamped != position_;
  // Stored before the signal, so that a slot calling Position() reads the new value. A step
  // against the end of the range still rewrites the text but emits nothing.
  position_ = clamped;
  ShowPosition();
  if (changed) Q_EMIT PositionChanged(position_);
}

void TUpDown::ShowPosition() {
  if (associate_) associate_->setText(QString::number(position_));
}

bool TUpDown::StepForKey(const QKeyEvent& event) {
  int direction = 0;
  int size = 1;
  switch (event.key()) {
    case Qt::Key_Up:
      direction = 1;
      break;
    case Qt::Key_Down:
      direction = -1;
      break;
    case Qt::Key_PageUp:
      direction = 1;
      size = kPageStep;
      break;
    case Qt::Key_PageDown:
      direction = -1;
      size = kPageStep;
      break;
    default:
      return false;
  }
  key_repeats_ = event.isAutoRepeat() ? key_repeats_ + 1 : 0;
  // The larger of the two wins: a held Page Up moves by 10 until repeat 40, where RepeatStep
  // reaches 16.
  StepBy(direction * std::max(size, RepeatStep(key_repeats_)));
  return true;
}

void TUpDown::StepForWheel(const QWheelEvent& event) {
  constexpr int kNotch = 120;  // eighths of a degree
  wheel_rest_ += event.angleDelta().y();
  // Division truncates toward zero, so the rest keeps its sign: turns of -50 and then -100 make
  // -150, one step down with -30 left over.
  const int notches = wheel_rest_ / kNotch;
  wheel_rest_ -= notches * kNotch;
  if (notches != 0) StepBy(notches);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  // The type first: while the edit is being destroyed it is no QLineEdit any
  // more, and the pointer must not be looked at.
  if (event->type() == QEvent::KeyPress && watched == associate_) {
    if (StepForKey(*static_cast<QKeyEvent*>(event))) return true;
  } else if (event->type() == QEvent::Wheel &&
             (watched == associate_ || watched == up_ || watched == down_)) {
    StepForWheel(*static_cast<QWheelEvent*>(event));
    return true;
  } else if (event->type() == QEvent::MouseButtonPress && (watched == up_ || watched == down_)) {
    button_repeats_ = 0;
  }
  return QWidget::eventFilter(watched, event);
}

void TUpDown::keyPressEvent(QKeyEvent* event) {
  if (!StepForKey(*event)) QWidget::keyPressEvent(event);
}

void TUpDown::wheelEvent(QWheelEvent* event) {
  StepForWheel(*event);
  event->accept();
}

void TUpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  // The lower button takes the odd pixel: a height of 25 splits into 12 and 13.
  down_->setGeometry(0, half, width(), height() - half);
  focus_frame_->setGeometry(rect());
}

void TUpDown::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  focus_frame_->raise();
  focus_frame_->show();
}

void TUpDown::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  focus_frame_->hide();
}

}  // namespace vorel
