#include "app/input_list.h"

#include <QFontMetrics>
#include <QListWidget>
#include <algorithm>

#include "app/list_box_ex.h"

namespace vorel {
namespace {

// Exchanges the texts of rows a and b, moves the selection from a to b.
void MoveItem(QListWidget* list, int a, int b) {
  QListWidgetItem* from = list->item(a);
  QListWidgetItem* to = list->item(b);
  const QString text = from->text();
  from->setText(to->text());
  to->setText(text);
  to->setSelected(true);
  from->setSelected(false);
}

}  // namespace

void MoveSelection(QListWidget* list, int direction) {
  const int count = list->count();
  if (direction == 0) {
    for (int i = count - 1; i >= 0; --i) {
      if (list->item(i)->isSelected() && i != count - 1 && !list->item(i + 1)->isSelected()) {
        MoveItem(list, i, i + 1);
      }
    }
  } else if (direction == 1) {
    for (int i = 0; i < count; ++i) {
      if (list->item(i)->isSelected() && i != 0 && !list->item(i - 1)->isSelected()) {
        MoveItem(list, i, i - 1);
      }
    }
  }
}

void FitScrollWidth(TListBoxEx* list, int margin) {
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (int i = 0; i < list->count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(list->item(i)->text()));
  }
  list->SetScrollWidth(widest + margin);
}

}  // namespace vorel
