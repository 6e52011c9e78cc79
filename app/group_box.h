// A group box whose caption sits on the top line of an etched frame, leaving
// the whole box below the caption to its controls, which are placed by
// coordinates.
#ifndef VOREL_APP_GROUP_BOX_H_
#define VOREL_APP_GROUP_BOX_H_

#include <QGroupBox>

namespace vorel {

class TGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  TGroupBox(const QString& caption, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vorel

#endif  // VOREL_APP_GROUP_BOX_H_
