#include "SolverSelfTests.h"

#include "Solver.h"

namespace Gridlane {

std::vector<SelfTestSystem> const& selfTestSystems() {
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

// Solves one built-in system through the exported linear solver on private copies of its data
// and discards the solution.
bool runSystem(std::size_t index) {
    SelfTestSystem const& s = selfTestSystems()[index];
    std::vector<double> values = s.values;
    std::vector<int> columns = s.columns;
    std::vector<int> rowIndex = s.rowIndex;
    std::vector<double> rhs = s.rhs;
    LinearSolver solver(static_cast<unsigned>(s.cols));
    solver.setSymmetric(s.symmetric);
    solver.setPositiveDefinite(s.positiveDefinite);
    solver.setLeastSquare(s.leastSquare);
    solver.setSparse(s.sparse);
    solver.setupMatrix(s.rows, s.cols, static_cast<int>(values.size()), values.data(), rhs.data(),
                       s.sparse ? columns.data() : nullptr, s.sparse ? rowIndex.data() : nullptr, true, nullptr,
                       nullptr);
    solver.setSolverImpl(s.implementation);
    return solver.solve();
}

} // namespace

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
    ok = selfTestLapackSquare5x5() && ok;
    ok = selfTestLapackLeastSquares6x4() && ok;
    ok = selfTestPardiso8x8() && ok;
    ok = selfTestPardiso5x5() && ok;
    ok = selfTestPardisoLeastSquares5x3() && ok;
    return ok;
}

} // namespace Gridlane
