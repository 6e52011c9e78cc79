// TplBrowseFolder: a component that lets the user pick a folder in a modal
// folder dialog, starting on a given folder, and remembers where the last
// dialog stood and how large it was.
//
// Qt's widget-based folder dialog stands in for the shell's folder browser,
// so that its place and size can be read. How the shell's terms map:
//
//   Special folders (a folder that does not exist here falls back to home):
//     sfNone            the desktop of the shell, i.e. the home folder
//     sfDesktop         the home folder (the root of the user's files)
//     sfDesktopDirectory  QStandardPaths::DesktopLocation
//     sfPersonal        QStandardPaths::DocumentsLocation
//     sfProgrmas, sfStartMenu  QStandardPaths::ApplicationsLocation
//     sfStartup         the XDG autostart folder (GenericConfigLocation/autostart)
//     sfRecent          the home folder (recent files are a list, not a folder)
//     sfBitBucket       the XDG trash (GenericDataLocation/Trash/files)
//     sfFonts           QStandardPaths::FontsLocation
//     sfTemplates       the XDG templates folder (~/Templates)
//     sfAppData         QStandardPaths::GenericDataLocation
//     sfDrives          "/", the root of every mounted drive
//     sfControls, sfPritners, sfFavorites, sfSendTo, sfNetWork, sfNetHood,
//     sfPrintHood       no file-system folder here: the home folder
//   Root: Qt's dialog has no tree root; the root folder is put first in the
//     dialog's side bar so that it is one click away.
//   Options:
//     bifReturnOnlyFSDirs    always so: every folder here is a file-system one
//     bifBrowseIncludeFiles  files are listed too (not only folders)
//     bifStatusText          a status line below the dialog's controls
//     bifNewDialogStyle      the dialog places and sizes itself; without it the
//                            component places and sizes it (Qt's layout keeps
//                            the tree and the buttons fitted)
//     bifNonNewFolderButton  a read-only dialog, which offers no "new folder"
//     bifDontGoBelowDomain, bifReturnFSAncestors, bifBrowseForComputer,
//     bifBrowseForPrinter    nothing: there is no network neighbourhood here
//   Title: the dialog's "look in" label. Caption: its window title.
//   The message-filter hook: an event filter on the dialog that records its
//     place (the frame's top-left, QWidget::pos) and its size on every move
//     and resize, in the terms move() and resize() take back.
#ifndef VOREL_APP_PL_FILE_DIALOG_H_
#define VOREL_APP_PL_FILE_DIALOG_H_

#include <QFileDialog>
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>

class QLabel;
class QWidget;

namespace vorel {

enum class TplBFSpecialDir {
  sfNone,
  sfDesktop,
  sfProgrmas,
  sfControls,
  sfPritners,
  sfPersonal,
  sfFavorites,
  sfStartup,
  sfRecent,
  sfSendTo,
  sfBitBucket,
  sfStartMenu,
  sfDesktopDirectory,
  sfDrives,
  sfNetWork,
  sfNetHood,
  sfFonts,
  sfTemplates,
  sfAppData,
  sfPrintHood,
};

enum TplBrowseOption : unsigned {
  bifReturnOnlyFSDirs = 1u << 0,
  bifDontGoBelowDomain = 1u << 1,
  bifReturnFSAncestors = 1u << 2,
  bifBrowseForComputer = 1u << 3,
  bifBrowseForPrinter = 1u << 4,
  bifBrowseIncludeFiles = 1u << 5,
  bifStatusText = 1u << 6,
  bifNewDialogStyle = 1u << 7,
  bifNonNewFolderButton = 1u << 8,
};
Q_DECLARE_FLAGS(TplBrowseOptions, TplBrowseOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TplBrowseOptions)

// The folder a path or a special folder stands for: path when special is
// sfNone and path names an existing folder, otherwise the special folder's
// location (the home folder for sfNone).
QString ResolveFolderItem(const QString& path, TplBFSpecialDir special);

class TplBrowseFolder : public QObject {
  Q_OBJECT

 public:
  using TplBrowseEvent = std::function<void(QObject* sender)>;
  // wnd: the running dialog. status_text starts empty and becomes the status
  // line; ok_enabled starts as the OK button's state and becomes it.
  using TplBrowseChangeEvent =
      std::function<void(QObject* sender, QWidget* wnd, const QString& directory,
                         QString& status_text, bool& ok_enabled)>;

  // owner: the window the dialog belongs to (may be null).
  explicit TplBrowseFolder(QWidget* owner);

  QString RootDir() const { return root_dir_; }
  void SetRootDir(const QString& dir) { root_dir_ = dir; }
  TplBFSpecialDir RootSpecialDir() const { return root_special_dir_; }
  void SetRootSpecialDir(TplBFSpecialDir dir) { root_special_dir_ = dir; }
  QString InitDir() const { return init_dir_; }
  void SetInitDir(const QString& dir) { init_dir_ = dir; }
  TplBFSpecialDir InitSpecialDir() const { return init_special_dir_; }
  void SetInitSpecialDir(TplBFSpecialDir dir) { init_special_dir_ = dir; }
  TplBrowseOptions Options() const { return options_; }
  void SetOptions(TplBrowseOptions options) { options_ = options; }
  QString Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }

  // The setters keep the size at least MinWidth x MinHeight and do nothing
  // while a dialog runs.
  int FormWidth() const { return form_width_; }
  void SetFormWidth(int width);
  int FormHeight() const { return form_height_; }
  void SetFormHeight(int height);
  int FormLeft() const { return form_left_; }
  void SetFormLeft(int left) { form_left_ = left; }
  int FormTop() const { return form_top_; }
  void SetFormTop(int top) { form_top_ = top; }

  TplBrowseEvent OnShow;
  TplBrowseChangeEvent OnSelectionChanged;

  // Shows the dialog modally. True when the user chose a folder, which is then
  // in SelectedDir; false on cancel or any failure. Either way FormLeft,
  // FormTop, FormWidth and FormHeight take the dialog's last place and size.
  bool Execute();

  QString SelectedDir() const { return selected_dir_; }
  QString DisplayName() const { return display_name_; }
  // The running dialog, from its first event until Execute returns; else null.
  QFileDialog* DialogWnd() const { return dialog_wnd_; }
  // The folder the last Execute started on.
  QString InitItem() const { return init_item_; }
  // The smallest size: 371 x 311 at first, then each dialog's initial size.
  int MinWidth() const { return min_width_; }
  int MinHeight() const { return min_height_; }

  // Place and size of the last dialog, shared by every instance; all 0 until
  // a dialog has run.
  static QRect LastDialogRect();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Notice { kInitialized, kSelectionChanged };
  void BrowseCallback(QFileDialog* dialog, Notice notice, const QString& directory = {});
  void PlaceDialog(QFileDialog* dialog);

  QString root_dir_;
  TplBFSpecialDir root_special_dir_ = TplBFSpecialDir::sfDesktop;
  QString init_dir_;
  TplBFSpecialDir init_special_dir_ = TplBFSpecialDir::sfNone;
  TplBrowseOptions options_ = bifReturnOnlyFSDirs;
  QString title_;
  QString caption_;
  int form_width_ = 0;
  int form_height_ = 0;
  int form_left_ = 0;
  int form_top_ = 0;

  QString selected_dir_;
  QString display_name_;
  QPointer<QFileDialog> dialog_wnd_;
  QString init_item_;
  int min_width_ = 371;
  int min_height_ = 311;
  QLabel* status_line_ = nullptr;
  bool callback_failed_ = false;
};

}  // namespace vorel

#endif  // VOREL_APP_PL_FILE_DIALOG_H_
