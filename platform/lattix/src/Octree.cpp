/*
 * Builds quadtrees and octrees over point indices without moving the coordinates.
 * SpatialTree::build fills m_pointIndices with 0 to n - 1, and Builder::split reorders it so that
 * a node owns one contiguous range, which its children divide among themselves. Nodes that are not
 * split are listed in the leaf array. The Octree and Quadtree constructors settle the root box and
 * leaf size before calling build.
 */
#include "lattix/Octree.h"

#include <algorithm>
#include <numeric>

namespace vxGeom {

namespace {

template <int Dim> struct Builder {
    static constexpr int N = 1 << Dim;

    float const* coords;
    int stride;
    int leafSize;
    Array<treedetail::Node>& nodes;
    Array<int>& leafNodes;
    int* indices;
    Array<int> scratch;
    Array<unsigned char> codes;
    int depth = 0;

    // Splits node `self` (already in `nodes`) over indices [begin, end) at level `level` (0 = root).
    void split(int self, int begin, int end, int level) {
        depth = std::max(depth, level + 1);
        treedetail::Node& node = nodes[self];
        node.begin = begin;
        node.end = end;
        // The level limit ends the recursion for coincident points, which no split can separate.
        if (end - begin <= leafSize || level >= SpatialTree<Dim>::maxDepth) {
            node.leaf = leafNodes.size();
            leafNodes.push_back(self);
            return;
        }
        // A copy, because push_back below may move the nodes and leave a reference into them
        // dangling; nodes[self] is indexed afresh for the same reason.
        BoundingBox const box = node.box;
        float centre[3];
        for (int a = 0; a < 3; ++a) centre[a] = (box[a] + box[a + 3]) * 0.5f;

        // Counting sort of the range by child code.
        int count[N + 1] = {};
        for (int k = begin; k < end; ++k) {
            float const* p = coords + static_cast<long long>(indices[k]) * stride;
            int code = 0;
            // A point on the centre plane goes to the upper child. Points outside the box are
            // placed by the same test.
            for (int a = 0; a < Dim; ++a)
                if (p[a] >= centre[a]) code |= 1 << a;
            codes[k] = static_cast<unsigned char>(code);
            ++count[code + 1];
        }
        // In a quadtree, codes 3, 0, 3, 1 give the sums 0, 1, 2, 2, 4: child 3 takes two entries
        // from begin + 2 and child 2 takes none.
        for (int c = 0; c < N; ++c) count[c + 1] += count[c];
        int cursor[N];
        for (int c = 0; c < N; ++c) cursor[c] = begin + count[c];
        for (int k = begin; k < end; ++k) scratch[cursor[codes[k]]++] = indices[k];
        std::copy(scratch.data() + begin, scratch.data() + end, indices + begin);

        int const first = nodes.size();
        nodes[self].firstChild = first;
        for (int c = 0; c < N; ++c) {
            treedetail::Node child;
            child.box = box;
            for (int a = 0; a < Dim; ++a) {
                if (c & (1 << a)) child.box[a] = centre[a];
                else child.box[a + 3] = centre[a];
            }
            nodes.push_back(child);
        }
        // Recursing only after all the children are added keeps siblings adjacent, so child c is
        // found at firstChild + c.
        for (int c = 0; c < N; ++c) split(first + c, begin + count[c], begin + count[c + 1], level + 1);
    }
};

} // namespace

template <int Dim>
void SpatialTree<Dim>::build(int n, float const* coords, int stride, BoundingBox const& box, int leafSize) {
    m_nodes.clear();
    m_leafNodes.clear();
    m_pointIndices.clear();
    m_numLeaves = 0;
    m_depth = 0;
    m_leafSize = leafSize < 1 ? 1 : leafSize;
    if (n < 0 || !coords) n = 0;
    // An empty box leaves a tree without nodes, while zero points in a valid box still give a root
    // that is a leaf.
    if (box.isEmpty()) return;

    m_pointIndices.resize(n);
    std::iota(m_pointIndices.begin(), m_pointIndices.end(), 0);
    treedetail::Node root;
    root.box = box;
    // An estimate that saves reallocations: 1000 points, leaf size 16 and eight children reserve
    // 145 nodes.
    m_nodes.reserve(1 + 2 * (n / m_leafSize + 1) * numChildren / (numChildren - 1));
    m_nodes.push_back(root);

    Builder<Dim> b{coords, stride, m_leafSize, m_nodes, m_leafNodes, m_pointIndices.data(), Array<int>(n),
                   Array<unsigned char>(n)};
    b.split(0, 0, n, 0);
    m_depth = b.depth;
    m_numLeaves = m_leafNodes.size();
}

template class SpatialTree<2>;
template class SpatialTree<3>;

// ---------------------------------------------------------------------------------------------
Octree::Octree(int numVertices, float const* positions, BoundingBox const& box, bool cube, int leafSize) {
    BoundingBox root = box;
    if (root.isEmpty() && numVertices > 0 && positions) {
        for (int i = 0; i < numVertices; ++i) root.extend(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    }
    if (cube) root.extendToCube();
    build(numVertices, positions, 3, root, leafSize < 1 ? 16 : leafSize);
}

// Sorts the children by how far their centres lie along dir, lowest first; each bit of the code
// picks the sign of one component. For dir (1, 0, 0) the order is 0, 2, 4, 6, 1, 3, 5, 7.
void Octree::getNodeOrdering(vxLinear::Vector const& dir, int order[8]) {
    double key[8];
    for (int c = 0; c < 8; ++c) {
        order[c] = c;
        key[c] = ((c & 1) ? dir.x : -dir.x) + ((c & 2) ? dir.y : -dir.y) + ((c & 4) ? dir.z : -dir.z);
    }
    // Insertion sort: stable, and cheap for eight keys.
    for (int i = 1; i < 8; ++i) {
        int const c = order[i];
        int j = i;
        for (; j > 0 && key[c] < key[order[j - 1]]; --j) order[j] = order[j - 1];
        order[j] = c;
    }
}

// ---------------------------------------------------------------------------------------------
Quadtree::Quadtree(int numPoints, float const* points, int stride, BoundingBox const& box, int leafSize) {
    BoundingBox root = box;
    if (stride < 2) stride = 2;
    if (root.isEmpty() && numPoints > 0 && points) {
        for (int i = 0; i < numPoints; ++i) {
            float const* p = points + static_cast<long long>(i) * stride;
            // The box is flat at z = 0, and the children inherit that extent because split halves
            // only the first two axes.
            root.extend(p[0], p[1], 0.0f);
        }
    }
    build(numPoints, points, stride, root, leafSize < 1 ? 16 : leafSize);
}

} // namespace vxGeom
