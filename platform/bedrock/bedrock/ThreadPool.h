#pragma once
// The worker-thread pool and the threaded-algorithm interfaces that run on it.
//
// A threaded algorithm splits its work into k slices. ThreadPool::run(alg) calls, in this order:
//     alg.initialize(k)                       once, on the calling thread
//     alg.run(t, k) for every t in [0, k)     exactly once each, in parallel: slice 0 on the
//                                             calling thread, slice t on worker t
//     alg.finalize()                          once, on the calling thread, after all slices ended
// and returns after that. A slice writes only its own partial results; finalize (or the caller,
// once run returns) combines them in slice order, so results do not depend on timing.
//
// ThreadPool::runChunks(alg) is the same with a chunk count K chosen by the pool (chunksPerThread
// times k): after initialize(k) every chunk c in [0, K) is run exactly once as run(c, t) on one of
// the k threads (t indexes per-thread state), chunks being handed out in ascending order.
//
// Slice bounds: for N items over k slices, slice t holds items [b(t), b(t + 1)) with
// b(t) = q t + min(t, r), q = N / k, r = N mod k (ThreadedAlgBase::getBeginIndex): the first r
// slices take one item more.
//
// Pools: ThreadPool::get() is the process-wide pool, sized to the machine's hardware threads until
// setNumThreads changes it. getSingleThreadedPool() has one thread; a pool of one thread runs
// everything on the caller, in order (the sequential path), and callers may test
// getNumThreads() == 1 to skip splitting altogether.
//
// Re-entry: a run started from inside a slice of the same pool, or while another thread is using
// the pool, runs on the calling thread with k = 1 instead of waiting, so nesting never deadlocks.
//
// Failures: an exception thrown by initialize propagates at once. An exception thrown by a slice
// stops the hand-out of further chunks; after every running slice has ended, the exception of the
// lowest slice (chunk) number is rethrown to the caller and finalize is not called.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vxUtil {

class Progress;
class ThreadPool;

// Progress and cancellation shared by both algorithm kinds.
class GL_EXPORT ThreadedAlgBase {
  public:
    ThreadedAlgBase();
    virtual ~ThreadedAlgBase();
    ThreadedAlgBase(ThreadedAlgBase const&) = delete;
    ThreadedAlgBase& operator=(ThreadedAlgBase const&) = delete;

    // b(part) = part * (n / parts) + min(part, n mod parts); 0 when parts < 1 or n < 1.
    static int getBeginIndex(int part, int parts, int n);
    static int getEndIndex(int part, int parts, int n) { return getBeginIndex(part + 1, parts, n); }

    // The progress object (may be null) that cancels the run and receives its fraction.
    void setProgress(Progress* progress) { m_progress = progress; }
    Progress* getProgress() const { return m_progress; }

    // True once the run has been cancelled through the progress object; sticky for the rest of the
    // run. Safe to call from every slice; calls into the progress object are serialised.
    bool cancelled(int thread);
    // Reports the fraction (0 .. 1) of the calling slice's work done. The progress object receives
    // the mean over the slices for run(), and the largest fraction reported so far for
    // runChunks() (chunks start in ascending order, so a chunk's c / K is a running count).
    void updateProgress(int thread, double fraction);

    // Whether the last run was cancelled; the number of threads it ran on.
    bool wasCancelled() const { return m_cancelled.load(); }
    int getNumThreads() const { return m_numThreads; }

  private:
    friend class ThreadPool;
    void beginRun(int numThreads, bool chunked);

    Progress* m_progress = nullptr;
    std::mutex m_mutex;
    std::atomic<bool> m_cancelled{false};
    std::vector<double> m_fractions;
    double m_reported = 0.0;
    bool m_chunked = false;
    int m_numThreads = 0;
};

// Work split into one slice per thread.
class GL_EXPORT ThreadedAlg : public ThreadedAlgBase {
  public:
    ~ThreadedAlg() override;
    // Called once with the number of slices before any of them runs.
    virtual void initialize(int numThreads);
    // Slice `thread` of `numThreads`.
    virtual void run(int thread, int numThreads) = 0;
    // Called once after every slice has ended.
    virtual void finalize();
};

// Work split into chunks; threads take chunks until none is left.
class GL_EXPORT ThreadedChunkAlg : public ThreadedAlgBase {
  public:
    ~ThreadedChunkAlg() override;
    virtual void initialize(int numThreads);
    // Chunk `chunk` of getNumChunks(), run on thread `thread`.
    virtual void run(int chunk, int thread) = 0;
    virtual void finalize();

    // The chunk count of the current run (set by the pool before initialize).
    int getNumChunks() const { return m_numChunks; }

  private:
    friend class ThreadPool;
    int m_numChunks = 0;
};

class GL_EXPORT ThreadPool {
  public:
    // A pool of numThreads threads (at least 1): the caller plus numThreads - 1 workers, or as many
    // workers as the system lets it start (getNumThreads says how many it has).
    explicit ThreadPool(int numThreads = 1);
    virtual ~ThreadPool();
    ThreadPool(ThreadPool const&) = delete;
    ThreadPool& operator=(ThreadPool const&) = delete;

    // The process-wide pool.
    static ThreadPool& get();
    static ThreadPool& shared() { return get(); }
    // A process-wide pool of one thread.
    static ThreadPool& getSingleThreadedPool();
    // The machine's hardware thread count (at least 1).
    static int hardwareThreads();

    int getNumThreads() const { return m_numThreads.load(); }
    // Resizes the pool (n < 1 acts as 1). Waits for a run in progress to end. Must not be called
    // from inside a slice of this pool.
    void setNumThreads(int n);
    // Chunks per thread for runChunks (at least 1; 8 by default).
    void setChunksPerThread(int c);
    int getChunksPerThread() const { return m_chunksPerThread.load(); }

    virtual void runChunks(ThreadedChunkAlg& alg);
    virtual void run(ThreadedAlg& alg);

  private:
    void startWorkers(int n);
    void stopWorkers();
    void workerLoop(int index, unsigned long seen);
    // Takes the pool for one run and returns the thread count k, or returns 1 (lock not taken)
    // when the run must stay on the calling thread.
    int acquire(std::unique_lock<std::mutex>& run);
    // Runs body(t) for t in [0, k): t = 0 on the caller, t >= 1 on worker t. Rethrows as above.
    void execute(int k, std::function<void(int)> const& body);

    std::atomic<int> m_numThreads{1};
    std::atomic<int> m_chunksPerThread{8};
    std::mutex m_runMutex; // held by the thread that drives a run
    std::mutex m_mutex;    // guards the fields below
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_workers;
    std::function<void(int)> const* m_body = nullptr;
    int m_activeThreads = 0; // k of the current job
    unsigned long m_generation = 0;
    int m_pending = 0;
    bool m_stop = false;
};

} // namespace vxUtil
