// Selection: the screen lasso (points behind the eye never selected), conversions between vertex
// and triangle selections, flooding, inversion, triangles around surface points, subsets from
// selections, and a selection object kept while its mesh grows.

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/analysis/MeshSelect.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using namespace compacttest;
using vxLinear::Point;
using vxLinear::ProjMatrix;

namespace {

std::vector<int> bitsOf(BitVector const& b) {
    std::vector<int> out;
    for (int i = 0; i < b.size(); ++i)
        if (b.testBit(i)) out.push_back(i);
    return out;
}

// A mesh with its adjacency and a pair of private selections.
struct Selectable {
    CompactMesh mesh;
    MeshAdjTris adj;
    BitVector tris, verts;
    explicit Selectable(CompactMesh m) : mesh(std::move(m)) { meshAdjTris(mesh, adj); }
    MeshSelect select() { return MeshSelect(mesh, adj, tris, verts); }
};

// The perspective projection of a camera at the origin looking down -z: X = x, Y = y, W = -z, so
// a point at depth d lands at (x / d, y / d) and a point behind the eye (z > 0) has W < 0.
ProjMatrix lookDownMinusZ() {
    ProjMatrix m;
    m.setIdentity();
    m(2, 2) = 0.0;
    m(2, 3) = -1.0;
    m(3, 3) = 0.0;
    return m;
}

} // namespace

TEST(MeshSelect, LassoSelectsInsideAndSkipsPointsBehindTheEye) {
    // Vertices in front (z = -1) inside and outside the square lasso, and mirror images behind the
    // eye (z = +1) whose division by a negative W would land them inside the lasso.
    std::vector<MeshVertex> pos{{0.2f, 0.2f, -1.0f}, {2.2f, 0.0f, -1.0f}, {-0.3f, -0.3f, 1.0f},
                                {0.0f, 0.0f, 0.0f},   {0.5f, 0.0f, -2.0f}};
    Selectable s(makeMesh(pos, {}));
    vx::vector<Point> square{{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}};
    vxOS::DebugCapture log(debugChannel());
    MeshSelect sel = s.select();
    sel.selectVertices(lookDownMinusZ(), square);
    EXPECT_EQ(bitsOf(s.verts), (std::vector<int>{0, 4}));
    EXPECT_NE(log.text().find("MeshSelect::selectVertices: vertices(5) triangles(0)\n"), std::string::npos);
    EXPECT_NE(log.text().find("  selected vertices(2): "), std::string::npos);

    // A second, disjoint lasso keeps the first one's vertices.
    vx::vector<Point> right{{1.5, -0.5, 0}, {2.5, -0.5, 0}, {2.5, 0.5, 0}};
    sel.selectVertices(lookDownMinusZ(), right);
    EXPECT_EQ(bitsOf(s.verts), (std::vector<int>{0, 1, 4}));

    // Fewer than three points select nothing but still log both lines.
    BitVector before = s.verts;
    log.clear();
    sel.selectVertices(lookDownMinusZ(), vx::vector<Point>{{-9, -9, 0}, {9, 9, 0}});
    EXPECT_EQ(s.verts, before);
    EXPECT_NE(log.text().find("  selected vertices(3): "), std::string::npos);
}

TEST(MeshSelect, TrianglesFromVerticesByCornerCount) {
    // Triangle 0 = (0, 1, 2), triangle 1 = (0, 0, 3) repeating vertex 0.
    Selectable s(makeMesh(4, {{0, 1, 2}, {0, 0, 3}}));
    vxOS::DebugCapture quiet(debugChannel());
    MeshSelect sel = s.select();
    sel.getSelectedVertices().setBit(0);
    sel.getSelectedVertices().setBit(1);
    struct Case {
        int n;
        std::vector<int> expected;
    } const cases[] = {
        {-1, {0, 1}}, {0, {0, 1}}, {1, {0, 1}}, {2, {0, 1}}, {3, {}}, {4, {}},
    };
    for (Case const& c : cases) {
        s.tris.resize(0);
        sel.selectTrianglesFromVertices(c.n);
        EXPECT_EQ(bitsOf(s.tris), c.expected) << "n = " << c.n;
    }
    // Triangle 1 counts its repeated selected corner twice; with vertex 1 cleared triangle 0 has one.
    s.verts.clearBit(1);
    sel.selectTrianglesFromVertices(2);
    EXPECT_EQ(bitsOf(s.tris), (std::vector<int>{1}));
    sel.selectAllTrianglesFromVertices();
    EXPECT_EQ(bitsOf(s.tris), (std::vector<int>{0, 1}));

    // Vertices from triangles clears first.
    s.tris.clearBits();
    s.tris.setBit(0);
    s.verts.setBit(3);
    sel.selectVerticesFromTriangles();
    EXPECT_EQ(bitsOf(s.verts), (std::vector<int>{0, 1, 2}));
}

TEST(MeshSelect, FloodAcrossSharedVerticesAndOneRing) {
    // Two 2 x 1 strips touching only at one vertex: vertex 5 of the first (its corner (2, 1)) is
    // vertex 0 of the second.
    CompactMesh a = makeGrid(2, 1);
    CompactMesh b = makeGrid(2, 1);
    CompactMesh both = concatenate(a, b);
    MeshTriangle* t = both.getTriangles();
    for (int i = 4; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            if (t[i][k] == 6) t[i][k] = 5;
    Selectable s(std::move(both));
    vxOS::DebugCapture quiet(debugChannel());
    MeshSelect sel = s.select();

    sel.getSelectedTriangles().setBit(0);
    sel.selectTrianglesRecursive(false);
    EXPECT_EQ(s.tris.count(), 8);

    // One ring from triangle 0 = (0, 1, 4): the triangles that use 0, 1 or 4, all in the first strip.
    s.tris.clearBits();
    s.tris.setBit(0);
    sel.selectTrianglesRecursive(true);
    std::vector<int> expected;
    for (int i = 0; i < s.mesh.getNumTriangles(); ++i)
        for (int c : t[i].v)
            if (c == 0 || c == 1 || c == 4) {
                expected.push_back(i);
                break;
            }
    EXPECT_EQ(bitsOf(s.tris), expected);
    EXPECT_LT(s.tris.count(), 8);

    BitVector ring = s.tris;
    sel.invertTriangleSelection();
    EXPECT_EQ(s.tris.count(), 8 - ring.count());
    sel.invertTriangleSelection();
    EXPECT_EQ(s.tris, ring);
}

TEST(MeshSelect, AffectedTrianglesAroundSurfacePoints) {
    Selectable s(makeGrid(3, 3)); // vertex (i, j) = 4 j + i
    MeshSelect sel = s.select();
    MeshTriangle const* t = s.mesh.getTriangles();
    auto fanOf = [&](std::vector<int> const& verts) {
        std::vector<int> out;
        for (int i = 0; i < s.mesh.getNumTriangles(); ++i) {
            bool hit = false;
            for (int c : t[i].v)
                for (int v : verts) hit = hit || c == v;
            if (hit) out.push_back(i);
        }
        return out;
    };
    // Triangle 8 is cell (1, 1)'s first half: corners 5, 6, 10.
    ASSERT_EQ(t[8][0], 5);
    struct Case {
        char const* name;
        MeshCoord point;
        std::vector<int> expected;
    } const cases[] = {
        {"near corner 1", MeshCoord(8, 0.005, 0.99, 0.005), fanOf({6})},
        {"on side 1-2", MeshCoord(8, 0.0, 0.5, 0.5), fanOf({6, 10})},
        {"inside", MeshCoord(8, 0.4, 0.3, 0.3), fanOf({5, 6, 10})},
        {"invalid", MeshCoord(), {}},
        {"triangle beyond the mesh", MeshCoord(99, 1, 0, 0), {}},
    };
    for (Case const& c : cases) {
        s.tris.clearBits();
        sel.selectAffectedTriangles(std::deque<MeshCoord>{c.point}, 0.05);
        EXPECT_EQ(bitsOf(s.tris), c.expected) << c.name;
    }
}

TEST(MeshSelect, UsesTheMeshOwnSelectionsAndFollowsAGrowingMesh) {
    CompactMesh mesh = makeGrid(1, 1);
    MeshAdjTris adj;
    meshAdjTris(mesh, adj);
    MeshSelect sel(mesh, adj);
    vxOS::DebugCapture quiet(debugChannel());
    sel.getSelectedVertices().setBit(0);
    sel.selectAllTrianglesFromVertices();
    EXPECT_EQ(bitsOf(mesh.getSelectedTriangles()), (std::vector<int>{0, 1}));

    // The mesh grows (its arrays move); the object reads them afresh and resizes the selections.
    CompactMesh bigger = makeGrid(20, 20);
    mesh.copyVertices(bigger.getVertices(), bigger.getNumVertices());
    mesh.copyTriangles(bigger.getTriangles(), bigger.getNumTriangles());
    meshAdjTris(mesh, adj);
    sel.getSelectedVertices().setBit(gridVertex(20, 20, 20));
    sel.selectAllTrianglesFromVertices();
    EXPECT_EQ(sel.getSelectedTriangles().size(), mesh.getNumTriangles());
    EXPECT_EQ(mesh.getSelectedTriangles().count(), 2 + 2); // the fans of vertex 0 and the far corner
    sel.selectVerticesFromTriangles();
    EXPECT_EQ(mesh.getSelectedVertices().count(), 4 + 4);
}

TEST(MeshSelect, SubsetFromSelection) {
    CompactMesh mesh = makeGrid(2, 2);
    vx::Reference<MeshSubset> empty = meshSubsetFromSelection(mesh);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getNumVertices(), 0);
    EXPECT_EQ(empty->getNumTriangles(), 0);

    BitVector tris(3), verts(mesh.getNumVertices() + 5); // short and long bit sets
    tris.setBit(2);
    tris.setBit(0);
    verts.setBit(7);
    verts.setBit(1);
    verts.setBit(mesh.getNumVertices() + 2); // beyond the mesh: not listed
    vx::Reference<MeshSubset> sub = meshSubsetFromSelection(mesh, tris, verts);
    EXPECT_EQ(std::vector<int>(sub->getVertices(), sub->getVertices() + sub->getNumVertices()), (std::vector<int>{1, 7}));
    EXPECT_EQ(std::vector<int>(sub->getTriangles(), sub->getTriangles() + sub->getNumTriangles()), (std::vector<int>{0, 2}));
}

TEST(MeshCoord, OnVertexAndOnEdgeWithinTolerance) {
    CompactMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    MeshVertex const* v = m.getVertices();
    MeshTriangle const* t = m.getTriangles();
    int k = 7;
    EXPECT_TRUE(MeshCoord(0, 0.02, 0.98, 0.0).onVertex(v, t, 0.05, k));
    EXPECT_EQ(k, 1);
    EXPECT_FALSE(MeshCoord(0, 0.1, 0.9, 0.0).onVertex(v, t, 0.05, k));
    EXPECT_EQ(k, -1);
    EXPECT_TRUE(MeshCoord(0, 0.1, 0.9, 0.0).onEdge(v, t, 0.05, k));
    EXPECT_EQ(k, 0);
    EXPECT_TRUE(MeshCoord(0, 0.01, 0.5, 0.49).onEdge(v, t, 0.05, k));
    EXPECT_EQ(k, 1);
    EXPECT_FALSE(MeshCoord(0, 0.4, 0.3, 0.3).onEdge(v, t, 0.05, k));
}
