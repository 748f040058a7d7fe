// Cutting a compact mesh along a curve: a latitude-longitude unit sphere of n = 30, 60, 120 and
// 240 (2 s R triangles, s = 4n segments, R = 2n - 1 rings) cut in two along the closed curve where
// a tilted plane crosses it, the whole mesh selected. Each row runs once and reports seconds, the
// triangle count and the curve's points.

#include <benchmark/benchmark.h>

#include "../tests/formwork/PlaneSection.h"
#include "bedrock/DebugChannel.h"
#include "formwork/editing/CompactMeshCut.h"
#include "formwork/planar/Primitives.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;

namespace {

void BM_CompactMeshCutSphere(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        vxOS::DebugCapture quiet(debugChannel());
        CompactMesh m;
        constructSphere(vxLinear::Point(0, 0, 0), 1.0f, int(state.range(0)), m);
        double length = 0;
        std::deque<std::deque<MeshCoord>> curves{
            curvecut::planeSection(m, vxLinear::Vector(0.3, 0.2, 1.0).normalized(), 0.137, length)};
        m.getSelectedTriangles().resize(m.getNumTriangles());
        m.getSelectedTriangles().setBits();
        m.getSelectedVertices().resize(m.getNumVertices());
        m.getSelectedVertices().setBits();
        MeshAdjTris adj;
        meshAdjTris(m, adj);
        state.counters["triangles"] = m.getNumTriangles();
        state.counters["curvePoints"] = double(curves.front().size());
        state.ResumeTiming();
        CompactMeshCutResult const r = meshCut(m, adj, curves, 1e-6);
        state.PauseTiming();
        if (!r) state.SkipWithError("the cut failed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompactMeshCutSphere)
    ->Arg(30)
    ->Arg(60)
    ->Arg(120)
    ->Arg(240)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
