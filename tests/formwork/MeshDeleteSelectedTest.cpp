// Deletion by selection: a table of selections on a small grid against a brute-force expectation
// (which vertices and triangles survive, in order), every per-vertex array and the triangle normals
// compacted bit-exact, short selections, the kept vertex map and the change notice.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "formwork/analysis/MeshDeleteSelected.h"

using namespace vxGeom;
using namespace compacttest;
using repairtest::NoticeLog;
using repairtest::vertexBits;

namespace {

// A 2 by 2 grid (9 vertices, 8 triangles) with one extra unused vertex and every optional
// per-vertex array holding distinct values, and triangle normals.
CompactMesh decoratedGrid() {
    CompactMesh m = makeGrid(2, 2);
    // The positions are copied out so that a tenth can be appended. The longer list is set before
    // the optional arrays are allocated, so the loop below can fill them up to vertex 9.
    std::vector<MeshVertex> positions(m.getVertices(), m.getVertices() + m.getNumVertices());
    positions.emplace_back(5.0f, 5.0f, 5.0f);
    m.copyVertices(positions.data(), static_cast<int>(positions.size()));
    m.allocNormalArray();
    m.allocUVArray();
    m.allocColorArray();
    m.allocAttributes("Weight", 3);
    for (int i = 0; i < m.getNumVertices(); ++i) {
        m.getNormals()[i] = MeshNormal(float(i), 1.0f, 2.0f);
        m.getUVs()[i] = MeshUV(0.5f * float(i), 3.0f);
        m.getColors()[i] = MeshColor(0.1f * float(i), 0.2f, 0.3f, 0.4f);
        float* w = m.getAttributes("Weight")->element(i);
        w[0] = float(i) + 0.25f;
        w[1] = -float(i);
        w[2] = 7.0f;
    }
    m.allocTriangleNormalArray();
    // Each normal carries its triangle's index and, for t above 0, is not of unit length, so a
    // freshly computed unit normal could not pass for one carried over.
    for (int t = 0; t < m.getNumTriangles(); ++t) m.getTriangleNormals()[t] = MeshNormal(0, float(t), 1);
    return m;
}

} // namespace

// The expected result is worked out with plain arrays: a selected triangle goes, and a selected
// vertex goes only if no surviving triangle uses it. With triangles 0 and 1 and vertices 0, 1, 3
// and 4 selected, only vertex 0 goes, as the neighbouring cells still use the others.
TEST(MeshDeleteSelected, SelectionsAgainstBruteForce) {
    struct Case {
        char const* name;
        std::vector<int> triangles; // selected
        std::vector<int> vertices;  // selected
        int vertexBits = -1;        // size of the vertex selection (-1: the vertex count)
        // Follows the same convention, with -1 standing for the triangle count.
        int triangleBits = -1;
    };
    std::vector<Case> const cases = {
        {"one triangle with its corners", {0}, {0, 1, 4}},
        {"corners still used survive", {0, 1}, {0, 1, 3, 4}},
        {"unselected vertex of deleted triangles survives", {0, 1}, {}},
        {"all triangles, some vertices", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 4, 9}},
        {"all triangles, every vertex", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"unused selected vertex goes", {7}, {9, 8}},
        {"short vertex selection counts as clear", {6, 7}, {0, 2}, 3},
        {"short triangle selection counts as clear", {1, 2}, {1}, -1, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh m = decoratedGrid();
        CompactMesh const before = m;
        int const V = m.getNumVertices(), T = m.getNumTriangles();
        m.getSelectedTriangles().resize(c.triangleBits < 0 ? T : c.triangleBits);
        m.getSelectedVertices().resize(c.vertexBits < 0 ? V : c.vertexBits);
        std::vector<bool> triGoes(static_cast<std::size_t>(T)), vertGoes(static_cast<std::size_t>(V));
        // Indices past the end of a short selection are left out of the expectation too. With two
        // bits, triangle 2 of the last case stays and only triangle 1 goes.
        for (int t : c.triangles)
            if (t < m.getSelectedTriangles().size()) {
                m.getSelectedTriangles().setBit(t);
                triGoes[static_cast<std::size_t>(t)] = true;
            }
        for (int v : c.vertices)
            if (v < m.getSelectedVertices().size()) {
                m.getSelectedVertices().setBit(v);
                vertGoes[static_cast<std::size_t>(v)] = true;
            }
        // Must run after the selected vertices are marked, because it takes the mark back from
        // every corner of a surviving triangle.
        for (int t = 0; t < T; ++t)
            if (!triGoes[static_cast<std::size_t>(t)])
                for (int k : before.getTriangles()[t].v) vertGoes[static_cast<std::size_t>(k)] = false;

        // Attached after the selections are set and just before the deletion, so the count of one
        // below belongs to the deletion.
        NoticeLog log(m);
        MeshDeleteSelected del(m);
        del();

        std::vector<int> newIndex(static_cast<std::size_t>(V), -1);
        int next = 0;
        // Survivors are numbered in their old order. If only vertex 0 goes, vertex 1 becomes 0 and
        // vertex 9 becomes 8; removed vertices keep -1, which is also what the vertex map must
        // return for them.
        for (int v = 0; v < V; ++v)
            if (!vertGoes[static_cast<std::size_t>(v)]) newIndex[static_cast<std::size_t>(v)] = next++;
        ASSERT_EQ(m.getNumVertices(), next);
        for (int v = 0; v < V; ++v)
            if (newIndex[static_cast<std::size_t>(v)] >= 0) {
                EXPECT_EQ(vertexBits(m, newIndex[static_cast<std::size_t>(v)]), vertexBits(before, v));
            }
        int u = 0;
        for (int t = 0; t < T; ++t) {
            if (triGoes[static_cast<std::size_t>(t)]) continue;
            // Stops the test before it reads past the end of a result with too few triangles; the
            // count after the loop catches one with too many.
            ASSERT_LT(u, m.getNumTriangles());
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(m.getTriangles()[u].v[k], newIndex[static_cast<std::size_t>(before.getTriangles()[t].v[k])]);
            EXPECT_EQ(std::memcmp(&m.getTriangleNormals()[u], &before.getTriangleNormals()[t], sizeof(MeshNormal)), 0);
            ++u;
        }
        EXPECT_EQ(m.getNumTriangles(), u);
        EXPECT_EQ(m.getSelectedTriangles().size(), 0);
        EXPECT_EQ(m.getSelectedVertices().size(), 0);
        EXPECT_EQ(log.count, 1);
        EXPECT_EQ(log.type, 1);
        EXPECT_TRUE(log.hasVertexMap);
        EXPECT_TRUE(log.hasTriangleMap);
        EXPECT_TRUE(log.valid & MeshModification::Normals);
        ASSERT_TRUE(del.getVertexMap());
        for (int v = 0; v < V; ++v) EXPECT_EQ((*del.getVertexMap())(v), newIndex[static_cast<std::size_t>(v)]);
    }
}

TEST(MeshDeleteSelected, VertexSelectionAloneDeletesNothing) {
    CompactMesh m = decoratedGrid();
    m.getSelectedVertices().resize(m.getNumVertices());
    // Vertex 9 is used by no triangle and would go if any triangle were selected as well. With
    // none selected the call changes nothing, sends no notice, makes no map and even keeps the
    // selection, which a real deletion empties.
    m.getSelectedVertices().setBit(9);
    m.getSelectedVertices().setBit(0);
    CompactMesh const before = m;
    NoticeLog log(m);
    MeshDeleteSelected del(m);
    del();
    EXPECT_EQ(log.count, 0);
    EXPECT_EQ(m.getNumVertices(), before.getNumVertices());
    EXPECT_EQ(m.getSelectedVertices().count(), 2);
    EXPECT_FALSE(del.getVertexMap());
}

TEST(MeshDeleteSelected, ListedTrianglesAddToTheSelectionAndMapsAreReplaced) {
    CompactMesh m = decoratedGrid();
    m.getSelectedTriangles().resize(m.getNumTriangles());
    m.getSelectedTriangles().setBit(5);
    MeshDeleteSelected del(m);
    MeshAdjTris adjacency;
    // Triangle 2 comes from the list and 5 from the selection, while 42 and -1 lie outside the 8
    // triangles and are ignored. No vertex is selected, yet this form also removes corners that
    // lose their last triangle.
    del(adjacency, vx::vector<int>{2, 42, -1});
    // Triangles 2 and 5 and their unshared corners 2 and 6 went; the unused vertex 9 stays.
    EXPECT_EQ(m.getNumTriangles(), 6);
    EXPECT_EQ(m.getNumVertices(), 8);
    vx::Reference<Remap> const first = del.getVertexMap();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)(2), -1);
    EXPECT_EQ((*first)(6), -1);
    // Two lower vertices, 2 and 6, are gone, so 9 moves down to 7.
    EXPECT_EQ((*first)(9), 7);

    // The copy works on the same, already reduced mesh, so its triangle 0 is counted there. Its
    // call must give the copy a new map and leave the one held by del in place; a domain of 10
    // marks the map of the first deletion, as the second starts from 8 vertices.
    MeshDeleteSelected copy(del);
    copy(adjacency, vx::vector<int>{0});
    EXPECT_NE(copy.getVertexMap().get(), first.get());
    EXPECT_EQ(first->getDomainSize(), 10); // the reference taken before keeps the old map
    EXPECT_EQ(del.getVertexMap().get(), first.get());
}
