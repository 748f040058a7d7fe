#pragma once
// Ranges of positions on a closed loop of `size` positions (0 .. size - 1, stepping modulo size).
//
// A range {start, end, size} holds the positions from start to end stepping by one modulo size,
// so it wraps past size - 1 when end < start. The full range is stored as {0, size - 1, size};
// the empty range has start -1 (and end -1). Its number of positions is end - start + 1, or
// end - start + 1 + size when end < start; 0 when empty.
//
// Ranges compare by start and, at equal start, by number of positions, fewer first.
//
// Choices where a range operation could go more than one way:
// - An empty range is contained in nothing, contains nothing and overlaps nothing.
// - Ranges on loops of different sizes never merge, overlap or contain each other.
// - merge joins two ranges that overlap or touch (one ends right before the other starts); a
//   union that covers every position becomes the full range.
// - intersect keeps the overlap. Two arcs of one loop can overlap in two separate pieces (each
//   covering one end of the other); then the longer piece is kept, the one met first walking from
//   this range's start on a tie.
// - firstHalf / secondHalf of a range of m positions are its first and its last (m + 1) / 2
//   positions: for even m they split the range, for odd m they share the middle position.

#include <vector>

namespace vxUtil {

class GL_EXPORT CircularRange {
  public:
    // The empty range (start -1, end -1, size 0).
    CircularRange() = default;
    // Takes start and end modulo size (negative values wrap too). A range whose start is end + 1
    // (modulo size) is the full range. size < 1 gives the empty range.
    CircularRange(int start, int end, int size);

    static CircularRange full(int size) { return CircularRange(0, size - 1, size); }
    static CircularRange empty(int size) {
        CircularRange r;
        r.m_size = size > 0 ? size : 0;
        return r;
    }

    int start() const { return m_start; }
    int end() const { return m_end; }
    int size() const { return m_size; }
    int getStart() const { return m_start; }
    int getEnd() const { return m_end; }
    int getSize() const { return m_size; }

    bool isEmpty() const { return m_start < 0; }
    bool isFull() const { return m_start == 0 && m_size > 0 && m_end == m_size - 1; }
    // Number of positions held.
    int count() const;
    // Steps from start to the position (0 .. count() - 1), or -1 when the range does not hold it.
    int offsetOf(int position) const;

    bool contains(int position) const { return offsetOf(position) >= 0; }
    // Every position of r lies in this range (false when either is empty).
    bool contains(CircularRange const& r) const;
    bool overlaps(CircularRange const& r) const;

    // Joins r into this range when the two overlap or touch; returns whether it did.
    bool merge(CircularRange const& r);
    // Reduces this range to its overlap with r (see above); empty when there is none.
    void intersect(CircularRange const& r);

    CircularRange firstHalf() const;
    CircularRange secondHalf() const;

    void clear() { m_start = m_end = -1; }

    bool operator==(CircularRange const& o) const {
        return m_start == o.m_start && m_end == o.m_end && (isEmpty() || m_size == o.m_size);
    }
    bool operator<(CircularRange const& o) const {
        if (m_start != o.m_start) return m_start < o.m_start;
        return count() < o.count();
    }

  private:
    int m_start = -1;
    int m_end = -1;
    int m_size = 0;
};

// Number of positions the two ranges share (0 when either is empty or the sizes differ).
GL_EXPORT int overlapCount(CircularRange const& a, CircularRange const& b);

// Adds r to a vector of disjoint ranges: r absorbs every range it overlaps or touches (repeatedly,
// so a range that bridges two joins both) and takes the place of the first of them; when it joins
// none it is appended. An empty r changes nothing.
GL_EXPORT void merge(std::vector<CircularRange>& ranges, CircularRange const& r);
// Removes r's positions from every range of the vector. A range keeps its place, split into the
// pieces that remain in order from its start (at most two), or is removed when nothing remains.
GL_EXPORT void subtract(std::vector<CircularRange>& ranges, CircularRange const& r);

} // namespace vxUtil
