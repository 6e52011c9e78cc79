#include "app/message_box.h"

#include <QFontMetrics>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

namespace vorel {

QPoint CentredPlace(const QRect& owner, const QSize& box, const QRect& available) {
  QPoint place(owner.center().x() - box.width() / 2, owner.center().y() - box.height() / 2);
  // Right and bottom first, so that a box larger than the screen keeps its
  // title bar and left edge on it.
  place.setX(std::min(place.x(), available.right() + 1 - box.width()));
  place.setY(std::min(place.y(), available.bottom() + 1 - box.height()));
  place.setX(std::max(place.x(), available.left()));
  place.setY(std::max(place.y(), available.top()));
  return place;
}

int CaptionWidth(const QWidget& box) {
  // The window manager draws the caption in a font of its own, often bold;
  // the box's font in bold stands for it, beside room for the frame's icon
  // and buttons.
  QFont title = box.font();
  title.setBold(true);
  constexpr int kFrameButtons = 160;
  return QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kFrameButtons;
}

void TMessageBox::WidenToCaption() {
  // A box narrower than its caption would have the caption cut short.
  if (width() < CaptionWidth(*this)) setFixedWidth(CaptionWidth(*this));
}

bool TMessageBox::event(QEvent* event) {
  // QMessageBox sizes itself again at each layout request, to the text and a
  // caption width of its own reckoning, too narrow for a window manager's
  // title bar.
  const bool handled = QMessageBox::event(event);
  if (event->type() == QEvent::LayoutRequest) WidenToCaption();
  return handled;
}

void TMessageBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);  // gives the box its size for the text
  if (!event->spontaneous()) WidenToCaption();
  const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  if (owner == nullptr || event->spontaneous()) return;
  const QScreen* on = owner->screen();
  const QRect available = on != nullptr ? on->availableGeometry() : QRect();
  // The frame's size where the window system has told it, else the box's own.
  const QSize frame = frameGeometry().size().expandedTo(size());
  QPoint place = CentredPlace(owner->frameGeometry(), frame, available);
  // move() places the frame's top-left corner.
  move(place);
}

}  // namespace vorel
