#include "app/message_box.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/dialog_hooks.h"
#include "app/form_main.h"
#include "common/hooks.h"

namespace vorel {
namespace {

using testing::OnNextModal;

TEST(CentredPlaceTest, CentresOnTheOwnerAndStaysOnTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  struct Case {
    QRect owner;
    QSize box;
    QPoint expected;
  };
  const std::vector<Case> cases = {
      {{142, 252, 569, 451}, {200, 100}, {326, 427}},   // centred
      {{1000, 252, 569, 451}, {400, 100}, {880, 427}},  // owner past the right edge
      {{-300, -200, 569, 451}, {400, 100}, {0, 0}},     // past the top-left corner
      {{142, 900, 569, 451}, {300, 200}, {276, 824}},   // past the bottom
      {{0, 0, 100, 100}, {2000, 1500}, {0, 0}},         // larger than the screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CentredPlace(c.owner, c.box, screen), c.expected)
        << c.owner.x() << "," << c.owner.y();
  }
  // On a second screen to the right, the box stays on that screen.
  EXPECT_EQ(CentredPlace({2400, 100, 569, 451}, {400, 100}, {1280, 0, 1280, 1024}),
            QPoint(2160, 275));
}

// The box the message hook shows has its final size when it is placed: a long
// text makes it wide, and it is still centred on the window.
TEST(MessageBoxTest, AWideBoxOpensCentredOnTheWindow) {
  TForm_Main form;
  form.move(100, 50);
  form.show();
  InstallDialogHooks(&form);
  QRect placed;
  QSize size_when_shown;
  OnNextModal([&](QWidget* modal) {
    placed = modal->frameGeometry();
    size_when_shown = modal->size();
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
  });
  ShowMessage("エラー",
              "フォルダ /home/user/ずっと長い名前のフォルダ/さらに長い名前のフォルダ/"
              "Vorel_20261222_093015_120 を作成できません: Permission denied",
              TMessageOwner::kMainWindow);
  SetMessageHook({});
  SetBeepHook({});
  ASSERT_TRUE(placed.isValid());
  const QPoint centre = form.frameGeometry().center();
  EXPECT_LE(std::abs(placed.center().x() - centre.x()), 1) << placed.center().x();
  EXPECT_LE(std::abs(placed.center().y() - centre.y()), 1) << placed.center().y();
  EXPECT_LE(placed.right(), form.frameGeometry().right());
}

// A box with a short text is widened to its caption, which the title bar
// would otherwise cut short; a wide box keeps its width.
TEST(MessageBoxTest, ABoxIsAtLeastAsWideAsItsCaption) {
  TForm_Main form;
  form.show();
  InstallDialogHooks(&form);
  for (const std::string& text : {std::string("ZIP読込他は未実装です．"), std::string(120, 'x')}) {
    int width = 0;
    int needed = 0;
    OnNextModal([&](QWidget* modal) {
      // After the layout requests that follow the showing, at which a
      // message box sizes itself afresh.
      QTest::qWait(50);
      width = modal->width();
      needed = CaptionWidth(*modal);
      qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    ShowMessage("Vorel Manager", text, TMessageOwner::kMainWindow);
    EXPECT_GE(width, needed) << text;
    EXPECT_GT(needed, 160);
  }
  SetMessageHook({});
  SetBeepHook({});
}

}  // namespace
}  // namespace vorel
