// The thread pool, threaded algorithms and progress objects.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bedrock/Progress.h"
#include "bedrock/ThreadPool.h"

using vxUtil::Progress;
using vxUtil::ThreadedAlg;
using vxUtil::ThreadedAlgBase;
using vxUtil::ThreadPool;

namespace {

// Records where and how each slice ran, and merges the slices' items in thread order.
class SliceRecorder : public ThreadedAlg {
  public:
    explicit SliceRecorder(int items) : m_items(items) {}

    // Sizes the per-slice vectors before any slice runs. Each slice then writes only its own
    // element, so run() needs no lock. The counters and merged are not reset, so a recorder is
    // good for one run.
    void initialize(int n) override {
        ++initCalls;
        initThreads = n;
        perThread.assign(static_cast<std::size_t>(n), {});
        threadIds.assign(static_cast<std::size_t>(n), std::thread::id());
        runCalls.assign(static_cast<std::size_t>(n), 0);
    }
    // Collects the item numbers of slice t in that slice's own vector. A cancelled slice returns
    // early, keeps what it has collected and neither reports progress nor counts as finished.
    void run(int t, int n) override {
        threadIds[static_cast<std::size_t>(t)] = std::this_thread::get_id();
        ++runCalls[static_cast<std::size_t>(t)];
        int b = getBeginIndex(t, n, m_items), e = getEndIndex(t, n, m_items);
        for (int i = b; i < e; ++i) {
            // Asks at the first item of the slice and then at every sixteenth: a slice of 100
            // items asks seven times, at offsets 0, 16 and so on up to 96.
            if ((i - b) % 16 == 0 && cancelled(t)) return;
            perThread[static_cast<std::size_t>(t)].push_back(i);
        }
        // Reports once, when the slice is complete, so an uncancelled run over four slices sends
        // four reports.
        updateProgress(t, 1.0);
        // Atomic because slices may end at the same moment on different threads.
        finished.fetch_add(1);
    }
    // Appends the slices in thread order. Their ranges are adjacent and ascending, so a complete
    // run gives 0, 1, 2 and so on, even though the slices end in no fixed order.
    void finalize() override {
        ++finalizeCalls;
        finalizeThread = std::this_thread::get_id();
        slicesDoneAtFinalize = finished.load();
        for (auto const& part : perThread) merged.insert(merged.end(), part.begin(), part.end());
    }

    // The value -1 tells a run that did not finalize from one that finalized with no finished
    // slice.
    int initCalls = 0, initThreads = 0, finalizeCalls = 0, slicesDoneAtFinalize = -1;
    std::vector<std::vector<int>> perThread;
    std::vector<std::thread::id> threadIds;
    std::vector<int> runCalls;
    std::thread::id finalizeThread;
    std::vector<int> merged;
    std::atomic<int> finished{0};

  private:
    int m_items;
};

// The expected content of merged after a complete run over n items.
std::vector<int> iota(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
}

// Remembers every fraction that reaches the root.
class RecordingProgress : public Progress {
  public:
    std::vector<double> fractions;
    std::vector<std::string> captions;

  protected:
    // Both vectors grow together, so fractions[i] and captions[i] belong to the same update.
    void onUpdate(double f, vxString::CString const& caption) override {
        fractions.push_back(f);
        captions.push_back(caption.str());
    }
};

} // namespace

TEST(BedrockThreadPool, SliceBounds) {
    // b(t) = q t + min(t, r): for 10 items over 4 slices the ranges are [0,3) [3,6) [6,8) [8,10).
    int const expected[] = {0, 3, 6, 8, 10};
    // The loop includes t = 4, since the start of slice t + 1 is the end of slice t. With q = 2
    // and r = 2, slice 3 starts at 2 * 3 + min(3, 2) = 8.
    for (int t = 0; t <= 4; ++t) EXPECT_EQ(ThreadedAlgBase::getBeginIndex(t, 4, 10), expected[t]);
    // Every split covers every item once with sizes differing by at most one, larger first.
    for (int n = 0; n <= 40; ++n)
        for (int k = 1; k <= 9; ++k) {
            EXPECT_EQ(ThreadedAlgBase::getBeginIndex(0, k, n), 0);
            EXPECT_EQ(ThreadedAlgBase::getBeginIndex(k, k, n), n);
            for (int t = 0; t < k; ++t) {
                int size = ThreadedAlgBase::getEndIndex(t, k, n) - ThreadedAlgBase::getBeginIndex(t, k, n);
                // The first n % k slices take one extra item: 10 items over 4 slices give 3, 3, 2,
                // 2, and 4 items over 6 give four slices of one and two empty ones.
                EXPECT_EQ(size, n / k + (t < n % k ? 1 : 0)) << n << " " << k << " " << t;
            }
        }
    // Zero slices would otherwise mean a division by zero.
    EXPECT_EQ(ThreadedAlgBase::getBeginIndex(1, 0, 10), 0); // no slices: nothing to split
}

TEST(BedrockThreadPool, EverySliceRunsOnceInParallelThenFinalizeMergesInOrder) {
    // The 1000 items divide evenly by 2 and 4 but leave a remainder for 3 and 7, so both kinds of
    // split are run.
    for (int threads : {2, 3, 4, 7}) {
        ThreadPool pool(threads);
        ASSERT_EQ(pool.getNumThreads(), threads);
        SliceRecorder alg(1000);
        pool.run(alg);
        EXPECT_EQ(alg.initCalls, 1);
        EXPECT_EQ(alg.initThreads, threads);
        EXPECT_EQ(alg.getNumThreads(), threads);
        EXPECT_EQ(alg.runCalls, std::vector<int>(static_cast<std::size_t>(threads), 1));
        EXPECT_EQ(alg.finalizeCalls, 1);
        EXPECT_EQ(alg.slicesDoneAtFinalize, threads); // finalize only after every slice ended
        // finalize() must run on the thread that called run(), so an algorithm may touch the
        // caller's data there without a lock.
        EXPECT_EQ(alg.finalizeThread, std::this_thread::get_id());
        EXPECT_EQ(alg.threadIds[0], std::this_thread::get_id()); // slice 0 on the caller
        // The set drops repeated IDs, so a thread that ran two slices would make it smaller than
        // the thread count.
        std::set<std::thread::id> distinct(alg.threadIds.begin(), alg.threadIds.end());
        EXPECT_EQ(static_cast<int>(distinct.size()), threads); // one thread per slice
        EXPECT_EQ(alg.merged, iota(1000));
        EXPECT_FALSE(alg.wasCancelled());
    }
}

// A pool asked for more threads than the system gives (here: an address space with room for a few
// thread stacks only) keeps the workers it could start and runs every slice on them, instead of
// ending the process.
TEST(BedrockThreadPool, StartsWithTheThreadsTheSystemGives) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the cap leaves";
#endif
    // In this style the test program is started anew for the child process, which therefore does
    // not inherit a fork of a process with running threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child process, because the memory cap holds for the whole process. The exit code
    // names the failing step: 2 for the memory figure, 3 for setting the cap, 4 for the thread
    // count, 5 for the work.
    auto capped = [] {
        unsigned long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            // The first number in statm is the size of the process's address space in pages.
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        if (pages == 0) std::exit(2);
        // Room for about four default thread stacks beyond what the process maps now.
        rlim_t const limit = rlim_t(pages) * 4096u + (rlim_t(40) << 20);
        // The soft and the hard limit are set alike. The 40 MiB of extra room hold four thread
        // stacks of 8 MiB each and leave 8 MiB for other allocations.
        rlimit const cap{limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0) std::exit(3);
        ThreadPool pool(500);
        int const threads = pool.getNumThreads();
        // Fewer than 500 threads shows that the cap really took effect, and one is the least a
        // pool may report.
        if (threads < 1 || threads >= 500) std::exit(4);
        SliceRecorder alg(1000);
        pool.run(alg);
        // The algorithm must be told the number of threads the pool really has. If it were told
        // 500, the slices without a worker would be missing from merged.
        if (alg.initThreads != threads || alg.merged != iota(1000)) std::exit(5);
        std::exit(0);
    };
    EXPECT_EXIT(capped(), ::testing::ExitedWithCode(0), "");
}

TEST(BedrockThreadPool, OneThreadIsTheSequentialPathOnTheCaller) {
    // The null entry stands for the local pool of one thread, so the same checks cover both ways
    // to get a sequential pool.
    for (ThreadPool* pool : {&ThreadPool::getSingleThreadedPool(), static_cast<ThreadPool*>(nullptr)}) {
        ThreadPool local(1);
        ThreadPool& p = pool ? *pool : local;
        ASSERT_EQ(p.getNumThreads(), 1);
        SliceRecorder alg(37);
        p.run(alg);
        EXPECT_EQ(alg.initThreads, 1);
        EXPECT_EQ(alg.threadIds[0], std::this_thread::get_id());
        EXPECT_EQ(alg.merged, iota(37));
    }
}

TEST(BedrockThreadPool, SharedPoolSizeIsSettable) {
    ThreadPool& shared = ThreadPool::shared();
    EXPECT_EQ(&shared, &ThreadPool::get());
    // The shared pool serves the whole process, so its size is noted here and restored at the end
    // for the other tests.
    int const original = shared.getNumThreads();
    EXPECT_GE(original, 1);
    // The size goes up from step to step, and a run after each change shows that the resized pool
    // really uses the new number of slices.
    for (int n : {1, 3, 5}) {
        shared.setNumThreads(n);
        EXPECT_EQ(shared.getNumThreads(), n);
        SliceRecorder alg(50);
        shared.run(alg);
        EXPECT_EQ(alg.initThreads, n);
        EXPECT_EQ(alg.merged, iota(50));
    }
    shared.setNumThreads(0); // clamps to one thread
    EXPECT_EQ(shared.getNumThreads(), 1);
    shared.setNumThreads(original);
    EXPECT_EQ(shared.getNumThreads(), original);
}

TEST(BedrockThreadPool, FewerItemsThanThreads) {
    ThreadPool pool(6);
    SliceRecorder alg(4);
    pool.run(alg);
    EXPECT_EQ(alg.merged, iota(4));
    // With 4 items over 6 threads, slices 0 to 3 get one item each and slices 4 and 5 get none.
    EXPECT_TRUE(alg.perThread[5].empty());
    SliceRecorder none(0);
    pool.run(none);
    EXPECT_TRUE(none.merged.empty());
    // A run without items still goes through the full sequence, so an algorithm can rely on
    // finalize() here too.
    EXPECT_EQ(none.finalizeCalls, 1);
}

TEST(BedrockThreadPool, CancellationStopsSlicesAndSticks) {
    ThreadPool pool(4);
    {
        vxUtil::CancelAfterProgress progress(0); // cancelled at the first question
        SliceRecorder alg(400);
        alg.setProgress(&progress);
        pool.run(alg);
        EXPECT_TRUE(alg.wasCancelled());
        // Each slice asks before it stores its first item, so an immediate cancellation leaves
        // nothing to merge.
        EXPECT_TRUE(alg.merged.empty());
        EXPECT_EQ(alg.finished.load(), 0);
        EXPECT_EQ(alg.finalizeCalls, 1); // a cancelled run still finalizes
        // Once cancelled the answer sticks without asking the progress object again.
        int calls = progress.numCalls();
        // Asks the algorithm directly after the run. The unchanged number of calls below proves
        // that the answer comes from the algorithm itself.
        EXPECT_TRUE(alg.cancelled(0));
        EXPECT_EQ(progress.numCalls(), calls);
    }
    {
        // Sequentially: the first 3 questions pass, so items 0..47 are handled (16 per question).
        vxUtil::CancelAfterProgress progress(3);
        SliceRecorder alg(400);
        alg.setProgress(&progress);
        ThreadPool::getSingleThreadedPool().run(alg);
        // The questions at items 0, 16 and 32 pass and the fourth, at item 48, cancels. finalize()
        // still merges the 48 items collected up to then.
        EXPECT_EQ(alg.merged, iota(48));
    }
    {
        // Cancel through an ancestor of the progress object handed to the algorithm.
        Progress root;
        Progress child(root, 0.5);
        // The root is cancelled before the run and the algorithm only knows the child, so each
        // slice's first question has to travel up to the parent.
        root.cancel();
        SliceRecorder alg(100);
        alg.setProgress(&child);
        pool.run(alg);
        EXPECT_TRUE(alg.merged.empty());
    }
    {
        SliceRecorder alg(100); // no progress object: never cancelled
        pool.run(alg);
        EXPECT_FALSE(alg.cancelled(0));
        EXPECT_EQ(alg.merged, iota(100));
    }
}

TEST(BedrockThreadPool, ProgressReceivesTheMeanOfTheSlices) {
    ThreadPool pool(4);
    RecordingProgress progress;
    SliceRecorder alg(100);
    alg.setProgress(&progress);
    pool.run(alg);
    // Each slice reports 1.0 once, so the mean over four slices climbs through 0.25, 0.5, 0.75 and
    // 1.0, whichever slice ends first.
    ASSERT_EQ(progress.fractions.size(), 4u);
    EXPECT_TRUE(std::is_sorted(progress.fractions.begin(), progress.fractions.end()));
    EXPECT_DOUBLE_EQ(progress.fractions.front(), 0.25);
    EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
}

TEST(BedrockThreadPool, ChunksRunOnceEach) {
    class ChunkRecorder : public vxUtil::ThreadedChunkAlg {
      public:
        // The number of chunks is already known when initialize() is called, so the counters can
        // be sized here, before the chunks start.
        void initialize(int n) override {
            threads = n;
            chunkRuns.assign(static_cast<std::size_t>(getNumChunks()), 0);
        }
        void run(int chunk, int thread) override {
            // Any thread may take any chunk, so the shared counters and the flag need a lock,
            // unlike the per-slice vectors of SliceRecorder.
            std::lock_guard<std::mutex> lock(m);
            ++chunkRuns[static_cast<std::size_t>(chunk)];
            if (thread < 0 || thread >= threads) badThread = true;
            updateProgress(thread, double(chunk + 1) / getNumChunks());
        }
        int threads = 0;
        bool badThread = false;
        std::vector<int> chunkRuns;
        std::mutex m;
    };
    for (int n : {1, 3}) {
        ThreadPool pool(n);
        // Five chunks per thread make 5 chunks for one thread and 15 for three.
        pool.setChunksPerThread(5);
        RecordingProgress progress;
        ChunkRecorder alg;
        alg.setProgress(&progress);
        pool.runChunks(alg);
        EXPECT_EQ(alg.threads, n);
        EXPECT_EQ(alg.getNumChunks(), 5 * n);
        EXPECT_EQ(alg.chunkRuns, std::vector<int>(static_cast<std::size_t>(5 * n), 1));
        EXPECT_FALSE(alg.badThread);
        EXPECT_TRUE(std::is_sorted(progress.fractions.begin(), progress.fractions.end()));
        // A thread may end on a chunk before the last one, and its own last report is then below
        // 1. The run as a whole must still close at 1.0 without stepping back on the way.
        EXPECT_DOUBLE_EQ(progress.fractions.back(), 1.0);
    }
}

TEST(BedrockThreadPool, SliceExceptionReachesTheCallerWithoutFinalize) {
    class Failing : public ThreadedAlg {
      public:
        // Two slices fail with different exception types, so the type that arrives shows which one
        // was passed on. A logic_error would miss the handler below and fail the test.
        void run(int t, int) override {
            if (t == 2) throw std::runtime_error("slice 2");
            if (t == 3) throw std::logic_error("slice 3");
        }
        void finalize() override { finalized = true; }
        bool finalized = false;
    };
    ThreadPool pool(4);
    Failing alg;
    try {
        pool.run(alg);
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "slice 2"); // the lowest failing slice wins
    }
    // finalize() is skipped after an exception, as it would merge slices that did not complete.
    EXPECT_FALSE(alg.finalized);
    // The pool keeps working.
    SliceRecorder ok(20);
    pool.run(ok);
    EXPECT_EQ(ok.merged, iota(20));
}

TEST(BedrockThreadPool, NestedAndConcurrentRunsDoNotBlock) {
    ThreadPool pool(3);
    class Outer : public ThreadedAlg {
      public:
        explicit Outer(ThreadPool& p) : pool(p) {}
        void initialize(int n) override { inner.assign(static_cast<std::size_t>(n), 0); }
        void run(int t, int) override {
            SliceRecorder nested(10);
            pool.run(nested); // from inside a slice of the same pool: runs here, one slice
            // Keeps the thread count the nested run was given. The value 1 from all three slices
            // shows that nested runs do not wait for the pool's busy workers.
            inner[static_cast<std::size_t>(t)] = nested.initThreads;
            ok = ok && nested.merged == iota(10);
        }
        ThreadPool& pool;
        std::vector<int> inner;
        std::atomic<bool> ok{true};
    };
    Outer outer(pool);
    pool.run(outer);
    EXPECT_EQ(outer.inner, std::vector<int>(3, 1));
    EXPECT_TRUE(outer.ok);

    // Several threads using one pool at once all get complete, correct runs.
    std::vector<std::thread> callers;
    std::atomic<int> good{0};
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int rep = 0; rep < 20; ++rep) {
                // Each repetition uses its own recorder, so the pool is the only object the
                // callers share. The 257 items split unevenly over three threads, into 86, 86 and
                // 85.
                SliceRecorder alg(257);
                pool.run(alg);
                if (alg.merged == iota(257) && alg.finalizeCalls == 1) good.fetch_add(1);
            }
        });
    for (auto& t : callers) t.join();
    // Four callers with twenty runs each make 80, so a single incomplete or doubly finalized run
    // shows up here.
    EXPECT_EQ(good.load(), 80);
}

TEST(BedrockProgress, PhasesChildrenAndCaptions) {
    RecordingProgress root;
    root.set(0.5);
    EXPECT_DOUBLE_EQ(root.fraction(), 0.5);
    root.reset();
    EXPECT_DOUBLE_EQ(root.fraction(), 0.0);

    root.subPhase(0.8); // [0, 0.8]
    root.set(0.5);
    // Half of a phase that covers 0 to 0.8 is 0.4 of the whole.
    EXPECT_DOUBLE_EQ(root.fraction(), 0.4);
    root.subPhase(0.2); // [0.8, 1.0], whatever the first phase reached
    EXPECT_DOUBLE_EQ(root.fraction(), 0.8);
    root.set(1.0);
    EXPECT_DOUBLE_EQ(root.fraction(), 1.0);

    RecordingProgress op;
    op.setCaption("Solving");
    {
        Progress child(op, 0.5); // [0, 0.5] of op
        child.set(0.5);
        // Half of the child is a quarter of op, because the child covers only half of it.
        EXPECT_DOUBLE_EQ(op.fraction(), 0.25);
        {
            Progress grandChild(child, 0.5); // [0.5, 1.0] of child -> [0.25, 0.5] of op
            grandChild.setCaption("Filling hole 1 of 2");
            grandChild.set(0.5);
            // The grandchild starts where the child stands, at 0.5, and adds half of its share:
            // 0.5 + 0.5 * 0.5 = 0.75. For op this is 0.75 * 0.5 = 0.375.
            EXPECT_DOUBLE_EQ(child.fraction(), 0.75);
            EXPECT_DOUBLE_EQ(op.fraction(), 0.375);
            EXPECT_EQ(op.captions.back(), "Filling hole 1 of 2"); // innermost caption wins
            EXPECT_FALSE(grandChild.cancelled());
            op.cancel();
            EXPECT_TRUE(grandChild.cancelled()); // reaches every descendant
        }
        child.set(2.0); // clamped
        EXPECT_DOUBLE_EQ(op.fraction(), 0.5);
        // The grandchild has ended and taken its caption with it. The child has set none, so the
        // caption of op shows again.
        EXPECT_EQ(op.captions.back(), "Solving");
    }
    // The child is gone; the op's next phase starts where the last one ended.
    op.subPhase(0.25);
    // Starting a phase does not move the fraction: the new one covers 0.5 to 0.75 and begins at
    // its lower end.
    EXPECT_DOUBLE_EQ(op.fraction(), 0.5);
    op.set(1.0);
    EXPECT_DOUBLE_EQ(op.fraction(), 0.75);
    op.subPhase(1.0); // clamped to the remaining 0.25
    op.set(1.0);
    EXPECT_DOUBLE_EQ(op.fraction(), 1.0);

    vxUtil::CancelAfterProgress c(2);
    EXPECT_FALSE(c.cancelled());
    EXPECT_FALSE(c.cancelled());
    // Two questions pass and the third is answered with true. The cancelling question is counted
    // too, which makes three calls.
    EXPECT_TRUE(c.cancelled());
    EXPECT_EQ(c.numCalls(), 3);
}

TEST(BedrockProgress, ParentDestroyedBeforeChild) {
    // Held by a unique_ptr so that the parent can be destroyed while the child is still in scope.
    auto parent = std::make_unique<Progress>();
    Progress child(*parent, 0.5);
    parent.reset();
    // The parent has to clear the child's link when it is destroyed, since both set() and
    // cancelled() would otherwise follow it.
    EXPECT_EQ(child.parent(), nullptr);
    child.set(0.5); // no parent to update; must not touch freed memory
    EXPECT_DOUBLE_EQ(child.fraction(), 0.5);
    EXPECT_FALSE(child.cancelled());
}
