/*
 * Keeps the installed target and hooks in file-level variables without locking, and passes each
 * call straight to its handler, or drops it when none is installed.
 */
#include "common/hooks.h"

#include <utility>

namespace vorel {
namespace {

TProgressTarget* g_target = nullptr;
MessageHook g_message_hook;
BeepHook g_beep_hook;

}  // namespace

void SetProgressTarget(TProgressTarget* target) { g_target = target; }
TProgressTarget* GetProgressTarget() { return g_target; }

void ReportProgress(int32_t phase, int32_t value) {
  if (g_target == nullptr) return;
  try {
    g_target->OnProgress(phase, value);
  } catch (...) {
    // A report never fails towards the reporting stage.
  }
}

MessageHook SetMessageHook(MessageHook hook) {
  // The old hook is moved out to the caller, who can reinstall it later; an empty hook switches
  // message boxes off.
  return std::exchange(g_message_hook, std::move(hook));
}

void ShowMessage(const std::string& caption, const std::string& text, TMessageOwner owner) {
  if (g_message_hook) g_message_hook(caption, text, owner);
}

BeepHook SetBeepHook(BeepHook hook) { return std::exchange(g_beep_hook, std::move(hook)); }

void Beep() {
  if (g_beep_hook) g_beep_hook();
}

}  // namespace vorel
