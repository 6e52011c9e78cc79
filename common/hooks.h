// The core's only ways to reach its front end: progress reports, message
// boxes and the beep. A front end installs its own handlers; tests install
// recorders. With nothing installed every call does nothing.
// All calls come from the thread that runs the command.
#ifndef VOREL_COMMON_HOOKS_H_
#define VOREL_COMMON_HOOKS_H_

#include <cstdint>
#include <functional>
#include <string>

namespace vorel {

// Progress phase codes.
enum : int32_t {
  kPhaseSimilarity = 0,
  kPhaseGrouping = 1,
  kPhaseForest = 2,
  kPhaseRoutes = 3,
  kPhaseParts = 4,
  kPhaseDefinition = 5,
  kPhaseDecode = 20,
};

class TProgressTarget {
 public:
  virtual ~TProgressTarget() = default;
  // Called synchronously for each report; value is in tenths of a percent.
  virtual void OnProgress(int32_t phase, int32_t value) = 0;
};

// The target is not owned; pass nullptr to remove it.
void SetProgressTarget(TProgressTarget* target);
TProgressTarget* GetProgressTarget();
// Sends (phase, value) to the target and returns after it has handled it.
// Never fails towards the caller.
void ReportProgress(int32_t phase, int32_t value);

// Who owns a message box: none, or the main window.
enum class TMessageOwner { kNone, kMainWindow };
using MessageHook =
    std::function<void(const std::string& caption, const std::string& text, TMessageOwner owner)>;
// Installs the message-box handler and returns the previous one.
MessageHook SetMessageHook(MessageHook hook);
// Shows a message box with an OK button; returns once it is closed.
void ShowMessage(const std::string& caption, const std::string& text, TMessageOwner owner);

using BeepHook = std::function<void()>;
BeepHook SetBeepHook(BeepHook hook);
// The system's default beep.
void Beep();

}  // namespace vorel

#endif  // VOREL_COMMON_HOOKS_H_
