// Handing freed memory back to the system.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "MemoryRelease.h"

namespace {

// The process's resident memory, in megabytes; -1 where it cannot be read.
double residentMegabytes() {
    double kilobytes = -1.0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmRSS:", 6) == 0) kilobytes = std::atof(line + 6);
        std::fclose(f);
    }
    return kilobytes < 0.0 ? -1.0 : kilobytes / 1024.0;
}

} // namespace

TEST(MemoryRelease, PagesAWorkerThreadFreedLeaveTheResidentMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps pools of its own";
#else
    // 32 MB in blocks too small for a mapping of their own, written so that they are resident,
    // and freed by the thread that allocated them, all but every 32nd: the pool can neither give
    // them back by shrinking from its end nor reuse them for the pipeline's thread.
    constexpr std::size_t kBlocks = 2048, kBlockSize = 16 * 1024, kKeepEvery = 32;
    std::vector<void*> kept;
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            void* p = std::malloc(kBlockSize);
            if (!p)
                break;
            std::memset(p, 1, kBlockSize);
            blocks.push_back(p);
        }
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (i % kKeepEvery == kKeepEvery - 1)
                kept.push_back(blocks[i]);
            else
                std::free(blocks[i]);
    });
    worker.join();
    ASSERT_EQ(kept.size(), kBlocks / kKeepEvery);
    double const before = residentMegabytes();
    if (before < 0.0)
        GTEST_SKIP() << "the resident memory cannot be read here";
    returnFreedMemory();
    double const after = residentMegabytes();
    for (void* p : kept)
        std::free(p);
    EXPECT_GT(before - after, 16.0) << "resident before " << before << " MB, after " << after << " MB";
#endif
}

TEST(MemoryRelease, LargeBlocksFreedAfterALargerOneLeaveTheResidentMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps pools of its own";
#else
    ASSERT_TRUE(separateLargeAllocations());
    // A block of 24 MB freed first (by default the allocator would then take blocks up to that
    // size from its pools), then 24 blocks of 2 MB written and freed below a small block that
    // stays: the pool could not shrink past it.
    void* big = std::malloc(24u << 20);
    ASSERT_NE(big, nullptr);
    std::memset(big, 1, 24u << 20);
    std::free(big);
    double const before = residentMegabytes();
    if (before < 0.0)
        GTEST_SKIP() << "the resident memory cannot be read here";
    std::vector<void*> blocks;
    for (int i = 0; i < 24; ++i) {
        void* p = std::malloc(2u << 20);
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, 2u << 20);
        blocks.push_back(p);
    }
    void* small = std::malloc(64);
    double const held = residentMegabytes();
    for (void* p : blocks)
        std::free(p);
    double const after = residentMegabytes();
    std::free(small);
    EXPECT_GT(held - before, 40.0) << "the blocks were not resident";
    EXPECT_LT(after - before, 8.0) << "resident before " << before << " MB, with the blocks freed " << after << " MB";
#endif
}
