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
