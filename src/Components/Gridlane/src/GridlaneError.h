#pragma once
// The error record that the engine's stages throw when they cannot go on.
//
// A stage creates the record on the heap, appends the details and throws the pointer; whoever
// catches it owns it and deletes it. Every text field is a bounded, zero-terminated copy.

#include <cstdint>

class GL_EXPORT GridlaneError {
  public:
    static constexpr int kTextCapacity = 256;

    // Stores the three texts (each cut to 255 characters; null counts as empty) and the line.
    GridlaneError(char const* message, char const* function, char const* file, int line);

    // Formats the arguments printf-style and appends the text to the message, which stays cut to
    // 255 characters. Returns the message.
    char const* appendMessage(char const* format, ...) __attribute__((format(printf, 2, 3)));

    // Logs "Error: <message>. in line <line>, function <function>, in file <file>" and a line feed.
    void log() const;
    // Makes "<message> (in <function>)" the running stage's failure reason (see setFailureReason);
    // log does this too.
    void recordAsFailureReason() const;

    char message[kTextCapacity];
    char function[kTextCapacity];
    char file[kTextCapacity];
    std::int32_t line;
};

// Creates a record with an empty message for the given function, source file and line, appends
// the formatted details and throws the pointer.
[[noreturn]] GL_EXPORT void throwGridlaneError(char const* function, char const* file, int line,
                                               char const* format, ...)
    __attribute__((format(printf, 4, 5)));

#define GRIDLANE_THROW(function, ...) ::throwGridlaneError((function), __FILE__, __LINE__, __VA_ARGS__)
