// Curve networks on half-edge meshes: conversion, extension, linking, crossings and trimming.
#include <gtest/gtest.h>

#include <map>

#include "CutTestSupport.h"
#include "TopoTestMeshes.h"

using namespace curvecut;

namespace {

constexpr double tol = 1e-6;

// A 4 by 4 grid of unit cells in z = 0, each split along its diagonal from (i, j) to (i+1, j+1).
struct GridNet : ::testing::Test {
    TopoMesh mesh;
    CurveList curves;
    GridNet() { topofix::makeGrid(mesh, 4, 4, true); }
    Curve& add(std::vector<Point> const& corners) {
        curves.push_back(curveThrough(mesh, corners, tol));
        return curves.back();
    }
};

bool holds(Curve const& c, TopoMeshPoint const* p) {
    return std::any_of(c.begin(), c.end(), [p](PointRef const& q) { return q.get() == p; });
}

TEST_F(GridNet, ConvertDropsRepeatsAndStartsANewCurveAtAJump) {
    std::deque<TopoMeshCoord> coords{TopoMeshCoord(),  // no face: dropped
                                     locate(mesh, Point(0.25, 0.75, 0)), locate(mesh, Point(0.25, 0.75, 0)),
                                     locate(mesh, Point(0.5, 0.5, 0)),   // on the cell's diagonal
                                     locate(mesh, Point(3.5, 3.25, 0)),  // far away: a new curve
                                     locate(mesh, Point(3.75, 3.5, 0))};
    MeshCurveTopology::convert(curves, coords, tol);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves.front().size(), 2u);
    EXPECT_EQ(curves.front().back()->kind(), TopoMeshPoint::OnEdge);
    EXPECT_EQ(curves.back().size(), 2u);
    EXPECT_EQ(curves.back().front()->kind(), TopoMeshPoint::InFace);
}

TEST_F(GridNet, LinkingClosesLoopsDropsPointCurvesAndJoinsEnds) {
    // A two-point curve whose ends coincide, a closed loop, and two open curves meeting end to end.
    curves.push_back({pointAt(mesh, Point(2, 2, 0), tol), pointAt(mesh, Point(2, 2, 0), tol)});
    Curve& loop = add({{0.2, 0.1, 0}, {0.9, 0.1, 0}, {0.9, 0.8, 0}, {0.2, 0.1, 0}});
    Curve& left = add({{0, 3.5, 0}, {1.5, 3.5, 0}});
    Curve& right = add({{1.5, 3.5, 0}, {4, 3.5, 0}});
    MeshCurveTopology net(mesh, curves, tol);
    EXPECT_EQ(curves.size(), 3u);
    EXPECT_TRUE(consistent(net));
    EXPECT_EQ(loop.front().get(), loop.back().get());
    EXPECT_EQ(net.getIPoint(loop.front())->getDegree(), 2);
    EXPECT_EQ(left.back().get(), right.front().get());
    EXPECT_EQ(net.getIPoint(left.back())->getDegree(), 2);
    EXPECT_EQ(net.getIPoints().size(), 4u);  // the loop's, the joint and two open ends
}

TEST_F(GridNet, OfTwoCurvesStartingAlongOneSegmentTheEarlierGoes) {
    add({{0, 0.5, 0}, {0.3, 0.5, 0}, {0.3, 2.5, 0}});
    Curve& later = add({{0, 0.5, 0}, {0.3, 0.5, 0}, {3.7, 0.5, 0}});
    std::size_t const laterSize = later.size();
    MeshCurveTopology net(mesh, curves, tol);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves.front().size(), laterSize);
}

TEST_F(GridNet, CurvesCrossingInsideAFaceShareOneInsertedPoint) {
    Curve& h = add({{0, 1.3, 0}, {4, 1.3, 0}});
    Curve& v = add({{1.6, 0, 0}, {1.6, 4, 0}});
    std::size_t const hSize = h.size(), vSize = v.size();
    MeshCurveTopology net(mesh, curves, tol);
    EXPECT_TRUE(consistent(net));
    ASSERT_EQ(h.size(), hSize + 1);
    ASSERT_EQ(v.size(), vSize + 1);
    ASSERT_EQ(net.getIPoints().size(), 5u);
    int crossings = 0;
    for (auto const& [p, ip] : net.getIPoints()) {
        if (ip.getDegree() != 2) continue;
        ++crossings;
        EXPECT_TRUE(holds(h, p.get()) && holds(v, p.get()));
        EXPECT_TRUE(vxLinear::equivalent(p->position(), Point(1.6, 1.3, 0), 1e-9));
        EXPECT_EQ(p->kind(), TopoMeshPoint::InFace);
    }
    EXPECT_EQ(crossings, 1);
}

TEST_F(GridNet, ACrossingAtASegmentEndTakesThePlaceOfThatEnd) {
    Curve& h = add({{0, 1.3, 0}, {4, 1.3, 0}});
    Curve& v = add({{1.6, 0, 0}, {1.6, 1.3 + 1e-7, 0}});  // overshoots h by less than the tolerance
    std::size_t const vSize = v.size();
    MeshCurveTopology net(mesh, curves, tol);
    EXPECT_TRUE(consistent(net));
    EXPECT_EQ(v.size(), vSize);
    EXPECT_TRUE(holds(h, v.back().get()));
    EXPECT_EQ(net.getIPoint(v.back())->getDegree(), 2);
}

TEST_F(GridNet, ManyCurvesCrossingNearOnePointEachShareOnePoint) {
    // Lines through points near (1.66, 1.33) at different angles; every two cross once.
    std::vector<std::pair<double, double>> const lines{{0.1, 0.0}, {0.7, 0.01}, {-0.5, -0.02}, {2.5, 0.015},
                                                       {-1.7, 0.005}};
    for (auto [slope, offset] : lines) {
        Point const c(1.66 + offset, 1.33 - offset, 0);
        double const k = std::fabs(slope) > 1 ? 1.0 / std::fabs(slope) : 1.0;
        add({Point(c.x - 1.2 * k, c.y - 1.2 * k * slope, 0), Point(c.x + 1.2 * k, c.y + 1.2 * k * slope, 0)});
    }
    MeshCurveTopology net(mesh, curves, tol);
    EXPECT_TRUE(consistent(net));
    for (auto a = curves.begin(); a != curves.end(); ++a)
        for (auto b = std::next(a); b != curves.end(); ++b) {
            int shared = 0;
            for (PointRef const& p : *a) shared += holds(*b, p.get()) ? 1 : 0;
            EXPECT_EQ(shared, 1);
        }
    EXPECT_EQ(net.getIPoints().size(), 2 * lines.size() + lines.size() * (lines.size() - 1) / 2);
}

TEST_F(GridNet, ExtendMovesAnEndInsideAFaceToTheFaceEdgeUnlessAnotherEndIsThere) {
    add({{0, 1.3, 0}, {1.6, 1.3, 0}});
    MeshCurveTopology::extend(curves, tol);
    EXPECT_EQ(curves.front().back()->kind(), TopoMeshPoint::OnEdge);
    EXPECT_TRUE(vxLinear::equivalent(curves.front().back()->position(), Point(2, 1.3, 0), 1e-9));

    curves.clear();
    add({{0, 1.3, 0}, {1.6, 1.3, 0}});
    add({{1.6, 0, 0}, {1.6, 1.3, 0}});
    MeshCurveTopology::extend(curves, tol);
    for (Curve const& c : curves) {
        EXPECT_EQ(c.back()->kind(), TopoMeshPoint::InFace);
        EXPECT_TRUE(vxLinear::equivalent(c.back()->position(), Point(1.6, 1.3, 0), 1e-9));
    }
}

TEST_F(GridNet, TrimmingRemovesAnInteriorCurveAndCutsADanglingBranchBack) {
    add({{1.5, 1.2, 0}, {2.5, 1.2, 0}});  // both ends inside the mesh, crossing v
    Curve& h = add({{0, 1.3, 0}, {4, 1.3, 0}});
    Curve& v = add({{1.6, 0, 0}, {1.6, 2.5, 0}});  // from the boundary past h into the mesh
    MeshCurveTopology net(mesh, curves, tol);
    net.trimInteriorEndPoints();
    EXPECT_TRUE(consistent(net));
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_TRUE(holds(h, v.back().get()));
    EXPECT_TRUE(vxLinear::equivalent(v.back()->position(), Point(1.6, 1.3, 0), 1e-9));
    EXPECT_TRUE(vxLinear::equivalent(v.front()->position(), Point(1.6, 0, 0), 1e-9));  // boundary end kept
    EXPECT_EQ(net.getIPoints().size(), 4u);
}

TEST_F(GridNet, TrimmingFollowsAChainOfDanglingCurves) {
    // a runs from the boundary to an inner vertex where b starts; b ends inside the mesh. Once b
    // is trimmed away, a dangles at the inner vertex and goes too.
    add({{0, 2, 0}, {2, 2, 0}});
    add({{2, 2, 0}, {2.5, 2.7, 0}});
    MeshCurveTopology net(mesh, curves, tol);
    EXPECT_EQ(net.getIPoints().size(), 3u);
    net.trimInteriorEndPoints();
    EXPECT_TRUE(curves.empty());
    EXPECT_TRUE(net.getIPoints().empty());
}

} // namespace
