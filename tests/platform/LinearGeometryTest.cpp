// Planes, lines, ranges and the segment helpers, mostly as tables of cases.

#include <gtest/gtest.h>

#include <cmath>

#include "bedrock/Geometry.h"

using namespace vxLinear;

// The normal is stored with unit length and d as minus its dot product with the point, so the
// signed distance is dot(normal, q) + d. Here the normal (0, 0, 2) becomes (0, 0, 1) and d is -2,
// and a point at z = 5 lies at 5 - 2 = 3.
TEST(LinearPlane, CoefficientsAndSignedDistance) {
    Plane p(Point(0, 0, 2), Normal(0, 0, 2));
    double c[4];
    p.getCoefficients(c);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(c[2], 1.0);
    EXPECT_EQ(c[3], -2.0);
    EXPECT_EQ(p.D(), -2.0);
    EXPECT_DOUBLE_EQ(p.signedDistance(Point(1, 1, 5)), 3.0);
    EXPECT_DOUBLE_EQ(p.signedDistance(Point(7, -3, 0)), -2.0);
    EXPECT_EQ(p.project(Point(1, 1, 5)), Point(1, 1, 2));

    // Editing the point needs calculateD.
    p.point = Point(0, 0, 3);
    p.calculateD();
    // d is now -3, so z = 5 lies at distance 2; with the former d of -2 it would be 3.
    EXPECT_DOUBLE_EQ(p.signedDistance(Point(0, 0, 5)), 2.0);

    // From coefficients: normal normalised, d scaled, point nearest the origin.
    Plane q(0, 0, 2, -4);
    // Dividing (0, 0, 2, -4) by the normal's length 2 gives (0, 0, 1, -2), the plane z = 2.
    EXPECT_EQ(q.normal, Normal(0, 0, 1));
    EXPECT_DOUBLE_EQ(q.d, -2.0);
    EXPECT_EQ(q.point, Point(0, 0, 2));
    Plane r(1, 1, 0, -2);
    // The normal's length is the square root of 2, which has no exact double, so this check needs
    // a tolerance where the ones above compare exactly.
    EXPECT_NEAR(r.signedDistance(Point(1, 1, 9)), 0.0, 1e-15);

    // A plane without a normal puts nothing above it.
    Plane bad(Point(1, 1, 1), Normal(0, 0, 0));
    EXPECT_FALSE(bad.isValid());
    // With a zero normal the distance is 0 for any point, which keeps later comparisons free of
    // NaN.
    EXPECT_EQ(bad.signedDistance(Point(5, 5, 5)), 0.0);
}

// The distance has to exceed the tolerance strictly. At z = 1.5 the distance is exactly 0.5, so a
// tolerance of 0.5 gives false and 0.4 gives true; a point on the plane is not above it even at
// tolerance 0.
TEST(LinearPlane, IsAboveExcludesPointsWithinTolerance) {
    Plane p(Point(0, 0, 1), Normal(0, 0, 1));
    struct Case {
        double z, tol;
        bool above;
    };
    Case const cases[] = {
        {2.0, 1e-9, true}, {1.0, 1e-9, false}, {1.0 + 5e-10, 1e-9, false}, {1.0 + 2e-9, 1e-9, true},
        {0.0, 1e-9, false}, {1.5, 0.5, false}, {1.5, 0.4, true}, {1.0, 0.0, false},
    };
    for (auto const& c : cases) EXPECT_EQ(isAbove(Point(3, -4, c.z), p, c.tol), c.above) << c.z << " " << c.tol;
    // The distance to a plane without a normal is 0, which cannot exceed the tolerance however
    // high the point is.
    EXPECT_FALSE(isAbove(Point(0, 0, 100), Plane(Point(), Normal(0, 0, 0))));
}

// The line is checked by its properties rather than by fixed coordinates: a unit direction
// perpendicular to both normals, and points at several parameters that lie on both planes.
TEST(LinearPlane, TwoPlanesMeetInALineOnBoth) {
    struct Case {
        Plane a, b;
    };
    Case const cases[] = {
        {Plane(Point(0, 0, 0), Normal(0, 0, 1)), Plane(Point(0, 0, 0), Normal(1, 0, 0))},
        {Plane(Point(1, 2, 3), Normal(0, 0, 1)), Plane(Point(-4, 0, 0), Normal(1, 1, 0))},
        {Plane(Point(5, 5, 5), Normal(1, 2, 3)), Plane(Point(-1, 0, 2), Normal(-3, 1, 0.5))},
        {Plane(Point(0, 0, 0), Normal(0, 0, 1)), Plane(Point(0, 0, 10), Normal(1e-4, 0, 1))}, // shallow angle
    };
    for (auto const& c : cases) {
        auto line = intersect(c.a, c.b);
        // The test stops here if there is no line, because the checks below read through the
        // optional.
        ASSERT_TRUE(line.has_value());
        EXPECT_NEAR(line->direction.length(), 1.0, 1e-15);
        EXPECT_NEAR(dot(line->direction, c.a.normal), 0.0, 1e-12);
        EXPECT_NEAR(dot(line->direction, c.b.normal), 0.0, 1e-12);
        // Rounding error grows with the distance from the plane's point, so the tolerance grows
        // too. In the shallow case z = 0 meets 1e-4 x + z = 10 at x = 1e5, and 1e-12 becomes about
        // 1e-7.
        double scale = 1.0 + (line->origin - c.a.point).length();
        for (double t : {-3.0, 0.0, 2.5}) {
            EXPECT_NEAR(c.a.signedDistance(line->eval(t)), 0.0, 1e-12 * scale);
            EXPECT_NEAR(c.b.signedDistance(line->eval(t)), 0.0, 1e-12 * scale);
        }
        // The origin is the line's point nearest the first plane's point.
        EXPECT_NEAR(dot(line->origin - c.a.point, line->direction), 0.0, 1e-12 * scale);
    }
}

// Equal normals, opposite normals, the same plane twice and a zero normal all lack a single line,
// and the empty optional is the only sign of it.
TEST(LinearPlane, ParallelPlanesGiveNoLine) {
    Plane a(Point(0, 0, 0), Normal(0, 0, 1));
    EXPECT_FALSE(intersect(a, Plane(Point(0, 0, 5), Normal(0, 0, 1))).has_value());
    EXPECT_FALSE(intersect(a, Plane(Point(0, 0, 5), Normal(0, 0, -1))).has_value());
    EXPECT_FALSE(intersect(a, a).has_value());
    EXPECT_FALSE(intersect(a, Plane(Point(), Normal(0, 0, 0))).has_value());
    // A slight tilt meets with the default tolerance but counts as parallel at a coarser one.
    Plane tilted(Point(0, 0, 1), Normal(1e-4, 0, 1));
    // The normals differ by an angle whose sine is about 1e-4, or 1e-8 squared. The default
    // tolerance still accepts that, while perpendicular2Tol takes the planes as parallel.
    EXPECT_TRUE(intersect(a, tilted).has_value());
    EXPECT_FALSE(intersect(a, tilted, perpendicular2Tol).has_value());
}

// The parameter counts in multiples of the direction: dot(p - origin, d) / dot(d, d). For (5, 3,
// 1) that is 8 / 4 = 2, and for the coordinate origin -2 / 4 = -0.5, since the line runs on both
// ways.
TEST(LinearLine, ProjectionsAndParameters) {
    ParamLine pl(Point(1, 1, 1), Vector(2, 0, 0));
    EXPECT_DOUBLE_EQ(projectParam(Point(5, 3, 1), pl), 2.0);
    EXPECT_DOUBLE_EQ(projectParam(Point(1, 9, 9), pl), 0.0);
    EXPECT_DOUBLE_EQ(projectParam(Point(0, 0, 0), pl), -0.5);
    EXPECT_EQ(project(Point(5, 3, 1), pl), Point(5, 1, 1));
    EXPECT_EQ(pl.eval(1.0), Point(3, 1, 1));

    Line l(Point(1, 1, 1), Vector(2, 0, 0)); // unit direction
    EXPECT_EQ(l.direction, Vector(1, 0, 0));
    EXPECT_EQ(project(Point(5, 3, 7), l), Point(5, 1, 1));
    // Line normalises its direction, so its parameter is a length: the foot at x = 5 is 4 away
    // from the origin at x = 1, where the ParamLine with direction (2, 0, 0) gives 2.
    EXPECT_DOUBLE_EQ(projectParam(Point(5, 3, 7), l), 4.0);

    // Degenerate lines: the origin, parameter 0.
    ParamLine zero(Point(1, 2, 3), Vector());
    // The squared length of the direction is 0 here, so the usual division would give 0 / 0.
    EXPECT_EQ(projectParam(Point(9, 9, 9), zero), 0.0);
    EXPECT_EQ(project(Point(9, 9, 9), Line(Point(1, 2, 3), Vector())), Point(1, 2, 3));
    EXPECT_FALSE(Line(Point(), Vector()).isValid());
}

// Each pair is intersected as given and again with unit directions through toLine(). Both must
// agree, so the answer does not hang on how long the direction vectors are.
TEST(LinearLine, LineLineIntersection) {
    struct Case {
        ParamLine a, b;
        bool meets;
        Point at;
    };
    Case const cases[] = {
        // Crossing lines, non-unit directions.
        {ParamLine(Point(0, 0, 0), Vector(2, 0, 0)), ParamLine(Point(1, -1, 0), Vector(0, 3, 0)), true, Point(1, 0, 0)},
        {ParamLine(Point(0, 0, 0), Vector(1, 1, 1)), ParamLine(Point(1, 0, 1), Vector(0, 1, 0)), true, Point(1, 1, 1)},
        // Skew by 1e-4: squared gap 1e-8 is within perpendicular2Tol; the midpoint is returned.
        {ParamLine(Point(0, 0, 0), Vector(1, 0, 0)), ParamLine(Point(0.5, -1, 1e-4), Vector(0, 1, 0)), true, Point(0.5, 0, 5e-5)},
        // Skew by 0.1: apart.
        {ParamLine(Point(0, 0, 0), Vector(1, 0, 0)), ParamLine(Point(0.5, -1, 0.1), Vector(0, 1, 0)), false, Point()},
        // Parallel and coincident: no single point.
        {ParamLine(Point(0, 0, 0), Vector(1, 0, 0)), ParamLine(Point(0, 1, 0), Vector(3, 0, 0)), false, Point()},
        {ParamLine(Point(0, 0, 0), Vector(1, 0, 0)), ParamLine(Point(2, 0, 0), Vector(-1, 0, 0)), false, Point()},
        // Nearly parallel: squared sine 1e-8 is below perpendicular2Tol.
        {ParamLine(Point(0, 0, 0), Vector(1, 0, 0)), ParamLine(Point(0, 0, 0), Vector(1, 1e-4, 0)), false, Point()},
        // Zero direction.
        {ParamLine(Point(0, 0, 0), Vector()), ParamLine(Point(0, 0, 0), Vector(0, 1, 0)), false, Point()},
    };
    for (auto const& c : cases) {
        auto p = intersect(c.a, c.b);
        // A mismatch ends the test here, so the optional below is only read when it holds a point.
        ASSERT_EQ(p.has_value(), c.meets) << c.b.origin.x << " " << c.b.origin.z;
        if (c.meets) {
            EXPECT_TRUE(equivalent(*p, c.at, 1e-12));
        }
        auto q = intersect(c.a.toLine(), c.b.toLine());
        ASSERT_EQ(q.has_value(), c.meets);
        if (c.meets) {
            EXPECT_TRUE(equivalent(*q, c.at, 1e-12));
        }
    }
    // The tolerance is the caller's: a larger one accepts the 0.1 gap.
    EXPECT_TRUE(intersect(ParamLine(Point(0, 0, 0), Vector(1, 0, 0)), ParamLine(Point(0.5, -1, 0.1), Vector(0, 1, 0)), 0.02));
}

// An empty range and a range of one value both have size 0, so only isEmpty() tells them apart. An
// empty range contains nothing, whatever the tolerance, and the first include() turns it into a
// single value.
TEST(LinearRange, Range1dBasics) {
    Range1d r;
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.size(), 0.0);
    EXPECT_FALSE(r.contains(0.0, 1.0));
    r.include(3.0);
    EXPECT_FALSE(r.isEmpty());
    EXPECT_EQ(r.size(), 0.0);
    r.include(-1.0);
    EXPECT_EQ(r, Range1d(-1, 3));
    EXPECT_EQ(r.size(), 4.0);
    EXPECT_EQ(r.middle(), 1.0);
    EXPECT_TRUE(r.contains(3.0));
    EXPECT_FALSE(r.contains(3.1));
    // 3.1 - 3.0 need not come out as exactly 0.1 in double, so the tolerance carries a little
    // slack.
    EXPECT_TRUE(r.contains(3.1, 0.1 + 1e-12));
    EXPECT_TRUE(r.contains(-1.05, 0.1));
    // The constructor keeps its arguments as given, so lo above hi means empty; spanning() orders
    // them instead.
    EXPECT_TRUE(Range1d(2, 1).isEmpty());
    EXPECT_EQ(Range1d::spanning(5, 2), Range1d(2, 5));
    // The distance is the gap between the facing ends, 3 - 1 = 2, in either argument order.
    // Overlapping ranges are 0 apart and an empty one is infinitely far away.
    EXPECT_EQ(distance(Range1d(0, 1), Range1d(3, 4)), 2.0);
    EXPECT_EQ(distance(Range1d(3, 4), Range1d(0, 1)), 2.0);
    EXPECT_EQ(distance(Range1d(0, 3), Range1d(1, 4)), 0.0);
    EXPECT_TRUE(std::isinf(distance(Range1d(), Range1d(0, 1))));
}

// The result runs from the larger lo to the smaller hi. When those two differ by no more than tol,
// in either direction, it shrinks to their midpoint: 1 and 1 + 5e-10 give the single value 1 +
// 2.5e-10. A larger gap gives an empty range.
TEST(LinearRange, Range1dIntersectionAtTolerance) {
    struct Case {
        Range1d a, b;
        double tol;
        bool empty;
        double lo, hi; // expected when not empty
    };
    Case const cases[] = {
        {{0, 2}, {1, 3}, 1e-9, false, 1, 2},               // overlap
        {{0, 2}, {0.5, 1}, 1e-9, false, 0.5, 1},           // containment
        {{0, 1}, {1, 2}, 1e-9, false, 1, 1},               // touching: one value, size 0
        {{0, 1}, {1 + 5e-10, 2}, 1e-9, false, 1 + 2.5e-10, 1 + 2.5e-10}, // gap within tol: midpoint
        {{0, 1}, {1 - 5e-10, 2}, 1e-9, false, 1 - 2.5e-10, 1 - 2.5e-10}, // overlap within tol: a point
        {{0, 1}, {1 + 2e-9, 2}, 1e-9, true, 0, 0},         // gap over tol
        {{0, 1}, {2, 3}, 0.5, true, 0, 0},
        {{0, 1}, {}, 1e-9, true, 0, 0},
    };
    for (auto const& c : cases) {
        Range1d r = intersect(c.a, c.b, c.tol);
        ASSERT_EQ(r.isEmpty(), c.empty) << c.b.lo;
        if (!c.empty) {
            EXPECT_DOUBLE_EQ(r.lo, c.lo);
            EXPECT_DOUBLE_EQ(r.hi, c.hi);
            // A contact within the tolerance must have size exactly 0, so that callers can tell a
            // touch from an overlap without a tolerance of their own.
            EXPECT_EQ(r.size() == 0.0, c.lo == c.hi);
        }
        // This runs for the empty results as well, so two empty ranges have to compare equal.
        EXPECT_EQ(intersect(c.b, c.a, c.tol), r); // symmetric
    }
}

TEST(LinearRange, Range2dAnd3d) {
    Range2d u = Range2d::unitSquare();
    EXPECT_EQ(u.area(), 1.0);
    EXPECT_EQ(u.size(), Vector2(1, 1));
    EXPECT_TRUE(u.contains(Point2(1, 1)));
    EXPECT_FALSE(u.contains(Point2(1.01, 0.5)));
    // The point is outside by 0.01 on both axes; the tolerance applies to each axis separately,
    // and the extra 1e-12 absorbs rounding.
    EXPECT_TRUE(u.contains(Point2(1.01, -0.01), 0.01 + 1e-12));
    Range2d e;
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(e.area(), 0.0);
    // Even a tolerance of 10 must not make an empty range contain a point.
    EXPECT_FALSE(e.contains(Point2(0, 0), 10));
    e.include(Point2(2, 3));
    e.include(Point2(-1, 5));
    EXPECT_EQ(e.lo, Point2(-1, 3));
    EXPECT_EQ(e.hi, Point2(2, 5));
    EXPECT_EQ(e.area(), 6.0);
    EXPECT_EQ(e.middle(), Point2(0.5, 4));
    Range2d line(0, 0, 1, 0); // degenerate: no area but not empty
    EXPECT_FALSE(line.isEmpty());
    EXPECT_EQ(line.area(), 0.0);
    EXPECT_TRUE(intersect(u, Range2d(0.5, 0.5, 2, 2)) == Range2d(0.5, 0.5, 1, 1));
    EXPECT_TRUE(intersect(u, Range2d(3, 3, 4, 4)).isEmpty());

    Range3d b;
    // An empty box still gives usable numbers: diagonal 0 and the origin as its middle.
    EXPECT_EQ(b.diagonal(), 0.0);
    EXPECT_EQ(b.middle(), Point());
    for (Point p : {Point(1, 2, 3), Point(-1, 0, 3), Point(1, 4, 5)}) b.include(p);
    EXPECT_EQ(b.lo, Point(-1, 0, 3));
    EXPECT_EQ(b.hi, Point(1, 4, 5));
    EXPECT_EQ(b.middle(), Point(0, 2, 4));
    // The box measures 2 by 4 by 2, so the diagonal is the root of 4 + 16 + 4 = 24.
    EXPECT_DOUBLE_EQ(b.diagonal(), std::sqrt(4.0 + 16.0 + 4.0));
    EXPECT_EQ(b.size(), Vector(2, 4, 2));
    EXPECT_TRUE(b.contains(Point(0, 0, 3)));
    EXPECT_FALSE(b.contains(Point(0, 0, 2.9)));
    EXPECT_TRUE(b.contains(Point(0, 0, 2.9), 0.11));
    Range3d c;
    // This box is a single point 0.05 beyond the x maximum of b, so it only meets b once the
    // tolerance covers that gap.
    c.set(Point(1.05, 4, 5));
    EXPECT_FALSE(b.intersects(c));
    EXPECT_TRUE(b.intersects(c, 0.1));
}

TEST(LinearSegments, DoLineSegmentsIntersectTable) {
    // t is the fraction along p0-p1 and q the point there. single is false when the segments share
    // a stretch; t and q then give the first shared point seen from p0. For 4 to 0 against 1 to 3
    // that is x = 3 at t = 0.25.
    struct Case {
        char const* name;
        Point2 p0, p1, a, b;
        double tol;
        bool meets, single;
        double t;
        Point2 q;
    };
    double const tol = 1e-6;
    // In the shallow case the infinite lines cross near x = 4.995, just before the second segment
    // begins. Its end is within tol of the first segment, so the contact is reported at that end,
    // x = 5. Where an end is only near, q still lies on the first segment: (0.5, 0), not (0.5,
    // 5e-7).
    Case const cases[] = {
        {"cross", {0, 0}, {1, 1}, {0, 1}, {1, 0}, tol, true, true, 0.5, {0.5, 0.5}},
        {"T-junction on interior", {0, 0}, {2, 0}, {0.5, 1}, {0.5, 0}, tol, true, true, 0.25, {0.5, 0}},
        {"shared end", {0, 0}, {1, 0}, {1, 0}, {1, 1}, tol, true, true, 1.0, {1, 0}},
        {"end within tol", {0, 0}, {1, 0}, {0.5, 5e-7}, {0.5, 1}, tol, true, true, 0.5, {0.5, 0}},
        {"end just over tol", {0, 0}, {1, 0}, {0.5, 2e-6}, {0.5, 1}, tol, false, false, 0, {}},
        {"lines cross beyond the segment", {0, 0}, {1, 0}, {2, -1}, {2, 1}, tol, false, false, 0, {}},
        {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, tol, false, false, 0, {}},
        {"collinear overlap", {0, 0}, {4, 0}, {1, 0}, {3, 0}, tol, true, false, 0.25, {1, 0}},
        {"collinear overlap reversed", {0, 0}, {4, 0}, {3, 0}, {1, 0}, tol, true, false, 0.25, {1, 0}},
        {"collinear overlap over start", {2, 0}, {4, 0}, {0, 1e-7}, {3, 0}, tol, true, false, 0.0, {2, 0}},
        {"collinear second longer", {1, 0}, {2, 0}, {0, 0}, {4, 0}, tol, true, false, 0.0, {1, 0}},
        {"first runs backwards", {4, 0}, {0, 0}, {1, 0}, {3, 0}, tol, true, false, 0.25, {3, 0}},
        {"collinear end to end", {0, 0}, {1, 0}, {1, 0}, {2, 0}, tol, true, true, 1.0, {1, 0}},
        {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, tol, false, false, 0, {}},
        {"shallow angle end near", {0, 0}, {10, 0}, {5, 5e-7}, {15, 1e-3}, tol, true, true, 0.5, {5, 0}},
        {"point segment on first", {0, 0}, {2, 0}, {1, 0}, {1, 0}, tol, true, true, 0.5, {1, 0}},
        {"point segment off first", {0, 0}, {2, 0}, {1, 1}, {1, 1}, tol, false, false, 0, {}},
        {"zero tolerance cross", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 0.0, true, true, 0.5, {1, 1}},
    };
    for (auto const& c : cases) {
        // -7 is not an expected result in any row, so an unwanted write shows up on a miss. single
        // starts as true, so the overlap rows need the call to set it to false.
        double t = -7;
        Point2 q(-7, -7);
        bool single = true;
        bool meets = doLineSegmentsIntersect(c.p0, c.p1, c.a, c.b, t, q, single, c.tol);
        ASSERT_EQ(meets, c.meets) << c.name;
        if (!meets) {
            EXPECT_EQ(t, -7) << c.name; // outputs untouched
            EXPECT_EQ(q, Point2(-7, -7)) << c.name;
            // On a miss the remaining columns are only fillers and must not be compared.
            continue;
        }
        EXPECT_EQ(single, c.single) << c.name;
        EXPECT_NEAR(t, c.t, 1e-9) << c.name;
        EXPECT_TRUE(equivalent(q, c.q, 1e-9)) << c.name << " q=" << q.x << "," << q.y;
    }
}

// The comparisons are exact on purpose. Both edges have to return the corner itself with t at 1
// and 0, so that a caller can recognise the two hits as one point by plain equality.
TEST(LinearSegments, CrossingAtASharedCornerGivesOnePoint) {
    // A segment through the corner (1, 0) of a polyline meets both edges at exactly that corner.
    Point2 v0(0, 0), v1(1, 0), v2(1, 1);
    Point2 a(0.5, -0.5), b(1.5, 0.5);
    double t1 = 0, t2 = 0;
    Point2 q1, q2;
    bool s1 = false, s2 = false;
    ASSERT_TRUE(doLineSegmentsIntersect(v0, v1, a, b, t1, q1, s1, 1e-6));
    ASSERT_TRUE(doLineSegmentsIntersect(v1, v2, a, b, t2, q2, s2, 1e-6));
    EXPECT_EQ(t1, 1.0);
    EXPECT_EQ(t2, 0.0);
    EXPECT_EQ(q1, v1);
    EXPECT_EQ(q2, v1);
}

TEST(LinearSegments, RayAgainstSegmentTable) {
    // t counts in multiples of d and u is the fraction from s0 to s1. With d = (4, 0) the wall at
    // x = 2 is reached at t = 0.5, and y = 0 lies a quarter of the way from -1 to 3, so u = 0.25.
    struct Case {
        char const* name;
        Point2 o;
        Vector2 d;
        Point2 s0, s1;
        bool hit, single;
        double t, u;
    };
    double const eps = 1e-9;
    // In collinear rows t is the first point the ray reaches: 0 if the origin lies within the
    // segment, otherwise the nearer end. Segment 3 to 1 is met at x = 1, its second end, so u = 1.
    // Touching only at the origin counts as a single hit.
    Case const cases[] = {
        {"perpendicular hit", {0, 0}, {1, 0}, {2, -1}, {2, 1}, true, true, 2.0, 0.5},
        {"non-unit direction", {0, 0}, {4, 0}, {2, -1}, {2, 3}, true, true, 0.5, 0.25},
        {"behind the origin", {0, 0}, {1, 0}, {-2, -1}, {-2, 1}, false, false, 0, 0},
        {"misses the segment", {0, 0}, {1, 0}, {2, 1}, {2, 3}, false, false, 0, 0},
        {"hits an end", {0, 0}, {1, 1}, {2, 2}, {2, 5}, true, true, 2.0, 0.0},
        {"parallel off the line", {0, 0}, {1, 0}, {1, 1}, {3, 1}, false, false, 0, 0},
        {"collinear ahead", {0, 0}, {1, 0}, {3, 0}, {1, 0}, true, false, 1.0, 1.0},
        {"collinear around origin", {0, 0}, {2, 0}, {-1, 0}, {3, 0}, true, false, 0.0, 0.25},
        {"collinear behind", {0, 0}, {1, 0}, {-3, 0}, {-1, 0}, false, false, 0, 0},
        {"collinear touching at origin", {0, 0}, {1, 0}, {-3, 0}, {0, 0}, true, true, 0.0, 1.0},
        {"origin on the segment", {2, 0}, {0, 1}, {0, 0}, {4, 0}, true, true, 0.0, 0.5},
        {"end within eps of the ray", {0, 0}, {1, 0}, {5, 5e-10}, {50, 1}, true, true, 5.0, 0.0},
        {"zero direction", {0, 0}, {0, 0}, {0, -1}, {0, 1}, false, false, 0, 0},
    };
    for (auto const& c : cases) {
        // As in the segment table, the starting values have to survive a miss, and no hit expects
        // -7.
        double t = -7, u = -7;
        bool single = true;
        bool hit = doesRayIntersectLineSegment(c.o, c.d, c.s0, c.s1, t, u, single, eps);
        ASSERT_EQ(hit, c.hit) << c.name;
        if (!hit) {
            EXPECT_EQ(t, -7) << c.name;
            EXPECT_EQ(u, -7) << c.name;
            continue;
        }
        EXPECT_EQ(single, c.single) << c.name;
        EXPECT_NEAR(t, c.t, 1e-9) << c.name;
        EXPECT_NEAR(u, c.u, 1e-9) << c.name;
    }
}

TEST(LinearSegments, OrthogonalVectorIsPerpendicular) {
    for (Vector v : {Vector(1, 0, 0), Vector(0, 0, 3), Vector(1, 2, 3), Vector(-5, 0.1, 0.2), Vector(1, 1, 1)}) {
        Vector o = orthogonalVector(v);
        // A cross product with one fixed axis would fail this for a vector close to that axis; for
        // (0, 0, 3) and the z axis it is zero. The helper axis therefore has to depend on v.
        EXPECT_GT(o.length(), 0.5 * v.length()) << v.x; // never a near-degenerate choice
        EXPECT_NEAR(dot(o, v), 0.0, 1e-12);
    }
    // No direction is perpendicular to a zero vector in a useful sense, so the result is zero too
    // and callers have to check for it.
    EXPECT_EQ(orthogonalVector(Vector()), Vector());
}
