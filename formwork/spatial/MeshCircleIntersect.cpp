/*
 * Finds where a circle crosses a mesh by cutting the circle into twelve chords and querying the
 * octree with a cube around each. Triangles listed in the leaves found are intersected with the
 * circle as infinite planes first, then each crossing is checked against the triangle itself. The
 * visit stamps and the octree iterator live in the shared implementation object and are reused
 * from query to query.
 */
#include "formwork/spatial/MeshCircleIntersect.h"

#include <cmath>

#include "bedrock/Matrix.h"
#include "formwork/spatial/OctreeIterators.h"
#include "formwork/spatial/Predicates.h"
#include "formwork/spatial/VisitStamps.h"
#include "lattix/MeshCoord.h"

namespace vxGeom {

class CircleIntersectImpl : public vx::ImplBase {
  public:
    CircleIntersectImpl(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris, double tolerance)
        : mesh(mesh), octree(octree), octreeTris(octreeTris), tolerance(tolerance), it(octree) {}

    CompactMesh const& mesh;
    Octree const& octree;
    OctreeTris const& octreeTris;
    double tolerance;
    VisitStamps stamps;
    OctreeBBoxIntersectIt it;
};

MeshCircleIntersect::MeshCircleIntersect(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris,
                                         double tolerance)
    : m_impl(new CircleIntersectImpl(mesh, octree, octreeTris, tolerance)), m_owns(true) {}

MeshCircleIntersect::MeshCircleIntersect(MeshCircleIntersect const& o) : m_impl(o.m_impl), m_owns(false) {}

MeshCircleIntersect::~MeshCircleIntersect() {
    if (m_owns) delete m_impl;
}

void MeshCircleIntersect::operator()(vxLinear::Plane const& circle, double radius, vx::vector<vxLinear::Point>& out) {
    CircleIntersectImpl& impl = *m_impl;
    MeshVertex const* vertices = impl.mesh.getVertices();
    MeshTriangle const* triangles = impl.mesh.getTriangles();
    int const numTris = impl.mesh.getNumTriangles();
    int const numLeaves = impl.octreeTris.getNumLeaves();
    impl.stamps.ensureSize(numTris);
    // Starts a new round of marks for this query, after the stamps have room for every triangle.
    impl.stamps.advance();

    vxLinear::Point const& centre = circle.point;
    vxLinear::Vector const axis(circle.normal);
    // A vector of length radius in the circle's plane; rotating it by 30 degree steps gives the
    // chord ends, and step 12 closes the circle.
    vxLinear::Vector const v = vxLinear::orthogonalVector(axis).normalized() * radius;
    vxLinear::Point previous = centre + v;
    for (int i = 1; i <= 12; ++i) {
        vxLinear::Point const next =
            centre + vxLinear::AffineMatrix::rotation(axis, 2.0 * M_PI * i / 12.0).transform(v);
        BoundingBox box{vxLinear::PointFlt(previous), vxLinear::PointFlt(next)};
        // The arc bulges past its chord: at radius 1 the chord is about 0.518 long and the bulge
        // about 0.034. A box around the two ends can be flat and miss it.
        box.extendToCube();
        previous = next;
        for (impl.it.reset(box); impl.it.valid(); impl.it.next()) {
            int const leaf = impl.it.get().getLeafIndex();
            if (leaf < 0 || leaf >= numLeaves) continue;
            int const* tris = impl.octreeTris.firstTri(leaf);
            for (int k = 0; k < impl.octreeTris.numTris(leaf); ++k) {
                int const t = tris[k];
                // The range test comes first because the stamps are sized for numTris. A triangle
                // listed in several leaves or met by several chords passes only once.
                if (t >= numTris || !impl.stamps.testAndMark(t)) continue;
                vxLinear::Point const p0 = vertices[triangles[t][0]].asPoint();
                vxLinear::Plane const plane(p0, triNormal(p0, vertices[triangles[t][1]].asPoint(),
                                                          vertices[triangles[t][2]].asPoint()));
                vxLinear::Point crossings[2];
                // Gives at most two points, on the triangle's unbounded plane, so they may lie
                // outside the triangle.
                int const n = circlePlaneIntersect(circle, radius, plane, crossings);
                for (int c = 0; c < n; ++c) {
                    MeshCoord coord;
                    if (!coord.project(vertices, triangles, t, crossings[c])) continue;
                    // The coordinate is turned back into a point on the triangle; a crossing
                    // farther than the tolerance from that point is dropped.
                    if (vxLinear::equivalent(coord.evaluate(vertices, triangles), crossings[c], impl.tolerance))
                        out.push_back(crossings[c]);
                }
            }
        }
    }
}

} // namespace vxGeom
