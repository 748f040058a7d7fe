// Vertex reordering for a first-in-first-out vertex cache over strips and fans.

#include <gtest/gtest.h>

#include <vector>

#include "formwork/analysis/MeshOrient.h"
#include "formwork/analysis/MeshRemapStripsAndFans.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;

namespace {

// Eight vertices at x = index, with texture coordinates u = index; strips (0 1 2 3) and
// (2 3 4 5 6), fan (7 0 1 2), and one triangle (5 6 7) in no strip or fan. Vertex 6 selected.
CompactMesh stripMesh() {
    CompactMesh mesh;
    std::vector<MeshVertex> v;
    for (int i = 0; i < 8; ++i) v.emplace_back(float(i), 0.0f, 0.0f);
    mesh.copyVertices(v.data(), 8);
    MeshUV* uv = mesh.allocUVArray();
    for (int i = 0; i < 8; ++i) uv[i] = MeshUV(float(i), 0.0f);
    mesh.getStrips().assign({{0, 1, 2, 3}, {2, 3, 4, 5, 6}});
    mesh.getFans().assign({{7, 0, 1, 2}});
    std::vector<MeshTriangle> const tris = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5},
                                            {4, 5, 6}, {7, 0, 1}, {7, 1, 2}, {5, 6, 7}};
    mesh.copyTriangles(tris.data(), static_cast<int>(tris.size()));
    mesh.getSelectedVertices().resize(8);
    mesh.getSelectedVertices().setBit(6);
    return mesh;
}

// The old vertex of each new vertex, read back from the x coordinate.
std::vector<int> oldOf(CompactMesh const& mesh) {
    std::vector<int> out;
    for (int k = 0; k < mesh.getNumVertices(); ++k) out.push_back(int(mesh.getVertices()[k].x));
    return out;
}

std::vector<int> points(MeshSequence const& s) { return std::vector<int>(s.indices.begin(), s.indices.end()); }

} // namespace

TEST(RemapStripsAndFans, CacheSizesDecideTheCopies) {
    vxOS::DebugCapture log(debugChannel());
    struct Case {
        int cacheSize;
        std::vector<int> table;
    };
    Case const cases[] = {
        {0, {0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 0, 1, 2}}, // every point a new vertex
        {2, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2}},       // 0, 1 and 2 dropped out before the fan
        {16, {0, 1, 2, 3, 4, 5, 6, 7}},               // each vertex once, in first-use order
    };
    std::vector<MeshTriangle> const original = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5},
                                                {4, 5, 6}, {7, 0, 1}, {7, 1, 2}, {5, 6, 7}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.cacheSize);
        CompactMesh mesh = stripMesh();
        ASSERT_TRUE(meshRemapStripsAndFans(mesh, c.cacheSize));
        EXPECT_EQ(oldOf(mesh), c.table);
        // Texture coordinates and the selection follow the positions.
        for (int k = 0; k < mesh.getNumVertices(); ++k) {
            EXPECT_EQ(mesh.getUVs()[k].u, mesh.getVertices()[k].x);
            EXPECT_EQ(mesh.getSelectedVertices().testBit(k), mesh.getVertices()[k].x == 6.0f);
        }
        // The triangles: strips, fans, then the one in neither, each with the same corners.
        ASSERT_EQ(mesh.getNumTriangles(), 8);
        for (int t = 0; t < 8; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(int(mesh.getVertices()[mesh.getTriangles()[t][k]].x), original[static_cast<std::size_t>(t)][k])
                    << "triangle " << t;
    }
    EXPECT_NE(log.text().find("meshRemapStripsAndFans: vertex increased 1.625000"), std::string::npos) << log.text();
}

TEST(RemapStripsAndFans, FanWindingMatchesTheWindingReversal) {
    vxOS::DebugCapture quiet(debugChannel());
    CompactMesh mesh = stripMesh();
    MeshSequence const fansBefore = mesh.getFans();
    meshReverseWinding(mesh, false);
    MeshSequence const& fans = mesh.getFans();
    for (int j = 2; j < fans.getLength(0); ++j) {
        MeshTriangle const now = fanTriangle(fans.getSequence(0), j);
        MeshTriangle const before = fanTriangle(fansBefore.getSequence(0), fans.getLength(0) + 1 - j);
        EXPECT_EQ(now, MeshTriangle(before[0], before[2], before[1])) << j;
    }
}

TEST(RemapStripsAndFans, BadPointsAndEmptyMeshes) {
    vxOS::DebugCapture log(debugChannel());
    CompactMesh mesh = stripMesh();
    mesh.getFans().indices[2] = 42;
    CompactMesh const before = mesh;
    EXPECT_FALSE(meshRemapStripsAndFans(mesh, 4));
    EXPECT_EQ(mesh.getNumVertices(), before.getNumVertices());
    EXPECT_EQ(points(mesh.getStrips()), points(before.getStrips()));

    CompactMesh empty;
    EXPECT_TRUE(meshRemapStripsAndFans(empty, 4));
    EXPECT_EQ(log.text().find("nan"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("vertex increased 0.000000"), std::string::npos) << log.text();
}
