// Geometric tests in three dimensions: frustum, circle/plane, plane/triangle, point in triangle
// (3D and 2D), triangle/triangle and sphere/triangle, the last against a brute-force reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "formwork/spatial/Predicates.h"

using namespace vxGeom;
using vxLinear::Normal;
using vxLinear::Plane;
using vxLinear::Point;
using vxLinear::Point2Flt;
using vxLinear::PointFlt;
using vxLinear::Vector;

namespace {

void expectPointNear(Point const& a, Point const& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The cube [-1, 1]^3 as a frustum: near face z = -1 (corners 0 .. 3), far face z = 1.
Frustum cubeFrustum() {
    Point const c[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    return Frustum(c);
}

} // namespace

// ---------------------------------------------------------------------------------------------
TEST(PredicatesFrustum, PointInsideOnAndOutside) {
    Frustum const f = cubeFrustum();
    struct Case {
        Point p;
        bool inside;
    };
    Case const cases[] = {
        {{0, 0, 0}, true},          {{1, 0, 0}, true},           // on a plane
        {{1 + 5e-10, 0, 0}, true},  // within epsilonTol of it
        {{1, 1, 1}, true},          // a corner
        {{1 + 1e-6, 0, 0}, false},  {{0, 0, -1.5}, false}, {{0, 2, 0}, false},
    };
    for (Case const& c : cases) EXPECT_EQ(pointFrustumIntersect(c.p, f), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(PredicatesFrustum, SegmentAgainstFrustum) {
    Frustum const f = cubeFrustum();
    PointFlt hit(9, 9, 9);

    // An end inside: the first end is the point of contact, even when only b is inside.
    ASSERT_TRUE(lineFrustumIntersect(PointFlt(0.5f, 0, 0), PointFlt(50, 3, 0), f, hit));
    EXPECT_EQ(hit, PointFlt(0.5f, 0, 0));
    ASSERT_TRUE(lineFrustumIntersect(PointFlt(50, 3, 0), PointFlt(0.5f, 0, 0), f, hit));
    EXPECT_EQ(hit, PointFlt(50, 3, 0));

    // Both ends beyond one plane: false, the point untouched.
    hit = PointFlt(9, 9, 9);
    EXPECT_FALSE(lineFrustumIntersect(PointFlt(2, -5, 0), PointFlt(3, 5, 0), f, hit));
    EXPECT_EQ(hit, PointFlt(9, 9, 9));

    // Through the cube from the x = -1 side to the x = 1 side: the x = -1 side comes first in
    // the triangle order, so it gives the point.
    ASSERT_TRUE(lineFrustumIntersect(PointFlt(-3, 0.3f, 0.1f), PointFlt(3, 0.3f, 0.1f), f, hit));
    EXPECT_NEAR(hit.x, -1.0f, 1e-6f);
    EXPECT_NEAR(hit.y, 0.3f, 1e-6f);
    EXPECT_NEAR(hit.z, 0.1f, 1e-6f);
    // The other way round the x = -1 side is still met first in that order (here where the
    // segment leaves).
    ASSERT_TRUE(lineFrustumIntersect(PointFlt(3, 0.3f, 0.1f), PointFlt(-3, 0.3f, 0.1f), f, hit));
    EXPECT_NEAR(hit.x, -1.0f, 1e-6f);
    // Through near and far faces (z), entering through the near face.
    ASSERT_TRUE(lineFrustumIntersect(PointFlt(0.2f, -0.4f, -5), PointFlt(0.2f, -0.4f, 5), f, hit));
    EXPECT_NEAR(hit.z, -1.0f, 1e-6f);

    // Ends outside different planes, but the segment passes the cube by: false after the rays.
    EXPECT_FALSE(lineFrustumIntersect(PointFlt(-3, 0, 0), PointFlt(0, 3, 0), f, hit));
    // A segment that stops short of the cube.
    EXPECT_FALSE(lineFrustumIntersect(PointFlt(-3, 0.3f, 0.1f), PointFlt(-1.5f, 0.3f, 3), f));
    EXPECT_TRUE(lineFrustumIntersect(PointFlt(-3, 0.3f, 0.1f), PointFlt(3, 0.3f, 0.1f), f));
}

// ---------------------------------------------------------------------------------------------
TEST(PredicatesCirclePlane, TangentSecantMissAndParallel) {
    Plane const circle(Point(0, 0, 0), Normal(0, 0, 1));
    Point pts[2];

    ASSERT_EQ(circlePlaneIntersect(circle, 1.0, Plane(Point(1, 0, 0), Normal(1, 0, 0)), pts), 1);
    expectPointNear(pts[0], Point(1, 0, 0));
    expectPointNear(pts[1], Point(1, 0, 0));

    ASSERT_EQ(circlePlaneIntersect(circle, 1.0, Plane(Point(0.6, 0, 0), Normal(1, 0, 0)), pts), 2);
    // Along the line's direction n1 x n2 = +y first.
    expectPointNear(pts[0], Point(0.6, 0.8, 0));
    expectPointNear(pts[1], Point(0.6, -0.8, 0));

    // A tilted plane through the centre cuts a diameter.
    ASSERT_EQ(circlePlaneIntersect(circle, 2.0, Plane(Point(0, 0, 0), Normal(1, 0, 1)), pts), 2);
    EXPECT_NEAR(std::fabs(pts[0].y), 2.0, 1e-12);
    EXPECT_NEAR(pts[0].x, 0.0, 1e-12);

    Point untouched[2] = {Point(7, 7, 7), Point(7, 7, 7)};
    EXPECT_EQ(circlePlaneIntersect(circle, 1.0, Plane(Point(1.5, 0, 0), Normal(1, 0, 0)), untouched), 0);
    EXPECT_EQ(circlePlaneIntersect(circle, 1.0, Plane(Point(0, 0, 1), Normal(0, 0, 1)), untouched), 0);
    EXPECT_EQ(circlePlaneIntersect(circle, 1.0, Plane(Point(0, 0, 0), Normal(0, 0, -1)), untouched), 0);
    EXPECT_EQ(untouched[0], Point(7, 7, 7));
}

// ---------------------------------------------------------------------------------------------
TEST(PredicatesPlaneTriangle, EveryBranch) {
    struct Case {
        char const* name;
        double plane[4];
        Point p0, p1, p2;
        int result;
        Point q0;
        double t0;
        int e0[2];
        Point q1;
        double t1;
        int e1[2];
    };
    Point const X;  // placeholder for outputs that are not written
    Case const cases[] = {
        {"all above", {0, 0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 2}, 0, X, -1, {-1, -1}, X, -1, {-1, -1}},
        {"all below (plane z = 1)", {0, 0, 1, -1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, X, -1, {-1, -1}, X, -1, {-1, -1}},
        {"corner 0 touches", {0, 0, 1, 0}, {0, 0, 0}, {1, 0, 1}, {0, 1, 1}, 1, {0, 0, 0}, 1, {0, 0}, X, -1, {-1, -1}},
        {"corner 1 touches from below", {0, 0, 2, 0}, {1, 0, -1}, {0, 0, 0}, {0, 1, -1}, 1, {0, 0, 0}, 1, {1, 1}, X, -1, {-1, -1}},
        {"lies in the plane", {0, 0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, X, -1, {-1, -1}, X, -1, {-1, -1}},
        {"within the tolerance of it", {0, 0, 1, 0}, {0, 0, 1e-9}, {1, 0, -1e-9}, {0, 1, 0}, 3, X, -1, {-1, -1}, X, -1, {-1, -1}},
        {"corner 0 off", {0, 0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, {1, 0, 0}, 1, {1, 1}, {0, 1, 0}, 1, {2, 2}},
        {"corner 1 off", {0, 0, 1, 0}, {0, 0, 0}, {1, 0, 1}, {0, 1, 0}, 2, {0, 0, 0}, 1, {0, 0}, {0, 1, 0}, 1, {2, 2}},
        {"corner 2 off", {0, 0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, 2, {0, 0, 0}, 1, {0, 0}, {1, 0, 0}, 1, {1, 1}},
        {"corner 0 on, 1 and 2 apart", {0, 0, 1, 0}, {0, 0, 0}, {1, 0, 1}, {1, 1, -3}, 2, {0, 0, 0}, 1, {0, 0}, {1, 0.25, 0}, 0.25, {2, 1}},
        {"corner 1 on, 2 and 0 apart", {0, 0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 2, -1}, 2, {1, 0, 0}, 1, {1, 1}, {0, 1, 0}, 0.5, {0, 2}},
        {"corner 2 on, 0 and 1 apart", {0, 0, 1, 0}, {0, 0, -1}, {2, 0, 3}, {0, 1, 0}, 2, {0, 1, 0}, 1, {2, 2}, {0.5, 0, 0}, 0.25, {1, 0}},
        {"corner 2 alone", {0, 0, 1, 0}, {0, 0, -1}, {2, 0, -1}, {0, 2, 1}, 2, {1, 1, 0}, 0.5, {2, 1}, {0, 1, 0}, 0.5, {0, 2}},
        {"corner 0 alone", {0, 0, 1, 0}, {0, 0, 1}, {2, 0, -1}, {0, 2, -1}, 2, {0, 1, 0}, 0.5, {0, 2}, {1, 0, 0}, 0.5, {1, 0}},
        {"corner 1 alone", {0, 0, 1, 0}, {0, 0, -1}, {2, 0, 3}, {0, 2, -1}, 2, {0.5, 0, 0}, 0.25, {1, 0}, {0.5, 1.5, 0}, 0.75, {2, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Point q0 = X, q1 = X;
        double t0 = -1, t1 = -1;
        int e0[2] = {-1, -1}, e1[2] = {-1, -1};
        ASSERT_EQ(intersect(c.plane, c.p0, c.p1, c.p2, 1e-6, q0, t0, e0, q1, t1, e1), c.result);
        expectPointNear(q0, c.q0);
        EXPECT_DOUBLE_EQ(t0, c.t0);
        EXPECT_EQ(e0[0], c.e0[0]);
        EXPECT_EQ(e0[1], c.e0[1]);
        expectPointNear(q1, c.q1);
        EXPECT_DOUBLE_EQ(t1, c.t1);
        EXPECT_EQ(e1[0], c.e1[0]);
        EXPECT_EQ(e1[1], c.e1[1]);

        // The short form gives the same answer and points.
        Point r0 = X, r1 = X;
        EXPECT_EQ(intersect(c.plane, c.p0, c.p1, c.p2, 1e-6, r0, r1), c.result);
        expectPointNear(r0, c.q0);
        expectPointNear(r1, c.q1);
    }
}

// ---------------------------------------------------------------------------------------------
TEST(PredicatesTriangle, NormalAndItsFallback) {
    EXPECT_EQ(triNormal(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)), Normal(0, 0, 1));
    EXPECT_EQ(triNormal(Point(0, 0, 0), Point(0, 1, 0), Point(1, 0, 0)), Normal(0, 0, -1));
    Normal const n = triNormal(Point(0, 0, 0), Point(0, 2, 0), Point(0, 0, 3));
    EXPECT_NEAR(n.x, 1.0, 1e-15);
    EXPECT_TRUE(n.isValid());
    // Degenerate: collinear or coincident corners.
    Normal const up = triNormal(Point(0, 0, 0), Point(1, 1, 1), Point(2, 2, 2));
    EXPECT_EQ(up, Normal(0, 0, 1));
    EXPECT_TRUE(up.isValid());
    EXPECT_EQ(triNormal(Point(1, 2, 3), Point(1, 2, 3), Point(1, 2, 3)), Normal(0, 0, 1));
}

TEST(PredicatesTriangle, PointInTriangle3D) {
    Point const a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        char const* name;
        Point p;
        bool inside;
    };
    Case const cases[] = {
        {"interior", {0.25, 0.25, 0}, true},
        {"on edge a-b", {0.5, 0, 0}, true},
        {"on edge b-c", {0.5, 0.5, 0}, true},
        {"corner", {0, 0, 0}, true},
        {"outside by relative area 1e-6", {0.5, -1e-6, 0}, true},
        {"outside by relative area 1e-4", {0.5, -1e-4, 0}, false},
        {"well outside", {1, 1, 0}, false},
        {"above the interior", {0.2, 0.2, 0.3}, true},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(isPointInTriangleInclusive(k.p, a, b, c), k.inside);
        EXPECT_EQ(isPointInTriangleInclusive(k.p, a, b, c, 0.5 * vxLinear::cross(b - a, c - a)), k.inside);
        // The area vector sets the orientation: reversed, the sub-triangles face against it.
        if (k.p == Point(0.25, 0.25, 0)) {
            EXPECT_FALSE(isPointInTriangleInclusive(k.p, a, b, c, -0.5 * vxLinear::cross(b - a, c - a)));
        }
    }
    // A triangle without area contains nothing, not even its corners.
    EXPECT_FALSE(isPointInTriangleInclusive(Point(1, 0, 0), Point(0, 0, 0), Point(1, 0, 0), Point(2, 0, 0)));
}

TEST(PredicatesTriangle, PointInTriangle2D) {
    struct Case {
        char const* name;
        Point2Flt p, a, b, c;
        bool inclusive;
        float u, v;  // expected weights of c and b where both are computed (-9: left alone)
        bool definitive;
    };
    Point2Flt const O(0, 0), X(1, 0), Y(0, 1);
    Case const cases[] = {
        {"interior", {0.25f, 0.5f}, O, X, Y, true, 0.5f, 0.25f, true},
        {"corner b", {1, 0}, O, X, Y, true, 0.0f, 1.0f, true},
        {"corner c", {0, 1}, O, X, Y, true, 1.0f, 0.0f, true},
        {"on b-c", {0.5f, 0.5f}, O, X, Y, true, 0.5f, 0.5f, true},
        {"beyond b-c", {0.75f, 0.5f}, O, X, Y, false, 0.5f, 0.75f, false},
        {"u above 1 stops early", {0.5f, 1.5f}, O, X, Y, false, 1.5f, -9.0f, false},
        {"first side vertical", {0.25f, 0.5f}, O, Y, X, true, 0.25f, 0.5f, true},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        float u = -9, v = -9;
        EXPECT_EQ(isPointInTriangleInclusive(k.p, k.a, k.b, k.c, u, v), k.inclusive);
        EXPECT_FLOAT_EQ(u, k.u);
        EXPECT_FLOAT_EQ(v, k.v);
        EXPECT_EQ(isPointInTriangleDefinitive(k.p, k.a, k.b, k.c, u, v), k.definitive);
    }
}

TEST(PredicatesTriangle, DegenerateTriangles2D) {
    float u = -9, v = -9;
    // Collinear corners: the exact test fails without touching u and v; the tolerant one says
    // 1/3, 1/3.
    Point2Flt const p(1, 1), a(0, 0), b(1, 1), c(2, 2);
    EXPECT_FALSE(isPointInTriangleInclusive(p, a, b, c, u, v));
    EXPECT_EQ(u, -9.0f);
    EXPECT_FALSE(isPointInTriangleDefinitive(p, a, b, c, u, v));
    EXPECT_EQ(u, 0.33333334f);
    EXPECT_EQ(v, 0.33333334f);
    // A vertical first side with a vertical second side.
    u = v = -9;
    EXPECT_FALSE(isPointInTriangleInclusive(Point2Flt(0, 0.5f), Point2Flt(0, 0), Point2Flt(0, 1), Point2Flt(0, 2), u, v));
    EXPECT_FALSE(isPointInTriangleDefinitive(Point2Flt(0, 0.5f), Point2Flt(0, 0), Point2Flt(0, 1), Point2Flt(0, 2), u, v));
    EXPECT_EQ(u, 0.33333334f);
    // A tiny but proper triangle: exact arithmetic still answers, the tolerance calls it
    // degenerate (its determinant 1e-6 is below epsilonTolFlt).
    Point2Flt const t0(0, 0), t1(1e-3f, 0), t2(0, 1e-3f), tp(2e-4f, 2e-4f);
    EXPECT_TRUE(isPointInTriangleInclusive(tp, t0, t1, t2, u, v));
    EXPECT_FALSE(isPointInTriangleDefinitive(tp, t0, t1, t2, u, v));
    EXPECT_EQ(u, 0.33333334f);
}

// ---------------------------------------------------------------------------------------------
TEST(PredicatesTriangleTriangle, CrossingTouchingCoplanarAndApart) {
    Point const p0(0, 0, 0), p1(2, 0, 0), p2(0, 2, 0);
    Point s0(7, 7, 7), s1(7, 7, 7);

    // A vertical triangle in the plane x = 0.5 crossing the first like an X.
    ASSERT_TRUE(intersect(p0, p1, p2, Point(0.5, -1, -1), Point(0.5, 3, -1), Point(0.5, 0.5, 2), s0, s1));
    // The common segment runs along n1 x n2 = +y, from the lower end to the upper one.
    expectPointNear(s0, Point(0.5, 0, 0));
    expectPointNear(s1, Point(0.5, 1.5, 0));

    // Touching in one point (a corner of the first on the second): no intersection.
    s0 = s1 = Point(7, 7, 7);
    EXPECT_FALSE(intersect(p0, p1, p2, Point(2, -1, -1), Point(2, 1, -1), Point(2, 0, 1), s0, s1));
    EXPECT_EQ(s0, Point(7, 7, 7));
    // Coplanar with the same facing: false even though they overlap.
    EXPECT_FALSE(intersect(p0, p1, p2, Point(0.5, 0.5, 0), Point(2.5, 0.5, 0), Point(0.5, 2.5, 0), s0, s1));
    // Coplanar facing the other way: the planes do not meet in a line.
    EXPECT_FALSE(intersect(p0, p1, p2, Point(0.5, 0.5, 0), Point(0.5, 2.5, 0), Point(2.5, 0.5, 0), s0, s1));
    // Entirely above the first triangle's plane.
    EXPECT_FALSE(intersect(p0, p1, p2, Point(0, 0, 1), Point(1, 0, 2), Point(0, 1, 3), s0, s1));
    // The second's plane cuts the first but the triangles' spans on the line miss each other.
    EXPECT_FALSE(intersect(p0, p1, p2, Point(0.5, 5, -1), Point(0.5, 7, -1), Point(0.5, 6, 2), s0, s1));
    EXPECT_EQ(s0, Point(7, 7, 7));

    // Neighbours folded along a shared side meet along that side.
    ASSERT_TRUE(intersect(p0, p1, p2, Point(0, 0, 0), Point(2, 0, 0), Point(1, -1, 1), s0, s1));
    EXPECT_NEAR(std::fabs(s1.x - s0.x), 2.0, 1e-12);
    EXPECT_NEAR(s0.y, 0.0, 1e-12);
    EXPECT_NEAR(s0.z, 0.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------
TEST(PredicatesSphereTriangle, FixedCases) {
    double const h = std::sqrt(3.0) / 2.0;
    Point const e0(1, 0, 0), e1(-0.5, h, 0), e2(-0.5, -h, 0);  // equilateral, circumradius 1
    Point const r0(0, 0, 0), r1(1, 0, 0), r2(0, 1, 0);         // unit right triangle
    Point const o0(0, 0, 0), o1(4, 0, 0), o2(-1, 1, 0);        // obtuse at o0
    struct Case {
        char const* name;
        Sphere s;
        Point a, b, c;
        bool meets;
    };
    Case const cases[] = {
        // Centre far above the middle compared with the sides, every corner outside the sphere,
        // yet the face is within the radius.
        {"face within reach, corners outside", {{0, 0, 2}, 2.1}, e0, e1, e2, true},
        {"face just out of reach", {{0, 0, 2}, 1.9}, e0, e1, e2, false},
        // Beyond the side o2-o0 but also beyond its end o2: the nearest point is the corner o2
        // at distance 1.5, although the side's line passes at about 1.06.
        {"side line near, corner far", {{-2.5, 1, 0}, 1.25}, o0, o1, o2, false},
        {"corner within reach", {{-2.5, 1, 0}, 1.6}, o0, o1, o2, true},
        {"corner inside", {{1, 0, 0.1}, 0.2}, r0, r1, r2, true},
        {"touching the face is not meeting", {{0.25, 0.25, 1}, 1.0}, r0, r1, r2, false},
        {"just past touching", {{0.25, 0.25, 1}, 1.0000001}, r0, r1, r2, true},
        {"near a side from outside", {{0.5, -0.3, 0.4}, 0.51}, r0, r1, r2, true},
        {"not near a side from outside", {{0.5, -0.3, 0.4}, 0.49}, r0, r1, r2, false},
        {"zero radius", {{0.25, 0.25, 0}, 0.0}, r0, r1, r2, false},
        {"negative radius", {{0.25, 0.25, 0}, -1.0}, r0, r1, r2, false},
        // Degenerate triangles act as the segment or point they collapse to.
        {"collinear, near the middle", {{1, 0.5, 0}, 0.6}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, true},
        {"collinear, beside the middle", {{1, 0.5, 0}, 0.4}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, false},
        {"two corners equal, beyond the end", {{3, 0.5, 0}, 1.0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, false},
        {"two corners equal, at the end", {{3, 0.5, 0}, 1.2}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, true},
        {"a point, inside", {{1, 1, 2}, 1.5}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, true},
        {"a point, outside", {{1, 1, 2}, 0.5}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, false},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(sphereTriIntersect(k.s, k.a, k.b, k.c), k.meets);
        // Corner order does not matter.
        EXPECT_EQ(sphereTriIntersect(k.s, k.c, k.a, k.b), k.meets);
        EXPECT_EQ(sphereTriIntersect(k.s, k.b, k.a, k.c), k.meets);
    }
}

namespace {

// Brute-force distance from p to the triangle: the nearest of a dense grid of barycentric
// samples. Every point of the triangle lies within maxSide / steps of a sample, so the true
// distance is in [sampled - gap, sampled].
struct SampledDistance {
    double sampled;
    double gap;
};

SampledDistance sampledDistance(Point const& p, Point const& a, Point const& b, Point const& c, int steps) {
    double best = 1e300;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; i + j <= steps; ++j) {
            double const u = double(i) / steps, v = double(j) / steps, w = 1.0 - u - v;
            Point const q(w * a.x + u * b.x + v * c.x, w * a.y + u * b.y + v * c.y, w * a.z + u * b.z + v * c.z);
            best = std::min(best, vxLinear::distance2(p, q));
        }
    double const side = std::max({vxLinear::distance(a, b), vxLinear::distance(b, c), vxLinear::distance(c, a)});
    return {std::sqrt(best), side / steps + 1e-12};
}

} // namespace

TEST(PredicatesSphereTriangle, AgreesWithBruteForceOnRandomCases) {
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<double> coord(-1.0, 1.0), centre(-1.5, 1.5), radius(0.0, 1.5);
    int const steps = 64;
    int decided = 0, meets = 0, misses = 0, total = 0;
    for (int n = 0; n < 6000; ++n) {
        Point const a(coord(rng), coord(rng), coord(rng));
        Point b(coord(rng), coord(rng), coord(rng));
        Point c(coord(rng), coord(rng), coord(rng));
        // Every tenth case degenerate: collinear corners, or two corners equal.
        if (n % 10 == 3) c = a + (b - a) * 1.7;
        if (n % 10 == 7) b = a;
        Sphere const s(Point(centre(rng), centre(rng), centre(rng)), radius(rng));
        ++total;

        SampledDistance const ref = sampledDistance(s.center, a, b, c, steps);
        double const exact = vxLinear::distance(s.center, closestPointOnTriangle(s.center, a, b, c));
        ASSERT_LE(exact, ref.sampled + 1e-12) << "case " << n;
        ASSERT_GE(exact, ref.sampled - ref.gap) << "case " << n;

        bool const got = sphereTriIntersect(s, a, b, c);
        if (s.radius > ref.sampled) {
            ++decided;
            ++meets;
            ASSERT_TRUE(got) << "case " << n;
        } else if (s.radius <= ref.sampled - ref.gap) {
            ++decided;
            ++misses;
            ASSERT_FALSE(got) << "case " << n;
        }
    }
    // Nearly every case is decided by the reference, with plenty on both sides.
    EXPECT_GT(decided, total * 95 / 100);
    EXPECT_GT(meets, total / 5);
    EXPECT_GT(misses, total / 5);
}
