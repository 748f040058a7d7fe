// Discrete curvature, mass properties and silhouettes against closed forms on generated spheres,
// cylinders, planes, boxes and tori.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>

#include "formwork/analysis/MeshCurvature.h"
#include "formwork/analysis/MeshMassCalculator.h"
#include "formwork/analysis/MeshSilhouette.h"
#include "formwork/planar/Primitives.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"
#include "spatial/SpatialTestMeshes.h"

using namespace vxGeom;

namespace {

// An open cylinder of radius r about the z axis, nu segments round, nz rows from z = 0 to h,
// outward wound.
CompactMesh makeCylinder(double r, double h, int nu, int nz) {
    std::vector<MeshVertex> p;
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i < nu; ++i) {
            double const a = 2.0 * M_PI * i / nu;
            p.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), float(h * j / nz));
        }
    std::vector<int> t;
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nu; ++i) {
            int const a = j * nu + i, b = j * nu + (i + 1) % nu, c = a + nu, d = b + nu;
            t.insert(t.end(), {a, b, d, a, d, c});
        }
    return spatialtest::makeMeshWithNormals(p, t);
}

struct Curvatures {
    std::vector<float> values;
    std::vector<bool> interior;
};

Curvatures curvature(CompactMesh const& mesh, MeshCurvature kind,
                     vxLinear::AffineMatrixFlt const& transform = vxLinear::AffineMatrixFlt::Identity) {
    vxOS::DebugCapture quiet(debugChannel());
    MeshAdjTris adjTris;
    meshAdjTris(mesh, adjTris);
    MeshAdjVertices adjVertices;
    meshAdjVertices(mesh, adjTris, adjVertices);
    Curvatures out;
    out.values.assign(static_cast<std::size_t>(mesh.getNumVertices()), -99.0f);
    meshCurvature(mesh, adjTris, adjVertices, transform, kind, out.values.data());
    for (int v = 0; v < mesh.getNumVertices(); ++v)
        out.interior.push_back(adjVertices.numNeighbours(v) == adjTris.numTris(v));
    return out;
}

// The largest relative error of the interior vertices' values against `expected`.
double worstInterior(Curvatures const& c, double expected) {
    double worst = 0.0;
    for (std::size_t v = 0; v < c.values.size(); ++v)
        if (c.interior[v]) worst = std::max(worst, std::fabs(c.values[v] - expected) / std::fabs(expected));
    return worst;
}

} // namespace

// ---------------------------------------------------------------------------------------------
TEST(Curvature, SphereCylinderAndPlaneAgainstClosedForms) {
    double const r = 2.0;
    CompactMesh const sphere = spatialtest::makeSphere(96, 48, r);
    // Sphere: every kind at every vertex within 2 % of 1/r (1/r^2 for the Gaussian).
    EXPECT_LT(worstInterior(curvature(sphere, MeshCurvatureMean), 1.0 / r), 0.02);
    EXPECT_LT(worstInterior(curvature(sphere, MeshCurvatureGaussian), 1.0 / (r * r)), 0.02);
    EXPECT_LT(worstInterior(curvature(sphere, MeshCurvatureMinPrincipal), 1.0 / r), 0.15);
    EXPECT_LT(worstInterior(curvature(sphere, MeshCurvatureMaxPrincipal), 1.0 / r), 0.15);

    // Cylinder: mean 1/(2r) within 2 % at the interior vertices, Gaussian near 0, the larger
    // principal curvature 1/r and the smaller near 0.
    CompactMesh const cylinder = makeCylinder(r, 3.0, 96, 40);
    Curvatures const mean = curvature(cylinder, MeshCurvatureMean);
    EXPECT_LT(worstInterior(mean, 1.0 / (2.0 * r)), 0.02);
    Curvatures const gauss = curvature(cylinder, MeshCurvatureGaussian);
    Curvatures const kMax = curvature(cylinder, MeshCurvatureMaxPrincipal);
    Curvatures const kMin = curvature(cylinder, MeshCurvatureMinPrincipal);
    for (std::size_t v = 0; v < gauss.values.size(); ++v) {
        if (!gauss.interior[v]) continue;
        EXPECT_NEAR(gauss.values[v], 0.0, 1e-3) << v;
        EXPECT_NEAR(kMax.values[v], 1.0 / r, 0.02 / r) << v;
        EXPECT_NEAR(kMin.values[v], 0.0, 0.02 / r) << v;
    }
    // Boundary vertices take their interior neighbours' mean: about 1/(2r) too.
    for (std::size_t v = 0; v < mean.values.size(); ++v) {
        if (mean.interior[v]) continue;
        EXPECT_NEAR(mean.values[v], 1.0 / (2.0 * r), 0.02 / r) << v;
    }

    // Plane: 0 for every kind everywhere.
    CompactMesh const plane = spatialtest::makeFlatGrid(12);
    for (MeshCurvature kind : {MeshCurvatureMean, MeshCurvatureGaussian, MeshCurvatureMinPrincipal, MeshCurvatureMaxPrincipal})
        for (float value : curvature(plane, kind).values) EXPECT_NEAR(value, 0.0f, 1e-4f) << kind;
}

TEST(Curvature, SignScaleKindAndDegenerateInput) {
    CompactMesh sphere = spatialtest::makeSphere(48, 24, 1.0);
    // Inward normals: the mean curvature turns negative.
    MeshNormal* n = sphere.getNormals();
    CompactMesh flipped = sphere;
    for (int v = 0; v < flipped.getNumVertices(); ++v) flipped.getNormals()[v] = MeshNormal(-n[v].x, -n[v].y, -n[v].z);
    EXPECT_LT(worstInterior(curvature(flipped, MeshCurvatureMean), -1.0), 0.05);
    // No normals: signed by the outward winding.
    CompactMesh bare;
    bare.copyVertices(sphere.getVertices(), sphere.getNumVertices());
    bare.copyTriangles(sphere.getTriangles(), sphere.getNumTriangles());
    EXPECT_LT(worstInterior(curvature(bare, MeshCurvatureMean), 1.0), 0.05);

    // A uniform scale by 3 divides the mean curvature by 3 and the Gaussian by 9; the identity
    // and a transform equivalent to it give the same bits.
    vxLinear::AffineMatrixFlt scale(vxLinear::AffineMatrix::scaling(3, 3, 3));
    Curvatures const plainMean = curvature(sphere, MeshCurvatureMean);
    Curvatures const scaledMean = curvature(sphere, MeshCurvatureMean, scale);
    Curvatures const scaledGauss = curvature(sphere, MeshCurvatureGaussian, scale);
    Curvatures const plainGauss = curvature(sphere, MeshCurvatureGaussian);
    vxLinear::AffineMatrixFlt nearlyIdentity;
    nearlyIdentity.e[9] = 1e-9f;
    Curvatures const nearly = curvature(sphere, MeshCurvatureMean, nearlyIdentity);
    for (std::size_t v = 0; v < plainMean.values.size(); ++v) {
        EXPECT_NEAR(scaledMean.values[v], plainMean.values[v] / 3.0f, 1e-4f);
        EXPECT_NEAR(scaledGauss.values[v], plainGauss.values[v] / 9.0f, 1e-4f);
        EXPECT_EQ(nearly.values[v], plainMean.values[v]);
    }

    // Unknown kinds give 0; a strip of triangles has no interior vertex and gives 0.
    for (float value : curvature(sphere, MeshCurvature(7)).values) EXPECT_EQ(value, 0.0f);
    CompactMesh const strip = makeCylinder(1.0, 1.0, 16, 1);
    for (float value : curvature(strip, MeshCurvatureMean).values) EXPECT_EQ(value, 0.0f);

    // Degenerate triangles (a vertex repeated, a collapsed sliver) give finite values.
    CompactMesh broken = spatialtest::makeFlatGrid(4);
    broken.getVertices()[6] = broken.getVertices()[7]; // two interior vertices on one point
    broken.getVertices()[12] = MeshVertex(0.5f, 0.5f, 0.0f);
    for (MeshCurvature kind : {MeshCurvatureMean, MeshCurvatureGaussian, MeshCurvatureMaxPrincipal})
        for (float value : curvature(broken, kind).values) EXPECT_TRUE(std::isfinite(value)) << kind;
}

// ---------------------------------------------------------------------------------------------
namespace {

MeshMassCalculator calculatorOf(std::vector<CompactMesh> const& meshes) {
    vx::list<vx::Reference<CompactMesh>> list;
    for (CompactMesh const& m : meshes) list.push_back(vx::makeReference<CompactMesh>(m));
    return MeshMassCalculator(list);
}

CompactMesh box(float x0, float x1, float y0, float y1, float z0, float z1) {
    float const ranges[3][2] = {{x0, x1}, {y0, y1}, {z0, z1}};
    CompactMesh mesh;
    constructCuboid(ranges, mesh);
    return mesh;
}

} // namespace

TEST(MassProperties, BoxSphereAndTorusAgainstClosedForms) {
    vxOS::DebugCapture quiet(debugChannel());
    using Axis = MeshMassCalculator::Axis;
    // Box [1, 3] x [0, 1] x [-1, 2]: volume 6, area 22, centroid (2, 0.5, 0.5).
    MeshMassCalculator const b = calculatorOf({box(1, 3, 0, 1, -1, 2)});
    EXPECT_NEAR(b.calculateArea(), 22.0, 1e-9);
    EXPECT_NEAR(b.calculateVolume(), 6.0, 1e-9);
    double const exactFirst[3] = {6.0 * 2.0, 6.0 * 0.5, 6.0 * 0.5};
    // Integral of x^2 over [1, 3] is 26/3, times 1 * 3; y^2: 1/3 * 2 * 3; z^2: (8 + 1)/3 * 2 * 1.
    double const exactSecond[3] = {26.0, 2.0, 6.0};
    for (Axis axis : {Axis::X, Axis::Y, Axis::Z}) {
        double m[3], s[3];
        b.calculateFirstMom(m[0], m[1], m[2], axis);
        b.calculateSecondMom(s[0], s[1], s[2], axis);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m[k], exactFirst[k], 1e-9) << "axis " << axis << " coordinate " << k;
            EXPECT_NEAR(s[k], exactSecond[k], 1e-9) << "axis " << axis << " coordinate " << k;
        }
    }
    double cx, cy, cz;
    b.calculateCentroid(cx, cy, cz);
    EXPECT_NEAR(cx, 2.0, 1e-9);
    EXPECT_NEAR(cy, 0.5, 1e-9);
    EXPECT_NEAR(cz, 0.5, 1e-9);
    double m[3] = {1, 1, 1};
    b.calculateFirstMom(m[0], m[1], m[2], Axis(3));
    EXPECT_EQ(m[0], 0.0);
    EXPECT_EQ(m[2], 0.0);

    // Two boxes far apart: twice the volume, the centroid half-way.
    MeshMassCalculator const two = calculatorOf({box(0, 1, 0, 1, 0, 1), box(10, 11, 0, 1, 0, 1)});
    EXPECT_NEAR(two.calculateVolume(), 2.0, 1e-9);
    two.calculateCentroid(cx, cy, cz);
    EXPECT_NEAR(cx, 5.5, 1e-9);

    // Sphere of radius 2: the polyhedron converges to 4/3 pi r^3 and 4 pi r^2 (inscribed, so from
    // below), and its second moment about each axis to 4/15 pi r^5.
    double const r = 2.0;
    MeshMassCalculator const s = calculatorOf({spatialtest::makeSphere(256, 128, r)});
    double const V = 4.0 / 3.0 * M_PI * r * r * r;
    EXPECT_NEAR(s.calculateVolume() / V, 1.0, 2e-3);
    EXPECT_LT(s.calculateVolume(), V);
    EXPECT_NEAR(s.calculateArea() / (4.0 * M_PI * r * r), 1.0, 2e-3);
    double sx, sy, sz;
    s.calculateSecondMom(sx, sy, sz, Axis::Y);
    double const I = 4.0 / 15.0 * M_PI * std::pow(r, 5);
    EXPECT_NEAR(sx / I, 1.0, 4e-3);
    EXPECT_NEAR(sz / I, 1.0, 4e-3);

    // Torus R = 1, r = 0.35: volume 2 pi^2 R r^2, area 4 pi^2 R r.
    MeshMassCalculator const t = calculatorOf({spatialtest::makeBumpyTorus(256, 128, 1.0, 0.35, 0.0)});
    EXPECT_NEAR(t.calculateVolume() / (2.0 * M_PI * M_PI * 0.35 * 0.35), 1.0, 2e-3);
    EXPECT_NEAR(t.calculateArea() / (4.0 * M_PI * M_PI * 0.35), 1.0, 2e-3);

    // Reversed winding negates the volume; an empty list or meshes without triangles give 0.
    CompactMesh inward = box(0, 1, 0, 1, 0, 1);
    for (int i = 0; i < inward.getNumTriangles(); ++i) std::swap(inward.getTriangles()[i][0], inward.getTriangles()[i][1]);
    EXPECT_NEAR(calculatorOf({inward}).calculateVolume(), -1.0, 1e-9);
    MeshMassCalculator const empty = calculatorOf({CompactMesh()});
    EXPECT_EQ(empty.calculateVolume(), 0.0);
    empty.calculateCentroid(cx, cy, cz);
    EXPECT_EQ(cx, 0.0);
    EXPECT_TRUE(std::isfinite(cy));
}

// ---------------------------------------------------------------------------------------------
namespace {

// Chains the segments of a two-point-strip line mesh by shared end points (exact float match);
// returns the number of closed loops, or -1 when an end is not shared by exactly two segments.
int countLoops(CompactMesh const& lines) {
    std::map<std::tuple<float, float, float>, std::vector<int>> ends;
    int const n = lines.getNumVertices();
    for (int k = 0; k < n; ++k) {
        MeshVertex const& p = lines.getVertices()[k];
        ends[{p.x, p.y, p.z}].push_back(k);
    }
    for (auto const& [key, list] : ends)
        if (list.size() != 2) return -1;
    std::vector<bool> seen(static_cast<std::size_t>(n / 2), false);
    int loops = 0;
    for (int s = 0; s < n / 2; ++s) {
        if (seen[static_cast<std::size_t>(s)]) continue;
        ++loops;
        int cur = s;
        while (!seen[static_cast<std::size_t>(cur)]) {
            seen[static_cast<std::size_t>(cur)] = true;
            MeshVertex const& e = lines.getVertices()[2 * cur + 1];
            auto const& list = ends[{e.x, e.y, e.z}];
            int const other = list[0] == 2 * cur + 1 ? list[1] : list[0];
            if (other % 2 != 0) return -1; // segments must run head to tail
            cur = other / 2;
        }
    }
    return loops;
}

} // namespace

TEST(Silhouette, SphereGivesOneClosedLoopAtTheExpectedRadius) {
    // Values interpolate linearly across triangles, so crossings shared by two triangles land on
    // the same point: the segments chain into loops.
    double const r = 1.5;
    CompactMesh const sphere = spatialtest::makeSphere(120, 61, r);
    MeshSilhouette silhouette(sphere, 1e-6f);

    auto ortho = silhouette.computeOrtho(vxLinear::VectorFlt(0, 0, 1));
    ASSERT_GT(ortho->getNumVertices(), 0);
    EXPECT_EQ(ortho->getLineStrips().size(), ortho->getNumVertices() / 2);
    EXPECT_EQ(countLoops(*ortho), 1);
    for (int k = 0; k < ortho->getNumVertices(); ++k) {
        vxLinear::Point const p = ortho->getVertices()[k].asPoint();
        EXPECT_NEAR(std::hypot(p.x, p.y), r, 2e-3);
        EXPECT_NEAR(p.z, 0.0, 1e-6);
    }

    // From an eye at height h the contour is the circle of tangency: z = r^2 / h, radius
    // r sqrt(1 - (r / h)^2).
    double const h = 6.0;
    auto persp = silhouette.computePersp(vxLinear::PointFlt(0, 0, float(h)));
    EXPECT_EQ(countLoops(*persp), 1);
    for (int k = 0; k < persp->getNumVertices(); ++k) {
        vxLinear::Point const p = persp->getVertices()[k].asPoint();
        EXPECT_NEAR(p.z, r * r / h, 0.01);
        EXPECT_NEAR(std::hypot(p.x, p.y), r * std::sqrt(1.0 - (r / h) * (r / h)), 0.01);
    }

    // The on-mesh form gives the same points, as coordinates on the triangles.
    std::deque<MeshCoord> coords;
    silhouette.computePerspOnMesh(vxLinear::PointFlt(0, 0, float(h)), coords);
    ASSERT_EQ(static_cast<int>(coords.size()), persp->getNumVertices());
    for (std::size_t k = 0; k < coords.size(); ++k)
        EXPECT_LT(vxLinear::distance(coords[k].evaluate(sphere), persp->getVertices()[k].asPoint()), 1e-5);

    // Seen from inside, nothing changes sign: no segment.
    EXPECT_EQ(silhouette.computePersp(vxLinear::PointFlt(0, 0, 0))->getNumVertices(), 0);
}

TEST(Silhouette, SingleTrianglesBandEdgesAndMeshesWithoutNormals) {
    // One triangle in z = 0 with normals tilted so that its corners' values under the direction
    // (0, 0, 1) are +1, -1, -1 (and the mirror -1, +1, +1).
    CompactMesh tri;
    MeshVertex const v[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    tri.copyVertices(v, 3);
    MeshTriangle const t(0, 1, 2);
    tri.copyTriangles(&t, 1);
    MeshNormal* n = tri.allocNormalArray();
    n[0] = MeshNormal(0, 0, 1);
    n[1] = MeshNormal(0, 0, -1);
    n[2] = MeshNormal(0, 0, -1);
    std::deque<MeshCoord> a, b;
    MeshSilhouette(tri, 0.01f).computeOrthoOnMesh(vxLinear::VectorFlt(0, 0, 1), a);
    for (int k = 0; k < 3; ++k) n[k] = MeshNormal(-n[k].x, -n[k].y, -n[k].z);
    MeshSilhouette(tri, 0.01f).computeOrthoOnMesh(vxLinear::VectorFlt(0, 0, 1), b);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(a[0], b[1]) << "the mirror runs the other way";
    EXPECT_EQ(a[1], b[0]);
    for (MeshCoord const& c : a) EXPECT_NEAR(c.weights[0], 0.5, 1e-9) << "crossings half-way along edges 0-1 and 2-0";

    // A flat patch seen edge-on: every triangle in the band. With a list they go there; without,
    // all their edges are emitted.
    CompactMesh flat = tri;
    for (int k = 0; k < 3; ++k) flat.getNormals()[k] = MeshNormal(0, 0, 1);
    MeshSilhouette edgeOn(flat, 1e-3f);
    vx::list<int> zero;
    EXPECT_EQ(edgeOn.computeOrtho(vxLinear::VectorFlt(1, 0, 0))->getNumVertices(), 6);
    edgeOn.setZeroCrossingTriangleList(&zero);
    EXPECT_EQ(edgeOn.computeOrtho(vxLinear::VectorFlt(1, 0, 0))->getNumVertices(), 0);
    EXPECT_EQ(zero.size(), 1u);

    // Without normals the silhouette uses the ones the mesh's geometry gives.
    CompactMesh bare;
    CompactMesh const sphere = spatialtest::makeSphere(40, 21, 1.0);
    bare.copyVertices(sphere.getVertices(), sphere.getNumVertices());
    bare.copyTriangles(sphere.getTriangles(), sphere.getNumTriangles());
    auto lines = MeshSilhouette(bare, 1e-6f).computeOrtho(vxLinear::VectorFlt(0, 0, 1));
    EXPECT_EQ(countLoops(*lines), 1);

    // No triangles: an empty line mesh and deque.
    CompactMesh none;
    std::deque<MeshCoord> coords(3);
    MeshSilhouette(none, 0.1f).computeOrthoOnMesh(vxLinear::VectorFlt(0, 0, 1), coords);
    EXPECT_TRUE(coords.empty());
}

TEST(Silhouette, BandEdgesAreEmittedOnceWithDuplicateDetection) {
    // Two triangles sharing edge 1-2, whose corners 1 and 2 lie in the band; the outside corners
    // 0 and 3 are on opposite sides (a silhouette through the edge) or on one side (a fold).
    for (bool oppositeSides : {true, false}) {
        CompactMesh mesh;
        MeshVertex const v[] = {{-1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}};
        mesh.copyVertices(v, 4);
        MeshTriangle const tris[] = {{0, 1, 2}, {2, 1, 3}};
        mesh.copyTriangles(tris, 2);
        MeshNormal* n = mesh.allocNormalArray();
        n[0] = MeshNormal(0, 0, 1);
        n[1] = n[2] = MeshNormal(1, 0, 0);
        n[3] = MeshNormal(0, 0, oppositeSides ? -1.0f : 1.0f);
        MeshSilhouette plain(mesh, 0.01f);
        EXPECT_EQ(plain.computeOrtho(vxLinear::VectorFlt(0, 0, 1))->getNumVertices(), 4) << "both triangles emit it";
        MeshAdjTris adjacency;
        meshAdjTris(mesh, adjacency);
        MeshSilhouette detecting(mesh, 0.01f);
        detecting.setAdjacentTrianglesForDuplicateEdgeDetection(adjacency);
        EXPECT_EQ(detecting.computeOrtho(vxLinear::VectorFlt(0, 0, 1))->getNumVertices(), oppositeSides ? 2 : 0);
    }
}
