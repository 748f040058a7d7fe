// Vector math of the foundation layer: identities of the products, the Normal rules and
// tolerance-based equivalence.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bedrock/Linear.h"
#include "bedrock/Random.h"

using namespace vxLinear;

namespace {

// Deterministic vectors with coordinates in [-10, 10).
std::vector<Vector> sampleVectors(int n, long seed) {
    vxUtil::Rand48 rng(seed);
    std::vector<Vector> v;
    for (int i = 0; i < n; ++i) v.emplace_back(20 * rng.drand() - 10, 20 * rng.drand() - 10, 20 * rng.drand() - 10);
    return v;
}

double scaleOf(Vector const& a, Vector const& b, Vector const& c = Vector(1, 1, 1)) {
    return 1e-12 * (1 + a.length2()) * (1 + b.length2()) * (1 + c.length2());
}

} // namespace

TEST(LinearVector, ProductIdentities) {
    auto v = sampleVectors(60, 7);
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        Vector const &a = v[i], &b = v[i + 1], &c = v[i + 2];
        double tol = scaleOf(a, b, c);
        Vector axb = cross(a, b);
        // The cross product is perpendicular to both factors and anticommutative.
        EXPECT_NEAR(dot(axb, a), 0.0, tol);
        EXPECT_NEAR(dot(axb, b), 0.0, tol);
        EXPECT_TRUE(equivalent(cross(b, a), -axb, tol));
        // Lagrange: |a x b|^2 + (a . b)^2 = |a|^2 |b|^2.
        EXPECT_NEAR(axb.length2() + dot(a, b) * dot(a, b), a.length2() * b.length2(), tol);
        // Triple product is cyclic; vector triple product expands as b (a.c) - c (a.b).
        EXPECT_NEAR(dot(a, cross(b, c)), dot(b, cross(c, a)), tol);
        EXPECT_TRUE(equivalent(cross(a, cross(b, c)), b * dot(a, c) - c * dot(a, b), tol));
        // Dot product is bilinear.
        EXPECT_NEAR(dot(a + b, c), dot(a, c) + dot(b, c), tol);
    }
}

TEST(LinearVector, PointAndVectorArithmetic) {
    Point p(1, 2, 3), q(4, 6, 3);
    Vector d = q - p;
    EXPECT_EQ(d, Vector(3, 4, 0));
    EXPECT_EQ(p + d, q);
    EXPECT_EQ(q - d, p);
    EXPECT_DOUBLE_EQ(d.length(), 5.0);
    EXPECT_DOUBLE_EQ(distance(p, q), 5.0);
    EXPECT_DOUBLE_EQ(distance2(p, q), 25.0);
    EXPECT_EQ(lerp(p, q, 0.0), p);
    EXPECT_EQ(lerp(p, q, 0.5), Point(2.5, 4, 3));
    // Affine blend through the point sum.
    EXPECT_EQ(p * 0.5 + q * 0.5, Point(2.5, 4, 3));
    EXPECT_EQ(Vector(p), Vector(1, 2, 3));
    EXPECT_EQ(p.asVector(), Vector(1, 2, 3));

    Vector2 a(3, 4), b(1, 0);
    EXPECT_DOUBLE_EQ(cross(b, a), 4.0);
    EXPECT_DOUBLE_EQ(cross(a, b), -4.0);
    EXPECT_DOUBLE_EQ(dot(a, b), 3.0);
    EXPECT_EQ(Point2(1, 1) + a, Point2(4, 5));
}

TEST(LinearVector, NormalizeKeepsZeroAndReturnsLength) {
    Vector v(0, 3, 4);
    EXPECT_DOUBLE_EQ(v.normalize(), 5.0);
    EXPECT_TRUE(equivalent(v, Vector(0, 0.6, 0.8), 1e-15));
    Vector z;
    EXPECT_EQ(z.normalize(), 0.0);
    EXPECT_EQ(z, Vector(0, 0, 0));
    Vector2 z2;
    EXPECT_EQ(z2.normalize(), 0.0);
    EXPECT_EQ(z2, Vector2(0, 0));
}

TEST(LinearVector, NormalNormalisesOnConstructionAndAssignment) {
    Normal n(Vector(3, 0, 4));
    EXPECT_TRUE(n.isValid());
    EXPECT_NEAR(n.x, 0.6, 1e-15);
    EXPECT_NEAR(n.z, 0.8, 1e-15);

    Normal m(0, 0, 2); // component constructor normalises as well
    EXPECT_TRUE(m.isValid());
    EXPECT_EQ(m, Normal(0, 0, 1));

    n = Vector(0, -5, 0);
    EXPECT_TRUE(n.isValid());
    EXPECT_EQ(n.y, -1.0);
    EXPECT_EQ(n.x, 0.0);

    // Every sample direction comes out unit length.
    for (Vector const& v : sampleVectors(30, 11)) {
        Normal k(v);
        ASSERT_TRUE(k.isValid());
        EXPECT_NEAR(k.asVector().length(), 1.0, 1e-15);
        EXPECT_NEAR(dot(k, v), v.length(), 1e-12);
    }
}

TEST(LinearVector, NormalWithoutLengthIsInvalidAndKeepsZeros) {
    Normal d;
    EXPECT_FALSE(d.isValid());
    Normal z(0, 0, 0);
    EXPECT_FALSE(z.isValid());
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y, 0.0);
    EXPECT_EQ(z.z, 0.0);

    // Assigning a zero vector to a valid normal makes it invalid with zero components.
    Normal n(1, 0, 0);
    ASSERT_TRUE(n.isValid());
    n = Vector(0, 0, 0);
    EXPECT_FALSE(n.isValid());
    EXPECT_EQ(n.asVector(), Vector(0, 0, 0));

    // Validity survives copies, negation and conversion to float.
    Normal c = z;
    EXPECT_FALSE(c.isValid());
    EXPECT_FALSE((-z).isValid());
    EXPECT_TRUE((-Normal(0, 1, 0)).isValid());
    EXPECT_FALSE(NormalFlt(z).isValid());
    EXPECT_TRUE(NormalFlt(Normal(0, 1, 0)).isValid());
}

TEST(LinearVector, AngleBetweenNormals) {
    EXPECT_DOUBLE_EQ(angle(Normal(1, 0, 0), Normal(0, 1, 0)), M_PI / 2);
    EXPECT_DOUBLE_EQ(angle(Normal(1, 0, 0), Normal(-1, 0, 0)), M_PI);
    EXPECT_EQ(angle(Normal(1, 1, 1), Normal(2, 2, 2)), 0.0); // dot clamped to 1, no NaN
    EXPECT_NEAR(angle(Vector(1, 0, 0), Vector(1, 1, 0)), M_PI / 4, 1e-15);
}

TEST(LinearVector, EquivalenceIsPerCoordinateWithinTolerance) {
    struct Case {
        Point a, b;
        double tol;
        bool expected;
    };
    Case const cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 0.0, true},
        {{0, 0, 0}, {0.5, -0.5, 0.5}, 0.5, true},       // difference equal to tol counts
        {{0, 0, 0}, {0.5, 0, 0.5000001}, 0.5, false},    // one coordinate over
        {{1, 2, 3}, {1 + 1e-10, 2 - 1e-10, 3}, epsilonTol, true},
        {{1, 2, 3}, {1, 2, 3 + 1e-8}, epsilonTol, false},
        {{0, 0, 0}, {0.4, 0.4, 0.4}, 0.5, true},         // per coordinate, not Euclidean
    };
    for (auto const& c : cases) {
        EXPECT_EQ(equivalent(c.a, c.b, c.tol), c.expected) << c.b.x << " " << c.b.y << " " << c.b.z;
        EXPECT_EQ(equivalent(c.b, c.a, c.tol), c.expected);
    }
    EXPECT_TRUE(equivalent(Point(1, 1, 1), Point(1, 1, 1 + 5e-10))); // default epsilonTol
    EXPECT_TRUE(equivalent(Point2(1, 2), Point2(1 + 5e-10, 2)));
    EXPECT_FALSE(equivalent(Point2(1, 2), Point2(1, 2.001), 1e-4));
    EXPECT_TRUE(equivalent(Normal(1, 0, 0), Normal(1, 1e-12, 0)));
    EXPECT_FALSE(equivalent(Normal(1, 0, 0), Normal(-1, 0, 0)));
    EXPECT_TRUE(equivalent(PointFlt(1, 2, 3), PointFlt(1, 2, 3.000001f), epsilonTolFlt));
    EXPECT_TRUE(equivalent(0.1 + 0.2, 0.3));
}
