#pragma once
// A sort of 32-bit index arrays that uses two threads of a pool: each thread sorts one half, then
// one thread merges the halves from the front while the other merges them from the back, each into
// its own, known part of a buffer, so the two need no synchronisation.
//
// The comparator is a small value object: comp(a, b) says whether the element of index a orders
// strictly before the element of index b. It must be a strict weak order (the welding and
// duplicate-triangle comparators break ties by index, which makes them total orders and their
// results independent of the thread count). The order among equal elements is not specified.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bedrock/ThreadPool.h"

namespace vxUtil {

// Sorts each of the two halves [0, m) and [m, n) of the range, m = n - n / 2.
template <class Index, class Compare> class SMPSortPiecewise : public ThreadedAlg {
  public:
    SMPSortPiecewise(Index* begin, Index* end, Compare comp) : m_begin(begin), m_end(end), m_comp(comp) {}
    void run(int thread, int /*numThreads*/) override {
        if (thread > 1) return;
        std::ptrdiff_t const n = m_end - m_begin, h = n / 2, r = n % 2;
        std::ptrdiff_t const t = thread;
        Index* const from = m_begin + t * h + std::min<std::ptrdiff_t>(t, r);
        Index* const to = m_begin + (t + 1) * h + std::min<std::ptrdiff_t>(t + 1, r);
        std::sort(from, to, m_comp);
    }

  private:
    Index* m_begin;
    Index* m_end;
    Compare m_comp;
};

// Merges the two sorted halves: thread 0 writes the first m outputs from the front, thread 1 the
// last n - m from the back (together one stable merge); finalize copies the buffer back.
template <class Index, class Compare> class SMPSortMerge : public ThreadedAlg {
  public:
    SMPSortMerge(Index* begin, Index* end, Compare comp)
        : m_begin(begin), m_end(end), m_comp(comp), m_buffer(new Index[static_cast<std::size_t>(end - begin)]) {}
    void run(int thread, int /*numThreads*/) override {
        std::ptrdiff_t const n = m_end - m_begin, m = n - n / 2;
        Index const* const a = m_begin;     // [0, m)
        Index const* const b = m_begin + m; // [0, n - m)
        std::ptrdiff_t const nb = n - m;
        if (thread == 0) {
            std::ptrdiff_t i = 0, j = 0;
            for (std::ptrdiff_t k = 0; k < m; ++k) {
                if (j >= nb || (i < m && !m_comp(b[j], a[i]))) m_buffer[static_cast<std::size_t>(k)] = a[i++];
                else m_buffer[static_cast<std::size_t>(k)] = b[j++];
            }
        } else if (thread == 1) {
            std::ptrdiff_t i = m - 1, j = nb - 1;
            for (std::ptrdiff_t k = n - 1; k >= m; --k) {
                if (i < 0 || (j >= 0 && !m_comp(b[j], a[i]))) m_buffer[static_cast<std::size_t>(k)] = b[j--];
                else m_buffer[static_cast<std::size_t>(k)] = a[i--];
            }
        }
    }
    void finalize() override { std::copy(m_buffer.get(), m_buffer.get() + (m_end - m_begin), m_begin); }

  private:
    Index* m_begin;
    Index* m_end;
    Compare m_comp;
    std::unique_ptr<Index[]> m_buffer;
};

// Sorts [first, last) under comp with two threads of `pool` (on the calling thread alone when the
// pool has one thread).
template <class Compare> void SMPSort(std::int32_t* first, std::int32_t* last, Compare comp, ThreadPool& pool) {
    if (pool.getNumThreads() <= 1 || last - first < 2) {
        std::sort(first, last, comp);
        return;
    }
    {
        SMPSortPiecewise<std::int32_t, Compare> pieces(first, last, comp);
        pool.run(pieces);
    }
    SMPSortMerge<std::int32_t, Compare> merge(first, last, comp);
    pool.run(merge);
}

// The same over the process-wide pool.
template <class Compare> void SMPSort(std::int32_t* first, std::int32_t* last, Compare comp) {
    SMPSort(first, last, comp, ThreadPool::get());
}

} // namespace vxUtil
