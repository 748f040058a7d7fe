// Topology basics: twinning the half-edges of a generated 1,000,000-triangle mesh (the faces are
// built outside the timed region, in grid order and in shuffled order), and polygon
// triangulation for 16, 64 and 256 corners.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "formwork/topology/MeshTwin.h"
#include "formwork/topology/TriangulatePolygon.h"
#include "formwork/topology/TriangulatePolygonEars.h"

using namespace vxGeom;

namespace {

// A wavy grid of 1000 x 500 cells, two triangles per cell: 501,501 vertices, 1,000,000 triangles,
// 3,000,000 half-edges without twins. With shuffle the faces are added in random order.
std::unique_ptr<TopoMesh> millionTriangles(bool shuffle) {
    int const nx = 1000, ny = 500;
    auto mesh = std::make_unique<TopoMesh>();
    std::vector<TopoMeshVertex> v;
    v.reserve(std::size_t(nx + 1) * std::size_t(ny + 1));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            v.push_back(mesh->allocVertex(
                vxLinear::Point(0.0137 * i, 0.0291 * j, 0.75 * std::sin(0.031 * i) * std::cos(0.017 * j))));
    std::vector<std::array<int, 3>> tris;
    tris.reserve(std::size_t(2) * nx * ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int const a = j * (nx + 1) + i, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            tris.push_back({a, b, c});
            tris.push_back({a, c, d});
        }
    if (shuffle) std::shuffle(tris.begin(), tris.end(), std::mt19937(12345));
    for (auto const& t : tris) mesh->allocTriangle(v[std::size_t(t[0])], v[std::size_t(t[1])], v[std::size_t(t[2])]);
    return mesh;
}

void BM_MeshTwin(benchmark::State& state) {
    bool const shuffle = state.range(0) != 0;
    std::unique_ptr<TopoMesh> mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.reset();
        mesh = millionTriangles(shuffle);
        state.ResumeTiming();
        meshTwin(*mesh);
        benchmark::DoNotOptimize(mesh->firstEdge()->twin());
    }
    state.SetItemsProcessed(state.iterations() * 3000000);
}
BENCHMARK(BM_MeshTwin)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// A star-shaped polygon with wobbling radius and height.
std::vector<vxLinear::Point> wobblyPolygon(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> radius(0.5, 1.5), height(-0.4, 0.4);
    std::vector<vxLinear::Point> out;
    for (int k = 0; k < n; ++k) {
        double const a = 2.0 * M_PI * k / n, r = radius(rng);
        out.emplace_back(r * std::cos(a), r * std::sin(a), height(rng));
    }
    return out;
}

void BM_TriangulatePolygon(benchmark::State& state) {
    std::vector<vxLinear::Point> const polygon = wobblyPolygon(int(state.range(0)));
    std::vector<int> triangles;
    for (auto _ : state) {
        triangulatePolygon(polygon, triangles, nullptr, nullptr);
        benchmark::DoNotOptimize(triangles.data());
    }
}
BENCHMARK(BM_TriangulatePolygon)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_TriangulatePolygonByEars(benchmark::State& state) {
    std::vector<vxLinear::Point> const polygon = wobblyPolygon(int(state.range(0)));
    std::vector<int> triangles;
    for (auto _ : state) {
        triangulatePolygonByEars(polygon, triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
}
BENCHMARK(BM_TriangulatePolygonByEars)->Arg(64)->Arg(128)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A circle whose sides were split at their middles, as the edge-split rounds of the tessellation
// leave a large face: every second corner is straight, so half the corners can block an ear.
void BM_TriangulateSplitCircleByEars(benchmark::State& state) {
    int const n = int(state.range(0));
    std::vector<vxLinear::Point> polygon;
    for (int k = 0; k < n; ++k) {
        vxLinear::Point const a(std::cos(2.0 * M_PI * k / n), std::sin(2.0 * M_PI * k / n), 0.0);
        vxLinear::Point const b(std::cos(2.0 * M_PI * (k + 1) / n), std::sin(2.0 * M_PI * (k + 1) / n), 0.0);
        polygon.push_back(a);
        polygon.push_back(vxLinear::Point(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.0));
    }
    std::vector<int> triangles;
    for (auto _ : state) {
        triangulatePolygonByEars(polygon, triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TriangulateSplitCircleByEars)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
