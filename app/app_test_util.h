// Helpers of the window's tests: the tab row, modal dialogs driven from a
// timer, a progress target that runs test code during a command, and
// pictures written with Qt.
#ifndef VOREL_APP_APP_TEST_UTIL_H_
#define VOREL_APP_APP_TEST_UTIL_H_

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/form_main.h"
#include "common/hooks.h"
#include "tests/testing/test_util.h"

namespace vorel::testing {

// The captions of the tabs in the tab row, in order.
inline QStringList VisibleTabs(const TForm_Main& form) {
  QStringList tabs;
  for (int i = 0; i < form.PageControl1->count(); ++i) {
    if (form.PageControl1->isTabVisible(i)) tabs.append(form.PageControl1->tabText(i));
  }
  return tabs;
}

inline const QStringList kNormalTabs = {"エンコード", "デコード", "閲覧", "About"};
inline const QStringList kProcessingTabs = {"進捗状況", "About"};

// Runs action on the next modal widget once its event loop runs, then the
// caller's exec() returns when action closes it.
inline void OnNextModal(std::function<void(QWidget*)> action, int attempts = 200) {
  QTimer::singleShot(0, qApp, [action = std::move(action), attempts] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr) {
      action(modal);
    } else if (attempts > 0) {
      OnNextModal(action, attempts - 1);
    }
  });
}

// A progress target that hands every report to a callback, for the lifetime
// of the object; the target before it comes back afterwards.
class CallbackTarget : public TProgressTarget {
 public:
  explicit CallbackTarget(std::function<void(int32_t, int32_t)> callback)
      : callback_(std::move(callback)), previous_(GetProgressTarget()) {
    SetProgressTarget(this);
  }
  ~CallbackTarget() override { SetProgressTarget(previous_); }
  void OnProgress(int32_t phase, int32_t value) override {
    reports.emplace_back(phase, value);
    callback_(phase, value);
  }
  std::vector<std::pair<int32_t, int32_t>> reports;

 private:
  std::function<void(int32_t, int32_t)> callback_;
  TProgressTarget* previous_;
};

// Replaces the message hook for its lifetime, noting each message with the
// tab row and whether the window was still busy when it came.
class MessageSpy {
 public:
  struct Seen {
    std::string caption;
    std::string text;
    TMessageOwner owner;
    QStringList tabs;
    bool command_running;
  };
  explicit MessageSpy(const TForm_Main& form) {
    previous_ = SetMessageHook(
        [this, &form](const std::string& caption, const std::string& text, TMessageOwner owner) {
          seen.push_back({caption, text, owner, VisibleTabs(form), form.CommandRunning()});
        });
  }
  ~MessageSpy() { SetMessageHook(std::move(previous_)); }
  MessageSpy(const MessageSpy&) = delete;
  MessageSpy& operator=(const MessageSpy&) = delete;

  std::vector<Seen> seen;

 private:
  MessageHook previous_;
};

// Entries of folder whose names start with prefix.
inline std::vector<std::string> EntriesStartingWith(const std::string& folder,
                                                    const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& name : ListDir(folder)) {
    if (name.rfind(prefix, 0) == 0) out.push_back(folder + "/" + name);
  }
  return out;
}

// A w x h picture with a colour ramp, so that pictures of one size are alike.
inline QImage RampPicture(int w, int h, int seed = 0) {
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.setPixelColor(x, y, QColor((x * 4 + seed) % 256, (y * 5) % 256, (x + y) % 256));
    }
  }
  return image;
}

inline QImage Rgb(const QString& path) {
  return QImage(path).convertToFormat(QImage::Format_RGB888);
}

// "" when a and b have the same size and pixels; else what differs.
inline std::string PixelDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) {
    return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
           std::to_string(b.width()) + "x" + std::to_string(b.height());
  }
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
  }
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ";
}

}  // namespace vorel::testing

// Readable QStrings in GoogleTest's messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
  *os << '(' << p.x() << ", " << p.y() << ')';
}
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << '(' << r.x() << ", " << r.y() << ", " << r.width() << 'x' << r.height() << ')';
}

#endif  // VOREL_APP_APP_TEST_UTIL_H_
