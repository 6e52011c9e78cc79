// vorel_window_browse: what the 閲覧 page costs on a large set, in the shown
// window (offscreen unless a display is set).
//
//   vorel_window_browse SET [STEPS]
//
// Opens SET on the page and prints, with wall and CPU seconds:
// - the time to the first screen: the set opened and every thumbnail the
//   grid shows made;
// - scrolling: STEPS (default 300) jumps of half the grid's height, one
//   each 16 ms, down the grid, then the same over the forest view at its
//   first zoom and zoomed out. A timer due every 2 ms measures the longest
//   wait between its firings, that is the longest the window's thread was
//   kept from input; beside it the longest single event the thread
//   handled, in wall time and in the thread's own CPU time;
// - the memory of every picture's thumbnail: the process's resident size
//   before and after asking for all of them, and the cache's own count of
//   their bytes.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/browse_page.h"
#include "app/forest_chart.h"
#include "app/form_main.h"

namespace {

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Times every event the window's thread handles, outermost only: the
// longest in wall time and in the thread's own CPU time. Where a gap's wall
// time far exceeds the CPU time of any event, the thread was waiting for a
// core, not working.
class TTimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    QElapsedTimer clock;
    clock.start();
    const double cpu = ThreadCpuMs();
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    const double wall = static_cast<double>(clock.nsecsElapsed()) * 1e-6;
    LongestCpu = std::max(LongestCpu, ThreadCpuMs() - cpu);
    if (wall > LongestWall) {
      rusage after{};
      getrusage(RUSAGE_THREAD, &after);
      LongestWall = wall;
      // Waits for a lock or a file, against a core taken by another thread.
      Waits = after.ru_nvcsw - before.ru_nvcsw;
      Preempted = after.ru_nivcsw - before.ru_nivcsw;
    }
    return handled;
  }
  double LongestWall = 0;
  double LongestCpu = 0;
  long Waits = 0;      // the longest event's voluntary switches
  long Preempted = 0;  // and involuntary ones

 private:
  int depth_ = 0;
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Runs the event loop until done() holds or seconds pass; whether it held.
bool RunUntil(const std::function<bool()>& done, double seconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Every picture whose cell the grid shows has its thumbnail.
bool FirstScreenMade(vorel::TBrowsePage& page) {
  QListView* grid = page.LV_Browse;
  const QRect seen = grid->viewport()->rect();
  for (int row = 0; row < grid->model()->rowCount(); ++row) {
    const QModelIndex index = grid->model()->index(row, 0);
    const QRect cell = grid->visualRect(index);
    if (cell.top() > seen.bottom()) break;
    if (!cell.intersects(seen)) continue;
    const int32_t k = index.data(vorel::TBrowseModel::kPictureRole).toInt();
    if (k >= 0 && !page.HasThumbnail(k)) return false;
  }
  return true;
}

// Scrolls bar by half a page each 16 ms, steps times, and reports the
// longest gap between the firings of a 2 ms timer meanwhile.
void Scroll(const char* what, QScrollBar* bar, int steps) {
  auto* timed = static_cast<TTimedApplication*>(QCoreApplication::instance());
  timed->LongestWall = timed->LongestCpu = 0;
  std::vector<double> gaps;
  QElapsedTimer clock;
  clock.start();
  double last = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(2);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double now = static_cast<double>(clock.nsecsElapsed()) * 1e-6;
    gaps.push_back(now - last);
    last = now;
  });
  int done = 0;
  QTimer scroller;
  scroller.setTimerType(Qt::PreciseTimer);
  scroller.setInterval(16);
  QObject::connect(&scroller, &QTimer::timeout, [&] {
    bar->setValue(bar->value() + std::max(1, bar->pageStep() / 2));
    ++done;
  });
  const double cpu = CpuSeconds();
  probe.start();
  scroller.start();
  RunUntil([&] { return done >= steps; }, 600);
  scroller.stop();
  probe.stop();
  const double wall = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
  std::sort(gaps.begin(), gaps.end());
  const double longest = gaps.empty() ? 0 : gaps.back();
  const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
  const auto over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50; });
  std::printf(
      "%-18s %d steps to %6d px  longest gap %5.1f ms  99%% %5.1f ms  >50 ms: %ld  "
      "longest event %5.1f ms wall (%ld waits, %ld preempted) %5.1f ms CPU  %5.2f s wall "
      "%5.2f s CPU\n",
      what, steps, bar->value(), longest, p99, static_cast<long>(over), timed->LongestWall,
      timed->Waits, timed->Preempted, timed->LongestCpu, wall, CpuSeconds() - cpu);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  TTimedApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: vorel_window_browse SET [STEPS]\n");
    return 2;
  }
  const QString set = QString::fromLocal8Bit(argv[1]);
  const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;

  vorel::TForm_Main form;
  form.show();
  RunUntil([] { return false; }, 0.3);
  vorel::TBrowsePage& page = *form.Panel_Browse;
  const double resident_before = ResidentMiB();

  const auto wall = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  // The open is read on a worker; the probe's longest gap is how long the
  // window's thread could not take input meanwhile.
  double open_gap = 0;
  auto last = std::chrono::steady_clock::now();
  QTimer open_probe;
  open_probe.setTimerType(Qt::PreciseTimer);
  open_probe.setInterval(2);
  QObject::connect(&open_probe, &QTimer::timeout, [&] {
    const auto now = std::chrono::steady_clock::now();
    open_gap = std::max(open_gap, std::chrono::duration<double>(now - last).count());
    last = now;
  });
  open_probe.start();
  form.BrowseFile(set);
  RunUntil([&] { return !page.Opening(); }, 120);
  if (page.Set() == nullptr) return 1;
  const std::chrono::duration<double> opened = std::chrono::steady_clock::now() - wall;
  const bool made = RunUntil([&] { return FirstScreenMade(page); }, 60);
  const std::chrono::duration<double> first = std::chrono::steady_clock::now() - wall;
  open_probe.stop();
  std::printf(
      "%d pictures: opened %.3f s, first screen of thumbnails %.3f s%s  %.2f s CPU; "
      "longest input gap until then %.1f ms\n",
      page.Set()->Count(), opened.count(), first.count(), made ? "" : " (not made)",
      CpuSeconds() - cpu, open_gap * 1e3);
  std::fflush(stdout);

  Scroll("grid", page.LV_Browse->verticalScrollBar(), steps);
  page.ShowForest();
  RunUntil([] { return false; }, 0.2);
  Scroll("forest", page.Chart_Forest->verticalScrollBar(), steps);
  page.Chart_Forest->verticalScrollBar()->setValue(0);
  page.Chart_Forest->SetZoom(0.3);
  Scroll("forest at zoom 0.3", page.Chart_Forest->verticalScrollBar(), steps);
  page.ShowGrid();

  const double resident_shown = ResidentMiB();
  const auto all_wall = std::chrono::steady_clock::now();
  for (int32_t k = 0; k < page.Set()->Count(); ++k) page.Thumbnail(k);
  const bool all = RunUntil([&] { return page.CachedThumbnails() >= page.Set()->Count(); }, 600);
  const std::chrono::duration<double> all_time = std::chrono::steady_clock::now() - all_wall;
  std::printf(
      "every thumbnail%s: %d made in %.2f s, cache %.1f MiB; resident %.1f MiB before "
      "the set, %.1f after scrolling, %.1f with every thumbnail\n",
      all ? "" : " (not all)", page.CachedThumbnails(), all_time.count(),
      static_cast<double>(page.CachedBytes()) / 1048576.0, resident_before, resident_shown,
      ResidentMiB());
  return 0;
}
