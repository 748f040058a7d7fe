// Measures and transforms on generated closed surfaces (bumpy tori): the signed deviation of one
// 250,000-triangle torus from another (different bumps, placed by different transforms; the
// reference's octree and triangle lists built once, outside the timing) on 1 to 16 threads of the
// shared pool, in measured vertices per second, and the same with the reference's index built in
// every run; the area of a 1,000,000-triangle torus; and the
// affine transform of its positions and normals.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../tests/spatial/SpatialFixture.h"
#include "formwork/analysis/MeshDeviation.h"
#include "formwork/analysis/MeshMeasures.h"
#include "formwork/editing/MeshTransform.h"

using namespace vxGeom;
using namespace spatialtest;

namespace {

// 500 x 250 quads: 250,000 triangles, 125,000 vertices.
Indexed const& reference() {
    static std::unique_ptr<Indexed> mesh = std::make_unique<Indexed>(makeBumpyTorus(500, 250));
    return *mesh;
}

CompactMesh const& measured() {
    static CompactMesh mesh = makeBumpyTorus(500, 250, 1.01, 0.33, 0.1);
    return mesh;
}

CompactMesh const& million() {
    static CompactMesh mesh = makeBumpyTorus(1000, 500);
    return mesh;
}

void BM_Deviation(benchmark::State& state) {
    Indexed const& ref = reference();
    CompactMesh const& m = measured();
    PoolThreads pool(int(state.range(0)));
    vxOS::DebugCapture quiet(debugChannel());
    vxLinear::AffineMatrix place = vxLinear::AffineMatrix::rotation(vxLinear::Vector(0, 0, 1), 0.01);
    place.translate({0.002, 0.0, 0.001});
    MeshDeviation deviation(ref.mesh, vxLinear::AffineMatrix(), *ref.octree, ref.tris, nullptr);
    std::vector<float> out(static_cast<std::size_t>(m.getNumVertices()));
    for (auto _ : state) {
        deviation.calculate(&m, place, out.data(), false, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * m.getNumVertices());
}
BENCHMARK(BM_Deviation)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole job from a fresh reference: its box, octree and triangle lists, then the deviation.
void BM_DeviationWithIndex(benchmark::State& state) {
    CompactMesh const& ref = reference().mesh;
    CompactMesh const& m = measured();
    PoolThreads pool(int(state.range(0)));
    vxOS::DebugCapture quiet(debugChannel());
    std::vector<float> out(static_cast<std::size_t>(m.getNumVertices()));
    for (auto _ : state) {
        BoundingBox box;
        meshBoundingBox(ref, box);
        Octree octree(ref.getNumVertices(), reinterpret_cast<float const*>(ref.getVertices()), box, true, 16);
        OctreeTris tris;
        computeOctreeTris(ref, octree, tris);
        MeshDeviation deviation(ref, vxLinear::AffineMatrix(), octree, tris, nullptr);
        deviation.calculate(&m, vxLinear::AffineMatrix(), out.data(), false, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * m.getNumVertices());
}
BENCHMARK(BM_DeviationWithIndex)->ArgName("threads")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Area(benchmark::State& state) {
    CompactMesh const& m = million();
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(meshArea(m, mcPositions));
    state.SetItemsProcessed(state.iterations() * m.getNumTriangles());
}
BENCHMARK(BM_Area)->ArgName("threads")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Transform(benchmark::State& state) {
    CompactMesh m = million();
    PoolThreads pool(int(state.range(0)));
    vxLinear::AffineMatrixFlt const a(vxLinear::AffineMatrix::rotation(vxLinear::Vector(1, 1, 0), 1e-3));
    for (auto _ : state) meshTransform(m, a);
    state.SetItemsProcessed(state.iterations() * m.getNumVertices());
}
BENCHMARK(BM_Transform)->ArgName("threads")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
