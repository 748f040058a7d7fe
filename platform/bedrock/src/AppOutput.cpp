/*
 * Formats printf-style messages and hands each one, tagged with its kind, to a single replaceable
 * sink; with no sink set they are dropped. The mutex guards the sink and stays held while it runs,
 * so a sink must not call back into the same AppOutput. AppOutputCapture puts its own sink in
 * place for its lifetime and collects the text.
 */
#include "bedrock/AppOutput.h"

#include "bedrock/String.h"

namespace vxOS {

AppOutput& AppOutput::getInstance() {
    static AppOutput instance;
    return instance;
}

void AppOutput::info(char const* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint(Kind::Info, fmt, args);
    va_end(args);
}

void AppOutput::warning(char const* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint(Kind::Warning, fmt, args);
    va_end(args);
}

void AppOutput::error(char const* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint(Kind::Error, fmt, args);
    va_end(args);
}

void AppOutput::vprint(Kind kind, char const* fmt, va_list args) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_sink || !fmt) return;
    m_sink(kind, vxString::CString::vformat(fmt, args).str());
}

AppOutput::Sink AppOutput::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // After the swap the parameter holds the old sink, which the caller can put back later.
    std::swap(m_sink, sink);
    return sink;
}

bool AppOutput::hasSink() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<bool>(m_sink);
}

AppOutputCapture::AppOutputCapture(AppOutput& output) : m_output(output) {
    m_previous = m_output.setSink([this](AppOutput::Kind kind, std::string const& text) {
        m_messages.push_back(Message{kind, text});
    });
}

// Nested captures must end in reverse order, or the last one restores the sink of a destroyed
// capture.
AppOutputCapture::~AppOutputCapture() { m_output.setSink(std::move(m_previous)); }

std::string AppOutputCapture::text() const {
    std::string all;
    for (auto const& m : m_messages) all += m.text;
    return all;
}

} // namespace vxOS
