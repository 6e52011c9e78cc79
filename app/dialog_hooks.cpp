#include "app/dialog_hooks.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "app/message_box.h"
#include "common/hooks.h"

namespace vorel {

void InstallDialogHooks(QWidget* main_window) {
  QPointer<QWidget> window(main_window);
  SetMessageHook([window](const std::string& caption, const std::string& text, MessageOwner owner) {
    QWidget* parent = owner == MessageOwner::kMainWindow ? window.data() : nullptr;
    TMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent);
    // Paths may hold characters that rich text would swallow.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  });
  SetBeepHook([] { QApplication::beep(); });
}

}  // namespace vorel
