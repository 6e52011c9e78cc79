// Installs recorders in place of the core's hooks for the lifetime of the
// object and restores what was there before.
#ifndef VOREL_TESTS_TESTING_HOOK_RECORDER_H_
#define VOREL_TESTS_TESTING_HOOK_RECORDER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/hooks.h"

namespace vorel::testing {

class HookRecorder : public TProgressTarget {
 public:
  HookRecorder() {
    previous_target_ = GetProgressTarget();
    SetProgressTarget(this);
    previous_message_ = SetMessageHook(
        [this](const std::string& caption, const std::string& text, TMessageOwner owner) {
          messages.push_back({caption, text, owner});
          events.push_back("message " + caption + "\t" + text);
        });
    previous_beep_ = SetBeepHook([this] {
      ++beeps;
      events.push_back("beep");
    });
  }
  ~HookRecorder() override {
    SetProgressTarget(previous_target_);
    SetMessageHook(std::move(previous_message_));
    SetBeepHook(std::move(previous_beep_));
  }
  HookRecorder(const HookRecorder&) = delete;
  HookRecorder& operator=(const HookRecorder&) = delete;

  void OnProgress(int32_t phase, int32_t value) override {
    progress.emplace_back(phase, value);
    events.push_back("progress " + std::to_string(phase) + " " + std::to_string(value));
  }

  // Values reported for one phase, in order.
  std::vector<int32_t> Values(int32_t phase) const {
    std::vector<int32_t> out;
    for (const auto& [p, v] : progress) {
      if (p == phase) out.push_back(v);
    }
    return out;
  }

  struct Message {
    std::string caption;
    std::string text;
    TMessageOwner owner;
  };
  std::vector<std::pair<int32_t, int32_t>> progress;
  std::vector<Message> messages;
  int beeps = 0;
  std::vector<std::string> events;  // everything, in order, in the CLI's raw form

 private:
  TProgressTarget* previous_target_ = nullptr;
  MessageHook previous_message_;
  BeepHook previous_beep_;
};

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_HOOK_RECORDER_H_
