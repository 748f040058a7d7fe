// Plane fitting: documented cases, planted planes with noise, non-flat clouds, every point tested
// by recognizePlane, and the plane through a polyline's chord.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "formwork/planar/PlaneFit.h"

using namespace vxGeom;
using vxLinear::Normal;
using vxLinear::Plane;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

void expectParallel(Normal const& n, Vector const& expected, double tol = 1e-9) {
    ASSERT_TRUE(n.isValid());
    EXPECT_NEAR(std::fabs(vxLinear::dot(n, Normal(expected))), 1.0, tol) << n.x << " " << n.y << " " << n.z;
}

} // namespace

TEST(PlaneFit, DocumentedCases) {
    Point const square[4] = {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}};
    Plane plane;
    EXPECT_EQ(fit(4, square, plane), 2);
    EXPECT_TRUE(vxLinear::equivalent(plane.point, Point(0.5, 0.5, 5)));
    expectParallel(plane.normal, Vector(0, 0, 1));

    Point const line[3] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}};
    EXPECT_EQ(fit(3, line, plane), 1);
    EXPECT_NEAR(vxLinear::dot(plane.normal, Normal(Vector(1, 1, 1))), 0.0, 1e-12);

    Point const same[3] = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
    EXPECT_EQ(fit(3, same, plane), 0);
    EXPECT_EQ(plane.normal, Normal(0, 0, 1));

    // The eight corners of a cube are not flat.
    Point cube[8];
    for (int i = 0; i < 8; ++i) cube[i] = Point(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    EXPECT_EQ(fit(8, cube, plane), 3);

    // No points: refused, the plane unchanged.
    Plane untouched(Point(1, 2, 3), Normal(1, 0, 0));
    EXPECT_EQ(fit(0, square, untouched), -1);
    EXPECT_EQ(untouched.point, Point(1, 2, 3));
    EXPECT_EQ(fit(3, nullptr, untouched), -1);
}

TEST(PlaneFit, RecoversPlantedPlanesWithNoiseAndReportsNonPlanarClouds) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1e-3);
    for (int trial = 0; trial < 20; ++trial) {
        Vector const n = Vector(u(rng), u(rng), u(rng)).normalized();
        Point const origin(u(rng) * 10, u(rng) * 10, u(rng) * 10);
        Vector const a = vxLinear::orthogonalVector(n).normalized(), b = vxLinear::cross(n, a);
        vx::vector<Point> pts;
        for (int i = 0; i < 200; ++i) pts.push_back(origin + a * (5 * u(rng)) + b * (2 * u(rng)) + n * noise(rng));
        Plane plane;
        EXPECT_GE(fit(int(pts.size()), pts.data(), plane), 2);
        expectParallel(plane.normal, n, 1e-5);
        EXPECT_NEAR(plane.distance(origin), 0.0, 1e-3);
        EXPECT_TRUE(recognizePlane(pts, plane, 0.01));
        Plane before = plane;
        EXPECT_FALSE(recognizePlane(pts, plane, 1e-5));   // the noise exceeds this tolerance
        EXPECT_EQ(plane.point, before.point);
        // A bulge: the cloud is no longer a plane at the coarse tolerance.
        for (int i = 0; i < 20; ++i) pts[i] = pts[i] + n * 0.5;
        EXPECT_EQ(fit(int(pts.size()), pts.data(), plane), 3);
        EXPECT_FALSE(recognizePlane(pts, plane, 0.01));
    }
}

TEST(PlaneFit, RecognizeTestsEveryPointAndWantsThree) {
    vx::vector<Point> pts = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
    Plane plane;
    EXPECT_FALSE(recognizePlane(pts, plane, 0.05));   // only the first point is off the plane
    pts[0].z = 0;
    EXPECT_TRUE(recognizePlane(pts, plane, 1e-9));
    expectParallel(plane.normal, Vector(0, 0, 1));
    EXPECT_TRUE(recognizePlane(vx::vector<Point>{{0, 0, 0}, {1, 0, 7}, {0, 1, 3}}, plane, 1e-9));
    EXPECT_FALSE(recognizePlane(vx::vector<Point>{{0, 0, 0}, {1, 0, 7}}, plane, 1.0));

    PointMesh mesh(4);
    mesh.getVertices()[0] = MeshVertex(0, 0, 2);
    mesh.getVertices()[1] = MeshVertex(1, 0, 2);
    mesh.getVertices()[2] = MeshVertex(0, 1, 2);
    mesh.getVertices()[3] = MeshVertex(1, 1, 2);
    EXPECT_EQ(fit(mesh, plane), 2);
    EXPECT_TRUE(recognizePlane(mesh, plane, 1e-6));
    EXPECT_NEAR(plane.point.z, 2.0, 1e-12);
    mesh.getVertices()[3].z = 3;
    EXPECT_FALSE(recognizePlane(mesh, plane, 1e-3));
}

TEST(PlaneFit, PlaneThroughTheChord) {
    // Inner points on the chord: the normal is the frame's second axis, perpendicular to the chord.
    Point const straight[4] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    Plane plane;
    fitWithEndsOnPlane(4, straight, plane);
    ASSERT_TRUE(plane.isValid());
    Vector const d(0, 0, 1);
    Vector const o = vxLinear::orthogonalVector(d).normalized();
    expectParallel(plane.normal, vxLinear::cross(o, d));
    EXPECT_EQ(plane.point, Point(0, 0, 0));

    // Inner points in the plane y = x through the chord along z: that plane.
    Point const bent[5] = {{0, 0, 0}, {1, 1, 1}, {-2, -2, 2}, {0.5, 0.5, 2.5}, {0, 0, 4}};
    fitWithEndsOnPlane(5, bent, plane);
    expectParallel(plane.normal, Vector(1, -1, 0));
    for (Point const& p : bent) EXPECT_NEAR(plane.distance(p), 0.0, 1e-12);

    // No chord: the zero plane.
    Point const loop[3] = {{1, 1, 1}, {2, 0, 0}, {1, 1, 1}};
    for (int n : {2, 3}) {
        Plane p(Point(5, 5, 5), Normal(0, 1, 0));
        fitWithEndsOnPlane(n, n == 2 ? bent : loop, p);
        EXPECT_FALSE(p.isValid());
        EXPECT_EQ(p.point, Point());
    }
}
