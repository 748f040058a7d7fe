// Line topology of two facing boundaries of 100,000 samples each (a planted gap between two
// wavy loops), view-volume clipping throughput (random segments and the triangles of a
// 1,000,000-triangle surface), and curvature and silhouettes on that surface.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../tests/spatial/LineMeshes.h"
#include "../tests/spatial/SpatialTestMeshes.h"
#include "formwork/analysis/MeshCurvature.h"
#include "formwork/analysis/MeshSilhouette.h"
#include "formwork/spatial/Clip.h"
#include "formwork/spatial/MeshLineTopology.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using namespace spatialtest;

namespace {

// Two wavy loops of radius about 10 and 10 + gap, 100,000 samples each (spacing about 6.3e-4),
// opposite windings.
CompactMesh const& boundaries(double gap) {
    static std::map<double, std::unique_ptr<CompactMesh>> meshes;
    std::unique_ptr<CompactMesh>& mesh = meshes[gap];
    if (!mesh) {
        int const n = 100000;
        Loop a, b;
        for (int k = 0; k < n; ++k) {
            double const t = 2.0 * M_PI * k / n;
            double const wave = 0.3 * std::sin(7.0 * t);
            a.emplace_back((10.0 + wave) * std::cos(t), (10.0 + wave) * std::sin(t), 0.0);
            double const s = -2.0 * M_PI * (k + 0.37) / n;
            double const wb = 0.3 * std::sin(7.0 * s);
            b.emplace_back((10.0 + gap + wb) * std::cos(s), (10.0 + gap + wb) * std::sin(s), 0.0);
        }
        mesh = std::make_unique<CompactMesh>(makeLineMesh({a, b}));
    }
    return *mesh;
}

// The 1,000,000-triangle bumpy torus with its adjacencies.
struct Surface {
    CompactMesh mesh = makeBumpyTorus(1000, 500);
    MeshAdjTris adjTris;
    MeshAdjVertices adjVertices;
    Surface() {
        meshAdjTris(mesh, adjTris);
        meshAdjVertices(mesh, adjTris, adjVertices);
    }
};

Surface const& surface() {
    static std::unique_ptr<Surface> s;
    if (!s) {
        vxOS::DebugCapture quiet(debugChannel());
        s = std::make_unique<Surface>();
    }
    return *s;
}

// Range: the gap and the distance in units of 1e-4: 20 / 50 (the distance 8 sample spacings) and
// 500 / 1000 (160 spacings: every vertex has about 600 close lines).
void BM_LineTopology(benchmark::State& state) {
    CompactMesh const& mesh = boundaries(state.range(0) * 1e-4);
    vxOS::DebugCapture quiet(debugChannel());
    for (auto _ : state) {
        MeshLineTopology::TopologyAlg topology(mesh);
        bool const ok = topology.compute(state.range(1) * 1e-4);
        if (!ok || topology.getNumEdges() != 2) state.SkipWithError("unexpected topology");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * mesh.getNumVertices());
}
BENCHMARK(BM_LineTopology)->Args({20, 50})->Args({500, 1000})->Unit(benchmark::kMillisecond);

void BM_ClipSegments(benchmark::State& state) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    std::vector<float> points(6 * 100000);
    for (float& p : points) p = u(rng);
    vxLinear::ProjMatrixFlt const identity;
    Clip::LineAlgorithm alg;
    int visible = 0;
    alg.setLineFunc([](void* user, Clip::HPoint const&, Clip::HPoint const&) { return ++*static_cast<int*>(user) > 0; },
                    &visible);
    for (auto _ : state) benchmark::DoNotOptimize(alg.evaluateSegments(points.data(), 200000, identity));
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ClipSegments)->Unit(benchmark::kMillisecond);

void BM_ClipTriangles(benchmark::State& state) {
    CompactMesh const& mesh = surface().mesh;
    // A view that cuts through the torus: about a quarter of it inside, much of it on the faces.
    vxLinear::ProjMatrixFlt m;
    m.e[0] = m.e[5] = m.e[10] = 1.2f;
    Clip::TriangleAlgorithm alg;
    long long reported = 0;
    alg.setTriangleFunc(
        [](void* user, Clip::HPoint const&, Clip::HPoint const&, Clip::HPoint const&) {
            ++*static_cast<long long*>(user);
            return true;
        },
        &reported);
    for (auto _ : state) benchmark::DoNotOptimize(alg.evaluateMesh(mesh, m));
    state.SetItemsProcessed(state.iterations() * mesh.getNumTriangles());
}
BENCHMARK(BM_ClipTriangles)->Unit(benchmark::kMillisecond);

void BM_Curvature(benchmark::State& state) {
    Surface const& s = surface();
    std::vector<float> out(static_cast<std::size_t>(s.mesh.getNumVertices()));
    vxOS::DebugCapture quiet(debugChannel());
    for (auto _ : state)
        meshCurvature(s.mesh, s.adjTris, s.adjVertices, vxLinear::AffineMatrixFlt::Identity, MeshCurvature(state.range(0)),
                      out.data());
    state.SetItemsProcessed(state.iterations() * s.mesh.getNumTriangles());
}
BENCHMARK(BM_Curvature)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Silhouette(benchmark::State& state) {
    Surface const& s = surface();
    MeshSilhouette silhouette(s.mesh, 1e-6f);
    for (auto _ : state) {
        auto lines = state.range(0) == 0 ? silhouette.computeOrtho(vxLinear::VectorFlt(0.3f, 0.2f, 1.0f))
                                         : silhouette.computePersp(vxLinear::PointFlt(3.0f, 2.0f, 4.0f));
        benchmark::DoNotOptimize(lines->getNumVertices());
    }
    state.SetItemsProcessed(state.iterations() * s.mesh.getNumTriangles());
}
BENCHMARK(BM_Silhouette)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
