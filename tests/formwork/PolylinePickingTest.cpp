// Picking polylines with rays, cutting them with planes, closest points, seam resolution and
// transforms.

#include <gtest/gtest.h>

#include <cmath>

#include "formwork/PolylineTestUtil.h"
#include "formwork/planar/PolylinePicking.h"

using namespace vxGeom;
using polylinetest::polyline;
using vxLinear::ParamLine;
using vxLinear::Point;
using vxLinear::Vector;

TEST(PolylinePick, RayThroughASharedVertexAndTies) {
    Polyline p = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0.0, 5.0);
    PolylineIntersectPt pick(p);
    double r = 0, t = 0;
    // Down the z axis through vertex 1.
    ASSERT_TRUE(pick.intersect(ParamLine(Point(1, 0, 5), Vector(0, 0, -1)), r, t));
    EXPECT_DOUBLE_EQ(t, 5.0);
    EXPECT_DOUBLE_EQ(r, 5.0);
    // Through the middle of the first segment.
    ASSERT_TRUE(pick.intersect(ParamLine(Point(0.25, 0, 5), Vector(0, 0, -2)), r, t));
    EXPECT_DOUBLE_EQ(t, 1.25);
    EXPECT_DOUBLE_EQ(r, 2.5);

    // Two candidates at the same distance: the one nearer the ray's origin wins.
    Polyline both = polyline({{-1, 0, 4}, {1, 0, 4}, {1, 0, 8}, {-1, 0, 8}});
    PolylineIntersectPt pb(both);
    ASSERT_TRUE(pb.intersect(ParamLine(Point(0, 0, 0), Vector(0, 0, 1)), r, t));
    EXPECT_DOUBLE_EQ(r, 4.0);
    EXPECT_DOUBLE_EQ(t, 0.5);
}

TEST(PolylinePick, MissesFiltersAndDistanceLimit) {
    Polyline p = polyline({{0, 0, 0}, {1, 0, 0}});
    PolylineIntersectPt pick(p);
    double r = 0, t = 0;
    ParamLine const away(Point(0.5, 3, 1), Vector(0, 0, -1));   // passes 3 units beside the segment
    EXPECT_TRUE(pick.intersect(away, r, t));                      // no limit: the nearest candidate
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_FALSE(pick.intersect(away, r, t, 1.0));                // a limit: a miss
    EXPECT_TRUE(pick.intersect(away, r, t, 3.5));

    // Everything behind the origin.
    ParamLine const behind(Point(0.5, 0, -1), Vector(0, 0, -1));
    EXPECT_TRUE(pick.intersect(behind, false, r, t));
    EXPECT_FALSE(pick.intersect(behind, true, r, t));

    // A view that holds only x < 0.25 (a projection scaled so that x' = 8x - 1).
    vxLinear::ProjMatrix view;
    view.e[0] = 8.0;
    view.e[12] = -1.0;
    view.e[5] = 0.01;
    view.e[10] = 0.01;
    EXPECT_FALSE(pick.intersect(ParamLine(Point(0.8, 0, 1), Vector(0, 0, -1)), view, r, t));
    EXPECT_TRUE(pick.intersect(ParamLine(Point(0.1, 0, 1), Vector(0, 0, -1)), view, r, t));
    EXPECT_NEAR(t, 0.1, 1e-12);

    // A ray parallel to a segment offers the end nearer the ray's origin.
    Polyline line = polyline({{0, 1, 0}, {0, 1, 10}});
    PolylineIntersectPt pl(line);
    ASSERT_TRUE(pl.intersect(ParamLine(Point(0, 0, 12), Vector(0, 0, 1)), r, t));
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_DOUBLE_EQ(r, -2.0);

    Polyline single = polyline({{0, 0, 0}});
    PolylineIntersectPt ps(single);
    EXPECT_FALSE(ps.intersect(away, r, t));
}

TEST(PolylinePick, PlaneCut) {
    Polyline p = polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    PolylineIntersectPt pick(p);
    double t = 0;
    Point q;
    // x = 1 crosses the first and the last segment; the one nearer the plane's point wins.
    vxLinear::Plane const plane(Point(1, 1.8, 0), vxLinear::Normal(1, 0, 0));
    ASSERT_TRUE(pick.intersect(plane, t, q));
    EXPECT_DOUBLE_EQ(t, 2.5);
    EXPECT_EQ(q, Point(1, 2, 0));
    // With a line to measure against.
    vxLinear::Line const near0(Point(0, -1, 0), Vector(1, 0, 0));
    ASSERT_TRUE(pick.intersect(plane, t, q, &near0));
    EXPECT_DOUBLE_EQ(t, 0.5);
    // No crossing within a segment.
    EXPECT_FALSE(pick.intersect(vxLinear::Plane(Point(5, 0, 0), vxLinear::Normal(1, 0, 0)), t, q));
}

TEST(PolylineProject, ClosestPointsAndSeam) {
    Polyline p = polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    PolylineProjectPt proj(p);
    Point c;
    double d = 0;
    EXPECT_DOUBLE_EQ(proj.project(Point(1, 1, 0), c, d), 0.5);   // tie between segments: the first
    EXPECT_EQ(c, Point(1, 0, 0));
    EXPECT_DOUBLE_EQ(d, 1.0);
    EXPECT_DOUBLE_EQ(proj.project(Point(2, 5, 0), c), 2.0);       // beyond the end: the last vertex
    EXPECT_EQ(c, Point(2, 2, 0));
    Polyline single = polyline({{0, 0, 0}});
    EXPECT_EQ(PolylineProjectPt(single).project(Point(1, 1, 1)), -1.0);

    Polyline closed = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, 0.0, 2.5);
    PolylineProjectPt seam(closed);
    double a = 0, b = 9;
    EXPECT_TRUE(seam.adjust(a, b));
    EXPECT_EQ(a, 10.0);
    a = 3, b = 4;
    EXPECT_FALSE(seam.adjust(a, b));
    a = 2, b = 0;
    EXPECT_TRUE(seam.adjust(a, b));
    EXPECT_EQ(b, 0.0);
    a = 5, b = 10;
    EXPECT_TRUE(seam.adjust(a, b));   // equally far: the end
    EXPECT_EQ(b, 10.0);
    EXPECT_FALSE(proj.adjust(a, b));   // open
}

namespace {
struct ModifiedCounter {
    int count = 0;
    void onModified(Polyline const*) { ++count; }
};
} // namespace

TEST(PolylineTransform, MovesPositionsKeepsParameters) {
    Polyline p = polyline({{0, 0, 0}, {1, 0, 0}}, 3.0, 4.0);
    ModifiedCounter counter;
    p.modifiedSignal().connect(&counter, &ModifiedCounter::onModified);
    polylineTransform(p, vxLinear::AffineMatrix::translation(Vector(1, 2, 3)));
    EXPECT_EQ(p.getVertex(1), Point(2, 2, 3));
    EXPECT_EQ(p.getParameter(1), 7.0);
    EXPECT_EQ(counter.count, 1);
}
