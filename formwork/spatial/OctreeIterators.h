#pragma once
// Leaf iterators over octrees and quadtrees. Each yields leaves of the tree one at a time as a
// cursor; the caller looks the leaf's contents up (its vertices, or its triangles or lines through
// OctreeTris and OctreeLines). Usage: construct with the query (or reset), then read `get` and
// call `next` while `valid` is true.
//
//   OctreeClosestIt          every leaf, by increasing squared distance of its box from a point
//   OctreeIntersectIt        leaves whose box meets a frustum, depth first, front to back
//   OctreeBBoxIntersectIt    leaves whose box meets a box, depth first
//   OctreeRayIntersectIt     leaves whose box a ray crosses, depth first, front to back
//   OctreeSphereIntersectIt  leaves whose box meets a sphere, depth first
//   OctreeLeafIterator       every leaf, depth first, child 7 first
//   QuadtreeIntersectIt      quadtree leaves whose box meets a box in x and y
//
// The intersect iterators test each node once, when it is pushed; a node that fails cuts off its
// subtree. They allocate their stack (eight cursors per level plus the root) when constructed and
// never while walking; the closest iterator keeps its queue storage across resets. Iterators only
// read the tree and the query shape (held by reference: keep it alive and unchanged while
// iterating), so several may walk one tree on different threads; one iterator serves one thread.

#include <cfloat>

#include "bedrock/Containers.h"
#include "formwork/spatial/BoxTests.h"
#include "formwork/spatial/RayTriangle.h"
#include "lattix/Array.h"
#include "lattix/BoundingBox.h"
#include "lattix/Frustum.h"
#include "lattix/Octree.h"
#include "lattix/Sphere.h"

namespace vxGeom {

// ---------------------------------------------------------------------------------------------
class OctreeClosestItImpl;

class GL_EXPORT OctreeClosestIt {
  public:
    // No query yet: reset before use.
    OctreeClosestIt();
    OctreeClosestIt(Octree const& octree, vxLinear::Point const& p);
    ~OctreeClosestIt();
    OctreeClosestIt(OctreeClosestIt const&) = delete;
    OctreeClosestIt& operator=(OctreeClosestIt const&) = delete;

    // Starts a fresh ordering from p (the queue storage is kept).
    void reset(Octree const& octree, vxLinear::Point const& p);
    bool valid() const;
    OctreeIterator get() const;
    // Squared distance from the query point (in single precision) to the current leaf's box.
    double getDistance2() const;
    void next();

  private:
    OctreeClosestItImpl* m_impl = nullptr;
    bool m_owns = false;
};

// ---------------------------------------------------------------------------------------------
// The depth-first walk shared by the intersect iterators: `Test` is a callable telling whether a
// node's box passes.
class GL_EXPORT OctreeDepthFirstWalk {
  public:
    explicit OctreeDepthFirstWalk(Octree const& octree);
    OctreeDepthFirstWalk(OctreeDepthFirstWalk const&) = delete;
    OctreeDepthFirstWalk& operator=(OctreeDepthFirstWalk const&) = delete;

    bool valid() const { return m_top > 0; }
    OctreeIterator get() const { return OctreeIterator(m_octree, m_stack[m_top - 1]); }
    Octree const& getOctree() const { return *m_octree; }

  protected:
    void setOrder(vxLinear::Vector const& dir) { Octree::getNodeOrdering(dir, m_order); }
    void setIdentityOrder() {
        for (int i = 0; i < 8; ++i) m_order[i] = i;
    }

    template <class Test> void start(Test const& test) {
        m_top = 0;
        if (m_octree->getNumNodes() == 0) return;
        if (test(m_octree->node(0).box)) m_stack[m_top++] = 0;
        if (m_top > 0 && !isLeaf(m_stack[0])) advance(test);
    }

    template <class Test> void advance(Test const& test) {
        if (m_top > 0 && isLeaf(m_stack[m_top - 1])) --m_top;
        while (m_top > 0) {
            int const node = m_stack[m_top - 1];
            int const first = m_octree->node(node).firstChild;
            if (first < 0) return;
            --m_top;
            for (int n = 7; n >= 0; --n) {
                int const child = first + m_order[n];
                if (test(m_octree->node(child).box)) m_stack[m_top++] = child;
            }
        }
    }

  private:
    bool isLeaf(int node) const { return m_octree->node(node).firstChild < 0; }

    Octree const* m_octree;
    int m_order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    Array<int> m_stack;
    int m_top = 0;
};

class GL_EXPORT OctreeIntersectIt : public OctreeDepthFirstWalk {
  public:
    explicit OctreeIntersectIt(Octree const& octree) : OctreeDepthFirstWalk(octree) {}
    OctreeIntersectIt(Octree const& octree, Frustum const& frustum) : OctreeDepthFirstWalk(octree) { reset(frustum); }
    void reset(Frustum const& frustum);
    void next();

  private:
    Frustum const* m_frustum = nullptr;
};

class GL_EXPORT OctreeBBoxIntersectIt : public OctreeDepthFirstWalk {
  public:
    explicit OctreeBBoxIntersectIt(Octree const& octree) : OctreeDepthFirstWalk(octree) {}
    OctreeBBoxIntersectIt(Octree const& octree, BoundingBox const& box) : OctreeDepthFirstWalk(octree) { reset(box); }
    void reset(BoundingBox const& box);
    void next();

  private:
    BoundingBox const* m_box = nullptr;
};

// The slab test of a ray against boxes, in single precision, closed: a ray that runs exactly in a
// box's face plane (a zero direction component, the origin on the face) crosses the box, where
// the plain IEEE slab test would meet 0 * infinity and miss both boxes that share the face.
class GL_EXPORT RaySlabs {
  public:
    RaySlabs() = default;
    explicit RaySlabs(Ray const& ray);
    // The part of the ray inside the box overlaps the open span (t0, t1).
    bool crosses(BoundingBox const& box, float t0, float t1) const {
        float tmin = -FLT_MAX, tmax = FLT_MAX;
        for (int a = 0; a < 3; ++a) {
            if (m_parallel[a]) {
                if (m_origin[a] < box[a] || m_origin[a] > box[a + 3]) return false;
                continue;
            }
            float const n = (box[m_near[a]] - m_origin[a]) * m_inverse[a];
            float const f = (box[m_near[a] == a ? a + 3 : a] - m_origin[a]) * m_inverse[a];
            tmin = n > tmin ? n : tmin;
            tmax = f < tmax ? f : tmax;
        }
        return tmin <= tmax && tmin < t1 && tmax > t0;
    }

  private:
    float m_origin[3] = {0, 0, 0};
    float m_inverse[3] = {0, 0, 0};
    int m_near[3] = {0, 1, 2};
    bool m_parallel[3] = {true, true, true};
};

class GL_EXPORT OctreeRayIntersectIt : public OctreeDepthFirstWalk {
  public:
    explicit OctreeRayIntersectIt(Octree const& octree) : OctreeDepthFirstWalk(octree) {}
    OctreeRayIntersectIt(Octree const& octree, Ray const& ray) : OctreeDepthFirstWalk(octree) { reset(ray); }
    // Walks the leaves the ray crosses at 0 < t < FLT_MAX (RaySlabs).
    void reset(Ray const& ray);
    void next();
    // Narrows the span for the nodes pushed from now on to 0 < t < far (a nearest-hit search that
    // already has a hit at far need not enter boxes beyond it).
    void setFar(float far) { m_far = far; }
    RaySlabs const& getSlabs() const { return m_slabs; }

  private:
    RaySlabs m_slabs;
    float m_far = 0.0f;
};

class GL_EXPORT OctreeSphereIntersectIt : public OctreeDepthFirstWalk {
  public:
    explicit OctreeSphereIntersectIt(Octree const& octree) : OctreeDepthFirstWalk(octree) {}
    OctreeSphereIntersectIt(Octree const& octree, Sphere const& sphere) : OctreeDepthFirstWalk(octree) { reset(sphere); }
    void reset(Sphere const& sphere);
    void next();

  private:
    Sphere const* m_sphere = nullptr;
};

// ---------------------------------------------------------------------------------------------
class GL_EXPORT OctreeLeafIterator {
  public:
    explicit OctreeLeafIterator(Octree const& octree) { reset(octree); }
    OctreeLeafIterator(OctreeLeafIterator const&) = default;
    OctreeLeafIterator& operator=(OctreeLeafIterator const&) = default;
    ~OctreeLeafIterator() = default;

    // Starts a new walk (whatever the walk in progress).
    void reset(Octree const& octree);
    bool valid() const { return !m_stack.empty(); }
    OctreeIterator get() const { return m_stack.back(); }
    void next();

  private:
    vx::vector<OctreeIterator> m_stack;
};

// ---------------------------------------------------------------------------------------------
class GL_EXPORT QuadtreeIntersectIt {
  public:
    QuadtreeIntersectIt() = default;
    QuadtreeIntersectIt(Quadtree const& quadtree, BoundingBox const& box) { reset(quadtree, box); }
    QuadtreeIntersectIt(QuadtreeIntersectIt const&) = delete;
    QuadtreeIntersectIt& operator=(QuadtreeIntersectIt const&) = delete;
    ~QuadtreeIntersectIt() = default;

    // Walks the leaves whose box meets `box` in x and y (z is ignored).
    void reset(Quadtree const& quadtree, BoundingBox const& box);
    bool valid() const { return m_level >= 0; }
    QuadtreeIterator get() const { return m_path[m_level].cursor; }
    void next();

  private:
    struct Step {
        QuadtreeIterator cursor;
        int lastChild = -1;
    };
    BoundingBox const* m_box = nullptr;
    vx::vector<Step> m_path;
    int m_level = -1;
};

} // namespace vxGeom
