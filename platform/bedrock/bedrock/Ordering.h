#pragma once
// Index permutations and the indexed comparators used to sort index arrays by the records they
// point to.
//
// An Ordering of n holds a permutation of 0 .. n-1: entry k is the index of the record that comes
// k-th. Sorting rearranges the indices, never the records.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace vxUtil {

class Ordering {
  public:
    // Answers pred(records[a], records[b]) for two indices.
    template <class T> struct IndexedBinaryPredicate {
        using Predicate = bool (*)(T const&, T const&);
        T const* records = nullptr;
        Predicate pred = nullptr;

        IndexedBinaryPredicate() = default;
        IndexedBinaryPredicate(T const* r, Predicate p) : records(r), pred(p) {}
        bool operator()(std::int32_t a, std::int32_t b) const { return pred(records[a], records[b]); }
    };

    // Answers values[a] < values[b].
    template <class T> struct IndexedLessThan {
        T const* values = nullptr;

        IndexedLessThan() = default;
        explicit IndexedLessThan(T const* v) : values(v) {}
        bool operator()(std::int32_t a, std::int32_t b) const { return values[a] < values[b]; }
    };

    Ordering() = default;
    // The identity ordering of n indices (n < 0 acts as 0).
    explicit Ordering(int n) { reset(n); }

    void reset(int n) {
        m_index.resize(static_cast<std::size_t>(std::max(n, 0)));
        std::iota(m_index.begin(), m_index.end(), 0);
    }

    int size() const { return static_cast<int>(m_index.size()); }
    std::int32_t operator[](int k) const { return m_index[static_cast<std::size_t>(k)]; }
    std::vector<std::int32_t> const& indices() const { return m_index; }
    std::int32_t* data() { return m_index.data(); }

    // Sorts the indices under an index comparator (unstable: equal records in any order).
    template <class Comp> void sort(Comp comp) { std::sort(m_index.begin(), m_index.end(), comp); }
    // Sorts keeping equal records in their current order.
    template <class Comp> void stableSort(Comp comp) { std::stable_sort(m_index.begin(), m_index.end(), comp); }

    // The inverse permutation: inverse[i] is the place of record i.
    std::vector<std::int32_t> inverse() const {
        std::vector<std::int32_t> inv(m_index.size());
        for (std::size_t k = 0; k < m_index.size(); ++k) inv[static_cast<std::size_t>(m_index[k])] = static_cast<std::int32_t>(k);
        return inv;
    }

    // The records in this order: out[k] = in[(*this)[k]].
    template <class T> std::vector<T> apply(std::vector<T> const& in) const {
        std::vector<T> out;
        out.reserve(m_index.size());
        for (std::int32_t i : m_index) out.push_back(in[static_cast<std::size_t>(i)]);
        return out;
    }

  private:
    std::vector<std::int32_t> m_index;
};

} // namespace vxUtil
