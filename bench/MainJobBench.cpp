// The main job as the host runs it: gridlane-remesh on the bundled bunny (examples/bunny.obj)
// with the default options (2000 faces) and the mapping written, in a child process per run, so
// that its peak resident memory is the job's alone. Reports the peak (peak_rss_mb, from the
// child's resource usage), the working vertices the field phases saw (working_vertices, from the
// log's "curl vertex count" line), the peak per working vertex (kb_per_working_vertex), the curl
// energy stage's cost and iterations (curl_s, curl_iterations, from the log), the two cell
// coordinate phases' cost (cells_s; goal 0.8 s at 16 threads), the complex's phases' cost from the
// classification to the quasi-dual complex (complex_s; goal 1 s) and the wall time, at
// the OpenMP thread count given. The goal: at most 150 MB and 5 KB per working
// vertex.
//
//   MainJobBench                                   1 and 3 threads
//   MainJobBench --benchmark_filter='MainJob/1'    one thread

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildRun {
    bool ok = false;
    double seconds = 0.0;
    double peakKilobytes = 0.0;
};

// Runs the host with the given arguments and OMP_NUM_THREADS, waits for it and reads its resource
// usage. ok when it exited with 0.
ChildRun runHost(std::vector<std::string> const& args, int threads) {
    ChildRun run;
    auto const start = std::chrono::steady_clock::now();
    pid_t const pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        std::string const count = std::to_string(threads);
        setenv("OMP_NUM_THREADS", count.c_str(), 1);
        std::vector<char*> argv;
        for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = double(usage.ru_maxrss);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// What the log says about the field phases: the number of its "curl vertex count %d" line, the
// curl energy stage's cost and its conjugate gradient iterations (0 for each one missing).
struct LogFigures {
    int workingVertices = 0;
    double curlSeconds = 0.0;
    int curlIterations = 0;
    // The cell coordinates and the parameterization (the two coordinate solve phases), and the
    // complex's phases from the vertex classification to the quasi-dual complex.
    double cellSeconds = 0.0;
    double complexSeconds = 0.0;
};

LogFigures readLog(std::string const& logPath) {
    LogFigures figures;
    if (FILE* f = std::fopen(logPath.c_str(), "r")) {
        char line[512];
        bool curlSeen = false;
        bool inComplex = false;
        while (std::fgets(line, sizeof line, f)) {
            double cost = 0.0;
            if (std::sscanf(line, "## Calculate cell coordinates cost: %lf", &cost) == 1 ||
                std::sscanf(line, "## Calculate parameterization cost: %lf", &cost) == 1)
                figures.cellSeconds += cost;
            if (std::strncmp(line, "## Classify vertices cost:", 26) == 0) inComplex = true;
            if (char const* c = std::strstr(line, " cost: "); inComplex && std::strncmp(line, "## ", 3) == 0 && c)
                figures.complexSeconds += std::atof(c + 7);
            if (std::strncmp(line, "## Compute quasi-dual msc cost:", 31) == 0) inComplex = false;
            std::sscanf(line, "curl vertex count %d", &figures.workingVertices);
            if (std::sscanf(line, "## Curl energy minimization cost: %lf", &figures.curlSeconds) == 1) curlSeen = true;
            // The curl energy's solve is the first one to iterate.
            if (!curlSeen && figures.curlIterations == 0)
                std::sscanf(line, "Conjugate gradients: %d iterations", &figures.curlIterations);
        }
        std::fclose(f);
    }
    return figures;
}

void MainJob(benchmark::State& state) {
    int const threads = int(state.range(0));
    char folder[] = "/tmp/mainjob-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::string const dir = folder;
    std::string const out = dir + "/bunny.obj", map = dir + "/bunny.map", log = dir + "/bunny.log";
    ChildRun run;
    for (auto _ : state) {
        run = runHost({GRIDLANE_REMESH_PATH, GRIDLANE_EXAMPLES_DIR "/bunny.obj", out, "--mapping", map, "--log", log,
                       "-q"},
                      threads);
        state.SetIterationTime(run.seconds);
        if (!run.ok) {
            state.SkipWithError("the host failed");
            break;
        }
    }
    LogFigures const figures = readLog(log);
    int const vertices = figures.workingVertices;
    state.counters["curl_s"] = figures.curlSeconds;
    state.counters["curl_iterations"] = figures.curlIterations;
    state.counters["cells_s"] = figures.cellSeconds;
    state.counters["complex_s"] = figures.complexSeconds;
    state.counters["peak_rss_mb"] = run.peakKilobytes / 1024.0;
    state.counters["working_vertices"] = vertices;
    state.counters["kb_per_working_vertex"] = vertices > 0 ? run.peakKilobytes / vertices : 0.0;
    state.counters["wall_s"] = run.seconds;
    for (std::string const& f : {out, map, log}) std::remove(f.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(MainJob)->Arg(1)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
