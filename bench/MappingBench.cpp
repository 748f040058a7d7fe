// The mapping from the final quad mesh back to the input surface, on a synthetic parameterized
// flat grid of 98,000 triangles in 1,000 square cells (40 x 25 cells of 7 x 7 grid squares):
// building the cell maps from the working mesh, 10^6 queries at random points of random cells,
// and writing the mapping to a stream and reading it back.
//
//   MappingBench --benchmark_filter=Queries    items_per_second: mapLocation calls per second

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "../tests/gridlane/MappingFixtures.h"

using namespace mapfix;

namespace {

CellGrid const& grid() {
    static CellGrid const g(40, 25, 7);
    return g;
}

void Build(benchmark::State& state) {
    CellGrid const& g = grid();
    for (auto _ : state) {
        MappingImp const mapping(g.source());
        benchmark::DoNotOptimize(mapping.numCellMaps());
    }
    state.counters["triangles"] = double(g.mesh->numFaces());
}
BENCHMARK(Build)->Unit(benchmark::kMillisecond);

void Queries(benchmark::State& state) {
    MappingImp const mapping(grid().source());
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cell(0, mapping.numCellMaps() - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<SurfacePoint> queries(1000000);
    for (SurfacePoint& q : queries) {
        q.face = cell(rng);
        q.u = unit(rng);
        q.v = unit(rng);
    }
    long mapped = 0;
    for (auto _ : state) {
        mapped = 0;
        for (SurfacePoint const& q : queries) {
            SurfacePoint out;
            mapped += mapping.mapLocation(q, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * long(queries.size()));
    state.counters["mapped"] = double(mapped);
}
BENCHMARK(Queries)->Unit(benchmark::kMillisecond);

void StreamRoundTrip(benchmark::State& state) {
    MappingImp const mapping(grid().source());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string const stream = streamOf(mapping);
        std::unique_ptr<Gridlane::Mapping> const back(readMapping(stream));
        benchmark::DoNotOptimize(back.get());
        bytes = stream.size();
    }
    state.SetBytesProcessed(state.iterations() * long(bytes));
    state.counters["stream_mb"] = double(bytes) / 1e6;
}
BENCHMARK(StreamRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
