#include "Log.h"

#include <atomic>
#include <cstdio>
#include <cstring>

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

namespace {
// Written and read on the pipeline's thread.
char g_failureReason[kLogTextCapacity] = "";

// The reason as one line: no trailing line feed.
void storeFailureReason(char const* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    std::memcpy(g_failureReason, text, length);
    g_failureReason[length] = '\0';
}

// Formats into a bounded buffer; false when the format cannot be applied.
bool formatInto(char (&text)[kLogTextCapacity], char const* format, va_list args) {
    return format && std::vsnprintf(text, sizeof text, format, args) >= 0;
}
} // namespace

void setFailureReason(char const* format, ...) {
    char text[kLogTextCapacity];
    va_list args;
    va_start(args, format);
    bool const ok = formatInto(text, format, args);
    va_end(args);
    if (ok) storeFailureReason(text);
}

void clearFailureReason() { g_failureReason[0] = '\0'; }

char const* failureReason() { return g_failureReason; }

void logFailure(char const* format, ...) {
    char text[kLogTextCapacity];
    va_list args;
    va_start(args, format);
    bool const ok = formatInto(text, format, args);
    va_end(args);
    if (!ok) return;
    logMessage("%s", text);
    storeFailureReason(text);
}
