/*
 * Lets the user pick a folder in a modal Qt file dialog and keeps the choice along with the
 * dialog's last place and size. Execute resolves the start and root folders, builds the dialog and
 * runs it with this object as its event filter. The first show event leads to BrowseCallback,
 * which opens the start folder, calls OnShow and places the window; later selection changes take
 * the same way to OnSelectionChanged. dialog_wnd_ marks a dialog as up from the first such notice
 * until Execute clears it.
 */
#include "app/pl_file_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

namespace vorel {
namespace {

// Shared by every instance: only one dialog runs at a time.
QRect g_last_dialog_rect;

QString Home() { return QDir::homePath(); }

// Values without a case here, sfNone among them, leave path empty and give the home folder, as
// does a folder that does not exist. The result is therefore never empty because of a missing
// folder.
QString SpecialFolderPath(TplBFSpecialDir special) {
  using S = TplBFSpecialDir;
  QString path;
  switch (special) {
    case S::sfDesktopDirectory:
      path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      break;
    case S::sfPersonal:
      path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      break;
    case S::sfProgrmas:
    case S::sfStartMenu:
      path = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
      break;
    case S::sfStartup:
      path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
             QStringLiteral("/autostart");
      break;
    case S::sfBitBucket:
      path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
             QStringLiteral("/Trash/files");
      break;
    case S::sfFonts:
      path = QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
      break;
    case S::sfTemplates:
      path = Home() + QStringLiteral("/Templates");
      break;
    case S::sfAppData:
      path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
      break;
    case S::sfDrives:
      path = QStringLiteral("/");
      break;
    default:
      break;
  }
  return !path.isEmpty() && QFileInfo(path).isDir() ? path : Home();
}

// Found by role, not by its text, which depends on the translation. Null when the dialog has no
// button box or no such button; callers must allow for that.
QPushButton* AcceptButton(QFileDialog* dialog) {
  auto* box = dialog->findChild<QDialogButtonBox*>();
  if (box == nullptr) return nullptr;
  for (QAbstractButton* button : box->buttons()) {
    if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
      return qobject_cast<QPushButton*>(button);
    }
  }
  return nullptr;
}

void RecordDialogRect(const QWidget* dialog) {
  // pos() includes the window frame and size() does not, which are the values move() and resize()
  // take back in PlaceDialog.
  g_last_dialog_rect = QRect(dialog->pos(), dialog->size());
}

}  // namespace

QString ResolveFolderItem(const QString& path, TplBFSpecialDir special) {
  // A special folder wins over path. With sfNone, a path that is not an existing folder ends at
  // the home folder.
  if (special == TplBFSpecialDir::sfNone && !path.isEmpty()) {
    const QFileInfo info(path);
    if (info.isDir()) return info.absoluteFilePath();
  }
  return SpecialFolderPath(special);
}

TplBrowseFolder::TplBrowseFolder(QWidget* owner) : QObject(owner) {
  // Set through the setters, so the starting size is held to the minimums too.
  SetFormWidth(371);
  SetFormHeight(311);
}

QRect TplBrowseFolder::LastDialogRect() { return g_last_dialog_rect; }

void TplBrowseFolder::SetFormWidth(int width) {
  // Ignored while a dialog is up, so a handler cannot change the size this way. Otherwise the
  // minimum measured in an earlier run applies: with min_width_ at 500, a width of 371 becomes
  // 500.
  if (dialog_wnd_) return;
  form_width_ = std::max(min_width_, width);
}

void TplBrowseFolder::SetFormHeight(int height) {
  if (dialog_wnd_) return;
  form_height_ = std::max(min_height_, height);
}

bool TplBrowseFolder::Execute() {
  // Cleared first, so that a cancelled run does not leave the previous choice behind.
  selected_dir_.clear();
  display_name_.clear();
  bool chosen = false;
  callback_failed_ = false;
  try {
    init_item_ = ResolveFolderItem(init_dir_, init_special_dir_);
    const QString root = ResolveFolderItem(root_dir_, root_special_dir_);

    QFileDialog dialog(qobject_cast<QWidget*>(parent()));
    // The layout, button box and file system model looked up in this file belong to Qt's own
    // widget dialog; a native one would not offer them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, !(options_ & bifBrowseIncludeFiles));
    dialog.setOption(QFileDialog::ReadOnly, bool(options_ & bifNonNewFolderButton));
    dialog.setModal(true);
    if (!title_.isEmpty()) dialog.setLabelText(QFileDialog::LookIn, title_);

    QList<QUrl> places = dialog.sidebarUrls();
    const QUrl root_url = QUrl::fromLocalFile(root);
    // Removed before it is put in front, so the root is listed once even if it was already among
    // the places.
    places.removeAll(root_url);
    places.prepend(root_url);
    dialog.setSidebarUrls(places);

    status_line_ = nullptr;
    if (options_ & bifStatusText) {
      if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        status_line_ = new QLabel(&dialog);
        // rowCount() is the index of the next free row, so the label goes below everything else,
        // across the full width.
        grid->addWidget(status_line_, grid->rowCount(), 0, 1, grid->columnCount());
      }
    }

    // A new current item in the view, or a new folder shown (which is what
    // the dialog returns when no item is picked), is a new selection.
    auto selection_changed = [this, &dialog](const QString& path) {
      BrowseCallback(&dialog, Notice::kSelectionChanged, path);
    };
    connect(&dialog, &QFileDialog::currentChanged, this, selection_changed);
    if (auto* model = dialog.findChild<QFileSystemModel*>()) {
      connect(model, &QFileSystemModel::rootPathChanged, this, selection_changed);
    }

    dialog.installEventFilter(this);
    const int result = dialog.exec();
    // From here on no late event can overwrite the recorded place and size; the next line takes
    // the final ones.
    dialog.removeEventFilter(this);
    RecordDialogRect(&dialog);

    // Straight into the fields: the setters would clamp to MinWidth.
    form_left_ = g_last_dialog_rect.left();
    form_top_ = g_last_dialog_rect.top();
    form_width_ = g_last_dialog_rect.width();
    form_height_ = g_last_dialog_rect.height();
    dialog_wnd_ = nullptr;
    status_line_ = nullptr;

    // The reject after a failed handler is queued, so the dialog may still be accepted before it
    // runs; the flag makes that a cancel as well.
    if (result == QDialog::Accepted && !callback_failed_) {
      const QString path = dialog.selectedFiles().value(0);
      // A chosen path that is not a folder leaves selected_dir_ empty, yet its name is kept and
      // Execute returns true.
      selected_dir_ = QFileInfo(path).isDir() ? path : QString();
      display_name_ = QFileInfo(path).fileName();
      // The root "/" has no file name, so it is shown as "/".
      if (display_name_.isEmpty()) display_name_ = path;
      chosen = true;
    }
  } catch (...) {
    // An exception from the set-up or the run counts as a cancel. The dialog is gone by now, so
    // the pointers to it are cleared below on this way out too.
    chosen = false;
  }
  dialog_wnd_ = nullptr;
  status_line_ = nullptr;
  return chosen;
}

bool TplBrowseFolder::eventFilter(QObject* watched, QEvent* event) {
  auto* dialog = qobject_cast<QFileDialog*>(watched);
  if (dialog != nullptr) {
    switch (event->type()) {
      case QEvent::Show:
        // Sent before the window is mapped, so placing it here avoids a jump.
        if (dialog_wnd_ == nullptr) BrowseCallback(dialog, Notice::kInitialized);
        RecordDialogRect(dialog);
        break;
      case QEvent::Move:
      case QEvent::Resize:
        RecordDialogRect(dialog);
        break;
      default:
        break;
    }
  }
  // The base class returns false, so the dialog still handles the events that were only observed
  // here.
  return QObject::eventFilter(watched, event);
}

void TplBrowseFolder::BrowseCallback(QFileDialog* dialog, Notice notice, const QString& directory) {
  // Set before anything else, because setDirectory below can report a new folder and so enter this
  // method again; OnSelectionChanged may thus run before OnShow.
  if (dialog_wnd_ == nullptr) dialog_wnd_ = dialog;
  // Nothing may escape into the dialog's event loop: a failing handler ends
  // the dialog, and Execute reports it as a cancel.
  try {
    if (notice == Notice::kInitialized) {
      if (!init_item_.isEmpty()) dialog->setDirectory(init_item_);
      // The dialog's size before OnShow and PlaceDialog becomes the minimum, for this placing and
      // for later calls of the setters.
      min_width_ = dialog->width();
      min_height_ = dialog->height();
      if (OnShow) OnShow(this);
      // Read after OnShow, so a caption set by that handler still takes effect.
      if (!caption_.isEmpty()) dialog->setWindowTitle(caption_);
      if (!(options_ & bifNewDialogStyle)) PlaceDialog(dialog);
    } else if (OnSelectionChanged) {
      QPushButton* ok = AcceptButton(dialog);
      // Starts from the button's present state, so a handler that leaves it alone changes nothing.
      // The status text starts empty, so a handler that leaves that alone clears the line.
      bool ok_enabled = ok == nullptr || ok->isEnabled();
      QString status_text;
      OnSelectionChanged(this, dialog, directory, status_text, ok_enabled);
      if (ok != nullptr) ok->setEnabled(ok_enabled);
      if (status_line_ != nullptr) status_line_->setText(status_text);
    }
  } catch (...) {
    callback_failed_ = true;
    // Queued: during the first show the dialog's event loop has not started,
    // and a loop that starts after its end was asked for would never end.
    QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
  }
}

void TplBrowseFolder::PlaceDialog(QFileDialog* dialog) {
  // The stored size may be below the minimum just measured, since Execute writes it without
  // clamping.
  form_width_ = std::max(form_width_, min_width_);
  form_height_ = std::max(form_height_, min_height_);
  int left = form_left_;
  int top = form_top_;
  // Left and top both 0 ask for a centred dialog: at 600 by 400 on a 1280 by 1024 screen it goes
  // to (1280 - 600) / 2 = 340 and (1024 - 400) / 2 = 312. After a run the fields hold the last
  // position, so the next one opens there.
  if (form_left_ == 0 && form_top_ == 0) {
    QScreen* screen = dialog->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect();
    left = (area.width() - form_width_) / 2;
    top = (area.height() - form_height_) / 2;
  }
  dialog->move(left, top);
  dialog->resize(form_width_, form_height_);
}

}  // namespace vorel
