// Partitioning, extraction and splitting of indexed triangle meshes.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "CompactTestMeshes.h"
#include "bedrock/DebugChannel.h"
#include "formwork/analysis/MeshExtract.h"
#include "formwork/analysis/MeshPartition.h"
#include "formwork/editing/MeshSmooth.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using compacttest::makeGrid;

namespace {

// n separate single triangles.
CompactMesh pieces(int n) {
    std::vector<MeshVertex> v;
    std::vector<compacttest::Tri> t;
    for (int i = 0; i < n; ++i) {
        // Triangle i starts at x = 3i and is one unit wide, so neighbours leave a gap and share no
        // corner. The mesh has 3n vertices and no shared edges, which makes the vertex count of
        // any subset three times its triangle count.
        v.insert(v.end(), {{float(3 * i), 0, 0}, {float(3 * i + 1), 0, 0}, {float(3 * i), 1, 0}});
        t.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    return compacttest::makeMesh(v, t);
}

} // namespace

TEST(MeshPartition, SubsetsRespectTheSizeAndCoverEveryTriangleOnce) {
    CompactMesh m = makeGrid(9, 7);
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    // The grid has 10 x 8 = 80 vertices and 126 triangles. A subset must stay strictly below the
    // size, so 4 leaves room for exactly one triangle, while 1000 exceeds the whole mesh and must
    // give a single subset. The values between exercise ordinary growth.
    for (int size : {4, 5, 10, 37, 1000}) {
        MeshPartition part(m, adj, size);
        auto const subsets = part.partition();
        // A multiset keeps repeats. Its size matching the triangle count, together with the same
        // size after removing duplicates, shows that no triangle is missing and none is in two
        // subsets.
        std::multiset<int> seen;
        for (auto const& s : subsets) {
            EXPECT_LT(s->getNumVertices(), size);
            for (int i = 0; i < s->getNumTriangles(); ++i) seen.insert(s->getTriangle(i));
            for (int i = 0; i < s->getNumTriangles(); ++i)
                for (int c : m.getTriangles()[s->getTriangle(i)].v) {
                    bool found = false;
                    // The subset's vertex list must contain the corners of its triangles, since
                    // extraction numbers the corners by their position in that list.
                    for (int k = 0; k < s->getNumVertices(); ++k) found |= s->getVertex(k) == c;
                    EXPECT_TRUE(found);
                }
        }
        EXPECT_EQ(int(seen.size()), m.getNumTriangles()) << size;
        EXPECT_EQ(int(std::set<int>(seen.begin(), seen.end()).size()), m.getNumTriangles()) << size;
        if (size == 4) {
            EXPECT_EQ(int(subsets.size()), m.getNumTriangles());
        }
        if (size == 1000) {
            EXPECT_EQ(subsets.size(), 1u);
        }
    }
}

TEST(MeshPartition, SmallPiecesArePackedAndTinySizesRefused) {
    CompactMesh m = pieces(10);
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    MeshPartition part(m, adj, 11); // grows while under 8 vertices: three triangles per subset
    auto const subsets = part.partition();
    // Two triangles give 6 vertices, still under 8, so a third is added and growth stops at 9. Ten
    // triangles therefore pack as 3 + 3 + 3 + 1, four subsets.
    ASSERT_EQ(subsets.size(), 4u);
    EXPECT_EQ(subsets.front()->getNumTriangles(), 3);
    EXPECT_EQ(subsets.front()->getTriangle(0), 0);
    EXPECT_EQ(subsets.front()->getTriangle(2), 2);

    // With a strict bound of 3 a subset could hold two vertices at most, too few for a triangle.
    // The refusal has to show in the validity flag, in both ways of fetching subsets and in
    // meshSplit, which must leave its output list empty.
    MeshPartition tiny(m, adj, 3);
    EXPECT_FALSE(tiny.isValid());
    EXPECT_FALSE(tiny.nextSubMesh());
    EXPECT_TRUE(tiny.partition().empty());
    vx::vector<CompactMesh*> out;
    EXPECT_FALSE(meshSplit(m, 3, out));
    EXPECT_TRUE(out.empty());
}

TEST(MeshPartition, PolygonalPartitionGathersSplitPolygonsIntoConnectedSubsets) {
    // A 2x1 grid: triangles 0,1 (cell 0) and 2,3 (cell 1); each cell one polygon.
    CompactMesh m = makeGrid(2, 1);
    // The corners of both polygons lie end to end in one array: the first takes entries 0 to 3,
    // the second entries 4 to 7.
    int const counts[2] = {4, 4};
    int const corners[8] = {0, 1, 4, 3, 1, 2, 5, 4};
    ASSERT_TRUE(m.setPolygons(2, counts, corners));
    Remap polygonOf(4, 2);
    // Integer division sends triangles 0 and 1 to polygon 0 and triangles 2 and 3 to polygon 1,
    // matching the order in which the grid emits its cells.
    for (int t = 0; t < 4; ++t) polygonOf.set(t, t / 2);
    MeshTriAdjTris triAdj;
    meshTriAdjTris(m, triAdj);
    // Builds a subset from triangles alone. No vertex list is given, so the vertex count checked
    // at the end must come from the partitioning step.
    auto subset = [](std::vector<int> tris) {
        vx::Reference<MeshSubset> s(new MeshSubset);
        s->setTriangles(tris.data(), int(tris.size()));
        return s;
    };
    // Unsplit polygons: the same references back.
    vx::list<vx::Reference<MeshSubset>> whole{subset({0, 1}), subset({2, 3})};
    auto const same = polygonalPartition(m, polygonOf, triAdj, whole);
    ASSERT_EQ(same.size(), 2u);
    // Compares addresses, not contents: an input subset that needs no change must be handed back
    // rather than rebuilt.
    EXPECT_EQ(same.front().get(), whole.front().get());
    // Cell 1 torn between the subsets: it moves whole into one, and every result is connected.
    vx::list<vx::Reference<MeshSubset>> torn{subset({0, 1, 2}), subset({3})};
    auto const fixed = polygonalPartition(m, polygonOf, triAdj, torn);
    ASSERT_EQ(fixed.size(), 1u); // the second subset lost its only triangle
    EXPECT_EQ(fixed.front()->getNumTriangles(), 4);
    // The two cells share the edge between vertices 1 and 4, so their eight polygon corners come
    // to six distinct vertices.
    EXPECT_EQ(fixed.front()->getNumVertices(), 6);
}

TEST(MeshExtract, SubsetCopiesEveryAttributeAndValidatesCorners) {
    CompactMesh m = makeGrid(2, 2);
    MeshAttributes* five = m.allocAttributes("Five", 5);
    m.allocUVArray();
    for (int i = 0; i < m.getNumVertices(); ++i) {
        // The value encodes both vertex and component, so a mix-up of either shows: vertex 5,
        // component 4 holds 54.
        for (int c = 0; c < 5; ++c) five->element(i)[c] = float(10 * i + c);
        m.getUVs()[i] = MeshUV(float(i), float(-i));
    }
    MeshSubset s;
    // The order of this list sets the new numbering. Vertex 7 comes last, at position 3, so source
    // triangle (4, 8, 7) must become (0, 2, 3).
    int const verts[4] = {4, 5, 8, 7};
    int const tris[2] = {6, 7}; // cell (1, 1): (4, 5, 8) and (4, 8, 7)
    s.setVertices(verts, 4);
    s.setTriangles(tris, 2);
    CompactMesh out;
    // The destination starts with an attribute of the same name but a different width. Reading
    // component 4 further down works only if the five-component layout has taken its place.
    out.allocAttributes("Five", 2); // replaced by the source's set
    ASSERT_TRUE(meshExtract(out, m, s));
    ASSERT_EQ(out.getNumVertices(), 4);
    EXPECT_EQ(out.getTriangles()[0], MeshTriangle(0, 1, 2));
    EXPECT_EQ(out.getTriangles()[1], MeshTriangle(0, 2, 3));
    ASSERT_EQ(out.getAttributes("Five")->getNumComponents(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.getVertices()[i], m.getVertices()[verts[i]]);
        EXPECT_EQ(out.getUVs()[i].u, float(verts[i]));
        EXPECT_EQ(out.getAttributes("Five")->element(i)[4], float(10 * verts[i] + 4));
    }
    // A corner missing from the vertex list: refused, destination untouched.
    int const short3[3] = {4, 5, 8};
    // Triangle 7 is still selected and uses vertex 7, which this shorter list leaves out.
    s.setVertices(short3, 3);
    CompactMesh untouched = out;
    EXPECT_FALSE(meshExtract(out, m, s));
    EXPECT_EQ(out.getNumVertices(), untouched.getNumVertices());
}

TEST(MeshExtract, SelectionFormTakesTheSelectedTrianglesWithTheirCorners) {
    CompactMesh m = makeGrid(3, 3);
    MeshColor* colours = m.allocColorArray();
    MeshAttributes* weight = m.allocAttributes("Weight", 1);
    for (int i = 0; i < m.getNumVertices(); ++i) {
        colours[i] = MeshColor(float(i) / 16, 0.5f, 1.0f - float(i) / 16, 1.0f);
        // Squares give a different value at each vertex, so a wrong source index cannot pass by
        // coincidence.
        weight->element(i)[0] = float(i * i);
    }
    // Triangles 2, 3 (cell (1, 0)) and 16 (in cell (2, 2)), and only some of their corners:
    // vertex 1 of cell (1, 0) and the loose vertex 12, which no selected triangle uses.
    BitVector& tris = m.getSelectedTriangles();
    // The selection is sized to the mesh before bits are set, one bit per triangle here and one
    // per vertex below.
    tris.resize(m.getNumTriangles());
    for (int t : {2, 3, 16}) tris.setBit(t);
    BitVector& verts = m.getSelectedVertices();
    verts.resize(m.getNumVertices());
    verts.setBit(1);
    verts.setBit(12);
    BitVector const trisBefore = tris, vertsBefore = verts;

    CompactMesh out;
    {
        // The inner block limits this capture to one call, so the later capture for the empty
        // selection starts on its own.
        vxOS::DebugCapture log(debugChannel());
        ASSERT_TRUE(meshExtract(out, m));
        EXPECT_NE(log.text().find("MeshExtract:  extracting 8(16) vertices, 3(18) triangles\n"), std::string::npos)
            << log.text();
    }
    // Every selected triangle comes across with its own corners, positions and attributes, in
    // ascending source order; the loose vertex comes along without a triangle.
    std::vector<int> const expected{1, 2, 5, 6, 10, 11, 12, 15};
    ASSERT_EQ(out.getNumVertices(), int(expected.size()));
    ASSERT_NE(out.getColors(), nullptr);
    ASSERT_NE(out.getAttributes("Weight"), nullptr);
    for (int i = 0; i < out.getNumVertices(); ++i) {
        int const v = expected[std::size_t(i)];
        EXPECT_EQ(out.getVertices()[i], m.getVertices()[v]);
        EXPECT_EQ(out.getColors()[i], colours[v]);
        EXPECT_EQ(out.getAttributes("Weight")->element(i)[0], float(v * v));
    }
    ASSERT_EQ(out.getNumTriangles(), 3);
    int at = 0;
    for (int t : {2, 3, 16}) {
        // The expected list maps a new vertex index back to its source index, so the corners can
        // be compared in source numbering and in their original order.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(expected[std::size_t(out.getTriangles()[at][k])], m.getTriangles()[t][k]) << t;
        ++at;
    }
    // The source's selections are left as they were.
    EXPECT_TRUE(m.getSelectedTriangles() == trisBefore);
    EXPECT_TRUE(m.getSelectedVertices() == vertsBefore);

    // Nothing selected: an empty destination, both lines logged.
    m.getSelectedTriangles().clearBits();
    m.getSelectedVertices().clearBits();
    vxOS::DebugCapture log(debugChannel());
    // The destination still holds the eight vertices of the previous extraction. An empty
    // selection counts as success and must clear them.
    ASSERT_TRUE(meshExtract(out, m));
    EXPECT_EQ(out.getNumVertices(), 0);
    EXPECT_EQ(out.getNumTriangles(), 0);
    EXPECT_NE(log.text().find("MeshExtract:  extracting 0(16) vertices, 0(18) triangles\n"), std::string::npos);
    EXPECT_NE(log.text().find("  copied triangles: "), std::string::npos);
}

TEST(MeshExtract, LinesAndCurves) {
    CompactMesh m = makeGrid(3, 3);
    MeshSequence rows({{0, 1}, {1, 2, 6}, {4, 5, 6, 4}});
    struct Case {
        bool closed;
        int segments;
    };
    // Open sequences of 2, 3 and 4 points give 1 + 2 + 3 = 6 segments. Closing adds one to each, 9
    // in total, even for the last sequence, whose end already repeats its start.
    for (Case c : {Case{false, 6}, Case{true, 9}}) {
        auto lines = meshExtractLines(m, rows, c.closed);
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->getNumLines(), c.segments);
        EXPECT_EQ(lines->getNumVertices(), 6); // 0 1 2 6 4 5, repeats numbered once
        EXPECT_EQ(lines->getLineStrips().getLength(2), 4);
    }
    auto one = meshExtractLine(m, rows, 0, true);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->getNumLines(), 2);
    // Closing a two-point line adds the way back, so the same edge appears a second time in
    // reverse.
    EXPECT_EQ(one->getLines()[1], MeshLine(1, 0));
    // The valid sequence indices are 0 to 2. On the next line a single empty sequence makes the
    // whole call fail, although the other one is usable.
    EXPECT_FALSE(meshExtractLine(m, rows, 3, false));
    EXPECT_FALSE(meshExtractLines(m, MeshSequence({{0, 1}, {}}), false));

    MeshAdjTris adj;
    meshAdjTris(m, adj);
    auto curve = meshConvertLine(m, adj, rows, 1);
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->size(), 3);
    for (int k = 0; k < 3; ++k) {
        // The curve stores places on the mesh rather than coordinates, so it is evaluated against
        // the mesh it was made from. Rounding to float must give back the original vertex exactly.
        vxLinear::Point const p = (*curve)[k].evaluate(m);
        EXPECT_EQ(MeshVertex(p), m.getVertices()[rows.getSequence(1)[k]]);
    }
    auto line = meshExtractLine(m, *curve);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->getNumLines(), 3); // closed curve
    EXPECT_FALSE(meshExtractLine(m, MeshCurve()));
    // An isolated vertex has no triangle to lie on.
    CompactMesh withLoose = m;
    // The added vertex gets index 16 and belongs to no triangle. The adjacency is rebuilt because
    // the old table does not cover it.
    withLoose.setNumVertices(m.getNumVertices() + 1);
    MeshAdjTris looseAdj;
    meshAdjTris(withLoose, looseAdj);
    EXPECT_FALSE(meshConvertLine(withLoose, looseAdj, MeshSequence({{0, m.getNumVertices()}}), 0));
}

TEST(MeshSplit, PiecesCarryTheirTriangles) {
    CompactMesh two = compacttest::concatenate(makeGrid(3, 3), makeGrid(2, 2));
    vx::vector<CompactMesh*> out;
    // The limit is strict, so 17 just admits the 16-vertex grid as one piece, while the total of
    // 25 vertices cannot fit in one.
    ASSERT_TRUE(meshSplit(two, 17, out)); // 16 and 9 vertices: at least two pieces
    ASSERT_GE(out.size(), 2u);
    int triangles = 0;
    for (CompactMesh* p : out) {
        EXPECT_LT(p->getNumVertices(), 17);
        triangles += p->getNumTriangles();
        for (int t = 0; t < p->getNumTriangles(); ++t)
            for (int c : p->getTriangles()[t].v) EXPECT_LT(c, p->getNumVertices());
        // The caller owns the pieces and has to delete them.
        delete p;
    }
    EXPECT_EQ(triangles, two.getNumTriangles());
    // The list still holds the pointers deleted above, so the call must reset it. All 25 vertices
    // fit under 100: that is a success with no pieces, meaning the mesh needs no split.
    ASSERT_TRUE(meshSplit(two, 100, out));
    EXPECT_TRUE(out.empty());
}
