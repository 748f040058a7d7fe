// The engine's direction and wave field phases on a triangulated torus, through the interface a
// host uses. FieldPhases runs phases 1 to 33 (the fields and the first steps of the Morse-Smale
// complex) once with the default parameters and reports each stage's seconds as counters (the
// wave-length stage refines the rippled torus, so the wave solve sees more vertices than the input
// has: wave_vertices). WaveSolve times the nonlinear wave solve
// (phase 26) alone over a range of vertex counts on a plain torus that no stage refines, the phases
// before it run outside the timing. peak_rss_mb is the process's peak resident memory after the
// run (the first benchmark run in a process measures its own peak); FieldPhases also reports the
// peak of each stage alone (phaseN_peak_mb: the kernel's high-water mark is reset before it).
//
// ComplexPhases times the Morse-Smale complex and the patch layout (phases 30 to 52) one by one on
// the same torus, the field phases before them untimed. ParameterizationPhases times the cell
// parameterization and the final mesh (phases 53 to 60) one by one, then the mapping's build and
// 10^6 queries at points spread over the final quads, the phases before 53 untimed.
//
//   FieldPhasesBench --benchmark_filter=FieldPhases      per-phase seconds, 100,000 triangles
//   FieldPhasesBench --benchmark_filter=ComplexPhases    phases 30 to 52, 100,000 triangles
//   FieldPhasesBench --benchmark_filter=Parameterization phases 53 to 60 and the mapping
//   FieldPhasesBench --benchmark_filter=WaveSolve        phase 26 at 25k ... 200k vertices
//   FieldPhasesBench --benchmark_filter=ThreadedPhases   the threaded phases at 1, 4 and 16 threads
//
// ThreadedPhases runs phases 1 to 60 on the 100,000-triangle rippled torus at a target of 10,000
// faces with the OpenMP thread count given, timing the phases whose work is spread over the
// threads (principal directions, smoothing, edge crosses, wave lengths, edge weights, cell
// coordinates and their refinement) and the whole run. The goal: the whole run at 16 threads at
// least three times as fast as at one (wall time); each phase's speed-up is its 1-thread figure
// over the others.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <omp.h>
#include <sys/resource.h>

#include "Interface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A torus of tube radius 1 around a circle of radius 3, with a ripple of the given height so that
// its curvature varies: nu x nv cells, two triangles each.
void feedTorus(Gridlane::Interface& engine, int nu, int nv, double ripple) {
    engine.setNumVertices(nu * nv);
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            double const a = 2 * kPi * i / nu, b = 2 * kPi * j / nv;
            double const r = 1.0 + ripple * std::sin(3 * a) * std::cos(2 * b);
            engine.setVertexPosition(i * nv + j, float((3 + r * std::cos(b)) * std::cos(a)),
                                     float((3 + r * std::cos(b)) * std::sin(a)), float(r * std::sin(b)));
        }
    auto at = [&](int i, int j) { return ((i + nu) % nu) * nv + (j + nv) % nv; };
    engine.setNumFaces(2 * nu * nv);
    int f = 0;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            engine.setTriangleCorners(f++, at(i, j), at(i + 1, j), at(i + 1, j + 1));
            engine.setTriangleCorners(f++, at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
}

// nu = 2 nv cells with about the given number of vertices.
void torusCells(double vertices, int& nu, int& nv) {
    nv = static_cast<int>(std::lround(std::sqrt(vertices / 2.0)));
    nu = 2 * nv;
}

Gridlane::Interface::Phase phase(int p) { return static_cast<Gridlane::Interface::Phase>(p); }

// What the wave solve's log says of its run: steps taken and refused, and the error it ended with.
struct SolveTrace {
    int accepted = 0;
    int refused = 0;
    double initialError = 0.0;
    double finalError = 0.0;
};
SolveTrace g_trace;

void traceLog(char const* text) {
    double value = 0.0;
    if (std::strncmp(text, "Success", 7) == 0) {
        ++g_trace.accepted;
        if (char const* at = std::strstr(text, "residual reduced to ")) g_trace.finalError = std::atof(at + 20);
    } else if (std::strncmp(text, "Fail, residual", 14) == 0) {
        ++g_trace.refused;
    } else if (std::sscanf(text, "The initial error is %lf", &value) == 1) {
        g_trace = SolveTrace{};
        g_trace.initialError = g_trace.finalError = value;
    }
}

void countTrace(benchmark::State& state) {
    state.counters["wave_steps_accepted"] = g_trace.accepted;
    state.counters["wave_steps_refused"] = g_trace.refused;
    state.counters["wave_error_initial"] = g_trace.initialError;
    state.counters["wave_error_final"] = g_trace.finalError;
}

// The process's peak resident memory so far, in megabytes (the kernel reports kilobytes).
double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The peak resident memory since the last reset (or the start), in megabytes, from the kernel's
// high-water mark; 0 where it cannot be read.
double highWaterMegabytes() {
    double kilobytes = 0.0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) kilobytes = std::atof(line + 6);
        std::fclose(f);
    }
    return kilobytes / 1024.0;
}

// Lowers the high-water mark to the present resident memory, so that the next reading gives the
// peak from now on. False where the kernel does not offer it.
bool resetHighWater() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    bool const ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

double secondsOf(Gridlane::Interface& engine, int p, bool& ok) {
    auto const start = std::chrono::steady_clock::now();
    ok = engine.process(phase(p)) && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fresh engine on the rippled torus, run to the given phase outside the timing.
std::unique_ptr<Gridlane::Interface> engineAt(benchmark::State& state, int nu, int nv, int p, bool& ok) {
    state.PauseTiming();
    auto engine = std::make_unique<Gridlane::Interface>();
    feedTorus(*engine, nu, nv, 0.1);
    ok = engine->process(phase(p));
    state.ResumeTiming();
    return engine;
}

void FieldPhases(benchmark::State& state) {
    int nu = 0, nv = 0;
    torusCells(state.range(0) / 2.0, nu, nv);
    int const stages[] = {1, 3, 4, 8, 9, 10, 13, 15, 20, 25, 26, 30, 31, 32, 33};
    for (auto _ : state) {
        Gridlane::Interface engine;
        feedTorus(engine, nu, nv, 0.1);
        bool ok = true;
        // The reset lowers the process's peak too: the run's peak is the largest of the stages'.
        double peak = peakResidentMegabytes();
        for (int p : stages) {
            bool const perStage = resetHighWater();
            state.counters["phase" + std::to_string(p) + "_s"] = secondsOf(engine, p, ok);
            double const stagePeak = perStage ? highWaterMegabytes() : 0.0;
            if (perStage) state.counters["phase" + std::to_string(p) + "_peak_mb"] = stagePeak;
            peak = std::max(peak, stagePeak);
        }
        if (!ok) state.SkipWithError("a phase failed");
        state.counters["wave_vertices"] = engine.getNumVertices(); // the working mesh the wave solve saw
        state.counters["peak_rss_mb"] = std::max(peak, peakResidentMegabytes());
        countTrace(state);
    }
    state.counters["triangles"] = 2.0 * nu * nv;
}
BENCHMARK(FieldPhases)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

void ComplexPhases(benchmark::State& state) {
    int nu = 0, nv = 0;
    torusCells(state.range(0) / 2.0, nu, nv);
    for (auto _ : state) {
        bool ok = true;
        std::unique_ptr<Gridlane::Interface> const at26 = engineAt(state, nu, nv, 26, ok);
        Gridlane::Interface& engine = *at26;
        for (int p = 30; p <= 52; ++p) state.counters["phase" + std::to_string(p) + "_s"] = secondsOf(engine, p, ok);
        if (!ok) state.SkipWithError("a phase failed");
        // At phase 52 the engine's mesh is the layout: one vertex per node, one quad per patch.
        state.counters["layout_nodes"] = engine.getNumVertices();
        state.counters["layout_patches"] = engine.getNumFaces();
    }
    state.counters["triangles"] = 2.0 * nu * nv;
}
BENCHMARK(ComplexPhases)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ParameterizationPhases(benchmark::State& state) {
    int nu = 0, nv = 0;
    torusCells(state.range(0) / 2.0, nu, nv);
    constexpr int kQueries = 1000000;
    for (auto _ : state) {
        bool ok = true;
        std::unique_ptr<Gridlane::Interface> const at52 = engineAt(state, nu, nv, 52, ok);
        Gridlane::Interface& engine = *at52;
        for (int p = 53; p <= 60; ++p) state.counters["phase" + std::to_string(p) + "_s"] = secondsOf(engine, p, ok);
        if (!ok) {
            state.SkipWithError("a phase failed");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Gridlane::Mapping> mapping(engine.getMapping());
        state.counters["mapping_build_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!mapping) {
            state.SkipWithError("no mapping");
            break;
        }
        int const faces = engine.getNumFaces();
        int mapped = 0;
        start = std::chrono::steady_clock::now();
        for (int q = 0; q < kQueries; ++q) {
            Gridlane::SurfacePoint in, out;
            in.face = q % faces;
            in.u = 0.05 + 0.9 * double((q / faces) % 17) / 16.0;
            in.v = 0.05 + 0.9 * double((q / faces / 17) % 13) / 12.0;
            if (mapping->mapLocation(in, out)) ++mapped;
        }
        state.counters["queries_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["mapped_share"] = double(mapped) / kQueries;
        state.counters["final_quads"] = faces;
    }
    state.counters["triangles"] = 2.0 * nu * nv;
}
BENCHMARK(ParameterizationPhases)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void WaveSolve(benchmark::State& state) {
    int nu = 0, nv = 0;
    torusCells(double(state.range(0)), nu, nv);
    for (auto _ : state) {
        state.PauseTiming();
        Gridlane::Interface engine;
        // A plain torus with no edge to split: the wave solve sees the mesh as given.
        feedTorus(engine, nu, nv, 0.0);
        Gridlane::Parameters parameters;
        parameters.edgeLengthRatio = 0.05f;
        engine.setParameters(parameters);
        bool ok = engine.process(phase(25));
        state.ResumeTiming();
        ok = engine.process(phase(26)) && ok;
        if (!ok) state.SkipWithError("the wave solve failed");
        state.counters["wave_vertices"] = engine.getNumVertices(); // the working mesh the wave solve saw
        countTrace(state);
    }
    state.counters["input_vertices"] = double(nu) * nv;
}
BENCHMARK(WaveSolve)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ThreadedPhases(benchmark::State& state) {
    int nu = 0, nv = 0;
    torusCells(100000 / 2.0, nu, nv);
    int const threadsBefore = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    for (auto _ : state) {
        Gridlane::Interface engine;
        feedTorus(engine, nu, nv, 0.1);
        Gridlane::Parameters parameters;
        parameters.targetFaceCount = 10000;
        engine.setParameters(parameters);
        bool ok = true;
        double total = 0.0;
        for (int p = 1; p <= 60; ++p) {
            double const seconds = secondsOf(engine, p, ok);
            total += seconds;
            if (p == 9 || p == 10 || p == 13 || p == 15 || p == 53 || p == 56 || p == 58 || p == 59)
                state.counters["phase" + std::to_string(p) + "_s"] = seconds;
            if (!ok) break;
        }
        if (!ok) state.SkipWithError("a phase failed");
        state.counters["all_phases_s"] = total;
        state.counters["final_quads"] = engine.getNumFaces();
    }
    omp_set_num_threads(threadsBefore);
    state.counters["threads"] = double(state.range(0));
}
BENCHMARK(ThreadedPhases)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    Gridlane::Interface::setLogCallback(traceLog);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
