#include "app/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <filesystem>
#include <string>

#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::TempDir;
using testing::WriteFileText;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Folders of dead instances go at start; those of live ones, those without a
// lock and anything else stay.
TEST(SessionFolder, StartRemovesTheFoldersOfDeadInstancesOnly) {
  TempDir root;
  const auto folder = [&root](const std::string& name, bool lock) {
    std::filesystem::create_directories(root / name);
    WriteFileText(root / name + "/QtProject.conf", "x");
    if (lock) WriteFileText(root / name + "/" + TSessionFolder::kLockName, "");
    return root / name;
  };
  folder("VRLManager-dead01", true);
  folder("VRLManager-dead02", true);
  const std::string live = folder("VRLManager-live01", true);
  folder("VRLManager-new001", false);
  folder("Other-dead01", true);
  // A live instance holds its lock.
  const int held = open((live + "/" + TSessionFolder::kLockName).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(TSessionFolder::RemoveStale(Q(root.path())), 2);
  EXPECT_EQ(testing::ListDir(root.path()),
            (std::vector<std::string>{"Other-dead01", "VRLManager-live01", "VRLManager-new001"}));
  close(held);
  // Its process gone, the lock is free: the next start removes it.
  EXPECT_EQ(TSessionFolder::RemoveStale(Q(root.path())), 1);
}

// A session's folder is locked while it lives, so a second start leaves it,
// and goes when the session ends.
TEST(SessionFolder, LivesAsLongAsTheSession) {
  TempDir root;
  QString first_path;
  {
    const TSessionFolder first(Q(root.path()));
    first_path = first.Path();
    ASSERT_FALSE(first_path.isEmpty());
    EXPECT_TRUE(QFileInfo(first_path).fileName().startsWith("VRLManager-"));
    const TSessionFolder second(Q(root.path()));
    EXPECT_TRUE(QFileInfo::exists(first_path));
    EXPECT_NE(second.Path(), first_path);
  }
  EXPECT_FALSE(QFileInfo::exists(first_path));
  EXPECT_TRUE(testing::ListDir(root.path()).empty());
}

// Each of the signals runs the close on the event loop, not in the handler;
// the handlers before come back afterwards.
TEST(CloseOnSignals, EachSignalClosesFromTheEventLoop) {
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
    int closes = 0;
    {
      const TCloseOnSignals on_signals([&closes] { ++closes; });
      raise(number);
      EXPECT_EQ(closes, 0);  // not from the handler itself
      for (int i = 0; i < 50 && closes == 0; ++i) QTest::qWait(5);
      EXPECT_EQ(closes, 1) << number;
    }
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << number;
  }
}

}  // namespace
}  // namespace vorel
