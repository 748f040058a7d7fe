// Unique edges, fan triangulation of polygons and triangle strips: strips are expanded back into
// triangles and compared with the mesh (every triangle once, winding kept), for a table of maxima
// (those below 3 clamped) with and without joining.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "formwork/editing/TriangleUtilities.h"
#include "formwork/topology/AdjacencyTables.h"

using namespace vxGeom;
using namespace compacttest;

namespace {

// A triangle as its rotation that starts at its smallest index (winding kept).
Tri canonical(Tri t) {
    // Rotating keeps the cyclic order: {2, 1, 3} becomes {1, 3, 2}, while the reversed triangle
    // {1, 2, 3} stays as it is, so opposite windings get different keys.
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}

// The non-degenerate triangles of all strips with their counts.
std::map<Tri, int> stripTriangles(MeshSequence const& s) {
    std::map<Tri, int> out;
    for (int k = 0; k < s.size(); ++k) {
        int const* p = s.getSequence(k);
        // A strip of L points yields L - 2 windows of three; one shorter than three points yields
        // none.
        for (int i = 0; i + 2 < s.getLength(k); ++i) {
            // The winding alternates along a strip, so odd windows swap their first two points: 0
            // 1 2 3 gives (0, 1, 2) and then (2, 1, 3).
            Tri const t = i % 2 == 0 ? Tri{p[i], p[i + 1], p[i + 2]} : Tri{p[i + 1], p[i], p[i + 2]};
            // Joining strips repeats points, which makes windows without area. They are skipped
            // but still advance i, so a join that broke the parity would show up as flipped
            // triangles.
            if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
            ++out[canonical(t)];
        }
    }
    return out;
}

// Keyed like stripTriangles(), so a missing, doubled or flipped triangle makes the two maps
// differ.
std::map<Tri, int> meshTriangles(CompactMesh const& m) {
    std::map<Tri, int> out;
    for (int t = 0; t < m.getNumTriangles(); ++t)
        ++out[canonical({m.getTriangles()[t].v[0], m.getTriangles()[t].v[1], m.getTriangles()[t].v[2]})];
    return out;
}

} // namespace

TEST(MeshTrianglesAsLines, SharedEdgeOnce) {
    CompactMesh const m = makeMesh(4, {{0, 1, 2}, {2, 1, 3}});
    int count = -1;
    std::unique_ptr<int[]> pairs;
    meshTrianglesAsLines(m, count, pairs);
    // Two triangles have six sides, and 1-2 is shared: five edges, each listed smaller index first
    // and in ascending order.
    ASSERT_EQ(count, 5);
    std::vector<int> const got(pairs.get(), pairs.get() + 10);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 0, 2, 1, 2, 1, 3, 2, 3}));
    CompactMesh const empty;
    // count and pairs still hold the first result here, so the empty mesh must reset both.
    meshTrianglesAsLines(empty, count, pairs);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pairs, nullptr);
}

TEST(MeshTriangulate, FansOfPolygons) {
    CompactMesh m = makeMesh(7, {});
    // The corner lists are 0 1 2 3, then 4 5, then 4 5 6. The two-cornered polygon gives no
    // triangle, so 2 + 0 + 1 = 3.
    int const counts[3] = {4, 2, 3};
    int const corners[9] = {0, 1, 2, 3, 4, 5, 4, 5, 6};
    ASSERT_TRUE(m.setPolygons(3, counts, corners));
    Remap map;
    meshTriangulate(m, map);
    ASSERT_EQ(m.getNumTriangles(), 3);
    EXPECT_EQ(meshTriangles(m), (std::map<Tri, int>{{{0, 1, 2}, 1}, {{0, 2, 3}, 1}, {{4, 5, 6}, 1}}));
    // The map comparison ignores order and rotation; this pins the second fan triangle's place and
    // last corner.
    EXPECT_EQ(m.getTriangles()[1].v[2], 3);
    EXPECT_EQ(map.getDomainSize(), 3);
    // The remap leads from triangle to source polygon; polygon 1 has no triangle and so never
    // appears as a value.
    EXPECT_EQ(map(0), 0);
    EXPECT_EQ(map(1), 0);
    EXPECT_EQ(map(2), 2);
    // A mesh that has triangles already is left alone.
    meshTriangulate(m);
    EXPECT_EQ(m.getNumTriangles(), 3);
}

TEST(MeshTriStrip, StripsCoverEveryTriangleOnceWithItsWinding) {
    for (int maxPoints : {-5, 1, 3, 4, 7, 1000}) {
        for (bool join : {false, true}) {
            SCOPED_TRACE(testing::Message() << "max " << maxPoints << " join " << join);
            CompactMesh m = shuffled(makeGrid(6, 5), 9u);
            // A planted fan, so that finding none afterwards shows computeStrips() cleared it.
            m.getFans().assign({{0, 1, 2}});
            MeshAdjTris a;
            meshAdjTris(m, a);
            // Attached after the fan and adjacency are set up, so only the strip building is
            // counted.
            repairtest::NoticeLog log(m);
            MeshTriStrip strips(m, a);
            strips.computeStrips(maxPoints, join);
            EXPECT_EQ(log.count, 1);
            EXPECT_EQ(log.type, 2);
            EXPECT_TRUE(m.getFans().empty());
            EXPECT_EQ(stripTriangles(m.getStrips()), meshTriangles(m));
            // The single joined strip may exceed maxPoints, so the length limit is checked only
            // without joining.
            if (join) {
                EXPECT_EQ(m.getStrips().size(), 1);
            } else {
                int const limit = std::max(3, maxPoints);
                for (int k = 0; k < m.getStrips().size(); ++k) {
                    EXPECT_LE(m.getStrips().getLength(k), limit);
                    EXPECT_GE(m.getStrips().getLength(k), 3);
                }
                // With lengths held to exactly 3, each strip carries one triangle.
                if (limit == 3) {
                    EXPECT_EQ(m.getStrips().size(), m.getNumTriangles());
                }
            }
        }
    }
}

TEST(MeshTriStrip, SingleTriangleAndDisagreeingNeighbour) {
    CompactMesh one = makeMesh(3, {{0, 1, 2}});
    MeshAdjTris a1;
    meshAdjTris(one, a1);
    MeshTriStrip(one, a1).computeStrips(10, false);
    ASSERT_EQ(one.getStrips().size(), 1);
    EXPECT_EQ(one.getStrips().getLength(0), 3);

    CompactMesh two = makeMesh(4, {{0, 1, 2}, {1, 2, 3}}); // edge 1-2 run the same way by both
    MeshAdjTris a2;
    meshAdjTris(two, a2);
    MeshTriStrip(two, a2).computeStrips(10, false);
    // Continuing 0 1 2 with 3 would give (2, 1, 3), the reverse of (1, 2, 3), so the strip has to
    // stop.
    EXPECT_EQ(two.getStrips().size(), 2);
    EXPECT_EQ(stripTriangles(two.getStrips()), meshTriangles(two));

    CompactMesh agree = makeMesh(4, {{0, 1, 2}, {2, 1, 3}});
    MeshAdjTris a3;
    meshAdjTris(agree, a3);
    MeshTriStrip(agree, a3).computeStrips(10, false);
    // Here 1-2 is run in opposite directions, so four points such as 0 1 2 3 cover both triangles.
    ASSERT_EQ(agree.getStrips().size(), 1);
    EXPECT_EQ(agree.getStrips().getLength(0), 4);
}
