#pragma once
// Ray casting against a triangle mesh through its vertex octree and the octree's triangle lists:
// `RayTracer` runs one ray (first hit or nearest hit), `QuadRay` is a packet of four rays from one
// origin tested together with four-lane single-precision SIMD arithmetic, and `QuadRayTracer` runs
// a packet through the octree with its own leaf iterator `OctreeQuadRayIntersectIt`.
//
// A ray is origin + t * direction (directions need not be unit length). Leaves are visited depth
// first, children front to back along the ray (the packet's mean direction). A tracer keeps visit
// stamps over the mesh's triangles, so a triangle listed in several leaves is tested once per
// query; one tracer serves one thread at a time, and the mesh, octree and lists must stay
// unchanged while it lives.

#include <xmmintrin.h>

#include "bedrock/BitField.h"
#include "bedrock/Linear.h"
#include "formwork/spatial/OctreeIterators.h"
#include "formwork/spatial/RayTriangle.h"
#include "formwork/spatial/VisitStamps.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/Octree.h"

namespace vxGeom {

// Four rays from one origin. The packet accumulates: its hit mask only gains bits and its nearest
// ray parameters only decrease as triangles are tested.
class GL_EXPORT QuadRay { // 16-byte aligned by its four-lane members
  public:
    // findNearest: every ray keeps looking for its nearest hit; otherwise a ray is done at its
    // first hit.
    QuadRay(vxLinear::PointFlt const& origin, vxLinear::VectorFlt const& d0, vxLinear::VectorFlt const& d1,
            vxLinear::VectorFlt const& d2, vxLinear::VectorFlt const& d3, bool findNearest);
    QuadRay(QuadRay const&) = default;
    QuadRay& operator=(QuadRay const&) = default;

    // Slab test of the four rays against the box: bit i of lanes is set when ray i crosses the box
    // in front of its origin and before its nearest hit (rays already done are left out in
    // first-hit mode). The slabs carry a relative slack of a few float ulps, so a box that a ray
    // only grazes is entered rather than missed.
    void intersect(BoundingBox const& box, vxUtil::BitField32& lanes) const;
    // The triangle test for the four rays (single precision; a back face counts only at or beyond
    // the cull distance): sets the hit bits and lowers the nearest parameters of the rays it hits.
    void intersect(MeshTriangle const& triangle, MeshVertex const* vertices);

    // Done: first-hit mode and all four rays have hit.
    bool allRaysTerminated() const { return !m_findNearest && m_hitMask == 0xf; }
    bool triHit(int i) const { return (m_hitMask >> i) & 1; }
    int hitMask() const { return m_hitMask; }
    // The nearest ray parameter of ray i (the largest float when it has none).
    float triIntersectionRayParam(int i) const;
    vxLinear::VectorFlt const& meanDirection() const { return m_meanDirection; }

    // The process-wide cull distance of back faces for every packet (epsilonTolFlt at start). Set
    // it before tracing starts.
    static void setBackfaceCullDistance(float distance);

  private:
    vxLinear::VectorFlt m_meanDirection;
    int m_hitMask = 0;
    __m128 m_origin;
    __m128 m_ox, m_oy, m_oz;
    __m128 m_dx, m_dy, m_dz;
    __m128 m_rx, m_ry, m_rz;
    __m128 m_tNearest;
    bool m_findNearest;
};

class GL_EXPORT RayTracer {
  public:
    // mesh: the mesh the octree and lists were built for (not owned).
    RayTracer(Octree const& octree, OctreeTris const& tris, CompactMesh const* mesh);
    RayTracer(RayTracer const&) = delete;
    RayTracer& operator=(RayTracer const&) = delete;
    ~RayTracer();

    // Casts the ray; true when it hits a triangle at t > epsilonTolFlt. First-hit mode stops at
    // the first hit of the walk; find-nearest mode finds the smallest t.
    bool intersect(vxLinear::PointFlt const& origin, vxLinear::Vector const& dir);
    void setFindNearestHit(bool findNearest) { m_findNearest = findNearest; }
    // The ray parameter of the hit reported by the last intersect (of the first hit found in
    // first-hit mode, of the nearest in find-nearest mode); 3.4028234663852886e38 after a miss.
    double intersectionDist() const { return m_distance; }
    // The triangle of that hit (-1 after a miss).
    int intersectionTriangle() const { return m_triangle; }

  private:
    // Tests the leaf's unvisited triangles; true when it found a hit (first-hit mode) or improved
    // the nearest one (find-nearest mode).
    bool intersectVoxel(Ray const& ray, int leaf);

    OctreeRayIntersectIt m_it;
    VisitStamps m_stamps;
    OctreeTris const& m_tris;
    CompactMesh const* m_mesh;
    double m_distance;
    int m_triangle = -1;
    bool m_findNearest = false;
};

// Leaves crossed by at least one ray of a packet, depth first.
class GL_EXPORT OctreeQuadRayIntersectIt {
  public:
    explicit OctreeQuadRayIntersectIt(Octree const& octree);
    // Resets with the identity child order.
    OctreeQuadRayIntersectIt(Octree const& octree, QuadRay& packet);
    OctreeQuadRayIntersectIt(OctreeQuadRayIntersectIt const&) = delete;
    OctreeQuadRayIntersectIt& operator=(OctreeQuadRayIntersectIt const&) = delete;
    ~OctreeQuadRayIntersectIt() = default;

    // useDirectionOrder: children front to back along the packet's mean direction; else 0 .. 7.
    void reset(QuadRay& packet, bool useDirectionOrder);
    bool valid() const { return m_top > 0; }
    // The current leaf (a cursor on nothing when the walk is over).
    OctreeIterator get() const;
    void next();

  private:
    void push(int node);

    struct Entry {
        int node;
        int mask;
    };
    int m_order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    Octree const& m_octree;
    QuadRay* m_packet = nullptr;
    Array<Entry> m_stack;
    int m_top = 0;
};

class GL_EXPORT QuadRayTracer {
  public:
    QuadRayTracer(Octree const& octree, OctreeTris const& tris, CompactMesh const* mesh);
    QuadRayTracer(QuadRayTracer const&) = delete;
    QuadRayTracer& operator=(QuadRayTracer const&) = delete;
    ~QuadRayTracer();

    // Traces the packet; the results stay in it (triHit, triIntersectionRayParam).
    void intersect(QuadRay& packet);

  private:
    void intersectVoxel(QuadRay& packet, int leaf);

    OctreeQuadRayIntersectIt m_it;
    VisitStamps m_stamps;
    OctreeTris const& m_tris;
    CompactMesh const* m_mesh;
};

} // namespace vxGeom
