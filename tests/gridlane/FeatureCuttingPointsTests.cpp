// Feature-curve points on the working mesh: coordinates, points, their construction from local
// coordinates and the inverse bilinear map.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FeatureCurvePoints.h"
#include "MeshUtilities.h"
#include "lattix/TopoMesh.h"
#include "platform/TopoMeshFixtures.h"

using cc::TopoCoord;
using cc::TopoPoint;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

::testing::AssertionResult near(Point const& a, Point const& b, double tol = 1e-9) {
    // The tolerance is inclusive. A coordinate that is not a number makes the comparison false, so
    // it reports a failure instead of slipping through.
    if (vxLinear::distance(a, b) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// One skewed, non-planar quad with corners in loop order.
struct SkewQuad {
    TopoMesh mesh;
    std::vector<TopoMeshVertex> v;
    TopoMeshFace f;
    SkewQuad() {
        // Only corner 2 leaves the z = 0 plane, and opposite sides differ: corner 0 to 1 is (2,
        // 0.2, 0) while corner 3 to 2 is (2.8, 0.8, 0.4). Swapped parameters or corners therefore
        // change the evaluated point.
        Point const corners[4] = {Point(0, 0, 0), Point(2, 0.2, 0), Point(2.5, 1.8, 0.4), Point(-0.3, 1, 0)};
        for (Point const& p : corners) v.push_back(mesh.allocVertex(p));
        f = mesh.allocQuad(v[0], v[1], v[2], v[3]);
    }
    // The bilinear point of the corner order (0,0), (1,0), (1,1), (0,1).
    Point bilinear(double u, double w) const {
        // The points follow the face loop, so p2 belongs to (1,1) and p3 to (0,1). The weights sum
        // to 1, and at a corner one of them is 1 and the others are 0.
        Point const p0 = v[0]->point(), p1 = v[1]->point(), p2 = v[2]->point(), p3 = v[3]->point();
        return p0 * ((1 - u) * (1 - w)) + p1 * (u * (1 - w)) + p2 * (u * w) + p3 * ((1 - u) * w);
    }
};

} // namespace

TEST(FeatureCurvePoints, DefaultAndVertexPoints) {
    TopoPoint const none;
    EXPECT_EQ(none.type(), TopoPoint::ptUndefined);
    EXPECT_FALSE(none.vertex());
    EXPECT_FALSE(none.face());
    // The starting values differ from the expected -1 and 999, so the checks pass only if the call
    // writes all three outputs.
    int face = 0;
    float u = 0, v = 0;
    none.getOriginInfo(face, u, v);
    EXPECT_EQ(face, -1);
    EXPECT_EQ(u, 999.0f);
    EXPECT_EQ(v, 999.0f);

    TopoMesh mesh;
    TopoMeshVertex const vertex = mesh.allocVertex(Point(1, 2, 3));
    TopoPoint const p(vertex);
    EXPECT_EQ(p.type(), TopoPoint::ptVertex);
    EXPECT_EQ(int(p.type()), 1);
    EXPECT_EQ(p.vertex(), vertex);
    EXPECT_FALSE(p.face());
    int corners = 0;
    EXPECT_FALSE(p.face(corners));
    EXPECT_EQ(p.coord().bc(), Vector(0, 0, 0));
    EXPECT_FALSE(p.coord().quadFace);
    EXPECT_FALSE(p.coord().triCoord.face);
    EXPECT_EQ(p.pos(), Point(1, 2, 3));
    // The position is fixed when the point is built.
    mesh.setPoint(vertex, Point(5, 5, 5));
    // The point still reports the old position although its vertex now stands at (5, 5, 5); code
    // that moves vertices cannot count on existing points to follow.
    EXPECT_EQ(p.pos(), Point(1, 2, 3));
}

TEST(FeatureCurvePoints, CopiesKeepEveryField) {
    SkewQuad q;
    TopoPoint p(q.f, 0.25f, 0.75f, TopoPoint::ptFace);
    // The origin (0.5, 0.125) differs from the point's own coordinate (0.25, 0.75), so a copy that
    // mixes up the two pairs is caught. All four values are exact in binary, which allows the
    // exact comparisons below.
    p.setOriginInfo(7, 0.5f, 0.125f);
    TopoPoint const copy(p);
    TopoPoint assigned;
    assigned = p;
    // The cast gives both list elements the same pointer type; without it the element type of the
    // braced list cannot be deduced.
    for (TopoPoint const* c : {&copy, static_cast<TopoPoint const*>(&assigned)}) {
        int face = 0;
        float u = 0, v = 0;
        c->getOriginInfo(face, u, v);
        EXPECT_EQ(face, 7);
        EXPECT_EQ(u, 0.5f);
        EXPECT_EQ(v, 0.125f);
        EXPECT_EQ(c->type(), TopoPoint::ptFace);
        EXPECT_EQ(c->face(), q.f);
        EXPECT_EQ(c->pos(), p.pos());
        EXPECT_EQ(c->coord().u, 0.25f);
        EXPECT_EQ(c->coord().v, 0.75f);
    }
}

TEST(FeatureCurvePoints, CoordinatesAndTheirEvaluation) {
    SkewQuad q;
    TopoCoord const quad(q.f, 0.3f, 0.6f);
    int corners = 0;
    EXPECT_EQ(quad.face(corners), q.f);
    EXPECT_EQ(corners, 4);
    // The expected value must widen the float: double(0.3f) is about 1.2e-8 away from 0.3, which
    // would fail both this exact comparison and the 1e-12 tolerance below.
    EXPECT_EQ(quad.bc(), Vector(double(0.3f), double(0.6f), 0));
    EXPECT_FALSE(quad.triCoord.face);
    EXPECT_TRUE(near(quad.evaluate(), q.bilinear(double(0.3f), double(0.6f)), 1e-12));

    TopoMesh mesh;
    TopoMeshVertex const a = mesh.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const b = mesh.allocVertex(Point(4, 0, 0));
    TopoMeshVertex const c = mesh.allocVertex(Point(0, 2, 1));
    TopoMeshFace const t = mesh.allocTriangle(a, b, c);
    TopoCoord const tri(t, 0.5f, 0.25f, 0.25f);
    EXPECT_EQ(tri.face(corners), t);
    EXPECT_EQ(corners, 3);
    EXPECT_FALSE(tri.quadFace);
    EXPECT_EQ(tri.bc(), Vector(0.5, 0.25, 0.25));
    // The weights go to a, b and c in order: 0.25 * (4, 0, 0) + 0.25 * (0, 2, 1) = (1, 0.5, 0.25),
    // with a at the origin adding nothing.
    EXPECT_TRUE(near(tri.evaluate(), Point(1.0, 0.5, 0.25)));
    TopoPoint const p(t, 0.5f, 0.25f, 0.25f, TopoPoint::ptFace);
    EXPECT_TRUE(near(p.pos(), Point(1.0, 0.5, 0.25)));
}

TEST(FeatureCurvePoints, OnBoundaryFollowsTheSidesWithoutTwin) {
    // Two quads side by side: quad 0's side 1 (u = 1) is shared, its other sides lie on the boundary.
    TopoMesh mesh;
    topofix::Grid const g = topofix::makeGrid(mesh, 2, 1, false);
    TopoMeshFace const left = mesh.firstFace();
    // The side checks below depend on corner 0 being the grid's lower left vertex; with another
    // starting corner, u = 1 would name a different side.
    ASSERT_EQ(quadFaceVertex(left, 0), g.at(0, 0));
    EXPECT_FALSE(TopoCoord(left, 1.0f, 0.5f).isOnBoundary());
    EXPECT_TRUE(TopoCoord(left, 0.0f, 0.5f).isOnBoundary());
    EXPECT_TRUE(TopoCoord(left, 0.5f, 0.0f).isOnBoundary());
    EXPECT_TRUE(TopoCoord(left, 0.5f, 1.0f).isOnBoundary());
    // A coordinate 5e-6 short of 1 still counts as lying on the side, so the test for a side has a
    // tolerance.
    EXPECT_TRUE(TopoCoord(left, 0.5f, 0.999995f).isOnBoundary());
    EXPECT_FALSE(TopoCoord(left, 0.5f, 0.5f).isOnBoundary());
    TopoMesh single;
    topofix::makeGrid(single, 1, 1, false);
    // The same coordinate was inside the two-quad grid. Here no neighbour shares the side, so the
    // answer depends on the mesh as well as the numbers.
    EXPECT_TRUE(TopoCoord(single.firstFace(), 1.0f, 0.5f).isOnBoundary());

    // A triangle of a triangulated cell: side 0 (weight 2 = 0) on the boundary, side 1 shared.
    TopoMesh tris;
    topofix::makeGrid(tris, 1, 1, true);
    TopoMeshFace const lower = tris.firstFace();
    EXPECT_TRUE(TopoCoord(lower, 0.5f, 0.5f, 0.0f).isOnBoundary());
    // Edge 2 is the cell's diagonal, shared with the other triangle. It lies opposite corner 1, so
    // points on it have weight 1 = 0, as in the (0.5, 0, 0.5) check below.
    ASSERT_TRUE(triFaceEdge(lower, 2)->twin());
    EXPECT_TRUE(TopoCoord(lower, 0.0f, 0.5f, 0.5f).isOnBoundary());
    EXPECT_FALSE(TopoCoord(lower, 0.5f, 0.0f, 0.5f).isOnBoundary());
    EXPECT_FALSE(TopoCoord(lower, 0.3f, 0.3f, 0.4f).isOnBoundary());
    // A default coordinate has no face and must answer false without looking for one.
    EXPECT_FALSE(TopoCoord().isOnBoundary());
}

TEST(FeatureCurvePoints, CornerCoordinatesMakeVertexPoints) {
    SkewQuad q;
    float const corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        // The caller owns the returned point and deletes it. The checks are EXPECT, which carries
        // on after a failure, so the delete is still reached.
        TopoPoint* p = cc::makeQuadTopoPoint(q.f, corners[k][0], corners[k][1]);
        EXPECT_EQ(p->type(), TopoPoint::ptVertex) << k;
        EXPECT_EQ(p->vertex(), q.v[std::size_t(k)]) << k;
        EXPECT_EQ(p->pos(), q.v[std::size_t(k)]->point());
        delete p;
    }
    // Lying on a side is not enough to become a vertex point: this one is halfway between corners
    // 0 and 1, at (1, 0.1, 0), and keeps its face.
    TopoPoint* inside = cc::makeQuadTopoPoint(q.f, 0.5f, 0.0f);
    EXPECT_EQ(inside->type(), TopoPoint::ptFace);
    EXPECT_EQ(inside->face(), q.f);
    EXPECT_TRUE(near(inside->pos(), q.bilinear(0.5, 0.0)));
    delete inside;

    TopoMesh mesh;
    TopoMeshVertex const a = mesh.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const b = mesh.allocVertex(Point(1, 0, 0));
    TopoMeshVertex const c = mesh.allocVertex(Point(0, 1, 0));
    TopoMeshFace const t = mesh.allocTriangle(a, b, c);
    // A weight of 1e-7 on corner a is still treated as zero, so the point snaps to vertex b.
    TopoPoint* atB = cc::makeTriTopoPoint(t, 1e-7f, 1.0f, 0.0f);
    EXPECT_EQ(atB->type(), TopoPoint::ptVertex);
    EXPECT_EQ(atB->vertex(), b);
    delete atB;
    TopoPoint* mid = cc::makeTriTopoPoint(t, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(mid->type(), TopoPoint::ptFace);
    EXPECT_TRUE(near(mid->pos(), Point(0.5, 0, 0)));
    delete mid;
}

TEST(FeatureCurvePoints, InverseBilinearOnTheUnitSquare) {
    Point const c00(0, 0, 0), c10(1, 0, 0), c01(0, 1, 0), c11(1, 1, 0);
    // The last sample lies outside the square and must come back as (1.5, -0.25), so the result is
    // not clamped to 0..1. On this square c00 - c10 - c01 + c11 is zero, which removes the u * v
    // term; an inverse that divides by that term would fail here.
    double const samples[][2] = {{0.0, 0.0}, {1.0, 1.0}, {0.25, 0.75}, {0.9, 0.1}, {0.5, 0.5}, {1.5, -0.25}};
    for (auto const& s : samples) {
        Vector const uv = cc::quadInverseBilinear(c00, c10, c01, c11, Point(s[0], s[1], 0));
        EXPECT_NEAR(uv.x, s[0], 1e-7) << s[0] << ", " << s[1];
        EXPECT_NEAR(uv.y, s[1], 1e-7) << s[0] << ", " << s[1];
        EXPECT_EQ(uv.z, 0.0);
    }
}

TEST(FeatureCurvePoints, InverseBilinearUndoesTheBilinearMap) {
    // A general quad (not a parallelogram), and one stretched so that the other role of the two
    // sides is taken; corners passed in row order (face corners 0, 1, 3, 2).
    SkewQuad q;
    // In the second quad the first side (0.3, 3) runs mostly along y and the other (1, 0) along x,
    // which also reverses the orientation. Neither quad is a parallelogram: c[0] - c[1] - c[2] +
    // c[3] is (0.8, 0.6, 0.4) for the first and (0.1, -0.4, 0) for the second.
    Point const corners[2][4] = {
        {q.v[0]->point(), q.v[1]->point(), q.v[3]->point(), q.v[2]->point()},
        {Point(0, 0, 0), Point(0.3, 3, 0), Point(1, 0, 0), Point(1.4, 2.6, 0)},
    };
    for (auto const& c : corners) {
        for (double u : {0.1, 0.5, 0.8})
            for (double w : {0.2, 0.5, 0.9}) {
                // In row order c[2] is the (0,1) corner and c[3] the (1,1) corner, so the last two
                // weights are exchanged compared with SkewQuad::bilinear.
                Point const x = c[0] * ((1 - u) * (1 - w)) + c[1] * (u * (1 - w)) + c[2] * ((1 - u) * w) + c[3] * (u * w);
                Vector const uv = cc::quadInverseBilinear(c[0], c[1], c[2], c[3], x);
                // The tolerance is on the parameter, not on a distance: along a side 3 units long,
                // 2e-4 amounts to about 6e-4 units.
                EXPECT_NEAR(uv.x, u, 2e-4) << u << ", " << w;
                EXPECT_NEAR(uv.y, w, 2e-4) << u << ", " << w;
            }
    }
}
