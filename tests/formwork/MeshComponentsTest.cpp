// Components of indexed and half-edge meshes, edge lines through valence-4 vertices, subset
// membership, the mesh swap with its notices, and index-map inversion.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CompactTestMeshes.h"
#include "TopoTestMeshes.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshComponents.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using namespace compacttest;
using topotest::twinByReference;

namespace {

std::vector<int> toVector(Array<int> const& a) { return std::vector<int>(a.begin(), a.end()); }

std::vector<std::vector<int>> lists(ArrayOfSets const& s) {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < s.numSets(); ++i) out.emplace_back(s.members(i), s.members(i) + s.setSize(i));
    return out;
}

vx::Reference<MeshSubset> subsetOf(std::vector<int> const& vertices, std::vector<int> const& triangles) {
    auto s = vx::makeReference<MeshSubset>();
    s->setVertices(vertices.data(), static_cast<int>(vertices.size()));
    s->setTriangles(triangles.data(), static_cast<int>(triangles.size()));
    return s;
}

// A closed ring of nu by nv quads (a torus), twinned.
void addQuadTorus(TopoMesh& m, int nu, int nv) {
    std::vector<TopoMeshVertex> v;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) v.push_back(m.allocVertex(vxLinear::Point(i, j, 0)));
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>((j % nv) * nu + (i % nu))]; };
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) m.allocQuad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    twinByReference(m);
}

} // namespace

// Components through shared vertices, each vertex's component, and the two debug lines.
TEST(MeshComponents, CompactMeshComponents) {
    struct Case {
        char const* name;
        std::function<CompactMesh()> make;
        int components;
        std::vector<int> vertexComponent; // empty: not checked
    };
    Case const cases[] = {
        {"no triangles", [] { return makeMesh(3, {}); }, 0, {-1, -1, -1}},
        {"two triangles on one vertex",
         [] {
             return makeMesh(5, {{0, 1, 2}, {2, 3, 4}});
         },
         1,
         {0, 0, 0, 0, 0}},
        {"octahedron, isolated vertex, square",
         [] { return concatenate(makeOctahedron(), concatenate(makeMesh(1, {}), makeGrid(1, 1))); },
         2,
         {0, 0, 0, 0, 0, 0, -1, 1, 1, 1, 1}},
        // The triangle listed first decides the numbering: the square (vertices 3 .. 6) comes first.
        {"numbered by lowest triangle",
         [] {
             return makeMesh(7, {{3, 4, 6}, {0, 1, 2}, {3, 6, 5}});
         },
         2,
         {1, 1, 1, 0, 0, 0, 0}},
        {"shuffled grid with hole", [] { return shuffled(makeGridWithHole(), 9); }, 1, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh const mesh = c.make();
        MeshAdjTris adjTris;
        meshAdjTris(mesh, adjTris);
        Array<int> vertexComponent(2, 77);
        vxOS::DebugCapture capture(debugChannel());
        EXPECT_EQ(meshComponents(mesh, adjTris, &vertexComponent), c.components);
        std::regex const lines("meshComponents\\(\\): " + std::to_string(mesh.getNumTriangles()) + " triangles\n   " +
                               std::to_string(c.components) + " components: [0-9]+\\.[0-9]{6} s\n");
        EXPECT_TRUE(std::regex_match(capture.text(), lines)) << capture.text();
        EXPECT_EQ(vertexComponent.size(), mesh.getNumVertices());
        if (!c.vertexComponent.empty()) {
            EXPECT_EQ(toVector(vertexComponent), c.vertexComponent);
        }
        EXPECT_EQ(meshComponents(mesh, adjTris, nullptr), c.components);
    }
}

// Faces of a half-edge mesh are connected only through shared edges.
TEST(MeshComponents, TopoMeshComponents) {
    struct Case {
        char const* name;
        std::function<void(TopoMesh&)> build;
        int components;
    };
    Case const cases[] = {
        {"empty", [](TopoMesh&) {}, 0},
        {"two triangles on one vertex",
         [](TopoMesh& m) {
             TopoMeshVertex v[5];
             for (int i = 0; i < 5; ++i) v[i] = m.allocVertex(vxLinear::Point(i, i % 2, 0));
             m.allocTriangle(v[0], v[1], v[2]);
             m.allocTriangle(v[2], v[3], v[4]);
         },
         2},
        {"grid", [](TopoMesh& m) { topotest::addGrid(m, 4, 3, true); }, 1},
        {"untwinned grid", [](TopoMesh& m) { topotest::addGrid(m, 2, 2, false); }, 4},
        {"torus, octahedron and quad grid",
         [](TopoMesh& m) {
             topotest::addTorus(m, 8, 6, 3);
             topotest::addOctahedron(m);
             topotest::addGrid(m, 3, 2, false);
         },
         3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh mesh;
        c.build(mesh);
        if (std::string(c.name) != "untwinned grid") twinByReference(mesh);
        std::string const before = topotest::snapshot(mesh);
        vxOS::DebugCapture capture(debugChannel());
        EXPECT_EQ(meshComponents(mesh), c.components);
        EXPECT_EQ(capture.text(), "");
        EXPECT_EQ(topotest::snapshot(mesh), before);
    }
}

// A line through an inner edge of a quad grid runs from boundary to boundary in the edge's
// direction; what the vector held before stays in front.
TEST(MeshComponents, SubsetFromEdgeOnAGrid) {
    TopoMesh mesh;
    topotest::Grid const g = topotest::addGrid(mesh, 5, 4, false);
    twinByReference(mesh);

    TopoMeshEdge const row = TopoMesh::findEdge(g.at(2, 2), g.at(3, 2));
    ASSERT_TRUE(row);
    TopoMeshEdge const marker = mesh.firstEdge();
    vx::vector<TopoMeshEdge> line{marker};
    bool open = false;
    meshSubsetFromEdge(mesh, row, line, open);
    EXPECT_TRUE(open);
    ASSERT_EQ(line.size(), 6u);
    EXPECT_EQ(line[0], marker);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(line[static_cast<std::size_t>(i + 1)]->origin(), g.at(i, 2)) << i;
        EXPECT_EQ(line[static_cast<std::size_t>(i + 1)]->destination(), g.at(i + 1, 2)) << i;
    }
    EXPECT_EQ(line[3], row);

    // Downwards, from the top boundary: the line runs backward only.
    TopoMeshEdge const column = TopoMesh::findEdge(g.at(1, 4), g.at(1, 3));
    ASSERT_TRUE(column);
    line.clear();
    meshSubsetFromEdge(mesh, column, line, open);
    EXPECT_TRUE(open);
    ASSERT_EQ(line.size(), 4u);
    EXPECT_EQ(line[0], column);
    EXPECT_EQ(line[3]->destination(), g.at(1, 0));

    line.clear();
    meshSubsetFromEdge(mesh, TopoMeshEdge(), line, open);
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(open);
}

// On a closed ring of quads the line closes: every edge of the ring once, `edge` first.
TEST(MeshComponents, SubsetFromEdgeClosesOnARing) {
    TopoMesh mesh;
    addQuadTorus(mesh, 7, 5);
    TopoMeshEdge const start = mesh.firstFace()->edge();
    vx::vector<TopoMeshEdge> line;
    bool open = true;
    meshSubsetFromEdge(mesh, start, line, open);
    EXPECT_FALSE(open);
    ASSERT_EQ(line.size(), 7u);
    EXPECT_EQ(line[0], start);
    std::set<TopoMeshEdge> distinct(line.begin(), line.end());
    EXPECT_EQ(distinct.size(), 7u);
    for (std::size_t k = 0; k + 1 < line.size(); ++k) EXPECT_EQ(line[k]->destination(), line[k + 1]->origin());
}

// A line stops at 200 edges, still open; a forward walk that reaches the limit is not followed by
// a backward one.
TEST(MeshComponents, SubsetFromEdgeStopsAt200) {
    struct Case {
        int width, startColumn, firstColumn;
    };
    for (Case const c : {Case{250, 100, 50}, Case{300, 10, 10}}) {
        SCOPED_TRACE(c.width);
        TopoMesh mesh;
        topotest::Grid const g = topotest::addGrid(mesh, c.width, 2, false);
        twinByReference(mesh);
        TopoMeshEdge const edge = TopoMesh::findEdge(g.at(c.startColumn, 1), g.at(c.startColumn + 1, 1));
        vx::vector<TopoMeshEdge> line;
        bool open = false;
        meshSubsetFromEdge(mesh, edge, line, open);
        EXPECT_TRUE(open);
        ASSERT_EQ(line.size(), 200u);
        EXPECT_EQ(line.front()->origin(), g.at(c.firstColumn, 1));
        EXPECT_EQ(line.back()->destination(), g.at(c.firstColumn + 200, 1));
    }
}

// Triangle membership: later subsets win, triangles of no subset get -1 even in a reused map,
// indices outside the mesh are passed over.
TEST(MeshComponents, TriangleSubsetMembership) {
    CompactMesh const mesh = makeGrid(2, 1); // 4 triangles
    Remap remap(6, 9);
    for (int i = 0; i < 6; ++i) remap.set(i, 7);
    vx::list<vx::Reference<MeshSubset>> subsets{subsetOf({}, {0, 1}), subsetOf({}, {1, 99, -3}), subsetOf({}, {})};
    meshTriSubsetMembership(mesh, subsets, remap);
    EXPECT_EQ(remap.getDomainSize(), 4);
    EXPECT_EQ(remap.getRangeSize(), 3);
    EXPECT_EQ(std::vector<int>(remap.data(), remap.data() + 4), (std::vector<int>{0, 1, -1, -1}));
}

// Vertex membership: subsets in increasing order, a subset naming a vertex twice listed twice.
TEST(MeshComponents, VertexSubsetMembership) {
    CompactMesh const mesh = makeMesh(4, {});
    vx::list<vx::Reference<MeshSubset>> subsets{subsetOf({2, 0, 2}, {}), subsetOf({0, 3, 12}, {}), subsetOf({}, {}),
                                                subsetOf({0}, {})};
    ArrayOfSets sets(1, 5);
    meshVertSubsetMembership(mesh, subsets, sets);
    EXPECT_EQ(lists(sets), (std::vector<std::vector<int>>{{0, 1, 3}, {}, {0, 0}, {1}}));
}

namespace {

struct NoticeLog {
    struct Entry {
        PointMesh const* mesh;
        int type;
        bool hasRemap;
        unsigned flags;
        std::set<std::string> attribs;
    };
    std::vector<Entry> entries;
    void onModified(MeshModification const& m) {
        std::set<std::string> names;
        for (auto const& n : m.getModifiedAttribs()) names.insert(std::string(n.c_str()));
        entries.push_back({m.getMesh(), m.getType(), m.hasRemap(), m.getModifiedFlags(), names});
    }
};

} // namespace

// The swap exchanges the contents and sends each mesh one notice naming every vertex attribute
// of either mesh and the arrays either mesh has.
TEST(MeshComponents, SwapNotifiesBothMeshes) {
    NoticeLog log;
    CompactMesh a = makeGrid(1, 1);
    CompactMesh b = makeMesh(3, {{0, 1, 2}});
    a.allocAttributes("Temperature", 1);
    a.allocTriangleNormalArray();
    b.setNumLines(1);
    a.modifiedSignal().connect(&log, &NoticeLog::onModified);
    b.modifiedSignal().connect(&log, &NoticeLog::onModified);

    meshSwap(a, b);
    EXPECT_EQ(a.getNumTriangles(), 1);
    EXPECT_EQ(b.getNumTriangles(), 2);
    EXPECT_TRUE(b.getAttributes("Temperature"));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].mesh, &a);
    EXPECT_EQ(log.entries[1].mesh, &b);
    unsigned const flags = MeshModification::TriangleNormals | MeshModification::Lines;
    std::set<std::string> const names{"Vertices", "Temperature"};
    for (auto const& e : log.entries) {
        EXPECT_EQ(e.type, 1);
        EXPECT_FALSE(e.hasRemap);
        EXPECT_EQ(e.flags, flags);
        EXPECT_EQ(e.attribs, names);
    }

    // With itself: nothing changes, nothing is announced.
    meshSwap(a, a);
    EXPECT_EQ(log.entries.size(), 2u);
    a.modifiedSignal().removeInstance(&log);
    b.modifiedSignal().removeInstance(&log);
}

TEST(MeshComponents, InvertRemap) {
    ArrayOfSets sets;
    Remap map(7, 4);
    int const images[] = {2, -1, 0, 2, 3, -1, 0};
    for (int i = 0; i < 7; ++i) map.set(i, images[i]);
    EXPECT_TRUE(invertRemap(map, sets));
    EXPECT_EQ(lists(sets), (std::vector<std::vector<int>>{{2, 6}, {}, {0, 3}, {4}}));

    // No image at all: false, the sets as they were.
    Remap none(3, 3);
    EXPECT_FALSE(invertRemap(none, sets));
    EXPECT_EQ(sets.numSets(), 4);

    Remap empty;
    EXPECT_TRUE(invertRemap(empty, sets));
    EXPECT_EQ(sets.numSets(), 0);
    EXPECT_EQ(sets.numMembers(), 0);
}
