// The window by keyboard: where the focus starts and comes back to, Enter on
// the buttons, and the tolerance's up-down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <vector>

#include "app/app_test_util.h"
#include "app/dialog_hooks.h"
#include "app/form_main.h"
#include "app/list_box_ex.h"
#include "app/up_down.h"
#include "common/hooks.h"

namespace vorel {
namespace {

using testing::MessageSpy;
using testing::OnNextModal;

class FormKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.show();
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }
  TForm_Main form_;
};

TEST_F(FormKeys, TheInputListHasTheFocusAtStart) {
  EXPECT_EQ(QApplication::focusWidget(), form_.LB_Input);
}

// Enter and the keypad's Enter click the focused button as Space does.
TEST_F(FormKeys, EnterClicksTheFocusedButton) {
  MessageSpy spy(form_);  // the commands' guards say why they do not start
  struct Button {
    int page;
    QPushButton* button;
  };
  const std::vector<Button> buttons = {{kPageEncode, form_.Button_Encode},
                                       {kPageDecode, form_.Button_Decode},
                                       {kPageEncode, form_.Button_InputUp},
                                       {kPageEncode, form_.Button_InputDel},
                                       {kPageEncode, form_.Button_InputCl}};
  for (const Button& b : buttons) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      form_.PageControl1->setCurrentIndex(b.page);
      b.button->setFocus(Qt::TabFocusReason);
      int clicks = 0;
      const auto counting = QObject::connect(b.button, &QPushButton::clicked, [&] { ++clicks; });
      QTest::keyClick(b.button, key);
      QObject::disconnect(counting);
      EXPECT_EQ(clicks, 1) << b.button->objectName().toStdString() << " " << key;
    }
  }
  // The two commands each said why they could not start, once per key.
  EXPECT_EQ(spy.seen.size(), 4u);
}

// A closed dialog gives the focus back to the window and the control that had
// it, so the window's keys work again without a click.
TEST_F(FormKeys, TheFocusComesBackAfterADialog) {
  InstallDialogHooks(&form_);
  form_.Edit_SaveTo->setFocus(Qt::TabFocusReason);
  OnNextModal(
      [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click(); });
  ShowMessage("エラー", "text", TMessageOwner::kMainWindow);
  SetMessageHook({});
  SetBeepHook({});
  for (int i = 0; i < 20 && QApplication::activeWindow() != &form_; ++i) QTest::qWait(10);
  EXPECT_EQ(QApplication::activeWindow(), &form_);
  EXPECT_EQ(QApplication::focusWidget(), form_.Edit_SaveTo);
}

TEST(UpDownRepeat, StepsGrowTheLongerAKeyOrButtonIsHeld) {
  const std::vector<std::pair<int, int>> steps = {{0, 1},  {9, 1},  {10, 2},  {19, 2},
                                                  {20, 4}, {30, 8}, {40, 16}, {1000, 16}};
  for (const auto& [repeats, step] : steps)
    EXPECT_EQ(TUpDown::RepeatStep(repeats), step) << repeats;
  // From the default 5 to 255 in about 5 s of repeats at Qt's 100 ms.
  int position = 5;
  int repeats = 0;
  while (position < 255) position += TUpDown::RepeatStep(repeats++);
  EXPECT_LE(repeats, 50);
}

// Up and Down by 1, Page Up and Page Down by 10, the wheel by 1 a notch: on
// the up-down and on its edit alike, within 0 .. 255.
TEST_F(FormKeys, TheToleranceTakesKeysAndTheWheel) {
  form_.CB_OptionVisible->setChecked(true);
  TUpDown* up_down = form_.UpDown_AllowDist;
  QLineEdit* edit = form_.Edit_AllowDist;
  for (QWidget* target : {static_cast<QWidget*>(up_down), static_cast<QWidget*>(edit)}) {
    SCOPED_TRACE(target->objectName().toStdString());
    up_down->SetPosition(5);
    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(target, Qt::Key_PageUp);
    EXPECT_EQ(up_down->Position(), 15);
    QTest::keyClick(target, Qt::Key_Up);
    EXPECT_EQ(up_down->Position(), 16);
    QTest::keyClick(target, Qt::Key_PageDown);
    QTest::keyClick(target, Qt::Key_PageDown);
    EXPECT_EQ(up_down->Position(), 0);  // clamped
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    const auto wheel = [&](int degrees_eighths) {
      QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, degrees_eighths),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &event);
    };
    wheel(120);
    wheel(120);
    EXPECT_EQ(up_down->Position(), 2);
    wheel(60);  // half a notch: nothing yet
    EXPECT_EQ(up_down->Position(), 2);
    wheel(60);
    EXPECT_EQ(up_down->Position(), 3);
    wheel(-360);
    EXPECT_EQ(up_down->Position(), 0);
    EXPECT_EQ(edit->text(), "0");
  }
  // The wheel over an arrow reaches the up-down too.
  QWheelEvent event(QPointF(2, 2), up_down->UpButton()->mapToGlobal(QPointF(2, 2)), QPoint(),
                    QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(up_down->UpButton(), &event);
  EXPECT_EQ(up_down->Position(), 1);
}

// The up-down shows a focus frame over its arrows while it has the focus.
TEST_F(FormKeys, TheUpDownShowsItsFocus) {
  form_.CB_OptionVisible->setChecked(true);
  TUpDown* up_down = form_.UpDown_AllowDist;
  const auto frame_shown = [up_down] {
    for (QWidget* child : up_down->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (qobject_cast<QToolButton*>(child) == nullptr && child->isVisible()) return true;
    }
    return false;
  };
  EXPECT_FALSE(frame_shown());
  up_down->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(frame_shown());
  form_.Edit_AllowDist->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(frame_shown());
}

}  // namespace
}  // namespace vorel
