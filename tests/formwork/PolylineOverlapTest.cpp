// Polyline overlap: identical and reversed polylines, distant boxes, a parallel offset with its
// gap and area, a stretch that leaves and returns, and snapping to the domain ends.

#include <gtest/gtest.h>

#include <cmath>

#include "formwork/PolylineTestUtil.h"
#include "formwork/planar/PolylineOverlap.h"

using namespace vxGeom;
using polylinetest::polyline;
using vxLinear::Point;
using vxLinear::Range1d;

namespace {

struct Result {
    bool found = false;
    Range1d a, b;
    double area = -1, gap = -1, length = -1;
    bool reversed = false;
};

Result run(Polyline const& a, Polyline const& b, double tol, double snap = 0.0, bool directional = false) {
    Result r;
    r.found = overlap(a, b, tol, snap, directional, r.a, r.b, r.area, r.gap, r.length, r.reversed);
    return r;
}

// A straight polyline along x from 0 to `length` with n segments, at height y, parameters 0..n.
Polyline straight(double length, int n, double y = 0.0) {
    Polyline p;
    for (int i = 0; i <= n; ++i) p.appendVertex(Point(length * i / n, y, 0), double(i));
    return p;
}

} // namespace

TEST(PolylineOverlap, IdenticalAndReversedPolylines) {
    Polyline const a = straight(10, 5);
    Result r = run(a, a, 0.1);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.a, Range1d(0, 5));
    EXPECT_EQ(r.b, Range1d(0, 5));
    EXPECT_NEAR(r.area, 0.0, 1e-12);
    EXPECT_NEAR(r.gap, 0.0, 1e-12);
    EXPECT_NEAR(r.length, 10.0, 1e-12);
    EXPECT_FALSE(r.reversed);

    // B runs the other way (its parameters grow from x = 10 to x = 0).
    Polyline b;
    for (int i = 0; i <= 5; ++i) b.appendVertex(Point(10 - 2.0 * i, 0, 0), double(i));
    for (bool directional : {false, true}) {
        Result rb = run(a, b, 0.1, 0.0, directional);
        ASSERT_TRUE(rb.found);
        EXPECT_TRUE(rb.reversed);
        EXPECT_NEAR(rb.length, 10.0, 1e-12);
        EXPECT_EQ(rb.b, Range1d(0, 5));
    }
}

TEST(PolylineOverlap, DistantBoxesAndParallelOffset) {
    EXPECT_FALSE(run(straight(10, 5), straight(10, 5, 1.0), 0.5).found);

    Polyline const a = straight(10, 4);
    Polyline const b = straight(10, 7, 0.05);   // half the tolerance away, other vertex spacing
    Result r = run(a, b, 0.1);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.gap, 0.05, 1e-9);
    EXPECT_NEAR(r.area, 0.05 * 10, 1e-9);
    EXPECT_NEAR(r.length, 10.0, 1e-9);
    EXPECT_NEAR(r.a.lo, 0.0, 1e-9);
    EXPECT_NEAR(r.a.hi, 4.0, 1e-9);
}

TEST(PolylineOverlap, LongestStretchWinsAndSnapReachesTheEnd) {
    // B follows A for x in [0, 3], leaves for x in (3, 6) (more than a tenth of its domain), and
    // follows again for x in [6, 10].
    Polyline const a = straight(10, 10);
    Polyline b;
    for (int x = 0; x <= 10; ++x) b.appendVertex(Point(x, (x > 3 && x < 6) ? 2.0 : 0.0, 0), double(x));
    Result r = run(a, b, 0.1);
    ASSERT_TRUE(r.found);
    // The slanted return enters the tolerance just before x = 6.
    EXPECT_NEAR(r.b.lo, 6.0, 0.05);
    EXPECT_NEAR(r.b.hi, 10.0, 1e-9);
    EXPECT_NEAR(r.length, 4.0, 0.06);
    EXPECT_GE(r.a.lo, 5.85);

    // A stops 0.05 short of B's end: reported up to B's domain end with a snap distance of 0.1.
    Polyline const shortA = polyline({{0, 0, 0}, {4.95, 0, 0}});
    Polyline const longB = straight(5, 5);
    Result s = run(shortA, longB, 0.1);
    ASSERT_TRUE(s.found);
    EXPECT_NEAR(s.b.hi, 4.95, 1e-9);
    Result snapped = run(shortA, longB, 0.1, 0.1);
    ASSERT_TRUE(snapped.found);
    EXPECT_EQ(snapped.b.hi, 5.0);
}
