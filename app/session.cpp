/*
 * Ties one run's folder to a file lock, ends a start that fails in Qt with a message, and turns
 * signals into a call from the event loop. A session folder is made after the stale ones are
 * removed, and its lock descriptor stays open until the destructor; a global copy of the path lets
 * exit() remove the folder when that destructor does not run. Signals go through one global pipe:
 * the handler writes a byte, and a notifier on the read end calls close.
 */
#include "app/session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#if VOREL_HAS_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace vorel {
namespace {

// The folder of the session made last, for the exit handler; empty when
// there is none (a program has one).
std::string g_session_path;

void RemoveSessionAtExit() {
  if (g_session_path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_session_path, ignored);
  g_session_path.clear();
}

// True when folder is a session folder of this user whose lock nobody holds.
bool IsStale(const std::string& folder) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link with a matching name is no directory here and
  // stays.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    return false;
  }
  const std::string lock = folder + "/" + TSessionFolder::kLockName;
  const int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // No lock file: being made right now, or not ours to judge.
  if (fd < 0) return false;
  // flock belongs to the open file, not the process, so a session of this same process also counts
  // as held. LOCK_NB fails at once instead of waiting for the holder.
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

}  // namespace

int TSessionFolder::RemoveStale(const QString& root) {
  int removed = 0;
  const QDir dir(root);
  const QStringList names = dir.entryList({QString::fromLatin1(kPrefix) + u'*'},
                                          QDir::Dirs | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const std::string folder = QFile::encodeName(dir.filePath(name)).toStdString();
    if (!IsStale(folder)) continue;
    std::error_code failed;
    std::filesystem::remove_all(folder, failed);
    // A folder that could not be removed whole is not counted, and the loop goes on to the next.
    if (!failed) ++removed;
  }
  return removed;
}

TSessionFolder::TSessionFolder(const QString& root) {
  RemoveStale(root);
  // Qt replaces the X's to make a unique name; until setAutoRemove(false), each return below
  // deletes the folder.
  QTemporaryDir made(QDir(root).filePath(QString::fromLatin1(kPrefix) + QStringLiteral("XXXXXX")));
  if (!made.isValid()) return;
  const QByteArray lock = QFile::encodeName(made.filePath(QString::fromLatin1(kLockName)));
  lock_fd_ = open(lock.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0 || flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
    return;  // the folder goes with made
  }
  made.setAutoRemove(false);
  path_ = made.path();
  g_session_path = QFile::encodeName(path_).toStdString();
  // The static registers the handler once, however many sessions are made.
  static const bool registered = std::atexit(RemoveSessionAtExit) == 0;
  (void)registered;
}

TSessionFolder::~TSessionFolder() {
  if (path_.isEmpty()) return;
  const std::string path = QFile::encodeName(path_).toStdString();
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  // A later session may have put its own path here, which must stay for the exit handler.
  if (g_session_path == path) g_session_path.clear();
  close(lock_fd_);  // after the removal, so that no start takes it for dead meanwhile
}

namespace {

QtMessageHandler g_qt_handler = nullptr;

// Other messages go on to the handler before. A fatal one must not return, since Qt would then
// abort; std::exit also runs the exit handlers.
void StartupHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    if (g_qt_handler != nullptr) g_qt_handler(type, context, text);
    return;
  }
  std::fprintf(stderr,
               "vorel-manager: %s\n"
               "vorel-manager: cannot open a window: no display could be opened "
               "(check DISPLAY or WAYLAND_DISPLAY)\n"
               "vorel-manager: ウィンドウを開けません．ディスプレイに接続できません"
               "（DISPLAY または WAYLAND_DISPLAY を確かめてください）\n",
               text.toLocal8Bit().constData());
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

bool DisplayLost() {
#if VOREL_HAS_XCB
  const auto* x11 =
      qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr && x11->connection() != nullptr &&
         xcb_connection_has_error(x11->connection()) != 0;
#else
  return false;
#endif
}

void GuardStartup() { g_qt_handler = qInstallMessageHandler(StartupHandler); }

void EndStartup() { qInstallMessageHandler(g_qt_handler); }

namespace {

int g_signal_pipe[2] = {-1, -1};

// Only write is called, which is allowed in a signal handler; errno is restored for the code that
// was interrupted.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a close to come.
  [[maybe_unused]] const ssize_t written = write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

struct TCloseOnSignals::Impl {
  std::array<struct sigaction, kSignals.size()> previous{};
  QSocketNotifier* notifier = nullptr;
};

TCloseOnSignals::TCloseOnSignals(std::function<void()> close) : impl_(std::make_unique<Impl>()) {
  // Without a pipe the notifier stays null and the signals keep their former handling.
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  impl_->notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(impl_->notifier, &QSocketNotifier::activated, impl_->notifier,
                   [close = std::move(close)] {
                     char bytes[16];
                     // Emptied before close runs, so two signals that arrive together leave two
                     // bytes but cause one close.
                     while (read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
                     }
                     close();
                   });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &action, &impl_->previous[i]);
  }
}

TCloseOnSignals::~TCloseOnSignals() {
  if (impl_->notifier != nullptr) {
    // The former handlers come back first, so that OnSignal cannot write to a closed pipe.
    for (size_t i = 0; i < kSignals.size(); ++i) {
      sigaction(kSignals[i], &impl_->previous[i], nullptr);
    }
    delete impl_->notifier;
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
  }
}

}  // namespace vorel
