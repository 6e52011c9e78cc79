// Cancelling the running command. A front end asks for it (a button, a
// signal handler); the core looks at the flag between units of work (a
// picture, a band of pairs, a part) and stops there with CancelledError, so
// nothing is ever left half written.
#ifndef VOREL_COMMON_CANCEL_H_
#define VOREL_COMMON_CANCEL_H_

#include "common/error.h"

namespace vorel {

// Raised by ThrowIfCancelled, of kind kCancelled. Its text is "処理を中止しました".
class CancelledError : public VorelError {
 public:
  CancelledError();
};

// Sets the flag. Safe from any thread and from a signal handler.
void RequestCancel();
// Clears the flag; a command calls it before it starts.
void ResetCancel();
bool CancelRequested();
// Raises CancelledError when the flag is set.
void ThrowIfCancelled();

// For tests: probe is called each time the flag is looked at
// (CancelRequested, ThrowIfCancelled), just before it is read, so that a
// test can ask for the cancel at the n-th look, in the middle of a reader's
// loop. nullptr removes it.
using TCancelProbe = void (*)();
void SetCancelProbe(TCancelProbe probe);

}  // namespace vorel

#endif  // VOREL_COMMON_CANCEL_H_
