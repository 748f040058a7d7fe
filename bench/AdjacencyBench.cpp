// Adjacency tables and components of a generated mesh of 1,000,000 triangles: once in grid order
// (neighbouring triangles close together in memory) and once with vertices renumbered and
// triangles reordered at random (every lookup a cache miss).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshComponents.h"

using namespace vxGeom;

namespace {

// A grid of 1000 x 500 cells, two triangles per cell: 501,501 vertices, 1,000,000 triangles.
CompactMesh makeGrid() {
    int const nx = 1000, ny = 500;
    CompactMesh m((nx + 1) * (ny + 1), 2 * nx * ny);
    MeshVertex* v = m.getVertices();
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) v[j * (nx + 1) + i] = {float(i), float(j), 0.0f};
    MeshTriangle* t = m.getTriangles();
    int k = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int const a = j * (nx + 1) + i, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            t[k++] = {a, b, c};
            t[k++] = {a, c, d};
        }
    return m;
}

CompactMesh makeShuffled() {
    CompactMesh m = makeGrid();
    std::mt19937 rng(12345);
    std::vector<int> perm(static_cast<std::size_t>(m.getNumVertices()));
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<MeshVertex> positions(m.getVertices(), m.getVertices() + m.getNumVertices());
    for (int v = 0; v < m.getNumVertices(); ++v)
        m.getVertices()[perm[static_cast<std::size_t>(v)]] = positions[static_cast<std::size_t>(v)];
    MeshTriangle* t = m.getTriangles();
    for (int i = 0; i < m.getNumTriangles(); ++i)
        for (int c = 0; c < 3; ++c) t[i][c] = perm[static_cast<std::size_t>(t[i][c])];
    std::shuffle(t, t + m.getNumTriangles(), rng);
    return m;
}

CompactMesh const& mesh(benchmark::State const& state) {
    static CompactMesh const grid = makeGrid();
    static CompactMesh const shuffled = makeShuffled();
    return state.range(0) == 0 ? grid : shuffled;
}

MeshAdjTris const& adjTrisOf(CompactMesh const& m) {
    static CompactMesh const* owner[2] = {nullptr, nullptr};
    static MeshAdjTris tables[2];
    for (int k = 0; k < 2; ++k) {
        if (owner[k] == &m) return tables[k];
        if (!owner[k]) {
            owner[k] = &m;
            meshAdjTris(m, tables[k]);
            return tables[k];
        }
    }
    return tables[0];
}

void label(benchmark::State& state, CompactMesh const& m) {
    state.SetLabel(state.range(0) == 0 ? "grid order" : "shuffled");
    state.counters["triangles"] = m.getNumTriangles();
    state.SetItemsProcessed(state.iterations() * m.getNumTriangles());
}

void BM_MeshAdjTris(benchmark::State& state) {
    CompactMesh const& m = mesh(state);
    MeshAdjTris table;
    for (auto _ : state) {
        meshAdjTris(m, table);
        benchmark::DoNotOptimize(table.numTris(0));
    }
    label(state, m);
}

void BM_MeshAdjVertices(benchmark::State& state) {
    CompactMesh const& m = mesh(state);
    MeshAdjTris const& adjTris = adjTrisOf(m);
    MeshAdjVertices table;
    for (auto _ : state) {
        meshAdjVertices(m, adjTris, table);
        benchmark::DoNotOptimize(table.maxCount());
    }
    label(state, m);
}

void BM_MeshTriAdjTris(benchmark::State& state) {
    CompactMesh const& m = mesh(state);
    MeshTriAdjTris table;
    for (auto _ : state) {
        meshTriAdjTris(m, table);
        benchmark::DoNotOptimize(table.numTris(0));
    }
    label(state, m);
}

void BM_MeshComponents(benchmark::State& state) {
    CompactMesh const& m = mesh(state);
    MeshAdjTris const& adjTris = adjTrisOf(m);
    Array<int> vertexComponent;
    for (auto _ : state) benchmark::DoNotOptimize(meshComponents(m, adjTris, &vertexComponent));
    label(state, m);
}

} // namespace

BENCHMARK(BM_MeshAdjTris)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshAdjVertices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshTriAdjTris)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshComponents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
