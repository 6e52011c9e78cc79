// Where the main window opens: at its own position when the whole window,
// frame included, fits on the screen, else moved as little as needed to fit,
// so that at any scale factor it opens fully on screen.
#ifndef VOREL_APP_WINDOW_PLACEMENT_H_
#define VOREL_APP_WINDOW_PLACEMENT_H_

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace vorel {

// The top-left corner for a frame of frame.size() that wants to be at
// frame.topLeft(), within available. A frame larger than available keeps
// its top-left corner (title bar) on screen.
QPoint FitOnScreen(const QRect& frame, const QRect& available);

// The client area a window may have on available: the space left when the
// frame, a title bar title pixels high and a few pixels of border, is taken.
QSize ClientRoom(const QRect& available, int title);
// The same on the screen window will open on (nothing when it has none).
QSize ClientRoom(const QWidget* window);

// Moves window (not yet shown) by FitOnScreen on the screen it will open on.
// The frame is the window's own size plus the title bar the style draws,
// since the window system adds its frame only once the window is shown.
void PlaceOnScreen(QWidget* window);

}  // namespace vorel

#endif  // VOREL_APP_WINDOW_PLACEMENT_H_
