// Cutting meshes into disks: the topology of the result (one disk per component, Euler
// characteristic 1, seams that pair up), the copies' data, fan sorting, and cutting along one path.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "CompactTestMeshes.h"
#include "RepairTestUtil.h"
#include "formwork/planar/CutSurface.h"
#include "formwork/planar/Primitives.h"
#include "formwork/spatial/MeshCache.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshComponents.h"

using namespace vxGeom;
using namespace compacttest;

namespace {

constexpr char const* OriginName = "origin";

// Tags every vertex with its own index in a one-float attribute; copies made by a cut carry it.
void tagOrigins(CompactMesh& m) {
    MeshAttributes* a = m.allocAttributes(OriginName, 1);
    for (int v = 0; v < m.getNumVertices(); ++v) a->element(v)[0] = float(v);
}

int originOf(CompactMesh const& m, int v) { return int(m.getAttributes(OriginName)->element(v)[0]); }

struct Topology {
    int components = 0;
    int loops = 0;
    int boundaryEdges = 0;
    int euler = 0; // per the whole mesh: V - E + T
};

Topology topologyOf(CompactMesh const& m) {
    SimpleMeshCache cache;
    vx::Reference<MeshBoundaries> const boundaries = cache.getBoundaries(m);
    Topology t;
    t.components = meshComponents(m, *cache.getAdjTris(m), nullptr);
    t.loops = boundaries->size();
    for (int i = 0; i < boundaries->size(); ++i) t.boundaryEdges += boundaries->getLength(i);
    int const T = m.getNumTriangles();
    t.euler = m.getNumVertices() - (3 * T + t.boundaryEdges) / 2 + T;
    return t;
}

// Every directed boundary edge of the cut mesh, in the original vertex numbers.
std::multiset<std::pair<int, int>> boundaryEdgesByOrigin(CompactMesh const& m) {
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int c = 0; c < 3; ++c) ++directed[{m.getTriangles()[t][c], m.getTriangles()[t][(c + 1) % 3]}];
    std::multiset<std::pair<int, int>> out;
    for (auto const& [e, n] : directed)
        if (!directed.count({e.second, e.first})) out.insert({originOf(m, e.first), originOf(m, e.second)});
    return out;
}

// The cut keeps every triangle, each on the same original corners, and every copy at its
// original's position.
void expectSameSurface(CompactMesh const& before, CompactMesh const& after) {
    ASSERT_EQ(after.getNumTriangles(), before.getNumTriangles());
    for (int t = 0; t < after.getNumTriangles(); ++t)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(originOf(after, after.getTriangles()[t][c]), before.getTriangles()[t][c]) << t;
    for (int v = 0; v < after.getNumVertices(); ++v)
        EXPECT_EQ(after.getVertices()[v], before.getVertices()[originOf(after, v)]) << v;
}

CompactMesh cutCopy(CompactMesh m) {
    tagOrigins(m);
    EXPECT_TRUE(cutSurface().makeDisk(m));
    return m;
}

} // namespace

TEST(CutSurface, TorusBecomesOneDiskWhoseSeamsPairUp) {
    CompactMesh torus = makeTorus(16, 10);
    tagOrigins(torus);
    CompactMesh const before = torus;
    repairtest::NoticeLog notices(torus);
    ASSERT_TRUE(cutSurface().makeDisk(torus));
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(notices.type, 1);
    expectSameSurface(before, torus);

    Topology const t = topologyOf(torus);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.loops, 1);
    EXPECT_EQ(t.euler, 1);
    // Every boundary edge is an inner edge of the torus seen from one side; its other side is on
    // the boundary too, running the other way.
    std::multiset<std::pair<int, int>> const seams = boundaryEdgesByOrigin(torus);
    ASSERT_FALSE(seams.empty());
    for (auto const& [a, b] : seams) {
        EXPECT_EQ(seams.count({a, b}), 1u) << a << " " << b;
        EXPECT_EQ(seams.count({b, a}), 1u) << a << " " << b;
    }
}

TEST(CutSurface, EveryKindOfSurfaceBecomesDisks) {
    CompactMesh sphere;
    ASSERT_TRUE(constructSphere({0, 0, 0}, 1.0f, 3, sphere));
    struct Case {
        char const* name;
        CompactMesh mesh;
        int components;
    };
    std::vector<Case> cases;
    cases.push_back({"octahedron", makeOctahedron(), 1});
    cases.push_back({"sphere", sphere, 1});
    cases.push_back({"grid", makeGrid(4, 3), 1});
    cases.push_back({"grid with a hole", makeGridWithHole(), 1});
    cases.push_back({"shuffled torus", shuffled(makeTorus(9, 7), 7), 1});
    // The second component does not touch vertex 0: it must be cut as well.
    cases.push_back({"torus and sphere", concatenate(makeTorus(8, 6), sphere), 2});
    cases.push_back({"two tori", concatenate(makeTorus(6, 5), makeTorus(7, 4)), 2});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh const before = [&] {
            CompactMesh m = c.mesh;
            tagOrigins(m);
            return m;
        }();
        CompactMesh const after = cutCopy(c.mesh);
        expectSameSurface(before, after);
        Topology const t = topologyOf(after);
        EXPECT_EQ(t.components, c.components);
        EXPECT_EQ(t.loops, c.components);
        EXPECT_EQ(t.euler, c.components);
    }
}

TEST(CutSurface, TetrahedronSplitsOneVertexBetweenTwoCutEdges) {
    CompactMesh tet = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    CompactMesh const after = cutCopy(tet);
    ASSERT_EQ(after.getNumVertices(), 5);
    EXPECT_NE(originOf(after, 4), 0); // vertex 0's fan is never cut
    Topology const t = topologyOf(after);
    EXPECT_EQ(t.loops, 1);
    EXPECT_EQ(t.boundaryEdges, 4);
    EXPECT_EQ(t.euler, 1);
}

TEST(CutSurface, CopiesCarryEveryPerVertexValue) {
    CompactMesh torus = makeTorus(6, 5);
    MeshUV* uv = torus.allocUVArray();
    MeshNormal* n = torus.allocNormalArray();
    for (int v = 0; v < torus.getNumVertices(); ++v) {
        uv[v] = MeshUV(float(v), -float(v));
        n[v] = MeshNormal(0.0f, 0.0f, float(v));
    }
    CompactMesh const after = cutCopy(torus);
    ASSERT_GT(after.getNumVertices(), torus.getNumVertices());
    for (int v = 0; v < after.getNumVertices(); ++v) {
        int const o = originOf(after, v);
        EXPECT_EQ(after.getUVs()[v], MeshUV(float(o), -float(o)));
        EXPECT_EQ(after.getNormals()[v].z, float(o));
    }
}

TEST(CutSurface, BrokenMeshesEndAndKeepTheirTriangles) {
    // Non-orientable, a fin of three triangles on one edge, two fans sharing a vertex, a triangle
    // reversed against its neighbours: the walks stay bounded and nothing is lost.
    std::vector<std::pair<char const*, CompactMesh>> cases;
    cases.emplace_back("moebius", moebius(8));
    cases.emplace_back("fin", makeMesh(5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}));
    cases.emplace_back("bow tie", makeMesh(5, {{0, 1, 2}, {0, 3, 4}}));
    CompactMesh flipped = makeGrid(3, 3);
    std::swap(flipped.getTriangles()[4][1], flipped.getTriangles()[4][2]);
    cases.emplace_back("reversed triangle", flipped);
    for (auto& [name, mesh] : cases) {
        SCOPED_TRACE(name);
        CompactMesh before = mesh;
        tagOrigins(before);
        CompactMesh const after = cutCopy(mesh);
        expectSameSurface(before, after);
    }
}

TEST(CutSurface, RefusesCornersOutsideTheVertices) {
    CompactMesh m = makeMesh(3, {{0, 1, 2}, {0, 2, 7}});
    CompactMesh const before = m;
    repairtest::NoticeLog notices(m);
    EXPECT_FALSE(cutSurface().makeDisk(m));
    EXPECT_EQ(notices.count, 0);
    EXPECT_EQ(m.getNumVertices(), 3);
    EXPECT_EQ(m.getTriangles()[1], before.getTriangles()[1]);
}

TEST(CutSurface, SequencingMovesEveryItemOnceAndWalksJoin) {
    CompactMesh torus = makeTorus(10, 6);
    MeshAdjTris adj;
    meshAdjTris(torus, adj);
    cutSurface cs;
    Itinerary cut, out;
    cs.findUnresolvedBoundary(cut, torus.getTriangles(), torus.getNumTriangles(), adj);
    std::size_t const n = cut.size();
    // A closed surface: every cut edge appears from both sides.
    EXPECT_EQ(n % 2, 0u);
    cs.sequenceEdges(cut, out, torus.getTriangles(), adj);
    EXPECT_TRUE(cut.empty());
    ASSERT_EQ(out.size(), n);
    int joins = 0;
    for (auto it = out.begin(), next = std::next(it); next != out.end(); ++it, ++next) joins += it->to == next->from;
    // Walks break only where the cut graph forces a new start: most steps join.
    EXPECT_GT(joins, int(n) / 2);
}

TEST(CutSurface, FanSortingOrdersClosedAndOpenFans) {
    cutSurface cs;
    // The octahedron's vertex 4 (closed fan) and the middle of a grid's lower edge (open fan, the
    // table order starting inside the fan).
    struct Case {
        CompactMesh mesh;
        int v;
        bool closed;
    };
    std::vector<Case> cases{{makeOctahedron(), 4, true}, {makeGrid(2, 1), 1, false}, {makeGrid(2, 2), 4, true}};
    for (Case& c : cases) {
        MeshAdjTris adj;
        meshAdjTris(c.mesh, adj);
        std::vector<int> fan(adj.triIndices(c.v), adj.triIndices(c.v) + adj.numTris(c.v));
        std::reverse(fan.begin(), fan.end());
        int const n = int(fan.size());
        cs.sortFanTriangles(c.v, n, fan.data(), c.mesh.getTriangles());
        int breaks = 0;
        for (int i = 0; i < n; ++i) {
            itineraryItem e;
            cs.getFirstCCEdge(c.mesh.getTriangles(), c.v, fan.data(), i, n, e);
            int prev[3];
            cs.orientVertices(c.v, c.mesh.getTriangles()[fan[std::size_t((i + n - 1) % n)]].v, prev);
            breaks += prev[2] != e.to;
        }
        EXPECT_EQ(breaks, c.closed ? 0 : 1) << c.v;
    }
}

TEST(CutSurface, SingleCurveThroughTheMiddleOpensASlit) {
    // A path along the middle row of a 4 x 4 grid: from inner vertex to inner vertex a slit (its
    // one inner vertex copied, a second loop); from edge to edge two pieces.
    struct Case {
        int from, to;
        int copies, components, loops;
    };
    for (Case c : {Case{1, 3, 1, 1, 2}, Case{0, 4, 5, 2, 2}}) {
        CompactMesh grid = makeGrid(4, 4);
        tagOrigins(grid);
        CompactMesh const before = grid;
        MeshAdjTris adj;
        meshAdjTris(grid, adj);
        Itinerary path;
        for (int i = c.from; i < c.to; ++i) path.emplace_back(-1, -1, gridVertex(4, i, 2), gridVertex(4, i + 1, 2));
        SimpleMeshCache cache;
        EXPECT_EQ(cutSurface().processSingleCurveCut(path, grid.getTriangles(), adj, grid, cache), c.copies);
        expectSameSurface(before, grid);
        Topology const t = topologyOf(grid);
        EXPECT_EQ(t.components, c.components) << c.from;
        EXPECT_EQ(t.loops, c.loops) << c.from;
    }
}

TEST(CutSurface, FixedPathFromVertexZeroDoesNotTurnBack) {
    CompactMesh grid = makeGrid(3, 3);
    SimpleMeshCache cache;
    Itinerary path;
    cutSurface().makeSingleCurveCut(path, grid, cache);
    ASSERT_EQ(path.size(), 4u);
    std::set<int> seen{0};
    int at = 0;
    for (itineraryItem const& e : path) {
        EXPECT_EQ(e.from, at);
        EXPECT_EQ(e.triangle, e.from);
        EXPECT_TRUE(seen.insert(e.to).second);
        at = e.to;
    }
}

TEST(CutSurface, PruningKeepsOnlyWhatADiskNeeds) {
    CompactMesh sphere;
    ASSERT_TRUE(constructSphere({0, 0, 0}, 1.0f, 4, sphere));
    CompactMesh tet = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    struct Case {
        char const* name;
        CompactMesh mesh;
        // What the cut graph's inner edges become: -1 no vertex of degree 1 (cycles only, torus),
        // 0 none left (a disk needs no inner cut), 1 one path (closed genus 0).
        int shape;
        int minimumInnerEdges;
    };
    std::vector<Case> cases{{"torus", makeTorus(16, 10), -1, 2},
                            {"grid", makeGrid(5, 4), 0, 0},
                            {"sphere", sphere, 1, 6},
                            {"tetrahedron", tet, 1, 2}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshAdjTris adj;
        meshAdjTris(c.mesh, adj);
        cutSurface cs;
        Itinerary cut;
        cs.findUnresolvedBoundary(cut, c.mesh.getTriangles(), c.mesh.getNumTriangles(), adj);
        std::size_t const found = cut.size();
        cs.pruneCut(cut, c.mesh.getNumVertices());
        std::map<int, int> degree;
        int inner = 0;
        for (itineraryItem const& e : cut) {
            if (e.neighbour >= 0 && e.from > e.to) continue; // each inner edge once
            inner += e.neighbour >= 0;
            ++degree[e.from];
            ++degree[e.to];
        }
        int ends = 0;
        for (auto const& [v, d] : degree) ends += d == 1;
        EXPECT_GE(inner, c.minimumInnerEdges);
        if (c.shape == -1) {
            EXPECT_EQ(ends, 0);
            EXPECT_LT(cut.size(), found / 2);
        } else if (c.shape == 0) {
            EXPECT_EQ(inner, 0);
        } else {
            EXPECT_EQ(ends, 2);
            EXPECT_EQ(int(degree.size()), inner + 1); // a simple path
        }
    }
}

TEST(CutSurface, VertexMetTwiceAlongAnItineraryGetsACopy) {
    // Grid 2 x 1: triangles 0 (0,1,4), 1 (0,4,3), 2 (1,2,5), 3 (1,5,4). The itinerary 0 -> 1 -> 4
    // -> 1 meets vertex 1 twice; the second visit starts on a copy.
    CompactMesh grid = makeGrid(2, 1);
    tagOrigins(grid);
    CompactMesh const before = grid;
    Itinerary path;
    path.emplace_back(-1, 0, 0, 1);
    path.emplace_back(-1, 3, 1, 4);
    path.emplace_back(-1, 3, 4, 1);
    path.emplace_back(-1, 2, 1, 2);
    EXPECT_EQ(cutSurface().updateVertReferences(path, grid.getTriangles(), grid), 1);
    ASSERT_EQ(grid.getNumVertices(), 7);
    auto it = path.begin();
    EXPECT_EQ(std::next(it, 2)->newTo, 6);
    EXPECT_EQ(std::next(it, 3)->newFrom, 6);
    EXPECT_EQ(grid.getTriangles()[2], MeshTriangle(6, 2, 5));
    EXPECT_EQ(grid.getTriangles()[3], MeshTriangle(6, 5, 4));
    expectSameSurface(before, grid);
}

TEST(CutSurface, EdgesOfAReversedTriangleAreCutAsBoundaries) {
    // Grid 2 x 2 with triangle 3 (an inner one of cell (1, 0)) listed the other way round: none of
    // its edges has a neighbour listing it in the opposite direction.
    CompactMesh grid = makeGrid(2, 2);
    std::swap(grid.getTriangles()[3][1], grid.getTriangles()[3][2]);
    MeshAdjTris adj;
    meshAdjTris(grid, adj);
    Itinerary cut;
    cutSurface().findUnresolvedBoundary(cut, grid.getTriangles(), grid.getNumTriangles(), adj);
    int boundaryItems = 0;
    for (itineraryItem const& e : cut) boundaryItems += e.triangle == 3 && e.neighbour == -1;
    EXPECT_EQ(boundaryItems, 3);
    for (itineraryItem const& e : cut) EXPECT_NE(e.neighbour, 3);
}
