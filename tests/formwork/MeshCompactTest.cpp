// Vertex welding: a soup welds back to its surface with every per-vertex array in step, unwelded
// meshes stay bit-exact, normals and texture coordinates take part as documented, NaN coordinates
// never weld, strips and fans follow, and a tolerance checker groups against the first member.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "bedrock/ThreadPool.h"
#include "formwork/analysis/MeshCompact.h"

using namespace vxGeom;
using namespace compacttest;
using repairtest::NoticeLog;

namespace {

// Values of the extra per-vertex arrays as functions of the position, so that they can be checked
// after any renumbering.
MeshUV uvOf(MeshVertex const& p) { return {p.x + 2 * p.y, p.z - p.y}; }
MeshColor colorOf(MeshVertex const& p) { return {p.x, p.y, p.z, 0.5f}; }
void weightOf(MeshVertex const& p, float* w) {
    w[0] = p.x * p.y + p.z;
    w[1] = -p.x;
}

void addArrays(CompactMesh& m) {
    m.allocUVArray();
    m.allocColorArray();
    m.allocAttributes("Weight", 2);
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex const& p = m.getVertices()[i];
        m.getUVs()[i] = uvOf(p);
        m.getColors()[i] = colorOf(p);
        weightOf(p, m.getAttributes("Weight")->element(i));
    }
}

CompactMesh soupOf(CompactMesh const& m) {
    std::vector<MeshVertex> positions;
    std::vector<Tri> tris;
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        Tri tri;
        for (int k = 0; k < 3; ++k) {
            tri[static_cast<std::size_t>(k)] = static_cast<int>(positions.size());
            positions.push_back(m.getVertices()[m.getTriangles()[t].v[k]]);
        }
        tris.push_back(tri);
    }
    return makeMesh(positions, tris);
}

bool sameBits(MeshVertex const& a, MeshVertex const& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(MeshCompact, SoupWeldsBackToTheSurfaceWithEveryArrayInStep) {
    CompactMesh const surface = makeOctahedron();
    CompactMesh soup = soupOf(surface);
    addArrays(soup);
    soup.getSelectedVertices().resize(soup.getNumVertices());
    soup.getSelectedVertices().setBit(0); // a corner of (4, 0, 1): the +z vertex
    NoticeLog log(soup);
    vxUtil::Progress progress;
    Remap map;
    meshCompact(soup, progress, map);

    ASSERT_EQ(soup.getNumVertices(), surface.getNumVertices());
    ASSERT_EQ(soup.getNumTriangles(), surface.getNumTriangles());
    EXPECT_EQ(map.getDomainSize(), 24);
    EXPECT_EQ(map.getRangeSize(), 6);
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(log.type, 1);
    EXPECT_TRUE(log.hasVertexMap);
    // Same connectivity: corner k of triangle t is at the original position, and corners that were
    // one vertex in the surface are one vertex again.
    for (int t = 0; t < surface.getNumTriangles(); ++t)
        for (int k = 0; k < 3; ++k) {
            int const w = soup.getTriangles()[t].v[k];
            EXPECT_EQ(w, map(3 * t + k));
            EXPECT_TRUE(sameBits(soup.getVertices()[w], surface.getVertices()[surface.getTriangles()[t].v[k]]));
        }
    // Sorted order: positions ascending by x, y, z.
    for (int i = 1; i < soup.getNumVertices(); ++i) {
        MeshVertex const& a = soup.getVertices()[i - 1];
        MeshVertex const& b = soup.getVertices()[i];
        EXPECT_TRUE(a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z))));
    }
    for (int i = 0; i < soup.getNumVertices(); ++i) {
        MeshVertex const& p = soup.getVertices()[i];
        EXPECT_EQ(soup.getUVs()[i].u, uvOf(p).u);
        EXPECT_EQ(soup.getUVs()[i].v, uvOf(p).v);
        EXPECT_EQ(soup.getColors()[i].r, colorOf(p).r);
        EXPECT_EQ(soup.getColors()[i].b, colorOf(p).b);
        float w[2];
        weightOf(p, w);
        EXPECT_EQ(soup.getAttributes("Weight")->element(i)[0], w[0]);
        EXPECT_EQ(soup.getAttributes("Weight")->element(i)[1], w[1]);
        bool const isTop = p.z == 1.0f;
        EXPECT_EQ(soup.getSelectedVertices().testBit(i), isTop);
    }
    EXPECT_EQ(soup.getSelectedVertices().size(), 6);
}

TEST(MeshCompact, NothingCoincidentLeavesTheMeshBitExact) {
    CompactMesh m = makeGrid(3, 2);
    addArrays(m);
    m.allocNormalArray();
    m.getNormals()[3] = MeshNormal(0, 1, 0);
    m.getStrips().assign({{0, 1, 4, 5}});
    CompactMesh const before = m;
    NoticeLog log(m);
    vxUtil::Progress progress;
    Remap map;
    meshCompact(m, progress, map);
    EXPECT_EQ(log.count, 0);
    ASSERT_EQ(map.getDomainSize(), m.getNumVertices());
    for (int i = 0; i < map.getDomainSize(); ++i) EXPECT_EQ(map(i), i);
    ASSERT_EQ(m.getNumVertices(), before.getNumVertices());
    for (int i = 0; i < m.getNumVertices(); ++i) EXPECT_EQ(repairtest::vertexBits(m, i), repairtest::vertexBits(before, i));
    EXPECT_EQ(std::memcmp(m.getTriangles(), before.getTriangles(), sizeof(MeshTriangle) * before.getNumTriangles()), 0);
    EXPECT_TRUE(m.getStrips() == before.getStrips());
}

TEST(MeshCompact, EmptyMeshGivesAnEmptyMap) {
    CompactMesh m;
    vxUtil::Progress progress;
    Remap map(3, 3);
    meshCompact(m, progress, map);
    EXPECT_EQ(map.getDomainSize(), 0);
    EXPECT_EQ(m.getNumVertices(), 0);
}

// Two vertices at one position with different normals or texture coordinates.
TEST(MeshCompact, NormalsAndTextureCoordinatesTakePartAsDocumented) {
    struct Case {
        char const* name;
        bool normals, computed, uvs;
        bool differentNormals, differentUVs;
        int expectedVertices;
    };
    Case const cases[] = {
        {"supplied normals differ", true, false, false, true, false, 3},
        {"computed normals differ", true, true, false, true, false, 2},
        {"uvs differ, no normals", false, false, true, false, true, 2},
        {"uvs differ, supplied normals equal", true, false, true, false, true, 3},
        {"uvs differ, computed normals", true, true, true, false, true, 2},
        {"all equal, supplied normals and uvs", true, false, true, false, false, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
        if (c.normals) {
            m.allocNormalArray();
            for (int i = 0; i < 3; ++i) m.getNormals()[i] = MeshNormal(0, 0, 1);
            if (c.differentNormals) m.getNormals()[2] = MeshNormal(0, 1, 0);
            m.setNormalsComputed(c.computed);
        }
        if (c.uvs) {
            m.allocUVArray();
            m.getUVs()[0] = MeshUV(0.25f, 0.5f);
            m.getUVs()[2] = MeshUV(c.differentUVs ? 0.75f : 0.25f, 0.5f);
        }
        vxUtil::Progress progress;
        Remap map;
        meshCompact(m, progress, map);
        EXPECT_EQ(m.getNumVertices(), c.expectedVertices);
        if (c.expectedVertices == 2) {
            EXPECT_EQ(map(0), map(2));
            // The highest old index of a group gives the values.
            if (c.uvs) {
                EXPECT_EQ(m.getUVs()[map(0)].u, c.differentUVs ? 0.75f : 0.25f);
            }
            // A triangle whose corners were welded keeps its repeated indices.
            ASSERT_EQ(m.getNumTriangles(), 1);
            EXPECT_EQ(m.getTriangles()[0].v[0], m.getTriangles()[0].v[2]);
        }
    }
}

TEST(MeshCompact, NanCoordinatesNeverWeldAndTheSortStaysDefined) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<MeshVertex> positions;
    std::vector<Tri> tris;
    // Interleave NaN vertices with duplicated ordinary ones.
    for (int i = 0; i < 60; ++i) {
        float const x = float(i % 7);
        if (i % 3 == 0) positions.emplace_back(nan, x, 0.0f);
        else if (i % 3 == 1) positions.emplace_back(x, nan, x);
        else positions.emplace_back(x, 1.0f, i % 2 ? 0.0f : -0.0f);
    }
    for (int i = 0; i + 2 < 60; i += 3) tris.push_back({i, i + 1, i + 2});
    CompactMesh m = makeMesh(positions, tris);
    vxUtil::Progress progress;
    Remap map;
    meshCompact(m, progress, map);
    // 40 NaN vertices stay; the 20 others are (x, 1, +-0) for x in 0 .. 6: seven groups.
    EXPECT_EQ(m.getNumVertices(), 40 + 7);
    std::set<int> nanTargets;
    for (int i = 0; i < 60; ++i)
        if (i % 3 != 2) {
            EXPECT_TRUE(nanTargets.insert(map(i)).second);
        }
    // NaN vertices sort after the numbers.
    for (int i = 0; i < 60; ++i)
        if (i % 3 == 0) {
            EXPECT_GE(map(i), 7);
        }
}

TEST(MeshCompact, StripAndFanPointsFollowTheMap) {
    CompactMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 4}});
    m.getStrips().assign({{0, 3, 4, 2}});
    m.getFans().assign({{3, 2, 4}});
    NoticeLog log(m);
    vxUtil::Progress progress;
    Remap map;
    meshCompact(m, progress, map);
    ASSERT_EQ(m.getNumVertices(), 4);
    EXPECT_TRUE(log.modified & MeshModification::StripsAndFans);
    std::vector<int> const strip(m.getStrips().getSequence(0), m.getStrips().getSequence(0) + 4);
    EXPECT_EQ(strip, (std::vector<int>{map(0), map(1), map(4), map(2)}));
    EXPECT_EQ(m.getFans().getSequence(0)[0], map(1));
}

namespace {
// Equal when every coordinate differs by at most 0.15.
class Tolerance : public IMeshVertexEqualityChecker {
  public:
    bool equal(MeshVertex const& a, MeshVertex const& b) override {
        return std::fabs(a.x - b.x) <= 0.15f && std::fabs(a.y - b.y) <= 0.15f && std::fabs(a.z - b.z) <= 0.15f;
    }
};
} // namespace

TEST(MeshCompact, ToleranceGroupsCompareWithTheFirstMember) {
    CompactMesh m = makeMesh({{0.2f, 0, 0}, {0.0f, 0, 0}, {0.1f, 0, 0}}, {{0, 1, 2}});
    Tolerance checker;
    vxUtil::Progress progress;
    Remap map;
    meshCompact(m, progress, map, checker);
    // Sorted: 0.0 (old 1), 0.1 (old 2), 0.2 (old 0): 0.1 joins 0.0; 0.2 is 0.2 from 0.0: new group.
    EXPECT_EQ(m.getNumVertices(), 2);
    EXPECT_EQ(map(1), 0);
    EXPECT_EQ(map(2), 0);
    EXPECT_EQ(map(0), 1);
    EXPECT_EQ(m.getVertices()[0].x, 0.1f); // the highest old index of the group (2)
}

TEST(MeshCompact, OneAndSixteenThreadsWeldAlike) {
    // A soup of a shuffled grid with a tolerance checker, where the group representative matters.
    CompactMesh const surface = shuffled(makeGrid(20, 15), 5u);
    vxUtil::ThreadPool& pool = vxUtil::ThreadPool::get();
    int const saved = pool.getNumThreads();
    std::vector<CompactMesh> results;
    std::vector<std::vector<int>> maps;
    for (int threads : {1, 16}) {
        pool.setNumThreads(threads);
        CompactMesh soup = soupOf(surface);
        for (int i = 0; i < soup.getNumVertices(); ++i) soup.getVertices()[i].x += 0.01f * float(i % 3);
        Tolerance checker;
        vxUtil::Progress progress;
        Remap map;
        meshCompact(soup, progress, map, checker);
        results.push_back(soup);
        maps.emplace_back(map.data(), map.data() + map.getDomainSize());
    }
    pool.setNumThreads(saved);
    EXPECT_EQ(maps[0], maps[1]);
    EXPECT_LT(results[0].getNumVertices(), 3 * surface.getNumTriangles()); // something was welded
    ASSERT_EQ(results[0].getNumVertices(), results[1].getNumVertices());
    for (int i = 0; i < results[0].getNumVertices(); ++i) EXPECT_EQ(repairtest::vertexBits(results[0], i), repairtest::vertexBits(results[1], i));
    EXPECT_EQ(std::memcmp(results[0].getTriangles(), results[1].getTriangles(),
                          sizeof(MeshTriangle) * static_cast<std::size_t>(results[0].getNumTriangles())),
              0);
}
