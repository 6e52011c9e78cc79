/*
 * Drives TplBrowseFolder and ResolveFolderItem through real modal dialogs. Execute blocks until
 * its dialog closes, so a test hands its checks to ExecuteWith, which queues them through
 * OnNextModal and then enters Execute. The queued action inspects or changes the running dialog
 * and has to close it by accepting or rejecting, after which the test compares what the chooser
 * kept. The last dialog's place and size are shared by all choosers, so they outlive a single
 * test.
 */
#include "app/pl_file_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <functional>

#include "app/app_test_util.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::OnNextModal;
using testing::TempDir;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Runs Execute with action applied to the dialog once it is up.
bool ExecuteWith(TplBrowseFolder& chooser, std::function<void(QFileDialog*)> action) {
  // The action is queued before Execute, because nothing after that call runs until the dialog has
  // closed. ASSERT_NE leaves just this lambda, so a modal of another type skips the action.
  OnNextModal([action](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    action(dialog);
  });
  return chooser.Execute();
}

// QFileDialog narrows accept() to protected while QDialog has it public, hence the cast. The call
// is virtual, so QFileDialog's own override still runs.
void Accept(QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); }

TEST(BrowseFolder, DefaultsAfterConstruction) {
  QWidget owner;
  TplBrowseFolder chooser(&owner);
  EXPECT_EQ(chooser.parent(), &owner);
  EXPECT_TRUE(chooser.RootDir().isEmpty());
  EXPECT_EQ(chooser.RootSpecialDir(), TplBFSpecialDir::sfDesktop);
  EXPECT_TRUE(chooser.InitDir().isEmpty());
  EXPECT_EQ(chooser.InitSpecialDir(), TplBFSpecialDir::sfNone);
  EXPECT_EQ(chooser.Options(), TplBrowseOptions(bifReturnOnlyFSDirs));
  EXPECT_TRUE(chooser.Title().isEmpty());
  EXPECT_TRUE(chooser.Caption().isEmpty());
  // The size fields are initialised to 0 in the class, so 371 x 311 shows that construction
  // already lifts the size to the minimum.
  EXPECT_EQ(chooser.FormWidth(), 371);
  EXPECT_EQ(chooser.FormHeight(), 311);
  EXPECT_EQ(chooser.FormLeft(), 0);
  EXPECT_EQ(chooser.FormTop(), 0);
  EXPECT_EQ(chooser.MinWidth(), 371);
  EXPECT_EQ(chooser.MinHeight(), 311);
  EXPECT_EQ(chooser.DialogWnd(), nullptr);
  EXPECT_TRUE(chooser.SelectedDir().isEmpty());
  EXPECT_FALSE(chooser.OnShow);
  EXPECT_FALSE(chooser.OnSelectionChanged);
}

TEST(BrowseFolder, SizeSettersKeepTheMinimum) {
  struct Case {
    bool width;
    int value;
    int expected;
  };
  // Height 350 lies below the minimum width of 371 but above the minimum height of 311 and is
  // kept, so each side is held to its own limit. Width 371 checks the limit itself, and -5 checks
  // that a negative value ends at 311 as well.
  const Case cases[] = {{true, 200, 371},  {true, 500, 500},  {true, 371, 371},
                        {false, 350, 350}, {false, 300, 311}, {false, -5, 311}};
  for (const Case& c : cases) {
    TplBrowseFolder chooser(nullptr);
    if (c.width) {
      chooser.SetFormWidth(c.value);
      EXPECT_EQ(chooser.FormWidth(), c.expected) << c.value;
    } else {
      chooser.SetFormHeight(c.value);
      EXPECT_EQ(chooser.FormHeight(), c.expected) << c.value;
    }
  }
}

TEST(BrowseFolder, ResolvesPathsAndFallsBackToHome) {
  TempDir dir;
  testing::WriteFileText(dir / "file.txt", "x");
  struct Case {
    QString path;
    TplBFSpecialDir special;
    QString expected;
  };
  // The text file exists but is no folder, so it falls back to home just as the missing name does.
  // "no such folder" is a relative path and counts on the working directory having no entry of
  // that name.
  const Case cases[] = {
      {Q(dir.path()), TplBFSpecialDir::sfNone, Q(dir.path())},
      {"", TplBFSpecialDir::sfNone, QDir::homePath()},
      {Q(dir / "file.txt"), TplBFSpecialDir::sfNone, QDir::homePath()},
      {"no such folder", TplBFSpecialDir::sfNone, QDir::homePath()},
      // A special folder wins over the path.
      {Q(dir.path()), TplBFSpecialDir::sfDesktop, QDir::homePath()},
      {"", TplBFSpecialDir::sfDrives, "/"},
      {"", TplBFSpecialDir::sfPritners, QDir::homePath()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveFolderItem(c.path, c.special), c.expected) << c.path.toStdString();
  }
}

TEST(BrowseFolder, OpensOnTheInitialFolderAndReturnsTheChoice) {
  TempDir dir;
  testing::WriteFileText(dir / "file.txt", "x");
  QWidget owner;
  TplBrowseFolder chooser(&owner);
  struct Case {
    QString init_dir;
    QString opens_on;
  };
  // The last two inputs are unusable as a start folder, so the dialog opens on home and accepting
  // it returns home, not the text that was set.
  const Case cases[] = {{Q(dir.path()), Q(dir.path())},
                        {"", QDir::homePath()},
                        {Q(dir / "file.txt"), QDir::homePath()},
                        {"nonsense", QDir::homePath()}};
  // One chooser serves all cases in turn, so a folder left over from the previous run would show
  // up as a wrong start or result.
  for (const Case& c : cases) {
    chooser.SetInitDir(c.init_dir);
    QString opened_on;
    QFileDialog* running = nullptr;
    const bool chosen = ExecuteWith(chooser, [&](QFileDialog* dialog) {
      opened_on = dialog->directory().absolutePath();
      running = chooser.DialogWnd();
      EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
      EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
      EXPECT_EQ(dialog->parentWidget(), &owner);
      Accept(dialog);
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(opened_on, c.opens_on);
    // The pointer is only compared with null, since the dialog may already be destroyed once
    // Execute has returned.
    EXPECT_NE(running, nullptr);
    EXPECT_EQ(chooser.DialogWnd(), nullptr);
    EXPECT_EQ(chooser.SelectedDir(), c.opens_on);
    EXPECT_EQ(chooser.DisplayName(), QDir(c.opens_on).dirName());
  }
}

TEST(BrowseFolder, CancelReturnsFalseButKeepsThePlaceAndSize) {
  TplBrowseFolder chooser(nullptr);
  chooser.SetOptions(bifReturnOnlyFSDirs | bifNewDialogStyle);
  const bool chosen = ExecuteWith(chooser, [](QFileDialog* dialog) {
    // setGeometry places the area inside the window frame, whereas the recorded place is the
    // frame's top-left corner. The checks below therefore expect exactly 640 x 480 but compare the
    // position with LastDialogRect instead of 30 and 40.
    dialog->setGeometry(30, 40, 640, 480);
    dialog->reject();
  });
  EXPECT_FALSE(chosen);
  EXPECT_TRUE(chooser.SelectedDir().isEmpty());
  EXPECT_TRUE(chooser.DisplayName().isEmpty());
  EXPECT_EQ(TplBrowseFolder::LastDialogRect().size(), QSize(640, 480));
  EXPECT_EQ(chooser.FormWidth(), 640);
  EXPECT_EQ(chooser.FormHeight(), 480);
  EXPECT_EQ(chooser.FormLeft(), TplBrowseFolder::LastDialogRect().left());
  EXPECT_EQ(chooser.FormTop(), TplBrowseFolder::LastDialogRect().top());
}

TEST(BrowseFolder, SettersDoNothingWhileTheDialogRuns) {
  TplBrowseFolder chooser(nullptr);
  chooser.SetOptions(bifReturnOnlyFSDirs | bifNewDialogStyle);
  int shown = 0;
  chooser.OnShow = [&](QObject* sender) {
    ++shown;
    EXPECT_EQ(sender, &chooser);
    ASSERT_NE(chooser.DialogWnd(), nullptr);
    const int width = chooser.FormWidth();
    const int height = chooser.FormHeight();
    // Adding 300 keeps the value above the minimum, so a setter that took effect could not be
    // mistaken for one that was ignored.
    chooser.SetFormWidth(width + 300);
    chooser.SetFormHeight(height + 300);
    EXPECT_EQ(chooser.FormWidth(), width);
    EXPECT_EQ(chooser.FormHeight(), height);
  };
  ExecuteWith(chooser, [](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(shown, 1);
  // Idle again: the setters work.
  chooser.SetFormWidth(5000);
  // A run raises the minimum to the dialog's initial size, so the value has to be far above that
  // to come back unchanged.
  EXPECT_EQ(chooser.FormWidth(), 5000);
}

TEST(BrowseFolder, NewStyleDialogIsNotPlacedButSetsTheMinimum) {
  TplBrowseFolder chooser(nullptr);
  chooser.SetOptions(bifReturnOnlyFSDirs | bifNewDialogStyle);
  chooser.SetFormLeft(10);
  chooser.SetFormTop(10);
  QSize initial;
  QPoint place;
  ExecuteWith(chooser, [&](QFileDialog* dialog) {
    initial = dialog->size();
    place = dialog->pos();
    dialog->reject();
  });
  EXPECT_EQ(chooser.MinWidth(), initial.width());
  EXPECT_EQ(chooser.MinHeight(), initial.height());
  // Without bifNewDialogStyle the component would place the dialog itself; here the 10, 10 set
  // above must have no effect.
  EXPECT_NE(place, QPoint(10, 10));
}

TEST(BrowseFolder, OldStyleDialogIsCentredThenReopensWhereItWas) {
  TplBrowseFolder chooser(nullptr);
  chooser.SetOptions(bifReturnOnlyFSDirs);
  chooser.SetFormWidth(700);
  chooser.SetFormHeight(450);
  // Places are the frame's top-left corner, as move() takes them.
  QRect first;
  ExecuteWith(chooser, [&](QFileDialog* dialog) {
    first = QRect(dialog->pos(), dialog->size());
    dialog->move(first.topLeft() + QPoint(11, 7));
    dialog->reject();
  });
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The minimum is read after the run because the dialog's initial size has replaced 371 x 311 by
  // then and may exceed the size asked for. If 700 x 450 holds on a 1920 x 1080 screen, the dialog
  // opens at 610, 315, and the move by 11, 7 leaves 621, 322 for the second run to open on.
  const int width = std::max(700, chooser.MinWidth());
  const int height = std::max(450, chooser.MinHeight());
  EXPECT_EQ(first.size(), QSize(width, height));
  EXPECT_EQ(first.topLeft(), QPoint((screen.width() - width) / 2, (screen.height() - height) / 2));
  EXPECT_EQ(chooser.FormLeft(), first.left() + 11);
  EXPECT_EQ(chooser.FormTop(), first.top() + 7);

  QRect second;
  ExecuteWith(chooser, [&](QFileDialog* dialog) {
    second = QRect(dialog->pos(), dialog->size());
    dialog->reject();
  });
  EXPECT_EQ(second, QRect(first.topLeft() + QPoint(11, 7), first.size()));
}

TEST(BrowseFolder, SelectionHandlerSetsStatusLineAndOkButton) {
  TempDir dir;
  std::filesystem::create_directories(dir / "inner");
  TplBrowseFolder chooser(nullptr);
  chooser.SetOptions(bifReturnOnlyFSDirs | bifStatusText | bifNewDialogStyle);
  chooser.SetInitDir(Q(dir.path()));
  chooser.SetCaption("選択");
  QStringList seen;
  chooser.OnSelectionChanged = [&](QObject* sender, QWidget* wnd, const QString& directory,
                                   QString& status_text, bool& ok_enabled) {
    EXPECT_EQ(sender, &chooser);
    EXPECT_EQ(wnd, chooser.DialogWnd());
    seen.append(directory);
    // Both values are references that the component reads back after the handler returns, to fill
    // the status line and set the OK button.
    status_text = "見た: " + directory;
    ok_enabled = false;
  };
  QString status;
  QString title;
  // Starts as true, so the final check fails if no accept button is found.
  bool ok_enabled = true;
  ExecuteWith(chooser, [&](QFileDialog* dialog) {
    // Changing the folder has to reach the handler before this call returns, as the label and the
    // button are read straight afterwards.
    dialog->setDirectory(Q(dir / "inner"));
    title = dialog->windowTitle();
    // The dialog has labels of its own, so the status line is recognised by the prefix the handler
    // wrote.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->text().startsWith("見た")) status = label->text();
    }
    auto* box = dialog->findChild<QDialogButtonBox*>();
    for (QAbstractButton* button : box->buttons()) {
      // The button is found by role because its text depends on the dialog's mode and language.
      if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) ok_enabled = button->isEnabled();
    }
    dialog->reject();
  });
  EXPECT_EQ(title, "選択");
  ASSERT_FALSE(seen.isEmpty());
  // Only the last entry is fixed, since the start folder may have been reported before it.
  EXPECT_EQ(seen.last(), Q(dir / "inner"));
  EXPECT_EQ(status, "見た: " + Q(dir / "inner"));
  EXPECT_FALSE(ok_enabled);
}

TEST(BrowseFolder, FailingHandlerEndsTheDialogAsACancel) {
  TplBrowseFolder chooser(nullptr);
  // Qt does not support exceptions passing through its event loop, so the component has to stop
  // this one itself and make Execute return false.
  chooser.OnShow = [](QObject*) { throw std::runtime_error("handler failed"); };
  // The handler closes the dialog itself; the timer finds none to drive.
  EXPECT_FALSE(chooser.Execute());
  EXPECT_EQ(chooser.DialogWnd(), nullptr);
}

}  // namespace
}  // namespace vorel
