#include "app/dialog_hooks.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/message_box.h"
#include "common/hooks.h"

namespace vorel {
namespace {

// Gives the focus back to the window under a dialog when the dialog closes.
// A window manager does that; without one, the focus stays nowhere and the
// keys (Ctrl+Shift+O, Enter, Esc) reach nothing until a click.
class TFocusReturn : public QObject {
 public:
  explicit TFocusReturn(QWidget* main_window) : QObject(main_window), main_window_(main_window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog == nullptr || !dialog->isWindow()) return false;
    QPointer<QWidget> back =
        dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : main_window_.data();
    // Once the dialog is gone and the toolkit has settled whatever it does
    // of its own.
    QTimer::singleShot(0, this, [back] {
      if (back == nullptr || !back->isVisible() || QApplication::activeWindow() == back) return;
      const QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr && modal != back) return;  // another dialog is still open
      back->activateWindow();
    });
    return false;
  }

 private:
  QPointer<QWidget> main_window_;
};

}  // namespace

void InstallDialogHooks(QWidget* main_window) {
  qApp->installEventFilter(new TFocusReturn(main_window));
  QPointer<QWidget> window(main_window);
  SetMessageHook([window](const std::string& caption, const std::string& text, TMessageOwner) {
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
