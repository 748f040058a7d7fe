#pragma once
// Spatial trees over point sets: the octree over vertex positions (3D, eight children per node) and
// the quadtree over points in the plane (2D, four children), and the per-leaf item lists that
// queries attach to an octree (triangles, line segments).
//
// Shape of a tree. The root box covers every point. A node holding more points than the leaf size
// (and not yet at the deepest level) is split at its centre into all of its children, empty ones
// included, so the leaves tile the root box without gaps: every point of the root box lies in a
// leaf. Child i takes the upper half along x when bit 0 of i is set, along y for bit 1 and (octree
// only) along z for bit 2. A point on a splitting plane goes to the upper child.
//
// Leaves are numbered 0 .. getNumLeaves() - 1 in depth-first order (children in index order), so
// leaves with neighbouring numbers lie near each other. Every leaf holds the range
// [getLeafBegin(leaf), getLeafEnd(leaf)) of the tree's point index array (`getPointIndices`).
//
// Cursors (`TreeCursor`, named `OctreeIterator` and `QuadtreeIterator`) are small values naming
// one node of a tree; they are copied freely and stay valid while the tree lives.

#include <cstdint>
#include <utility>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/Array.h"
#include "lattix/ArrayOfSets.h"
#include "lattix/BoundingBox.h"

namespace vxGeom {

namespace treedetail {

// One node: its box, its children (the first child's node index, -1 for a leaf; children of a
// node are stored one after another in child index order) and, for a leaf, its number and its
// point range.
struct Node {
    BoundingBox box;
    int firstChild = -1;
    int leaf = -1;
    int begin = 0;
    int end = 0;
};

} // namespace treedetail

template <int Dim> class SpatialTree;

template <int Dim> class TreeCursor {
  public:
    static constexpr int numChildren = 1 << Dim;

    // A cursor on nothing (`valid` false); it must not be read or descended.
    TreeCursor() = default;
    TreeCursor(SpatialTree<Dim> const* tree, int node) : m_tree(tree), m_node(node) {}

    bool valid() const { return m_tree != nullptr; }
    // The node's box; cursors serve wherever a box is read.
    BoundingBox const& getBox() const { return nodeRecord().box; }
    operator BoundingBox const&() const { return getBox(); }
    bool isLeaf() const { return nodeRecord().firstChild < 0; }
    // The leaf number (-1 on an inner node).
    int getLeafIndex() const { return nodeRecord().leaf; }
    int getNodeIndex() const { return m_node; }
    SpatialTree<Dim> const* getTree() const { return m_tree; }

    // Moves to child i (0 .. numChildren - 1). False, and the cursor unchanged, on a leaf or for an
    // index out of range.
    bool descend(int i) {
        int const first = nodeRecord().firstChild;
        if (first < 0 || i < 0 || i >= numChildren) return false;
        m_node = first + i;
        return true;
    }

    bool operator==(TreeCursor const& o) const { return m_tree == o.m_tree && m_node == o.m_node; }

  private:
    treedetail::Node const& nodeRecord() const;

    SpatialTree<Dim> const* m_tree = nullptr;
    int m_node = 0;
};

template <int Dim> class GL_EXPORT SpatialTree : public vx::RefCounted {
  public:
    static constexpr int numChildren = 1 << Dim;
    // No tree grows deeper than this many levels below the root, whatever the points (many equal
    // points end up in one leaf of that depth).
    static constexpr int maxDepth = 21;

    SpatialTree() = default;

    int getNumPoints() const { return m_pointIndices.size(); }
    int getNumLeaves() const { return m_numLeaves; }
    int getNumNodes() const { return m_nodes.size(); }
    // The number of levels (1 for a tree whose root is a leaf; 0 for an empty tree).
    int getDepth() const { return m_depth; }
    int getLeafSize() const { return m_leafSize; }
    // The root box (the empty box for an empty tree).
    BoundingBox const& getBox() const { return m_nodes.empty() ? s_emptyBox : m_nodes[0].box; }

    // The root cursor; not valid for an empty tree (built from no box).
    TreeCursor<Dim> getRoot() const { return m_nodes.empty() ? TreeCursor<Dim>() : TreeCursor<Dim>(this, 0); }

    // The point indices, leaf after leaf.
    int const* getPointIndices() const { return m_pointIndices.data(); }
    int getLeafBegin(int leaf) const { return m_nodes[m_leafNodes[leaf]].begin; }
    int getLeafEnd(int leaf) const { return m_nodes[m_leafNodes[leaf]].end; }
    int getLeafNumPoints(int leaf) const { return getLeafEnd(leaf) - getLeafBegin(leaf); }
    int const* getLeafPoints(int leaf) const { return m_pointIndices.data() + getLeafBegin(leaf); }
    // The cursor on a leaf by its number.
    TreeCursor<Dim> getLeaf(int leaf) const { return TreeCursor<Dim>(this, m_leafNodes[leaf]); }
    BoundingBox const& getLeafBox(int leaf) const { return m_nodes[m_leafNodes[leaf]].box; }

    treedetail::Node const& node(int i) const { return m_nodes[i]; }

    void swap(SpatialTree& o) noexcept {
        m_nodes.swap(o.m_nodes);
        m_leafNodes.swap(o.m_leafNodes);
        m_pointIndices.swap(o.m_pointIndices);
        std::swap(m_numLeaves, o.m_numLeaves);
        std::swap(m_depth, o.m_depth);
        std::swap(m_leafSize, o.m_leafSize);
    }

  protected:
    // Builds the tree over n points, point i at coords + i * stride (Dim floats read). Points
    // outside the box are kept in the leaf nearest to them (clamped). leafSize < 1 counts as 1.
    void build(int n, float const* coords, int stride, BoundingBox const& box, int leafSize);

  private:
    static inline BoundingBox const s_emptyBox{};

    Array<treedetail::Node> m_nodes;
    Array<int> m_leafNodes;
    Array<int> m_pointIndices;
    int m_numLeaves = 0;
    int m_depth = 0;
    int m_leafSize = 0;
};

template <int Dim> inline treedetail::Node const& TreeCursor<Dim>::nodeRecord() const { return m_tree->node(m_node); }

extern template class SpatialTree<2>;
extern template class SpatialTree<3>;

using OctreeIterator = TreeCursor<3>;
using QuadtreeIterator = TreeCursor<2>;

// The octree over the vertices of a mesh.
class GL_EXPORT Octree : public SpatialTree<3> {
  public:
    Octree() = default;
    // Over numVertices packed positions (x, y, z each). The root box is `box`, grown to a cube
    // about its centre when `cube` is set (cubic leaves suit distance queries best), and grown a
    // little so that points on its faces lie inside; an empty box is replaced by the box of the
    // points. A leaf holds at most leafSize vertices (< 1: 16) unless the depth limit is reached.
    Octree(int numVertices, float const* positions, BoundingBox const& box, bool cube, int leafSize);

    // The eight child indices ordered from the child nearest along dir to the farthest (by the
    // dot product of dir with the child's corner offset; ties keep index order). Visiting children
    // in this order visits them front to back for any ray along dir.
    static void getNodeOrdering(vxLinear::Vector const& dir, int order[8]);

    int getLeafNumVertices(int leaf) const { return getLeafNumPoints(leaf); }
    int const* getLeafVertices(int leaf) const { return getLeafPoints(leaf); }
    int const* getVertexIndices() const { return getPointIndices(); }
};

// The quadtree over points in the plane (x, y of each point; z is ignored).
class GL_EXPORT Quadtree : public SpatialTree<2> {
  public:
    Quadtree() = default;
    // Over numPoints points, point i at points + i * stride floats (stride >= 2). The box's x and
    // y span the root (an empty box: the points' box); z is kept as given. A leaf holds at most
    // leafSize points (< 1: 16) unless the depth limit is reached.
    Quadtree(int numPoints, float const* points, int stride, BoundingBox const& box, int leafSize);
};

// Items listed per leaf of an octree: for leaf l, the item indices stored in set l.
class GL_EXPORT OctreeItemSets : public vx::RefCounted {
  public:
    OctreeItemSets() = default;
    // Takes the sets over (one per leaf); `sets` is left empty.
    explicit OctreeItemSets(ArrayOfSets& sets) { m_sets.swap(sets); }

    int getNumLeaves() const { return m_sets.numSets(); }
    ArrayOfSets const& getData() const { return m_sets; }
    void swap(OctreeItemSets& o) noexcept { m_sets.swap(o.m_sets); }

  protected:
    int count(int leaf) const { return m_sets.setSize(leaf); }
    int const* first(int leaf) const { return m_sets.members(leaf); }

  private:
    ArrayOfSets m_sets;
};

// The triangles meeting each leaf.
class GL_EXPORT OctreeTris : public OctreeItemSets {
  public:
    using OctreeItemSets::OctreeItemSets;
    int numTris(int leaf) const { return count(leaf); }
    int const* firstTri(int leaf) const { return first(leaf); }
    void swap(OctreeTris& o) noexcept { OctreeItemSets::swap(o); }
};

// The line segments meeting each leaf.
class GL_EXPORT OctreeLines : public OctreeItemSets {
  public:
    using OctreeItemSets::OctreeItemSets;
    int numLines(int leaf) const { return count(leaf); }
    int const* firstLine(int leaf) const { return first(leaf); }
    void swap(OctreeLines& o) noexcept { OctreeItemSets::swap(o); }
};

} // namespace vxGeom
