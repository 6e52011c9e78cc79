// TListBoxEx: a list box that tells its owner when its selection changes and
// when files are dropped on it from a file manager.
#ifndef VOREL_APP_LIST_BOX_EX_H_
#define VOREL_APP_LIST_BOX_EX_H_

#include <QListWidget>
#include <QStringList>
#include <functional>

namespace vorel {

class TListBoxEx : public QListWidget {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(QObject* sender)>;
  // names: the dropped files and folders as local paths, in the order of the
  // drop, without a trailing "/".
  using TDropFilesEvent = std::function<void(QObject* sender, const QStringList& names)>;

  // owner becomes the parent. Drops are refused until SetAcceptDragFile(true).
  explicit TListBoxEx(QWidget* owner);

  // Raised after the user or the program changes the selection or the
  // current item.
  TNotifyEvent OnSelChange;
  // Raised after a drop that carried at least one local file or folder.
  TDropFilesEvent OnDropFiles;

  bool AcceptDragFile() const { return accept_drag_file_; }
  void SetAcceptDragFile(bool accept);

  // Height of every row, in pixels; at least one line of the list's font.
  int ItemHeight() const { return item_height_; }
  void SetItemHeight(int height);

  // Horizontal scroll extent in pixels: the content the horizontal scroll bar
  // pans over, and the width of every row. 0 at creation.
  int ScrollWidth() const { return scroll_width_; }
  void SetScrollWidth(int width);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void RaiseSelChange();

  bool accept_drag_file_ = false;
  int item_height_ = 12;
  int scroll_width_ = 0;
};

}  // namespace vorel

#endif  // VOREL_APP_LIST_BOX_EX_H_
