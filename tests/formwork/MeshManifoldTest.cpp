// Manifold test and repair on meshes broken on purpose: a closed surface (nothing to do), two
// closed surfaces sharing a vertex, a bow tie, three triangles on one edge, both faults at once;
// split vertices copy every per-vertex value, and the caller's selections are neither deleted nor
// lost.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "formwork/analysis/MeshManifold.h"
#include "formwork/topology/AdjacencyTables.h"

using namespace vxGeom;
using namespace compacttest;
using repairtest::NoticeLog;
using repairtest::vertexBits;

namespace {

MeshManifoldResult test(CompactMesh const& m) {
    MeshAdjTris adjacency;
    meshAdjTris(m, adjacency);
    MeshManifoldResult result;
    meshManifold(m, adjacency, result);
    return result;
}

void decorate(CompactMesh& m) {
    m.allocNormalArray();
    m.allocUVArray();
    m.allocColorArray();
    m.allocAttributes("Weight", 1);
    for (int i = 0; i < m.getNumVertices(); ++i) {
        m.getNormals()[i] = MeshNormal(0.0f, float(i), 1.0f);
        m.getUVs()[i] = MeshUV(float(i), 0.5f);
        m.getColors()[i] = MeshColor(0.25f, float(i), 0.0f, 1.0f);
        m.getAttributes("Weight")->element(i)[0] = 3.0f * float(i) + 0.5f;
    }
}

// Two octahedra, the second's -x vertex replaced by the first's +x vertex (0); the second's own
// copy (vertex 8) is left unused.
CompactMesh touchingOctahedra() {
    CompactMesh a = makeOctahedron();
    CompactMesh b = makeOctahedron();
    for (int i = 0; i < b.getNumVertices(); ++i) b.getVertices()[i].x += 2.0f;
    CompactMesh m = concatenate(a, b);
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int& c : m.getTriangles()[t].v)
            if (c == 8) c = 0;
    return m;
}

// Three triangles on edge 0-1 with opposite corners 2, 3 and 4; vertices 2 and 3 carry one more
// triangle each (across edges 1-2 and 0-3), so the triangle towards 4 is the one to go.
CompactMesh threeOnAnEdge() {
    return makeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}, {1.5f, 1, 0}, {-0.5f, -1, 0}},
                    {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {2, 1, 5}, {3, 0, 6}});
}

} // namespace

TEST(MeshManifold, ClosedSurfaceIsLeftAlone) {
    CompactMesh m = makeOctahedron();
    decorate(m);
    MeshManifoldResult const r = test(m);
    EXPECT_TRUE(r.isManifold());
    EXPECT_EQ(r.badVertexAdj.size(), 6);
    CompactMesh const before = m;
    NoticeLog log(m);
    EXPECT_TRUE(meshMakeManifold(m));
    EXPECT_EQ(log.count, 0);
    ASSERT_EQ(m.getNumVertices(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(vertexBits(m, i), vertexBits(before, i));
}

TEST(MeshManifold, TouchingSurfacesGetOneVertexEach) {
    CompactMesh m = touchingOctahedra();
    decorate(m);
    MeshManifoldResult const r = test(m);
    EXPECT_TRUE(r.badEdgeAdj.empty());
    EXPECT_EQ(r.badVertexAdj.count(), 1);
    EXPECT_TRUE(r.badVertexAdj.testBit(0));
    CompactMesh const before = m;
    NoticeLog log(m);
    EXPECT_TRUE(meshMakeManifold(m));
    EXPECT_EQ(log.count, 1);
    ASSERT_EQ(m.getNumVertices(), 13);
    // The first octahedron (holding vertex 0's first triangle) keeps 0; the second uses 12.
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k) {
            int const old = before.getTriangles()[t].v[k];
            int const expected = (old == 0 && t >= 8) ? 12 : old;
            EXPECT_EQ(m.getTriangles()[t].v[k], expected);
        }
    EXPECT_EQ(vertexBits(m, 12), vertexBits(before, 0));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(vertexBits(m, i), vertexBits(before, i));
    EXPECT_TRUE(test(m).isManifold());
}

TEST(MeshManifold, BowTieIsSplit) {
    CompactMesh m = makeMesh({{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}, {{0, 1, 2}, {0, 3, 4}});
    m.getSelectedVertices().resize(5);
    m.getSelectedVertices().setBit(0);
    MeshManifoldResult const r = test(m);
    EXPECT_TRUE(r.badVertexAdj.testBit(0));
    EXPECT_TRUE(meshMakeManifold(m));
    ASSERT_EQ(m.getNumVertices(), 6);
    EXPECT_EQ(m.getTriangles()[0].v[0], 0);
    EXPECT_EQ(m.getTriangles()[1].v[0], 5);
    EXPECT_TRUE(m.getSelectedVertices().testBit(5)); // the copy carries the selection bit
}

TEST(MeshManifold, SurplusTriangleOnAnEdgeGoesAndTheCallersSelectionSurvives) {
    CompactMesh m = threeOnAnEdge();
    decorate(m);
    MeshManifoldResult const r = test(m);
    ASSERT_EQ(r.badEdgeAdj.size(), 1u);
    EXPECT_EQ(r.badEdgeAdj[0], std::make_pair(0, 1));
    EXPECT_EQ(r.badVertexAdj.count(), 0); // pinches are not looked for while an edge is bad

    // The caller had selected triangle 3 and vertex 5: neither is deleted.
    m.getSelectedTriangles().resize(m.getNumTriangles());
    m.getSelectedTriangles().setBit(3);
    m.getSelectedVertices().resize(m.getNumVertices());
    m.getSelectedVertices().setBit(5);
    CompactMesh const before = m;
    EXPECT_TRUE(meshMakeManifold(m));
    ASSERT_EQ(m.getNumTriangles(), 4);
    ASSERT_EQ(m.getNumVertices(), 6); // vertex 4 went with its only triangle
    int const kept[4] = {0, 1, 3, 4};
    int const vmap[7] = {0, 1, 2, 3, -1, 4, 5};
    for (int u = 0; u < 4; ++u)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.getTriangles()[u].v[k], vmap[before.getTriangles()[kept[u]].v[k]]);
    for (int v = 0; v < 7; ++v)
        if (vmap[v] >= 0) {
            EXPECT_EQ(vertexBits(m, vmap[v]), vertexBits(before, v));
        }
    ASSERT_EQ(m.getSelectedTriangles().size(), 4);
    EXPECT_EQ(m.getSelectedTriangles().count(), 1);
    EXPECT_TRUE(m.getSelectedTriangles().testBit(2));
    ASSERT_EQ(m.getSelectedVertices().size(), 6);
    EXPECT_EQ(m.getSelectedVertices().count(), 1);
    EXPECT_TRUE(m.getSelectedVertices().testBit(4));
}

TEST(MeshManifold, EdgeFirstThenPinchInALaterPass) {
    // threeOnAnEdge plus a bow tie at vertex 7.
    CompactMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}, {1.5f, 1, 0}, {-0.5f, -1, 0},
                              {9, 0, 0}, {10, 1, 0}, {8, 1, 0}, {8, -1, 0}, {10, -1, 0}},
                             {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {2, 1, 5}, {3, 0, 6}, {7, 8, 9}, {7, 10, 11}});
    MeshManifoldResult const r = test(m);
    EXPECT_EQ(r.badEdgeAdj.size(), 1u);
    EXPECT_EQ(r.badVertexAdj.count(), 0);
    EXPECT_TRUE(meshMakeManifold(m));
    EXPECT_EQ(m.getNumTriangles(), 6);
    EXPECT_EQ(m.getNumVertices(), 12); // one deleted, one added by the split
    EXPECT_TRUE(test(m).isManifold());
}

TEST(MeshManifold, EmptyMeshIsManifold) {
    CompactMesh m;
    EXPECT_TRUE(test(m).isManifold());
    EXPECT_TRUE(meshMakeManifold(m));
}
