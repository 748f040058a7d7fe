// Boundary loops of whole meshes and of subsets, the three walk helpers, and the int / 16-bit
// sequence conversions.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshBoundary.h"
#include "formwork/topology/MeshComponents.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using namespace compacttest;

namespace {

using Loops = std::vector<std::vector<int>>;

Loops loopsOf(MeshBoundaries const& b) {
    Loops out;
    for (int i = 0; i < b.size(); ++i) out.emplace_back(b.getStart(i), b.getEnd(i));
    return out;
}

struct Tables {
    MeshAdjTris adjTris;
    MeshAdjVertices adjVertices;
    explicit Tables(CompactMesh const& m) {
        vxOS::DebugCapture quiet(debugChannel());
        meshAdjTris(m, adjTris);
        meshAdjVertices(m, adjTris, adjVertices);
    }
};

Loops boundaryLoops(CompactMesh const& m) {
    Tables const t(m);
    MeshBoundaries b;
    meshComputeBoundary(m, t.adjTris, t.adjVertices, b);
    return loopsOf(b);
}

vx::Reference<MeshSubset> subsetOf(std::vector<int> const& vertices, std::vector<int> const& triangles) {
    auto s = vx::makeReference<MeshSubset>();
    s->setVertices(vertices.data(), static_cast<int>(vertices.size()));
    s->setTriangles(triangles.data(), static_cast<int>(triangles.size()));
    return s;
}

} // namespace

TEST(MeshBoundary, FindAndHasEdge) {
    MeshTriangle const t(4, 7, 9);
    struct Case {
        int v, expected;
    };
    for (Case const c : {Case{4, 7}, Case{7, 9}, Case{9, 4}, Case{5, -1}})
        EXPECT_EQ(Boundary::findEdge(c.v, t), c.expected) << c.v;

    CompactMesh const square = makeMesh(4, {{0, 1, 2}, {0, 2, 3}});
    Tables const tables(square);
    EXPECT_TRUE(Boundary::hasEdge(square, tables.adjTris, 0, 1));
    EXPECT_TRUE(Boundary::hasEdge(square, tables.adjTris, 2, 0));
    EXPECT_TRUE(Boundary::hasEdge(square, tables.adjTris, 0, 2));
    EXPECT_FALSE(Boundary::hasEdge(square, tables.adjTris, 1, 0));
    EXPECT_FALSE(Boundary::hasEdge(square, tables.adjTris, 1, 3));

    // From 0 the side 0->1 is a boundary side; 0->2 is shared. From the inner vertex of a grid
    // nothing leaves on the boundary.
    int next = -7;
    EXPECT_TRUE(Boundary::walkBoundary(0, next, square, tables.adjTris, tables.adjVertices));
    EXPECT_EQ(next, 1);
    CompactMesh const grid = makeGrid(2, 2);
    Tables const gridTables(grid);
    next = -7;
    EXPECT_FALSE(Boundary::walkBoundary(4, next, grid, gridTables.adjTris, gridTables.adjVertices));
    EXPECT_NE(next, -7);
}

// The loops of whole meshes, table-driven.
TEST(MeshBoundary, LoopsOfMeshes) {
    struct Case {
        char const* name;
        std::function<CompactMesh()> make;
        Loops expected;
    };
    Case const cases[] = {
        {"closed octahedron", [] { return makeOctahedron(); }, {}},
        {"no triangles", [] { return makeMesh(3, {}); }, {}},
        {"single triangle",
         [] {
             return makeMesh(3, {{0, 1, 2}});
         },
         {{0, 1, 2}}},
        {"square of two triangles",
         [] {
             return makeMesh(4, {{0, 1, 2}, {0, 2, 3}});
         },
         {{0, 1, 2, 3}}},
        // Outer loop first (it holds vertex 0), then the hole from its lowest vertex, running the
        // other way round.
        {"grid with a hole",
         [] { return makeGridWithHole(); },
         {{0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4}, {5, 9, 10, 6}}},
        {"two pieces",
         [] {
             return concatenate(makeGrid(1, 1), makeMesh(3, {{0, 1, 2}}));
         },
         {{0, 1, 3, 2}, {4, 5, 6}}},
        // Two triangles meeting at vertex 2: the second loop to reach 2 stops short of it.
        {"bow tie",
         [] {
             return makeMesh(5, {{0, 1, 2}, {2, 3, 4}});
         },
         {{0, 1, 2}, {3, 4}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundaryLoops(c.make()), c.expected);
    }
}

// The loops replace what the boundaries held; their user data stays; the starts are those of the
// new loops.
TEST(MeshBoundary, ReplacesOldLoopsAndKeepsUserData) {
    MeshBoundaries b;
    b.sequence = MeshSequence(std::vector<std::vector<int>>{{9, 9}, {8}, {7, 7, 7}});
    b.sequence.userData.push_back(42);
    (void)b.sequence.getStarts();
    CompactMesh const mesh = makeGridWithHole();
    Tables const t(mesh);
    meshComputeBoundary(mesh, t.adjTris, t.adjVertices, b);
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b.getLength(0), 12);
    EXPECT_EQ(b.getStart(1), b.sequence.indices.data() + 12);
    EXPECT_EQ(*b.getStart(1), 5);
    ASSERT_EQ(b.sequence.userData.size(), 1);
    EXPECT_EQ(b.sequence.userData[0], 42);

    CompactMesh const closed = makeOctahedron();
    Tables const ct(closed);
    meshComputeBoundary(closed, ct.adjTris, ct.adjVertices, b);
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.sequence.numIndices(), 0);
}

// A subset of every triangle gives the mesh's loops, each started where the subset's vertex order
// first meets it.
TEST(MeshBoundary, SubsetOfEveryTriangle) {
    CompactMesh const mesh = makeGridWithHole();
    Tables const t(mesh);
    std::vector<int> vertices, triangles;
    for (int v = mesh.getNumVertices() - 1; v >= 0; --v) vertices.push_back(v);
    for (int i = 0; i < mesh.getNumTriangles(); ++i) triangles.push_back(i);
    vx::list<vx::Reference<MeshSubset>> subsets{subsetOf(vertices, triangles)};
    Remap triangleSubset;
    ArrayOfSets vertexSubsets;
    meshTriSubsetMembership(mesh, subsets, triangleSubset);
    meshVertSubsetMembership(mesh, subsets, vertexSubsets);
    MeshBoundaries b;
    meshComputeSubsetBoundary(mesh, *subsets.front(), 0, t.adjTris, t.adjVertices, vertexSubsets, triangleSubset, b);
    EXPECT_EQ(loopsOf(b), (Loops{{15, 14, 13, 12, 8, 4, 0, 1, 2, 3, 7, 11}, {10, 6, 5, 9}}));
}

// Two subsets side by side: each loop runs along the cut, whose vertices lie in both subsets, and
// only over the subset's own triangles.
TEST(MeshBoundary, SubsetsSideBySide) {
    CompactMesh const mesh = makeGrid(4, 2); // vertex (i, j) = 5 j + i; cells row by row
    Tables const t(mesh);
    std::vector<int> leftTris, rightTris;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) {
            int const cell = j * 4 + i;
            auto& side = i < 2 ? leftTris : rightTris;
            side.push_back(2 * cell);
            side.push_back(2 * cell + 1);
        }
    std::vector<int> leftVerts{0, 1, 2, 5, 6, 7, 10, 11, 12}, rightVerts{2, 3, 4, 7, 8, 9, 12, 13, 14};
    vx::list<vx::Reference<MeshSubset>> subsets{subsetOf(leftVerts, leftTris), subsetOf(rightVerts, rightTris)};
    Remap triangleSubset;
    ArrayOfSets vertexSubsets;
    meshTriSubsetMembership(mesh, subsets, triangleSubset);
    meshVertSubsetMembership(mesh, subsets, vertexSubsets);

    MeshBoundaries b;
    meshComputeSubsetBoundary(mesh, *subsets.front(), 0, t.adjTris, t.adjVertices, vertexSubsets, triangleSubset, b);
    EXPECT_EQ(loopsOf(b), (Loops{{0, 1, 2, 7, 12, 11, 10, 5}}));
    meshComputeSubsetBoundary(mesh, *subsets.back(), 1, t.adjTris, t.adjVertices, vertexSubsets, triangleSubset, b);
    EXPECT_EQ(loopsOf(b), (Loops{{2, 3, 4, 9, 14, 13, 12, 7}}));
    // A subset index no triangle maps to has no loops.
    meshComputeSubsetBoundary(mesh, *subsets.back(), 5, t.adjTris, t.adjVertices, vertexSubsets, triangleSubset, b);
    EXPECT_EQ(b.size(), 0);
}

// int and 16-bit sequences convert both ways with their starts recomputed; an index that does
// not fit or lengths that do not match the indices refuse the conversion and change nothing.
TEST(MeshBoundary, SequenceConversions) {
    MeshSequence wide(std::vector<std::vector<int>>{{0, 65535, 3}, {}, {7, 8}});
    wide.userData.push_back(5);
    MeshSequenceShort narrow;
    ASSERT_TRUE(sequenceToShort(wide, narrow));
    ASSERT_EQ(narrow.size(), 3);
    EXPECT_EQ(narrow.numIndices(), 5);
    EXPECT_EQ(narrow.getSequence(0)[1], 65535);
    EXPECT_EQ(narrow.getStarts()[2], narrow.indices.data() + 3);
    EXPECT_EQ(narrow.getLength(1), 0);
    ASSERT_EQ(narrow.userData.size(), 1);

    MeshSequence back;
    ASSERT_TRUE(sequenceFromShort(narrow, back));
    EXPECT_TRUE(back == wide);
    EXPECT_EQ(back.getSequence(2)[0], 7);

    MeshSequenceShort const before = narrow;
    for (int bad : {65536, -1}) {
        MeshSequence tooWide(std::vector<std::vector<int>>{{1, bad}});
        EXPECT_FALSE(sequenceToShort(tooWide, narrow)) << bad;
        EXPECT_TRUE(narrow == before);
    }
    MeshSequence broken(std::vector<std::vector<int>>{{1, 2, 3}});
    broken.lengths[0] = 4;
    EXPECT_FALSE(sequenceToShort(broken, narrow));
    EXPECT_TRUE(narrow == before);
    MeshSequenceShort brokenShort = narrow;
    brokenShort.lengths[1] = -1;
    EXPECT_FALSE(sequenceFromShort(brokenShort, back));
    EXPECT_TRUE(back == wide);
}
