/*
 * Fills, extends and reports the records that stages throw. The constructor copies its texts into
 * fixed-size fields, both printf-style entry points append to the message through one helper, and
 * logging also sets the failure reason from the same fields. Text that is too long is cut, not
 * rejected.
 */
#include "GridlaneError.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Log.h"

namespace {
void copyText(char (&field)[GridlaneError::kTextCapacity], char const* text) {
    // Null is replaced first because %s needs a valid string.
    std::snprintf(field, sizeof field, "%s", text ? text : "");
}

void appendV(char (&field)[GridlaneError::kTextCapacity], char const* format, va_list args) {
    char text[kLogTextCapacity];
    // A null format or a formatting error gives a negative n, and the message stays as it was.
    int n = format ? std::vsnprintf(text, sizeof text, format, args) : -1;
    if (n < 0)
        return;
    // Append what fits; the message stays zero-terminated within its field.
    std::size_t const used = std::strlen(field);
    // One byte is kept for the terminator: 250 characters in use leave room for 5.
    std::size_t const room = sizeof field - 1 - used;
    // Measures the text itself, since n is the uncut length and can exceed what the buffer holds.
    std::size_t const length = std::min(std::strlen(text), room);
    std::memcpy(field + used, text, length);
    field[used + length] = '\0';
}
} // namespace

GridlaneError::GridlaneError(char const* message_, char const* function_, char const* file_, int line_)
    : line(line_) {
    copyText(message, message_);
    copyText(function, function_);
    copyText(file, file_);
}

char const* GridlaneError::appendMessage(char const* format, ...) {
    va_list args;
    va_start(args, format);
    appendV(message, format, args);
    va_end(args);
    return message;
}

void GridlaneError::log() const {
    logMessage("Error: %s. in line %d, function %s, in file %s\n", message, static_cast<int>(line), function,
               file);
    recordAsFailureReason();
}

void GridlaneError::recordAsFailureReason() const {
    // The message without the line feed the stages' texts end with.
    char text[kTextCapacity];
    // Trims a copy, so the record's own message keeps its line feeds.
    std::snprintf(text, sizeof text, "%s", message);
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = '\0';
    setFailureReason("%s (in %s)", text, function);
}

void throwGridlaneError(char const* function, char const* file, int line, char const* format, ...) {
    GridlaneError* error = new GridlaneError("", function, file, line);
    va_list args;
    va_start(args, format);
    appendV(error->message, format, args);
    va_end(args);
    throw error;
}
