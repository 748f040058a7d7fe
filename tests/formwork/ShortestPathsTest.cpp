// Shortest paths along mesh edges: small exact cases and a comparison with a brute-force
// relaxation on a jittered grid.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/ShortestPaths.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using namespace compacttest;

namespace {

struct Result {
    std::vector<double> distances;
    std::vector<int> predecessors;
};

Result shortestPaths(CompactMesh const& mesh, int source, MeshAdjVertices* table = nullptr) {
    vxOS::DebugCapture quiet(debugChannel());
    MeshAdjTris adjTris;
    MeshAdjVertices adjVertices;
    meshAdjTris(mesh, adjTris);
    meshAdjVertices(mesh, adjTris, adjVertices);
    Array<double> distances(3, -1.0);
    Array<int> predecessors(1, 5);
    meshSingleSourceShortestPath(mesh, table ? *table : adjVertices, source, distances, predecessors);
    return {std::vector<double>(distances.begin(), distances.end()),
            std::vector<int>(predecessors.begin(), predecessors.end())};
}

double edgeLength(CompactMesh const& m, int a, int b) {
    return vxLinear::distance(m.getVertices()[a].asPoint(), m.getVertices()[b].asPoint());
}

} // namespace

TEST(ShortestPaths, SmallCases) {
    // A single vertex.
    Result r = shortestPaths(makeMesh(1, {}), 0);
    EXPECT_EQ(r.distances, (std::vector<double>{0.0}));
    EXPECT_EQ(r.predecessors, (std::vector<int>{-1}));

    // Three collinear vertices one unit apart (a flat triangle 0-1-2), from 0.
    r = shortestPaths(makeMesh(3, {{0, 1, 2}}), 0);
    // The side 0-2 is an edge too: 2 is reached directly at length 2, as through 1.
    EXPECT_EQ(r.distances, (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(r.predecessors[0], -1);
    EXPECT_EQ(r.predecessors[1], 0);

    // A path 0-1-2 without the side 0-2 (two triangles through far vertices): 0, 1, 2.
    CompactMesh const path =
        makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 50, 0}, {2, 50, 0}}, {{0, 1, 3}, {1, 2, 4}});
    r = shortestPaths(path, 0);
    EXPECT_EQ(r.distances[2], 2.0);
    EXPECT_EQ(r.predecessors[1], 0);
    EXPECT_EQ(r.predecessors[2], 1);

    // Two components: the one without the source is out of reach.
    CompactMesh const two = concatenate(makeGrid(1, 1), makeOctahedron());
    r = shortestPaths(two, 3);
    EXPECT_EQ(r.distances[3], 0.0);
    EXPECT_EQ(r.distances[0], std::sqrt(2.0));
    for (int v = 4; v < 10; ++v) {
        EXPECT_EQ(r.distances[static_cast<std::size_t>(v)], DBL_MAX) << v;
        EXPECT_EQ(r.predecessors[static_cast<std::size_t>(v)], -1) << v;
    }

    // A source outside the mesh: nothing is reached; an empty mesh gives empty outputs.
    r = shortestPaths(makeGrid(1, 1), 4);
    EXPECT_EQ(r.distances, (std::vector<double>(4, DBL_MAX)));
    EXPECT_EQ(r.predecessors, (std::vector<int>(4, -1)));
    r = shortestPaths(makeMesh(0, {}), 0);
    EXPECT_TRUE(r.distances.empty());
    EXPECT_TRUE(r.predecessors.empty());
}

// Vertex 3 of a unit square is two units from 0 through 1 and through 2 (no diagonal edge to 3):
// its distance is 2 and its predecessor one of the two.
TEST(ShortestPaths, EqualPaths) {
    CompactMesh const mesh =
        makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 0}}, {{0, 1, 4}, {1, 3, 4}, {0, 4, 2}, {2, 4, 3}});
    Result const r = shortestPaths(mesh, 0);
    EXPECT_EQ(r.distances[3], 2.0);
    EXPECT_TRUE(r.predecessors[3] == 1 || r.predecessors[3] == 2) << r.predecessors[3];
}

// On a jittered, shuffled grid the distances equal those of a brute-force relaxation, and every
// predecessor lies on a shortest path.
TEST(ShortestPaths, MatchesBruteForce) {
    CompactMesh mesh = shuffled(makeGridWithHole(), 4);
    CompactMesh bigger = shuffled(makeGrid(9, 7), 8);
    for (CompactMesh* m : {&mesh, &bigger}) {
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
        for (int v = 0; v < m->getNumVertices(); ++v) {
            m->getVertices()[v].x += jitter(rng);
            m->getVertices()[v].y += jitter(rng);
            m->getVertices()[v].z += jitter(rng);
        }
        int const n = m->getNumVertices();
        for (int source : {0, n / 2, n - 1}) {
            SCOPED_TRACE(source);
            Result const r = shortestPaths(*m, source);
            std::vector<double> reference(static_cast<std::size_t>(n), DBL_MAX);
            reference[static_cast<std::size_t>(source)] = 0.0;
            for (bool changed = true; changed;) {
                changed = false;
                for (int t = 0; t < m->getNumTriangles(); ++t)
                    for (int c = 0; c < 3; ++c) {
                        int const a = m->getTriangles()[t][c], b = m->getTriangles()[t][(c + 1) % 3];
                        for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
                            auto& dx = reference[static_cast<std::size_t>(x)];
                            auto const& dy = reference[static_cast<std::size_t>(y)];
                            if (dy != DBL_MAX && dy + edgeLength(*m, x, y) < dx - 1e-12) {
                                dx = dy + edgeLength(*m, x, y);
                                changed = true;
                            }
                        }
                    }
            }
            for (int v = 0; v < n; ++v) {
                double const d = r.distances[static_cast<std::size_t>(v)];
                EXPECT_NEAR(d, reference[static_cast<std::size_t>(v)], 1e-9) << v;
                int const p = r.predecessors[static_cast<std::size_t>(v)];
                if (v == source) {
                    EXPECT_EQ(p, -1);
                } else {
                    ASSERT_GE(p, 0) << v;
                    EXPECT_EQ(d, r.distances[static_cast<std::size_t>(p)] + edgeLength(*m, p, v)) << v;
                }
            }
        }
    }
}

// A neighbour table that names vertices outside the mesh, or covers fewer vertices, is read
// without a crash: such neighbours are passed over.
TEST(ShortestPaths, TableLargerOrSmallerThanTheMesh) {
    CompactMesh const big = makeGrid(3, 3);
    vxOS::DebugCapture quiet(debugChannel());
    MeshAdjTris adjTris;
    MeshAdjVertices bigTable;
    meshAdjTris(big, adjTris);
    meshAdjVertices(big, adjTris, bigTable);
    CompactMesh const small = makeGrid(1, 1);
    Result r = shortestPaths(small, 0, &bigTable);
    ASSERT_EQ(r.distances.size(), 4u);
    EXPECT_EQ(r.distances[0], 0.0);

    CompactMesh const tiny = makeMesh(1, {});
    MeshAdjTris tinyTris;
    MeshAdjVertices tinyTable;
    meshAdjTris(tiny, tinyTris);
    meshAdjVertices(tiny, tinyTris, tinyTable);
    r = shortestPaths(big, 5, &tinyTable);
    EXPECT_EQ(r.distances[5], 0.0);
    EXPECT_EQ(r.distances[0], DBL_MAX);
}
