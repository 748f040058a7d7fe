/*
 * Finds the points inside an axis-aligned box. insert only appends to m_points and marks the tree
 * stale; the next searchAll rebuilds it from scratch. The tree has no links: the middle entry of a
 * range is its node, m_axis holds that node's split axis, and the parts on either side are its
 * subtrees. build and searchAll must therefore compute the middle identically.
 */
#include "lattix/KDTree.h"

#include <algorithm>

namespace vxGeom {

KDTree::KDTree(int capacity) {
    if (capacity > 0) m_points.reserve(std::size_t(capacity));
}

void KDTree::insert(vxLinear::PointFlt const& p, int id) {
    m_points.push_back(Entry{p, id});
    m_built = false;
}

void KDTree::clear() {
    m_points.clear();
    m_tree.clear();
    m_axis.clear();
    // With no points the empty tree is already up to date.
    m_built = true;
}

void KDTree::build() const {
    m_tree = m_points;
    m_axis.assign(m_tree.size(), 0);
    // An explicit stack of ranges keeps deep inputs off the call stack.
    std::vector<std::pair<int, int>> ranges{{0, int(m_tree.size())}};
    while (!ranges.empty()) {
        auto [begin, end] = ranges.back();
        ranges.pop_back();
        if (end - begin <= 0) continue;
        vxLinear::PointFlt lo = m_tree[std::size_t(begin)].p, hi = lo;
        for (int i = begin; i < end; ++i) {
            vxLinear::PointFlt const& q = m_tree[std::size_t(i)].p;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], q[a]);
                hi[a] = std::max(hi[a], q[a]);
            }
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
        int const mid = begin + (end - begin) / 2;
        // Partitions around the median without a full sort: in the range 0 to 5 (end excluded)
        // entry 2 becomes the node, and 0 to 2 and 3 to 5 are split later.
        std::nth_element(m_tree.begin() + begin, m_tree.begin() + mid, m_tree.begin() + end,
                         [axis](Entry const& x, Entry const& y) { return x.p[axis] < y.p[axis]; });
        m_axis[std::size_t(mid)] = static_cast<unsigned char>(axis);
        ranges.emplace_back(mid + 1, end);
        ranges.emplace_back(begin, mid);
    }
    m_built = true;
}

// The bounds are inclusive. Ids come out in tree order, not insertion order, and false means that
// nothing matched.
bool KDTree::searchAll(vxLinear::PointFlt const& lo, vxLinear::PointFlt const& hi, vx::vector<int>& out) const {
    out.clear();
    if (!m_built) build();
    std::vector<std::pair<int, int>> ranges{{0, int(m_tree.size())}};
    while (!ranges.empty()) {
        auto [begin, end] = ranges.back();
        ranges.pop_back();
        if (end - begin <= 0) continue;
        int const mid = begin + (end - begin) / 2;
        Entry const& e = m_tree[std::size_t(mid)];
        int const axis = m_axis[std::size_t(mid)];
        if (e.p.x >= lo.x && e.p.x <= hi.x && e.p.y >= lo.y && e.p.y <= hi.y && e.p.z >= lo.z && e.p.z <= hi.z)
            out.push_back(e.id);
        // Left entries are <= the median on the axis, right ones >=.
        if (hi[axis] >= e.p[axis]) ranges.emplace_back(mid + 1, end);
        // Entries equal to the median can lie on either side of it, so both tests include
        // equality.
        if (lo[axis] <= e.p[axis]) ranges.emplace_back(begin, mid);
    }
    return !out.empty();
}

} // namespace vxGeom
