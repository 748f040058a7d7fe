// Cutting a closed surface of genus 1 into a disk, and flattening it: a generated torus of
// 400 x 250 = 100,000 vertices (200,000 triangles). The flattening includes its own cut, welding,
// boundary analysis and the conjugate-gradient solve of 2V - 4 unknowns (V after the cut); the
// counters give the solver's steps, its final relative residual and the angle distortion (mean and
// largest corner-angle difference, radians).

#include <benchmark/benchmark.h>

#include "BenchMeshes.h"
#include "formwork/planar/CutSurface.h"
#include "formwork/planar/MeshReparameterize.h"

namespace {

// Runs `work` once per iteration on a fresh copy of the torus (the copy not timed).
template <class Work> void onTorus(benchmark::State& state, Work work) {
    vxGeom::CompactMesh const torus = benchmeshes::makeTorus(400, 250);
    for (auto _ : state) {
        state.PauseTiming();
        vxGeom::CompactMesh m = torus;
        state.ResumeTiming();
        work(m);
    }
}

void BM_CutTorusToDisk(benchmark::State& state) {
    onTorus(state, [&](vxGeom::CompactMesh& m) {
        vxGeom::cutSurface().makeDisk(m);
        state.counters["vertices"] = m.getNumVertices();
    });
}
BENCHMARK(BM_CutTorusToDisk)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FlattenTorus(benchmark::State& state) {
    onTorus(state, [&](vxGeom::CompactMesh& m) {
        vxGeom::reparameterizeMesh flattener(m);
        bool const ok = flattener.flatten();
        vxGeom::FlattenStatistics const& s = flattener.statistics();
        state.counters["flattened"] = ok;
        state.counters["unknowns"] = s.unknowns;
        state.counters["preconditioner"] = s.preconditioner;
        state.counters["cgIterations"] = s.iterations;
        state.counters["setupSeconds"] = s.setupSeconds;
        state.counters["solveSeconds"] = s.solveSeconds;
        state.counters["cgCode"] = s.cgCode;
        state.counters["residual"] = s.residual;
        state.counters["meanAngleDistortion"] = s.meanAngleDistortion;
        state.counters["maxAngleDistortion"] = s.maxAngleDistortion;
        state.counters["flipped"] = s.flippedTriangles;
        state.counters["acrossTheCut"] = s.seamTriangles;
    });
}
BENCHMARK(BM_FlattenTorus)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
