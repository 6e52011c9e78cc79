// VRLManager: starts the main window and runs until it is closed. Nothing is
// saved at exit; every start begins with the controls' defaults.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include "app/dialog_hooks.h"
#include "app/form_main.h"
#include "app/session.h"
#include "app/success_notice.h"
#include "app/window_font.h"
#include "app/window_placement.h"

int main(int argc, char** argv) {
  // Without a display Qt would abort; the program says why and ends with 1.
  vorel::GuardStartup();
  QApplication app(argc, argv);
  vorel::EndStartup();
  QApplication::setApplicationName(QStringLiteral("VRLManager"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vorel-manager"));

  // Qt's file dialogs keep their history in the user's settings; pointed at a
  // folder of this run, they start afresh every time and leave nothing behind.
  const vorel::TSessionFolder settings(QDir::tempPath());
  if (!settings.Path().isEmpty()) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.Path());
  }

  // The window speaks Japanese; so do Qt's own dialogs where their
  // translation is installed.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_texts);
  }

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
  form.NoticeHook = [&form](const vorel::TNotice& notice) { vorel::ShowNoticeBox(&form, notice); };
  // What is left of the command line once Qt has taken its own options:
  // the files to open (the desktop entry's %F).
  // --browse SET opens SET on the browse page.
  QStringList files;
  QString browse;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QStringLiteral("--browse") && i + 1 < argc) {
      browse = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
    } else if (arg.startsWith(QStringLiteral("--browse="))) {
      browse = QFileInfo(arg.mid(9)).absoluteFilePath();
    } else {
      files.append(QFileInfo(arg).absoluteFilePath());
    }
  }
  form.OpenFiles(files);
  if (!browse.isEmpty()) form.BrowseFile(browse);
  // At its own size and place wherever it fits; at a large scale factor or
  // on a small screen, scrolling within the screen and moved onto it.
  form.FitInto(vorel::ClientRoom(&form));
  vorel::PlaceOnScreen(&form);
  // Asked to end by the system: as a close of the window, without the question.
  const vorel::TCloseOnSignals close_on_signals([&form] { form.CloseWithoutAsking(); });
  form.show();
  // A window manager gives a new window the focus; without one nothing does.
  form.activateWindow();
  return app.exec();
}
