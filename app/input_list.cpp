#include "app/input_list.h"

#include <QFontMetrics>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/list_box_ex.h"

namespace vorel {
namespace {

// Where an item keeps its tree name.
constexpr int kTreeNameRole = Qt::UserRole + 1;

// Whether each row is selected, read from the selection's ranges at once:
// asking each item costs a search of the ranges per row.
std::vector<char> SelectedRows(const QListWidget* list) {
  std::vector<char> selected(static_cast<size_t>(list->count()), 0);
  for (const QItemSelectionRange& range : list->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) {
      if (row >= 0 && row < list->count()) selected[static_cast<size_t>(row)] = 1;
    }
  }
  return selected;
}

// The runs of adjacent rows marked in rows, as one selection.
QItemSelection RowRuns(const QListWidget* list, const std::vector<char>& rows) {
  QItemSelection selection;
  const int count = static_cast<int>(rows.size());
  for (int first = 0; first < count; ++first) {
    if (!rows[static_cast<size_t>(first)]) continue;
    int last = first;
    while (last + 1 < count && rows[static_cast<size_t>(last + 1)]) ++last;
    selection.select(list->model()->index(first, 0), list->model()->index(last, 0));
    first = last;
  }
  return selection;
}

}  // namespace

void AddInputs(QListWidget* list, const std::vector<std::string>& pictures,
               const std::vector<std::string>& tree_names) {
  const int first = list->count();
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(pictures.size()));
  for (const std::string& picture : pictures) texts.append(QString::fromStdString(picture));
  list->addItems(texts);  // one insertion, laid out once
  for (size_t i = 0; i < tree_names.size() && i < pictures.size(); ++i) {
    if (tree_names[i].empty()) continue;
    list->item(first + static_cast<int>(i))
        ->setData(kTreeNameRole, QString::fromStdString(tree_names[i]));
  }
}

std::vector<std::string> InputTreeNames(const QListWidget* list) {
  std::vector<std::string> names(static_cast<size_t>(list->count()));
  bool any = false;
  for (int i = 0; i < list->count(); ++i) {
    const QVariant name = list->item(i)->data(kTreeNameRole);
    if (!name.isValid()) continue;
    names[static_cast<size_t>(i)] = name.toString().toStdString();
    any = true;
  }
  if (!any) names.clear();
  return names;
}

void MoveSelection(QListWidget* list, int direction) {
  if (direction != 0 && direction != 1) return;
  const int count = list->count();
  std::vector<char> selected = SelectedRows(list);
  std::vector<int> order(static_cast<size_t>(count));  // the row each row's text comes from
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  // The exchanges one by one, on the rows' numbers: the same moves as
  // exchanging the items themselves, without the view following each.
  const auto exchange = [&](int a, int b) {
    std::swap(order[static_cast<size_t>(a)], order[static_cast<size_t>(b)]);
    selected[static_cast<size_t>(b)] = 1;
    selected[static_cast<size_t>(a)] = 0;
  };
  if (direction == 0) {
    for (int i = count - 2; i >= 0; --i) {
      if (selected[static_cast<size_t>(i)] && !selected[static_cast<size_t>(i + 1)]) {
        exchange(i, i + 1);
      }
    }
  } else {
    for (int i = 1; i < count; ++i) {
      if (selected[static_cast<size_t>(i)] && !selected[static_cast<size_t>(i - 1)]) {
        exchange(i, i - 1);
      }
    }
  }
  // A row's tree name moves with its text.
  QStringList texts;
  QVariantList names;
  texts.reserve(count);
  names.reserve(count);
  for (int i = 0; i < count; ++i) {
    texts.append(list->item(i)->text());
    names.append(list->item(i)->data(kTreeNameRole));
  }
  for (int i = 0; i < count; ++i) {
    const int from = order[static_cast<size_t>(i)];
    if (from == i) continue;
    list->item(i)->setText(texts[from]);
    list->item(i)->setData(kTreeNameRole, names[from]);
  }
  // One change of the selection, which the view lays out once; the current
  // row stays where it was, as with the items' own selection calls.
  list->selectionModel()->select(RowRuns(list, selected), QItemSelectionModel::ClearAndSelect);
}

void DeleteSelection(QListWidget* list) {
  const std::vector<char> selected = SelectedRows(list);
  // Whole runs from the end, so the rows still to go keep their numbers.
  for (int last = list->count() - 1; last >= 0; --last) {
    if (!selected[static_cast<size_t>(last)]) continue;
    int first = last;
    while (first > 0 && selected[static_cast<size_t>(first - 1)]) --first;
    list->model()->removeRows(first, last - first + 1);
    last = first;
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
