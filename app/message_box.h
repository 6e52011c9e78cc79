// The window's message boxes: a QMessageBox that opens centred on the
// window it belongs to, with its final size. Qt places a box before its
// text has given it that size, so a long text would leave it reaching past
// the window's right edge.
#ifndef VOREL_APP_MESSAGE_BOX_H_
#define VOREL_APP_MESSAGE_BOX_H_

#include <QMessageBox>
#include <QRect>

namespace vorel {

// Where a box of size box goes: centred on owner (a window's frame), then
// moved as little as needed to lie within available (the screen's free
// area); a box larger than available keeps its top-left corner in it.
QPoint CentredPlace(const QRect& owner, const QSize& box, const QRect& available);

// The width a box needs for its whole caption in the title bar.
int CaptionWidth(const QWidget& box);

class TMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override;
  // Widens the box to its caption's width where it is narrower, and centres
  // it on its parent window once it has its size; a box without a parent is
  // left where the toolkit puts it.
  void showEvent(QShowEvent* event) override;

 private:
  void WidenToCaption();
};

}  // namespace vorel

#endif  // VOREL_APP_MESSAGE_BOX_H_
