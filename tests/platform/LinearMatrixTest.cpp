// Affine and projective matrices (row-vector convention) and quaternions.

#include <gtest/gtest.h>

#include <cmath>

#include "bedrock/Matrix.h"
#include "bedrock/Quaternion.h"
#include "bedrock/Random.h"

using namespace vxLinear;

TEST(LinearMatrix, FloatAffineStorageOrder) {
    float v[12];
    // The twelve values all differ, so reading a wrong element changes the result.
    for (int i = 0; i < 12; ++i) v[i] = 0.5f + 0.25f * float(i) + 0.1f * float(i % 3);
    // The elements are rows of three: the images of the x, y and z axes, then the translation in
    // v[9] to v[11]. A point is a row vector multiplied from the left.
    AffineMatrixFlt m(v);
    PointFlt p(1.3f, -2.7f, 0.9f);
    PointFlt q = p * m;
    // Written out by hand in float, in the same order of operations.
    EXPECT_EQ(q.x, p.x * v[0] + p.y * v[3] + p.z * v[6] + v[9]);
    EXPECT_EQ(q.y, p.x * v[1] + p.y * v[4] + p.z * v[7] + v[10]);
    EXPECT_EQ(q.z, p.x * v[2] + p.y * v[5] + p.z * v[8] + v[11]);
    VectorFlt d = VectorFlt(1.3f, -2.7f, 0.9f) * m; // no translation
    EXPECT_EQ(d.x, p.x * v[0] + p.y * v[3] + p.z * v[6]);

    float packed[6] = {1.3f, -2.7f, 0.9f, 0, 0, 0};
    // The array holds two points as packed x, y, z and is changed in place. The second point is
    // the origin, so only the translation is left of it.
    m.transformPoints(packed, 2);
    EXPECT_EQ(packed[0], q.x);
    EXPECT_EQ(packed[2], q.z);
    EXPECT_EQ(packed[3], v[9]);

    EXPECT_TRUE(equivalent(AffineMatrixFlt::Identity, AffineMatrixFlt()));
    AffineMatrixFlt nearId;
    // Element 9 is the x translation; a shift of 5e-6 passes as equal at epsilonTolFlt and 5e-5
    // does not.
    nearId.e[9] = 5e-6f;
    EXPECT_TRUE(equivalent(nearId, AffineMatrixFlt::Identity, epsilonTolFlt));
    nearId.e[9] = 5e-5f;
    EXPECT_FALSE(equivalent(nearId, AffineMatrixFlt::Identity, epsilonTolFlt));
}

TEST(LinearMatrix, FloatProjectiveRowVectorFormula) {
    float v[16];
    for (int i = 0; i < 16; ++i) v[i] = -1.0f + 0.37f * float(i);
    ProjMatrixFlt m(v);
    PointFlt p(0.7f, 1.9f, -3.1f);
    // transform() returns the homogeneous point without dividing by w, so all four columns can be
    // compared directly.
    Point4Flt h = m.transform(p);
    EXPECT_EQ(h.x, p.x * v[0] + p.y * v[4] + p.z * v[8] + v[12]);
    EXPECT_EQ(h.y, p.x * v[1] + p.y * v[5] + p.z * v[9] + v[13]);
    EXPECT_EQ(h.z, p.x * v[2] + p.y * v[6] + p.z * v[10] + v[14]);
    EXPECT_EQ(h.w, p.x * v[3] + p.y * v[7] + p.z * v[11] + v[15]);
    // Indexing is (row, column) with four elements to a row: 1 * 4 + 2 = 6.
    EXPECT_EQ(m(1, 2), v[6]);

    // The limits belong to the volume, as y = -1 and z = 1 with w = 1 show. A negative w is
    // refused even when x, y and z are 0.
    EXPECT_TRUE(inViewVolume(Point4Flt{0.5f, -1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(inViewVolume(Point4Flt{0.5f, -1.01f, 0.0f, 1.0f}));
    EXPECT_FALSE(inViewVolume(Point4Flt{0.0f, 0.0f, 0.0f, -1.0f}));
}

// With a * b, (1, 0, 0) moves to (2, 0, 0) and turns to (0, 2, 0). With b * a it turns to (0, 1,
// 0) first and then moves to (1, 1, 0).
TEST(LinearMatrix, ProductAppliesLeftFactorFirst) {
    AffineMatrix a = AffineMatrix::translation(Vector(1, 0, 0));
    AffineMatrix b = AffineMatrix::rotation(Vector(0, 0, 1), M_PI / 2);
    Point p(1, 0, 0);
    EXPECT_TRUE(equivalent(p * (a * b), Point(0, 2, 0), 1e-15)); // translate, then rotate
    EXPECT_TRUE(equivalent(p * (b * a), Point(1, 1, 0), 1e-15)); // rotate, then translate
    EXPECT_TRUE(equivalent((p * a) * b, p * (a * b), 1e-15));

    ProjMatrix pa(a), pb(b);
    Point q;
    // The projective product has to keep the same order as the affine one.
    ASSERT_TRUE((pa * pb).project(p, q));
    EXPECT_TRUE(equivalent(q, Point(0, 2, 0), 1e-15));
}

TEST(LinearMatrix, FrameAndItsInverse) {
    struct Case {
        Point origin;
        Vector x, y, z;
    };
    Case const cases[] = {
        {Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)},
        {Point(3, -1, 2), Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)},
        {Point(1, 2, 3), Vector(2, 0, 1), Vector(0.5, 3, 0), Vector(-1, 1, 4)}, // not orthogonal
    };
    for (auto const& c : cases) {
        AffineMatrix f;
        // The frame's axes and origin become the matrix rows, so it maps local coordinates to
        // outer ones: (1, 2, 3) goes to origin + x + 2y + 3z. The inverse takes outer points back,
        // also for axes that are not orthogonal.
        f.setFrame(c.origin, c.x, c.y, c.z);
        EXPECT_TRUE(equivalent(Point(0, 0, 0) * f, c.origin, 1e-15));
        EXPECT_TRUE(equivalent(Point(1, 2, 3) * f, c.origin + c.x + 2.0 * c.y + 3.0 * c.z, 1e-12));
        AffineMatrix inv = f;
        ASSERT_TRUE(inv.invert());
        EXPECT_TRUE(equivalent(c.origin * inv, Point(0, 0, 0), 1e-12));
        EXPECT_TRUE(equivalent((c.origin + c.y) * inv, Point(0, 1, 0), 1e-12));
        // Both orders are checked because the product does not commute.
        EXPECT_TRUE(equivalent(f * inv, AffineMatrix(), 1e-12));
        EXPECT_TRUE(equivalent(inv * f, AffineMatrix(), 1e-12));
    }
}

TEST(LinearMatrix, SingularMatricesDoNotInvert) {
    AffineMatrix f;
    f.setFrame(Point(1, 1, 1), Vector(1, 0, 0), Vector(2, 0, 0), Vector(0, 0, 1)); // x and y parallel
    AffineMatrix before = f;
    EXPECT_FALSE(f.invert());
    // A failed inversion must leave the matrix as it was, and a failed normalMatrix() its output,
    // so callers can carry on with the former values.
    EXPECT_EQ(f, before);
    AffineMatrix n;
    EXPECT_FALSE(f.normalMatrix(n));
    EXPECT_EQ(n, AffineMatrix());
    // Scale does not decide singularity: a tiny but regular frame inverts.
    AffineMatrix small = AffineMatrix::scaling(1e-8, 1e-8, 1e-8);
    // The determinant here is 1e-24, so a fixed threshold on it would wrongly refuse this matrix.
    EXPECT_TRUE(small.invert());
    EXPECT_DOUBLE_EQ(small.e[0], 1e8);

    ProjMatrix p;
    p(3, 3) = 0.0;
    ProjMatrix pBefore = p;
    EXPECT_FALSE(p.invert());
    EXPECT_EQ(p, pBefore);
}

TEST(LinearMatrix, ProjectiveInverse) {
    vxUtil::Rand48 rng(5);
    for (int trial = 0; trial < 20; ++trial) {
        ProjMatrix m;
        for (double& x : m.e) x = 2.0 * rng.drand() - 1.0;
        // The other entries lie between -1 and 1. The diagonal is then at least 3, while the other
        // three entries of its row add up to at most 3 in size, which keeps the matrix away from
        // singular.
        for (int i = 0; i < 4; ++i) m(i, i) += 4.0; // well conditioned
        ProjMatrix inv = m;
        ASSERT_TRUE(inv.invertFast());
        ProjMatrix id = m * inv;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(id(i, j), i == j ? 1.0 : 0.0, 1e-13);
    }
}

TEST(LinearMatrix, DeterminantAndNormalMatrix) {
    EXPECT_DOUBLE_EQ(AffineMatrix::scaling(2, 3, 4).det3x3(), 24.0);
    // A mirror has a negative determinant.
    EXPECT_DOUBLE_EQ(AffineMatrix::scaling(-1, 1, 1).det3x3(), -1.0);
    EXPECT_NEAR(AffineMatrix::rotation(Vector(1, 2, 3), 0.7).det3x3(), 1.0, 1e-15);

    // Tangents and normals stay perpendicular under a sheared, scaled, moved transform.
    AffineMatrix m;
    m.setFrame(Point(4, 5, 6), Vector(2, 0.5, 0), Vector(0, 1, 0.3), Vector(0.2, 0, 3));
    AffineMatrix n;
    ASSERT_TRUE(m.normalMatrix(n));
    EXPECT_EQ(n.origin(), Point(0, 0, 0));
    Vector normal(1, 1, 0);
    for (Vector tangent : {Vector(1, -1, 0), Vector(0, 0, 1), Vector(2, -2, 5)}) {
        ASSERT_NEAR(dot(tangent, normal), 0.0, 1e-15);
        // Transforming the normal by m itself would not do: for tangent (1, -1, 0) the dot product
        // would be 3.16 instead of 0. Normals need the inverse transpose of the 3x3 part.
        EXPECT_NEAR(dot(tangent * m, normal * n), 0.0, 1e-12);
    }
}

TEST(LinearMatrix, RotationBetweenDirections) {
    struct Case {
        Vector from, to;
    };
    Case const cases[] = {
        {Vector(1, 0, 0), Vector(0, 1, 0)}, {Vector(0, 0, 1), Vector(1, 2, 3)},
        {Vector(1, 2, 3), Vector(1, 2, 3)}, {Vector(1, 2, 3), Vector(-1, -2, -3)}, // same and opposite
        {Vector(0, 0, 1), Vector(0, 0, -1)},
    };
    for (auto const& c : cases) {
        Normal f(c.from), t(c.to);
        // Equal and opposite directions have a zero cross product and so give no axis. For
        // opposite ones any perpendicular axis serves, so only the effect is checked, not the
        // matrix.
        AffineMatrix r = AffineMatrix::rotation(f, t);
        EXPECT_TRUE(equivalent(f.asVector() * r, t.asVector(), 1e-12)) << c.to.x;
        // Negating all coordinates would also take a direction to its opposite, but with
        // determinant -1.
        EXPECT_NEAR(r.det3x3(), 1.0, 1e-12); // a rotation, not a mirror
        AffineMatrix m = AffineMatrix::translation(Vector(1, 1, 1));
        m.rotate(f, t); // translation first, then the rotation
        EXPECT_TRUE(equivalent(Point(0, 0, 0) * m, Point(1, 1, 1) * r, 1e-12));
    }
}

TEST(LinearQuaternion, HamiltonProductAndRotation) {
    // The real part comes first. The products are not commutative: i * j is k while j * i is -k.
    Quaternion i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
    EXPECT_EQ(Quaternion::multiply(i, j), k);
    EXPECT_EQ(j * i, Quaternion(0, 0, 0, -1));
    EXPECT_EQ(j * k, i);
    EXPECT_EQ(k * i, j);
    EXPECT_EQ(i * i, Quaternion(-1, 0, 0, 0));
    EXPECT_EQ(i * j * k, Quaternion(-1, 0, 0, 0));

    // (cos(t/2), axis sin(t/2)) turns v by t about the axis, as the rotation matrix does.
    Quaternion q = Quaternion::fromAxisAngle(Vector(0, 0, 2), M_PI / 2);
    // The axis had length 2, which must not change the angle: a quarter turn about z takes x to y.
    EXPECT_TRUE(equivalent(q.rotate(Vector(1, 0, 0)), Vector(0, 1, 0), 1e-15));
    vxUtil::Rand48 rng(3);
    for (int trial = 0; trial < 10; ++trial) {
        Vector axis(rng.drand() - 0.5, rng.drand() - 0.5, rng.drand() - 0.5);
        double angle = 6.0 * rng.drand() - 3.0;
        Vector v(rng.drand(), rng.drand(), rng.drand());
        Quaternion r = Quaternion::fromAxisAngle(axis, angle);
        EXPECT_TRUE(equivalent(r.rotate(v), v * AffineMatrix::rotation(axis, angle), 1e-14));
        EXPECT_NEAR(r.norm(), 1.0, 1e-15);
        // Composition: (b a) rotates by a first, then by b.
        Quaternion b = Quaternion::fromAxisAngle(Vector(1, 0, 0), 0.3);
        // This order is the reverse of the matrices, where the left factor of a product acts
        // first.
        EXPECT_TRUE(equivalent((b * r).rotate(v), b.rotate(r.rotate(v)), 1e-14));
    }
    // The rotation is the literal product q (0, v) q*.
    Quaternion s(0.9, 0.1, -0.3, 0.2);
    Vector v(0.4, -1.1, 2.5);
    Quaternion lit = Quaternion::multiply(Quaternion::multiply(s, Quaternion(0, v)), s.conjugate());
    // s is not a unit quaternion: its squared norm is 0.95, so the result is also scaled by 0.95.
    // rotate() does not normalise, and the exact comparison needs it to match the product to the
    // last bit.
    EXPECT_EQ(s.rotate(v), lit.vectorPart());
    // A zero axis cannot be normalised, so the angle is ignored and the default quaternion
    // returned.
    EXPECT_EQ(Quaternion::fromAxisAngle(Vector(), 1.0), Quaternion());
}
