// A flat disc given to the engine two ways: as one face of many corners, and as the same outline
// in a fan of thin triangles about its centre (at the host's scale, a bounding-box diagonal of
// 100, default parameters). Both should cost about the same and grow about linearly with the
// corner count.
//
// LargeFace times phases 1 to 9 (cutting, tessellation, triangulation, constraints and the
// principal directions, whose curvature neighbourhoods took minutes on the slivers of the whole
// face's triangulation) and reports the working mesh after the tessellation; the runs with last
// phase 60 go on to the final quads.
//
//   LargeFaceBench --benchmark_filter='LargeFace/.*/9'    1,000 ... 100,000 corners, face and fan
//   LargeFaceBench --benchmark_filter='LargeFace/.*/60'   10,000 and 100,000 corners to phase 60
//                                                         (the outline thinned toward the
//                                                         guideline first: the face and its fan
//                                                         about 20 s each at 100,000)
//   LargeFaceBench --benchmark_filter='LargeFace/.*/34'   30,000 corners to the boundary paths of
//                                                         phase 34 (its loop of 30,000 vertices)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include <sys/resource.h>

#include "Interface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 35.355339; // a diagonal of 100

// The disc's n outline corners, then (for the fan) its centre; one face or n triangles.
void feedDisc(Gridlane::Interface& engine, int n, bool fan) {
    engine.setNumVertices(fan ? n + 1 : n);
    for (int k = 0; k < n; ++k)
        engine.setVertexPosition(k, float(kRadius * std::cos(2 * kPi * k / n)), float(kRadius * std::sin(2 * kPi * k / n)),
                                 0.0f);
    if (fan) {
        engine.setVertexPosition(n, 0.0f, 0.0f, 0.0f);
        engine.setNumFaces(n);
        for (int k = 0; k < n; ++k) engine.setTriangleCorners(k, n, k, (k + 1) % n);
    } else {
        engine.setNumFaces(1);
        engine.setFaceSize(0, n);
        for (int k = 0; k < n; ++k) engine.setFaceCorner(0, k, k);
    }
}

Gridlane::Interface::Phase phase(int p) { return static_cast<Gridlane::Interface::Phase>(p); }

// The first failure of a run, in the engine's words.
std::string firstFailure;

double secondsOf(Gridlane::Interface& engine, int p, bool& ok) {
    auto const start = std::chrono::steady_clock::now();
    bool const done = engine.process(phase(p));
    if (!done && ok) firstFailure = engine.getFailureReason();
    ok = done && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Arguments: corners, fan (0 or 1), last phase (9: the fields' first phases; 34: on to the boundary
// paths, timed alone; 60: the final quads).
void LargeFace(benchmark::State& state) {
    int const n = int(state.range(0));
    bool const fan = state.range(1) != 0;
    int const last = int(state.range(2));
    for (auto _ : state) {
        Gridlane::Interface engine;
        feedDisc(engine, n, fan);
        bool ok = true;
        firstFailure.clear();
        state.counters["phase1_3_s"] = secondsOf(engine, 3, ok);
        state.counters["phase4_s"] = secondsOf(engine, 4, ok);
        state.counters["working_vertices"] = engine.getNumVertices();
        state.counters["phase8_9_s"] = secondsOf(engine, 9, ok);
        if (last == 34) {
            state.counters["phase10_33_s"] = secondsOf(engine, 33, ok);
            state.counters["phase34_s"] = secondsOf(engine, 34, ok);
        } else if (last > 9) {
            state.counters["phase10_60_s"] = secondsOf(engine, last, ok);
            state.counters["quads"] = engine.getNumFaces();
        }
        if (!ok) state.SkipWithError(firstFailure.c_str());
    }
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
    state.SetLabel(fan ? "fan" : "face");
}
BENCHMARK(LargeFace)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {9}})
    ->ArgsProduct({{10000, 100000}, {0, 1}, {60}})
    ->ArgsProduct({{30000}, {0, 1}, {34}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
