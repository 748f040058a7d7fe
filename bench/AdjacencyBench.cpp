// Adjacency tables and components of a generated mesh of 1,000,000 triangles: once in grid order
// (neighbouring triangles close together in memory) and once with vertices renumbered and
// triangles reordered at random (every lookup a cache miss).

#include <benchmark/benchmark.h>

#include "BenchMeshes.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshComponents.h"

using namespace vxGeom;

namespace {

// Times each table builder and the component search on one of two meshes picked by the benchmark
// argument. A benchmark fetches its mesh, and any input table it needs, before the timed loop,
// then repeats one call inside it and reports through label(). Meshes and input tables are
// function-level statics shared by all the benchmarks, so they are built once, on first use, and
// must not be modified.
CompactMesh const& mesh(benchmark::State const& state) {
    static CompactMesh const grid = benchmeshes::makeGrid();
    // shuffled() takes its mesh by value, so grid keeps its order; its fixed default seed gives
    // the same shuffle in every run.
    static CompactMesh const shuffled = benchmeshes::shuffled(grid);
    return state.range(0) == 0 ? grid : shuffled;
}

// Caches by address, which works because mesh() returns the same two static objects for the whole
// run.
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
    // Reported as triangles per second: 10 iterations over 1,000,000 triangles count as 10,000,000
    // items. Call it after the loop, when the iteration count is final.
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
    // Fetched before the loop, so building this input is not timed.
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

// Argument 0 selects the grid order, 1 the shuffled mesh.
BENCHMARK(BM_MeshAdjTris)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshAdjVertices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshTriAdjTris)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshComponents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
