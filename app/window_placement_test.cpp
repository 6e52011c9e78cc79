#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/form_main.h"
#include "app/list_box_ex.h"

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
  form.FitInto(ClientRoom(&form));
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

TEST(ClientRoomTest, IsTheScreenLessTheFrame) {
  EXPECT_EQ(ClientRoom(QRect(0, 0, 1280, 1024), 24), QSize(1272, 996));
  // 800x600 at scale 1.5: 533 x 400 device-independent pixels.
  EXPECT_EQ(ClientRoom(QRect(0, 0, 533, 400), 24), QSize(525, 372));
  EXPECT_EQ(ClientRoom(QRect(0, 0, 4, 4), 24), QSize(0, 0));
}

// Where the fixed window fits, nothing changes; where it does not (800x600
// at scale 1.5 or 2, 1024x768 at scale 2), the pages pan in a scroll area as
// large as the room, and moving the focus with Tab brings every control into
// view, the list's buttons, the ZIP box and 中止 included.
TEST(FitIntoTest, ASmallScreenScrollsAndAFittingOneChangesNothing) {
  {
    TForm_Main form;
    form.FitInto(QSize(1272, 996));
    form.FitInto(QSize(569, 451));
    EXPECT_EQ(form.ScrollBox(), nullptr);
    EXPECT_EQ(form.size(), QSize(569, 451));
    EXPECT_EQ(form.PageControl1->parentWidget(), &form);
  }
  for (const QSize room : {QSize(525, 372), QSize(392, 272), QSize(504, 356)}) {
    SCOPED_TRACE(std::to_string(room.width()) + "x" + std::to_string(room.height()));
    TForm_Main form;
    form.FitInto(room);
    ASSERT_NE(form.ScrollBox(), nullptr);
    EXPECT_EQ(form.size(), room);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.ScrollBox()->widget(), form.PageControl1);
    EXPECT_EQ(form.PageControl1->size(), QSize(569, 451));
    form.CB_OptionVisible->setChecked(true);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QWidget* viewport = form.ScrollBox()->viewport();
    // A control wholly in view; of an edit, the place of its cursor, which is
    // what the area keeps in view for text.
    const auto in_view = [viewport](const QWidget* w) {
      QRect place(w->mapTo(viewport, QPoint(0, 0)), w->size());
      if (qobject_cast<const QLineEdit*>(w) != nullptr) {
        const QRect cursor = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        place = QRect(w->mapTo(viewport, cursor.topLeft()), cursor.size());
      }
      return viewport->rect().contains(place);
    };
    // From the list, by Tab, to each control at the far edges of the page.
    form.LB_Input->setFocus(Qt::TabFocusReason);
    for (QWidget* target :
         {static_cast<QWidget*>(form.Button_InputCl), static_cast<QWidget*>(form.Edit_SaveTo),
          static_cast<QWidget*>(form.CB_Zip)}) {
      for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      ASSERT_EQ(QApplication::focusWidget(), target) << target->objectName().toStdString();
      EXPECT_TRUE(in_view(target)) << target->objectName().toStdString();
    }
    // The progress page's 中止 during a command.
    const int page = form.EnterProcessingMode();
    form.Button_Cancel->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(in_view(form.Button_Cancel));
    form.LeaveProcessingMode(page);
  }
}

}  // namespace
}  // namespace vorel
