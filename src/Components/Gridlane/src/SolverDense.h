#pragma once
// The dense direct back end: square systems by LU with partial pivoting, overdetermined ones in
// the least-squares sense by QR (LAPACK).

#include "Solver.h"

namespace Gridlane {

class GL_EXPORT SolverMKL_LAPACK : public DirectSolverImpl {
  public:
    static constexpr char const* kName = "SolverMKL_LAPACK";

    struct GL_EXPORT Factory : SolverFactory {
        SolverImpl* create(vxString::CString const& name) override;
    };

    // Refuses a map with "sparse" = "True".
    bool setParameters(SolverParameters& params) override;
    // With "leastsquare" the least-squares solution by QR (any shape); otherwise the matrix must
    // be square and is solved by LU. The caller's matrix and right-hand side are not changed; row
    // weights and permutation are not used. x receives LAPACK's output even when it reports a
    // failure (false).
    bool solveDense(DenseMatrix* a, double* x, double const* b, double const* rowWeights, int* permutation) override;
    // Always false: this back end has no sparse path.
    bool solveSparse(CsrMatrix* a, double* x, double const* b, double const* rowWeights, int* permutation) override;
};

// Eigen-decomposition of a symmetric 3 x 3 matrix given as its packed upper triangle
// (xx, xy, yy, xz, yz, zz): eigenvalues ascending, eigenvectors as the columns of a column-major
// 3 x 3 array. Safe to call from several threads at once. False (outputs untouched) when LAPACK
// reports a failure.
GL_EXPORT bool symmetricEigen3(double const packed[6], double eigenvalues[3], double eigenvectors[9]);

} // namespace Gridlane
