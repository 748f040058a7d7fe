// Segment boxes and decimation of polylines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "formwork/planar/PolylineDecimation.h"
#include "formwork/PolylineTestUtil.h"

using namespace vxGeom;
using polylinetest::polyline;
using vxLinear::Point;

TEST(PolylineBBoxCache, BoxesPerSegmentComputedOnce) {
    Polyline p = polyline({{0, 0, 0}, {2, 1, 0}, {1, 3, -1}});
    PolylineBBoxCache cache(p);
    EXPECT_EQ(cache.numBoxes(), 0);
    vxLinear::Range3d const& b0 = cache.getSegmentBBox(0);
    EXPECT_EQ(b0, vxLinear::Range3d(Point(0, 0, 0), Point(2, 1, 0)));
    EXPECT_EQ(cache.numBoxes(), 2);
    EXPECT_EQ(cache.getSegmentBBox(1), vxLinear::Range3d(Point(1, 1, -1), Point(2, 3, 0)));
    EXPECT_EQ(&cache.getSegmentBBox(0), &b0);   // reused, not rebuilt

    // Another polyline: its own boxes.
    Polyline q = polyline({{5, 5, 5}, {6, 6, 6}});
    cache.initialize(q);
    EXPECT_EQ(cache.getSegmentBBox(0), vxLinear::Range3d(Point(5, 5, 5), Point(6, 6, 6)));
    EXPECT_EQ(cache.numBoxes(), 1);
}

TEST(Decimate, StraightLinesReduceToTheirEnds) {
    for (int n : {3, 10, 57}) {
        Polyline p;
        for (int i = 0; i < n; ++i) p.appendVertex(Point(i * 0.5, i * 0.25, -i * 0.1), 10.0 + i);
        ASSERT_TRUE(decimate(p, 1e-6));
        ASSERT_EQ(p.numVertices(), 2);
        EXPECT_EQ(p.getParameter(0), 10.0);
        EXPECT_EQ(p.getParameter(1), 10.0 + n - 1);
    }
}

TEST(Decimate, ToleranceBoundariesAndTies) {
    Polyline two = polyline({{0, 0, 0}, {1, 0, 0}});
    EXPECT_TRUE(decimate(two, 1.0));
    EXPECT_EQ(two.numVertices(), 2);
    Polyline three = polyline({{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}});
    EXPECT_TRUE(decimate(three, 0.0));
    EXPECT_EQ(three.numVertices(), 3);

    // A zig-zag deviating by exactly the tolerance keeps every vertex.
    Polyline zig = polyline({{0, 0, 0}, {1, 0.25, 0}, {2, 0, 0}, {3, 0.25, 0}, {4, 0, 0}});
    EXPECT_TRUE(decimate(zig, 0.25));
    EXPECT_EQ(zig.numVertices(), 5);

    // A symmetric cap: both inner vertices have the same error; the lower index goes first, then
    // the other's error (now measured against the base) exceeds the tolerance.
    Polyline cap = polyline({{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}});
    EXPECT_TRUE(decimate(cap, 0.5));
    ASSERT_EQ(cap.numVertices(), 3);
    EXPECT_EQ(cap.getParameter(1), 2.0);
}

TEST(Decimate, ResultStaysWithinTheToleranceOfTheInput) {
    std::mt19937 rng(2);
    std::normal_distribution<double> noise(0.0, 0.05);
    Polyline p;
    for (int i = 0; i < 300; ++i) p.appendVertex(Point(i * 0.05, std::sin(i * 0.05) + noise(rng), 0.0));
    Polyline const input = p;
    double const tol = 0.2;
    ASSERT_TRUE(decimate(p, tol));
    EXPECT_LT(p.numVertices(), input.numVertices() / 4);
    // Every input vertex lies within the tolerance of the kept segment spanning it.
    int k = 0;
    for (int i = 0; i < input.numVertices(); ++i) {
        while (k + 1 < p.numVertices() - 1 && p.getParameter(k + 1) <= input.getParameter(i)) ++k;
        vxLinear::Line const line = vxLinear::Line::through(p.getVertex(k), p.getVertex(k + 1));
        EXPECT_LT(vxLinear::distance(input.getVertex(i), vxLinear::project(input.getVertex(i), line)), tol);
    }
}

TEST(Decimate, NonFiniteToleranceIsRefused) {
    for (double tol : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        Polyline p = polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}});
        EXPECT_FALSE(decimate(p, tol));
        EXPECT_EQ(p.numVertices(), 4);
    }
}
