// A progress target that asks for the running command to be cancelled at a
// report of a phase, for the tests of what a cancel leaves behind.
#ifndef VOREL_TESTS_TESTING_CANCEL_AT_H_
#define VOREL_TESTS_TESTING_CANCEL_AT_H_

#include <atomic>
#include <cstdint>

#include "common/cancel.h"
#include "common/hooks.h"

namespace vorel::testing {

// Installed for its lifetime, with no cancel asked before or after it. The
// cancel is asked at the nth report of phase (the first by default); with
// nth 0 it is asked at once, before the command starts.
class CancelAt : public TProgressTarget {
 public:
  explicit CancelAt(int32_t phase, int32_t nth = 1)
      : phase_(phase), left_(nth), previous_(GetProgressTarget()) {
    ResetCancel();
    if (left_ == 0) RequestCancel();
    SetProgressTarget(this);
  }
  ~CancelAt() override {
    SetProgressTarget(previous_);
    ResetCancel();
  }
  CancelAt(const CancelAt&) = delete;
  CancelAt& operator=(const CancelAt&) = delete;
  void OnProgress(int32_t phase, int32_t) override {
    if (phase == phase_ && --left_ == 0) RequestCancel();
  }

 private:
  int32_t phase_;
  int32_t left_;  // reports of phase until the cancel
  TProgressTarget* previous_;
};

// Counts the looks at the cancel flag (SetCancelProbe) while it lives, and
// asks for the cancel at look number `at` (never for 0), so that a test can
// cancel in the middle of a reader's loop. Installed for its lifetime, with
// no cancel asked before or after it; one at a time.
class CancelAtLook {
 public:
  explicit CancelAtLook(int64_t at) {
    ResetCancel();
    LookCount().store(0);
    AtLook().store(at);
    SetCancelProbe(&Probe);
  }
  ~CancelAtLook() {
    SetCancelProbe(nullptr);
    ResetCancel();
  }
  CancelAtLook(const CancelAtLook&) = delete;
  CancelAtLook& operator=(const CancelAtLook&) = delete;
  int64_t Looks() const { return LookCount().load(); }

 private:
  static std::atomic<int64_t>& LookCount() {
    static std::atomic<int64_t> looks{0};
    return looks;
  }
  static std::atomic<int64_t>& AtLook() {
    static std::atomic<int64_t> at{0};
    return at;
  }
  static void Probe() {
    if (LookCount().fetch_add(1) + 1 == AtLook().load()) RequestCancel();
  }
};

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_CANCEL_AT_H_
