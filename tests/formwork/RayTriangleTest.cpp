// The double-precision ray/triangle test, its culling twin, the back-face cull distance and the
// prepared single ray (slab test and nearest-hit record).

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "formwork/spatial/RayTriangle.h"

using namespace vxGeom;
using vxLinear::PointFlt;
using vxLinear::Vector;

namespace {

// The unit right triangle in z = 0, counter-clockwise seen from +z (its front side).
float const A[3] = {0.0f, 0.0f, 0.0f};
float const B[3] = {1.0f, 0.0f, 0.0f};
float const C[3] = {0.0f, 1.0f, 0.0f};

// Restores the process-wide cull distance whatever a test does with it.
class CullDistanceGuard {
  public:
    CullDistanceGuard() : m_saved(getBackfaceCullDistance()) {}
    ~CullDistanceGuard() { setBackfaceCullDistance(m_saved); }

  private:
    double m_saved;
};

} // namespace

TEST(RayTriangle, HitsInsideOnEdgesAndCornersMissesOutside) {
    struct Case {
        char const* name;
        float x, y;   // the ray runs from (x, y, 2) straight down
        bool hit;
        double u, v;  // weights of b and c on a hit
    };
    Case const cases[] = {
        {"interior", 0.25f, 0.5f, true, 0.25, 0.5},
        {"edge a-b (v = 0)", 0.5f, 0.0f, true, 0.5, 0.0},
        {"edge a-c (u = 0)", 0.0f, 0.5f, true, 0.0, 0.5},
        {"edge b-c (u + v = 1)", 0.5f, 0.5f, true, 0.5, 0.5},
        {"corner a", 0.0f, 0.0f, true, 0.0, 0.0},
        {"corner c", 0.0f, 1.0f, true, 0.0, 1.0},
        {"beside a-b", 0.5f, -1e-3f, false, 0, 0},
        {"beyond b-c", 0.6f, 0.6f, false, 0, 0},
        {"left of a-c", -1e-3f, 0.5f, false, 0, 0},
    };
    double const down[3] = {0.0, 0.0, -1.0};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        float const origin[3] = {c.x, c.y, 2.0f};
        double t = -7.0, u = -7.0, v = -7.0;
        ASSERT_EQ(intersectRayTriangle(down, origin, A, B, C, t, u, v), c.hit);
        if (c.hit) {
            EXPECT_DOUBLE_EQ(t, 2.0);
            EXPECT_NEAR(u, c.u, 1e-7);
            EXPECT_NEAR(v, c.v, 1e-7);
        } else {
            // A miss leaves the outputs alone.
            EXPECT_EQ(t, -7.0);
            EXPECT_EQ(u, -7.0);
            EXPECT_EQ(v, -7.0);
        }
        // Seen from below the same ray path hits the back face at the same place.
        float const below[3] = {c.x, c.y, -2.0f};
        double const up[3] = {0.0, 0.0, 1.0};
        EXPECT_EQ(intersectRayTriangle(up, below, A, B, C, t, u, v), c.hit);
    }
}

TEST(RayTriangle, DirectionLengthScalesTAndParallelOrDegenerateMisses) {
    float const origin[3] = {0.25f, 0.25f, 3.0f};
    double t = 0, u = 0, v = 0;
    double const longDown[3] = {0.0, 0.0, -2.0};
    ASSERT_TRUE(intersectRayTriangle(longDown, origin, A, B, C, t, u, v));
    EXPECT_DOUBLE_EQ(t, 1.5);  // in units of the direction's length

    double const sideways[3] = {1.0, 0.0, 0.0};
    float const inPlane[3] = {-1.0f, 0.25f, 0.0f};
    EXPECT_FALSE(intersectRayTriangle(sideways, inPlane, A, B, C, t, u, v));
    EXPECT_FALSE(intersectRayTriangleCull(sideways, inPlane, A, B, C, t, u, v));

    float const D[3] = {2.0f, 0.0f, 0.0f};  // a, b, d collinear: no area
    double const down[3] = {0.0, 0.0, -1.0};
    float const above[3] = {0.5f, 0.0f, 1.0f};
    EXPECT_FALSE(intersectRayTriangle(down, above, A, B, D, t, u, v));
}

TEST(RayTriangle, DeterminantThresholdDiffersBetweenTheTwoTests) {
    // det = e1 . (dir x e2) = -dir.z for this triangle, so dir.z = -1e-6 gives det = 1e-6 exactly:
    // the plain test needs det > 1e-6, the culling test accepts det >= 1e-6.
    double const dir[3] = {0.0, 0.0, -1e-6};
    float const origin[3] = {0.25f, 0.25f, 1.0f};
    double t = 0, u = 0, v = 0;
    EXPECT_FALSE(intersectRayTriangle(dir, origin, A, B, C, t, u, v));
    ASSERT_TRUE(intersectRayTriangleCull(dir, origin, A, B, C, t, u, v));
    EXPECT_NEAR(t, 1e6, 1e-3);
    EXPECT_DOUBLE_EQ(u, 0.25);
    EXPECT_DOUBLE_EQ(v, 0.25);
}

TEST(RayTriangle, BackFaceCullDistance) {
    CullDistanceGuard guard;
    EXPECT_EQ(getBackfaceCullDistance(), 1e-6);
    // A back face 5e-7 in front of the origin: the ray leaves from just below and goes up.
    double const up[3] = {0.0, 0.0, 1.0};
    float const origin[3] = {0.25f, 0.25f, -5e-7f};
    double t = 0, u = 0, v = 0;
    EXPECT_FALSE(intersectRayTriangle(up, origin, A, B, C, t, u, v));
    setBackfaceCullDistance(0.0);
    ASSERT_TRUE(intersectRayTriangle(up, origin, A, B, C, t, u, v));
    EXPECT_NEAR(t, 5e-7, 1e-12);
    // The culling test rejects every back face, whatever the distance.
    EXPECT_FALSE(intersectRayTriangleCull(up, origin, A, B, C, t, u, v));
    float const farBelow[3] = {0.25f, 0.25f, -10.0f};
    EXPECT_FALSE(intersectRayTriangleCull(up, farBelow, A, B, C, t, u, v));

    // Back faces behind the origin fail any non-negative cull distance; front faces do not.
    float const above[3] = {0.25f, 0.25f, 1.0f};
    EXPECT_FALSE(intersectRayTriangle(up, above, A, B, C, t, u, v));
}

TEST(RayTriangle, FrontFaceBehindOriginIsReportedOnlyByThePlainTest) {
    // The ray starts below the triangle and points further down, so the front face (seen along
    // the ray's line) lies behind it, at t = -1.
    double const down[3] = {0.0, 0.0, -1.0};
    float const origin[3] = {0.25f, 0.25f, -1.0f};
    double t = 0, u = 0, v = 0;
    ASSERT_TRUE(intersectRayTriangle(down, origin, A, B, C, t, u, v));
    EXPECT_DOUBLE_EQ(t, -1.0);
    ASSERT_TRUE(intersectRayTriangleCull(down, origin, A, B, C, t, u, v));
    EXPECT_DOUBLE_EQ(t, -1.0);

    // The vector form and the prepared ray require t above their epsilon.
    Vector const dir(0.0, 0.0, -1.0);
    PointFlt const o(0.25f, 0.25f, -1.0f), a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    EXPECT_FALSE(intersectRayTriangle(dir, o, a, b, c, t, u, v));
    EXPECT_TRUE(intersectRayTriangle(dir, PointFlt(0.25f, 0.25f, 1.0f), a, b, c, t, u, v));
    EXPECT_DOUBLE_EQ(t, 1.0);
    // A hit at the origin itself (t = 0) is rejected by the vector form.
    EXPECT_FALSE(intersectRayTriangle(dir, PointFlt(0.25f, 0.25f, 0.0f), a, b, c, t, u, v));

    MeshVertex const verts[3] = {MeshVertex(0, 0, 0), MeshVertex(1, 0, 0), MeshVertex(0, 1, 0)};
    Ray behind(o, dir);
    EXPECT_FALSE(behind.intersects(MeshTriangle(0, 1, 2), verts));
    EXPECT_EQ(behind.triIntersectionRayParam(), double(FLT_MAX));
}

TEST(RayTriangle, RayKeepsItsNearestHit) {
    // Three parallel triangles at z = 3, 1 and 2 below the origin at z = 4.
    MeshVertex const verts[9] = {MeshVertex(0, 0, 3), MeshVertex(1, 0, 3), MeshVertex(0, 1, 3),
                                 MeshVertex(0, 0, 1), MeshVertex(1, 0, 1), MeshVertex(0, 1, 1),
                                 MeshVertex(0, 0, 2), MeshVertex(1, 0, 2), MeshVertex(0, 1, 2)};
    Ray ray(PointFlt(0.25f, 0.5f, 4.0f), Vector(0, 0, -1));
    EXPECT_EQ(ray.triIntersectionRayParam(), 3.4028234663852886e38);
    EXPECT_EQ(ray.triIntersectionBaryU(), 0.0);
    EXPECT_EQ(ray.triIntersectionBaryV(), 0.0);
    EXPECT_EQ(ray.direction(), Vector(0, 0, -1));

    EXPECT_TRUE(ray.intersects(MeshTriangle(3, 4, 5), verts));
    EXPECT_DOUBLE_EQ(ray.triIntersectionRayParam(), 3.0);
    EXPECT_TRUE(ray.intersects(MeshTriangle(0, 1, 2), verts));
    EXPECT_DOUBLE_EQ(ray.triIntersectionRayParam(), 1.0);
    EXPECT_DOUBLE_EQ(ray.triIntersectionBaryU(), 0.25);
    EXPECT_DOUBLE_EQ(ray.triIntersectionBaryV(), 0.5);
    // A farther hit still answers true and keeps the nearer record.
    EXPECT_TRUE(ray.intersects(MeshTriangle(6, 7, 8), verts));
    EXPECT_DOUBLE_EQ(ray.triIntersectionRayParam(), 1.0);

    // A copy carries the record.
    Ray copy(ray);
    EXPECT_DOUBLE_EQ(copy.triIntersectionRayParam(), 1.0);
}

TEST(RayTriangle, SlabTestAgainstBoxes) {
    BoundingBox const box(1, 1, 1, 2, 2, 2);
    float const big = 3.4028235e38f;
    struct Case {
        char const* name;
        PointFlt origin;
        Vector dir;
        float t0, t1;
        bool hit;
    };
    Case const cases[] = {
        {"straight through along +x", {0, 1.5f, 1.5f}, {1, 0, 0}, 0, big, true},
        {"straight through along -x", {3, 1.5f, 1.5f}, {-1, 0, 0}, 0, big, true},
        {"box behind the origin", {3, 1.5f, 1.5f}, {1, 0, 0}, 0, big, false},
        {"passes beside", {0, 2.5f, 1.5f}, {1, 0, 0}, 0, big, false},
        {"diagonal through", {0, 0, 0}, {1, 1, 1}, 0, big, true},
        {"diagonal beside", {0, 0, 0}, {1, 3, 1}, 0, big, false},
        {"window ends before the box", {0, 1.5f, 1.5f}, {1, 0, 0}, 0, 0.5f, false},
        {"window starts after the box", {0, 1.5f, 1.5f}, {1, 0, 0}, 2.5f, big, false},
        {"window inside the box span", {0, 1.5f, 1.5f}, {1, 0, 0}, 1.2f, 1.4f, true},
        {"origin inside", {1.5f, 1.5f, 1.5f}, {0, -1, 0}, 0, big, true},
        {"negative y and z", {1.5f, 3, 3}, {0, -1, -1}, 0, big, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Ray ray(c.origin, c.dir);
        EXPECT_EQ(ray.intersects(box, c.t0, c.t1), c.hit);
    }
}

TEST(RayTriangle, RayWithZeroDirectionComponents) {
    // Zero components give infinite inverses; the slab test then works on IEEE infinities.
    BoundingBox const box(1, 1, 1, 2, 2, 2);
    float const big = 3.4028235e38f;
    EXPECT_TRUE(Ray(PointFlt(1.5f, 1.5f, 0), Vector(0, 0, 1)).intersects(box, 0, big));
    EXPECT_FALSE(Ray(PointFlt(2.5f, 1.5f, 0), Vector(0, 0, 1)).intersects(box, 0, big));
    EXPECT_FALSE(Ray(PointFlt(1.5f, 0.5f, 0), Vector(0, 0, 1)).intersects(box, 0, big));
    EXPECT_TRUE(Ray(PointFlt(1.5f, 1.5f, 5), Vector(-0.0, 0, -1)).intersects(box, 0, big));
}
