// Adjacency tables against straightforward references (on sound, shuffled and messy meshes),
// their debug lines, hand-checked small cases, fan ordering and the triangle across a side.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using namespace compacttest;

namespace {

using Lists = std::vector<std::vector<int>>;

::testing::AssertionResult matches(std::string const& text, std::string const& pattern) {
    if (std::regex_match(text, std::regex(pattern))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "debug text: \"" << text << "\" against /" << pattern << "/";
}

std::string const seconds = "[0-9]+\\.[0-9]{6}";

Lists lists(MeshAdjTris const& t) {
    Lists out(static_cast<std::size_t>(t.numVertices()));
    for (int v = 0; v < t.numVertices(); ++v)
        out[static_cast<std::size_t>(v)].assign(t.triIndices(v), t.triIndices(v) + t.numTris(v));
    return out;
}

Lists lists(MeshTriAdjTris const& t) {
    Lists out(static_cast<std::size_t>(t.numTriangles()));
    for (int i = 0; i < t.numTriangles(); ++i)
        out[static_cast<std::size_t>(i)].assign(t.triIndices(i), t.triIndices(i) + t.numTris(i));
    return out;
}

Lists lists(MeshAdjVertices const& t) {
    Lists out(static_cast<std::size_t>(t.numVertices()));
    for (int v = 0; v < t.numVertices(); ++v)
        out[static_cast<std::size_t>(v)].assign(t.neighbours(v), t.neighbours(v) + t.numNeighbours(v));
    return out;
}

// Vertex to triangles: every corner of every triangle in order.
Lists referenceAdjTris(CompactMesh const& m) {
    Lists out(static_cast<std::size_t>(m.getNumVertices()));
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int c = 0; c < 3; ++c) {
            int const v = m.getTriangles()[t][c];
            if (v >= 0 && v < m.getNumVertices()) out[static_cast<std::size_t>(v)].push_back(t);
        }
    return out;
}

// Vertex to neighbours in order of first appearance over the triangles of the vertex.
Lists referenceAdjVertices(CompactMesh const& m) {
    Lists const tris = referenceAdjTris(m);
    Lists out(tris.size());
    for (std::size_t v = 0; v < tris.size(); ++v)
        for (int t : tris[v])
            for (int c = 0; c < 3; ++c) {
                int const w = m.getTriangles()[t][c];
                auto& l = out[v];
                if (w != static_cast<int>(v) && w >= 0 && w < m.getNumVertices() &&
                    std::find(l.begin(), l.end(), w) == l.end())
                    l.push_back(w);
            }
    return out;
}

// Triangle to triangles through an ordered multimap from the undirected side to the triangle.
Lists referenceTriAdjTris(CompactMesh const& m) {
    std::multimap<std::pair<int, int>, int> sides;
    auto key = [&](int t, int s) {
        int a = m.getTriangles()[t][s], b = m.getTriangles()[t][(s + 1) % 3];
        return std::make_pair(std::min(a, b), std::max(a, b));
    };
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int s = 0; s < 3; ++s) sides.emplace(key(t, s), t);
    Lists out(static_cast<std::size_t>(m.getNumTriangles()));
    for (int t = 0; t < m.getNumTriangles(); ++t)
        for (int s = 0; s < 3; ++s) {
            auto const range = sides.equal_range(key(t, s));
            for (auto it = range.first; it != range.second; ++it)
                if (it->second != t) out[static_cast<std::size_t>(t)].push_back(it->second);
        }
    return out;
}

// Random triangles on a few vertices: repeated corners, fins and sides shared by many triangles.
CompactMesh makeMessy(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Tri> tris;
    for (int k = 0; k < 60; ++k) tris.push_back({int(rng() % 9), int(rng() % 9), int(rng() % 9)});
    return makeMesh(10, tris);
}

struct Fixture {
    char const* name;
    std::function<CompactMesh()> make;
};

std::vector<Fixture> fixtures() {
    return {
        {"no triangles", [] { return makeMesh(3, {}); }},
        {"grid", [] { return makeGrid(5, 4); }},
        {"grid with hole", [] { return makeGridWithHole(); }},
        {"octahedron", [] { return makeOctahedron(); }},
        {"shuffled grid", [] { return shuffled(makeGrid(6, 5), 7); }},
        {"two pieces and isolated vertices",
         [] { return concatenate(makeMesh(2, {}), concatenate(makeOctahedron(), makeGrid(2, 2))); }},
        {"messy", [] { return makeMessy(3); }},
        {"messy 2", [] { return makeMessy(11); }},
    };
}

} // namespace

// The three tables equal their references on every fixture; the neighbour blocks are laid out
// one after another in vertex order with the largest count recorded; the sets hold exactly the
// members written (no slack when triangles repeat a corner).
TEST(AdjacencyTables, MatchReferences) {
    for (Fixture const& f : fixtures()) {
        SCOPED_TRACE(f.name);
        CompactMesh const mesh = f.make();
        MeshAdjTris adjTris;
        meshAdjTris(mesh, adjTris);
        EXPECT_EQ(adjTris.numVertices(), mesh.getNumVertices());
        EXPECT_EQ(lists(adjTris), referenceAdjTris(mesh));

        MeshAdjVertices adjVertices;
        meshAdjVertices(mesh, adjTris, adjVertices);
        Lists const neighbours = referenceAdjVertices(mesh);
        EXPECT_EQ(lists(adjVertices), neighbours);
        int offset = 0;
        int largest = 0;
        for (int v = 0; v < adjVertices.numVertices(); ++v) {
            EXPECT_EQ(adjVertices.getOffsets()[v], offset) << "vertex " << v;
            int const k = static_cast<int>(neighbours[static_cast<std::size_t>(v)].size());
            offset += 1 + k;
            largest = std::max(largest, k);
        }
        EXPECT_EQ(adjVertices.maxCount(), largest);

        MeshTriAdjTris triAdjTris;
        meshTriAdjTris(mesh, triAdjTris);
        Lists const across = referenceTriAdjTris(mesh);
        EXPECT_EQ(lists(triAdjTris), across);
        std::size_t total = 0;
        for (auto const& l : across) total += l.size();
        EXPECT_EQ(static_cast<std::size_t>(triAdjTris.getSets().numMembers()), total);
    }
}

// Each builder prints its line, also for a mesh without triangles.
TEST(AdjacencyTables, DebugLines) {
    for (CompactMesh const& mesh : {makeMesh(3, {}), makeGrid(2, 1)}) {
        std::string const v = std::to_string(mesh.getNumVertices()), t = std::to_string(mesh.getNumTriangles());
        vxOS::DebugCapture capture(debugChannel());
        MeshAdjTris adjTris;
        meshAdjTris(mesh, adjTris);
        EXPECT_TRUE(matches(capture.text(), "MeshAdjTris: " + v + " vertices " + t + " triangles " + seconds + "\n"));
        capture.clear();
        MeshAdjVertices adjVertices;
        meshAdjVertices(mesh, adjTris, adjVertices);
        EXPECT_TRUE(
            matches(capture.text(), "MeshAdjVertices: " + v + " vertices, " + t + " triangles: " + seconds + " s\n"));
        capture.clear();
        MeshTriAdjTris triAdjTris;
        meshTriAdjTris(mesh, triAdjTris);
        EXPECT_TRUE(
            matches(capture.text(), "MeshTriAdjTris: " + v + " vertices " + t + " triangles " + seconds + "\n"));
    }
}

// Small cases by hand: an isolated vertex, two triangles on a side, a fin, a triangle that uses a
// vertex twice; and a rebuild replaces the old content.
TEST(AdjacencyTables, SmallCases) {
    // 0-1 shared by triangles 0 and 1; triangle 2 on 0-1 too (a fin); vertex 5 isolated; triangle
    // 3 uses vertex 4 twice.
    CompactMesh const mesh = makeMesh(6, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {4, 2, 4}});
    MeshAdjTris adjTris;
    meshAdjTris(mesh, adjTris);
    EXPECT_EQ(lists(adjTris), (Lists{{0, 1, 2}, {0, 1, 2}, {0, 3}, {1}, {2, 3, 3}, {}}));

    MeshAdjVertices adjVertices;
    meshAdjVertices(mesh, adjTris, adjVertices);
    EXPECT_EQ(lists(adjVertices), (Lists{{1, 2, 3, 4}, {0, 2, 3, 4}, {0, 1, 4}, {1, 0}, {0, 1, 2}, {}}));
    EXPECT_EQ(adjVertices.block(5)[0], 0);

    MeshTriAdjTris triAdjTris;
    meshTriAdjTris(mesh, triAdjTris);
    // Only the fin on 0-1 links triangles; triangle 3's sides 4-2 and 2-4 (one pair twice) and
    // 4-4 are its own.
    EXPECT_EQ(lists(triAdjTris), (Lists{{1, 2}, {0, 2}, {0, 1}, {}}));

    // Two triangles sharing two sides list each other twice; a rebuild drops the old tables.
    CompactMesh const folded = makeMesh(3, {{0, 1, 2}, {1, 0, 2}});
    meshAdjTris(folded, adjTris);
    meshTriAdjTris(folded, triAdjTris);
    EXPECT_EQ(lists(adjTris), (Lists{{0, 1}, {0, 1}, {0, 1}}));
    EXPECT_EQ(lists(triAdjTris), (Lists{{1, 1, 1}, {0, 0, 0}}));
}

// Corners naming vertices outside the mesh are left out of every table, without a crash.
TEST(AdjacencyTables, CornersOutsideTheMeshAreIgnored) {
    CompactMesh const mesh = makeMesh(4, {{0, 1, 2}, {2, 1, 99}, {0, 2, 3}, {-5, 3, 2}});
    MeshAdjTris adjTris;
    meshAdjTris(mesh, adjTris);
    EXPECT_EQ(lists(adjTris), (Lists{{0, 2}, {0, 1}, {0, 1, 2, 3}, {2, 3}}));
    MeshAdjVertices adjVertices;
    meshAdjVertices(mesh, adjTris, adjVertices);
    EXPECT_EQ(lists(adjVertices), (Lists{{1, 2, 3}, {0, 2}, {0, 1, 3}, {0, 2}}));
    MeshTriAdjTris triAdjTris;
    meshTriAdjTris(mesh, triAdjTris);
    EXPECT_EQ(lists(triAdjTris), (Lists{{1, 2}, {0}, {0, 3}, {2}}));
}

// An inner vertex's triangles given in any order come out as one turn about the vertex, starting
// with the first given triangle; a boundary vertex whose first triangle is inside its fan gets a
// broken fan.
TEST(AdjacencyTables, SortAdjTrisOrdersAFan) {
    CompactMesh const mesh = makeOctahedron();
    MeshTriangle const* tris = mesh.getTriangles();
    MeshAdjTris adjTris;
    meshAdjTris(mesh, adjTris);
    int const vertex = 0;
    std::vector<int> given(adjTris.triIndices(vertex), adjTris.triIndices(vertex) + adjTris.numTris(vertex));
    ASSERT_EQ(given.size(), 4u);
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round) {
        std::shuffle(given.begin(), given.end(), rng);
        std::vector<int> out;
        sortAdjTris(vertex, 4, given.data(), tris, out);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0], given[0]);
        EXPECT_TRUE(std::is_permutation(out.begin(), out.end(), given.begin()));
        // Each triangle's corner after the vertex is the corner before it in the next triangle.
        for (std::size_t i = 0; i < 4; ++i) {
            MeshTriangle const& a = tris[out[i]];
            MeshTriangle const& b = tris[out[(i + 1) % 4]];
            int ca = 0, cb = 0;
            while (a[ca] != vertex) ++ca;
            while (b[cb] != vertex) ++cb;
            EXPECT_EQ(b[(cb + 1) % 3], a[(ca + 2) % 3]) << "round " << round << " step " << i;
        }
    }

    // Boundary vertex 1 of a 2 by 1 grid lies in triangles 0 (0,1,4), 2 (1,2,5) and 3 (1,5,4):
    // the fan runs 2 -> 3 -> 0. Starting from 3 finds 0 next, then nothing follows 0: 2 stays last.
    CompactMesh const grid = makeGrid(2, 1);
    int const fan[] = {3, 2, 0};
    std::vector<int> out;
    sortAdjTris(1, 3, fan, grid.getTriangles(), out);
    EXPECT_EQ(out, (std::vector<int>{3, 0, 2}));
    int const whole[] = {2, 0, 3};
    sortAdjTris(1, 3, whole, grid.getTriangles(), out);
    EXPECT_EQ(out, (std::vector<int>{2, 3, 0}));
    sortAdjTris(1, 0, whole, grid.getTriangles(), out);
    EXPECT_TRUE(out.empty());
}

// The triangle across a side, table-driven; a boundary side or a bad corner answers false with
// corner -1 and the triangle output untouched.
TEST(AdjacencyTables, SharedEdgeAdjacentTriangle) {
    // 2 by 1 grid: triangles 0 (0,1,4), 1 (0,4,3), 2 (1,2,5), 3 (1,5,4).
    CompactMesh const mesh = makeGrid(2, 1);
    MeshAdjTris adjTris;
    meshAdjTris(mesh, adjTris);
    struct Case {
        int tri, corner;
        bool found;
        int otherTri, otherCorner;
    };
    Case const cases[] = {
        {0, 1, true, 3, 2},    // side 1-4, held by triangle 3 at corner 2 (vertex 4)
        {0, 2, true, 1, 0},    // side 4-0: triangle 1 holds 0 at corner 0
        {3, 0, true, 2, 2},    // side 1-5: triangle 2 holds 5 at corner 2
        {0, 0, false, 77, -1}, // side 0-1 lies on the boundary
        {1, 1, false, 77, -1}, // side 4-3 on the boundary
        {0, 3, false, 77, -1}, // no such corner
        {0, -1, false, 77, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "triangle " << c.tri << " corner " << c.corner);
        int otherTri = 77, otherCorner = 42;
        EXPECT_EQ(getSharedEdgeAdjacentTriangle(c.tri, c.corner, mesh.getTriangles(), adjTris, otherTri, otherCorner),
                  c.found);
        EXPECT_EQ(otherTri, c.otherTri);
        EXPECT_EQ(otherCorner, c.otherCorner);
    }
}
