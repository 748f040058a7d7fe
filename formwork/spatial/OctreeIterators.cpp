/*
 * Walks octree and quadtree leaves, either nearest first or limited to those meeting a query
 * shape. The closest iterator keeps nodes in a heap ordered by box distance and expands inner
 * nodes until a leaf is on top. The shape iterators share a depth-first walk with an explicit
 * stack and differ in the box test they pass to start and advance. The quadtree iterator instead
 * keeps the path from the root with the last child tried on each level. Each reset already moves
 * to the first leaf, so valid must be checked before get or next.
 */
#include "formwork/spatial/OctreeIterators.h"

#include <cfloat>

namespace vxGeom {

// ---------------------------------------------------------------------------------------------
class OctreeClosestItImpl : public vx::ImplBase {
  public:
    // A queued node with the squared distance from the query point to its box.
    struct Entry {
        double d2;
        int node;
    };

    Octree const* octree = nullptr;
    vxLinear::PointFlt point;
    vx::vector<Entry> heap;

    // Binary min-heap insertion that shifts larger parents down and writes the entry once. Pushing
    // 2 onto [1,4,9] moves 4 to slot 3 and gives [1,2,9,4].
    void push(int node) {
        Entry const e{double(octree->node(node).box.distance2(point)), node};
        std::size_t i = heap.size();
        heap.push_back(e);
        while (i > 0) {
            std::size_t const parent = (i - 1) / 2;
            if (!(e.d2 < heap[parent].d2)) break;
            heap[i] = heap[parent];
            i = parent;
        }
        heap[i] = e;
    }
    // Takes out the root by sinking the last entry from the top, past the smaller child each time:
    // [1,2,9,4] becomes [2,4,9]. The heap must not be empty.
    void pop() {
        Entry const last = heap.back();
        heap.pop_back();
        std::size_t const n = heap.size();
        if (n == 0) return;
        std::size_t i = 0;
        for (;;) {
            std::size_t c = 2 * i + 1;
            if (c >= n) break;
            if (c + 1 < n && heap[c + 1].d2 < heap[c].d2) ++c;
            if (!(heap[c].d2 < last.d2)) break;
            heap[i] = heap[c];
            i = c;
        }
        heap[i] = last;
    }
    bool topIsLeaf() const { return octree->node(heap.front().node).firstChild < 0; }
    // Expands inner nodes until the top of the queue is a leaf (or the queue is empty).
    void settle() {
        // A leaf on top is the nearest one left, provided that no child's box is nearer than its
        // parent's: whatever hides under queued inner nodes is then at least as far away.
        while (!heap.empty() && !topIsLeaf()) {
            // firstChild has to be read before pop, which replaces the front entry. The eight
            // children lie at consecutive indices.
            int const first = octree->node(heap.front().node).firstChild;
            pop();
            for (int i = 0; i < 8; ++i) push(first + i);
        }
    }
};

OctreeClosestIt::OctreeClosestIt() = default;

OctreeClosestIt::OctreeClosestIt(Octree const& octree, vxLinear::Point const& p) { reset(octree, p); }

OctreeClosestIt::~OctreeClosestIt() {
    if (m_owns) delete m_impl;
}

void OctreeClosestIt::reset(Octree const& octree, vxLinear::Point const& p) {
    if (!m_impl) {
        m_impl = new OctreeClosestItImpl;
        m_owns = true;
    }
    m_impl->octree = &octree;
    m_impl->point = vxLinear::PointFlt(float(p.x), float(p.y), float(p.z));
    m_impl->heap.clear();
    // With no nodes the heap stays empty and valid returns false.
    if (octree.getNumNodes() == 0) return;
    m_impl->push(0);
    m_impl->settle();
}

bool OctreeClosestIt::valid() const { return m_impl && !m_impl->heap.empty(); }

OctreeIterator OctreeClosestIt::get() const { return OctreeIterator(m_impl->octree, m_impl->heap.front().node); }

double OctreeClosestIt::getDistance2() const { return m_impl->heap.front().d2; }

void OctreeClosestIt::next() {
    m_impl->pop(); // the leaf yielded before
    m_impl->settle();
}

// ---------------------------------------------------------------------------------------------
OctreeDepthFirstWalk::OctreeDepthFirstWalk(Octree const& octree) : m_octree(&octree) {
    // Replacing a node by up to eight children adds at most seven entries per level, so this is
    // enough: three levels below the root need at most 1 + 7 * 3 = 22. The size is fixed here, so
    // the octree must not grow deeper afterwards.
    m_stack.resize(8 * octree.getDepth() + 1);
}

void OctreeIntersectIt::reset(Frustum const& frustum) {
    m_frustum = &frustum;
    // The order must be set before start, which may already push children on its way to the first
    // leaf.
    setOrder(frustum.getVector());
    start([this](BoundingBox const& b) { return intersects(b, *m_frustum); });
}
void OctreeIntersectIt::next() {
    advance([this](BoundingBox const& b) { return intersects(b, *m_frustum); });
}

void OctreeBBoxIntersectIt::reset(BoundingBox const& box) {
    m_box = &box;
    // A box has no direction of its own, so a fixed one makes the leaf order independent of the
    // query.
    setOrder(vxLinear::Vector(1.0, 0.0, 0.0));
    start([this](BoundingBox const& b) { return b.intersects(*m_box); });
}
void OctreeBBoxIntersectIt::next() {
    advance([this](BoundingBox const& b) { return b.intersects(*m_box); });
}

RaySlabs::RaySlabs(Ray const& ray) {
    for (int a = 0; a < 3; ++a) {
        m_origin[a] = ray.origin()[a];
        double const d = ray.direction()[a];
        // A zero component is flagged instead of inverted; crosses then only checks that the
        // origin lies between the two faces.
        m_parallel[a] = d == 0.0;
        m_inverse[a] = m_parallel[a] ? 0.0f : float(1.0 / d);
        // Boxes store minima at 0 to 2 and maxima at 3 to 5. Direction (2,0,-4) gives inverses
        // 0.5, 0, -0.25 and near faces 0, 1, 5.
        m_near[a] = m_inverse[a] < 0.0f ? a + 3 : a;
    }
}

void OctreeRayIntersectIt::reset(Ray const& ray) {
    m_slabs = RaySlabs(ray);
    // Undoes a setFar from an earlier walk, and must come before start, whose test reads m_far.
    m_far = FLT_MAX;
    setOrder(ray.direction());
    start([this](BoundingBox const& b) { return m_slabs.crosses(b, 0.0f, m_far); });
}
void OctreeRayIntersectIt::next() {
    // Reads the current m_far, so a setFar between calls affects only boxes tested from here on;
    // nodes already on the stack are not tested again.
    advance([this](BoundingBox const& b) { return m_slabs.crosses(b, 0.0f, m_far); });
}

void OctreeSphereIntersectIt::reset(Sphere const& sphere) {
    m_sphere = &sphere;
    setOrder(vxLinear::Vector(1.0, 0.0, 0.0));
    start([this](BoundingBox const& b) { return intersects(b, *m_sphere); });
}
void OctreeSphereIntersectIt::next() {
    advance([this](BoundingBox const& b) { return intersects(b, *m_sphere); });
}

// ---------------------------------------------------------------------------------------------
void OctreeLeafIterator::reset(Octree const& octree) {
    m_stack.clear();
    m_stack.reserve(static_cast<std::size_t>(8 * octree.getDepth() + 1));
    if (octree.getNumNodes() == 0) return;
    m_stack.push_back(octree.getRoot());
    // A root that is itself a leaf stays on the stack as the first result; calling next would drop
    // it.
    if (!m_stack.back().isLeaf()) next();
}

void OctreeLeafIterator::next() {
    // Drops the leaf yielded before. When called from reset the top is an inner node, so nothing
    // is lost.
    if (!m_stack.empty() && m_stack.back().isLeaf()) m_stack.pop_back();
    while (!m_stack.empty()) {
        OctreeIterator const top = m_stack.back();
        if (top.isLeaf()) return;
        m_stack.pop_back();
        for (int i = 0; i < 8; ++i) {
            OctreeIterator child = top;
            if (child.descend(i)) m_stack.push_back(child);
        }
    }
}

// ---------------------------------------------------------------------------------------------
void QuadtreeIntersectIt::reset(Quadtree const& quadtree, BoundingBox const& box) {
    m_box = &box;
    m_level = -1;
    // One step per level, with the root at index 0, so the depth has to count the root's level.
    m_path.assign(static_cast<std::size_t>(quadtree.getDepth()), Step());
    QuadtreeIterator const root = quadtree.getRoot();
    if (!root.valid() || !root.getBox().intersects2D(box)) return;
    m_level = 0;
    m_path[0] = Step{root, -1};
    if (!root.isLeaf()) next();
}

void QuadtreeIntersectIt::next() {
    for (;;) {
        Step& step = m_path[static_cast<std::size_t>(m_level)];
        // After a leaf was yielded, its own step is on top; descend is expected to fail for all
        // four children, so the step runs out and the walk returns to the parent.
        if (++step.lastChild >= 4) {
            // Leaving the root's step makes m_level -1, which ends the walk; next must not be
            // called again after that.
            if (--m_level < 0) return;
            continue;
        }
        QuadtreeIterator child = step.cursor;
        if (child.descend(step.lastChild) && child.getBox().intersects2D(*m_box)) {
            m_path[static_cast<std::size_t>(++m_level)] = Step{child, -1};
            if (child.isLeaf()) return;
        }
    }
}

} // namespace vxGeom
