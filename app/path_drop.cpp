/*
 * Turns drops of files and folders onto a line edit into its text, through an event filter
 * installed on that edit. Drag enters and moves are answered by whether a local path is found; the
 * caller's check runs only at the drop and decides whether the text changes. Events for which the
 * filter returns false go on to the edit's own handling.
 */
#include "app/path_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <utility>

namespace vorel {
namespace {

// The first local path among the addresses, or "" when there is none.
QString FirstLocalPath(const QMimeData* mime) {
  if (mime == nullptr) return {};
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    // The size test below keeps the root "/" whole, while "/home/a//" becomes "/home/a".
    QString path = url.toLocalFile();
    // A file manager may hand folders over with a trailing separator.
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (!path.isEmpty()) return path;
  }
  return {};
}

class TPathDropFilter : public QObject {
 public:
  // A QObject child of edit, so the filter is deleted along with the field it points to.
  TPathDropFilter(QLineEdit* edit, TPathCheck check)
      : QObject(edit), edit_(edit), check_(std::move(check)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != edit_) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasUrls()) return false;
        if (FirstLocalPath(drag->mimeData()).isEmpty()) {
          drag->ignore();
        } else {
          drag->acceptProposedAction();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls()) return false;
        const QString path = FirstLocalPath(drop->mimeData());
        if (path.isEmpty()) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        // Refused or not, the event is consumed below, so the edit never inserts the address
        // itself.
        if (check_(path)) {
          edit_->setText(path);
          edit_->setFocus(Qt::OtherFocusReason);
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  QLineEdit* edit_;
  TPathCheck check_;
};

}  // namespace

void AcceptPathDrops(QLineEdit* edit, TPathCheck check) {
  edit->setAcceptDrops(true);
  edit->installEventFilter(new TPathDropFilter(edit, std::move(check)));
}

}  // namespace vorel
