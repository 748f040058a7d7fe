// Mesh analysis and repair on generated meshes of 1,000,000 triangles: the two-thread index sort
// against std::sort, welding of a 3,000,000-vertex triangle soup (vertices per second and the
// heap's peak above what was in use before), the duplicate-triangle and dihedral-angle tests, and
// a full repair of a damaged closed surface. The "threads" argument sizes the process-wide pool.
//
// Peak memory: this program replaces the global operator new and delete to keep the bytes in use
// and their high-water mark; a row's "peakMB" is the high-water mark during the timed call minus
// what was in use when it started (the input mesh not included).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

#include "../tests/spatial/SpatialFixture.h"
#include "BenchMeshes.h"
#include "bedrock/Progress.h"
#include "bedrock/ThreadPool.h"
#include "formwork/analysis/MeshCompact.h"
#include "formwork/analysis/MeshDuplicateTris.h"
#include "formwork/analysis/MeshRepair.h"
#include "formwork/analysis/SMPSort.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

namespace {

std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};

void noteAllocation(void* p) {
    std::size_t const now = g_inUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

// The replacements pair malloc with free by construction; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    noteAllocation(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    g_inUse.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

using namespace vxGeom;
using spatialtest::PoolThreads;

namespace {

// Measures the heap's high-water mark above its level at construction.
class PeakHeap {
  public:
    PeakHeap() : m_base(g_inUse.load()) { g_peak.store(m_base); }
    double megabytes() const { return double(g_peak.load() - m_base) / (1024.0 * 1024.0); }

  private:
    std::size_t m_base;
};

CompactMesh const& shuffledGrid() {
    static CompactMesh const m = benchmeshes::shuffled(benchmeshes::makeGrid());
    return m;
}

CompactMesh const& torus() {
    static CompactMesh const m = spatialtest::makeBumpyTorus(1000, 500);
    return m;
}

// The shuffled grid with three vertices of its own for every triangle.
CompactMesh const& soup() {
    static CompactMesh const m = [] {
        CompactMesh const& g = shuffledGrid();
        int const n = g.getNumTriangles();
        CompactMesh s(3 * n, n);
        for (int t = 0; t < n; ++t)
            for (int k = 0; k < 3; ++k) {
                s.getVertices()[3 * t + k] = g.getVertices()[g.getTriangles()[t].v[k]];
                s.getTriangles()[t].v[k] = 3 * t + k;
            }
        return s;
    }();
    return m;
}

CompactMesh meshOf(std::vector<MeshVertex> const& positions, std::vector<std::array<int, 3>> const& tris) {
    CompactMesh m;
    m.copyVertices(positions.data(), static_cast<int>(positions.size()));
    m.copyTriangles(tris.front().data(), static_cast<int>(tris.size()));
    return m;
}

// The torus with 200 flipped triangles, 100 reversed duplicates, 100 triangles with a repeated
// corner, 50 fins on edges (non-manifold) and 20 thin triangles piercing the tube (each crossing
// it twice).
CompactMesh const& damagedTorus() {
    static CompactMesh const m = [] {
        CompactMesh const& base = torus();
        std::vector<MeshVertex> positions(base.getVertices(), base.getVertices() + base.getNumVertices());
        std::vector<std::array<int, 3>> tris;
        for (int t = 0; t < base.getNumTriangles(); ++t) {
            MeshTriangle const& x = base.getTriangles()[t];
            tris.push_back({x.v[0], x.v[1], x.v[2]});
        }
        auto tri = [&tris](int t) -> std::array<int, 3>& { return tris[static_cast<std::size_t>(t)]; };
        for (int k = 0; k < 200; ++k) std::swap(tri(1000 + 4973 * k)[1], tri(1000 + 4973 * k)[2]);
        for (int k = 0; k < 100; ++k) {
            std::array<int, 3> const x = tri(3000 + 9001 * k), y = tri(5000 + 9007 * k);
            tris.push_back({x[0], x[2], x[1]});
            tris.push_back({y[0], y[0], y[1]});
        }
        for (int k = 0; k < 50; ++k) {
            std::array<int, 3> const x = tri(7000 + 19001 * k);
            MeshVertex const a = positions[static_cast<std::size_t>(x[0])];
            MeshVertex const b = positions[static_cast<std::size_t>(x[1])];
            positions.emplace_back(0.505f * (a.x + b.x), 0.505f * (a.y + b.y), 0.5f * (a.z + b.z) + 0.002f);
            tris.push_back({x[1], x[0], static_cast<int>(positions.size()) - 1});
        }
        for (int k = 0; k < 20; ++k) {
            double const angle = 0.1 + 2.0 * M_PI * k / 20.0;
            float const c = float(std::cos(angle)), s = float(std::sin(angle));
            int const first = static_cast<int>(positions.size());
            positions.emplace_back(c, s, -1.0f);
            positions.emplace_back(c - 0.002f * s, s + 0.002f * c, 1.0f);
            positions.emplace_back(c + 0.002f * s, s - 0.002f * c, 1.0f);
            tris.push_back({first, first + 1, first + 2});
        }
        return meshOf(positions, tris);
    }();
    return m;
}

// Runs op on a fresh copy of source in every iteration (the copy made and dropped outside the
// timing); keeps the last result in `last` and returns the heap's peak (MB) during op.
template <class Op> double runOnCopies(benchmark::State& state, CompactMesh const& source, CompactMesh& last, Op op) {
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        CompactMesh m = source;
        state.ResumeTiming();
        PeakHeap heap;
        op(m);
        peak = std::max(peak, heap.megabytes());
        state.PauseTiming();
        last = std::move(m);
        state.ResumeTiming();
    }
    return peak;
}

void setThreads(benchmark::State& state) { state.counters["threads"] = double(state.range(0)); }

// ----- sorting: 1,000,000 triangle indices by their sorted corner triples (ties by index), the
// comparison of the duplicate-triangle search.

struct TripleOrder {
    std::vector<std::array<int, 3>> const* keys;
    bool operator()(std::int32_t i, std::int32_t j) const {
        auto const& a = (*keys)[static_cast<std::size_t>(i)];
        auto const& b = (*keys)[static_cast<std::size_t>(j)];
        return a != b ? a < b : i < j;
    }
};

std::vector<std::array<int, 3>> const& sortedTriples() {
    static std::vector<std::array<int, 3>> const keys = [] {
        CompactMesh const& m = shuffledGrid();
        std::vector<std::array<int, 3>> out(static_cast<std::size_t>(m.getNumTriangles()));
        for (int t = 0; t < m.getNumTriangles(); ++t) {
            auto& k = out[static_cast<std::size_t>(t)];
            k = {m.getTriangles()[t].v[0], m.getTriangles()[t].v[1], m.getTriangles()[t].v[2]};
            std::sort(k.begin(), k.end());
        }
        return out;
    }();
    return keys;
}

template <class Sort> void runSort(benchmark::State& state, Sort sort) {
    TripleOrder const order{&sortedTriples()};
    std::vector<std::int32_t> indices(sortedTriples().size());
    for (auto _ : state) {
        state.PauseTiming();
        std::iota(indices.begin(), indices.end(), 0);
        state.ResumeTiming();
        sort(indices.data(), indices.data() + indices.size(), order);
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(indices.size()));
}

void BM_StdSort(benchmark::State& state) {
    runSort(state, [](std::int32_t* first, std::int32_t* last, TripleOrder order) { std::sort(first, last, order); });
}

void BM_SMPSort(benchmark::State& state) {
    PoolThreads pool(static_cast<int>(state.range(0)));
    runSort(state, [](std::int32_t* first, std::int32_t* last, TripleOrder order) { vxUtil::SMPSort(first, last, order); });
    setThreads(state);
}

// ----- welding: the soup back to the grid's 501,501 vertices.

void BM_WeldSoup(benchmark::State& state) {
    PoolThreads pool(static_cast<int>(state.range(0)));
    vxOS::DebugCapture quiet(debugChannel());
    CompactMesh welded;
    double const peak = runOnCopies(state, soup(), welded, [](CompactMesh& m) {
        vxUtil::Progress progress;
        meshCompact(m, progress);
    });
    state.SetItemsProcessed(state.iterations() * soup().getNumVertices());
    state.counters["peakMB"] = peak;
    state.counters["inputMB"] = double(soup().getNumVertices() + soup().getNumTriangles()) * 12.0 / (1024.0 * 1024.0);
    state.counters["weldedVertices"] = welded.getNumVertices();
    setThreads(state);
}

// ----- the tests on the bumpy torus.

void BM_DuplicateTris(benchmark::State& state) {
    PoolThreads pool(static_cast<int>(state.range(0)));
    vxOS::DebugCapture quiet(debugChannel());
    MeshDuplicateTrisResult result;
    for (auto _ : state) benchmark::DoNotOptimize(meshDuplicateTris(torus(), result));
    state.SetItemsProcessed(state.iterations() * torus().getNumTriangles());
    setThreads(state);
}

void BM_FindAnglesLessThan(benchmark::State& state) {
    PoolThreads pool(static_cast<int>(state.range(0)));
    vxOS::DebugCapture quiet(debugChannel());
    static MeshAdjTris const adjacency = [] {
        MeshAdjTris a;
        meshAdjTris(torus(), a);
        return a;
    }();
    MeshDihedralAnglesResult result;
    for (auto _ : state) {
        meshFindAnglesLessThan(torus(), adjacency, 150.0, result);
        benchmark::DoNotOptimize(result.foldedEdges.data());
    }
    state.SetItemsProcessed(state.iterations() * torus().getNumTriangles());
    state.counters["foldedEdges"] = double(result.foldedEdges.size());
    setThreads(state);
}

// ----- a full repair (self-intersection on) of the damaged torus, from building the tests to the
// last check.

void BM_RepairAll(benchmark::State& state) {
    PoolThreads pool(static_cast<int>(state.range(0)));
    vxOS::DebugCapture quiet(debugChannel());
    bool repaired = false;
    CompactMesh result;
    double const peak = runOnCopies(state, damagedTorus(), result, [&repaired](CompactMesh& m) {
        MeshRepair repair(m);
        repair.checkSelfIntersection(true);
        repair.repairAll(&repaired);
    });
    state.counters["repaired"] = repaired ? 1 : 0;
    state.counters["trianglesBefore"] = damagedTorus().getNumTriangles();
    state.counters["trianglesAfter"] = result.getNumTriangles();
    state.counters["peakMB"] = peak;
    setThreads(state);
}

} // namespace

// On a shared machine the fastest of several repetitions is the fairest comparison of two sorts:
// run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true.
double fastest(std::vector<double> const& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_SMPSort)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_WeldSoup)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuplicateTris)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindAnglesLessThan)->ArgName("threads")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepairAll)->ArgName("threads")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
