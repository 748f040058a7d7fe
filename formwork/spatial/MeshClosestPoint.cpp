/*
 * Walks octree leaves outwards from the query point and keeps the best squared distance found so
 * far. Candidates come either from per-leaf triangle lists (the class), from the triangle fans of
 * a leaf's vertices (meshClosestPoint) or from the vertices themselves. Visit stamps keep an
 * element met more than once from being tested again; they must be sized before the walk and
 * advanced after it, or the next query would skip what this one saw. Square roots are taken on the
 * way out, except by meshClosestVertex2, which returns the squared value.
 */
#include "formwork/spatial/MeshClosestPoint.h"

#include <cfloat>
#include <cmath>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/MeshMeasures.h"
#include "formwork/spatial/OctreeIterators.h"
#include "formwork/spatial/VisitStamps.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

// Squared distance from p to the nearest point of triangle t; c receives its coordinate. False
// when the projection fails.
inline bool triangleDistance2(MeshVertex const* vertices, MeshTriangle const* triangles, int t,
                              vxLinear::Point const& p, MeshCoord& c, double& d2) {
    // On failure d2 stays unset, so callers must test the result before they read it.
    if (!c.project(vertices, triangles, t, p)) return false;
    d2 = vxLinear::distance2(p, c.evaluate(vertices, triangles));
    return true;
}

// Scratch of the free functions, one per thread, kept from call to call.
struct FreeQueryScratch {
    VisitStamps vertices;
    VisitStamps triangles;
    OctreeClosestIt it;
};

FreeQueryScratch& threadScratch() {
    // The free searches share this object on a thread, so one must not start while another is
    // still walking on the same thread.
    thread_local FreeQueryScratch scratch;
    return scratch;
}

// Calls f(v) for every vertex of the leaf not yet visited in this query, marking it.
template <class F> void forEachNewVertex(Octree const& octree, int leaf, VisitStamps& stamps, F&& f) {
    int const* verts = octree.getLeafVertices(leaf);
    int const n = octree.getLeafNumVertices(leaf);
    for (int k = 0; k < n; ++k)
        if (stamps.testAndMark(verts[k])) f(verts[k]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
class ClosestPointContext : public vx::ImplBase {
  public:
    explicit ClosestPointContext(int numTriangles) : stamps(numTriangles) {}
    VisitStamps stamps;
    OctreeClosestIt it;
};

MeshClosestPoint::MeshClosestPoint(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris)
    : m_mesh(mesh), m_octree(octree), m_octreeTris(octreeTris),
      m_context(new ClosestPointContext(mesh.getNumTriangles())), m_owns(true) {}

MeshClosestPoint::MeshClosestPoint(MeshClosestPoint const& o)
    : m_mesh(o.m_mesh), m_octree(o.m_octree), m_octreeTris(o.m_octreeTris), m_context(o.m_context), m_owns(false) {}

MeshClosestPoint::~MeshClosestPoint() {
    if (m_owns) delete m_context;
}

double MeshClosestPoint::compute(vxLinear::Point const& p, MeshCoord* coord) {
    MeshVertex const* vertices = m_mesh.getVertices();
    MeshTriangle const* triangles = m_mesh.getTriangles();
    VisitStamps& stamps = m_context->stamps;
    // The mesh may have gained triangles since the object was made.
    stamps.ensureSize(m_mesh.getNumTriangles());
    int const numLeaves = m_octreeTris.getNumLeaves();

    OctreeClosestIt& it = m_context->it;
    double best2 = DBL_MAX;
    MeshCoord c;
    for (it.reset(m_octree, p); it.valid(); it.next()) {
        // Leaves arrive nearest first and a candidate must be strictly nearer to win, so the walk
        // can end at a leaf that is as far as the best one.
        if (best2 <= it.getDistance2()) break;
        int const leaf = it.get().getLeafIndex();
        // A leaf may have no row in the triangle lists; later leaves can still have one, hence
        // continue and not break.
        if (leaf >= numLeaves) continue;
        int const* tris = m_octreeTris.firstTri(leaf);
        int const n = m_octreeTris.numTris(leaf);
        for (int k = 0; k < n; ++k) {
            int const t = tris[k];
            // A triangle that reaches into several leaves is listed in each of them; the stamp
            // lets it through the first time.
            if (!stamps.testAndMark(t)) continue;
            double d2;
            if (triangleDistance2(vertices, triangles, t, p, c, d2) && d2 < best2) {
                best2 = d2;
                if (coord) *coord = c;
            }
        }
    }
    stamps.advance();
    return std::sqrt(best2);
}

// ---------------------------------------------------------------------------------------------
double meshClosestPoint(CompactMesh const& mesh, Octree const& octree, MeshAdjTris const& adjTris,
                        vxLinear::Point const& p, double edgeLength, double initialBound2,
                        BoundingBox const* vertexBoxes, MeshCoord* coord) {
    FreeQueryScratch& scratch = threadScratch();
    scratch.vertices.ensureSize(mesh.getNumVertices());
    scratch.triangles.ensureSize(mesh.getNumTriangles());
    MeshVertex const* vertices = mesh.getVertices();
    MeshTriangle const* triangles = mesh.getTriangles();
    vxLinear::PointFlt const pf(float(p.x), float(p.y), float(p.z));

    double const r = edgeLength / 1.4142135623730951;
    double const r2 = r * r;
    double best2 = initialBound2;
    // The walk goes on at least to r even after a near hit, because a triangle may pass close to p
    // while the corners that lead to it lie farther away. With edgeLength 2, r2 is about 2, so a
    // best2 of 0.25 still lets leaves with squared distance below 2 through.
    double reach2 = std::max(best2, r2);
    MeshCoord c;
    OctreeClosestIt& it = scratch.it;
    for (it.reset(octree, p); it.valid(); it.next()) {
        if (it.getDistance2() >= reach2) break;
        forEachNewVertex(octree, it.get().getLeafIndex(), scratch.vertices, [&](int v) {
            int const* fan = adjTris.triIndices(v);
            int const nt = adjTris.numTris(v);
            double fanDist2;
            // Boxes passed in must enclose the fans, since a fan is dropped on its box alone;
            // without them the box is rebuilt here from the triangles' corners.
            if (vertexBoxes) {
                fanDist2 = vertexBoxes[v].distance2(pf);
            } else {
                BoundingBox box;
                for (int j = 0; j < nt; ++j)
                    for (int corner = 0; corner < 3; ++corner) box.extend(vertices[triangles[fan[j]][corner]].asPointFlt());
                fanDist2 = box.distance2(pf);
            }
            // Leaves the lambda, not the walk. The vertex stays marked, which loses nothing
            // because best2 can only fall.
            if (!(best2 > fanDist2)) return;
            for (int j = 0; j < nt; ++j) {
                int const t = fan[j];
                if (!scratch.triangles.testAndMark(t)) continue;
                double d2;
                if (triangleDistance2(vertices, triangles, t, p, c, d2) && d2 < best2) {
                    if (coord) *coord = c;
                    best2 = d2;
                    // Captured by reference, so the outer loop sees the new limit: with r2 = 2, a
                    // d2 of 5 gives 5 and a d2 of 0.5 gives 2.
                    reach2 = std::max(r2, d2);
                }
            }
        });
    }
    scratch.vertices.advance();
    scratch.triangles.advance();
    return std::sqrt(best2);
}

double meshClosestPoint(CompactMesh const& mesh, Octree const& octree, MeshAdjTris const& adjTris,
                        vxLinear::Point const& p, MeshCoord* coord) {
    // The longest edge is computed anew on each call; a caller with many queries can compute it
    // once and use the longer overload.
    return meshClosestPoint(mesh, octree, adjTris, p, meshLongestEdge(mesh), DBL_MAX, nullptr, coord);
}

double meshClosestVertex2(CompactMesh const& mesh, Octree const& octree, vxLinear::Point const& p) {
    vxOS::StopWatch watch;
    FreeQueryScratch& scratch = threadScratch();
    scratch.vertices.ensureSize(mesh.getNumVertices());
    MeshVertex const* vertices = mesh.getVertices();
    double best2 = DBL_MAX;
    OctreeClosestIt& it = scratch.it;
    for (it.reset(octree, p); it.valid(); it.next()) {
        if (best2 <= it.getDistance2()) break;
        forEachNewVertex(octree, it.get().getLeafIndex(), scratch.vertices,
                         [&](int v) { best2 = std::min(best2, vxLinear::distance2(p, vertices[v].asPoint())); });
    }
    scratch.vertices.advance();
    debugChannel().print("   meshClosestVertex: %f s\n", watch.clear());
    return best2;
}

} // namespace vxGeom
