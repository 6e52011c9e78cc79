// An up-down control: two arrow buttons that step an integer position within
// a range and show it in an associated edit, which is the only place the
// position is displayed. Not a QSpinBox: the window places the read-only
// edit and the arrows as two widgets, each with its own place and tab stop,
// which a spin box would merge into one.
//
// On the up-down and on its edit alike: Up and Down step by 1, Page Up and
// Page Down by kPageStep, the wheel by 1 a notch. Holding an arrow button or
// a key repeats, faster the longer it is held (RepeatStep). The up-down draws
// the style's focus frame over its arrows while it has the focus.
#ifndef VOREL_APP_UP_DOWN_H_
#define VOREL_APP_UP_DOWN_H_

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace vorel {

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPageStep = 10;
  // The step of the n-th repeat (0 for the press itself) of a held button or
  // key: 1 for the first second or so, then doubling every ten repeats up
  // to 16, so that 0 .. 255 takes about five seconds rather than twenty-five.
  static int RepeatStep(int repeats);

  explicit TUpDown(QWidget* parent);

  // The edit receives the position as decimal text whenever it changes; its
  // Up and Down keys step the position. Not owned.
  void SetAssociate(QLineEdit* edit);
  void SetRange(int min, int max);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // Clamps to the range; there is no wrap-around.
  void SetPosition(int position);
  void StepBy(int steps) { SetPosition(position_ + steps); }

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 Q_SIGNALS:
  void PositionChanged(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowPosition();
  // Steps for a key of the up-down or its edit; false for other keys.
  bool StepForKey(const QKeyEvent& event);
  // Steps for the wheel's turn; whole notches only, the rest kept.
  void StepForWheel(const QWheelEvent& event);

  QToolButton* up_;
  QToolButton* down_;
  QWidget* focus_frame_;  // over the arrows, drawn while the up-down has the focus
  QPointer<QLineEdit> associate_;
  int button_repeats_ = 0;  // repeats of the held arrow button
  int key_repeats_ = 0;     // repeats of the held key
  int wheel_rest_ = 0;      // eighths of a degree short of a notch
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

}  // namespace vorel

#endif  // VOREL_APP_UP_DOWN_H_
