#include "Log.h"

#include <atomic>
#include <cstdio>

namespace {
// The slot is read from any thread that logs; an atomic keeps reads and swaps whole.
std::atomic<Gridlane::LogCallback> g_logCallback{nullptr};
} // namespace

void logMessageV(char const* format, va_list args) {
    Gridlane::LogCallback callback = g_logCallback.load(std::memory_order_acquire);
    if (!callback || !format)
        return;
    char text[kLogTextCapacity];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0)
        text[0] = '\0';
    callback(text);
}

void logMessage(char const* format, ...) {
    if (!g_logCallback.load(std::memory_order_acquire))
        return;
    va_list args;
    va_start(args, format);
    logMessageV(format, args);
    va_end(args);
}

Gridlane::LogCallback setLogCallback(Gridlane::LogCallback callback) {
    return g_logCallback.exchange(callback, std::memory_order_acq_rel);
}

Gridlane::LogCallback currentLogCallback() { return g_logCallback.load(std::memory_order_acquire); }
