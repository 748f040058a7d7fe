// Conformal flattening: valid layouts in the unit square for flat, curved, holed, closed and
// handled surfaces, the refusals that leave the mesh unchanged, and the boundary-edge helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "bedrock/AppOutput.h"
#include "bedrock/Progress.h"
#include "formwork/planar/MeshReparameterize.h"
#include "formwork/planar/Primitives.h"

using namespace vxGeom;
using namespace compacttest;

namespace {

// A grid of n x n cells over [-1, 1]^2 lifted onto z = c (x^2 + y^2): a curved disk-like patch.
CompactMesh makeCap(int n, float c) {
    CompactMesh m = makeGrid(n, n);
    for (int v = 0; v < m.getNumVertices(); ++v) {
        MeshVertex& p = m.getVertices()[v];
        p.x = 2.0f * p.x / float(n) - 1.0f;
        p.y = 2.0f * p.y / float(n) - 1.0f;
        p.z = c * (p.x * p.x + p.y * p.y);
    }
    return m;
}

// Every texture coordinate inside the unit square, the longer side spanning it, and every
// triangle turning the same way as in the mesh (positive area); returns the number of flipped
// triangles.
int expectValidLayout(CompactMesh const& m) {
    EXPECT_TRUE(m.hasUVs());
    if (!m.hasUVs()) return -1;
    MeshUV const* uv = m.getUVs();
    float umin = 1e30f, umax = -1e30f, vmin = 1e30f, vmax = -1e30f;
    for (int v = 0; v < m.getNumVertices(); ++v) {
        EXPECT_TRUE(std::isfinite(uv[v].u) && std::isfinite(uv[v].v)) << v;
        umin = std::min(umin, uv[v].u);
        umax = std::max(umax, uv[v].u);
        vmin = std::min(vmin, uv[v].v);
        vmax = std::max(vmax, uv[v].v);
    }
    EXPECT_NEAR(umin, 0.0f, 1e-6f);
    EXPECT_NEAR(vmin, 0.0f, 1e-6f);
    EXPECT_LE(std::max(umax, vmax), 1.0f + 1e-6f);
    EXPECT_NEAR(std::max(umax, vmax), 1.0f, 1e-6f);
    int flipped = 0;
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& tri = m.getTriangles()[t];
        MeshUV const &a = uv[tri[0]], &b = uv[tri[1]], &c = uv[tri[2]];
        flipped += (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u) <= 0.0f;
    }
    EXPECT_EQ(flipped, 0);
    return flipped;
}

// The triangles whose texture coordinates, as the mesh holds them, span no positive area.
int flippedIn(CompactMesh const& m) {
    MeshUV const* uv = m.getUVs();
    int flipped = 0;
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& tri = m.getTriangles()[t];
        MeshUV const &a = uv[tri[0]], &b = uv[tri[1]], &c = uv[tri[2]];
        flipped += (double(b.u) - a.u) * (double(c.v) - a.v) - (double(b.v) - a.v) * (double(c.u) - a.u) <= 0.0;
    }
    return flipped;
}

// An open tube of n x m quads (each split in two) along z, `length` long and of radius r.
CompactMesh makeTube(int n, int m, float length, float r) {
    std::vector<MeshVertex> positions;
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i < n; ++i) {
            double const a = 2.0 * 3.141592653589793 * i / n;
            positions.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), length * float(j) / float(m));
        }
    std::vector<Tri> tris;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) {
            int const a = j * n + i, b = j * n + (i + 1) % n, c = (j + 1) * n + (i + 1) % n, d = (j + 1) * n + i;
            tris.push_back({a, b, c});
            tris.push_back({a, c, d});
        }
    return makeMesh(positions, tris);
}

bool contains(vxOS::AppOutputCapture const& out, std::string const& text) {
    return out.text().find(text) != std::string::npos;
}

} // namespace

TEST(MeshReparameterize, FlatSquareSpansTheUnitSquare) {
    CompactMesh square = makeMesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 1, 2}, {0, 2, 3}});
    vxOS::AppOutputCapture out;
    reparameterizeMesh flattener(square);
    ASSERT_TRUE(flattener.flatten());
    expectValidLayout(square);
    // A flat square maps onto the unit square, up to a turn about its centre.
    std::vector<std::pair<float, float>> corners;
    for (int v = 0; v < 4; ++v) corners.emplace_back(std::round(square.getUVs()[v].u), std::round(square.getUVs()[v].v));
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::pair<float, float>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_TRUE(contains(out, "- - - MeshReparameterize: genus = 0\n"));
    EXPECT_FALSE(contains(out, "complete")); // 4 unknowns: no percentage lines
    EXPECT_EQ(flattener.statistics().flippedTriangles, 0);
    EXPECT_NEAR(flattener.statistics().maxAngleDistortion, 0.0, 1e-6);
}

TEST(MeshReparameterize, CurvedPatchGivesValidLayoutWithSmallAngleDistortion) {
    CompactMesh cap = makeCap(16, 0.4f);
    int const triangles = cap.getNumTriangles();
    repairtest::NoticeLog notices(cap);
    vxOS::AppOutputCapture out;
    reparameterizeMesh flattener(cap);
    ASSERT_TRUE(flattener.flatten());
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(notices.type, 2);
    EXPECT_EQ(notices.modified, unsigned(MeshModification::UVs));
    EXPECT_EQ(cap.getNumTriangles(), triangles);
    expectValidLayout(cap);
    FlattenStatistics const& s = flattener.statistics();
    EXPECT_TRUE(s.converged);
    EXPECT_GT(s.iterations, 0);
    EXPECT_FALSE(s.cut);
    // Conformal: angles survive well on a gently curved patch.
    EXPECT_LT(s.meanAngleDistortion, 0.05);
    EXPECT_GT(s.meanAngleDistortion, 0.0);
    EXPECT_TRUE(contains(out, "Parameterization: angle distortion mean"));
    EXPECT_TRUE(contains(out, "Parameterization   5.0% complete\n"));
}

TEST(MeshReparameterize, HolesAreClosedForTheSolveOnly) {
    CompactMesh holed = makeGrid(5, 5, [](int i, int j) { return (i == 1 || i == 3) && j == 2; });
    for (int v = 0; v < holed.getNumVertices(); ++v) holed.getVertices()[v].z = 0.1f * holed.getVertices()[v].x * holed.getVertices()[v].y;
    CompactMesh const before = holed;
    reparameterizeMesh flattener(holed);
    ASSERT_TRUE(flattener.flatten());
    ASSERT_EQ(holed.getNumTriangles(), before.getNumTriangles());
    for (int t = 0; t < holed.getNumTriangles(); ++t) EXPECT_EQ(holed.getTriangles()[t], before.getTriangles()[t]);
    expectValidLayout(holed);
}

TEST(MeshReparameterize, ClosedAndHandledSurfacesAreCutFirst) {
    CompactMesh sphere;
    ASSERT_TRUE(constructSphere({0, 0, 0}, 1.0f, 3, sphere));
    // A handle and a boundary: the torus without one quad.
    CompactMesh open = makeTorus(16, 8);
    open.copyTriangles(open.getTriangles() + 2, open.getNumTriangles() - 2);
    std::vector<std::pair<char const*, CompactMesh>> cases{
        {"sphere", sphere}, {"torus", makeTorus(16, 8)}, {"torus with a hole", open}};
    for (auto& [name, mesh] : cases) {
        SCOPED_TRACE(name);
        CompactMesh original = mesh;
        reparameterizeMesh flattener(mesh);
        ASSERT_TRUE(flattener.flatten());
        EXPECT_TRUE(flattener.statistics().cut);
        EXPECT_EQ(flattener.statistics().genus, 0);
        EXPECT_EQ(mesh.getNumVertices(), original.getNumVertices());
        // The caller's mesh keeps its connectivity; only the working copy was cut, and every one of
        // its triangles keeps its orientation in the plane.
        EXPECT_EQ(flattener.statistics().flippedTriangles, 0);
        MeshUV const* uv = mesh.getUVs();
        ASSERT_NE(uv, nullptr);
        for (int v = 0; v < mesh.getNumVertices(); ++v) {
            EXPECT_GE(uv[v].u, 0.0f);
            EXPECT_LE(uv[v].u, 1.0f);
            EXPECT_GE(uv[v].v, 0.0f);
            EXPECT_LE(uv[v].v, 1.0f);
        }
    }
    // Cutting off: refused, no texture coordinates.
    CompactMesh closed = sphere;
    reparameterizeMesh flattener(closed);
    flattener.enableMeshCutSurface(false);
    EXPECT_FALSE(flattener.flatten());
    EXPECT_FALSE(closed.hasUVs());
}

TEST(MeshReparameterize, RefusalsLeaveTheMeshUnchanged) {
    struct Case {
        char const* name;
        CompactMesh mesh;
        bool compact;
        char const* message;
    };
    std::vector<Case> cases;
    cases.push_back({"two vertices", makeMesh(2, {}), true, "at least 3 vertices"});
    cases.push_back({"one point", makeMesh({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}}), true, "at least 3 vertices"});
    cases.push_back({"one point, no welding", makeMesh({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}}), false,
                     "All vertices lie at one point"});
    cases.push_back({"degenerate triangle", makeMesh(4, {{0, 1, 2}, {0, 2, 2}}), true, "Found degenerate triangle 1 (0,2,2)"});
    cases.push_back({"two pieces", concatenate(makeGrid(1, 1), [] {
                         CompactMesh g = makeGrid(1, 1);
                         for (int v = 0; v < g.getNumVertices(); ++v) g.getVertices()[v].z = 5.0f;
                         return g;
                     }()), true, "getMeshGenus: genus = -1 \n"});
    cases.push_back({"missing vertex", makeMesh(3, {{0, 1, 2}, {0, 2, 3}}), true, "names a missing vertex"});
    CompactMesh nan = makeCap(6, 0.4f);
    nan.getVertices()[20].z = std::nanf("");
    cases.push_back({"not a number", nan, true, "the solve gave a point that is not finite"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxOS::AppOutputCapture out;
        repairtest::NoticeLog notices(c.mesh);
        reparameterizeMesh flattener(c.mesh);
        flattener.enableMeshCompact(c.compact);
        EXPECT_FALSE(flattener.flatten());
        EXPECT_FALSE(c.mesh.hasUVs());
        EXPECT_EQ(notices.count, 0);
        EXPECT_TRUE(contains(out, c.message)) << out.text();
    }
}

// A solve stopped by an iteration limit far too small for the system writes the solution it
// reached, and says that it did not converge; a cancel writes nothing.
TEST(MeshReparameterize, UnconvergedSolveWritesWhatItReachedAndCancelWritesNothing) {
    {
        CompactMesh cap = makeCap(12, 0.4f);
        vxOS::AppOutputCapture out;
        reparameterizeMesh flattener(cap);
        flattener.setIterationLimit(3);
        EXPECT_TRUE(flattener.flatten());
        EXPECT_TRUE(cap.hasUVs());
        EXPECT_FALSE(flattener.statistics().converged);
        EXPECT_EQ(flattener.statistics().iterations, 3);
        EXPECT_GT(flattener.statistics().residual, 1e-6);
        EXPECT_EQ(flattener.statistics().flippedTriangles, flippedIn(cap));
        EXPECT_TRUE(contains(out, "the solve stopped short of its tolerance")) << out.text();
    }
    for (int calls : {0, 1, 2, 50}) {
        CompactMesh cap = makeCap(12, 0.4f);
        vxUtil::CancelAfterProgress progress(calls);
        reparameterizeMesh flattener(cap);
        EXPECT_FALSE(flattener.flatten(progress)) << calls;
        EXPECT_FALSE(cap.hasUVs()) << calls;
    }
}

TEST(MeshReparameterize, BoundaryEdgesFromTheAdjacency) {
    CompactMesh holed = makeGridWithHole();
    reparameterizeMesh flattener(holed);
    vxUtil::Progress progress;
    int numTris = 0;
    vx::vector<unsortedEdge> edges;
    // 16 triangles; 12 outer + 4 hole boundary edges: (16 + 48) / 2 edges.
    EXPECT_EQ(flattener.findBoundaryEdges(numTris, edges, progress), 32);
    EXPECT_EQ(numTris, 16);
    ASSERT_EQ(edges.size(), 16u);
    BoundaryLoops loops;
    ASSERT_EQ(flattener.orderBoundaries(edges, loops), 2);
    std::vector<std::size_t> lengths{loops[0].size(), loops[1].size()};
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{4, 12}));
    for (auto const& loop : loops)
        for (std::size_t i = 0; i < loop.size(); ++i) EXPECT_EQ(loop[i].to, loop[(i + 1) % loop.size()].from);

    struct Case {
        char const* name;
        CompactMesh mesh;
        char const* message;
    };
    CompactMesh reversed = makeGrid(2, 2);
    std::swap(reversed.getTriangles()[3][1], reversed.getTriangles()[3][2]);
    std::vector<Case> broken{{"reversed", reversed, "reverse wound triangle"},
                             {"fin", makeMesh(5, {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}}), "non-manifold triangle"},
                             {"degenerate", makeMesh(3, {{0, 1, 1}}), "degenerate triangle"}};
    for (Case& c : broken) {
        SCOPED_TRACE(c.name);
        vxOS::AppOutputCapture out;
        reparameterizeMesh f(c.mesh);
        vx::vector<unsortedEdge> e;
        EXPECT_EQ(f.findBoundaryEdges(numTris, e, progress), -1);
        EXPECT_TRUE(contains(out, c.message)) << out.text();
    }

    // An open chain of edges and a loop of two edges.
    vxOS::AppOutputCapture out;
    auto edge = [](int a, int b) {
        unsortedEdge e;
        e.from = a;
        e.to = b;
        return e;
    };
    vx::vector<unsortedEdge> open{edge(0, 1), edge(1, 2)};
    EXPECT_EQ(flattener.orderBoundaries(open, loops), -1);
    EXPECT_TRUE(contains(out, "Found an un-closed boundary, mesh not changed. \n"));
    vx::vector<unsortedEdge> two{edge(0, 1), edge(1, 0)};
    EXPECT_EQ(flattener.orderBoundaries(two, loops), -1);
    EXPECT_TRUE(contains(out, "A degenerate boundary found, mesh not changed. \n"));
}

// The statistics count on the coordinates the caller's mesh holds. A long tube (its far end
// closed by temporary triangles) maps that end into a region far smaller than single precision
// resolves, so many triangles there come out without area although the solve's own solution
// turns none of them over. A closed surface is cut open first; the caller's triangles across the
// cut are counted apart, and every other triangle is one of the layout.
TEST(MeshReparameterize, StatisticsCountWhatTheCallerReceives) {
    {
        CompactMesh tube = makeTube(32, 100, 10.0f, 0.5f);
        reparameterizeMesh flattener(tube);
        ASSERT_TRUE(flattener.flatten());
        FlattenStatistics const& s = flattener.statistics();
        EXPECT_TRUE(s.converged);
        EXPECT_FALSE(s.cut);
        EXPECT_EQ(s.seamTriangles, 0);
        EXPECT_GT(s.flippedTriangles, 0);
        EXPECT_EQ(s.flippedTriangles, flippedIn(tube));
    }
    {
        CompactMesh sphere;
        ASSERT_TRUE(constructSphere({0, 0, 0}, 1.0f, 4, sphere));
        for (int v = 0; v < sphere.getNumVertices(); ++v) sphere.getVertices()[v].z *= 3.0f;
        reparameterizeMesh flattener(sphere);
        ASSERT_TRUE(flattener.flatten());
        FlattenStatistics const& s = flattener.statistics();
        EXPECT_TRUE(s.cut);
        EXPECT_GT(s.seamTriangles, 0);
        int const all = flippedIn(sphere);
        EXPECT_LE(s.flippedTriangles, all);
        EXPECT_LE(all, s.flippedTriangles + s.seamTriangles);
    }
}
