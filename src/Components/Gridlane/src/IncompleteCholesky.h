#pragma once
// Incomplete Cholesky factorization without fill, IC(0), of a symmetric positive definite matrix:
// L L^T ~ A with L lower triangular on the pattern of A's lower triangle. It serves as the
// preconditioner of conjugate gradients where the complete factor would need too much memory:
// L holds as many entries as A's lower triangle.
//
// Where the incomplete elimination meets a pivot that is not positive (possible for matrices that
// are not M-matrices), the factorization starts again on A with its diagonal raised by a fraction
// of itself (kFirstShift, then ten times as much each time, at most kShiftAttempts times); the
// preconditioner is then that of the shifted matrix, still symmetric positive definite.
//
// The unknowns are eliminated in reverse Cuthill-McKee order of the matrix's graph (breadth first
// from a vertex of least degree in each component, neighbours by ascending degree, then the
// whole order reversed; ties go to the lower index): neighbours come close in that order, which
// makes the incomplete factor the better preconditioner and its solves read memory in sequence.

#include <vector>

#include "CsrMatrix.h"

namespace Gridlane {

class GL_EXPORT IncompleteCholesky {
  public:
    static constexpr double kFirstShift = 1e-3;
    static constexpr int kShiftAttempts = 4;

    // Factorizes the matrix given by its lower triangle (compressed rows, zero-based, columns
    // ascending, no repeats, diagonal last in every row). False when the pattern does not fit that
    // form, a value is not finite, memory runs out, or every shift fails; the object is then empty.
    bool factorize(CsrMatrix const& lower);
    // out = (L L^T)^-1 in (n entries each; they may alias). Needs a factorization; one solve at a
    // time per object (it works in a buffer of its own).
    void solve(double const* in, double* out) const;

    bool empty() const { return m_rowStarts.empty(); }
    int size() const { return m_rowStarts.empty() ? 0 : static_cast<int>(m_rowStarts.size()) - 1; }
    // The relative diagonal shift of the factorization made (0 when none was needed).
    double shift() const { return m_shift; }

  private:
    void clear();
    bool eliminate(double const* a, double shift); // a: the values in elimination order

    std::vector<int> m_rowStarts;
    std::vector<int> m_columns;
    std::vector<double> m_values;
    std::vector<int> m_position;       // where each unknown is eliminated
    mutable std::vector<double> m_work; // the right-hand side and solution in elimination order
    double m_shift = 0.0;
};

} // namespace Gridlane
