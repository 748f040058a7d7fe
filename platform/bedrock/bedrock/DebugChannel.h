#pragma once
// The debug channel: printf-style diagnostic lines of the geometry library (timings, sizes).
// Lines go to the installed sink; with none installed they are dropped without formatting.
// Tests install a sink to capture lines; the command-line tools can route them to stderr.

#include <cstdarg>
#include <functional>
#include <mutex>
#include <string>

namespace vxOS {

class DebugChannel {
  public:
    using Sink = std::function<void(std::string const& line)>;

    void print(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    void vprint(char const* fmt, va_list args);

    // Installs a sink (an empty one drops lines) and returns the one it replaces.
    Sink setSink(Sink sink);
    bool hasSink() const;

  private:
    mutable std::mutex m_mutex;
    Sink m_sink;
};

// Captures every line printed to a channel while it lives, then restores the previous sink.
class DebugCapture {
  public:
    explicit DebugCapture(DebugChannel& channel);
    ~DebugCapture();
    DebugCapture(DebugCapture const&) = delete;
    DebugCapture& operator=(DebugCapture const&) = delete;

    std::string const& text() const { return m_text; }
    void clear() { m_text.clear(); }

  private:
    DebugChannel& m_channel;
    DebugChannel::Sink m_previous;
    std::string m_text;
};

} // namespace vxOS
