// An up-down control: two arrow buttons that step an integer position within
// a range and show it in an associated edit, which is the only place the
// position is displayed. Not a QSpinBox: the window places the read-only
// edit and the arrows as two widgets, each with its own place and tab stop,
// which a spin box would merge into one.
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
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPosition();

  QToolButton* up_;
  QToolButton* down_;
  QPointer<QLineEdit> associate_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

}  // namespace vorel

#endif  // VOREL_APP_UP_DOWN_H_
