#include "app/list_box_ex.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>

namespace vorel {
namespace {

// Rows of one fixed height, but never lower than a line of the font: the
// height is meant for a font whose line is 12 pixels, and a taller stand-in
// would lose its descenders. Every row is as wide as the list's scroll
// extent, so the view's contents are that wide and the view's own rule,
// which keeps the two scroll bars from chasing each other, sets the
// horizontal range from it. (Setting the range after the view had set its
// own from the items' widths made two rules disagree near the viewport's
// edge: one showed the bar, the other hid it, and every change of the
// viewport's size asked for the geometries again until the stack ran out.)
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(const TListBoxEx* list, QObject* parent)
      : QStyledItemDelegate(parent), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(list_->ItemHeight(), option.fontMetrics.height()));
    size.setWidth(list_->ScrollWidth());
    return size;
  }

 private:
  const TListBoxEx* list_;
};

QStringList DroppedNames(const QMimeData* mime) {
  QStringList names;
  if (mime == nullptr) return names;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    QString name = url.toLocalFile();
    // A file manager may hand folders over with a trailing separator.
    while (name.size() > 1 && name.endsWith(u'/')) name.chop(1);
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

}  // namespace

TListBoxEx::TListBoxEx(QWidget* owner) : QListWidget(owner) {
  setItemDelegate(new FixedHeightDelegate(this, this));
  setDragDropMode(QAbstractItemView::NoDragDrop);
  SetAcceptDragFile(false);
  connect(this, &QListWidget::itemSelectionChanged, this, &TListBoxEx::RaiseSelChange);
  connect(this, &QListWidget::currentRowChanged, this, &TListBoxEx::RaiseSelChange);
}

void TListBoxEx::RaiseSelChange() {
  if (OnSelChange) OnSelChange(this);
}

void TListBoxEx::SetAcceptDragFile(bool accept) {
  accept_drag_file_ = accept;
  // Drag events reach the view through its viewport.
  setAcceptDrops(accept);
  viewport()->setAcceptDrops(accept);
}

void TListBoxEx::SetItemHeight(int height) {
  item_height_ = std::max(1, height);
  doItemsLayout();
}

void TListBoxEx::SetScrollWidth(int width) {
  scroll_width_ = std::max(0, width);
  doItemsLayout();
}

void TListBoxEx::dragEnterEvent(QDragEnterEvent* event) {
  if (accept_drag_file_ && !DroppedNames(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TListBoxEx::dragMoveEvent(QDragMoveEvent* event) {
  if (accept_drag_file_ && !DroppedNames(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TListBoxEx::dropEvent(QDropEvent* event) {
  const QStringList names = DroppedNames(event->mimeData());
  if (!accept_drag_file_ || names.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  if (OnDropFiles) OnDropFiles(this, names);
}

}  // namespace vorel
