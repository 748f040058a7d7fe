// Planar geometry and numerics: the stepped conjugate-gradient solver with diagonal and
// incomplete-Cholesky preconditioners on grid Laplacians of 10^4, 10^5 and 10^6 unknowns, next to
// a sparse direct Cholesky solve of the same system; rectangle packing of 10^4 rectangles; the
// convex hull of 10^6 points.
//
// The system: the 5-point Laplacian of a side x side grid with Dirichlet boundary (4 on the
// diagonal, -1 to each grid neighbour), a symmetric positive definite M-matrix, and a smooth
// right-hand side. CG runs to a relative residual of 1e-9; its time includes building the
// preconditioner (reported apart as setupSeconds).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "formwork/planar/ConjugateGradient.h"
#include "formwork/planar/ConvexHull.h"
#include "formwork/planar/RectanglePacking.h"
#include "formwork/planar/SparseCholesky.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int side(benchmark::State const& state) { return int(state.range(0)); }

template <class Add> void laplacian(int k, Add add) {
    for (int j = 0; j < k; ++j) {
        for (int i = 0; i < k; ++i) {
            int const r = j * k + i;
            add(r, r, 4.0);
            if (i > 0) add(r, r - 1, -1.0);
            if (i + 1 < k) add(r, r + 1, -1.0);
            if (j > 0) add(r, r - k, -1.0);
            if (j + 1 < k) add(r, r + k, -1.0);
        }
    }
}

std::vector<double> rightHandSide(int k) {
    std::vector<double> b(std::size_t(k) * std::size_t(k));
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) b[std::size_t(j * k + i)] = std::sin(7.0 * i / k) * std::cos(5.0 * j / k) + 0.1;
    return b;
}

enum Precond { Diagonal = 0, IncompleteCholesky = 1 };

void BM_ConjugateGradient(benchmark::State& state) {
    int const k = side(state);
    int const n = k * k;
    auto const precond = Precond(state.range(1));
    std::vector<double> const rhs = rightHandSide(k);
    vxGeom::NVector b(n), x0(n);
    for (int i = 0; i < n; ++i) b[i] = rhs[std::size_t(i)];
    int iterations = 0;
    double setup = 0.0, residual = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cg = std::make_unique<vxGeom::ConjugateGradient>(n);
        laplacian(k, [&](int r, int c, double v) { cg->A().addToElement(r, c, v); });
        state.ResumeTiming();
        auto const t0 = Clock::now();
        if (precond == Diagonal) cg->initDiagonalPreconditioner();
        else cg->initIncompleteCholeskyPreconditioner();
        setup = seconds(t0, Clock::now());
        cg->initialize(b, x0);
        vxGeom::ConjugateGradient::Status s;
        while (!s.isDone()) s = cg->iterate(1e-9, 1e-300);
        benchmark::DoNotOptimize(cg->x().data());
        iterations = cg->getIteration();
        state.PauseTiming();
        residual = cg->getConvergenceValue();
        if (s.code() != vxGeom::ConjugateGradient::Converged) state.SkipWithError("did not converge");
        cg.reset();
        state.ResumeTiming();
    }
    state.counters["unknowns"] = n;
    state.counters["iterations"] = iterations;
    state.counters["setupSeconds"] = setup;
    state.counters["relResidual"] = residual;
}

// The same system solved by Formwork's sparse Cholesky solve (the library's fill-reducing
// ordering, supernodal factorization with single-threaded dense kernels): analysis,
// factorization and solve all timed.
void BM_CholmodDirect(benchmark::State& state) {
    int const k = side(state);
    int const n = k * k;
    vxGeom::SparseMatrix A(n);
    laplacian(k, [&](int r, int c, double v) { A.addToElement(r, c, v); });
    std::vector<double> const rhs = rightHandSide(k);
    vxGeom::NVector b(n), x(n), r(n);
    for (int i = 0; i < n; ++i) b[i] = rhs[std::size_t(i)];
    for (auto _ : state) {
        if (!vxGeom::sparseCholeskySolve(A, b.data(), 1, x.data())) state.SkipWithError("not positive definite");
        benchmark::DoNotOptimize(x.data());
    }
    // Relative residual |b - A x| / |b|.
    A.getVectorMinusMatrixTimesVector(b, x, r);
    state.counters["unknowns"] = n;
    state.counters["relResidual"] = std::sqrt(r.dot(r)) / std::sqrt(b.dot(b));
}

void BM_Pack(benchmark::State& state) {
    int const n = int(state.range(0));
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> size(0.002, 0.02);
    vx::vector<vxLinear::Range2d> input;
    for (int i = 0; i < n; ++i) {
        double const w = size(rng), h = size(rng) * 0.7;
        input.emplace_back(0.0, 0.0, w, h);
    }
    double coverage = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        vx::vector<vxLinear::Range2d> rects = input;
        state.ResumeTiming();
        vxGeom::pack(rects, 8);
        benchmark::DoNotOptimize(rects.data());
        state.PauseTiming();
        coverage = 0.0;
        for (auto const& r : rects) coverage += r.area();
        state.ResumeTiming();
    }
    state.counters["rectangles"] = n;
    state.counters["areaCovered"] = coverage;
}

void BM_ConvexHull(benchmark::State& state) {
    int const n = int(state.range(0));
    std::mt19937 rng(2);
    std::normal_distribution<double> g(0.0, 1.0);
    vx::vector<vxLinear::Point2> pts;
    for (int i = 0; i < n; ++i) pts.emplace_back(g(rng), g(rng));
    vx::vector<int> hull;
    for (auto _ : state) {
        vxGeom::convexHull2d(pts, hull);
        benchmark::DoNotOptimize(hull.data());
    }
    state.counters["points"] = n;
    state.counters["hullVertices"] = double(hull.size());
}

} // namespace

BENCHMARK(BM_ConjugateGradient)
    ->ArgsProduct({{100, 316, 1000}, {Diagonal, IncompleteCholesky}})
    ->ArgNames({"side", "ic"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CholmodDirect)->Arg(100)->Arg(316)->Arg(1000)->ArgName("side")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Pack)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvexHull)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
