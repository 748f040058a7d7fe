/*
 * Runs an algorithm's slices or chunks on the calling thread together with a set of lasting
 * workers. Both run methods reset the algorithm with beginRun, call initialize, pass a body to
 * execute and then call finalize, which an exception skips. To start the workers, execute
 * publishes the body under m_mutex and raises the generation; it then runs slice 0 itself and
 * waits until m_pending reaches zero. A nested call, or one made while the pool is busy, does the
 * whole job on its own thread instead of waiting.
 */
#include "bedrock/ThreadPool.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "bedrock/Progress.h"

namespace vxUtil {

namespace {

// The pool whose slice the current thread is running, if any.
thread_local ThreadPool const* t_insidePool = nullptr;

// Marks the current thread as running a slice of the pool for as long as the object lives. The
// previous mark is restored rather than cleared, because a slice of one pool may run a job on
// another and still be inside the first afterwards.
class InsidePool {
  public:
    explicit InsidePool(ThreadPool const* pool) : m_previous(t_insidePool) { t_insidePool = pool; }
    ~InsidePool() { t_insidePool = m_previous; }
    InsidePool(InsidePool const&) = delete;
    InsidePool& operator=(InsidePool const&) = delete;

  private:
    ThreadPool const* m_previous;
};

// First means lowest index, not earliest in time; the other exceptions are dropped.
void rethrowFirst(std::vector<std::exception_ptr> const& errors) {
    for (auto const& e : errors)
        if (e) std::rethrow_exception(e);
}

} // namespace

// ---------------------------------------------------------------------------------------------
ThreadedAlgBase::ThreadedAlgBase() = default;
ThreadedAlgBase::~ThreadedAlgBase() = default;

int ThreadedAlgBase::getBeginIndex(int part, int parts, int n) {
    if (parts < 1 || n < 1 || part <= 0) return 0;
    if (part >= parts) return n;
    // The first n % parts parts get one extra item. For n = 10 and parts = 4 the begins are 0, 3,
    // 6 and 8, and part 4 gives the end, 10.
    return part * (n / parts) + std::min(part, n % parts);
}

void ThreadedAlgBase::beginRun(int numThreads, bool chunked) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_numThreads = numThreads;
    m_fractions.assign(static_cast<std::size_t>(numThreads), 0.0);
    m_reported = 0.0;
    m_chunked = chunked;
    m_cancelled.store(false);
}

bool ThreadedAlgBase::cancelled(int /*thread*/) {
    if (m_cancelled.load()) return true;
    if (!m_progress) return false;
    // The lock keeps the algorithm's threads from polling the shared progress object at once. A
    // positive answer is kept in m_cancelled, so later calls return without the lock until
    // beginRun clears it.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_progress->cancelled()) m_cancelled.store(true);
    return m_cancelled.load();
}

void ThreadedAlgBase::updateProgress(int thread, double fraction) {
    if (!m_progress) return;
    fraction = fraction > 0.0 ? (fraction < 1.0 ? fraction : 1.0) : 0.0;
    std::lock_guard<std::mutex> lock(m_mutex);
    double value = fraction;
    if (m_chunked) {
        // Chunks can finish out of order, so the highest fraction so far is reported: 0.5 followed
        // by 0.3 stays at 0.5.
        m_reported = std::max(m_reported, fraction);
        value = m_reported;
    } else if (thread >= 0 && static_cast<std::size_t>(thread) < m_fractions.size()) {
        // Slices report their own share, and the average is shown: fractions 1, 0.5, 0.5 and 0
        // give 0.5.
        m_fractions[static_cast<std::size_t>(thread)] = fraction;
        double sum = 0.0;
        for (double f : m_fractions) sum += f;
        value = sum / static_cast<double>(m_fractions.size());
    }
    m_progress->set(value);
}

ThreadedAlg::~ThreadedAlg() = default;
void ThreadedAlg::initialize(int) {}
void ThreadedAlg::finalize() {}

ThreadedChunkAlg::~ThreadedChunkAlg() = default;
void ThreadedChunkAlg::initialize(int) {}
void ThreadedChunkAlg::finalize() {}

// ---------------------------------------------------------------------------------------------
ThreadPool::ThreadPool(int numThreads) { startWorkers(std::max(numThreads, 1)); }

ThreadPool::~ThreadPool() { stopWorkers(); }

ThreadPool& ThreadPool::get() {
    static ThreadPool pool(hardwareThreads());
    return pool;
}

ThreadPool& ThreadPool::getSingleThreadedPool() {
    static ThreadPool pool(1);
    return pool;
}

int ThreadPool::hardwareThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

void ThreadPool::setNumThreads(int n) {
    n = std::max(n, 1);
    // A job that uses the workers holds this mutex, so they are replaced only between such jobs.
    std::lock_guard<std::mutex> run(m_runMutex);
    if (n == m_numThreads.load()) return;
    stopWorkers();
    startWorkers(n);
}

void ThreadPool::setChunksPerThread(int c) { m_chunksPerThread.store(std::max(c, 1)); }

void ThreadPool::startWorkers(int n) {
    unsigned long generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        generation = m_generation;
    }
    m_workers.reserve(static_cast<std::size_t>(n - 1));
    // Each worker starts from the current job generation, so a job posted before the thread gets
    // to run is still seen as new. Where the system gives no further thread (its thread limit, or
    // no address space left for a stack), the pool keeps the workers it has: every job runs on
    // any number of threads, so a smaller pool is slower, never wrong.
    for (int i = 1; i < n; ++i) {
        try {
            m_workers.emplace_back([this, i, generation] { workerLoop(i, generation); });
        } catch (std::system_error const&) {
            break;
        }
    }
    m_numThreads.store(static_cast<int>(m_workers.size()) + 1);
}

void ThreadPool::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& w : m_workers) w.join();
    m_workers.clear();
}

void ThreadPool::workerLoop(int index, unsigned long seen) {
    for (;;) {
        std::function<void(int)> const* body = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop) return;
            seen = m_generation;
            // m_pending counts just the workers below m_activeThreads, so any other must go back
            // to waiting without decrementing it.
            if (index >= m_activeThreads) continue;
            body = m_body;
        }
        {
            InsidePool inside(this);
            (*body)(index); // never throws: execute wraps it
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Decrementing under the mutex means execute can't miss the last notification, and it sees
        // everything the slices wrote.
        if (--m_pending == 0) m_done.notify_all();
    }
}

void ThreadPool::execute(int k, std::function<void(int)> const& body) {
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(k));
    // An exception leaving a worker thread would end the process, so it is stored for the caller.
    // Each slice writes its own element, which needs no lock.
    std::function<void(int)> guarded = [&](int t) {
        try {
            body(t);
        } catch (...) {
            errors[static_cast<std::size_t>(t)] = std::current_exception();
        }
    };
    if (k > 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The workers get a pointer to a local object. It stays valid because execute doesn't
        // return before every counted worker is done.
        m_body = &guarded;
        m_activeThreads = k;
        m_pending = k - 1;
        ++m_generation;
    }
    m_wake.notify_all();
    {
        InsidePool inside(this);
        guarded(0);
    }
    if (k > 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_pending == 0; });
        m_body = nullptr;
        m_activeThreads = 0;
    }
    rethrowFirst(errors);
}

// The nesting test must come before try_lock: the calling thread already holds the mutex while it
// runs slice 0, and locking a std::mutex twice from one thread is undefined.
int ThreadPool::acquire(std::unique_lock<std::mutex>& run) {
    // Nested in one of our own slices, or the pool busy with another caller: run on this thread.
    if (m_numThreads.load() == 1 || t_insidePool == this || !run.try_lock()) return 1;
    // Counted again under the lock, since setNumThreads may have changed the pool after the first
    // check.
    return static_cast<int>(m_workers.size()) + 1;
}

void ThreadPool::run(ThreadedAlg& alg) {
    std::unique_lock<std::mutex> run(m_runMutex, std::defer_lock);
    int const k = acquire(run);
    alg.beginRun(k, false);
    alg.initialize(k);
    execute(k, [&alg, k](int t) { alg.run(t, k); });
    alg.finalize();
}

void ThreadPool::runChunks(ThreadedChunkAlg& alg) {
    std::unique_lock<std::mutex> run(m_runMutex, std::defer_lock);
    int const k = acquire(run);
    // Several chunks per thread let a thread that finishes early take more work: 4 threads with 8
    // chunks each make 32.
    int const chunks = k * m_chunksPerThread.load();
    alg.m_numChunks = chunks;
    alg.beginRun(k, true);
    alg.initialize(k);

    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(chunks));
    execute(k, [&](int t) {
        // After a failure no further chunk is started, but chunks already running go on to their
        // end.
        while (!failed.load()) {
            int c = next.fetch_add(1);
            if (c >= chunks) break;
            try {
                alg.run(c, t);
            } catch (...) {
                errors[static_cast<std::size_t>(c)] = std::current_exception();
                failed.store(true);
            }
        }
    });
    // The chunk body catches everything itself, so failures surface here, with the lowest failed
    // chunk first.
    rethrowFirst(errors);
    alg.finalize();
}

} // namespace vxUtil
