// A captioned group of radio buttons read and set by item index.
#ifndef VOREL_APP_RADIO_GROUP_H_
#define VOREL_APP_RADIO_GROUP_H_

#include <QList>
#include <QStringList>

#include "app/group_box.h"

class QButtonGroup;
class QRadioButton;

namespace vorel {

class TRadioGroup : public TGroupBox {
  Q_OBJECT

 public:
  // One radio button per item, top to bottom, each taking an equal share of
  // the height below the caption; none is selected until SetItemIndex.
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

  int Count() const { return static_cast<int>(buttons_.size()); }
  // The selected item, -1 when none is.
  int ItemIndex() const;
  // Selects item index; any other value clears the selection.
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const { return buttons_.value(index); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ArrangeButtons();

  QButtonGroup* group_;
  QList<QRadioButton*> buttons_;
};

}  // namespace vorel

#endif  // VOREL_APP_RADIO_GROUP_H_
