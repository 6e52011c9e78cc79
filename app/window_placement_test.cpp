#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <vector>

#include "app/app_test_util.h"
#include "app/form_main.h"

namespace vorel {
namespace {

// The window's own place, 569 x 451 at (142, 252), with a frame of a 4 px
// border and a 24 px title bar.
TEST(FitOnScreenTest, KeepsTheOwnPlaceWhereItFitsAndMovesAsLittleAsNeeded) {
  const QRect frame(142, 252, 577, 479);
  struct Case {
    const char* what;
    QRect available;
    QPoint expected;
  };
  const std::vector<Case> cases = {
      {"1280x1024", {0, 0, 1280, 1024}, {142, 252}},
      {"1280x1024 with a panel at the top", {0, 32, 1280, 992}, {142, 252}},
      // QT_SCALE_FACTOR=2 on 1280x1024: 640 x 512 device-independent pixels.
      {"1280x1024 at scale 2", {0, 0, 640, 512}, {63, 33}},
      {"800x600", {0, 0, 800, 600}, {142, 121}},
      // Smaller than the window: the title bar and left edge stay on screen.
      {"400x300", {0, 0, 400, 300}, {0, 0}},
      {"a second screen on the left", {-1280, 0, 1280, 1024}, {-577, 252}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitOnScreen(frame, c.available), c.expected) << c.what;
}

// Where the screen is large enough the window keeps (142, 252); where it is
// not, the whole frame lands on the screen.
TEST(PlaceOnScreenTest, TheWholeWindowIsOnTheScreen) {
  QWidget window;
  window.setFixedSize(569, 451);
  window.move(142, 252);
  PlaceOnScreen(&window);
  const QRect available = window.screen()->availableGeometry();
  const QRect placed(window.pos(), window.size());
  EXPECT_TRUE(available.contains(placed)) << placed.y() << " " << available.height();
  if (available.contains(QRect(142, 252, 600, 500))) {
    EXPECT_EQ(window.pos(), QPoint(142, 252));
  }
}

// The main window as the program opens it: placed, then shown, its whole
// frame on the screen, at its own place where that fits. Run under a real X
// server at scale factors 1 and 2 (app_test_x11), this is the window on a
// 1280x1024 screen.
TEST(PlaceOnScreenTest, TheMainWindowOpensOnTheScreen) {
  TForm_Main form;
  PlaceOnScreen(&form);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect available = form.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(form.frameGeometry()))
      << form.frameGeometry().x() << "," << form.frameGeometry().y() << " in " << available.width()
      << "x" << available.height();
  if (available.contains(QRect(142, 252, 600, 500))) {
    EXPECT_EQ(form.pos(), QPoint(142, 252));
  }
  EXPECT_EQ(form.size(), QSize(569, 451));
}

}  // namespace
}  // namespace vorel
