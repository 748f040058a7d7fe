// Dihedral angles against a hinge of known opening angle and against a brute-force search on a
// bumpy surface (also with one and sixteen threads), duplicate and degenerate triangles from a
// table of small cases, and their removal on a private selection.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "formwork/analysis/MeshDuplicateTris.h"
#include "formwork/editing/TriangleUtilities.h"
#include "formwork/topology/AdjacencyTables.h"

using namespace vxGeom;
using namespace compacttest;
using repairtest::vertexBits;

namespace {

constexpr double Pi = 3.141592653589793;

// Returns the adjacency by value as a snapshot of the indices at the time of the call, so a test
// that edits triangles has to build it after the edit.
MeshAdjTris adjacencyOf(CompactMesh const& m) {
    MeshAdjTris a;
    meshAdjTris(m, a);
    return a;
}

// Two triangles on the edge (0,0,0)-(1,0,0), opened by phi radians (pi: flat).
CompactMesh hinge(double phi) {
    // The second triangle runs the shared edge as 1 to 0, against the first one's 0 to 1, so the
    // windings agree. The normals are (0, 0, 1) and (0, sin phi, -cos phi), which puts them pi -
    // phi apart: an opening of 10 degrees gives normals 170 degrees apart.
    return makeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, float(std::cos(phi)), float(std::sin(phi))}},
                    {{0, 1, 2}, {1, 0, 3}});
}

// Direction matters: neighbours with agreeing winding run their shared edge opposite ways, so
// looking for q to p in the neighbour of a triangle that has p to q passes over neighbours wound
// the other way.
bool hasDirected(MeshTriangle const& t, int a, int b) {
    for (int k = 0; k < 3; ++k)
        if (t.v[k] == a && t.v[(k + 1) % 3] == b) return true;
    return false;
}

} // namespace

TEST(MeshDihedralAngles, HingeAgainstItsOpeningAngle) {
    for (double degrees : {10.0, 45.0, 90.0, 135.0, 170.0}) {
        SCOPED_TRACE(degrees);
        CompactMesh const m = hinge(degrees * Pi / 180.0);
        MeshAdjTris const a = adjacencyOf(m);
        EXPECT_NEAR(meshMaxDihedralAngle(m, a), Pi - degrees * Pi / 180.0, 1e-5);
        MeshDihedralAnglesResult r;
        // The limits half a degree above and below the opening angle bracket it, so the edge has
        // to appear for the first and vanish for the second.
        meshFindAnglesLessThan(m, a, degrees + 0.5, r);
        ASSERT_EQ(r.foldedEdges.size(), 1u);
        EXPECT_EQ(r.foldedEdges[0], std::make_pair(0, 1));
        vx::vector<int> tris;
        r.getAdjacentTriangles(m, a, tris);
        EXPECT_EQ(tris, (vx::vector<int>{0, 1}));
        // The same result object is passed again, so this also checks that a call drops the edges
        // found by the one before.
        meshFindAnglesLessThan(m, a, degrees - 0.5, r);
        EXPECT_TRUE(r.foldedEdges.empty());
    }
    // Triangles that disagree on their winding are never reported.
    CompactMesh m = hinge(0.1);
    // Both triangles now run the edge as 0 to 1, and their normals are 0.1 radians, about 5.7
    // degrees, apart. That exceeds the 1 degree a limit of 179 asks for, so the angle alone would
    // report the edge and only the winding keeps it out.
    std::swap(m.getTriangles()[1].v[0], m.getTriangles()[1].v[1]);
    MeshDihedralAnglesResult r;
    meshFindAnglesLessThan(m, adjacencyOf(m), 179.0, r);
    EXPECT_TRUE(r.foldedEdges.empty());
}

TEST(MeshDihedralAngles, FlatGridReportsEveryInteriorEdgeOnlyAt180) {
    CompactMesh const m = makeGrid(3, 2);
    MeshAdjTris const a = adjacencyOf(m);
    MeshDihedralAnglesResult r;
    meshFindAnglesLessThan(m, a, 179.9, r);
    EXPECT_TRUE(r.foldedEdges.empty());
    // At 180 the required angle between normals is exactly 0, and coplanar neighbours meet it only
    // because the comparison includes equality.
    meshFindAnglesLessThan(m, a, 180.0, r);
    // The 23 edges are 9 along x, 8 along y and 6 diagonals.
    EXPECT_EQ(r.foldedEdges.size(), 13u); // 23 edges, 10 on the boundary
    EXPECT_EQ(meshMaxDihedralAngle(m, a), 0.0);
}

TEST(MeshDihedralAngles, BumpySurfaceAgainstBruteForceAtOneAndSixteenThreads) {
    CompactMesh m = makeGrid(12, 9);
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex& p = m.getVertices()[i];
        p.z = float(std::sin(1.7 * p.x) * std::cos(2.3 * p.y) * 0.8);
    }
    MeshAdjTris const a = adjacencyOf(m);
    MeshTriangle const* tris = m.getTriangles();
    for (double degrees : {120.0, 150.0, 170.0}) {
        SCOPED_TRACE(degrees);
        // The opening limit turned into an angle between normals: 120 degrees asks for normals at
        // least 60 degrees apart.
        double const threshold = Pi - degrees * Pi / 180.0;
        vx::vector<std::pair<std::int32_t, std::int32_t>> expected;
        for (int t = 0; t < m.getNumTriangles(); ++t)
            for (int k = 0; k < 3; ++k) {
                int const p = tris[t].v[k], q = tris[t].v[(k + 1) % 3];
                for (int i = 0; i < a.numTris(p); ++i) {
                    int const u = a.triIndices(p)[i];
                    // Taking only neighbours with a higher index records each edge once, in the
                    // direction it has in the lower triangle. Expected edges therefore come out by
                    // triangle and then by corner.
                    if (u <= t || !hasDirected(tris[u], q, p)) continue;
                    auto const n0 = meshTriNormal(reinterpret_cast<float const*>(m.getVertices()), tris[t].v);
                    auto const n1 = meshTriNormal(reinterpret_cast<float const*>(m.getVertices()), tris[u].v);
                    if (vxLinear::angle(n0, n1) >= threshold) expected.emplace_back(p, q);
                }
            }
        // Guards against a surface too smooth for the limit, where comparing empty lists would
        // prove nothing.
        ASSERT_FALSE(expected.empty());
        vxUtil::ThreadPool one(1), sixteen(16);
        MeshDihedralAnglesResult r1, r16;
        meshFindAnglesLessThan(m, a, degrees, r1, one);
        meshFindAnglesLessThan(m, a, degrees, r16, sixteen);
        // The lists are compared element by element, so the order of the edges must match too,
        // whatever the number of threads.
        EXPECT_EQ(r1.foldedEdges, expected);
        EXPECT_EQ(r16.foldedEdges, expected);
    }
}

TEST(MeshDuplicateTris, TableOfSmallCases) {
    struct Case {
        char const* name;
        std::vector<MeshVertex> positions;
        std::vector<Tri> tris;
        std::vector<std::int32_t> duplicates, topo, geom;
        vx::vector<int> bad;
    };
    // Vertices 4 and 5 repeat the positions of 3 and 0, so a triangle can have distinct indices
    // and still have coincident corners.
    std::vector<MeshVertex> const quad{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    // The first copy of a triangle is kept and later ones are listed, whatever their rotation or
    // winding. A repeated index counts as topological only, not as geometric too. In the last case
    // triangle 1 is in two lists but appears once among the bad ones.
    std::vector<Case> const cases = {
        {"sound", quad, {{0, 1, 2}, {0, 2, 3}}, {}, {}, {}, {}},
        {"same winding", quad, {{0, 1, 2}, {1, 2, 0}}, {1}, {}, {}, {1}},
        {"folded onto each other", quad, {{0, 1, 2}, {0, 2, 3}, {2, 1, 0}}, {2}, {}, {}, {2}},
        {"three copies", quad, {{2, 0, 1}, {0, 1, 2}, {0, 2, 3}, {1, 0, 2}}, {1, 3}, {}, {}, {1, 3}},
        {"repeated index", quad, {{0, 0, 5}, {0, 1, 2}}, {}, {0}, {}, {0}},
        {"coincident corners", quad, {{0, 1, 5}, {3, 4, 2}, {0, 1, 2}}, {}, {}, {0, 1}, {0, 1}},
        {"duplicate and degenerate", quad, {{0, 0, 1}, {0, 1, 0}, {0, 1, 2}}, {1}, {0, 1}, {}, {0, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh const m = makeMesh(c.positions, c.tris);
        MeshDuplicateTrisResult r;
        EXPECT_EQ(meshDuplicateTris(m, r), !c.bad.empty());
        EXPECT_EQ(std::vector<std::int32_t>(r.duplicateTris.begin(), r.duplicateTris.end()), c.duplicates);
        EXPECT_EQ(std::vector<std::int32_t>(r.topoDegenerateTris.begin(), r.topoDegenerateTris.end()), c.topo);
        EXPECT_EQ(std::vector<std::int32_t>(r.geomDegenerateTris.begin(), r.geomDegenerateTris.end()), c.geom);
        // The leftover 99 shows that the output is replaced rather than appended to.
        vx::vector<int> bad{99};
        r.getBadTriangles(m, bad);
        EXPECT_EQ(bad, c.bad);
    }
    CompactMesh const empty;
    MeshDuplicateTrisResult r;
    EXPECT_FALSE(meshDuplicateTris(empty, r));
    EXPECT_EQ(meshMaxDihedralAngle(empty, adjacencyOf(empty)), 0.0);
}

TEST(MeshDuplicateTris, RemovalKeepsWhatTheCallerSelected) {
    // Two cells of a grid, a copy of triangle 1 (with its own extra vertex unused elsewhere) and a
    // degenerate triangle on a vertex of its own.
    CompactMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}, {2, 2, 2}},
                             {{0, 1, 2}, {0, 2, 3}, {2, 3, 0}, {4, 4, 1}, {3, 2, 5}});
    m.allocUVArray();
    m.allocAttributes("Weight", 2);
    for (int i = 0; i < m.getNumVertices(); ++i) {
        // Values derived from the vertex index make each vertex distinguishable, so data that
        // fails to move along with its vertex shows up below.
        m.getUVs()[i] = MeshUV(float(i), -float(i));
        m.getAttributes("Weight")->element(i)[1] = 0.5f + float(i);
    }
    m.getSelectedTriangles().resize(5);
    m.getSelectedTriangles().setBit(4); // the caller's own selection: not a duplicate
    m.getSelectedVertices().resize(6);
    m.getSelectedVertices().setBit(5);
    // Removal works in place, so the old indices and vertex data have to be copied first.
    CompactMesh const before = m;
    meshRemoveDuplicateTris(m, adjacencyOf(m));
    ASSERT_EQ(m.getNumTriangles(), 3);
    ASSERT_EQ(m.getNumVertices(), 5); // vertex 4 went with its degenerate triangle
    // Old vertex to new, -1 for removed: vertex 5 moves down into the gap left by 4.
    int const vmap[6] = {0, 1, 2, 3, -1, 4};
    // Old indices of the surviving triangles in their new order; 2 was the copy and 3 the
    // degenerate one.
    int const kept[3] = {0, 1, 4};
    for (int u = 0; u < 3; ++u)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.getTriangles()[u].v[k], vmap[before.getTriangles()[kept[u]].v[k]]);
    for (int v = 0; v < 6; ++v)
        if (vmap[v] >= 0) {
            EXPECT_EQ(vertexBits(m, vmap[v]), vertexBits(before, v));
        }
    // The selected triangle survives, so removal did not act on the caller's bits, and its bit
    // follows it from 4 to 2. The vertex bit likewise moves from 5 to 4.
    EXPECT_EQ(m.getSelectedTriangles().count(), 1);
    EXPECT_TRUE(m.getSelectedTriangles().testBit(2));
    EXPECT_EQ(m.getSelectedVertices().count(), 1);
    EXPECT_TRUE(m.getSelectedVertices().testBit(4));

    // A clean mesh is left alone.
    CompactMesh const after = m;
    // The adjacency is rebuilt because the first removal renumbered both triangles and vertices.
    meshRemoveDuplicateTris(m, adjacencyOf(m));
    EXPECT_EQ(m.getNumTriangles(), after.getNumTriangles());
    EXPECT_EQ(m.getNumVertices(), after.getNumVertices());
}
