#include "common/cancel.h"

#include <atomic>

namespace vorel {
namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

CancelledError::CancelledError() : VorelError(TErrorKind::kCancelled, "処理を中止しました") {}

void RequestCancel() { g_cancel.store(true, std::memory_order_relaxed); }
void ResetCancel() { g_cancel.store(false, std::memory_order_relaxed); }
bool CancelRequested() { return g_cancel.load(std::memory_order_relaxed); }

void ThrowIfCancelled() {
  if (CancelRequested()) throw CancelledError();
}

}  // namespace vorel
