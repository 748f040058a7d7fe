// One Catmull-Clark step of a 250,000-face half-edge mesh: a closed torus of 500 x 500 quads, and
// an open grid of 250,000 triangles (500 x 250 cells). Each row reports the seconds of one step
// and the faces of the result; building the input is not timed.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "formwork/editing/MeshSubdivision.h"
#include "formwork/topology/MeshTwin.h"

using namespace vxGeom;

namespace {

// Makes nu * nv vertices and as many quads; 500 x 500 gives 250,000 of each. No seam vertices are
// duplicated, so the surface closes on itself in both directions.
std::unique_ptr<TopoMesh> quadTorus(int nu, int nv) {
    auto m = std::make_unique<TopoMesh>();
    std::vector<TopoMeshVertex> v;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            double const a = 2.0 * M_PI * i / nu, b = 2.0 * M_PI * j / nv, r = 3.0 + std::cos(b);
            v.push_back(m->allocVertex(vxLinear::Point(r * std::cos(a), r * std::sin(a), std::sin(b))));
        }
    // Both indices wrap: with nu = nv = 500, at(500, 499) is v[499 * 500], the first vertex of the
    // last row.
    auto at = [&](int i, int j) { return v[std::size_t((j % nv) * nu + (i % nu))]; };
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) m->allocQuad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    // Twinning comes after the last face, when both half-edges of every shared side exist.
    meshTwin(*m);
    return m;
}

std::unique_ptr<TopoMesh> triangleGrid(int nx, int ny) {
    auto m = std::make_unique<TopoMesh>();
    std::vector<TopoMeshVertex> v;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) v.push_back(m->allocVertex(vxLinear::Point(i, j, 0.1 * std::sin(0.1 * i))));
    // Rows are nx + 1 vertices long and nothing wraps, so the outer sides stay without a
    // neighbour.
    auto at = [&](int i, int j) { return v[std::size_t(j * (nx + 1) + i)]; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // The two triangles run along their shared diagonal in opposite directions, as twin
            // half-edges must.
            m->allocTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            m->allocTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    meshTwin(*m);
    return m;
}

void run(benchmark::State& state, TopoMesh& mesh) {
    int faces = 0;
    for (auto _ : state) {
        // The result is owned here and freed at the end of each pass, so its destruction is timed
        // too.
        std::unique_ptr<TopoMesh> out(computeSubdivMesh(mesh));
        faces = out->numFaces();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["input faces"] = mesh.numFaces();
    state.counters["output faces"] = faces;
}

void BM_SubdivideQuadTorus(benchmark::State& state) {
    // Built once per call, before the timing loop; every iteration subdivides this same mesh.
    std::unique_ptr<TopoMesh> m = quadTorus(500, 500);
    run(state, *m);
}

void BM_SubdivideTriangleGrid(benchmark::State& state) {
    std::unique_ptr<TopoMesh> m = triangleGrid(500, 250);
    run(state, *m);
}

} // namespace

BENCHMARK(BM_SubdivideQuadTorus)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SubdivideTriangleGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
