/*
 * Hands private copies of dense systems and 3 x 3 symmetric eigenproblems to LAPACK. setParameters
 * must accept the settings before solveDense will run, and the "leastsquare" flag then picks its
 * routine. symmetricEigen3 shares no state with the solver.
 */
#include "SolverDense.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <lapacke.h>

namespace Gridlane {

SolverImpl* SolverMKL_LAPACK::Factory::create(vxString::CString const& name) {
    return name == kName ? new SolverMKL_LAPACK() : nullptr;
}

bool SolverMKL_LAPACK::setParameters(SolverParameters& params) {
    SolverImpl::setParameters(params);
    // Cleared before the check, so a refused map also cancels an earlier acceptance and solveDense
    // returns false.
    parametersOk = false;
    if (flag("sparse"))
        return false;
    parametersOk = true;
    return true;
}

bool SolverMKL_LAPACK::solveDense(DenseMatrix* a, double* x, double const* b, double const*, int*) {
    if (!parametersOk || !a || !a->values || !x || !b || a->rows <= 0 || a->cols <= 0)
        return false;
    int const rows = a->rows;
    int const cols = a->cols;
    bool const leastSquare = flag("leastsquare");
    if (!leastSquare && rows != cols)
        return false;

    // LAPACK overwrites both: work on private copies.
    std::vector<double> matrix(a->values, a->values + static_cast<std::int64_t>(rows) * cols);
    // dgels takes rows values in this array and returns cols values in it: a 2 x 3 system puts in
    // two and gets back three.
    std::vector<double> buffer(static_cast<std::size_t>(std::max(rows, cols)), 0.0);
    std::copy(b, b + rows, buffer.begin());

    lapack_int info;
    if (leastSquare) {
        // In row-major order the leading dimension is a row's length: cols for the matrix, 1 for
        // the single right-hand side.
        info = LAPACKE_dgels(LAPACK_ROW_MAJOR, 'N', rows, cols, 1, matrix.data(), cols, buffer.data(), 1);
    } else {
        std::vector<lapack_int> pivots(static_cast<std::size_t>(cols));
        info = LAPACKE_dgesv(LAPACK_ROW_MAJOR, cols, 1, matrix.data(), cols, pivots.data(), buffer.data(), 1);
    }
    std::copy(buffer.begin(), buffer.begin() + cols, x);
    return info == 0;
}

bool SolverMKL_LAPACK::solveSparse(CsrMatrix*, double*, double const*, double const*, int*) { return false; }

bool symmetricEigen3(double const packed[6], double eigenvalues[3], double eigenvectors[9]) {
    if (!packed || !eigenvalues || !eigenvectors)
        return false;
    // dspevd overwrites its packed input while reducing it.
    double ap[6];
    std::copy(packed, packed + 6, ap);
    double w[3];
    double z[9];
    if (LAPACKE_dspevd(LAPACK_COL_MAJOR, 'V', 'U', 3, ap, w, z, 3) != 0)
        return false;
    std::copy(w, w + 3, eigenvalues);
    std::copy(z, z + 9, eigenvectors);
    return true;
}

} // namespace Gridlane
