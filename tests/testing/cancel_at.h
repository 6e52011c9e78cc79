// A progress target that asks for the running command to be cancelled when a
// phase is first reported, for the tests of what a cancel leaves behind.
#ifndef VOREL_TESTS_TESTING_CANCEL_AT_H_
#define VOREL_TESTS_TESTING_CANCEL_AT_H_

#include <cstdint>

#include "common/cancel.h"
#include "common/hooks.h"

namespace vorel::testing {

// Installed for its lifetime, with no cancel asked before or after it.
class CancelAt : public TProgressTarget {
 public:
  explicit CancelAt(int32_t phase) : phase_(phase), previous_(GetProgressTarget()) {
    ResetCancel();
    SetProgressTarget(this);
  }
  ~CancelAt() override {
    SetProgressTarget(previous_);
    ResetCancel();
  }
  CancelAt(const CancelAt&) = delete;
  CancelAt& operator=(const CancelAt&) = delete;
  void OnProgress(int32_t phase, int32_t) override {
    if (phase == phase_) RequestCancel();
  }

 private:
  int32_t phase_;
  TProgressTarget* previous_;
};

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_CANCEL_AT_H_
