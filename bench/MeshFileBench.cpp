// Mesh file throughput: a generated mesh of 1,000,000 triangles written and read as OBJ and as
// the plain-text format. Bytes processed are the file's size, so the output reads in MB/s.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "BenchMeshes.h"
#include "formwork/files/MeshFileObj.h"
#include "formwork/files/MeshFileText.h"

using namespace vxGeom;

namespace {

// A wavy grid of 1000 x 500 cells, two triangles per cell: 501,501 vertices, 1,000,000 triangles.
CompactMesh const& millionTriangles() {
    // Built on the first call and shared by all four benchmarks. Both helpers call this outside
    // their timed loop, so generating the grid is not measured.
    static CompactMesh const mesh = benchmeshes::makeGrid(1000, 500, [](int i, int j) {
        // The x values run from -6.5 at i = 0 to 7.2 at i = 1000, y from -7.25 to 7.3 at j = 500,
        // and heights stay within 0.75 of zero.
        return MeshVertex(0.0137f * float(i) - 6.5f, 0.0291f * float(j) - 7.25f,
                          0.75f * std::sin(0.031f * float(i)) * std::cos(0.017f * float(j)));
    });
    return mesh;
}

// The process id keeps concurrent runs from sharing a file.
std::string scratchFile(char const* name) {
    return (std::filesystem::temp_directory_path() / ("gl_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

// file_size throws when the file is missing, so callers ask for the size before they remove the
// file.
long long sizeOf(std::string const& path) { return static_cast<long long>(std::filesystem::file_size(path)); }

using Writer = bool (*)(CompactMesh const&, vxOS::Filename const&);
using Reader = bool (*)(CompactMesh&, vxOS::Filename const&);

void writeBench(benchmark::State& state, Writer write, char const* name) {
    CompactMesh const& mesh = millionTriangles();
    std::string const path = scratchFile(name);
    for (auto _ : state)
        if (!write(mesh, path)) state.SkipWithError("write failed");
    // One file's size times the iteration count: a 40 MB file written 5 times counts as 200 MB.
    state.SetBytesProcessed(sizeOf(path) * state.iterations());
    state.counters["triangles"] = mesh.getNumTriangles();
    state.counters["file_bytes"] = static_cast<double>(sizeOf(path));
    std::filesystem::remove(path);
}

void readBench(benchmark::State& state, Writer write, Reader read, char const* name) {
    std::string const path = scratchFile(name);
    // Written before the loop, so only reading is timed.
    write(millionTriangles(), path);
    CompactMesh mesh;
    for (auto _ : state)
        if (!read(mesh, path)) state.SkipWithError("read failed");
    // Checks what the last read left in the mesh. Polygons are added in because a reader may store
    // faces there instead of as triangles.
    if (mesh.getNumTriangles() + mesh.getNumPolygons() != millionTriangles().getNumTriangles())
        state.SkipWithError("wrong triangle count");
    state.SetBytesProcessed(sizeOf(path) * state.iterations());
    state.counters["triangles"] = mesh.getNumTriangles();
    state.counters["file_bytes"] = static_cast<double>(sizeOf(path));
    std::filesystem::remove(path);
}

bool writeObj(CompactMesh const& m, vxOS::Filename const& f) { return meshWriteObj(m, f); }
// A function pointer carries no default arguments, so this wrapper gives meshReadObj, which can
// take more than two arguments, the exact Reader signature.
bool readObj(CompactMesh& m, vxOS::Filename const& f) { return meshReadObj(m, f); }
bool readText(CompactMesh& m, vxOS::Filename const& f) { return meshRead(m, f); }

void BM_WriteObj(benchmark::State& state) { writeBench(state, &writeObj, "w.obj"); }
void BM_ReadObj(benchmark::State& state) { readBench(state, &writeObj, &readObj, "r.obj"); }
void BM_WriteText(benchmark::State& state) { writeBench(state, &meshWrite, "w.txt"); }
void BM_ReadText(benchmark::State& state) { readBench(state, &meshWrite, &readText, "r.txt"); }

} // namespace

// Wall-clock time drives the iteration count and the rates, so waiting for the disk counts too.
BENCHMARK(BM_WriteObj)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadObj)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
