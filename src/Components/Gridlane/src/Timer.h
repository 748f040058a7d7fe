#pragma once
// The millisecond stopwatch behind the stage cost lines.

#include <cstdint>

#include "bedrock/StopWatch.h"

struct Timer {
    // Starts at the system's millisecond tick count.
    Timer() : start(vxOS::tickCount()) {}

    // Seconds since the start. The tick counter is 32 bits wide and wraps; the difference is taken
    // in unsigned 32-bit arithmetic, so one wrap between start and now still gives the right value.
    double elapsedSeconds() const { return secondsBetween(start, vxOS::tickCount()); }

    static double secondsBetween(std::uint32_t from, std::uint32_t to) {
        return static_cast<double>(static_cast<std::uint32_t>(to - from)) / 1000.0;
    }

    std::uint32_t start;
};
