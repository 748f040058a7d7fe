// The serial region of the sparse back end: parallel regions opened inside it run on the calling
// thread without a team, and everything is as before once it goes. This program links the engine
// ahead of the OpenMP runtime, as a program that uses the engine does.

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SerialRegion.h"

using Gridlane::SerialRegion;

namespace {

struct RegionSeen {
    int bodies = 0;       // how many threads ran the body
    int teamSize = 0;     // omp_get_num_threads() inside
    int level = -1;       // omp_get_level() inside: 0 when no team was set up
    bool callerThread = false;
};

RegionSeen openRegion(int threads) {
    RegionSeen seen;
    std::atomic<int> bodies{0};
    std::thread::id const caller = std::this_thread::get_id();
#pragma omp parallel num_threads(threads)
    {
        ++bodies;
#pragma omp master
        {
            seen.teamSize = omp_get_num_threads();
            seen.level = omp_get_level();
            seen.callerThread = std::this_thread::get_id() == caller;
        }
    }
    seen.bodies = bodies;
    return seen;
}

} // namespace

TEST(SerialRegion, RunsParallelRegionsOnTheCallingThreadWithoutATeam) {
    ASSERT_FALSE(SerialRegion::active());
    {
        SerialRegion const serial;
        EXPECT_TRUE(SerialRegion::active());
        EXPECT_EQ(omp_get_max_threads(), 1);
        RegionSeen const seen = openRegion(4);
        EXPECT_EQ(seen.bodies, 1);
        EXPECT_EQ(seen.teamSize, 1);
        EXPECT_EQ(seen.level, 0);
        EXPECT_TRUE(seen.callerThread);

        // Work-sharing loops, reductions and barriers inside such a body cover everything.
        std::vector<int> hits(1000, 0);
        long sum = 0;
#pragma omp parallel num_threads(4) reduction(+ : sum)
        {
#pragma omp for schedule(static)
            for (int i = 0; i < 1000; ++i) {
                ++hits[std::size_t(i)];
                sum += i;
            }
#pragma omp barrier
#pragma omp for schedule(dynamic, 7)
            for (int i = 0; i < 1000; ++i) ++hits[std::size_t(i)];
        }
        EXPECT_EQ(sum, 999L * 1000L / 2);
        for (int h : hits) EXPECT_EQ(h, 2);

        {
            SerialRegion const nested;
            EXPECT_EQ(openRegion(3).bodies, 1);
        }
        EXPECT_TRUE(SerialRegion::active());
        EXPECT_EQ(openRegion(3).level, 0);
    }
    EXPECT_FALSE(SerialRegion::active());
}

TEST(SerialRegion, LeavesRegionsOutsideItAndOnOtherThreadsToTheRuntime) {
    int const threadsBefore = omp_get_max_threads();
    int const levelsBefore = omp_get_max_active_levels();
    bool const dynamic = omp_get_dynamic();
    omp_set_dynamic(0);
    {
        SerialRegion const serial;
        // Another thread opens its regions as always meanwhile.
        RegionSeen other;
        std::thread([&] { other = openRegion(2); }).join();
        EXPECT_EQ(other.level, 1);
        EXPECT_EQ(other.teamSize, 2);
        EXPECT_EQ(other.bodies, 2);
    }
    EXPECT_EQ(omp_get_max_threads(), threadsBefore);
    EXPECT_EQ(omp_get_max_active_levels(), levelsBefore);
    RegionSeen const after = openRegion(3);
    EXPECT_EQ(after.level, 1);
    EXPECT_EQ(after.teamSize, 3);
    EXPECT_EQ(after.bodies, 3);
    omp_set_dynamic(dynamic);
}
