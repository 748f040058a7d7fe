#pragma once
// The solver exercises run by process(62): the registry is filled, then five small built-in
// systems are solved through the exported linear solver (dense square, dense least squares,
// sparse least squares, sparse square nonsymmetric, sparse least squares) and the solutions
// discarded.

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

// Each runs one exercise; the result says whether its solve succeeded (nobody needs to read it).
GL_EXPORT bool selfTestDeclareSolvers();
GL_EXPORT bool selfTestLapackSquare5x5();
GL_EXPORT bool selfTestLapackLeastSquares6x4();
GL_EXPORT bool selfTestPardiso8x8();
GL_EXPORT bool selfTestPardiso5x5();
GL_EXPORT bool selfTestPardisoLeastSquares5x3();

// All six in order. True when every solve succeeded; the pipeline reports success for its self-
// test phase whatever this returns.
GL_EXPORT bool runSolverSelfTests();

} // namespace Gridlane
