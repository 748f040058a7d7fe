// Principal curvatures and directions: values and directions on spheres, cylinders and tori, the
// frame at every vertex, the neighbourhood's shrinking and size limit, its bound on dense meshes,
// the visited-only and values-only modes, identical results on 1 and 16 threads, and errors thrown
// inside the parallel loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "Cancel.h"
#include "GridlaneError.h"
#include "Parameters.h"
#include "PrincipalDirections.h"
#include "lattix/TopoMesh.h"
#include "platform/TopoMeshFixtures.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- generated surfaces (outward oriented, twinned)

// A grid of nu by nv cells over the parameter square, mapped by f; wrapU / wrapV join opposite
// sides. The faces are turned so that they face the direction outward(p) gives.
void addParametricSurface(TopoMesh& mesh, int nu, int nv, bool wrapU, bool wrapV,
                          std::function<Point(double, double)> const& f,
                          std::function<Vector(Point const&)> const& outward) {
    int const cu = wrapU ? nu : nu + 1;
    int const cv = wrapV ? nv : nv + 1;
    std::vector<TopoMeshVertex> v;
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i) v.push_back(mesh.allocVertex(f(double(i) / nu, double(j) / nv)));
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>((j % cv) * cu + (i % cu))]; };
    auto triangle = [&](TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c) {
        Vector const n = cross(b->point() - a->point(), c->point() - a->point());
        Point const centre((a->point().asVector() + b->point().asVector() + c->point().asVector()) / 3.0);
        if (dot(n, outward(centre)) >= 0.0)
            mesh.allocTriangle(a, b, c);
        else
            mesh.allocTriangle(a, c, b);
    };
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    topofix::twinAll(mesh);
}

void addTorus(TopoMesh& mesh, double big, double small, int nu, int nv) {
    addParametricSurface(
        mesh, nu, nv, true, true,
        [=](double u, double v) {
            double const t = 2 * kPi * u, p = 2 * kPi * v;
            return Point((big + small * std::cos(p)) * std::cos(t), (big + small * std::cos(p)) * std::sin(t),
                         small * std::sin(p));
        },
        [=](Point const& p) {
            double const t = std::atan2(p.y, p.x);
            return p - Point(big * std::cos(t), big * std::sin(t), 0.0);
        });
}

// An open cylinder of the given radius around the z axis, from z = -length/2 to length/2.
void addCylinder(TopoMesh& mesh, double radius, double length, int nu, int nv) {
    addParametricSurface(
        mesh, nu, nv, true, false,
        [=](double u, double v) {
            return Point(radius * std::cos(2 * kPi * u), radius * std::sin(2 * kPi * u), length * (v - 0.5));
        },
        [](Point const& p) { return Vector(p.x, p.y, 0.0); });
}

// A subdivided icosahedron on the sphere of the given radius around the origin.
void addSphere(TopoMesh& mesh, double radius, int levels) {
    double const g = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Vector> p = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                             {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    std::vector<std::array<int, 3>> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                             {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                             {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                             {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            auto const key = std::make_pair(std::min(a, b), std::max(a, b));
            auto const it = middle.find(key);
            if (it != middle.end()) return it->second;
            p.push_back((p[std::size_t(a)] + p[std::size_t(b)]) / 2.0);
            return middle[key] = int(p.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (auto const& f : faces) {
            int const ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        faces = std::move(next);
    }
    std::vector<TopoMeshVertex> v;
    for (Vector const& q : p) v.push_back(mesh.allocVertex(Point(q.normalized() * radius)));
    for (auto const& f : faces) {
        TopoMeshVertex a = v[std::size_t(f[0])], b = v[std::size_t(f[1])], c = v[std::size_t(f[2])];
        Vector const n = cross(b->point() - a->point(), c->point() - a->point());
        if (dot(n, a->point().asVector()) >= 0.0)
            mesh.allocTriangle(a, b, c);
        else
            mesh.allocTriangle(a, c, b);
    }
    topofix::twinAll(mesh);
}

TopoMeshVertex vertexAt(TopoMesh const& mesh, int index) {
    int i = 0;
    for (TopoMeshVertex v : mesh.vertices())
        if (i++ == index) return v;
    return {};
}

// The diagonal of the mesh's bounding box.
float diagonalOf(TopoMesh const& mesh) {
    Point lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
    for (TopoMeshVertex v : mesh.vertices())
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v->point()[k]);
            hi[k] = std::max(hi[k], v->point()[k]);
        }
    return static_cast<float>((hi - lo).length());
}

struct Estimate {
    float kmax = 0, kmin = 0;
    Vector dmax, dmin;
};
Estimate read(TopoMeshVertex v) {
    Estimate e;
    getVertexCurvatures(v, e.kmax, e.kmin);
    getVertexDirectionVectors(v, e.dmax, e.dmin);
    return e;
}

void run(TopoMesh& mesh, Gridlane::Parameters const& p, bool visitedOnly = false, bool valuesOnly = false) {
    calculatePrincipalDirections(&mesh, diagonalOf(mesh), &p, visitedOnly, valuesOnly, true);
}

// The frame (kmax, kmin, n) is right-handed and orthonormal, with n close to the surface normal.
::testing::AssertionResult rightHandedFrame(TopoMeshVertex v) {
    Estimate const e = read(v);
    Vector const n(vertexNormal(v));
    double const checks[] = {e.dmax.length() - 1.0, e.dmin.length() - 1.0, dot(e.dmax, e.dmin),
                             dot(e.dmax, n), dot(e.dmin, n)};
    for (double c : checks)
        if (std::fabs(c) > 1e-6) return ::testing::AssertionFailure() << "frame error " << c;
    if (dot(cross(e.dmax, e.dmin), n) < 0.0) return ::testing::AssertionFailure() << "left-handed frame";
    return ::testing::AssertionSuccess();
}

// On a cylinder about the z axis: kmax's direction runs around the axis, kmin's along it, kmin is
// zero and the frame right-handed.
void expectCylinderFrame(TopoMeshVertex v, Estimate const& e) {
    Vector const around = Vector(-v->point().y, v->point().x, 0.0).normalized();
    EXPECT_GT(std::fabs(dot(e.dmax, around)), 0.999);
    EXPECT_GT(std::fabs(e.dmin.z), 0.999);
    EXPECT_NEAR(e.kmin, 0.0, 1e-6);
    EXPECT_TRUE(rightHandedFrame(v));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Curvature values and directions on known surfaces
//
// The estimate is coarse by nature (edges that run across the sphere's radius are left out, and the
// weights step with the distance), so the values are checked against the exact curvatures with
// the tolerance of a fine mesh and a sphere several rings wide; the directions are sharp.

TEST(PrincipalDirections, SphereHasCurvatureOneOverItsRadiusEverywhere) {
    TopoMesh mesh;
    double const radius = 2.5;
    addSphere(mesh, radius, 5);
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.08f;
    run(mesh, p);
    double sum = 0.0;
    for (TopoMeshVertex v : mesh.vertices()) {
        Estimate const e = read(v);
        EXPECT_NEAR(e.kmax, 1.0 / radius, 0.12 / radius);
        EXPECT_NEAR(e.kmin, 1.0 / radius, 0.12 / radius);
        EXPECT_TRUE(rightHandedFrame(v));
        EXPECT_EQ(getVertexSizeLimit(v), -1.0f); // a disc everywhere
        sum += e.kmax + e.kmin;
    }
    EXPECT_NEAR(sum / (2.0 * mesh.numVertices()), 1.0 / radius, 0.05 / radius);
}

// Everything the estimate measures scales with the mesh: a sphere twice as large has exactly half
// the curvature (scaling by two is exact in floating point).
TEST(PrincipalDirections, CurvatureScalesInverselyWithTheSize) {
    TopoMesh small, large;
    addSphere(small, 1.0, 3);
    addSphere(large, 2.0, 3);
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.05f;
    run(small, p);
    run(large, p);
    TopoMeshVertex a = small.firstVertex(), b = large.firstVertex();
    for (; a && b; a = a->nextInList(), b = b->nextInList()) {
        Estimate const s = read(a), l = read(b);
        EXPECT_EQ(l.kmax, s.kmax / 2.0f);
        EXPECT_EQ(l.kmin, s.kmin / 2.0f);
        EXPECT_EQ(l.dmax, s.dmax);
        EXPECT_EQ(l.dmin, s.dmin);
    }
}

TEST(PrincipalDirections, CylinderBendsAroundItsAxisAndRunsStraightAlongIt) {
    TopoMesh mesh;
    double const radius = 1.5, length = 8.0;
    addCylinder(mesh, radius, length, 96, 120);
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.05f;
    run(mesh, p);
    int checked = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        if (std::fabs(v->point().z) > length / 2 - 1.0) continue; // away from the rims
        Estimate const e = read(v);
        expectCylinderFrame(v, e);
        EXPECT_NEAR(e.kmax, 1.0 / radius, 0.25 / radius);
        ++checked;
    }
    EXPECT_GT(checked, 5000);
}

TEST(PrincipalDirections, TorusCurvaturesFollowTheTubeAndTheRing) {
    TopoMesh mesh;
    double const big = 3.0, small = 1.0;
    addTorus(mesh, big, small, 240, 90);
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.03f;
    run(mesh, p);
    for (TopoMeshVertex v : mesh.vertices()) {
        Point const q = v->point();
        double const rho = std::hypot(q.x, q.y);
        Estimate const e = read(v);
        // Around the tube 1/small; around the ring cos(phi) / rho, negative on the inner side.
        EXPECT_NEAR(e.kmax, 1.0 / small, 0.2 / small);
        EXPECT_NEAR(e.kmin, (rho - big) / small / rho, 0.08);
        Vector const ring = Vector(-q.y, q.x, 0.0).normalized();
        EXPECT_GT(std::fabs(dot(e.dmin, ring)), 0.999);
        EXPECT_LT(std::fabs(dot(e.dmax, ring)), 0.05);
        EXPECT_TRUE(rightHandedFrame(v));
    }
}

// Both half-edges of an edge carry its dihedral angle, positive where the surface is convex.
TEST(PrincipalDirections, CubeEdgesHaveRightDihedralAngles) {
    TopoMesh mesh;
    topofix::makeCube(mesh);
    Gridlane::Parameters p;
    run(mesh, p);
    for (TopoMeshEdge h : mesh.edges()) EXPECT_FLOAT_EQ(getEdgeDihedralAngle(h), static_cast<float>(kPi / 2));
    int label = 0;
    for (TopoMeshFace f : mesh.faces()) {
        EXPECT_EQ(getFaceLabel(f), label++);
        Vector const outward = f->centroid() - Point(0.5, 0.5, 0.5);
        EXPECT_NEAR(dot(Vector(getFaceNormal(f)), outward), 0.5, 1e-12);
    }
}

// A flat region has a zero tensor: no curvature, and still a right-handed frame. The tensor's
// "normal" is arbitrary there, so the sphere shrinks the full three times.
TEST(PrincipalDirections, FlatRegionHasZeroCurvaturesAndShrinksThreeTimesAtMost) {
    TopoMesh mesh;
    topofix::makeGrid(mesh, 12, 12, true);
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.1f;
    run(mesh, p);
    for (TopoMeshVertex v : mesh.vertices()) {
        Estimate const e = read(v);
        EXPECT_EQ(e.kmax, 0.0f);
        EXPECT_EQ(e.kmin, 0.0f);
        EXPECT_TRUE(rightHandedFrame(v));
    }
    float const r = diagonalOf(mesh) * p.curvatureRadiusRatio;
    VertexCurvatureTensor tensor(vertexAt(mesh, 6 * 13 + 6), r);
    EXPECT_EQ(tensor.squaredRadius(), r * r);
    Normal kmin, kmax;
    double vmin = 7, vmax = 7;
    tensor.estimate(kmin, kmax, vmin, vmax);
    EXPECT_EQ(tensor.squaredRadius(), r * r * 0.25f * 0.25f * 0.25f);
    EXPECT_EQ(tensor.shrinkDepth(), 0);
    EXPECT_EQ(vmin, 0.0);
    EXPECT_EQ(vmax, 0.0);
}

// A sphere that holds a large part of a fine mesh (what degenerate input makes of it) walks a
// bounded neighbourhood: without the bound every vertex would walk the whole mesh.
TEST(PrincipalDirections, NeighbourhoodWalkIsBounded) {
    TopoMesh mesh;
    topofix::makeGrid(mesh, 150, 150, true);
    int index = 0;
    for (TopoMeshVertex v : mesh.vertices()) setVertexIndex(v, index++);
    VertexCurvatureTensor const tensor(vertexAt(mesh, 75 * 151 + 75), 1e6f);
    int const bound = VertexCurvatureTensor::kMaxExpandedVertices;
    EXPECT_GT(mesh.numVertices(), 4 * bound); // more than the walk may take
    EXPECT_LE(tensor.numVerticesReached(), 2 * bound);
    EXPECT_LE(int(tensor.edgeSamples().size()), 8 * bound);
    EXPECT_GT(tensor.numVerticesReached(), bound / 2);
}

// ---------------------------------------------------------------------------------------------
// The neighbourhood on a dense mesh
//
// A small part of a large model (its diagonal 100, so the sphere's radius is 1) meshed finer and
// finer: the diagonal's share alone would put a quarter of a unit sphere in every vertex's
// sphere, a count that grows four times with each subdivision and makes the stage quadratic in
// the density. The sphere bounded by the mesh's edge length holds a few rings whatever the
// density, and the estimate stays right.

namespace {

// The most vertices any tensor of the mesh reaches in the sphere the stage gives it: the
// diagonal's share, bounded by the mesh's edge length.
int mostVerticesReached(TopoMesh const& mesh, float sphereRadius) {
    float const r = curvatureEstimateRadius(mesh, sphereRadius);
    int most = 0;
    for (TopoMeshVertex v : mesh.vertices()) most = std::max(most, VertexCurvatureTensor(v, r).numVerticesReached());
    return most;
}

} // namespace

TEST(PrincipalDirections, TheNeighbourhoodOfADenseMeshStaysBoundedAndItsEstimateRight) {
    float const modelDiagonal = 100.0f;
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.01f;
    float const sphereRadius = modelDiagonal * p.curvatureRadiusRatio;
    int const levels[2] = {4, 5};
    int reached[2] = {};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(levels[k]);
        TopoMesh mesh;
        addSphere(mesh, 1.0, levels[k]);
        calculatePrincipalDirections(&mesh, modelDiagonal, &p, false, false, true);
        for (TopoMeshVertex v : mesh.vertices()) {
            // At level 4 the bounded sphere is about half as wide as the surface's radius, where
            // the estimate reads about 15 % low.
            Estimate const e = read(v);
            EXPECT_NEAR(e.kmax, 1.0, 0.2);
            EXPECT_NEAR(e.kmin, 1.0, 0.2);
            EXPECT_TRUE(rightHandedFrame(v));
            EXPECT_EQ(getVertexSizeLimit(v), -1.0f);
        }
        reached[k] = mostVerticesReached(mesh, sphereRadius);
        EXPECT_LE(reached[k], 400);
        // The fixture shows the fault: the diagonal's share alone holds a quarter of the mesh.
        EXPECT_GT(VertexCurvatureTensor(mesh.firstVertex(), sphereRadius).numVerticesReached(),
                  mesh.numVertices() / 5);
    }
    // Refining no longer multiplies the count by four.
    EXPECT_LT(reached[1], reached[0] * 3 / 2);
}

// A cylinder meshed finely inside a large model: the estimate in the bounded sphere still bends
// around the axis at 1 / radius and runs straight along it.
TEST(PrincipalDirections, CylinderInALargeModelKeepsItsDirections) {
    struct Case {
        int nu, nv;
    };
    double const radius = 1.0, length = 2.0;
    float const modelDiagonal = 100.0f;
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.05f; // a sphere of radius 5, wider than the whole cylinder
    float const sphereRadius = modelDiagonal * p.curvatureRadiusRatio;
    for (Case const c : {Case{128, 40}, Case{256, 80}}) {
        SCOPED_TRACE(c.nu);
        TopoMesh mesh;
        addCylinder(mesh, radius, length, c.nu, c.nv);
        calculatePrincipalDirections(&mesh, modelDiagonal, &p, false, false, true);
        float const r = curvatureEstimateRadius(mesh, sphereRadius);
        EXPECT_LT(r, 0.5f * radius);
        int checked = 0;
        double sum = 0.0;
        for (TopoMeshVertex v : mesh.vertices()) {
            if (std::fabs(v->point().z) > length / 2 - 1.5 * r) continue; // the rims cut the sphere
            Estimate const e = read(v);
            expectCylinderFrame(v, e);
            // Only the edges along the axis bend, so two of the tensor's eigenvalues (the normal's
            // and the one around the axis) are zero but for rounding, which at some vertices makes
            // the tensor lean and the sphere shrink to a coarser estimate.
            EXPECT_NEAR(e.kmax, 1.0 / radius, 0.5 / radius);
            sum += e.kmax;
            ++checked;
        }
        EXPECT_GT(checked, c.nu * c.nv / 4);
        // A sphere of 0.44 radius (the coarser mesh) reads about 10 % high.
        EXPECT_NEAR(sum / checked, 1.0 / radius, 0.15 / radius);
    }
}

TEST(PrincipalDirections, ACancelRequestStopsTheEstimates) {
    TopoMesh mesh;
    topofix::makeGrid(mesh, 12, 12, true);
    for (TopoMeshVertex v : mesh.vertices()) setVertexCurvatures(v, 7.0f, 7.0f);
    Gridlane::Parameters p;
    requestCancel();
    run(mesh, p);
    clearCancelRequest();
    for (TopoMeshVertex v : mesh.vertices()) EXPECT_EQ(read(v).kmax, 7.0f);
}

// A sphere whose normal agrees with the surface keeps its radius; its walk reaches whole faces.
TEST(PrincipalDirections, CurvedRegionKeepsItsRadius) {
    TopoMesh mesh;
    addSphere(mesh, 1.0, 3);
    Gridlane::Parameters p;
    run(mesh, p); // numbers, labels, normals and angles
    float const r = 0.3f;
    VertexCurvatureTensor tensor(mesh.firstVertex(), r);
    EXPECT_GT(tensor.numFacesInside(), 6);
    EXPECT_GT(tensor.numVerticesReached(), 7);
    for (std::size_t i = 1; i < tensor.edgeSamples().size(); ++i)
        EXPECT_LT(tensor.edgeSamples()[i - 1].edge, tensor.edgeSamples()[i].edge);
    Normal kmin, kmax;
    double vmin = 0, vmax = 0;
    tensor.estimate(kmin, kmax, vmin, vmax);
    EXPECT_EQ(tensor.squaredRadius(), r * r);
    EXPECT_GT(vmin, 0.5);
}

// A vertex without a single inner edge has no sample to weigh: the tensor stays zero (rather than
// 0/0), so the vertex still gets a proper frame and zero curvatures.
TEST(PrincipalDirections, LoneTriangleGetsZeroCurvaturesAndAFrame) {
    TopoMesh mesh;
    TopoMeshVertex a = mesh.allocVertex(Point(0, 0, 0)), b = mesh.allocVertex(Point(1, 0, 0)),
                   c = mesh.allocVertex(Point(0, 1, 0));
    mesh.allocTriangle(a, b, c);
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.1f;
    run(mesh, p);
    for (TopoMeshVertex v : mesh.vertices()) {
        Estimate const e = read(v);
        EXPECT_EQ(e.kmax, 0.0f);
        EXPECT_EQ(e.kmin, 0.0f);
        EXPECT_TRUE(rightHandedFrame(v));
    }
}

// A sphere wider than a thin tube holds a band of it, not a disc: size limit r/2. A fat tube
// keeps -1.
TEST(PrincipalDirections, ThinTubeGetsASizeLimit) {
    struct Case {
        double small;
        bool limited;
    };
    for (Case const c : {Case{0.1, true}, Case{1.0, false}}) {
        TopoMesh mesh;
        addTorus(mesh, 3.0, c.small, 100, 12);
        Gridlane::Parameters p;
        p.curvatureRadiusRatio = 0.03f;
        run(mesh, p);
        float const r = diagonalOf(mesh) * p.curvatureRadiusRatio;
        for (TopoMeshVertex v : mesh.vertices())
            EXPECT_EQ(getVertexSizeLimit(v), c.limited ? std::sqrt(r * r) / 2.0f : -1.0f) << "tube " << c.small;
    }
}

// ---------------------------------------------------------------------------------------------
// Modes

TEST(PrincipalDirections, VisitedOnlyWithNoVisitedVertexStillPreparesFacesAndEdges) {
    TopoMesh mesh;
    addSphere(mesh, 1.0, 2);
    for (TopoMeshVertex v : mesh.vertices()) {
        setVertexSizeLimit(v, 5.0f);
        setVertexCurvatures(v, 9.0f, 9.0f);
    }
    Gridlane::Parameters p;
    calculatePrincipalDirections(&mesh, diagonalOf(mesh), &p, true, true, false);
    int label = 0;
    for (TopoMeshFace f : mesh.faces()) {
        EXPECT_EQ(getFaceLabel(f), label++);
        EXPECT_TRUE(getFaceNormal(f).isValid());
    }
    for (TopoMeshEdge h : mesh.edges()) {
        EXPECT_GT(getEdgeDihedralAngle(h), 0.1f);
        EXPECT_EQ(getEdgeDihedralAngle(h), getEdgeDihedralAngle(h->twin()));
    }
    int index = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        EXPECT_EQ(getVertexIndex(v), index++);
        EXPECT_EQ(getVertexSizeLimit(v), -1.0f);
        Estimate const e = read(v);
        EXPECT_EQ(e.kmax, 9.0f);
        EXPECT_EQ(e.kmin, 9.0f);
    }
}

TEST(PrincipalDirections, VisitedOnlyValuesOnlyWritesTheVisitedCurvaturesAlone) {
    TopoMesh mesh;
    addSphere(mesh, 1.0, 2);
    Vector const marker(7, 8, 9);
    int i = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        setVertexVisited(v, i++ % 3 == 0);
        setVertexCurvatures(v, 9.0f, 9.0f);
        setVertexDirectionVectors(v, marker, marker);
    }
    Gridlane::Parameters p;
    p.curvatureRadiusRatio = 0.1f;
    calculatePrincipalDirections(&mesh, diagonalOf(mesh), &p, true, true, false);
    for (TopoMeshVertex v : mesh.vertices()) {
        Estimate const e = read(v);
        if (isVertexVisited(v)) {
            EXPECT_GT(e.kmin, 0.3f); // a coarse unit sphere
            EXPECT_LT(e.kmax, 1.5f);
        } else {
            EXPECT_EQ(e.kmax, 9.0f);
        }
        EXPECT_EQ(e.dmax, marker);
        EXPECT_EQ(e.dmin, marker);
    }
}

// ---------------------------------------------------------------------------------------------
// Threads

namespace {

// Every value the stage writes, as raw bytes.
std::vector<unsigned char> stageOutput(TopoMesh const& mesh) {
    std::vector<unsigned char> bytes;
    auto put = [&](auto const& value) {
        unsigned char raw[sizeof value];
        std::memcpy(raw, &value, sizeof value);
        bytes.insert(bytes.end(), raw, raw + sizeof value);
    };
    for (TopoMeshVertex v : mesh.vertices()) {
        Estimate const e = read(v);
        put(e.kmax);
        put(e.kmin);
        put(e.dmax);
        put(e.dmin);
        put(getVertexSizeLimit(v));
        put(getVertexIndex(v));
    }
    for (TopoMeshEdge h : mesh.edges()) put(getEdgeDihedralAngle(h));
    for (TopoMeshFace f : mesh.faces()) {
        put(getFaceNormal(f).asVector());
        put(getFaceLabel(f));
    }
    return bytes;
}

} // namespace

TEST(PrincipalDirections, OneAndSixteenThreadsGiveIdenticalResults) {
    // A smooth torus, a thin one whose spheres shrink and hold bands of the tube, and a fine one.
    struct Case {
        double small;
        int nu, nv;
        float ratio;
    };
    // The third is fine against its sphere, whose radius the mesh's edge length bounds.
    for (Case const c : {Case{1.0, 80, 30, 0.03f}, Case{0.1, 100, 12, 0.1f}, Case{1.0, 160, 60, 0.1f}}) {
        std::vector<unsigned char> results[2];
        int const threads[2] = {1, 16};
        for (int k = 0; k < 2; ++k) {
            TopoMesh mesh;
            addTorus(mesh, 3.0, c.small, c.nu, c.nv);
            Gridlane::Parameters p;
            p.curvatureRadiusRatio = c.ratio;
            int const before = setParallelThreadCount(threads[k]);
            run(mesh, p);
            setParallelThreadCount(before);
            results[k] = stageOutput(mesh);
        }
        EXPECT_TRUE(results[0] == results[1]) << "tube " << c.small;
    }
}

// An error inside a parallel loop does not end the process: every index still runs, and the error
// of the lowest index that threw leaves the loop on the calling thread.
TEST(ParallelLoop, ErrorsThrownByWorkersReachTheCallerLowestIndexFirst) {
    int const before = setParallelThreadCount(16);
    for (ParallelSchedule schedule : {ParallelSchedule::Static, ParallelSchedule::DynamicOne}) {
        std::vector<std::atomic<int>> ran(200);
        GridlaneError* caught = nullptr;
        try {
            runParallelLoop(200, schedule, [&](int i) {
                ++ran[std::size_t(i)];
                if (i == 190) throw std::runtime_error("late");
                if (i == 37 || i == 150)
                    throwGridlaneError("worker", "test", i, "Zero normal vector!");
            });
        } catch (GridlaneError* error) {
            caught = error;
        }
        ASSERT_NE(caught, nullptr);
        EXPECT_EQ(caught->line, 37);
        EXPECT_STREQ(caught->message, "Zero normal vector!");
        delete caught;
        for (auto const& count : ran) EXPECT_EQ(count.load(), 1);

        // Other exceptions come back as they were thrown.
        EXPECT_THROW(runParallelLoop(50, schedule,
                                     [](int i) {
                                         if (i % 7 == 3) throw std::runtime_error("plain");
                                     }),
                     std::runtime_error);
        EXPECT_NO_THROW(runParallelLoop(0, schedule, [](int) { throw std::runtime_error("never"); }));
    }
    setParallelThreadCount(before);
}
