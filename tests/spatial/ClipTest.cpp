// View-volume clipping against brute force: random triangles against the exact box-triangle test
// and random segments under a perspective matrix against homogeneous Liang-Barsky clipping; the
// strip, segment and mesh walks with their callbacks, culling and selection.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formwork/spatial/BoxTests.h"
#include "formwork/spatial/Clip.h"
#include "lattix/CompactMesh.h"

using namespace vxGeom;

namespace {

vxLinear::ProjMatrixFlt perspective() {
    // x, y scaled by 1.5, z mapped from [-10, -1] to [-1, 1], W = -z (row-vector layout).
    vxLinear::ProjMatrixFlt m;
    for (float& e : m.e) e = 0.0f;
    float const n = 1.0f, f = 10.0f;
    m.e[0] = 1.5f;
    m.e[5] = 1.5f;
    m.e[10] = -(f + n) / (f - n);
    m.e[11] = -1.0f;
    m.e[14] = -2.0f * f * n / (f - n);
    return m;
}

// The parameter span [t0, t1] of the segment inside the view volume, in double precision from the
// clip-space ends (what the algorithm sees); false when empty.
bool liangBarsky(Clip::Vertex const& p, Clip::Vertex const& q, double& t0, double& t1) {
    double const a[4] = {p.X, p.Y, p.Z, p.W}, b[4] = {q.X, q.Y, q.Z, q.W};
    t0 = 0.0;
    t1 = 1.0;
    for (int k = 0; k < 3; ++k)
        for (double s : {-1.0, 1.0}) {
            // Inside: s * c - w <= 0.
            double const ea = s * a[k] - a[3], eb = s * b[k] - b[3];
            if (ea > 0 && eb > 0) return false;
            if (ea > 0) t0 = std::max(t0, ea / (ea - eb));
            else if (eb > 0) t1 = std::min(t1, ea / (ea - eb));
        }
    return t0 <= t1;
}

CompactMesh oneTriangle(float const* a, float const* b, float const* c) {
    CompactMesh mesh;
    MeshVertex const v[] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}};
    mesh.copyVertices(v, 3);
    MeshTriangle const t(0, 1, 2);
    mesh.copyTriangles(&t, 1);
    return mesh;
}

} // namespace

TEST(Clipping, RandomTrianglesAgainstTheExactBoxTest) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-2.5f, 2.5f);
    BoundingBox const cube(-1, -1, -1, 1, 1, 1);
    vxLinear::ProjMatrixFlt const identity;
    int visibleCount = 0, clippedCount = 0;
    for (int i = 0; i < 3000; ++i) {
        float a[3], b[3], c[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = u(rng);
            b[k] = u(rng);
            c[k] = u(rng);
        }
        CompactMesh const mesh = oneTriangle(a, b, c);
        Clip::TriangleAlgorithm alg;
        bool const visible = alg.evaluateMesh(mesh, identity);
        EXPECT_EQ(visible, intersects(cube, a, b, c)) << "triangle " << i;
        visibleCount += visible;

        ClipPolygon poly;
        poly.count = 3;
        float const* corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) poly.v[k].c[j] = corners[k][j];
            poly.v[k].c[3] = 1.0;
        }
        IntersectionResult const r = clipTriangle(poly, ClipBox());
        EXPECT_EQ(r != IntersectionOutside, visible) << "triangle " << i;
        clippedCount += r == IntersectionClipped;
        EXPECT_LE(poly.count, 9);
        // Every vertex of the clipped polygon lies in the cube and on the triangle's plane.
        vxLinear::Vector const n = vxLinear::cross(vxLinear::Vector(b[0] - a[0], b[1] - a[1], b[2] - a[2]),
                                                   vxLinear::Vector(c[0] - a[0], c[1] - a[1], c[2] - a[2]));
        for (int k = 0; k < poly.count; ++k) {
            for (int j = 0; j < 3; ++j) EXPECT_LE(std::fabs(poly.v[k].c[j]), 1.0 + 1e-9);
            vxLinear::Vector const d(poly.v[k].c[0] - a[0], poly.v[k].c[1] - a[1], poly.v[k].c[2] - a[2]);
            EXPECT_NEAR(vxLinear::dot(d, n) / n.length(), 0.0, 1e-5);
        }
    }
    EXPECT_GT(visibleCount, 500);
    EXPECT_GT(clippedCount, 300);
}

TEST(Clipping, RandomSegmentsAgainstHomogeneousLiangBarsky) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xy(-8.0f, 8.0f), z(-12.0f, -0.5f);
    vxLinear::ProjMatrixFlt const m = perspective();
    int compared = 0, visibleCount = 0;
    for (int i = 0; i < 20000; ++i) {
        float const pts[6] = {xy(rng), xy(rng), z(rng), xy(rng), xy(rng), z(rng)};
        vx::vector<Clip::Vertex> v;
        Clip::projectVertices(pts, 2, m, v, false);
        double t0, t1;
        bool const expected = liangBarsky(v[0], v[1], t0, t1);
        // Leave out segments that only graze the volume (rounding decides those).
        double const length = std::hypot(pts[3] - pts[0], pts[4] - pts[1], pts[5] - pts[2]);
        if (expected && (t1 - t0) * length < 1e-3) continue;
        if (!expected) {
            double u0, u1;
            Clip::Vertex grown[2] = {v[0], v[1]};
            for (auto& g : grown) g.W *= 1.001f;
            if (liangBarsky(grown[0], grown[1], u0, u1)) continue;
        }
        Clip::LineAlgorithm alg;
        EXPECT_EQ(alg.evaluateSegments(pts, 2, m), expected) << "segment " << i;
        ++compared;
        visibleCount += expected;
    }
    EXPECT_GT(compared, 15000);
    EXPECT_GT(visibleCount, 2000);
}

TEST(Clipping, ASegmentWithAnEndInsideIsVisible) {
    // An end inside and the other beyond three planes: the segment leaves through the face next to
    // the outside end, whatever its line does on the other side.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> in(-0.99f, 0.99f), out(1.1f, 6.0f);
    std::uniform_int_distribution<int> sign(0, 1);
    vxLinear::ProjMatrixFlt const identity;
    int reported = 0;
    auto count = [](void* user, Clip::HPoint const&, Clip::HPoint const&) {
        ++*static_cast<int*>(user);
        return true;
    };
    for (int i = 0; i < 2000; ++i) {
        float pts[6] = {in(rng), in(rng), in(rng), 0, 0, 0};
        for (int k = 3; k < 6; ++k) pts[k] = (sign(rng) ? 1.0f : -1.0f) * out(rng);
        Clip::LineAlgorithm alg;
        alg.setLineFunc(count, &reported);
        EXPECT_TRUE(alg.evaluateSegments(pts, 2, identity)) << i;
        std::swap_ranges(pts, pts + 3, pts + 3);
        EXPECT_TRUE(alg.evaluateSegments(pts, 2, identity)) << i;
    }
    EXPECT_EQ(reported, 4000);
}

TEST(Clipping, VerticesStripsAndCallbacks) {
    vxLinear::ProjMatrixFlt const identity;
    float const onPlane[3] = {1, 0, 0};
    EXPECT_EQ(Clip::clipVertices(onPlane, 1, identity), Clip::Inside) << "X = W is inside";
    EXPECT_TRUE(Clip::evaluatePoint(1, 1, -1, identity));
    EXPECT_EQ(Clip::clipVertices(onPlane, 0, identity), Clip::Outside);
    float const left[9] = {-2, 0, 0, -3, 5, 0, -4, -5, 1};
    EXPECT_EQ(Clip::clipVertices(left, 3, identity), Clip::Outside);
    float const across[6] = {-3, 0.5f, 0, 3, 0.2f, 0};
    EXPECT_EQ(Clip::clipVertices(across, 2, identity), Clip::Crossing);

    struct Seen {
        Clip::LineAlgorithm* alg;
        std::vector<int> segments;
    } seen;
    Clip::LineAlgorithm alg;
    seen.alg = &alg;
    EXPECT_FALSE(alg.evaluateStrip(left, 3, identity)) << "every vertex beyond the left plane";
    EXPECT_TRUE(alg.evaluateStrip(across, 2, identity)) << "from beyond the left plane to beyond the right one";
    alg.setLineFunc(
        [](void* user, Clip::HPoint const&, Clip::HPoint const&) {
            auto* s = static_cast<Seen*>(user);
            s->segments.push_back(s->alg->getLineSegmentNum());
            return true;
        },
        &seen);
    EXPECT_EQ(alg.getLineSegmentNum(), -1);
    // A strip that dips into the volume for its middle two segments only, then stays beyond the
    // top plane.
    float const strip[15] = {-5, 0, 0, -3, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 3, 0, 3, 4, 0};
    EXPECT_TRUE(alg.evaluateStrip(strip, 5, identity));
    EXPECT_EQ(seen.segments, (std::vector<int>{1, 2}));

    // The triangle walk: a triangle inside is reported as itself; one over a corner of the volume
    // as a fan; a false answer stops the walk; unselected triangles are skipped.
    CompactMesh mesh;
    MeshVertex const v[] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, {0.5f, 3, 0.5f}};
    mesh.copyVertices(v, 6);
    MeshTriangle const tris[] = {{0, 1, 2}, {3, 4, 5}, {0, 1, 2}};
    mesh.copyTriangles(tris, 3);
    struct Fan {
        std::vector<int> triangles;
        Clip::TriangleAlgorithm* alg;
        int stopAfter;
    } fan{{}, nullptr, 100};
    Clip::TriangleAlgorithm tri;
    fan.alg = &tri;
    tri.setTriangleFunc(
        [](void* user, Clip::HPoint const&, Clip::HPoint const&, Clip::HPoint const&) {
            auto* f = static_cast<Fan*>(user);
            f->triangles.push_back(f->alg->getTriangleNum());
            return static_cast<int>(f->triangles.size()) < f->stopAfter;
        },
        &fan);
    EXPECT_TRUE(tri.evaluateMesh(mesh, identity));
    ASSERT_GE(fan.triangles.size(), 4u);
    EXPECT_EQ(std::count(fan.triangles.begin(), fan.triangles.end(), 0), 1);
    EXPECT_EQ(std::count(fan.triangles.begin(), fan.triangles.end(), 1), static_cast<long>(fan.triangles.size()) - 2);
    fan.triangles.clear();
    fan.stopAfter = 2;
    tri.evaluateMesh(mesh, identity);
    EXPECT_EQ(fan.triangles, (std::vector<int>{0, 1}));
    fan.triangles.clear();
    fan.stopAfter = 100;
    mesh.getSelectedTriangles().resize(3);
    mesh.getSelectedTriangles().setBit(2);
    tri.setSelectedTrianglesOnly(true);
    tri.evaluateMesh(mesh, identity);
    EXPECT_EQ(fan.triangles, (std::vector<int>{2}));

    // Culling: counter-clockwise is front; a degenerate triangle counts as counter-clockwise.
    tri.setCullFaces(false, true);
    EXPECT_FALSE(tri.cullFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_TRUE(tri.isFrontFacing());
    EXPECT_TRUE(tri.cullFace({0, 0, 0}, {0, 1, 0}, {1, 0, 0}));
    EXPECT_FALSE(tri.cullFace({0, 0, 0}, {1, 1, 0}, {2, 2, 0}));
    tri.setClockwiseFront(true);
    EXPECT_TRUE(tri.cullFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
}
