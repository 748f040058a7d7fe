// Hole filling against loop length: a flat annulus of unit edge length whose inner ring (the
// hole) has 50, 200, 1,000 or 2,000 vertices, filled once per quality (0: triangulation only,
// 1: and refinement, 2: and fairing). Each row runs once and reports seconds and the vertices
// created.

#include <benchmark/benchmark.h>

#include <cmath>

#include "bedrock/DebugChannel.h"
#include "bedrock/Progress.h"
#include "formwork/editing/MeshHoleFill.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshBoundary.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;

namespace {

// Four rings of n vertices around a hole of circumference n, joined by triangles facing +z.
CompactMesh annulus(int n) {
    double const r0 = n / (2.0 * M_PI);
    std::vector<MeshVertex> v;
    for (int ring = 0; ring < 4; ++ring)
        for (int i = 0; i < n; ++i) {
            double const a = 2.0 * M_PI * i / n, r = r0 + ring;
            v.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), 0.0f);
        }
    std::vector<int> t;
    for (int ring = 0; ring < 3; ++ring)
        for (int i = 0; i < n; ++i) {
            int const a = ring * n + i, b = ring * n + (i + 1) % n, c = b + n, d = a + n;
            t.insert(t.end(), {a, b, c, a, c, d});
        }
    CompactMesh m;
    m.copyVertices(v.data(), int(v.size()));
    m.copyTriangles(t.data(), int(t.size() / 3));
    return m;
}

// range(0): loop length; range(1): quality.
void BM_HoleFill(benchmark::State& state) {
    int const n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        vxOS::DebugCapture quiet(debugChannel());
        CompactMesh m = annulus(n);
        MeshAdjTris adjTris;
        MeshAdjVertices adjVertices;
        MeshBoundaries boundaries;
        meshAdjTris(m, adjTris);
        meshAdjVertices(m, adjTris, adjVertices);
        meshComputeBoundary(m, adjTris, adjVertices, boundaries);
        vx::list<int> loops{0}; // the inner ring holds vertex 0
        int const before = m.getNumVertices();
        vxUtil::Progress progress;
        state.ResumeTiming();
        int const filled = meshHoleFill(m, adjTris, adjVertices, boundaries, loops, HoleQuality(state.range(1)), progress);
        state.PauseTiming();
        state.counters["filled"] = filled;
        state.counters["created"] = m.getNumVertices() - before;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HoleFill)
    ->ArgsProduct({{50, 200, 1000, 2000}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
