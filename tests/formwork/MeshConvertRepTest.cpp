// Conversion between the indexed and the half-edge mesh, and the merge back.
#include <gtest/gtest.h>

#include <cmath>

#include "CompactTestMeshes.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/topology/AdjacencyTables.h"

using namespace vxGeom;
using compacttest::makeGrid;

namespace {

// A grid with texture coordinates and a named two-component attribute that encode each vertex's
// index, so the test can tell where every vertex's data went.
CompactMesh texturedGrid(int nx, int ny) {
    CompactMesh m = makeGrid(nx, ny);
    MeshUV* uv = m.allocUVArray();
    MeshAttributes* tag = m.allocAttributes("Tag", 2);
    for (int i = 0; i < m.getNumVertices(); ++i) {
        uv[i] = MeshUV(m.getVertices()[i].x / nx, m.getVertices()[i].y / ny);
        tag->element(i)[0] = float(i);
        tag->element(i)[1] = float(-i);
    }
    return m;
}

// Triangles selected by predicate, and their corners.
template <class Pred> void region(CompactMesh const& m, Pred pred, BitVector& tris, BitVector& verts) {
    tris.resize(m.getNumTriangles());
    verts.resize(m.getNumVertices());
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        if (!pred(t)) continue;
        tris.setBit(t);
        for (int c : m.getTriangles()[t].v) verts.setBit(c);
    }
}

} // namespace

TEST(MeshConvertRep, ExtractBuildsOneFacePerTriangleAndCarriesLocations) {
    CompactMesh m = makeGrid(2, 2);
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    BitVector tris, verts;
    region(m, [](int t) { return t < 4; }, tris, verts);
    MeshConvertRep rep(m, tris, verts, adj);
    TopoMesh& topo = rep.extract();
    EXPECT_EQ(topo.numFaces(), 4);
    EXPECT_EQ(topo.numVertices(), verts.count());
    std::string why;
    EXPECT_TRUE(topo.validate(&why)) << why;

    TopoMeshCoord c = rep.copy(MeshCoord(1, 0.2, 0.3, 0.5));
    ASSERT_TRUE(c.valid());
    MeshCoord loc(1, 0.2, 0.3, 0.5);
    vxLinear::Point const want = loc.evaluate(m);
    vxLinear::Point const got = c.evaluate();
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_FALSE(rep.copy(MeshCoord(6, 1, 0, 0)).valid()); // not converted
    EXPECT_FALSE(rep.getTopoMeshVertex(8));                // corner of unconverted triangles only
    EXPECT_TRUE(rep.getTopoMeshVertex(0));
}

TEST(MeshConvertRep, UntouchedRoundTripKeepsEveryElementBitExact) {
    CompactMesh m = texturedGrid(4, 4);
    CompactMesh const before = m;
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    BitVector tris, verts;
    // The middle 2x2 cells: vertex (2, 2) is interior, the rest of the region is border.
    region(m, [](int t) { int const cell = t / 2, i = cell % 4, j = cell / 4; return i >= 1 && i <= 2 && j >= 1 && j <= 2; },
           tris, verts);
    MeshModifyRep rep(m, tris, verts, adj);
    rep.extract();
    Array<int> remap;
    ArrayMap<TopoMeshVertex, int> map(-1);
    TopoMeshVertex const centre = rep.getTopoMeshVertex(12);
    rep.merge(remap, &map);

    ASSERT_EQ(m.getNumVertices(), before.getNumVertices());
    ASSERT_EQ(m.getNumTriangles(), before.getNumTriangles());
    // Every vertex is where the remap says, with all its data.
    MeshAttributes const* tag = m.getAttributes("Tag");
    for (int i = 0; i < before.getNumVertices(); ++i) {
        int const j = remap[i];
        ASSERT_GE(j, 0);
        EXPECT_EQ(m.getVertices()[j], before.getVertices()[i]);
        EXPECT_EQ(m.getUVs()[j].u, before.getUVs()[i].u);
        EXPECT_EQ(m.getUVs()[j].v, before.getUVs()[i].v);
        EXPECT_EQ(tag->element(j)[0], float(i));
        EXPECT_EQ(tag->element(j)[1], float(-i));
    }
    // The interior vertex moved to the end; only it.
    EXPECT_EQ(remap[12], m.getNumVertices() - 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(remap[i], i);
    EXPECT_EQ(map.find(centre), remap[12]);
    // Unconverted triangles first in their order, then the converted ones.
    int t = 0;
    for (int s = 0; s < before.getNumTriangles(); ++s) {
        if (tris.testBit(s)) continue;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.getTriangles()[t].v[k], remap[before.getTriangles()[s].v[k]]);
        ++t;
    }
    for (int s = 0; s < before.getNumTriangles(); ++s) {
        if (!tris.testBit(s)) continue;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.getTriangles()[t].v[k], remap[before.getTriangles()[s].v[k]]);
        ++t;
    }
}

TEST(MeshConvertRep, RemovedAndCreatedVerticesAfterAnEdit) {
    CompactMesh m = texturedGrid(2, 2);
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    BitVector tris(m.getNumTriangles()), verts(m.getNumVertices());
    tris.setBits();
    verts.setBits();
    MeshModifyRep rep(m, tris, verts, adj);
    TopoMesh& topo = rep.extract();
    // Collapse the centre vertex 4 into vertex 5 and split a face at its centroid.
    TopoMeshVertex const centre = rep.getTopoMeshVertex(4);
    TopoMeshEdge const e = TopoMesh::findEdge(centre, rep.getTopoMeshVertex(5));
    ASSERT_TRUE(e);
    rep.removeVertex(centre);
    ASSERT_TRUE(topo.collapseEdge(e));
    // Move an interior vertex of the copy: the merge writes the new place (with its old data).
    topo.setPoint(rep.getTopoMeshVertex(5), vxLinear::Point(2.0, 1.25, 0.5));
    TopoMeshFace const f = topo.firstFace();
    TopoMeshVertex const corners[3] = {f->edge()->origin(), f->edge()->next()->origin(), f->edge()->prev()->origin()};
    TopoMeshVertex const w = topo.subdivideFace(f, f->centroid());
    ASSERT_TRUE(w);
    int const faces = topo.numFaces();

    Array<int> remap;
    ArrayMap<TopoMeshVertex, int> map(-1);
    rep.merge(remap, &map);
    EXPECT_EQ(m.getNumTriangles(), faces);
    EXPECT_EQ(m.getNumVertices(), 9); // 9 - 1 removed + 1 created
    EXPECT_EQ(remap[4], -1);
    MeshAttributes const* tag = m.getAttributes("Tag");
    EXPECT_EQ(m.getVertices()[remap[5]], MeshVertex(2.0f, 1.25f, 0.5f));
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
        ASSERT_GE(remap[i], 0);
        EXPECT_EQ(tag->element(remap[i])[0], float(i)) << i;
    }
    // The created vertex takes the mean texture coordinate of its three neighbours.
    int const j = map.find(w);
    ASSERT_GE(j, 0);
    float u = 0, v = 0;
    for (TopoMeshVertex c : corners) {
        u += m.getUVs()[map.find(c)].u / 3;
        v += m.getUVs()[map.find(c)].v / 3;
    }
    EXPECT_NEAR(m.getUVs()[j].u, u, 1e-6);
    EXPECT_NEAR(m.getUVs()[j].v, v, 1e-6);
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int c : m.getTriangles()[t].v) {
            EXPECT_GE(c, 0);
            EXPECT_LT(c, m.getNumVertices());
        }
}

TEST(MeshConvertRep, MergeLeavesTheCallersOtherSelectionAlone) {
    CompactMesh m = makeGrid(3, 1);
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    BitVector tris, verts;
    region(m, [](int t) { return t < 2; }, tris, verts);
    // The caller has the last triangle and vertex 7 selected for its own purposes.
    m.getSelectedTriangles().resize(m.getNumTriangles());
    m.getSelectedTriangles().setBit(5);
    m.getSelectedVertices().resize(m.getNumVertices());
    m.getSelectedVertices().setBit(7);
    MeshModifyRep rep(m, tris, verts, adj);
    rep.extract();
    rep.merge();
    EXPECT_EQ(m.getNumTriangles(), 6);
    EXPECT_EQ(m.getNumVertices(), 8);
    EXPECT_EQ(m.getSelectedTriangles().count(), 1);
    EXPECT_EQ(m.getSelectedVertices().count(), 1);
}

TEST(MeshConvertRep, MergeWithoutConvertedTrianglesGivesAnIdentityRemap) {
    CompactMesh m = makeGrid(1, 1);
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    BitVector tris(m.getNumTriangles()), verts(m.getNumVertices());
    MeshModifyRep rep(m, tris, verts, adj);
    rep.extract();
    Array<int> remap;
    rep.merge(remap);
    ASSERT_EQ(remap.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(remap[i], i);
    EXPECT_EQ(m.getNumTriangles(), 2);
}

TEST(MeshConvertRep, WholeTopoMeshToCompactFansFaces) {
    TopoMesh topo;
    TopoMeshVertex v[5];
    for (int i = 0; i < 5; ++i) v[i] = topo.allocVertex(vxLinear::Point(std::cos(i * 1.2566), std::sin(i * 1.2566), 0));
    topo.allocQuad(v[0], v[1], v[2], v[3]);
    std::unique_ptr<CompactMesh> m(meshConvertRep(topo));
    ASSERT_EQ(m->getNumVertices(), 5);
    ASSERT_EQ(m->getNumTriangles(), 2);
    EXPECT_EQ(m->getTriangles()[0], MeshTriangle(0, 1, 2));
    EXPECT_EQ(m->getTriangles()[1], MeshTriangle(0, 2, 3));
}
