#include "app/window_placement.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace vorel {

QPoint FitOnScreen(const QRect& frame, const QRect& available) {
  QPoint place = frame.topLeft();
  place.setX(std::min(place.x(), available.right() + 1 - frame.width()));
  place.setY(std::min(place.y(), available.bottom() + 1 - frame.height()));
  place.setX(std::max(place.x(), available.left()));
  place.setY(std::max(place.y(), available.top()));
  return place;
}

namespace {

// Before it is shown the window knows no frame; a title bar as high as the
// style's stands for it, and a few pixels of border on each side.
constexpr int kBorder = 4;

QSize FrameExtra(int title) { return QSize(2 * kBorder, title + kBorder); }

int TitleHeight(const QWidget* window) {
  return window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

}  // namespace

QSize ClientRoom(const QRect& available, int title) {
  return (available.size() - FrameExtra(title)).expandedTo(QSize(0, 0));
}

QSize ClientRoom(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) return {};
  return ClientRoom(screen->availableGeometry(), TitleHeight(window));
}

void PlaceOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect frame(window->pos(), window->size() + FrameExtra(TitleHeight(window)));
  window->move(FitOnScreen(frame, screen->availableGeometry()));
}

}  // namespace vorel
