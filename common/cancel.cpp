/*
 * Keeps the cancel request in one process-wide flag that stays set until ResetCancel, so later
 * looks keep reporting it.
 */
#include "common/cancel.h"

#include <atomic>

namespace vorel {
namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<TCancelProbe> g_probe{nullptr};

}  // namespace

CancelledError::CancelledError() : VorelError(TErrorKind::kCancelled, "処理を中止しました") {}

void RequestCancel() { g_cancel.store(true, std::memory_order_relaxed); }
void ResetCancel() { g_cancel.store(false, std::memory_order_relaxed); }
bool CancelRequested() {
  // The probe runs before the flag is loaded, so a cancel it requests already counts in this look.
  if (const TCancelProbe probe = g_probe.load(std::memory_order_relaxed)) probe();
  return g_cancel.load(std::memory_order_relaxed);
}

void SetCancelProbe(TCancelProbe probe) { g_probe.store(probe); }

void ThrowIfCancelled() {
  if (CancelRequested()) throw CancelledError();
}

}  // namespace vorel
