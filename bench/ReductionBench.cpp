// Reduction of a generated 1,000,000-triangle scan-like surface (ScanSurface, 707 x 707 cells)
// to 10% and 1% of its faces. Each row runs once and reports the reduction's seconds (setup and
// conversions excluded) and, at the face count reached, the two-sided Hausdorff distance and the
// mean distance between input and result, measured with the closest-point query from the
// vertices and face centroids of each mesh to the other surface. The surface spans the unit
// square; distances are in its units.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "../tests/formwork/ScanSurface.h"
#include "../tests/spatial/SpatialFixture.h"
#include "bedrock/DebugChannel.h"
#include "bedrock/Progress.h"
#include "bedrock/StopWatch.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/editing/MeshReduce.h"
#include "formwork/editing/MeshReduceEdgeCollapse.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;

namespace {

constexpr int cells = 707;

spatialtest::Indexed const& input() {
    static spatialtest::Indexed const mesh(scansurface::make(cells));
    return mesh;
}

struct Distances {
    double max = 0.0, sum = 0.0;
    long count = 0;
};

// From every vertex and face centroid of `from` to the surface of `to`.
void oneSide(CompactMesh const& from, spatialtest::Indexed const& to, Distances& d) {
    MeshClosestPoint query(to.mesh, *to.octree, to.tris);
    auto add = [&](vxLinear::Point const& p) {
        double const dist = query.compute(p, nullptr);
        d.max = std::max(d.max, dist);
        d.sum += dist;
        ++d.count;
    };
    MeshVertex const* v = from.getVertices();
    for (int i = 0; i < from.getNumVertices(); ++i) add(v[i].asPoint());
    for (int t = 0; t < from.getNumTriangles(); ++t) {
        MeshTriangle const& tri = from.getTriangles()[t];
        vxLinear::Point const a = v[tri[0]].asPoint(), b = v[tri[1]].asPoint(), c = v[tri[2]].asPoint();
        add(vxLinear::Point((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3));
    }
}

void reportDistances(benchmark::State& state, CompactMesh const& result) {
    vxOS::DebugCapture quiet(debugChannel());
    spatialtest::Indexed const reduced{CompactMesh(result)};
    Distances d;
    oneSide(input().mesh, reduced, d);
    oneSide(reduced.mesh, input(), d);
    state.counters["faces"] = result.getNumTriangles();
    state.counters["hausdorff"] = d.max;
    state.counters["meanDist"] = d.sum / double(std::max(1L, d.count));
}

// range(0): the kept share in percent; range(1): 1 to keep vertices in place.
void BM_EdgeCollapse(benchmark::State& state) {
    double const fraction = state.range(0) / 100.0;
    std::unique_ptr<CompactMesh> result;
    for (auto _ : state) {
        state.PauseTiming();
        vxOS::DebugCapture quiet(debugChannel());
        MeshAdjTris adj;
        auto rep = scansurface::toTopo(input().mesh, adj);
        TopoMesh& topo = rep->extract();
        vxUtil::Progress progress;
        EdgeCollapseOptions options;
        options.keepBoundary = true;
        options.keepPositions = state.range(1) != 0;
        state.ResumeTiming();
        vxOS::StopWatch watch;
        meshReduceByEdgeCollapse(topo, fraction, progress, options);
        state.counters["seconds"] = watch.stop();
        state.PauseTiming();
        result.reset(meshConvertRep(topo));
        state.ResumeTiming();
    }
    reportDistances(state, *result);
}
BENCHMARK(BM_EdgeCollapse)->ArgsProduct({{10, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond);

// The same with vertex removal, straight on the indexed mesh, aiming at the same face count.
void BM_VertexRemoval(benchmark::State& state) {
    double const fraction = state.range(0) / 100.0;
    CompactMesh result;
    for (auto _ : state) {
        state.PauseTiming();
        vxOS::DebugCapture quiet(debugChannel());
        result = input().mesh;
        vxUtil::Progress progress;
        vx::vector<vxLinear::Point> removed;
        // The target counts vertices. For equal face counts with the edge collapse: a disc keeps
        // F = 2V - B - 2 (B boundary vertices, all kept), so V = (F + B + 2) / 2.
        int const v = result.getNumVertices(), f = result.getNumTriangles();
        int const boundary = 2 * v - f - 2;
        double const wanted = (fraction * f + boundary + 2) / 2.0;
        state.ResumeTiming();
        vxOS::StopWatch watch;
        meshReduceToFraction(result, wanted / v, progress, removed);
        state.counters["seconds"] = watch.stop();
    }
    reportDistances(state, result);
}
BENCHMARK(BM_VertexRemoval)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
