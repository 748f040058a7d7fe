// Cost of copying one sculpting edit over every tile of a tiling plane, at the dialog's largest
// layout (7 x 7 tiles of 99 x 99 quads) on the base level and on a smaller plane's level 2.
#include <benchmark/benchmark.h>

#include "Repeatsheet.h"
#include "TileablePlane.h"

namespace {

void editOneVertex(benchmark::State& state, int repeats, int density, int levels) {
    kelvane::Application kernel;
    auto* plane = static_cast<TileablePlane*>(kernel.CreateClassInstance(TileablePlane::StaticClass()));
    plane->Setup("Tiling plane", repeats, repeats, density, density, 0);
    kelvane::Geometry* g = plane->Plane.Value()->Geometry();
    kelvane::SubdivisionLevel* level = g->BaseLevel();
    for (int i = 0; i < levels; ++i) level = level->Subdivide();
    g->SetActiveLevel(level);
    std::uint32_t const vertex = static_cast<std::uint32_t>(level->VertexCount() / 2);
    for (auto _ : state) {
        kelvane::MeshChange* change = level->StartChange();
        change->Add(vertex, 0);
        level->AddVertexPosition(vertex, {0.0f, 0.0f, 0.01f});
        change->Finish(true, true);
        kernel.ClearHistory();
    }
    state.counters["faces"] = level->FaceCount();
}

void BM_EditLargestPlane(benchmark::State& state) { editOneVertex(state, 7, 99, 0); }
void BM_EditPlaneLevel2(benchmark::State& state) { editOneVertex(state, 3, 16, 2); }

}  // namespace

BENCHMARK(BM_EditLargestPlane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditPlaneLevel2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
