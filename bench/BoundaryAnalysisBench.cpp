// Line topology of two facing boundaries of 100,000 samples each (a planted gap between two
// wavy loops), stitching two boundaries of 100,000 samples each (two tubes facing across a gap),
// view-volume clipping throughput (random segments and the triangles of a 1,000,000-triangle
// surface), and curvature and silhouettes on that surface.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../tests/spatial/LineMeshes.h"
#include "../tests/spatial/SpatialTestMeshes.h"
#include "formwork/analysis/MeshCurvature.h"
#include "formwork/analysis/MeshSilhouette.h"
#include "formwork/editing/MeshStitch.h"
#include "formwork/spatial/Clip.h"
#include "formwork/spatial/MeshCache.h"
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

// Two open tubes of radius 10 about the z axis, 1e-3 apart along it: the lower one's top rim has
// 20,000 vertices, the upper one's bottom rim 25,000; three rows of vertices each, 0.05 apart.
CompactMesh makeFacingTubes() {
    std::vector<MeshVertex> vertices;
    std::vector<int> tris;
    // Rows going up from z0, wound outward.
    auto tube = [&](int n, double z0) {
        double const dz = 0.05;
        int const first = static_cast<int>(vertices.size());
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < n; ++k) {
                double const a = 2.0 * M_PI * k / n;
                vertices.emplace_back(float(10.0 * std::cos(a)), float(10.0 * std::sin(a)), float(z0 + row * dz));
            }
        for (int row = 0; row < 2; ++row)
            for (int k = 0; k < n; ++k) {
                int const a = first + row * n + k, b = first + row * n + (k + 1) % n;
                tris.insert(tris.end(), {a, b, b + n, a, b + n, a + n});
            }
    };
    tube(20000, -0.1005);
    tube(25000, 0.0005);
    CompactMesh mesh;
    mesh.copyVertices(vertices.data(), static_cast<int>(vertices.size()));
    mesh.copyTriangles(tris.data(), static_cast<int>(tris.size() / 3));
    return mesh;
}

// meshStitch with the distance pi * 1e-3 (samples pi * 2e-4 apart: 100,000 on each facing rim),
// choosing only the two facing rims. The adjacency and boundaries are the caller's, outside the
// timing, as is the fresh copy of the mesh.
void BM_Stitch(benchmark::State& state) {
    CompactMesh const tubes = makeFacingTubes();
    vxOS::DebugCapture quiet(debugChannel());
    for (auto _ : state) {
        state.PauseTiming();
        CompactMesh mesh = tubes;
        SimpleMeshCache cache;
        vx::Reference<MeshAdjTris> adj = cache.getAdjTris(mesh);
        vx::Reference<MeshBoundaries> boundaries = cache.getBoundaries(mesh);
        vx::vector<int> facing;
        for (int loop = 0; loop < boundaries->size(); ++loop)
            if (std::fabs(mesh.getVertices()[boundaries->getStart(loop)[0]].z) < 0.001) facing.push_back(loop);
        state.ResumeTiming();
        bool const ok = meshStitch(mesh, adj, boundaries, facing, M_PI * 1e-3, 0.1);
        state.PauseTiming();
        if (!ok || facing.size() != 2 || cache.getBoundaries(mesh)->size() != 2) state.SkipWithError("not stitched");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_Stitch)->Unit(benchmark::kMillisecond)->Iterations(5);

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
