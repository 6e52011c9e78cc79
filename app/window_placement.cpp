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

void PlaceOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) return;
  // Before it is shown the window knows no frame; a title bar as high as the
  // style's stands for it, and a few pixels of border on each side.
  const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  constexpr int kBorder = 4;
  const QRect frame(window->pos(), window->size() + QSize(2 * kBorder, title + kBorder));
  window->move(FitOnScreen(frame, screen->availableGeometry()));
}

}  // namespace vorel
