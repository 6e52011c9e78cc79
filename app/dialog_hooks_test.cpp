/*
 * Checks the installed hooks by sending messages through the core's ShowMessage and looking at the
 * box that opens. A box blocks its caller until it closes, so a callback set up beforehand copies
 * what the tests compare and clicks OK. The hooks outlive a single test, so each test ends by
 * clearing them.
 */
#include "app/dialog_hooks.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "app/app_test_util.h"
#include "app/form_main.h"
#include "common/hooks.h"

namespace vorel {
namespace {

using testing::OnNextModal;

// Holds copies because the box is a local of the message hook and is gone before the checks run.
// The defaults for format and icon differ from the expected PlainText and NoIcon, so an unfilled
// record fails those checks.
struct BoxSeen {
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::StandardButtons buttons;
  QMessageBox::Icon icon = QMessageBox::Information;
  QWidget* parent = nullptr;
};

BoxSeen ShowAndClose(const std::string& caption, const std::string& text, TMessageOwner owner) {
  BoxSeen seen;
  OnNextModal([&seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(),     box->text(), box->textFormat(),
            box->standardButtons(), box->icon(), box->parentWidget()};
    box->button(QMessageBox::Ok)->click();
  });
  // Returns only after the callback has clicked OK, so seen is filled by then.
  ShowMessage(caption, text, owner);
  return seen;
}

class DialogHooks : public ::testing::Test {
 protected:
  void SetUp() override { InstallDialogHooks(&form_); }
  void TearDown() override {
    SetMessageHook({});
    SetBeepHook({});
  }
  TForm_Main form_;
};

TEST_F(DialogHooks, MessagesAreModalBoxesWithOnlyOk) {
  const BoxSeen owned = ShowAndClose("エラー", "<b>a</b> & \"b\"", TMessageOwner::kMainWindow);
  EXPECT_EQ(owned.title, "エラー");
  EXPECT_EQ(owned.text, "<b>a</b> & \"b\"");
  EXPECT_EQ(owned.format, Qt::PlainText);
  EXPECT_EQ(owned.buttons, QMessageBox::Ok);
  EXPECT_EQ(owned.icon, QMessageBox::NoIcon);
  EXPECT_EQ(owned.parent, &form_);

  const BoxSeen ownerless =
      ShowAndClose("画像読込エラー", "\"x.png\" の読込に失敗しました", TMessageOwner::kNone);
  EXPECT_EQ(ownerless.title, "画像読込エラー");
  // Over the window too, so that it opens centred on it.
  EXPECT_EQ(ownerless.parent, &form_);
}

TEST(DialogHooksLifetime, MessageOwnedByAWindowThatIsGoneHasNoParent) {
  {
    TForm_Main form;
    InstallDialogHooks(&form);
  }
  const BoxSeen seen = ShowAndClose("エラー", "text", TMessageOwner::kMainWindow);
  EXPECT_EQ(seen.parent, nullptr);
  // A null parent is also the default of BoxSeen; the text proves that a box was really seen.
  EXPECT_EQ(seen.text, "text");
  SetMessageHook({});
  SetBeepHook({});
}

// The window installs a beep hook, and the beep it makes returns at once;
// what it sounds like is the platform's, which no test can hear.
TEST_F(DialogHooks, BeepIsInstalledAndReturns) {
  // Swapping in an empty hook is how the test gets hold of the installed one, which must go back
  // before Beep.
  const BeepHook installed = SetBeepHook({});
  ASSERT_TRUE(static_cast<bool>(installed));
  SetBeepHook(installed);
  Beep();
}

}  // namespace
}  // namespace vorel
