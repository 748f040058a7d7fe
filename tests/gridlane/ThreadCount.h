#pragma once
// Runs a step at a given OpenMP thread count, for the tests that the threaded steps give the same
// result at any thread count.

#include <omp.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "LogCapture.h"

// The result of run() with the calling thread's OpenMP thread count set to `threads` (restored
// afterwards); `log` receives what the engine logged meanwhile.
template <class Run> auto atThreadCount(int threads, std::string& log, Run&& run) {
    int const before = omp_get_max_threads();
    omp_set_num_threads(threads);
    LogCapture capture;
    auto result = std::forward<Run>(run)();
    log = LogCapture::text();
    omp_set_num_threads(before);
    return result;
}

// run() at one thread and at eight: the logs must be equal, and expectSame(at one, at eight) checks
// the results. Returns the result at one thread.
template <class Run, class ExpectSame> auto atOneAndEightThreads(Run&& run, ExpectSame&& expectSame) {
    std::string one, eight;
    auto result = atThreadCount(1, one, run);
    auto const other = atThreadCount(8, eight, run);
    expectSame(result, other);
    EXPECT_EQ(one, eight);
    return result;
}
