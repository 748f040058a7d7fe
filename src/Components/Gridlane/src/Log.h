#pragma once
// The engine's log: printf-style lines handed to the host's log callback.
//
// One callback serves the whole process. With none installed, logMessage returns at once and
// formats nothing. The text handed to the callback is a bounded copy: at most
// kLogTextCapacity - 1 characters, longer output is cut.

#include <cstdarg>

namespace Gridlane {
// Receives one formatted, zero-terminated text per log call, on the calling thread.
using LogCallback = void (*)(char const* text);
} // namespace Gridlane

// Size of the buffer a log line is formatted into, terminator included.
inline constexpr int kLogTextCapacity = 1032;

GL_EXPORT void logMessage(char const* format, ...) __attribute__((format(printf, 1, 2)));
GL_EXPORT void logMessageV(char const* format, va_list args) __attribute__((format(printf, 1, 0)));

// Installs the process-wide log callback (null removes it) and returns the one it replaces.
// The engine interface forwards its own setter here; nothing else in the engine installs one.
GL_EXPORT Gridlane::LogCallback setLogCallback(Gridlane::LogCallback callback);
GL_EXPORT Gridlane::LogCallback currentLogCallback();

// Why the running stage failed, in words for the host ("the wave solve accepted no step: ...").
// A stage that reports false sets it before returning; GridlaneError::log sets it to the error's
// message. The last text set wins, so a caller that knows more can restate what a callee said. The
// driver clears it before each stage and keeps it when the stage fails. Process-wide like the log;
// the text is a bounded copy (at most kLogTextCapacity - 1 characters).
GL_EXPORT void setFailureReason(char const* format, ...) __attribute__((format(printf, 1, 2)));
GL_EXPORT void clearFailureReason();
// The reason set since the last clear; empty when none.
GL_EXPORT char const* failureReason();
// Logs the line (as logMessage) and makes it the failure reason.
GL_EXPORT void logFailure(char const* format, ...) __attribute__((format(printf, 1, 2)));
