/*
 * Decides on which side of a closed mesh a point lies, and finds where rays hit a mesh. The point
 * test rejects by a stored box, then takes the nearest surface point and reads the side from the
 * sign of a dot product with the normal. The picking query goes from octree leaves to their
 * vertices and on to the triangles around them, keeping the smallest accepted t; per-thread stamps
 * stop repeated work. The ray queries share one triangle test and one conversion from t to a
 * point.
 */
#include "formwork/spatial/MeshPtInside.h"

#include <cfloat>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/MeshMeasures.h"
#include "formwork/spatial/BoxTests.h"
#include "formwork/spatial/OctreeIterators.h"
#include "formwork/spatial/Predicates.h"
#include "formwork/spatial/RayTriangle.h"
#include "formwork/spatial/VisitStamps.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

MeshPtInside::MeshPtInside(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris, double tolerance)
    : m_mesh(mesh), m_closest(mesh, octree, octreeTris), m_tolerance(tolerance) {
    // The box is computed once here, so evaluate can reject far points without a closest-point
    // search; it would go stale if vertices moved.
    m_box.zero();
    meshBoundingBox(mesh, m_box);
}

MeshPtInside::Result MeshPtInside::evaluate(vxLinear::Point const& p) {
    // This test comes before the tolerance test, so a point beyond the box is Outside however near
    // the surface it is.
    if (!contains(m_box, vxLinear::PointFlt(float(p.x), float(p.y), float(p.z)))) return Outside;
    MeshCoord c;
    double const d = m_closest.compute(p, &c);
    if (!c.valid()) return Outside;
    // The comparison is strict: with a tolerance of 0 even a distance of 0 goes on to the sign
    // test below.
    if (d < m_tolerance) return OnSurface;
    MeshVertex const* vertices = m_mesh.getVertices();
    MeshTriangle const& tri = m_mesh.getTriangles()[c.triangle];
    vxLinear::Vector n;
    if (MeshNormal const* normals = m_mesh.getNormals()) {
        // The blend is not normalized, since only the sign of the dot product is used. The sum
        // relies on n starting at zero.
        for (int k = 0; k < 3; ++k) n += normals[tri[k]].asVector() * c.weights[k];
    } else {
        n = triNormal(vertices[tri[0]].asPoint(), vertices[tri[1]].asPoint(), vertices[tri[2]].asPoint()).asVector();
    }
    vxLinear::Vector const v = c.evaluate(vertices, m_mesh.getTriangles()) - p;
    // With the surface at z = 1 and normal (0,0,1), p at z = 3 gives v = (0,0,-2) and dot -2, so
    // Outside; p at z = 0.5 gives +0.5, so Inside. A dot of exactly 0 counts as Inside.
    return vxLinear::dot(v, n) < 0.0 ? Outside : Inside;
}

// ---------------------------------------------------------------------------------------------
namespace {

struct RayScratch {
    VisitStamps vertices;
    VisitStamps triangles;
};

// One scratch per thread lets concurrent queries run without locking and keeps the stamp storage
// from call to call.
RayScratch& rayScratch() {
    thread_local RayScratch scratch;
    return scratch;
}

// The double-precision test of the ray (origin narrowed to float) against triangle t.
bool rayTriangle(CompactMesh const& mesh, int t, vxLinear::Line const& ray, double& rayT) {
    MeshVertex const* v = mesh.getVertices();
    MeshTriangle const& tri = mesh.getTriangles()[t];
    double const dir[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    float const origin[3] = {float(ray.origin.x), float(ray.origin.y), float(ray.origin.z)};
    double u, w;
    return intersectRayTriangle(dir, origin, &v[tri[0]].x, &v[tri[1]].x, &v[tri[2]].x, rayT, u, w);
}

vxLinear::Point rayPoint(vxLinear::Line const& ray, double t) {
    // The t of rayTriangle is measured from the narrowed origin, so the point must be evaluated
    // from that origin too; the double origin would shift it by the rounding difference.
    vxLinear::Line const fromFloat(vxLinear::Point(float(ray.origin.x), float(ray.origin.y), float(ray.origin.z)),
                                   ray.direction);
    return fromFloat.eval(t);
}

} // namespace

bool meshRayIntersect(CompactMesh const& mesh, Octree const& octree, MeshAdjTris const& adjTris,
                      Frustum const& frustum, vxLinear::PointFlt& hit, int* triangle) {
    vxOS::StopWatch watch;
    vxLinear::Line const ray = frustum.getRay();
    RayScratch& scratch = rayScratch();
    scratch.vertices.ensureSize(mesh.getNumVertices());
    scratch.triangles.ensureSize(mesh.getNumTriangles());
    int bestTriangle = -1;
    double bestT = DBL_MAX;
    // The walk does not stop at the first hit: a triangle around a leaf's vertex can reach out of
    // that leaf, so a later leaf may still give a smaller t.
    for (OctreeIntersectIt it(octree, frustum); it.valid(); it.next()) {
        int const leaf = it.get().getLeafIndex();
        int const* verts = octree.getLeafVertices(leaf);
        int const nv = octree.getLeafNumVertices(leaf);
        for (int k = 0; k < nv; ++k) {
            int const v = verts[k];
            // The range check comes first, so a vertex without adjacency data is neither marked
            // nor looked up.
            if (v >= adjTris.numVertices() || !scratch.vertices.testAndMark(v)) continue;
            int const* fan = adjTris.triIndices(v);
            int const nt = adjTris.numTris(v);
            for (int j = 0; j < nt; ++j) {
                int const t = fan[j];
                // A triangle can be reached through each of its three corners; the stamp lets only
                // the first arrival run the intersection test.
                if (!scratch.triangles.testAndMark(t)) continue;
                double rayT;
                // For accepted t values 5, 2, 2 the second triangle wins, because an equal t does
                // not replace the best.
                if (rayTriangle(mesh, t, ray, rayT) && rayT > vxLinear::epsilonTol && rayT < bestT) {
                    bestT = rayT;
                    bestTriangle = t;
                }
            }
        }
    }
    // Both stamp sets move on before either return, so a miss also leaves them ready for the next
    // query on this thread.
    scratch.vertices.advance();
    scratch.triangles.advance();
    if (bestTriangle < 0) {
        debugChannel().print("meshRayIntersect:  no intersection %f s\n", watch.stop());
        return false;
    }
    vxLinear::Point const q = rayPoint(ray, bestT);
    hit = vxLinear::PointFlt(float(q.x), float(q.y), float(q.z));
    if (triangle) *triangle = bestTriangle;
    debugChannel().print("meshRayIntersect:  (%f,%f,%f) %f s\n", hit.x, hit.y, hit.z, watch.stop());
    return true;
}

bool meshRayTriIntersect(CompactMesh const& mesh, int t, vxLinear::Line const& ray, vxLinear::PointFlt& hit) {
    double rayT;
    if (!rayTriangle(mesh, t, ray, rayT)) return false;
    vxLinear::Point const q = rayPoint(ray, rayT);
    hit = vxLinear::PointFlt(float(q.x), float(q.y), float(q.z));
    return true;
}

bool meshRayTriIntersect(CompactMesh const& mesh, int t, vxLinear::Line const& ray, vxLinear::Point& hit) {
    // The result passes through single precision, so the double point carries no more accuracy
    // than the float overload gives.
    vxLinear::PointFlt h;
    if (!meshRayTriIntersect(mesh, t, ray, h)) return false;
    hit = vxLinear::Point(h.x, h.y, h.z);
    return true;
}

} // namespace vxGeom
