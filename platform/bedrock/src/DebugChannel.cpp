/*
 * Formats printf-style text and passes it to a replaceable sink, skipping the formatting when none
 * is set. The sink runs with the mutex held, so it must not use the same channel. DebugCapture
 * installs a sink that appends to its own text and restores the previous one when destroyed, so
 * nested captures must end in reverse order.
 */
#include "bedrock/DebugChannel.h"

#include <cstdio>
#include <vector>

namespace vxOS {

void DebugChannel::print(char const* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint(fmt, args);
    va_end(args);
}

void DebugChannel::vprint(char const* fmt, va_list args) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_sink) return;
    char small[512];
    va_list copy;
    // Formatting consumes a va_list, so the first attempt uses a copy and args stays usable for
    // the second.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        m_sink(std::string(small, static_cast<std::size_t>(n)));
        return;
    }
    // n excludes the terminator: 511 characters still fit in small, 512 need 513 bytes here.
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    m_sink(std::string(big.data(), static_cast<std::size_t>(n)));
}

DebugChannel::Sink DebugChannel::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::swap(m_sink, sink);
    return sink;
}

bool DebugChannel::hasSink() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<bool>(m_sink);
}

DebugCapture::DebugCapture(DebugChannel& channel) : m_channel(channel) {
    m_previous = m_channel.setSink([this](std::string const& line) { m_text += line; });
}

DebugCapture::~DebugCapture() { m_channel.setSink(std::move(m_previous)); }

} // namespace vxOS
