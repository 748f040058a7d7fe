/*
 * Solves five small fixed systems with the exported linear solver and judges each answer against
 * the system itself, so no reference solutions are stored. A table holds every system's matrix,
 * right-hand side, flags and implementation name; runSelfTestSystem feeds one entry to a fresh
 * solver and passes the result to isSelfTestSolution. The named exercises reach the table by
 * position, and runSolverSelfTests declares the solvers before running them in turn.
 */
#include "SolverSelfTests.h"

#include <cmath>

#include "Log.h"
#include "Solver.h"

namespace Gridlane {

std::vector<SelfTestSystem> const& selfTestSystems() {
    // Built once, on the first call, and constant afterwards. runSystem picks entries by position,
    // so inserting or reordering one means changing the indices there too.
    static std::vector<SelfTestSystem> const systems = {
        {"LapackSquare5x5", 5, 5, false, false, false, false, "SolverMKL_LAPACK",
         {6.80, -6.05, -0.45, 8.32, -9.67,
          -2.11, -3.30, 2.58, 2.71, -5.14,
          5.66, 5.36, -2.70, 4.35, -7.26,
          5.97, -4.44, 0.27, -7.17, 6.08,
          8.23, 1.08, 9.04, 2.14, -6.87},
         {}, {},
         {4.02, 6.19, -8.22, -7.57, -3.03}},
        {"LapackLeastSquares6x4", 6, 4, true, false, true, false, "SolverMKL_LAPACK",
         {1.44, -7.84, -4.39, 4.53,
          -9.96, -0.28, -3.24, 3.83,
          -7.55, 3.24, 6.27, -6.64,
          8.34, 8.09, 5.28, 2.06,
          7.08, 2.52, 0.74, -2.47,
          -5.45, -5.70, -1.19, 4.70},
         {}, {},
         {8.58, 8.26, 8.48, -5.28, 5.72, 8.93}},
        {"Pardiso8x8", 8, 8, true, false, true, true, "SolverMKL_PARDISO",
         {2, 7, 1, 7,  8, -4, 2,  5, 1, 8, 1,  9, 7,  5, 1, 5, 2,  -1, 5, 2, 1,  9, 5, 11, 7,  5, 5, 5},
         {5, 6, 2, 0,  2, 1, 4,  7, 0, 1, 2,  6, 3,  6, 5, 4, 1,  5, 7, 0, 4,  3, 4, 6, 0,  5, 2, 7},
         {0, 4, 7, 11, 13, 17, 21, 25, 28},
         std::vector<double>(8, 1.0)},
        {"Pardiso5x5", 5, 5, false, false, false, true, "SolverMKL_PARDISO",
         {1, -1, -3,  -2, 5,  4, 6, 4,  -4, 2, 7,  8, -5},
         {0, 1, 3,  0, 1,  2, 3, 4,  0, 2, 3,  1, 4},
         {0, 3, 5, 8, 11, 13},
         std::vector<double>(5, 1.0)},
        {"PardisoLeastSquares5x3", 5, 3, true, false, true, true, "SolverMKL_PARDISO",
         {1, -1,  -2, 5,  4,  -4, 2,  8},
         {0, 1,  0, 1,  2,  0, 2,  1},
         {0, 2, 4, 5, 7, 8},
         std::vector<double>(5, 1.0)},
    };
    return systems;
}

namespace {

// The product of the system's matrix with x, added to out (out += scale * A x); the transposed
// product when `transposed` (x then has one entry per row, out one per column).
void multiplyAdd(SelfTestSystem const& s, std::vector<double> const& x, bool transposed, double scale,
                 std::vector<double>& out) {
    for (int r = 0; r < s.rows; ++r) {
        // Dense rows are treated as full compressed rows: with 4 columns, row 1 covers k = 4 to 7,
        // and k = 6 is column 2.
        int const first = s.sparse ? s.rowIndex[std::size_t(r)] : r * s.cols;
        int const last = s.sparse ? s.rowIndex[std::size_t(r) + 1] : (r + 1) * s.cols;
        for (int k = first; k < last; ++k) {
            std::size_t const c = std::size_t(s.sparse ? s.columns[std::size_t(k)] : k - r * s.cols);
            double const a = s.values[std::size_t(k)];
            // The transposed product walks the same rows and scatters into out by column, so no
            // transpose is built.
            if (transposed)
                out[c] += scale * a * x[std::size_t(r)];
            else
                out[std::size_t(r)] += scale * a * x[c];
        }
    }
}

} // namespace

bool isSelfTestSolution(SelfTestSystem const& s, std::vector<double> const& x) {
    // multiplyAdd indexes x by column without a check, so a wrong length must be refused first.
    if (x.size() != std::size_t(s.cols)) return false;
    for (double v : x)
        if (!std::isfinite(v)) return false;
    // The residual r = A x - b and the gradient A^T r of the squared residual, which is zero at the
    // least-squares solution (and, for a square system of full rank, only where r itself is zero).
    std::vector<double> r(s.rhs.begin(), s.rhs.end());
    // r starts as -b because multiplyAdd only adds; adding A x then leaves A x - b.
    for (double& v : r) v = -v;
    multiplyAdd(s, x, false, 1.0, r);
    std::vector<double> gradient(std::size_t(s.cols), 0.0);
    multiplyAdd(s, r, true, 1.0, gradient);
    double norm = 0.0, xNorm = 0.0, bNorm = 0.0, g = 0.0;
    for (double v : s.values) norm += v * v;
    for (double v : x) xNorm += v * v;
    for (double v : s.rhs) bNorm += v * v;
    for (double v : gradient) g += v * v;
    norm = std::sqrt(norm);
    // The right side bounds the size the gradient can reach, by the Frobenius norm of A, so the
    // test is independent of scale: multiplying A and b by 10 leaves x unchanged and makes both
    // sides 100 times larger.
    return std::sqrt(g) <= 1e-9 * norm * (norm * std::sqrt(xNorm) + std::sqrt(bNorm));
}

bool runSelfTestSystem(SelfTestSystem const& s) {
    // setupMatrix gets pointers to mutable data, while the table is shared and the check below
    // reads it again. Declared before the solver, these copies also outlive it.
    std::vector<double> values = s.values;
    std::vector<int> columns = s.columns;
    std::vector<int> rowIndex = s.rowIndex;
    std::vector<double> rhs = s.rhs;
    LinearSolver solver(static_cast<unsigned>(s.cols));
    solver.setSymmetric(s.symmetric);
    solver.setPositiveDefinite(s.positiveDefinite);
    solver.setLeastSquare(s.leastSquare);
    solver.setSparse(s.sparse);
    if (!solver.setupMatrix(s.rows, s.cols, static_cast<int>(values.size()), values.data(), rhs.data(),
                            s.sparse ? columns.data() : nullptr, s.sparse ? rowIndex.data() : nullptr, true, nullptr,
                            nullptr)) {
        logFailure("Solver self-test %s: the system could not be set up\n", s.name);
        return false;
    }
    solver.setSolverImpl(s.implementation);
    if (!solver.solve() || solver.getStatus() != Solver::StatusSolved) {
        logFailure("Solver self-test %s: the %s solve failed\n", s.name, s.implementation);
        return false;
    }
    // One entry per unknown, not per equation: the 6x4 system has six right-hand sides but four
    // results.
    std::vector<double> x(std::size_t(s.cols), 0.0);
    solver.getResults(x.data());
    if (!isSelfTestSolution(s, x)) {
        logFailure("Solver self-test %s: the %s solution does not solve the system\n", s.name, s.implementation);
        return false;
    }
    return true;
}

namespace {

// The index is not checked; it must be 0 to 4.
bool runSystem(std::size_t index) { return runSelfTestSystem(selfTestSystems()[index]); }

} // namespace

// Cannot report a failure. The other exercises do not declare the solvers themselves.
bool selfTestDeclareSolvers() {
    Solver::declareSolvers();
    return true;
}

bool selfTestLapackSquare5x5() { return runSystem(0); }
bool selfTestLapackLeastSquares6x4() { return runSystem(1); }
bool selfTestPardiso8x8() { return runSystem(2); }
bool selfTestPardiso5x5() { return runSystem(3); }
bool selfTestPardisoLeastSquares5x3() { return runSystem(4); }

bool runSolverSelfTests() {
    bool ok = selfTestDeclareSolvers();
    // The call stands left of && so that it runs even when ok is already false; the other way
    // round, the first failure would skip all later exercises.
    ok = selfTestLapackSquare5x5() && ok;
    ok = selfTestLapackLeastSquares6x4() && ok;
    ok = selfTestPardiso8x8() && ok;
    ok = selfTestPardiso5x5() && ok;
    ok = selfTestPardisoLeastSquares5x3() && ok;
    return ok;
}

} // namespace Gridlane
