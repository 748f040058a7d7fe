// Spatial index and queries on generated closed surfaces (bumpy tori) of 250,000 and 1,000,000
// triangles: octree and triangle-octree builds, closest-point queries near the surface and
// anywhere in the box, first-hit and nearest-hit rays (single rays and four-ray packets, coherent
// camera grids and random rays), screen-picking latency and self-intersection. Query benchmarks
// report queries per second per thread; the "/threads:16" rows run one query object per thread
// of the shared pool and report the whole pool's rate.

#include <benchmark/benchmark.h>

#include <cfloat>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../tests/spatial/SpatialFixture.h"
#include "bedrock/Progress.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/spatial/MeshIntersect.h"
#include "formwork/spatial/RayTracer.h"
#include "formwork/spatial/ScreenPick.h"

using namespace vxGeom;
using namespace spatialtest;

namespace {

// The 250,000-triangle (range 0) or 1,000,000-triangle (range 1) torus, with its octree (leaves
// of `leafSize` vertices) and triangle lists, built once per size and leaf size.
Indexed const& surface(int which, int leafSize = 16) {
    static std::map<std::pair<int, int>, std::unique_ptr<Indexed>> cache;
    auto& slot = cache[{which, leafSize}];
    if (!slot) slot = std::make_unique<Indexed>(which == 0 ? makeBumpyTorus(500, 250) : makeBumpyTorus(1000, 500), leafSize);
    return *slot;
}

std::vector<vxLinear::Point> nearPoints(CompactMesh const& mesh, int n) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> vertex(0, mesh.getNumVertices() - 1);
    std::uniform_real_distribution<double> jitter(-0.01, 0.01);
    std::vector<vxLinear::Point> points;
    for (int i = 0; i < n; ++i) {
        vxLinear::Point const v = mesh.getVertices()[vertex(rng)].asPoint();
        points.emplace_back(v.x + jitter(rng), v.y + jitter(rng), v.z + jitter(rng));
    }
    return points;
}

std::vector<vxLinear::Point> boxPoints(CompactMesh const& mesh, int n) {
    std::mt19937 rng(43);
    BoundingBox box;
    {
        vxOS::DebugCapture quiet(debugChannel());
        meshBoundingBox(mesh, box);
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<vxLinear::Point> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(box[0] + unit(rng) * box.size(0), box[1] + unit(rng) * box.size(1),
                            box[2] + unit(rng) * box.size(2));
    return points;
}

// Runs work(i) for every i of the thread's slice of [0, n) on every thread of the pool, with one
// `work` made by make() per thread (each thread its own query object).
template <class Make> class SliceAlg : public vxUtil::ThreadedAlg {
  public:
    SliceAlg(int n, Make make) : m_n(n), m_make(std::move(make)) {}
    void run(int thread, int numThreads) override {
        auto work = m_make();
        for (int i = getBeginIndex(thread, numThreads, m_n); i < getEndIndex(thread, numThreads, m_n); ++i) work(i);
    }

  private:
    int m_n;
    Make m_make;
};

template <class Make> void runOnPool(int n, Make make) {
    SliceAlg<Make> alg(n, std::move(make));
    vxUtil::ThreadPool::get().run(alg);
}

// ---------------------------------------------------------------------------------------------
void BM_OctreeBuild(benchmark::State& state) {
    Indexed const& s = surface(int(state.range(0)));
    BoundingBox box;
    vxOS::DebugCapture quiet(debugChannel());
    meshBoundingBox(s.mesh, box);
    for (auto _ : state) {
        Octree o(s.mesh.getNumVertices(), reinterpret_cast<float const*>(s.mesh.getVertices()), box, true, 16);
        benchmark::DoNotOptimize(o.getNumLeaves());
    }
}
BENCHMARK(BM_OctreeBuild)->ArgName("1M")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OctreeTrisBuild(benchmark::State& state) {
    Indexed const& s = surface(int(state.range(0)));
    PoolThreads pool(int(state.range(1)));
    vxOS::DebugCapture quiet(debugChannel());
    for (auto _ : state) {
        OctreeTris tris;
        computeOctreeTris(s.mesh, *s.octree, tris);
        benchmark::DoNotOptimize(tris.getNumLeaves());
    }
}
BENCHMARK(BM_OctreeTrisBuild)->ArgNames({"1M", "threads"})->ArgsProduct({{0, 1}, {1, 16}})->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Closest points: range(0) size, range(1) 0 near the surface / 1 anywhere in the box, range(2)
// leaf size.
void BM_ClosestPoint(benchmark::State& state) {
    Indexed const& s = surface(int(state.range(0)), int(state.range(2)));
    auto const points = state.range(1) == 0 ? nearPoints(s.mesh, 4096) : boxPoints(s.mesh, 4096);
    MeshClosestPoint query(s.mesh, *s.octree, s.tris);
    std::size_t i = 0;
    MeshCoord c;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query.compute(points[i++ & 4095], &c));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClosestPoint)
    ->ArgNames({"1M", "box", "leaf"})
    ->ArgsProduct({{0, 1}, {0, 1}, {8, 16}});

// The same on all 16 threads of the pool, one query object per thread.
void BM_ClosestPointPool(benchmark::State& state) {
    Indexed const& s = surface(int(state.range(0)));
    auto const points = state.range(1) == 0 ? nearPoints(s.mesh, 160000) : boxPoints(s.mesh, 32000);
    PoolThreads pool(16);
    for (auto _ : state) {
        runOnPool(static_cast<int>(points.size()), [&] {
            auto query = std::make_shared<MeshClosestPoint>(s.mesh, *s.octree, s.tris);
            return [query, &points](int i) {
                benchmark::DoNotOptimize(query->compute(points[static_cast<std::size_t>(i)], nullptr));
            };
        });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(points.size()));
}
BENCHMARK(BM_ClosestPointPool)->ArgNames({"1M", "box"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Rays. Coherent: a 256 x 256 camera grid looking down at one side of the torus from
// (1, -0.6, 2), nearly every ray hitting it; random: origins in the box, random directions.
struct RaySet {
    vxLinear::PointFlt origin;
    std::vector<vxLinear::PointFlt> origins;
    std::vector<vxLinear::VectorFlt> dirs;
};

RaySet cameraRays() {
    RaySet r;
    r.origin = vxLinear::PointFlt(1.0f, -0.6f, 2.0f);
    vxLinear::VectorFlt const forward = vxLinear::VectorFlt(0.0f, 0.6f, -2.0f).normalized();
    vxLinear::VectorFlt const right(1.0f, 0.0f, 0.0f);
    vxLinear::VectorFlt const up = vxLinear::cross(right, forward);
    int const n = 256;
    // Row-major 2 x 2 tiles, so four consecutive rays form one packet.
    for (int ty = 0; ty < n; ty += 2)
        for (int tx = 0; tx < n; tx += 2)
            for (int k = 0; k < 4; ++k) {
                float const x = (tx + (k & 1) + 0.5f) / n * 2.0f - 1.0f, y = (ty + (k >> 1) + 0.5f) / n * 2.0f - 1.0f;
                r.dirs.push_back(forward + right * (0.15f * x) + up * (0.15f * y));
                r.origins.push_back(r.origin);
            }
    return r;
}

RaySet randomRays() {
    RaySet r;
    std::mt19937 rng(44);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 65536; ++i) {
        r.origins.emplace_back(1.4f * u(rng), 1.4f * u(rng), 0.45f * u(rng));
        vxLinear::VectorFlt d(u(rng), u(rng), u(rng));
        r.dirs.push_back(d);
    }
    return r;
}

// range(0): 0 first hit / 1 nearest; range(1): 0 coherent / 1 random; range(2): leaf size.
void BM_Ray(benchmark::State& state) {
    Indexed const& s = surface(0, int(state.range(2)));
    RaySet const rays = state.range(1) == 0 ? cameraRays() : randomRays();
    RayTracer tracer(*s.octree, s.tris, &s.mesh);
    tracer.setFindNearestHit(state.range(0) == 1);
    std::size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        std::size_t const k = i++ % rays.dirs.size();
        vxLinear::VectorFlt const& d = rays.dirs[k];
        hits += tracer.intersect(rays.origins[k], vxLinear::Vector(d.x, d.y, d.z));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit%"] = 100.0 * hits / double(state.iterations());
}
BENCHMARK(BM_Ray)->ArgNames({"nearest", "random", "leaf"})->ArgsProduct({{0, 1}, {0, 1}, {4, 8, 16}});

// The same on all 16 threads of the pool, one tracer per thread.
void BM_RayPool(benchmark::State& state) {
    Indexed const& s = surface(0);
    RaySet const rays = state.range(1) == 0 ? cameraRays() : randomRays();
    PoolThreads pool(16);
    bool const nearest = state.range(0) == 1;
    for (auto _ : state) {
        runOnPool(static_cast<int>(rays.dirs.size()), [&] {
            auto tracer = std::make_shared<RayTracer>(*s.octree, s.tris, &s.mesh);
            tracer->setFindNearestHit(nearest);
            return [tracer, &rays](int i) {
                vxLinear::VectorFlt const& d = rays.dirs[static_cast<std::size_t>(i)];
                benchmark::DoNotOptimize(
                    tracer->intersect(rays.origins[static_cast<std::size_t>(i)], vxLinear::Vector(d.x, d.y, d.z)));
            };
        });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(rays.dirs.size()));
}
BENCHMARK(BM_RayPool)->ArgNames({"nearest", "random"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Packets of four rays sharing an origin (random rays: four random directions from one origin).
void BM_Packet(benchmark::State& state) {
    Indexed const& s = surface(0);
    RaySet const rays = state.range(1) == 0 ? cameraRays() : randomRays();
    QuadRayTracer tracer(*s.octree, s.tris, &s.mesh);
    bool const nearest = state.range(0) == 1;
    std::size_t i = 0;
    for (auto _ : state) {
        std::size_t const k = (4 * i++) % rays.dirs.size();
        QuadRay packet(rays.origins[k], rays.dirs[k], rays.dirs[k + 1], rays.dirs[k + 2], rays.dirs[k + 3], nearest);
        tracer.intersect(packet);
        benchmark::DoNotOptimize(packet.hitMask());
    }
    state.SetItemsProcessed(4 * state.iterations());
}
BENCHMARK(BM_Packet)->ArgNames({"nearest", "random"})->ArgsProduct({{0, 1}, {0, 1}});

void BM_PacketPool(benchmark::State& state) {
    Indexed const& s = surface(0);
    RaySet const rays = state.range(1) == 0 ? cameraRays() : randomRays();
    PoolThreads pool(16);
    bool const nearest = state.range(0) == 1;
    int const packets = static_cast<int>(rays.dirs.size() / 4);
    for (auto _ : state) {
        runOnPool(packets, [&] {
            auto tracer = std::make_shared<QuadRayTracer>(*s.octree, s.tris, &s.mesh);
            return [tracer, &rays, nearest](int i) {
                std::size_t const k = 4 * static_cast<std::size_t>(i);
                QuadRay packet(rays.origins[k], rays.dirs[k], rays.dirs[k + 1], rays.dirs[k + 2], rays.dirs[k + 3], nearest);
                tracer->intersect(packet);
                benchmark::DoNotOptimize(packet.hitMask());
            };
        });
    }
    state.SetItemsProcessed(state.iterations() * 4LL * packets);
}
BENCHMARK(BM_PacketPool)->ArgNames({"nearest", "random"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// One pick in the middle of the view of the 250,000-triangle torus, on the shared pool with the
// given thread count.
void BM_Pick(benchmark::State& state) {
    Indexed const& s = surface(0);
    PoolThreads pool(int(state.range(0)));
    // A view along +y: X = x / 2, Y = z / 2, W = 1 (an orthographic projection).
    vxLinear::ProjMatrixFlt m;
    for (float& e : m.e) e = 0.0f;
    m.e[0] = 0.5f;
    m.e[9] = 0.5f;
    m.e[15] = 1.0f;
    vxLinear::Line const ray(vxLinear::Point(0.3, -3.0, 0.05), vxLinear::Vector(0.0, 1.0, 0.0));
    for (auto _ : state) {
        MeshCoord const c = meshRayIntersectScreen(s.mesh, m, 0, 0, 1, ray);
        benchmark::DoNotOptimize(c.triangle);
    }
}
BENCHMARK(BM_Pick)->ArgName("threads")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelfIntersect(benchmark::State& state) {
    Indexed const& s = surface(int(state.range(0)));
    PoolThreads pool(int(state.range(1)));
    MeshIntersect mi(s.mesh, *s.octree, s.tris);
    vxUtil::Progress progress;
    vxOS::DebugCapture quiet(debugChannel());
    for (auto _ : state) {
        std::deque<MeshIntersectPair> out;
        mi.selfIntersect(progress, out);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_SelfIntersect)->ArgNames({"1M", "threads"})->ArgsProduct({{0, 1}, {1, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
