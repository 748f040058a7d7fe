#pragma once
// Compressed-row sparse matrices: the record the solvers wrap without copying, the four record
// operations the solvers share, and the products the sparse paths are built from.

namespace Gridlane {

// A compressed-row matrix. Row i holds the entries rowIndex[i] - indexBase up to, not including,
// rowIndex[i + 1] - indexBase of `values` and `columns`; column numbers and row starts both count
// from `indexBase` (0 or 1). The record does not free its arrays: whoever allocated them does
// (records built by the solvers themselves allocate with new[] and free with releaseArrays).
struct GL_EXPORT CsrMatrix {
    int rows = 0;
    int cols = 0;
    int nnz = 0;
    double* values = nullptr;
    int* columns = nullptr;
    int* rowIndex = nullptr;
    int indexBase = 0;

    // Adds 1 to every column number and row start and sets indexBase to 1. True at once when the
    // record already counts from 1; false when an array is missing.
    bool toOneBased();

    // Keeps only the entries at or right of the diagonal, in their stored order. The record must
    // own its arrays (new[]): they are replaced; on a failed allocation the record is unchanged.
    // False on failure or a missing array.
    bool upperTriangle();
    // The same for the entries at or left of the diagonal.
    bool lowerTriangle();

    // Writes the transpose into `target`: rows and cols swapped, the same entry count, column
    // numbers ascending within each target row, in this record's index base (target->indexBase
    // is left to the caller). The target's arrays are reused when its shape and count already
    // match and all three exist, and replaced (new[]) otherwise. False when an array of this
    // record or the target is missing, or an allocation fails (the target's arrays are then freed).
    bool transpose(CsrMatrix* target) const;

    // Multiplies every stored value of row i by weights[i]. Null weights leave the values alone.
    bool scaleRows(double const* weights);

    // delete[] of the three arrays; counts and pointers back to zero.
    void releaseArrays();

    bool hasArrays() const { return values && columns && rowIndex; }
};

// A matrix whose arrays were allocated with new[] (by the solvers' own builders); freed with it.
struct OwnedCsrMatrix {
    CsrMatrix m;
    OwnedCsrMatrix() = default;
    OwnedCsrMatrix(OwnedCsrMatrix const&) = delete;
    OwnedCsrMatrix& operator=(OwnedCsrMatrix const&) = delete;
    ~OwnedCsrMatrix() { m.releaseArrays(); }
};

// Checks the structure: non-negative shape, index base 0 or 1, row starts non-decreasing from the
// base to nnz + base, every column number inside the matrix. The solvers test every matrix they
// are handed before reading it.
GL_EXPORT bool csrIsValid(CsrMatrix const& a);
// The same checks without the values array, for a matrix whose values are read from elsewhere.
GL_EXPORT bool csrPatternIsValid(CsrMatrix const& a);

// Sorts the column numbers within each row (values follow) and adds entries that share a
// position into one. May lower nnz; the arrays are kept. False on a missing array.
GL_EXPORT bool csrSortRows(CsrMatrix& a);

// Deep copy into `target` (new[] arrays), renumbered to count from `base`. False on a missing
// array or a failed allocation (target then empty).
GL_EXPORT bool csrCopy(CsrMatrix const& source, CsrMatrix& target, int base);

// Matrix product C = A * B in two passes, as the sparse paths use it:
//  - csrProductRowStarts: C->rowIndex must hold A.rows + 1 ints; fills it (in C's index base) and
//    sets C's shape and nnz;
//  - csrProductFill: with C's row starts in place and its values and columns allocated for nnz
//    entries, writes the columns (ascending within each row) and the values;
//  - csrProductRefill: with C's pattern in place from an earlier fill, recomputes only the values.
// `part` limits C to one triangle (diagonal included): the half of a symmetric product such as
// A^T A that a factorization reads, without building the other half first.
// Index bases may differ between the three records. False on a missing array or mismatched shapes.
enum class CsrPart { Full, Upper, Lower };
GL_EXPORT bool csrProductRowStarts(CsrMatrix const& a, CsrMatrix const& b, CsrMatrix* c, CsrPart part = CsrPart::Full);
GL_EXPORT bool csrProductFill(CsrMatrix const& a, CsrMatrix const& b, CsrMatrix* c, CsrPart part = CsrPart::Full);
GL_EXPORT bool csrProductRefill(CsrMatrix const& a, CsrMatrix const& b, CsrMatrix* c, CsrPart part = CsrPart::Full);
// The values of a matrix kept apart from its pattern: entry k is values[map[k]], or values[k]
// without a map; every index below `count`.
struct MappedValues {
    double* values = nullptr;
    int const* map = nullptr;
    int count = 0;
};
// csrProductRefill with the values of A read and those of C written through such maps (C's
// values are written, so they must be writable); the records' own values arrays are not touched
// and may be missing. The same products in the same order: the same bits as csrProductRefill on
// the values copied out and back. False as csrProductRefill fails, or on an index outside the
// values.
GL_EXPORT bool csrProductRefillMapped(CsrMatrix const& a, MappedValues aValues, CsrMatrix const& b,
                                      CsrMatrix const& c, MappedValues cValues, CsrPart part = CsrPart::Full);

// A symmetric matrix given by one triangle (`from`, diagonal included, zero-based, columns
// ascending, no repeats), renumbered: its entry (i, j) becomes entry (position[i], position[j]) of
// `to`, which receives the `part` triangle (Upper or Lower) of the renumbered matrix, zero-based
// with columns ascending (new[] arrays, any old ones freed). `position` is a permutation of the
// rows. The values are copied as they are; with `where` (a.nnz ints), where[k] receives the index
// in `to` of a's entry k. False on a missing array, a bad part or a failed allocation (`to` then
// empty).
GL_EXPORT bool csrPermuteSymmetric(CsrMatrix const& a, CsrPart from, int const* position, CsrPart part,
                                   CsrMatrix& to, int* where = nullptr);

// The whole symmetric matrix from its lower triangle (zero-based, columns ascending, no repeats),
// into `full` (new[] arrays, any old ones freed): rows ascending and free of repeats too. False on
// a failed allocation (`full` then empty).
GL_EXPORT bool csrExpandSymmetric(CsrMatrix const& lower, CsrMatrix& full);

// y = alpha * A * x (y has A.rows entries, x has A.cols). False on a missing array.
GL_EXPORT bool csrMultiplyVector(CsrMatrix const& a, double alpha, double const* x, double* y);
// The same product without the checks, for a matrix known to be valid (csrIsValid) that is
// multiplied many times, as in an iterative solve.
GL_EXPORT void csrMultiplyVectorUnchecked(CsrMatrix const& a, double alpha, double const* x, double* y);
// y = alpha * A * x with A's values read through a map, as csrProductRefillMapped reads them.
// False on a missing array, a bad pattern or an index outside the values.
GL_EXPORT bool csrMultiplyVectorMapped(CsrMatrix const& a, MappedValues values, double alpha, double const* x,
                                       double* y);

} // namespace Gridlane
