// vorel_window_list: what the input list's handlers cost on a long list, in
// the shown window (offscreen unless a display is set).
//
//   vorel_window_list [COUNT...]
//
// For each COUNT (default 2000 and 12000): drops COUNT picture names of one
// folder onto the list, selects all but the last, then clicks ▼ and ▲; then
// ▼ and Del with every other row selected, Del with the first half of what
// is left selected, and Cl, each once. Prints one line per handler with
// the wall and CPU seconds it took, events handled after it included, since
// a layout the handler leaves pending is paid there.
#include <time.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "app/list_box_ex.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Time(int count, const char* what, const std::function<void()>& action) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  action();
  QCoreApplication::processEvents();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - wall;
  std::printf("%6d  %-28s %8.3f s wall %8.3f s CPU\n", count, what, spent.count(),
              CpuSeconds() - cpu);
  std::fflush(stdout);
}

void SelectRows(vorel::TListBoxEx* list, int first, int last) {
  list->clearSelection();
  list->selectionModel()->select(
      QItemSelection(list->model()->index(first, 0), list->model()->index(last, 0)),
      QItemSelectionModel::Select);
}

// Rows 0, 2, 4, ...: as many runs as can be, the worst case for a batch.
void SelectEveryOther(vorel::TListBoxEx* list) {
  QItemSelection rows;
  for (int row = 0; row < list->count(); row += 2) {
    rows.select(list->model()->index(row, 0), list->model()->index(row, 0));
  }
  list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  QApplication app(argc, argv);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {2000, 12000};

  vorel::TForm_Main form;
  form.show();
  QCoreApplication::processEvents();
  for (const int count : counts) {
    // Names only: a dropped name with a picture extension is listed whether
    // or not the file exists, so no folder has to be made.
    QStringList names;
    for (int i = 0; i < count; ++i) {
      names.append(QStringLiteral("/tmp/vorel-list-cost/表情_%1_とても長い名前の画像.png")
                       .arg(i, 6, 10, QLatin1Char('0')));
    }
    vorel::TListBoxEx* list = form.LB_Input;
    Time(count, "drop", [&] { form.LB_InputDropFiles(list, names); });
    SelectRows(list, 0, count - 2);
    QCoreApplication::processEvents();
    Time(count, "down (all but last selected)", [&] { form.Button_InputDown->click(); });
    Time(count, "up (all but first selected)", [&] { form.Button_InputUp->click(); });
    SelectEveryOther(list);
    QCoreApplication::processEvents();
    Time(count, "down (every other selected)", [&] { form.Button_InputDown->click(); });
    Time(count, "Del (every other selected)", [&] { form.Button_InputDel->click(); });
    SelectRows(list, 0, list->count() / 2 - 1);
    QCoreApplication::processEvents();
    Time(count, "Del (first half selected)", [&] { form.Button_InputDel->click(); });
    Time(count, "Cl", [&] { form.Button_InputCl->click(); });
  }
  return 0;
}
