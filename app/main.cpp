// VRLManager: starts the main window and runs until it is closed. Nothing is
// saved at exit; every start begins with the controls' defaults.
#include <QApplication>
#include <QIcon>

#include "app/dialog_hooks.h"
#include "app/form_main.h"
#include "app/window_font.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VRLManager"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vorel-manager"));
  // Message boxes and dialogs are windows of their own and do not inherit the
  // main window's font.
  QApplication::setFont(vorel::WindowFont());
  QIcon icon = QIcon::fromTheme(QStringLiteral("vorel-manager"));
  if (icon.isNull()) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
      icon.addFile(QStringLiteral(":/icons/%1/vorel-manager.png").arg(size));
    }
  }
  QApplication::setWindowIcon(icon);

  vorel::TForm_Main form;
  vorel::InstallDialogHooks(&form);
  form.show();
  return app.exec();
}
