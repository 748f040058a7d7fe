#pragma once
// Wall-clock timing for diagnostics.

#include <chrono>
#include <cstdint>

namespace vxOS {

// A stopwatch that starts running when created. `stop` and `clear` return the seconds measured;
// `clear` also restarts it from zero.
class StopWatch {
  public:
    StopWatch() { start(); }
    void start() { m_start = Clock::now(); m_running = true; }
    // Stops and returns the seconds since the last start.
    double stop() {
        if (m_running) { m_elapsed = seconds(Clock::now() - m_start); m_running = false; }
        return m_elapsed;
    }
    // Returns the seconds so far and restarts from zero.
    double clear() {
        double s = elapsed();
        m_elapsed = 0.0;
        start();
        return s;
    }
    double elapsed() const { return m_running ? seconds(Clock::now() - m_start) : m_elapsed; }

  private:
    using Clock = std::chrono::steady_clock;
    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    Clock::time_point m_start;
    double m_elapsed = 0.0;
    bool m_running = false;
};

// Milliseconds since an arbitrary start, as a 32-bit counter that wraps; differences of two
// readings are taken in unsigned arithmetic.
std::uint32_t tickCount();

} // namespace vxOS
