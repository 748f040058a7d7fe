// The direction-field geometry toolbox: tangent frames and the four-direction representation,
// corner and triangle measures, gradients, robust normals, the ray test, one-rings, fans and the
// gathering of larger neighbourhoods.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "formwork/TopoTestMeshes.h"
#include "lattix/TopoMesh.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;
using vxLinear::Vector2;

namespace {

constexpr double kPi = 3.14159265358979323846;

::testing::AssertionResult near(Vector const& a, Vector const& b, double tol = 1e-9) {
    if (vxLinear::equivalent(a, b, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}
::testing::AssertionResult near(Vector2 const& a, Vector2 const& b, double tol = 1e-9) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
}

// One face over the given corners, in a mesh of its own.
struct OneFace {
    TopoMesh mesh;
    std::vector<TopoMeshVertex> v;
    TopoMeshFace f;
    explicit OneFace(std::vector<Point> const& corners) {
        for (Point const& p : corners) v.push_back(mesh.allocVertex(p));
        f = mesh.allocFace(vx::vector<TopoMeshVertex>(v.begin(), v.end()));
    }
};

// A twinned triangulated grid of nx by ny unit cells in the z = 0 plane.
struct GridMesh {
    TopoMesh mesh;
    topotest::Grid g;
    GridMesh(int nx, int ny) {
        g = topotest::addGrid(mesh, nx, ny, true);
        topotest::twinByReference(mesh);
    }
    TopoMeshVertex at(int i, int j) const { return g.at(i, j); }
};

// A twinned torus of nu by nv cells, every vertex of valence 6; vertex (i, j) wraps around.
struct TorusMesh {
    TopoMesh mesh;
    std::vector<TopoMeshVertex> v;
    int nu, nv;
    TorusMesh(int nu_, int nv_) : nu(nu_), nv(nv_) {
        topotest::addTorus(mesh, nu, nv);
        topotest::twinByReference(mesh);
        for (TopoMeshVertex x : mesh.vertices()) v.push_back(x);
    }
    TopoMeshVertex at(int i, int j) const {
        return v[static_cast<std::size_t>(((j % nv + nv) % nv) * nu + ((i % nu + nu) % nu))];
    }
};

bool noMarksSet(TopoMesh const& m) {
    for (TopoMeshVertex v : m.vertices())
        if (isVertexVisited(v)) return false;
    for (TopoMeshEdge e : m.edges())
        if (isEdgeVisited(e)) return false;
    for (TopoMeshFace f : m.faces())
        if (isFaceVisited(f)) return false;
    return true;
}

template <class H> bool allDistinct(vx::vector<H> const& list) { return std::set<H>(list.begin(), list.end()).size() == list.size(); }

// Distinct undirected edges in a list of half-edges (a half-edge and its twin count once).
int undirectedCount(vx::vector<TopoMeshEdge> const& list) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> keys;
    for (TopoMeshEdge e : list) {
        std::uint64_t a = e->origin().serial(), b = e->destination().serial();
        keys.insert({std::min(a, b), std::max(a, b)});
    }
    return static_cast<int>(keys.size());
}

} // namespace

// =============================================================================================
// Vectors and frames

TEST(DirectionFieldGeometry, PerpendicularVectorZeroesTheSmallestComponent) {
    struct Case {
        Vector v, expected;
    };
    Case const cases[] = {
        {{1, 1, 1}, {0, -1, 1}},     // all equal: x stays the candidate
        {{1, 2, 3}, {0, -3, 2}},     // x smallest
        {{3, 1, 2}, {2, 0, -3}},     // y smallest
        {{3, 2, 1}, {-2, 3, 0}},     // z smallest
        {{2, 2, 1}, {-2, 2, 0}},     // x and y tie, z smaller
        {{1, 2, 1}, {0, -1, 2}},     // x and z tie: z must be smaller to win
        {{0, 0, 1}, {0, -1, 0}},     // the z axis
        {{-4, 0.5, -0.5}, {-0.5, 0, 4}}, // y and z tie in magnitude: y stays
    };
    for (Case const& c : cases) {
        Vector const p = perpendicularVector(c.v);
        EXPECT_TRUE(near(p, c.expected)) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_DOUBLE_EQ(vxLinear::dot(p, c.v), 0.0);
    }
}

TEST(DirectionFieldGeometry, TangentFrameKeepsAnglesAndScalesLengths) {
    Normal const up(0, 0, 1);
    EXPECT_TRUE(near(toTangentPlane(Vector(1, 0, 0), up), Vector2(0, 1)));
    EXPECT_TRUE(near(toTangentPlane(Vector(0, 1, 0), up), Vector2(-1, 0)));
    EXPECT_TRUE(near(fromTangentPlane(Vector2(0, 1), up), Vector(1, 0, 0)));

    // A slanted normal: axes of length s = sqrt(2/3); the frame is right-handed about n.
    Normal const n(1, 1, 1);
    double const s2 = 2.0 / 3.0;
    Vector const a(1, -1, 0), b(1, 1, -2); // tangent, perpendicular to each other
    Vector2 const ta = toTangentPlane(a, n), tb = toTangentPlane(b, n);
    EXPECT_NEAR(ta.length2(), s2 * a.length2(), 1e-12);
    EXPECT_NEAR(vxLinear::dot(ta, tb), 0.0, 1e-12);
    EXPECT_GT(vxLinear::cross(ta, tb) * vxLinear::dot(n, vxLinear::cross(a, b)), 0.0);
    EXPECT_TRUE(near(fromTangentPlane(ta, n), a * s2, 1e-12));
    EXPECT_TRUE(near(fromTangentPlane(tb, n), b * s2, 1e-12));
    // The normal component is lost.
    EXPECT_TRUE(near(toTangentPlane(n.asVector(), n), Vector2(0, 0), 1e-12));
}

TEST(DirectionFieldGeometry, AngleOf) {
    struct Case {
        Vector2 v;
        double expected;
    };
    Case const cases[] = {
        {{1, 0}, 0.0},           {{0, 1}, kPi / 2},      {{-1, 0}, kPi},
        {{-1, -1e-31}, kPi},     {{-1, -1e-29}, -kPi},   {{0, -1}, -kPi / 2},
        {{1, -1}, -kPi / 4},     {{0, 0}, 0.0},          {{1e-31, 1e-31}, 0.0},
        {{-3, 3}, 3 * kPi / 4},
    };
    for (Case const& c : cases) EXPECT_NEAR(angleOf(c.v), c.expected, 1e-12) << c.v.x << " " << c.v.y;
}

TEST(DirectionFieldGeometry, ComplexPower) {
    struct Case {
        Vector2 v;
        double p;
        Vector2 expected;
    };
    double const r = std::pow(2.0, 0.25);
    Case const cases[] = {
        {{0, 0}, 4, {0, 0}},
        {{1, 1}, 4, {-4, 0}},
        {{0, 1}, 4, {1, 0}},
        {{-1, 0}, 0.5, {0, 1}},
        {{0, 2}, 0.25, {r * std::cos(kPi / 8), r * std::sin(kPi / 8)}},
        {{1e-6, 1e-6}, 1, {std::sqrt(2.0) * 1e-6, 0}}, // magnitude below 1e-5: (a, 0)
        {{0.5, 0}, 2, {0.25, 0}},
    };
    for (Case const& c : cases)
        EXPECT_TRUE(near(complexPower(c.v, c.p), c.expected, 1e-12)) << c.v.x << " " << c.v.y << " ^ " << c.p;

    // The four rotations of a cross give one value at the power 4; the power 1/4 brings back the
    // rotation within (-pi/4, pi/4].
    Vector2 const d(std::cos(0.3), std::sin(0.3));
    Vector2 const rotations[4] = {d, {-d.y, d.x}, {-d.x, -d.y}, {d.y, -d.x}};
    Vector2 const q = complexPower(d, 4);
    for (Vector2 const& rot : rotations) EXPECT_TRUE(near(complexPower(rot, 4), q, 1e-12));
    EXPECT_TRUE(near(complexPower(q, 0.25), d, 1e-12));
}

TEST(DirectionFieldGeometry, AlignCrossDirectionsPicksTheBestRotation) {
    Normal const d1(1, 0, 0), d2(0, 1, 0);
    struct Case {
        Normal ref;
        int expected;
        Normal out1, out2;
    };
    Case const cases[] = {
        {d1, 0, d1, d2},
        {d2, 2, d2, -d1},
        {-d1, 1, -d1, -d2},
        {-d2, 2, -d2, d1},
        {Normal(1, 1, 0), 0, d1, d2},        // a tie keeps the earlier candidate
        {Normal(1, 1.00005, 0), 0, d1, d2},  // ahead by less than 1e-4: still the earlier one
        {Normal(1, 1.001, 0), 2, d2, -d1},   // ahead by more than 1e-4
        {Normal(-1, -1.001, 0), 2, -d2, d1}, // (-d1, -d2) is met first but (-d2, d1) is ahead
    };
    for (Case const& c : cases) {
        Normal o1, o2;
        // The second normal is not read: an invalid one changes nothing.
        EXPECT_EQ(alignCrossDirections(c.ref, Normal(), d1, d2, o1, o2), c.expected) << c.ref.x << " " << c.ref.y;
        EXPECT_TRUE(near(o1.asVector(), c.out1.asVector()));
        EXPECT_TRUE(near(o2.asVector(), c.out2.asVector()));
    }
}

// =============================================================================================
// Corner and triangle measures

TEST(DirectionFieldGeometry, CornerCotangent) {
    struct Case {
        char const* what;
        Point a, b, c;
        double expected, tol;
    };
    Case const cases[] = {
        {"right angle", {0, 0, 0}, {1, 0, 0}, {0, 2, 0}, 0.0, 1e-12},
        {"45 degrees", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, 1.0, 1e-6},
        {"135 degrees", {0, 0, 0}, {1, 0, 0}, {-1, 1, 0}, -1.0, 1e-6},
        {"60 degrees", {0, 0, 0}, {2, 0, 0}, {1, std::sqrt(3.0), 0}, 1.0 / std::sqrt(3.0), 1e-6},
        {"zero-length side", {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1e7, 0},
        {"side squared below 1e-12", {0, 0, 0}, {1, 0, 0}, {0, 9e-7, 0}, 1e7, 0},
        {"straight angle", {0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, -1e7, 0},
        {"zero angle", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1e7, 0},
        {"nearly straight, snapped", {0, 0, 0}, {1, 0, 0}, {-1, 1e-4, 0}, -1e7, 0},
    };
    for (Case const& c : cases) EXPECT_NEAR(cornerCotangent(c.a, c.b, c.c), c.expected, c.tol) << c.what;
}

TEST(DirectionFieldGeometry, TriFaceArea) {
    struct Case {
        char const* what;
        std::vector<Point> corners;
        float expected;
    };
    Case const cases[] = {
        {"3-4-5", {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, 6.0f},
        {"equilateral of side 2 in space", {{0, 0, 0}, {2, 0, 0}, {1, 0, std::sqrt(3.0)}}, std::sqrt(3.0f)},
        {"collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0.0f},
        {"a side below 1e-6", {{0, 0, 0}, {1, 0, 0}, {1, 5e-7, 0}}, 0.0f},
        {"squared area below 1e-12", {{0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0}}, 0.0f},
        // A longer face counts its first three sides only: a unit square reads as the
        // equilateral triangle of side 1.
        {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, std::sqrt(3.0f) / 4.0f},
    };
    for (Case const& c : cases) {
        OneFace m(c.corners);
        ASSERT_TRUE(m.f) << c.what;
        EXPECT_NEAR(triFaceArea(m.f), c.expected, 1e-6) << c.what;
    }
    EXPECT_EQ(triFaceArea(TopoMeshFace()), -1.0f);
}

TEST(DirectionFieldGeometry, IsSlimTriangle) {
    struct Case {
        char const* what;
        std::vector<Point> corners;
        bool expected;
    };
    Case const cases[] = {
        {"equilateral", {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}}, false},
        {"right isosceles", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, false},
        {"tiny", {{0, 0, 0}, {5e-7, 0, 0}, {0, 5e-7, 0}}, true},
        {"short side under a tenth", {{0, 0, 0}, {1, 0, 0}, {1, 0.09, 0}}, true},
        {"sides fine, 8.5 degree corner", {{0, 0, 0}, {10, 0, 0}, {10, 1.5, 0}}, true},
        {"sides fine, 11 degree corner", {{0, 0, 0}, {10, 0, 0}, {10, 1.95, 0}}, false},
        {"isosceles, 165 degree apex", {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5 * std::tan(7.5 * kPi / 180), 0}}, true},
    };
    for (Case const& c : cases) {
        OneFace m(c.corners);
        EXPECT_EQ(isSlimTriangle(m.f), c.expected) << c.what;
    }
}

TEST(DirectionFieldGeometry, BarycentricGradientsAreNegated) {
    Vector g0, g1, g2;
    barycentricGradients({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, g0, g1, g2);
    EXPECT_TRUE(near(g0, {1, 1, 0}));
    EXPECT_TRUE(near(g1, {-1, 0, 0}));
    EXPECT_TRUE(near(g2, {0, -1, 0}));

    // A slanted triangle: -g_i . (p_j - p_k) is the change of the coordinate of p_i from p_k to p_j.
    Point const p[3] = {{0.3, -0.2, 1.0}, {2.0, 0.5, 0.4}, {0.7, 1.9, -0.8}};
    barycentricGradients(p[0], p[1], p[2], g0, g1, g2);
    Vector const g[3] = {g0, g1, g2};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(-vxLinear::dot(g[i], p[j] - p[k]), double(i == j) - double(i == k), 1e-12);
    EXPECT_TRUE(near(g0 + g1 + g2, {0, 0, 0}, 1e-12));

    g0 = g1 = g2 = Vector(7, 7, 7);
    barycentricGradients({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, g0, g1, g2);
    EXPECT_EQ(g0, Vector());
    EXPECT_EQ(g1, Vector());
    EXPECT_EQ(g2, Vector());
}

TEST(DirectionFieldGeometry, WaveGradientPointsDownhill) {
    // w = 2x + 3y + 1 on a triangle in the plane: the result is -(2, 3, 0).
    OneFace flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    for (TopoMeshVertex v : flat.mesh.vertices())
        setVertexWaveValue(v, float(2 * v->point().x + 3 * v->point().y + 1));
    EXPECT_TRUE(near(waveGradient(flat.f), {-2, -3, 0}, 1e-6));

    // Slanted: the result lies in the plane, and -g . (P_j - P_i) = w_j - w_i.
    OneFace slanted({{0.3, -0.2, 1.0}, {2.0, 0.5, 0.4}, {0.7, 1.9, -0.8}});
    float const w[3] = {0.25f, -0.5f, 0.75f};
    for (int k = 0; k < 3; ++k) setVertexWaveValue(slanted.v[k], w[k]);
    Vector const g = waveGradient(slanted.f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(-vxLinear::dot(g, slanted.v[j]->point() - slanted.v[i]->point()), double(w[j]) - w[i], 1e-9);

    OneFace degenerate({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    for (int k = 0; k < 3; ++k) setVertexWaveValue(degenerate.v[k], float(k));
    EXPECT_EQ(waveGradient(degenerate.f), Vector());
}

TEST(DirectionFieldGeometry, MidpointBasisGradients) {
    OneFace m({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    Normal const e1(1, 0, 0), e2(0, 1, 0);
    Vector g0, g1, g2;
    midpointBasisGradients(m.f, e1, e2, g0, g1, g2);
    // 1 at the midpoint (1, 0) of half-edge 0: 1 - y; of half-edge 1, (1, 1): x + y - 1; of
    // half-edge 2, (0, 1): 1 - x. Each result is the negated gradient.
    EXPECT_TRUE(near(g0, {0, 1, 0}));
    EXPECT_TRUE(near(g1, {-1, -1, 0}));
    EXPECT_TRUE(near(g2, {1, 0, 0}));

    // In a frame of the slanted triangle's plane: -g_i measured along the frame gives the change
    // of the function between two midpoints.
    OneFace s({{0.3, -0.2, 1.0}, {2.0, 0.5, 0.4}, {0.7, 1.9, -0.8}});
    Normal const n = robustFaceNormal(s.f);
    Vector const a = (s.v[1]->point() - s.v[0]->point()).normalized();
    Normal const f1(a), f2(vxLinear::cross(n.asVector(), a));
    midpointBasisGradients(s.f, f1, f2, g0, g1, g2);
    Point const P[3] = {s.v[0]->point(), s.v[1]->point(), s.v[2]->point()};
    Point const mid[3] = {P[0] + (P[1] - P[0]) / 2.0, P[1] + (P[2] - P[1]) / 2.0, P[2] + (P[0] - P[2]) / 2.0};
    Vector const g[3] = {g0, g1, g2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g[i].z, 0.0);
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                Vector const d = mid[j] - mid[k];
                double const change = -(g[i].x * vxLinear::dot(d, f1) + g[i].y * vxLinear::dot(d, f2));
                EXPECT_NEAR(change, double(i == j) - double(i == k), 1e-9);
            }
    }

    OneFace flat({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    g0 = g1 = g2 = Vector(7, 7, 7);
    midpointBasisGradients(flat.f, e1, e2, g0, g1, g2);
    EXPECT_EQ(g0, Vector());
    EXPECT_EQ(g1, Vector());
    EXPECT_EQ(g2, Vector());
}

TEST(DirectionFieldGeometry, FaceCurl) {
    OneFace m({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}); // area 2
    Normal const e1(1, 0, 0), e2(0, 1, 0);
    // One value per half-edge; z is ignored.
    EXPECT_NEAR(faceCurl(m.f, e1, e2, {1, 0, 5}, {0, 0, 0}, {0, 0, 0}), 2.0 / 2.0, 1e-6);
    EXPECT_NEAR(faceCurl(m.f, e1, e2, {0, 0, 0}, {1, 1, 0}, {0, 0, 0}), (-2.0 + 2.0) / 2.0, 1e-6);
    EXPECT_NEAR(faceCurl(m.f, e1, e2, {0, 0, 0}, {0, 0, 0}, {0, -1, 0}), 2.0 / 2.0, 1e-6);
    // A constant field around a closed loop has no curl.
    EXPECT_NEAR(faceCurl(m.f, e1, e2, {0.4, -1.3, 0}, {0.4, -1.3, 0}, {0.4, -1.3, 0}), 0.0, 1e-9);
    // A degenerate triangle divides by 1e-6.
    OneFace flat({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    EXPECT_NEAR(faceCurl(flat.f, e1, e2, {1e-6, 0, 0}, {0, 0, 0}, {0, 0, 0}), 1.0, 1e-9);
}

// =============================================================================================
// Normals

TEST(DirectionFieldGeometry, RobustFaceNormalOfTrianglesFollowsTheLoop) {
    // The longest side may be any of the three, and the shorter of the other two before or after it.
    std::vector<std::vector<Point>> const ccw = {
        {{0, 0, 0}, {3, 0, 0}, {0, 1, 0}}, {{3, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 0}, {0, 0, 0}, {3, 0, 0}},
        {{0, 0, 0}, {3, 0, 0}, {2.5, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
    };
    for (auto const& corners : ccw) {
        OneFace up(corners);
        EXPECT_TRUE(near(robustFaceNormal(up.f).asVector(), {0, 0, 1})) << corners[0].x;
        OneFace down({corners[0], corners[2], corners[1]});
        EXPECT_TRUE(near(robustFaceNormal(down.f).asVector(), {0, 0, -1})) << corners[0].x;
    }
}

TEST(DirectionFieldGeometry, SliverBorrowsTheFirstSoundNeighboursNormal) {
    // Sliver (a, b, c) with |b c| = 1e-7: half-edge 0 a->b borders a triangle with a side shorter
    // than 1e-5 (not sound), half-edge 1 is on the boundary, half-edge 2 c->a borders a sound
    // triangle, slanted so that its normal is recognisable.
    TopoMesh m;
    TopoMeshVertex const a = m.allocVertex({0, 0, 0}), b = m.allocVertex({1, 0, 0}), c = m.allocVertex({1, 1e-7, 0});
    TopoMeshVertex const below = m.allocVertex({5e-6, -1e-6, 0});
    TopoMeshVertex const above = m.allocVertex({0.5, 1, 1});
    TopoMeshFace const sliver = m.allocTriangle(a, b, c);
    m.allocTriangle(b, a, below);
    TopoMeshFace const sound = m.allocTriangle(a, c, above);
    topotest::twinByReference(m);
    Normal const expected = robustFaceNormal(sound);
    ASSERT_TRUE(expected.isValid());
    EXPECT_TRUE(near(robustFaceNormal(sliver).asVector(), expected.asVector()));

    // Without any sound neighbour: the zero normal.
    OneFace alone({{0, 0, 0}, {1, 0, 0}, {1, 1e-7, 0}});
    Normal const zero = robustFaceNormal(alone.f);
    EXPECT_EQ(zero.x, 0.0);
    EXPECT_EQ(zero.y, 0.0);
    EXPECT_EQ(zero.z, 0.0);
}

TEST(DirectionFieldGeometry, RobustFaceNormalOfPolygons) {
    // A square with a repeated corner position: the corners with a zero side are skipped.
    OneFace quad({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_TRUE(near(robustFaceNormal(quad.f).asVector(), {0, 0, 1}));
    // An L-shaped hexagon, counter-clockwise, starting at its reflex corner: every corner is a
    // right angle, so the first one gives the direction, and it turns the other way than the
    // face; the normal still follows the loop.
    OneFace ell({{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}});
    EXPECT_TRUE(near(robustFaceNormal(ell.f).asVector(), {0, 0, 1}));
    OneFace ellDown({{1, 1, 0}, {2, 1, 0}, {2, 0, 0}, {0, 0, 0}, {0, 2, 0}, {1, 2, 0}});
    EXPECT_TRUE(near(robustFaceNormal(ellDown.f).asVector(), {0, 0, -1}));
    // All sides below 1e-5: the zero normal.
    OneFace tiny({{0, 0, 0}, {1e-6, 0, 0}, {1e-6, 1e-6, 0}, {0, 1e-6, 0}});
    Normal const zero = robustFaceNormal(tiny.f);
    EXPECT_EQ(zero.asVector(), Vector());
}

TEST(DirectionFieldGeometry, VertexAndEdgeNormals) {
    TopoMesh octa;
    std::vector<TopoMeshVertex> const v = topotest::addOctahedron(octa);
    topotest::twinByReference(octa);
    EXPECT_TRUE(near(vertexNormal(v[4]).asVector(), {0, 0, 1}));
    EXPECT_TRUE(near(vertexNormal(v[0]).asVector(), {1, 0, 0}));
    // An edge between two faces of the octahedron: the mean of their normals.
    TopoMeshEdge const e = edgeBetween(v[4], v[0]);
    ASSERT_TRUE(e);
    EXPECT_TRUE(near(edgeNormal(e).asVector(), Vector(1, 0, 1).normalized()));

    GridMesh grid(3, 3);
    EXPECT_TRUE(near(vertexNormal(grid.at(0, 0)).asVector(), {0, 0, 1}));
    EXPECT_TRUE(near(vertexNormal(grid.at(3, 1)).asVector(), {0, 0, 1}));
    EXPECT_TRUE(near(vertexNormal(grid.at(1, 1)).asVector(), {0, 0, 1}));
    TopoMeshEdge const border = edgeBetween(grid.at(0, 0), grid.at(1, 0));
    ASSERT_TRUE(border && !border->twin());
    EXPECT_TRUE(near(edgeNormal(border).asVector(), {0, 0, 1}));

    // A fold whose two faces differ in area: the larger one weighs more.
    TopoMeshEdge const hinge = topotest::addEdgePair(octa, {0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0, 0, 3});
    EXPECT_TRUE(near(edgeNormal(hinge).asVector(), Vector(0, -1, 0.5).normalized()));
}

TEST(DirectionFieldGeometry, NormalsAreSafeOnParallelWorkers) {
    TorusMesh torus(24, 16);
    std::vector<Vector> serial;
    for (TopoMeshVertex v : torus.v) {
        Vector const n = vertexNormal(v).asVector();
        serial.push_back(n + perpendicularVector(n));
    }
    // On the torus the vertex normal points away from the core circle.
    for (std::size_t k = 0; k < torus.v.size(); ++k) {
        Point const p = torus.v[k]->point();
        double const r = std::hypot(p.x, p.y);
        Vector const outward = p - Point(3 * p.x / r, 3 * p.y / r, 0);
        EXPECT_GT(vxLinear::dot(vertexNormal(torus.v[k]), outward.normalized()), 0.95);
    }
    std::vector<std::vector<Vector>> results(4);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                results[t].clear();
                for (TopoMeshVertex v : torus.v) {
                    Vector const n = vertexNormal(v).asVector();
                    results[t].push_back(n + perpendicularVector(n));
                }
            }
        });
    for (std::thread& w : workers) w.join();
    for (auto const& r : results) EXPECT_EQ(r, serial);
}

// =============================================================================================
// Ray test

TEST(DirectionFieldGeometry, RayHitsOppositeEdge) {
    // Triangle A, B, C; e = A->B, so C (origin of e's previous half-edge) is the opposite corner.
    OneFace m({{0, 0, 0}, {2, 0, 0}, {0.5, 1, 0}});
    TopoMeshEdge const e = m.f->edge();
    struct Case {
        char const* what;
        Vector d;
        bool expected;
        Point hit;
    };
    Case const cases[] = {
        {"straight down", {0, -1, 0}, true, {0.5, 0, 0}},
        {"slanted onto the segment", {1, -1, 0}, true, {1.5, 0, 0}},
        {"onto an end point", {-0.5, -1, 0}, true, {0, 0, 0}},
        {"backwards: the line meets the segment behind C", {0, 1, 0}, false, {}},
        {"past the segment", {3, -1, 0}, false, {}},
        {"parallel to the edge", {1, 0, 0}, false, {}},
        {"no length", {0, 0, 0}, false, {}},
    };
    for (Case const& c : cases) {
        Point hit(9, 9, 9);
        EXPECT_EQ(rayHitsOppositeEdge(TopoMeshVertex(), e, c.d, hit), c.expected) << c.what;
        if (c.expected) { EXPECT_TRUE(near(hit - c.hit, {0, 0, 0}, 1e-12)) << c.what; }
    }
}

// =============================================================================================
// Adjacency

TEST(DirectionFieldGeometry, EdgeBetweenAndGetEdgeAreOneFunction) {
    EXPECT_EQ(&getEdge, &edgeBetween);

    GridMesh grid(3, 3);
    TopoMeshVertex const a = grid.at(1, 1), b = grid.at(2, 1), diagonal = grid.at(2, 2), far = grid.at(3, 3);
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, diagonal}, std::pair{diagonal, a}}) {
        TopoMeshEdge const e = getEdge(x, y);
        ASSERT_TRUE(e);
        EXPECT_TRUE((e->origin() == x && e->destination() == y) || (e->origin() == y && e->destination() == x));
    }
    EXPECT_FALSE(edgeBetween(a, far));
    EXPECT_FALSE(edgeBetween(grid.at(1, 2), grid.at(2, 1))); // corners of one cell, not joined
    EXPECT_FALSE(edgeBetween(a, a));
    EXPECT_FALSE(edgeBetween(a, TopoMeshVertex()));
}

TEST(DirectionFieldGeometry, EdgeBetweenOppositeCornersJoinedElsewhere) {
    // A closed pillow: the quad (a, x, b, y) on one side, triangles (x, a, b) and (y, b, a) on the
    // other. a and b are opposite corners of the quad and also joined by an edge. Which face the
    // mesh offers first as shared by a and b depends on the vertices' own edges, so the faces are
    // added in every order; the quad comes first in some of them.
    int quadFirst = 0;
    int order[3] = {0, 1, 2};
    do {
        TopoMesh m;
        TopoMeshVertex const a = m.allocVertex({0, 0, 0}), x = m.allocVertex({1, -1, 0}),
                             b = m.allocVertex({2, 0, 0}), y = m.allocVertex({1, 1, 0});
        TopoMeshFace quad;
        for (int k : order) {
            if (k == 0) quad = m.allocQuad(a, x, b, y);
            if (k == 1) m.allocTriangle(x, a, b);
            if (k == 2) m.allocTriangle(y, b, a);
        }
        topotest::twinByReference(m);
        ASSERT_TRUE(topotest::valid(m));
        for (auto [p, q] : {std::pair{a, b}, std::pair{b, a}}) {
            if (TopoMeshVertex::adjacent(p, q) == quad) ++quadFirst;
            TopoMeshEdge const e = edgeBetween(p, q);
            ASSERT_TRUE(e);
            EXPECT_NE(e->face(), quad);
            EXPECT_TRUE((e->origin() == a && e->destination() == b) || (e->origin() == b && e->destination() == a));
        }
        EXPECT_FALSE(edgeBetween(x, y));
    } while (std::next_permutation(order, order + 3));
    EXPECT_GE(quadFirst, 1);
}

TEST(DirectionFieldGeometry, OneRingAndFaceFan) {
    GridMesh grid(4, 4);
    struct Case {
        char const* what;
        int i, j, neighbours;
        bool boundary;
    };
    Case const cases[] = {
        {"inner", 2, 2, 6, false},
        {"side", 2, 0, 4, true},
        {"corner of two faces", 0, 0, 3, true},
        {"corner of one face", 4, 0, 2, true},
    };
    for (Case const& c : cases) {
        TopoMeshVertex const v = grid.at(c.i, c.j);
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> ringEdges;
        oneRing(v, ring, ringEdges);
        ASSERT_EQ(int(ring.size()), c.neighbours) << c.what;
        ASSERT_EQ(ringEdges.size(), ring.size()) << c.what;
        EXPECT_TRUE(allDistinct(ring)) << c.what;
        vx::vector<TopoMeshFace> faces;
        vx::vector<TopoMeshEdge> opposite;
        faceFan(v, faces, opposite);
        int const numFaces = c.boundary ? c.neighbours - 1 : c.neighbours;
        ASSERT_EQ(int(faces.size()), numFaces) << c.what;
        ASSERT_EQ(opposite.size(), faces.size()) << c.what;
        for (int k = 0; k < c.neighbours; ++k) {
            bool const incoming = c.boundary && k == c.neighbours - 1;
            TopoMeshEdge const h = ringEdges[std::size_t(k)];
            // Outgoing half-edges, the boundary vertex's last one running in.
            EXPECT_EQ(incoming ? h->destination() : h->origin(), v) << c.what;
            EXPECT_EQ(incoming ? h->origin() : h->destination(), ring[std::size_t(k)]) << c.what;
            if (k == 0 && c.boundary) { EXPECT_FALSE(h->twin()) << c.what; }
            if (incoming) { EXPECT_FALSE(h->twin()) << c.what; }
        }
        // Fan order: face k lies between neighbours k and k + 1, its edge opposite v joins them.
        for (int k = 0; k < numFaces; ++k) {
            TopoMeshEdge const o = opposite[std::size_t(k)];
            EXPECT_EQ(o->face(), faces[std::size_t(k)]);
            EXPECT_EQ(o->origin(), ring[std::size_t(k)]) << c.what;
            EXPECT_EQ(o->destination(), ring[std::size_t(k + 1) % ring.size()]) << c.what;
        }
    }
    // The vectors are appended to.
    vx::vector<TopoMeshVertex> ring{grid.at(0, 0)};
    vx::vector<TopoMeshEdge> ringEdges{TopoMeshEdge()};
    oneRing(grid.at(2, 2), ring, ringEdges);
    EXPECT_EQ(ring.size(), 7u);
    EXPECT_EQ(ring.front(), grid.at(0, 0));
    // An isolated vertex has no ring.
    TopoMeshVertex const lone = grid.mesh.allocVertex({9, 9, 9});
    ring.clear();
    ringEdges.clear();
    oneRing(lone, ring, ringEdges);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(vertexNormal(lone).asVector(), Vector());
}

TEST(DirectionFieldGeometry, GatherOneRingMarksAndSkipsVisited) {
    GridMesh grid(2, 2);
    TopoMeshVertex const corner = grid.at(0, 0);
    vx::vector<TopoMeshVertex> vs;
    vx::vector<TopoMeshEdge> es;
    vx::vector<TopoMeshFace> fs;
    gatherOneRing(corner, vs, es, fs);
    // Neighbours (1,0), (1,1), (0,1); spokes to them, the two rim edges; two faces.
    EXPECT_EQ(vs.size(), 3u);
    EXPECT_EQ(es.size(), 5u);
    EXPECT_EQ(undirectedCount(es), 5);
    EXPECT_EQ(fs.size(), 2u);
    EXPECT_FALSE(isVertexVisited(corner));
    for (TopoMeshVertex v : vs) EXPECT_TRUE(isVertexVisited(v));
    for (TopoMeshEdge e : es) EXPECT_TRUE(isEdgeVisited(e) && (!e->twin() || isEdgeVisited(e->twin())));
    for (TopoMeshFace f : fs) EXPECT_TRUE(isFaceVisited(f));
    // Marked elements are skipped by the next gathering.
    vx::vector<TopoMeshVertex> vs2;
    vx::vector<TopoMeshEdge> es2;
    vx::vector<TopoMeshFace> fs2;
    gatherOneRing(grid.at(1, 0), vs2, es2, fs2);
    EXPECT_EQ(std::set<TopoMeshVertex>(vs2.begin(), vs2.end()), (std::set<TopoMeshVertex>{corner, grid.at(2, 0), grid.at(2, 1)}));
    EXPECT_EQ(fs2.size(), 2u); // the corner's face was taken already
}

TEST(DirectionFieldGeometry, CollectRingsCounts) {
    TorusMesh torus(12, 12);
    TopoMeshVertex const seed = torus.at(5, 5);
    struct Case {
        int rings, vertices, edges, faces;
        bool seedListed;
    };
    Case const cases[] = {
        {INT_MIN, 6, 12, 6, false}, {-1, 6, 12, 6, false}, {0, 6, 12, 6, false}, {1, 6, 12, 6, false},
        {2, 19, 42, 24, true}, {3, 37, 90, 54, true},
    };
    for (Case const& c : cases) {
        vx::vector<TopoMeshVertex> vs;
        vx::vector<TopoMeshEdge> es;
        vx::vector<TopoMeshFace> fs;
        collectRings(seed, c.rings, vs, es, fs);
        EXPECT_EQ(int(vs.size()), c.vertices) << c.rings;
        EXPECT_EQ(int(es.size()), c.edges) << c.rings;
        EXPECT_EQ(undirectedCount(es), c.edges) << c.rings;
        EXPECT_EQ(int(fs.size()), c.faces) << c.rings;
        EXPECT_TRUE(allDistinct(vs) && allDistinct(fs)) << c.rings;
        EXPECT_EQ(std::count(vs.begin(), vs.end(), seed), c.seedListed ? 1 : 0) << c.rings;
        EXPECT_TRUE(noMarksSet(torus.mesh)) << c.rings;
    }
    // A boundary corner of a grid.
    GridMesh grid(3, 3);
    vx::vector<TopoMeshVertex> vs;
    vx::vector<TopoMeshEdge> es;
    vx::vector<TopoMeshFace> fs;
    collectRings(grid.at(0, 0), 1, vs, es, fs);
    EXPECT_EQ(vs.size(), 3u);
    EXPECT_EQ(es.size(), 5u);
    EXPECT_EQ(fs.size(), 2u);
    EXPECT_TRUE(noMarksSet(grid.mesh));
}

TEST(DirectionFieldGeometry, CollectWithinRadiusExpandsEveryNearVertex) {
    GridMesh grid(10, 10);
    TopoMeshVertex const seed = grid.at(5, 5);

    // Reference: expand the seed and every reached vertex nearer than the radius; list what the
    // expansions reach.
    auto reference = [&](double radius) {
        std::set<TopoMeshVertex> reached, expanded;
        std::vector<TopoMeshVertex> todo{seed};
        std::set<TopoMeshFace> faceSet;
        while (!todo.empty()) {
            TopoMeshVertex const v = todo.back();
            todo.pop_back();
            if (!expanded.insert(v).second) continue;
            vx::vector<TopoMeshVertex> ring;
            vx::vector<TopoMeshEdge> edges;
            oneRing(v, ring, edges);
            vx::vector<TopoMeshFace> fan;
            vx::vector<TopoMeshEdge> opposite;
            faceFan(v, fan, opposite);
            faceSet.insert(fan.begin(), fan.end());
            for (TopoMeshVertex n : ring) {
                reached.insert(n);
                if (vxLinear::distance(n->point(), seed->point()) < radius) todo.push_back(n);
            }
        }
        return std::make_pair(reached, faceSet);
    };

    struct Case {
        float radius;
        int vertices;
    };
    // 0.5: the seed alone (its one-ring); 1.2: the four axis neighbours too; 1.5: the two
    // diagonal neighbours and the two diagonal vertices of the second ring as well.
    Case const cases[] = {{0.5f, 6}, {1.2f, 17}, {1.5f, 23}, {2.5f, -1}};
    for (Case const& c : cases) {
        vx::vector<TopoMeshVertex> vs;
        vx::vector<TopoMeshEdge> es;
        vx::vector<TopoMeshFace> fs;
        collectWithinRadius(seed, c.radius, vs, es, fs);
        auto const [expectedVertices, expectedFaces] = reference(c.radius);
        EXPECT_EQ(std::set<TopoMeshVertex>(vs.begin(), vs.end()), expectedVertices) << c.radius;
        EXPECT_EQ(std::set<TopoMeshFace>(fs.begin(), fs.end()), expectedFaces) << c.radius;
        EXPECT_TRUE(allDistinct(vs) && allDistinct(fs)) << c.radius;
        EXPECT_EQ(int(es.size()), undirectedCount(es)) << c.radius;
        if (c.vertices >= 0) { EXPECT_EQ(int(vs.size()), c.vertices) << c.radius; }
        EXPECT_TRUE(noMarksSet(grid.mesh)) << c.radius;
    }
}

TEST(DirectionFieldGeometry, WalksEndOnAMisTwinnedMesh) {
    // Twin links paired without regard to direction (allowed by the mesh) make fans wander; the
    // walks still end and the gathering still clears its marks.
    GridMesh grid(3, 3);
    TopoMeshEdge const p = edgeBetween(grid.at(1, 1), grid.at(2, 1));
    TopoMeshEdge const q = edgeBetween(grid.at(1, 2), grid.at(2, 2));
    ASSERT_TRUE(p && q);
    grid.mesh.setTwins(p, q);
    for (TopoMeshVertex v : grid.mesh.vertices()) {
        vx::vector<TopoMeshVertex> vs;
        vx::vector<TopoMeshEdge> es;
        vx::vector<TopoMeshFace> fs;
        oneRing(v, vs, es);
        faceFan(v, fs, es);
        (void)vertexNormal(v);
        vs.clear();
        es.clear();
        fs.clear();
        collectRings(v, 3, vs, es, fs);
    }
    EXPECT_TRUE(noMarksSet(grid.mesh));
}
