#pragma once
// Messages for the user (as opposed to the debug channel's diagnostics): printf-style info,
// warning and error lines handed to a replaceable sink. With no sink installed the messages are
// dropped without being formatted; the host or a command-line tool installs one to show them.

#include <cstdarg>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vxOS {

class GL_EXPORT AppOutput {
  public:
    enum class Kind { Info, Warning, Error };
    using Sink = std::function<void(Kind kind, std::string const& text)>;

    // The process-wide instance.
    static AppOutput& getInstance();

    void info(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    void warning(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    void error(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    void vprint(Kind kind, char const* fmt, va_list args);

    // Installs a sink (an empty one drops messages) and returns the one it replaces.
    Sink setSink(Sink sink);
    bool hasSink() const;

  private:
    mutable std::mutex m_mutex;
    Sink m_sink;
};

// Collects every message sent to an AppOutput while it lives, then restores the previous sink.
class GL_EXPORT AppOutputCapture {
  public:
    struct Message {
        AppOutput::Kind kind;
        std::string text;
    };

    explicit AppOutputCapture(AppOutput& output = AppOutput::getInstance());
    ~AppOutputCapture();
    AppOutputCapture(AppOutputCapture const&) = delete;
    AppOutputCapture& operator=(AppOutputCapture const&) = delete;

    std::vector<Message> const& messages() const { return m_messages; }
    // All message texts concatenated.
    std::string text() const;
    void clear() { m_messages.clear(); }

  private:
    AppOutput& m_output;
    AppOutput::Sink m_previous;
    std::vector<Message> m_messages;
};

} // namespace vxOS
