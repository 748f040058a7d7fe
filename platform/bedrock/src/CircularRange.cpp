/*
 * Does set arithmetic on runs of positions that may wrap around a loop of a given size. Most
 * operations translate one range into offsets from another's start, where it becomes at most two
 * plain intervals, work on those, and turn the result back into positions. The constructor wraps
 * its arguments, so callers may pass positions past the loop's end. Ranges on loops of different
 * sizes, or empty ones, do not interact. The vector functions at the end apply the same operations
 * to a list and keep its order.
 */
#include "bedrock/CircularRange.h"

#include <algorithm>

namespace vxUtil {

namespace {

// The remainder takes the sign of v, so a negative one is shifted up: wrap(-1, 10) gives 9. The
// wide parameter lets callers add or subtract positions without int overflow.
int wrap(long long v, int n) {
    long long r = v % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

// An interval of offsets [lo, hi] counted from some range's start.
struct Span {
    int lo, hi;
    int length() const { return hi - lo + 1; }
};

// The parts of a that lie in frame, as offsets from frame's start, in increasing order (at most
// two). Both ranges must be non-empty and on loops of the same size.
int piecesIn(CircularRange const& a, CircularRange const& frame, Span out[2]) {
    // With size 10, frame 8..3 and a = 2..8, off is 4 and last is 10. That gives the raw spans [0,
    // 0] and [4, 9], which the frame's 6 positions clip to [0, 0] and [4, 5].
    int const n = frame.size();
    int const m = frame.count();
    int const off = wrap(static_cast<long long>(a.start()) - frame.start(), n);
    long long const last = static_cast<long long>(off) + a.count() - 1; // may run past n - 1
    Span raw[2];
    int nraw = 0;
    if (last >= n) raw[nraw++] = Span{0, static_cast<int>(last - n)}; // the wrapped tail first
    raw[nraw++] = Span{off, static_cast<int>(std::min<long long>(last, n - 1))};
    int k = 0;
    for (int i = 0; i < nraw; ++i) {
        int lo = std::max(raw[i].lo, 0), hi = std::min(raw[i].hi, m - 1);
        if (lo <= hi) out[k++] = Span{lo, hi};
    }
    if (k == 2 && out[0].hi + 1 >= out[1].lo) { // touching pieces form one
        out[0].hi = std::max(out[0].hi, out[1].hi);
        k = 1;
    }
    return k;
}

CircularRange fromOffsets(CircularRange const& frame, Span s) {
    return CircularRange(frame.start() + s.lo, frame.start() + s.hi, frame.size());
}

bool comparable(CircularRange const& a, CircularRange const& b) {
    return !a.isEmpty() && !b.isEmpty() && a.size() == b.size();
}

// What remains of e after removing r's positions, in order from e's start.
int remainder(CircularRange const& e, CircularRange const& r, CircularRange out[2]) {
    // An empty r or one on another loop removes nothing, so e survives whole.
    if (!comparable(e, r)) {
        out[0] = e;
        return e.isEmpty() ? 0 : 1;
    }
    Span cut[2];
    int nc = piecesIn(r, e, cut);
    int const m = e.count();
    // Two cuts arise only when r wraps past e's start, and then the first begins at offset 0, so
    // at most two pieces are kept.
    Span keep[3];
    int nk = 0;
    int pos = 0;
    for (int i = 0; i < nc; ++i) {
        if (cut[i].lo > pos) keep[nk++] = Span{pos, cut[i].lo - 1};
        pos = std::max(pos, cut[i].hi + 1);
    }
    if (pos <= m - 1) keep[nk++] = Span{pos, m - 1};
    // On a full loop the last piece continues into the first through position size - 1.
    if (e.isFull() && nk >= 2 && keep[0].lo == 0 && keep[nk - 1].hi == m - 1) {
        // Taking 3..5 out of the full loop 0..9 keeps [0, 2] and [6, 9], which become the single
        // range 6..2.
        out[0] = CircularRange(e.start() + keep[nk - 1].lo, e.start() + keep[0].hi, e.size());
        for (int i = 1; i + 1 < nk; ++i) out[i] = fromOffsets(e, keep[i]);
        return nk - 1;
    }
    for (int i = 0; i < nk && i < 2; ++i) out[i] = fromOffsets(e, keep[i]);
    return std::min(nk, 2);
}

} // namespace

CircularRange::CircularRange(int start, int end, int size) {
    if (size < 1) return;
    m_size = size;
    m_start = wrap(start, size);
    m_end = wrap(end, size);
    // An end just before the start covers the whole loop. It is stored as 0..size - 1 whatever the
    // start was, so (5, 4, 10) becomes 0..9 and full ranges of one size are identical.
    if (wrap(static_cast<long long>(m_end) + 1, size) == m_start) {
        m_start = 0;
        m_end = size - 1;
    }
}

int CircularRange::count() const {
    if (isEmpty()) return 0;
    return m_end >= m_start ? m_end - m_start + 1 : m_end - m_start + 1 + m_size;
}

// Returns -1 for a position outside the range. On 8..2 of a loop of 10, position 1 has offset 3,
// while 5 would have offset 7, beyond the 5 positions held.
int CircularRange::offsetOf(int position) const {
    if (isEmpty() || position < 0 || position >= m_size) return -1;
    int off = wrap(static_cast<long long>(position) - m_start, m_size);
    return off < count() ? off : -1;
}

bool CircularRange::contains(CircularRange const& r) const {
    if (!comparable(*this, r)) return false;
    Span p[2];
    int k = piecesIn(r, *this, p);
    int covered = 0;
    // The pieces are summed because a contained range can still be split: 8..1 inside the full
    // loop 0..9 gives two pieces of 2.
    for (int i = 0; i < k; ++i) covered += p[i].length();
    return covered == r.count();
}

bool CircularRange::overlaps(CircularRange const& r) const { return overlapCount(*this, r) > 0; }

bool CircularRange::merge(CircularRange const& r) {
    if (!comparable(*this, r)) return false;
    int const n = m_size;
    if (isFull()) return true;
    if (r.isFull()) {
        *this = r;
        return true;
    }
    // Try the union starting at a's start: b starts inside a or right after it.
    auto joinFrom = [n](CircularRange const& a, CircularRange const& b, CircularRange& out) {
        int off = wrap(static_cast<long long>(b.start()) - a.start(), n);
        // An offset equal to the count means b directly follows a, which still joins: 7..9 and
        // 0..2 on a loop of 10 give 7..2.
        if (off > a.count()) return false;
        long long last = std::max<long long>(a.count() - 1, static_cast<long long>(off) + b.count() - 1);
        out = last >= n - 1 ? CircularRange::full(n) : CircularRange(a.start(), static_cast<int>(a.start() + last), n);
        return true;
    };
    CircularRange joined;
    if (joinFrom(*this, r, joined) || joinFrom(r, *this, joined)) {
        *this = joined;
        return true;
    }
    return false;
}

void CircularRange::intersect(CircularRange const& r) {
    if (!comparable(*this, r)) {
        clear();
        return;
    }
    if (r.isFull()) return;
    // Handled apart because a full range starts at 0 and would split a wrapping r in two, of which
    // only one piece survives below.
    if (isFull()) {
        *this = r;
        return;
    }
    Span p[2];
    int k = piecesIn(r, *this, p);
    if (k == 0) {
        clear();
        return;
    }
    // Two ranges can meet at both ends, but one range cannot hold both pieces. The longer is kept,
    // or the first on a tie, so the result may be smaller than overlapCount.
    Span best = p[0];
    if (k == 2 && p[1].length() > best.length()) best = p[1];
    *this = fromOffsets(*this, best);
}

// Both halves round up, so an odd count shares its middle position: 0..4 gives 0..2 and 2..4.
CircularRange CircularRange::firstHalf() const {
    if (isEmpty()) return *this;
    int h = (count() + 1) / 2;
    return CircularRange(m_start, m_start + h - 1, m_size);
}

CircularRange CircularRange::secondHalf() const {
    if (isEmpty()) return *this;
    int h = (count() + 1) / 2;
    int first = m_start + count() - h;
    return CircularRange(first, first + h - 1, m_size);
}

int overlapCount(CircularRange const& a, CircularRange const& b) {
    if (!comparable(a, b)) return 0;
    Span p[2];
    int k = piecesIn(b, a, p);
    int total = 0;
    for (int i = 0; i < k; ++i) total += p[i].length();
    return total;
}

void merge(std::vector<CircularRange>& ranges, CircularRange const& r) {
    if (r.isEmpty()) return;
    CircularRange acc = r;
    std::vector<bool> joined(ranges.size(), false);
    bool grew = true;
    // Repeats until nothing joins, since a grown acc can reach a range passed over before: 4..5
    // misses 8..9, takes in 6..7, then reaches 8..9 on the next pass.
    while (grew) {
        grew = false;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (joined[i]) continue;
            if (acc.merge(ranges[i])) {
                joined[i] = true;
                grew = true;
            }
        }
    }
    std::vector<CircularRange> out;
    out.reserve(ranges.size() + 1);
    bool placed = false;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (!joined[i]) {
            out.push_back(ranges[i]);
        } else if (!placed) {
            // The union takes the place of the first range it absorbed; later absorbed ones
            // disappear.
            out.push_back(acc);
            placed = true;
        }
    }
    if (!placed) out.push_back(acc);
    ranges.swap(out);
}

// Each entry is replaced in place by what is left of it, which may be nothing, one range or two.
void subtract(std::vector<CircularRange>& ranges, CircularRange const& r) {
    if (r.isEmpty()) return;
    std::vector<CircularRange> out;
    out.reserve(ranges.size() + 1);
    for (CircularRange const& e : ranges) {
        CircularRange rest[2];
        int k = remainder(e, r, rest);
        for (int i = 0; i < k; ++i) out.push_back(rest[i]);
    }
    ranges.swap(out);
}

} // namespace vxUtil
