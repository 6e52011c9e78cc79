// The program's life outside the window: the folder that holds Qt's settings
// for one run, a start without a display, and the ends the system asks for.
#ifndef VOREL_APP_SESSION_H_
#define VOREL_APP_SESSION_H_

#include <QString>
#include <functional>
#include <memory>

namespace vorel {

// The folder Qt's file dialogs keep their history in for this run, so that
// every start begins afresh: <root>/VRLManager-XXXXXX, holding a lock file
// locked (flock) for as long as the process lives. The folder goes when the
// object goes, and also at exit() (Qt ends the program that way when the X
// server goes away), so a normal end, a signal turned into a close and a lost
// display all leave nothing behind.
//
// The lock tells dead instances from live ones: before making its own, the
// constructor removes every such folder of the user's whose lock nobody holds,
// that is, whose process has died (killed, crashed), whatever its pid became.
class TSessionFolder {
 public:
  static constexpr char kPrefix[] = "VRLManager-";
  static constexpr char kLockName[] = ".lock";

  explicit TSessionFolder(const QString& root);
  ~TSessionFolder();
  TSessionFolder(const TSessionFolder&) = delete;
  TSessionFolder& operator=(const TSessionFolder&) = delete;

  // "" when the folder could not be made; Qt's settings then stay where they are.
  const QString& Path() const { return path_; }

  // Removes the folders of dead instances under root; returns how many.
  static int RemoveStale(const QString& root);

 private:
  QString path_;
  int lock_fd_ = -1;
};

// A fatal message of Qt before the application object exists (no display,
// no platform plugin that can start) ends the program with a clear message
// on stderr and status 1, where Qt would abort. Call before constructing
// QApplication; EndStartup puts Qt's own handling back.
void GuardStartup();
void EndStartup();

// True once the connection to the X server has broken (the server is gone).
// Qt then ends the program with exit(1) the next time it handles events; a
// command that is running must stop without handling them, so that it can
// leave nothing half made behind. False on other platforms.
bool DisplayLost();

// SIGTERM, SIGHUP and SIGINT run close on the window's thread, from its event
// loop (also while a command handles events), instead of ending the program
// at once. For the lifetime of the object; the handlers before come back.
class TCloseOnSignals {
 public:
  explicit TCloseOnSignals(std::function<void()> close);
  ~TCloseOnSignals();
  TCloseOnSignals(const TCloseOnSignals&) = delete;
  TCloseOnSignals& operator=(const TCloseOnSignals&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorel

#endif  // VOREL_APP_SESSION_H_
