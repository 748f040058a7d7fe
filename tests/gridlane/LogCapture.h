/*
 * Installs a sink as the engine's log callback for one scope and gathers what it receives. The
 * sink takes nothing but the line, so text, call count and thread id live in function-local
 * statics shared by all instances. A nested capture therefore clears what the outer one gathered.
 */
#pragma once
// Captures the engine log while it lives and restores the previous callback afterwards.

#include <string>
#include <string_view>
#include <thread>

#include "Log.h"

class LogCapture {
  public:
    LogCapture() {
        text().clear();
        calls() = 0;
        m_previous = setLogCallback(&LogCapture::sink);
    }
    ~LogCapture() { setLogCallback(m_previous); }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    static std::string& text() {
        static std::string s;
        return s;
    }
    static int& calls() {
        static int n = 0;
        return n;
    }
    // Not reset by the constructor, so it is meaningful only once a line has been logged.
    static std::thread::id& lastThread() {
        static std::thread::id id;
        return id;
    }
    static bool contains(std::string_view s) { return text().find(s) != std::string::npos; }
    // Counts matches that don't overlap, as the search resumes after the whole match: "aa" occurs
    // twice in "aaaa".
    static int count(std::string_view s) {
        int n = 0;
        for (std::size_t p = text().find(s); p != std::string::npos; p = text().find(s, p + s.size()))
            ++n;
        return n;
    }

  private:
    static void sink(char const* line) {
        text() += line;
        ++calls();
        lastThread() = std::this_thread::get_id();
    }
    Gridlane::LogCallback m_previous;
};
