/*
 * Holds one process-wide flag; relaxed order is enough for the flag itself, but seeing it set does
 * not make other writes visible.
 */
#include "Cancel.h"

#include <atomic>

namespace {
std::atomic<bool> g_cancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "requestCancel must be safe in a signal handler");
} // namespace

void requestCancel() { g_cancelRequested.store(true, std::memory_order_relaxed); }

void clearCancelRequest() { g_cancelRequested.store(false, std::memory_order_relaxed); }

bool cancelRequested() { return g_cancelRequested.load(std::memory_order_relaxed); }
