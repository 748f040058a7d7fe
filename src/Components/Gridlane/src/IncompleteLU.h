#pragma once
// Incomplete LU factorization without fill of a square compressed-row matrix: L (unit lower) and
// U share the matrix's own pattern. A preconditioner for the iterative solves of non-symmetric
// systems that change a little from one solve to the next.

#include <vector>

#include "CsrMatrix.h"

namespace Gridlane {

class GL_EXPORT IncompleteLU {
  public:
    // Factors `a` (zero-based, square, columns ascending in every row and a stored diagonal in
    // every row). False, and nothing kept, when the pattern does not meet that or a pivot is zero
    // or not finite.
    bool factor(CsrMatrix const& a);
    // out = (L U)^-1 in; in and out may be the same array. Runs on the calling thread.
    void apply(double const* in, double* out) const;
    int size() const { return m_n; }

  private:
    int m_n = 0;
    std::vector<int> m_rowStarts, m_columns, m_diagonal;
    std::vector<double> m_values;
};

} // namespace Gridlane
