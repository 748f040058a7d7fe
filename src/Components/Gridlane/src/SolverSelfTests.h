#pragma once
// The solver exercises run by process(62): the registry is filled, then five small built-in
// systems are solved through the exported linear solver (dense square, dense least squares,
// sparse least squares, sparse square nonsymmetric, sparse least squares) and each solution is
// checked against the system.

#include <vector>

namespace Gridlane {

// One built-in system. Dense systems list their values row after row; sparse ones are given in
// zero-based compressed rows, column numbers in stored order (not always ascending).
struct SelfTestSystem {
    char const* name;
    int rows;
    int cols;
    bool symmetric;
    bool positiveDefinite;
    bool leastSquare;
    bool sparse;
    char const* implementation;
    std::vector<double> values;
    std::vector<int> columns;  // sparse only
    std::vector<int> rowIndex; // sparse only
    std::vector<double> rhs;
};

// The five systems, in the order they are run.
GL_EXPORT std::vector<SelfTestSystem> const& selfTestSystems();

// x solves the system: all finite, and A^T (A x - b) is zero up to a tolerance relative to the
// sizes of A, x and b (the least-squares optimality; for a square system of full rank, A x = b).
GL_EXPORT bool isSelfTestSolution(SelfTestSystem const& s, std::vector<double> const& x);

// Solves the system through the exported linear solver on private copies of its data and checks
// the solution (isSelfTestSolution). False, with the failure reason set (see Log.h), when the set-
// up or the solve fails or the solution does not solve the system.
GL_EXPORT bool runSelfTestSystem(SelfTestSystem const& s);

// Each runs one exercise (runSelfTestSystem on its system); the first only fills the registry.
GL_EXPORT bool selfTestDeclareSolvers();
GL_EXPORT bool selfTestLapackSquare5x5();
GL_EXPORT bool selfTestLapackLeastSquares6x4();
GL_EXPORT bool selfTestPardiso8x8();
GL_EXPORT bool selfTestPardiso5x5();
GL_EXPORT bool selfTestPardisoLeastSquares5x3();

// All six in order, each run even after a failure. True when every system was solved; otherwise
// the failure reason names the last one that was not.
GL_EXPORT bool runSolverSelfTests();

} // namespace Gridlane
