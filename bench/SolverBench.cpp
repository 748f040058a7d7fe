// Sparse least squares through the engine's LinearSolver next to a direct call of the sparse
// Cholesky library on the same matrix, and the compressed-row products the solver is built from.
//
// The system: the cotangent Laplacian L of a triangulated height field (side x side vertices),
// stacked over anchor rows that pin the boundary and every 97th vertex to its height:
//   A = [ L ; I_anchors ],  b = [ 0 ; heights ],  minimise |A x - b|.
// The engine solves it through the normal equations A^T A x = A^T b; the direct call hands A^T to
// the library, which factors A^T A from it without forming the product beforehand.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include <cholmod.h>

#include "CsrMatrix.h"
#include "Solver.h"

namespace {

struct LeastSquaresSystem {
    int vertices = 0;
    int rows = 0;
    std::vector<double> values;
    std::vector<int> columns;
    std::vector<int> rowIndex;
    std::vector<double> rhs;
};

double height(double x, double y) { return 0.3 * std::sin(3.1 * x) * std::cos(2.3 * y) + 0.1 * x * y; }

LeastSquaresSystem buildSystem(int side) {
    int const n = side * side;
    std::vector<double> px(n), py(n), pz(n);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            int v = j * side + i;
            px[v] = double(i) / (side - 1);
            py[v] = double(j) / (side - 1);
            pz[v] = height(px[v], py[v]);
        }
    // Off-diagonal weights w_ij = (cot alpha + cot beta) / 2, one triangle at a time.
    std::vector<std::map<int, double>> rowsOfL(n);
    auto addTriangle = [&](int a, int b, int c) {
        int const t[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            int o = t[k], p = t[(k + 1) % 3], q = t[(k + 2) % 3];
            double ux = px[p] - px[o], uy = py[p] - py[o], uz = pz[p] - pz[o];
            double vx = px[q] - px[o], vy = py[q] - py[o], vz = pz[q] - pz[o];
            double dot = ux * vx + uy * vy + uz * vz;
            double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
            double cot = dot / std::sqrt(cx * cx + cy * cy + cz * cz);
            rowsOfL[p][q] += 0.5 * cot;
            rowsOfL[q][p] += 0.5 * cot;
        }
    };
    for (int j = 0; j + 1 < side; ++j)
        for (int i = 0; i + 1 < side; ++i) {
            int v = j * side + i;
            addTriangle(v, v + 1, v + side + 1);
            addTriangle(v, v + side + 1, v + side);
        }

    LeastSquaresSystem s;
    s.vertices = n;
    s.rowIndex.push_back(0);
    for (int v = 0; v < n; ++v) {
        double diagonal = 0.0;
        for (auto const& [u, w] : rowsOfL[v])
            diagonal -= w;
        rowsOfL[v][v] = diagonal;
        for (auto const& [u, w] : rowsOfL[v]) {
            s.columns.push_back(u);
            s.values.push_back(w);
        }
        s.rowIndex.push_back(int(s.columns.size()));
        s.rhs.push_back(0.0);
    }
    for (int v = 0; v < n; ++v) {
        int i = v % side, j = v / side;
        bool boundary = i == 0 || j == 0 || i == side - 1 || j == side - 1;
        if (boundary || v % 97 == 0) {
            s.columns.push_back(v);
            s.values.push_back(1.0);
            s.rowIndex.push_back(int(s.columns.size()));
            s.rhs.push_back(pz[v]);
        }
    }
    s.rows = int(s.rowIndex.size()) - 1;
    return s;
}

LeastSquaresSystem const& systemOfSide(int side) {
    static std::map<int, std::unique_ptr<LeastSquaresSystem>> cache;
    auto& entry = cache[side];
    if (!entry)
        entry = std::make_unique<LeastSquaresSystem>(buildSystem(side));
    return *entry;
}

// `preconditioner`: null for the direct solve; otherwise the iterative solve to 1e-8 with that
// option ("incompletecholesky" or "multigrid") set.
std::vector<double> solveWithFramework(LeastSquaresSystem const& s, char const* preconditioner = nullptr) {
    Gridlane::Solver::declareSolvers();
    std::vector<double> values = s.values, rhs = s.rhs;
    std::vector<int> columns = s.columns, rowIndex = s.rowIndex;
    Gridlane::LinearSolver solver(s.vertices);
    solver.setupMatrix(s.rows, s.vertices, int(values.size()), values.data(), rhs.data(), columns.data(),
                       rowIndex.data(), true, nullptr, nullptr);
    if (preconditioner) {
        solver.setCustomerParameter("iterative", "True");
        solver.setCustomerParameter("iterativefirst", "True");
        solver.setCustomerParameter("iterativetolerance", "1e-8");
        solver.setCustomerParameter(preconditioner, "True");
    }
    solver.setSolverImpl("SolverMKL_PARDISO");
    std::vector<double> x(s.vertices);
    if (solver.solve())
        solver.getResults(x.data());
    return x;
}

// The compressed rows of A read as compressed columns: A^T, n x m, unsymmetric.
cholmod_sparse wrapTransposed(LeastSquaresSystem const& s) {
    cholmod_sparse a{};
    a.nrow = size_t(s.vertices);
    a.ncol = size_t(s.rows);
    a.nzmax = s.values.size();
    a.p = const_cast<int*>(s.rowIndex.data());
    a.i = const_cast<int*>(s.columns.data());
    a.x = const_cast<double*>(s.values.data());
    a.stype = 0;
    a.itype = CHOLMOD_INT;
    a.xtype = CHOLMOD_REAL;
    a.dtype = CHOLMOD_DOUBLE;
    a.sorted = 1;
    a.packed = 1;
    return a;
}

std::vector<double> solveWithCholmod(LeastSquaresSystem const& s) {
    cholmod_common c;
    cholmod_start(&c);
    c.print = 0;
    c.supernodal = CHOLMOD_SUPERNODAL;
    cholmod_sparse at = wrapTransposed(s);
    cholmod_factor* factor = cholmod_analyze(&at, &c);
    cholmod_factorize(&at, factor, &c);
    cholmod_dense* b = cholmod_zeros(size_t(s.vertices), 1, CHOLMOD_REAL, &c);
    cholmod_dense bIn{};
    bIn.nrow = size_t(s.rows);
    bIn.ncol = 1;
    bIn.nzmax = size_t(s.rows);
    bIn.d = size_t(s.rows);
    bIn.x = const_cast<double*>(s.rhs.data());
    bIn.xtype = CHOLMOD_REAL;
    bIn.dtype = CHOLMOD_DOUBLE;
    double one[2] = {1, 0}, zero[2] = {0, 0};
    cholmod_sdmult(&at, 0, one, zero, &bIn, b, &c); // A^T b
    cholmod_dense* x = cholmod_solve(CHOLMOD_A, factor, b, &c);
    std::vector<double> result(static_cast<double*>(x->x), static_cast<double*>(x->x) + s.vertices);
    cholmod_free_dense(&x, &c);
    cholmod_free_dense(&b, &c);
    cholmod_free_factor(&factor, &c);
    cholmod_finish(&c);
    return result;
}

void setCounters(benchmark::State& state, LeastSquaresSystem const& s) {
    state.counters["vertices"] = s.vertices;
    state.counters["rows"] = s.rows;
    state.counters["nnz"] = double(s.values.size());
}

// Agreement of x with the direct call (largest difference of the unknowns).
void setDifference(benchmark::State& state, LeastSquaresSystem const& s, std::vector<double> const& x) {
    std::vector<double> y = solveWithCholmod(s);
    double difference = 0.0;
    for (int i = 0; i < s.vertices; ++i)
        difference = std::max(difference, std::fabs(x[i] - y[i]));
    state.counters["maxDiff"] = difference;
}

void BM_LeastSquares_LinearSolver(benchmark::State& state) {
    LeastSquaresSystem const& s = systemOfSide(int(state.range(0)));
    std::vector<double> x;
    for (auto _ : state) {
        x = solveWithFramework(s);
        benchmark::DoNotOptimize(x.data());
    }
    setCounters(state, s);
    setDifference(state, s, x);
}

// The iterative solve of the normal equations, preconditioned by their incomplete Cholesky factor
// (argument 2 = 0) or by the multigrid cycle smoothed with it (1); maxDiff against the direct call.
void BM_LeastSquares_Iterative(benchmark::State& state) {
    LeastSquaresSystem const& s = systemOfSide(int(state.range(0)));
    char const* const preconditioner = state.range(1) ? "multigrid" : "incompletecholesky";
    std::vector<double> x;
    for (auto _ : state) {
        x = solveWithFramework(s, preconditioner);
        benchmark::DoNotOptimize(x.data());
    }
    setCounters(state, s);
    setDifference(state, s, x);
}

void BM_LeastSquares_DirectCholmod(benchmark::State& state) {
    LeastSquaresSystem const& s = systemOfSide(int(state.range(0)));
    for (auto _ : state) {
        std::vector<double> x = solveWithCholmod(s);
        benchmark::DoNotOptimize(x.data());
    }
    setCounters(state, s);
}

// Both solves in every iteration, one after the other, so that both see the same machine load:
// the counters give the median time of each and the engine's overhead over the direct call.
void BM_LeastSquares_Paired(benchmark::State& state) {
    LeastSquaresSystem const& s = systemOfSide(int(state.range(0)));
    std::vector<double> framework, direct;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<double> x = solveWithFramework(s);
        auto t1 = std::chrono::steady_clock::now();
        std::vector<double> y = solveWithCholmod(s);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
        framework.push_back(std::chrono::duration<double>(t1 - t0).count());
        direct.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    double const f = median(framework), d = median(direct);
    setCounters(state, s);
    state.counters["linearSolver_ms"] = 1e3 * f;
    state.counters["directCholmod_ms"] = 1e3 * d;
    state.counters["overhead_pct"] = d > 0 ? 100.0 * (f / d - 1.0) : 0.0;
}

// The normal-equations product A^T A: the engine's own compressed-row code (transpose, then
// row-start and fill passes; full, or only the lower triangle as the least-squares solve forms
// it) next to the library's A A^T on the transposed view (full).
void normalProductOwn(benchmark::State& state, Gridlane::CsrPart part) {
    LeastSquaresSystem const& s = systemOfSide(int(state.range(0)));
    Gridlane::CsrMatrix a;
    a.rows = s.rows;
    a.cols = s.vertices;
    a.nnz = int(s.values.size());
    a.values = const_cast<double*>(s.values.data());
    a.columns = const_cast<int*>(s.columns.data());
    a.rowIndex = const_cast<int*>(s.rowIndex.data());
    for (auto _ : state) {
        Gridlane::CsrMatrix t, p;
        a.transpose(&t);
        p.rowIndex = new int[s.vertices + 1];
        Gridlane::csrProductRowStarts(t, a, &p, part);
        p.values = new double[p.nnz];
        p.columns = new int[p.nnz];
        Gridlane::csrProductFill(t, a, &p, part);
        benchmark::DoNotOptimize(p.values);
        state.counters["productNnz"] = p.nnz;
        t.releaseArrays();
        p.releaseArrays();
    }
}

void BM_NormalProduct_Own(benchmark::State& state) { normalProductOwn(state, Gridlane::CsrPart::Full); }
void BM_NormalProduct_OwnLowerHalf(benchmark::State& state) { normalProductOwn(state, Gridlane::CsrPart::Lower); }

void BM_NormalProduct_Cholmod(benchmark::State& state) {
    LeastSquaresSystem const& s = systemOfSide(int(state.range(0)));
    cholmod_common c;
    cholmod_start(&c);
    c.print = 0;
    cholmod_sparse at = wrapTransposed(s);
    for (auto _ : state) {
        cholmod_sparse* p = cholmod_aat(&at, nullptr, 0, 1, &c);
        benchmark::DoNotOptimize(p->x);
        state.counters["productNnz"] = double(cholmod_nnz(p, &c));
        cholmod_free_sparse(&p, &c);
    }
    cholmod_finish(&c);
}

// y = A^T b.
void BM_TransposeTimesVector_Own(benchmark::State& state) {
    LeastSquaresSystem const& s = systemOfSide(int(state.range(0)));
    Gridlane::CsrMatrix a;
    a.rows = s.rows;
    a.cols = s.vertices;
    a.nnz = int(s.values.size());
    a.values = const_cast<double*>(s.values.data());
    a.columns = const_cast<int*>(s.columns.data());
    a.rowIndex = const_cast<int*>(s.rowIndex.data());
    Gridlane::CsrMatrix t;
    a.transpose(&t);
    std::vector<double> y(s.vertices);
    for (auto _ : state) {
        Gridlane::csrMultiplyVector(t, 1.0, s.rhs.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
    t.releaseArrays();
}

void BM_TransposeTimesVector_Cholmod(benchmark::State& state) {
    LeastSquaresSystem const& s = systemOfSide(int(state.range(0)));
    cholmod_common c;
    cholmod_start(&c);
    cholmod_sparse at = wrapTransposed(s);
    cholmod_dense* y = cholmod_zeros(size_t(s.vertices), 1, CHOLMOD_REAL, &c);
    cholmod_dense b{};
    b.nrow = size_t(s.rows);
    b.ncol = 1;
    b.nzmax = size_t(s.rows);
    b.d = size_t(s.rows);
    b.x = const_cast<double*>(s.rhs.data());
    b.xtype = CHOLMOD_REAL;
    b.dtype = CHOLMOD_DOUBLE;
    double one[2] = {1, 0}, zero[2] = {0, 0};
    for (auto _ : state) {
        cholmod_sdmult(&at, 0, one, zero, &b, y, &c);
        benchmark::DoNotOptimize(y->x);
    }
    cholmod_free_dense(&y, &c);
    cholmod_finish(&c);
}

// Grid sides for 10^4, about 10^5 and 10^6 vertices.
void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(317)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void pairedSizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(317)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
}

} // namespace

BENCHMARK(BM_LeastSquares_LinearSolver)->Apply(sizes);
BENCHMARK(BM_LeastSquares_DirectCholmod)->Apply(sizes);
BENCHMARK(BM_LeastSquares_Iterative)
    ->ArgsProduct({{100, 317}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LeastSquares_Paired)->Apply(pairedSizes);
BENCHMARK(BM_NormalProduct_Own)->Apply(sizes);
BENCHMARK(BM_NormalProduct_OwnLowerHalf)->Apply(sizes);
BENCHMARK(BM_NormalProduct_Cholmod)->Apply(sizes);
BENCHMARK(BM_TransposeTimesVector_Own)->Apply(sizes);
BENCHMARK(BM_TransposeTimesVector_Cholmod)->Apply(sizes);

BENCHMARK_MAIN();
