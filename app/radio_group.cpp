#include "app/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QResizeEvent>
#include <algorithm>

namespace vorel {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : TGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    group_->addButton(button, i);
    buttons_.append(button);
  }
  ArrangeButtons();
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  TGroupBox::resizeEvent(event);
  ArrangeButtons();
}

void TRadioGroup::ArrangeButtons() {
  if (buttons_.isEmpty()) return;
  // Placed by hand rather than by a layout: a layout would not let a small
  // group squeeze its items below their preferred height.
  const int top = fontMetrics().height() + 1;
  const int left = 6;
  const int area = std::max(0, height() - 3 - top);
  const int width_left = std::max(0, width() - left - 3);
  for (int i = 0; i < Count(); ++i) {
    const int y0 = top + area * i / Count();
    const int y1 = top + area * (i + 1) / Count();
    buttons_[i]->setGeometry(left, y0, width_left, y1 - y0);
  }
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    buttons_[index]->setChecked(true);
    return;
  }
  // An exclusive group will not uncheck its last checked button by itself.
  group_->setExclusive(false);
  for (QRadioButton* button : buttons_) button->setChecked(false);
  group_->setExclusive(true);
}

}  // namespace vorel
