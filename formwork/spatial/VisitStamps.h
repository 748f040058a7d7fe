#pragma once
// Visited markers for repeated queries over the same items: item i counts as visited in the
// current query when stamps[i] == stamp. Ending a query advances the stamp instead of clearing the
// array; only when the stamp wraps (about once in four thousand million queries) is the array
// cleared. 0 (the value of fresh entries) and -1 never serve as live stamps.

#include <cstring>
#include <memory>

namespace vxGeom {

struct VisitStamps {
    int size = 0;
    int stamp = 1;
    int* stamps = nullptr;

    VisitStamps() = default;
    explicit VisitStamps(int n) { resize(n); }
    VisitStamps(VisitStamps const&) = delete;
    VisitStamps& operator=(VisitStamps const&) = delete;
    VisitStamps(VisitStamps&& o) noexcept : size(o.size), stamp(o.stamp), stamps(o.stamps) {
        o.size = 0;
        o.stamps = nullptr;
    }
    ~VisitStamps() { delete[] stamps; }

    // Makes room for n items: a larger count gets a new array (all unvisited, stamp 1); a smaller
    // or equal count keeps the array.
    void resize(int n) {
        if (n <= size) return;
        int* fresh = new int[static_cast<std::size_t>(n)]();
        delete[] stamps;
        stamps = fresh;
        size = n;
        stamp = 1;
    }
    // Same as resize: queries call it with the current item count before they start, so items
    // added since the last query are covered.
    void ensureSize(int n) { resize(n); }

    bool visited(int i) const { return stamps[i] == stamp; }
    void mark(int i) { stamps[i] = stamp; }
    // Marks i and returns whether it was unvisited.
    bool testAndMark(int i) {
        if (stamps[i] == stamp) return false;
        stamps[i] = stamp;
        return true;
    }
    // Ends the current query.
    void advance() {
        if (stamp == -2) {
            if (size > 0) std::memset(stamps, 0, sizeof(int) * static_cast<std::size_t>(size));
            stamp = 1;
            return;
        }
        stamp = stamp == 0x7fffffff ? int(0x80000000u) : stamp + 1;
    }
};

} // namespace vxGeom
