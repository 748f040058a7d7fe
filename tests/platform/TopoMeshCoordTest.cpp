// Corner weights and classified locations on a half-edge mesh.

#include <gtest/gtest.h>

#include "TopoMeshFixtures.h"
#include "lattix/TopoMeshCoord.h"

using namespace topofix;
using vxGeom::MeshCoordBase;
using vxGeom::TopoMeshCoord;
using vxGeom::TopoMeshPoint;

namespace {
constexpr double kTol = 1e-12;
void expectWeights(MeshCoordBase const& c, double w0, double w1, double w2) {
    EXPECT_NEAR(c.weights[0], w0, kTol);
    EXPECT_NEAR(c.weights[1], w1, kTol);
    EXPECT_NEAR(c.weights[2], w2, kTol);
}
} // namespace

TEST(MeshCoordBaseTest, WeightsFromPointAndNearestPoint) {
    Point const p0(0, 0, 0), p1(2, 0, 0), p2(0, 2, 0);
    MeshCoordBase c;
    // A point above the plane gets the weights of its foot; outside points get negative ones.
    ASSERT_TRUE(c.setFromPointBase(p0, p1, p2, Point(0.5, 0.5, 3)));
    expectWeights(c, 0.5, 0.25, 0.25);
    ASSERT_TRUE(c.setFromPointBase(p0, p1, p2, Point(3, 0, 0)));
    expectWeights(c, -0.5, 1.5, 0.0);
    EXPECT_EQ(c.evaluateBase(p0, p1, p2), Point(3, 0, 0));

    // The nearest point clamps to the triangle: a corner region, a side region, the inside.
    struct Case {
        Point q;
        double w0, w1, w2;
    } const cases[] = {
        {Point(-1, -1, 0), 1, 0, 0},   {Point(5, -1, 0), 0, 1, 0},     {Point(1, -3, 2), 0.5, 0.5, 0},
        {Point(2, 2, 0), 0, 0.5, 0.5}, {Point(-4, 1, 0), 0.5, 0, 0.5}, {Point(0.5, 0.5, -1), 0.5, 0.25, 0.25},
    };
    for (auto const& tc : cases) {
        ASSERT_TRUE(c.projectBase(p0, p1, p2, tc.q));
        expectWeights(c, tc.w0, tc.w1, tc.w2);
    }

    // A triangle without area refuses and keeps the weights.
    MeshCoordBase keep(0.2, 0.3, 0.5);
    EXPECT_FALSE(keep.setFromPointBase(p0, p1, Point(4, 0, 0), Point(1, 1, 0)));
    EXPECT_FALSE(keep.projectBase(p0, p0, p0, Point(1, 1, 0)));
    expectWeights(keep, 0.2, 0.3, 0.5);
}

TEST(TopoMeshCoordTest, WeightsFollowTheFaceLoop) {
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex(Point(0, 0, 0)), b = m.allocVertex(Point(4, 0, 0)),
                   c = m.allocVertex(Point(0, 4, 0));
    // The loop starts at b: weight 0 belongs to b.
    TopoMeshFace const f = m.allocTriangle(b, c, a);
    TopoMeshCoord coord(f, 1, 0, 0);
    EXPECT_EQ(coord.evaluate(), b->point());
    ASSERT_TRUE(coord.setFromPoint(f, Point(1, 1, 7)));
    expectWeights(coord, 0.25, 0.25, 0.5);
    EXPECT_EQ(coord.face, f);
    ASSERT_TRUE(coord.project(f, Point(-1, -1, 0)));
    expectWeights(coord, 0, 0, 1);
    EXPECT_FALSE(coord.setFromPoint(TopoMeshFace(), Point(1, 1, 0)));
    EXPECT_EQ(coord.face, f);
    EXPECT_EQ(TopoMeshCoord().evaluate(), Point(0, 0, 0));
}

TEST(TopoMeshPointTest, ClassifiesCoordinatesWithinTolerance) {
    TopoMesh m;
    Grid const g = makeGrid(m, 1, 1, true);
    TopoMeshFace const lower = m.firstFace(); // (0,0) (1,0) (1,1)
    TopoMeshEdge const h0 = lower->edge();
    double const tol = 1e-3;
    struct Case {
        char const* name;
        double w0, w1, w2;
        TopoMeshPoint::Kind kind;
        TopoMeshVertex vertex;
        TopoMeshEdge edge;
        double t;
    } const cases[] = {
        {"corner", 1, 0, 0, TopoMeshPoint::AtVertex, g.at(0, 0), {}, 0},
        {"near corner", 0.0002, 0.9998, 0, TopoMeshPoint::AtVertex, g.at(1, 0), {}, 0},
        {"side", 0.75, 0.25, 0, TopoMeshPoint::OnEdge, {}, h0, 0.25},
        {"near side", 0.0005, 0.499, 0.5005, TopoMeshPoint::OnEdge, {}, h0->next(), 0.5005},
        {"inside", 0.5, 0.3, 0.2, TopoMeshPoint::InFace, {}, {}, 0},
    };
    for (auto const& tc : cases) {
        TopoMeshPoint const p(TopoMeshCoord(lower, tc.w0, tc.w1, tc.w2), tol);
        EXPECT_EQ(p.kind(), tc.kind) << tc.name;
        EXPECT_EQ(p.vertex(), tc.vertex) << tc.name;
        EXPECT_EQ(p.edge(), tc.edge) << tc.name;
        if (tc.kind == TopoMeshPoint::OnEdge) {
            EXPECT_NEAR(p.edgeParameter(), tc.t, 1e-9) << tc.name;
            double w0, w1;
            p.getEdgeWeights(w0, w1);
            EXPECT_NEAR(w0 + w1, 1.0, 1e-12) << tc.name;
        }
    }
    EXPECT_EQ(TopoMeshPoint(TopoMeshCoord(), tol).kind(), TopoMeshPoint::Undefined);
}

TEST(TopoMeshPointTest, AdjacencyEquivalenceAndBoundary) {
    TopoMesh m;
    Grid const g = makeGrid(m, 2, 1, true);
    TopoMeshEdge const diag = TopoMesh::findEdge(g.at(0, 0), g.at(1, 1)); // inner, in the upper triangle
    ASSERT_TRUE(diag && diag->twin());
    TopoMeshPoint const onDiag(diag, 0.25);
    TopoMeshPoint const onTwin(diag->twin(), 0.75);
    EXPECT_TRUE(onDiag.equivalent(onTwin));
    EXPECT_FALSE(onDiag.equivalent(TopoMeshPoint(diag, 0.5)));
    EXPECT_EQ(onDiag.position(), Point(0.25, 0.25, 0));
    EXPECT_FALSE(onDiag.onBoundary());

    // Snapping to an end within the tolerance.
    TopoMeshPoint const snapped(diag, 1e-7, 1e-6);
    EXPECT_EQ(snapped.kind(), TopoMeshPoint::AtVertex);
    EXPECT_EQ(snapped.vertex(), g.at(0, 0));
    EXPECT_TRUE(snapped.onBoundary());

    // A vertex point and a point inside a face around it share that face; far points share none.
    TopoMeshPoint const corner(g.at(1, 1));
    TopoMeshFace const upper = diag->face();
    TopoMeshPoint const inside(TopoMeshCoord(upper, 0.2, 0.3, 0.5), 1e-6);
    ASSERT_EQ(inside.kind(), TopoMeshPoint::InFace);
    EXPECT_EQ(corner.adjacent(inside), upper);
    EXPECT_EQ(onDiag.adjacent(inside), upper);
    TopoMeshPoint const farCorner(g.at(2, 0));
    EXPECT_FALSE(farCorner.adjacent(inside));
    // A vertex point's coordinate puts weight 1 on that corner.
    EXPECT_EQ(corner.coord().evaluate(), g.at(1, 1)->point());
}
