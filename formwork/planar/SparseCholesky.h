#pragma once
// Direct solution of sparse symmetric positive definite systems by a sparse Cholesky
// factorization (SuiteSparse CHOLMOD with its fill-reducing ordering), for the systems that the
// stepped conjugate-gradient solver would need too many steps on (bi-Laplacians of large
// patches). One factorization serves several right-hand sides.

#include "formwork/planar/ConjugateGradient.h"

namespace vxGeom {

// Solves A X = B. A is n x n and symmetric; only its entries with column >= row are read (the
// caller answers for the symmetry, e.g. with SparseMatrix::isSymmetric). b holds `columns`
// right-hand sides of n values each, one after the other; x receives the solutions in the same
// layout (b and x may be the same array). Returns false, x untouched, when n or columns is below
// 1, when A is not positive definite (a pivot is not positive: singular or indefinite) and when
// the factorization runs out of memory.
GL_EXPORT bool sparseCholeskySolve(SparseMatrix const& A, double const* b, int columns, double* x);

} // namespace vxGeom
