#include "app/progress_display.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMetaObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/app_test_util.h"
#include "app/form_main.h"
#include "common/hooks.h"

namespace vorel {
namespace {

struct PhaseCase {
  int32_t phase;
  int32_t value;
  const char* text;  // nullptr: the label keeps its text
};

class ProgressTexts : public ::testing::TestWithParam<PhaseCase> {};

// Every report reaches the window's label through the core's hook, and the
// window handles what is pending once, whether or not the phase has a text.
TEST_P(ProgressTexts, ReportSetsTheLabelAndHandlesPendingEvents) {
  TForm_Main form;
  form.Label_Process->setText("before");
  bool handled = false;
  QMetaObject::invokeMethod(
      qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
  ReportProgress(GetParam().phase, GetParam().value);
  EXPECT_TRUE(handled);
  EXPECT_EQ(form.Label_Process->text(),
            QString::fromUtf8(GetParam().text ? GetParam().text : "before"));
  if (GetParam().text != nullptr) {
    // The label grows with its text.
    EXPECT_GE(form.Label_Process->width(),
              form.Label_Process->fontMetrics().horizontalAdvance(form.Label_Process->text()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllPhases, ProgressTexts,
    ::testing::Values(PhaseCase{0, 505, "画像類似量計算中 : 50.5%"},
                      PhaseCase{0, 0, "画像類似量計算中 : 0.0%"},
                      PhaseCase{0, 1000, "画像類似量計算中 : 100.0%"},
                      PhaseCase{1, 333, "画像形式チェック及び画像サイズ振分中 : 33.3%"},
                      PhaseCase{2, 7, "画像復元ツリー作成中 : 0.7%"},
                      PhaseCase{3, 999, "画像復元ルート作成中"},
                      PhaseCase{4, 250, "分画像作成／保存中 : 25.0%"},
                      PhaseCase{5, 1000, "VRLDefファイル作成中 : 100.0%"},
                      PhaseCase{20, 333, "デコード中 : 33.3%"}, PhaseCase{6, 500, nullptr},
                      PhaseCase{7, 500, nullptr}, PhaseCase{19, 500, nullptr},
                      PhaseCase{21, 500, nullptr}, PhaseCase{-1, 500, nullptr}));

// A group reports once per pair: pending events are handled at the first
// report and then at most every kEventInterval, the clock being read at
// changes and every kClockEvery-th repeat; the label follows a new phase at
// once and other changes when events are handled.
TEST(ProgressDisplay, RepeatsKeepTheTextAndHandleEventsAtMostEveryInterval) {
  QLabel label("-");
  TProgressDisplay display(&label);
  int handled = 0;
  const auto post = [&handled] {
    QMetaObject::invokeMethod(
        qApp, [&handled] { ++handled; }, Qt::QueuedConnection);
  };
  post();
  display.OnProgress(0, 500);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(label.text(), "画像類似量計算中 : 50.0%");
  const auto start = std::chrono::steady_clock::now();
  post();
  for (int i = 0; i < 1000; ++i) display.OnProgress(0, 500 + i % 2);
  if (std::chrono::steady_clock::now() - start < TProgressDisplay::kEventInterval) {
    // Within the phase the label waits for the events to be handled.
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(label.text(), "画像類似量計算中 : 50.0%");
  }
  // A new phase shows at once.
  display.OnProgress(2, 7);
  EXPECT_EQ(label.text(), "画像復元ツリー作成中 : 0.7%");
  display.OnProgress(0, 501);
  EXPECT_EQ(label.text(), "画像類似量計算中 : 50.1%");
  std::this_thread::sleep_for(TProgressDisplay::kEventInterval);
  display.OnProgress(0, 502);
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(label.text(), "画像類似量計算中 : 50.2%");
  // The window resets the label between commands; repeats of the same
  // report show its text again by the next interval.
  label.setText("-");
  std::this_thread::sleep_for(TProgressDisplay::kEventInterval);
  for (uint32_t i = 0; i < TProgressDisplay::kClockEvery; ++i) display.OnProgress(0, 502);
  EXPECT_EQ(label.text(), "画像類似量計算中 : 50.2%");
  display.OnProgress(6, 0);  // no text: the label keeps the last one
  EXPECT_EQ(label.text(), "画像類似量計算中 : 50.2%");
}

// With the display gone no event is handled any more (Qt would end the
// program there); the loss is told once, and the label still follows.
TEST(ProgressDisplay, GoneDisplayHandlesNoEventsAndIsToldOnce) {
  QLabel label("-");
  TProgressDisplay display(&label);
  bool gone = false;
  int told = 0;
  display.SetDisplayCheck([&gone] { return gone; }, [&told] { ++told; });
  int handled = 0;
  const auto post = [&handled] {
    QMetaObject::invokeMethod(
        qApp, [&handled] { ++handled; }, Qt::QueuedConnection);
  };
  post();
  display.OnProgress(0, 100);
  EXPECT_EQ(handled, 1);
  gone = true;
  post();
  for (int value = 200; value <= 1000; value += 100) {
    std::this_thread::sleep_for(TProgressDisplay::kEventInterval);
    display.OnProgress(4, value);
  }
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(label.text(), "分画像作成／保存中 : 100.0%");
  QCoreApplication::processEvents();  // the posted call, for the tests after
}

TEST(ProgressDisplay, ReportWithoutWindowDoesNothing) {
  { TForm_Main form; }
  // The window took itself out as it went.
  EXPECT_EQ(GetProgressTarget(), nullptr);
  ReportProgress(0, 500);
}

class ThreadSpy : public QObject {
 public:
  explicit ThreadSpy(std::atomic<QThread*>* seen) : seen_(seen) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) *seen_ = QThread::currentThread();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::atomic<QThread*>* seen_;
};

TEST(ProgressDisplay, ReportFromAnotherThreadIsHandledOnTheLabelsThread) {
  QLabel label("-");
  label.show();
  TProgressDisplay display(&label);
  // The handler resizes the label to its text; note the thread it does it on.
  std::atomic<QThread*> handled_on = nullptr;
  ThreadSpy spy(&handled_on);
  label.installEventFilter(&spy);
  std::atomic<bool> done = false;
  std::thread worker([&] {
    display.OnProgress(20, 500);
    done = true;
  });
  // The report waits until this thread's event loop runs its handler.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(handled_on.load(), QThread::currentThread());
  EXPECT_EQ(label.text(), "デコード中 : 50.0%");
}

// A crash check: a report through the label after it is gone would fail
// under the sanitizers.
TEST(ProgressDisplay, LabelGoneDropsTheReport) {
  auto label = std::make_unique<QLabel>("x");
  TProgressDisplay display(label.get());
  label.reset();
  display.OnProgress(0, 500);  // nothing to show it on, and no crash
}

}  // namespace
}  // namespace vorel
