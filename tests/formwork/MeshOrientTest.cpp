// Normals, orientation and winding: normals against closed forms, orientation of flipped triangles
// checked by brute force (every shared edge run in opposite directions), separate pieces, meshes
// that cannot be oriented left exactly as they were, and winding reversal of the whole mesh (strips
// and fans expanded to triangles), of a piece and of the selection.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "formwork/analysis/MeshOrient.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using namespace compacttest;
using repairtest::NoticeLog;

namespace {

// The result is a snapshot by value, so it still holds the old corners after the mesh has been
// changed. Comparing two snapshots with == also compares which corner comes first.
std::vector<Tri> trianglesOf(CompactMesh const& m) {
    std::vector<Tri> out;
    for (int t = 0; t < m.getNumTriangles(); ++t)
        out.push_back({m.getTriangles()[t].v[0], m.getTriangles()[t].v[1], m.getTriangles()[t].v[2]});
    return out;
}

// Brute force: no directed edge is run by two triangles.
bool everySharedEdgeOpposite(CompactMesh const& m) {
    // The key is the edge as it is run, from one corner to the next. Neighbours that agree run it
    // as (a, b) and (b, a), one count each; (0, 1, 2) beside (0, 1, 4) counts (0, 1) twice and
    // fails. No adjacency table is used, so the check does not lean on the code under test.
    std::map<std::pair<int, int>, int> count;
    for (Tri const& t : trianglesOf(m))
        for (int k = 0; k < 3; ++k)
            if (++count[{t[static_cast<std::size_t>(k)], t[static_cast<std::size_t>((k + 1) % 3)]}] > 1) return false;
    return true;
}

// Equal up to rotation: (0, 1, 2) matches (1, 2, 0) but not (1, 0, 2). The arguments are copies
// because a is rotated in place.
bool sameCycle(Tri a, Tri b) {
    for (int r = 0; r < 3; ++r) {
        if (a == b) return true;
        std::rotate(a.begin(), a.begin() + 1, a.end());
    }
    return false;
}
// Swapping the first two corners is also the exact form that the piece and selection tests below
// expect from a reversal, where they compare with == and not as cycles.
Tri reversed(Tri t) { return {t[1], t[0], t[2]}; }

// The triangles of a strip: triangle i is (p_i, p_i+1, p_i+2) for even i, (p_i+1, p_i, p_i+2) for odd.
std::vector<Tri> stripTriangles(MeshSequence const& s) {
    // For the strip {0, 4, 1, 5} this gives (0, 4, 1) and then (1, 4, 5), the odd triangle having
    // its first two points swapped to keep the winding. A strip of 2 points gives nothing.
    std::vector<Tri> out;
    for (int k = 0; k < s.size(); ++k) {
        int const* p = s.getSequence(k);
        for (int i = 0; i + 2 < s.getLength(k); ++i)
            out.push_back(i % 2 == 0 ? Tri{p[i], p[i + 1], p[i + 2]} : Tri{p[i + 1], p[i], p[i + 2]});
    }
    return out;
}

// Tests go on using one table after windings have changed: a reversal reorders the corners within
// a triangle but does not change which vertices it uses.
MeshAdjTris adjacencyOf(CompactMesh const& m) {
    MeshAdjTris a;
    meshAdjTris(m, a);
    return a;
}

} // namespace

TEST(MeshNormals, ClosedFormsAndZeroAreaTriangles) {
    CompactMesh grid = makeGrid(3, 2);
    NoticeLog log(grid);
    meshComputeNormals(grid);
    EXPECT_TRUE(grid.getNormalsComputed());
    EXPECT_EQ(log.type, 2);
    EXPECT_TRUE(log.modified & MeshModification::Normals);
    for (int i = 0; i < grid.getNumVertices(); ++i) {
        EXPECT_EQ(grid.getNormals()[i].z, 1.0f);
        EXPECT_EQ(grid.getNormals()[i].x, 0.0f);
    }
    // The octahedron: by symmetry each vertex normal points along its position.
    CompactMesh oct = makeOctahedron();
    meshComputeNormals(oct);
    for (int i = 0; i < 6; ++i) {
        MeshVertex const& p = oct.getVertices()[i];
        MeshNormal const& n = oct.getNormals()[i];
        EXPECT_NEAR(n.x, p.x, 1e-6);
        EXPECT_NEAR(n.y, p.y, 1e-6);
        EXPECT_NEAR(n.z, p.z, 1e-6);
    }
    // A triangle without area adds (0, 0, 1); a lone one gives its corners (0, 0, 1).
    CompactMesh flat = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                {{0, 1, 2}, {3, 4, 5}, {3, 3, 4}});
    meshComputeNormals(flat);
    EXPECT_EQ(flat.getNormals()[1].z, 1.0f);
    // Vertex 3: (1, 0, 0) from (3, 4, 5) plus (0, 0, 1) from each of its two corners in (3, 3, 4).
    EXPECT_NEAR(flat.getNormals()[3].x, 1.0 / std::sqrt(5.0), 1e-6);
    // The sum is (1, 0, 2) with length sqrt(5), so the normal is about (0.447, 0, 0.894).
    EXPECT_NEAR(flat.getNormals()[3].z, 2.0 / std::sqrt(5.0), 1e-6);

    meshComputeTriangleNormals(oct);
    ASSERT_TRUE(oct.hasTriangleNormals());
    float const s = float(1.0 / std::sqrt(3.0));
    // The corners lie at one unit along z, x and y, so the face normal is (1, 1, 1) / sqrt(3),
    // about 0.577 in each component.
    EXPECT_NEAR(oct.getTriangleNormals()[0].z, s, 1e-6); // (4, 0, 1): up, +x, +y
    CompactMesh empty;
    // Without vertices no normal array is made at all.
    meshComputeNormals(empty);
    EXPECT_FALSE(empty.hasNormals());
}

TEST(MeshOrient, FlippedTrianglesAreTurnedBack) {
    struct Case {
        char const* name;
        CompactMesh mesh;
        std::vector<int> flipped;
    };
    std::vector<Case> cases;
    cases.push_back({"octahedron, one", makeOctahedron(), {5}});
    // The grid has 5 * 4 * 2 = 40 triangles, so 39 is the last one. Triangle 0 must stay out of
    // these lists, because its winding is the one the rest are turned to match.
    cases.push_back({"shuffled grid, several", shuffled(makeGrid(5, 4), 7u), {1, 4, 9, 10, 23, 39}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh& m = c.mesh;
        std::vector<Tri> const original = trianglesOf(m);
        // Corners 1 and 2 are swapped. The last check compares exact corner order, so the repair
        // has to put these two back in place; an equal cycle starting at another corner would not
        // pass.
        for (int t : c.flipped) std::swap(m.getTriangles()[t].v[1], m.getTriangles()[t].v[2]);
        MeshAdjTris const adjacency = adjacencyOf(m);
        EXPECT_FALSE(meshOriented(m, adjacency));
        // The log is attached after the flips and so sees only what the repair sends: one notice,
        // however many triangles are turned.
        NoticeLog log(m);
        EXPECT_TRUE(meshMakeOriented(m, adjacency));
        EXPECT_EQ(log.count, 1);
        EXPECT_TRUE(log.valid & MeshModification::UVs);
        EXPECT_TRUE(everySharedEdgeOpposite(m));
        EXPECT_TRUE(meshOriented(m, adjacency));
        // Triangle 0 was not flipped, so the original winding comes back exactly.
        EXPECT_EQ(trianglesOf(m), original);
    }
}

TEST(MeshOrient, OrientedMeshAndSeparatePieces) {
    CompactMesh m = concatenate(makeOctahedron(), makeOctahedron());
    // This turns the whole second octahedron inward. The next line swaps triangle 12 a second
    // time, so it alone faces outward again within that piece.
    for (int t = 8; t < 16; ++t) std::swap(m.getTriangles()[t].v[0], m.getTriangles()[t].v[1]);
    std::swap(m.getTriangles()[12].v[0], m.getTriangles()[12].v[1]); // disagrees with its piece
    MeshAdjTris const adjacency = adjacencyOf(m);
    MeshOrient orient(m, adjacency);
    EXPECT_FALSE(orient.isOriented());
    EXPECT_TRUE(orient.orient());
    EXPECT_TRUE(orient.isOrientable());
    EXPECT_TRUE(everySharedEdgeOpposite(m));
    // The second piece keeps the (inward) winding of its lowest triangle, 8.
    for (int t = 8; t < 16; ++t) {
        Tri const now = trianglesOf(m)[static_cast<std::size_t>(t)];
        Tri const outward = trianglesOf(makeOctahedron())[static_cast<std::size_t>(t - 8)];
        // The second octahedron's vertices follow the first's six, hence the + 6. Cycles are
        // compared because triangle 12 may start at a different corner after being turned.
        EXPECT_TRUE(sameCycle(now, reversed({outward[0] + 6, outward[1] + 6, outward[2] + 6})));
    }
    CompactMesh sound = makeOctahedron();
    MeshAdjTris const a2 = adjacencyOf(sound);
    NoticeLog log(sound);
    // A mesh that is already oriented still returns true, but no notice goes out because nothing
    // changed.
    EXPECT_TRUE(meshMakeOriented(sound, a2));
    EXPECT_EQ(log.count, 0);
}

TEST(MeshOrient, UnorientableMeshesAreLeftAsTheyWere) {
    struct Case {
        char const* name;
        CompactMesh mesh;
    };
    std::vector<Case> cases;
    cases.push_back({"Moebius strip", moebius(8)});
    // Three triangles on one edge have only two directions to run it in, so two of them always
    // agree: here (0, 1, 2) and (0, 1, 4) both run from 0 to 1.
    cases.push_back({"three triangles on an edge",
                     makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}})});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh& m = c.mesh;
        std::vector<Tri> const before = trianglesOf(m);
        MeshAdjTris const adjacency = adjacencyOf(m);
        NoticeLog log(m);
        MeshOrient orient(m, adjacency);
        EXPECT_FALSE(orient.orient());
        EXPECT_FALSE(orient.isOriented());
        EXPECT_FALSE(orient.isOrientable());
        // A failure still tells where it struck: some triangles are marked as affected and a
        // conflict triangle is named.
        EXPECT_GT(orient.getAffectedTriangles().count(), 0);
        EXPECT_GE(orient.getConflictTriangle(), 0);
        // The failed attempt must leave no half-turned triangles behind and send no notice. The
        // free function is then held to the same rule on the same mesh.
        EXPECT_EQ(trianglesOf(m), before);
        EXPECT_EQ(log.count, 0);
        EXPECT_FALSE(meshMakeOriented(m, adjacency));
        EXPECT_EQ(trianglesOf(m), before);
    }
}

TEST(MeshWinding, WholeMeshWithStripsAndFans) {
    CompactMesh m = makeGrid(3, 1);
    m.allocNormalArray();
    for (int i = 0; i < m.getNumVertices(); ++i) m.getNormals()[i] = MeshNormal(0, 0, 1);
    m.allocTriangleNormalArray();
    for (int t = 0; t < m.getNumTriangles(); ++t) m.getTriangleNormals()[t] = MeshNormal(0, 0, 1);
    // Strips of 2 (no triangle), 3, 4, 5, 6 and 8 points; two fans.
    m.getStrips().assign({{0, 4}, {0, 1, 4}, {0, 4, 1, 5}, {0, 4, 1, 5, 2}, {0, 4, 1, 5, 2, 6}, {0, 4, 1, 5, 2, 6, 3, 7}});
    // A reversed fan has to keep its centre and run its rim backwards, so {5, 1, 2, 6} begins 5, 6
    // afterwards. The two-point fan has no triangle.
    m.getFans().assign({{5, 1, 2, 6}, {1, 0}});
    // Strips are compared through their triangles, since a reversed strip may be cut or ordered
    // differently and still cover the same ones.
    std::vector<Tri> const stripsBefore = stripTriangles(m.getStrips());
    std::vector<Tri> const trisBefore = trianglesOf(m);
    CompactMesh const before = m;
    NoticeLog log(m);
    meshReverseWinding(m, true);
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(log.type, 1);
    std::vector<Tri> const stripsAfter = stripTriangles(m.getStrips());
    ASSERT_EQ(stripsAfter.size(), stripsBefore.size());
    std::vector<bool> used(stripsAfter.size());
    for (Tri const& t : stripsBefore) {
        auto it = std::find_if(stripsAfter.begin(), stripsAfter.end(), [&](Tri const& u) { return sameCycle(u, reversed(t)); });
        ASSERT_NE(it, stripsAfter.end());
    }
    // Running a strip of even length backwards does not reverse it: {0, 4, 1, 5} becomes {5, 1, 4,
    // 0}, whose first triangle is the same cycle as (1, 4, 5). Four points can swap the middle two
    // instead, but the two longer even strips become two each, so 6 strips turn into 8.
    EXPECT_EQ(m.getStrips().size(), 8); // the 6- and 8-point strips were split
    EXPECT_EQ(m.getStrips().getLength(0), 2);
    EXPECT_EQ(m.getStrips().getSequence(0)[1], 4);
    EXPECT_EQ(m.getFans().getSequence(0)[0], 5);
    EXPECT_EQ(m.getFans().getSequence(0)[1], 6);
    EXPECT_EQ(m.getNormals()[0].z, -1.0f);
    EXPECT_EQ(m.getTriangleNormals()[0].z, -1.0f);
    for (std::size_t t = 0; t < trisBefore.size(); ++t)
        EXPECT_TRUE(sameCycle(trianglesOf(m)[t], reversed(trisBefore[t])));

    meshReverseWinding(m, true);
    EXPECT_EQ(trianglesOf(m), trisBefore);
    EXPECT_EQ(m.getStrips().size(), 8); // split strips stay split
    // Comparing bytes also catches a zero that came back as -0, which == would accept.
    EXPECT_EQ(std::memcmp(m.getNormals(), before.getNormals(), sizeof(MeshNormal) * 8), 0);
    // The flag governs the vertex normals only. After two reversals both kinds are back at 1; this
    // third one, with false, leaves the vertex normals there but still negates the triangle
    // normals.
    meshReverseWinding(m, false);
    EXPECT_EQ(m.getNormals()[0].z, 1.0f);
    EXPECT_EQ(m.getTriangleNormals()[0].z, -1.0f);
}

TEST(MeshWinding, PieceOfASeedLeavesTheSelectionAlone) {
    CompactMesh m = concatenate(makeOctahedron(), makeOctahedron());
    m.getSelectedTriangles().resize(m.getNumTriangles());
    m.getSelectedTriangles().setBit(2); // in the other piece: must not be reversed
    m.allocNormalArray();
    for (int i = 0; i < m.getNumVertices(); ++i) m.getNormals()[i] = MeshNormal(1, 0, 0);
    std::vector<Tri> const before = trianglesOf(m);
    MeshAdjTris const adjacency = adjacencyOf(m);
    for (int bad : {-1, 16, 1000}) {
        EXPECT_FALSE(meshReverseWinding(m, adjacency, bad));
    }
    // Seeds below zero, one past the last triangle and far beyond it are refused without touching
    // the mesh.
    EXPECT_EQ(trianglesOf(m), before);
    // Triangle 11 stands for its whole piece, triangles 8 to 15, and not just for itself.
    EXPECT_TRUE(meshReverseWinding(m, adjacency, 11));
    for (int t = 0; t < 16; ++t) {
        Tri const now = trianglesOf(m)[static_cast<std::size_t>(t)];
        Tri const was = before[static_cast<std::size_t>(t)];
        EXPECT_EQ(now, t >= 8 ? reversed(was) : was);
    }
    // Vertices 6 to 11 belong to the second piece. Each is shared by four triangles, so negating
    // once per triangle would bring it back to 1.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.getNormals()[i].x, i >= 6 ? -1.0f : 1.0f);
    EXPECT_EQ(m.getSelectedTriangles().count(), 1);
    EXPECT_TRUE(m.getSelectedTriangles().testBit(2));
}

TEST(MeshWinding, SelectedTriangles) {
    CompactMesh m = makeGrid(2, 1);
    m.allocNormalArray();
    for (int i = 0; i < m.getNumVertices(); ++i) m.getNormals()[i] = MeshNormal(0, 0, 1);
    std::vector<Tri> const before = trianglesOf(m);
    {
        vxOS::DebugCapture capture(debugChannel());
        NoticeLog log(m);
        meshReverseSelectedWinding(m); // nothing selected
        // Even with nothing selected the call sends its notice and writes its messages, with a
        // count of 0.
        EXPECT_EQ(log.count, 1);
        EXPECT_NE(capture.text().find("meshReverseSelectedWinding: 0 triangles\n"), std::string::npos);
        EXPECT_NE(capture.text().find("  mesh reverse selected winding: "), std::string::npos);
    }
    EXPECT_EQ(trianglesOf(m), before);
    m.getSelectedTriangles().resize(2); // short: triangles 2 and 3 count as unselected
    m.getSelectedTriangles().setBit(0);
    m.getSelectedTriangles().setBit(1);
    meshReverseSelectedWinding(m);
    // Only triangles 0 and 1 are reversed, by swapping their first two corners; the other two must
    // match exactly.
    for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(trianglesOf(m)[t], t < 2 ? reversed(before[t]) : before[t]);
    // Corners of the first cell (0, 1, 3, 4) are negated once, shared ones included.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.getNormals()[i].z, (i == 0 || i == 1 || i == 3 || i == 4) ? -1.0f : 1.0f);
}
