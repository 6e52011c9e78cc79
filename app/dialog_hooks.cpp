#include "app/dialog_hooks.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "app/message_box.h"
#include "common/hooks.h"

namespace vorel {

void InstallDialogHooks(QWidget* main_window) {
  QPointer<QWidget> window(main_window);
  SetMessageHook([window](const std::string& caption, const std::string& text, MessageOwner) {
    // Every box opens over the window, centred on it, whoever the core says
    // owns it: a box of its own elsewhere on the screen is easily missed,
    // and would leave the window without the focus when it closes.
    QWidget* parent = window.data();
    TMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent);
    // Paths may hold characters that rich text would swallow.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  });
  SetBeepHook([] { QApplication::beep(); });
}

}  // namespace vorel
