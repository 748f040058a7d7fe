#pragma once
// A k-d tree over points in space for box queries. Points are inserted with an integer id; the
// tree is (re)built on the first query after an insertion, splitting at the median of the widest
// axis, so queries cost about log n plus the number of hits.

#include <vector>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"

namespace vxGeom {

class GL_EXPORT KDTree {
  public:
    KDTree() = default;
    // Reserves room for `capacity` points.
    explicit KDTree(int capacity);

    void insert(vxLinear::PointFlt const& p, int id);
    int size() const { return int(m_points.size()); }
    void clear();

    // Appends to `out` (after clearing it) the id of every point inside the closed box [lo, hi],
    // in the tree's order. Returns whether any was found.
    bool searchAll(vxLinear::PointFlt const& lo, vxLinear::PointFlt const& hi, vx::vector<int>& out) const;

  private:
    struct Entry {
        vxLinear::PointFlt p;
        int id;
    };
    void build() const;
    void buildRange(int begin, int end) const;

    std::vector<Entry> m_points;
    // The entries arranged as an implicit tree: the median of [begin, end) is its node, split on
    // m_axis[median].
    mutable std::vector<Entry> m_tree;
    mutable std::vector<unsigned char> m_axis;
    mutable bool m_built = true;
};

} // namespace vxGeom
