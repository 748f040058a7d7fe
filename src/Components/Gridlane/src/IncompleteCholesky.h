#pragma once
// Incomplete Cholesky factorization without fill, IC(0), of a symmetric positive definite matrix:
// L L^T ~ A with L lower triangular on the pattern of A's lower triangle. It serves as the
// preconditioner of conjugate gradients where the complete factor would need too much memory:
// L holds as many entries as A's lower triangle.
//
// Where the incomplete elimination meets a pivot that is not positive (possible for matrices that
// are not M-matrices), the factorization starts again with every fill entry it drops moved to the
// diagonals of its row and column, scaled by the square root of their ratio (which adds a positive
// semidefinite matrix to A: such an elimination meets no pivot that is not positive in exact
// arithmetic). On the curl energy's normal equations, whose off-diagonal entries are mostly
// positive, that preconditioner needs about 40 % fewer iterations than the diagonal shift the plain
// elimination needs there (a tenth of the diagonal). Should it fail all the same (rounding), the
// plain factorization starts again on A with its diagonal raised by a fraction of itself
// (kFirstShift, then ten times as much each time, at most kShiftAttempts times); the
// preconditioner is then that of the shifted matrix, still symmetric positive definite.
//
// The unknowns are eliminated in reverse Cuthill-McKee order of the matrix's graph (breadth first
// from a vertex of least degree in each component, neighbours by ascending degree, then the
// whole order reversed; ties go to the lower index): neighbours come close in that order, which
// makes the incomplete factor the better preconditioner and its solves read memory in sequence.
//
// With parts, the solves run on the OpenMP team. The same breadth-first order's levels (the
// unknowns at one distance from their component's first one) are taken in turn into a part until
// it holds its share of the unknowns; the next level then becomes a separator between that part
// and the next (a new component needs none). No entry of the matrix joins two parts, so neither
// does the factor: each part is eliminated in the reverse of the breadth-first order, the parts one
// after another, the separators last. The triangular solves then sweep the parts on the team, each
// part whole on one thread, and the separators on the calling thread; every value is computed as
// the sweep over all rows in order computes it, so the bits follow the number of parts, never the
// number of threads. The factor is a weaker preconditioner in that order (on the curl energy's
// systems, four parts take 4 to 10 % more iterations), its solves several times faster on a team.

#include <cstdint>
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
    // With keepMatrix the matrix stays, in elimination order, for multiplyInOrder, by rows and (below
    // the diagonal) by columns, and the factor is kept in single precision (a preconditioner needs no
    // more; its solves read a third less memory). With `parts` above 1 the unknowns are split into
    // at most that many parts and their separators, as above (a graph that offers fewer levels
    // gives fewer parts); otherwise they go in reverse Cuthill-McKee order.
    bool factorize(CsrMatrix const& lower, bool keepMatrix = false, int parts = 0);
    // The number of parts of the order made (0 in reverse Cuthill-McKee order) and the number of
    // unknowns in separators.
    int parts() const { return m_partStarts.empty() ? 0 : static_cast<int>(m_partStarts.size()) - 1; }
    int separatorSize() const { return m_partStarts.empty() ? 0 : size() - m_partStarts.back(); }
    // out = (L L^T)^-1 in (n entries each; they may alias). Needs a factorization; one solve at a
    // time per object (it works in a buffer of its own).
    void solve(double const* in, double* out) const;

    // The same in elimination order: vectors whose entry k belongs to the unknown eliminated k-th
    // (toOrder and fromOrder convert). An iterative solve that works in that order throughout saves
    // two permutations per solve and reads the matrix in the factor's own sequence.
    // out = (L L^T)^-1 in (in and out may alias; no buffer of the object's is used). With parts, on
    // the calling thread's OpenMP team when the matrix is large, with the same bits on any number
    // of threads.
    void solveInOrder(double const* in, double* out) const;
    // out = P A P^T in, from the matrix kept by factorize(lower, true) (in and out must not alias).
    // Each entry of out is summed in one fixed order (its row's part left of and at the diagonal,
    // then its column's part below the diagonal, rows ascending): the rows go on the calling
    // thread's OpenMP team when the matrix is large, with the same bits on any number of threads.
    // With parts the lower triangle alone serves (no copy by columns is kept): each row adds its
    // part below the diagonal to the columns' entries, the parts on the team, the separators after
    // them, with the same sums in the same order.
    void multiplyInOrder(double const* in, double* out) const;
    bool keptMatrix() const { return !m_matrix.empty(); }
    // out[k] = in[the unknown eliminated k-th], and back (in and out must not alias).
    void toOrder(double const* in, double* out) const;
    void fromOrder(double const* in, double* out) const;

    bool empty() const { return m_rowStarts.empty(); }
    int size() const { return m_rowStarts.empty() ? 0 : static_cast<int>(m_rowStarts.size()) - 1; }
    // The relative diagonal shift of the factorization made (0 when none was needed).
    double shift() const { return m_shift; }
    // True when the factorization made moved its dropped fill to the diagonals.
    bool compensated() const { return m_compensated; }

  private:
    void clear();
    bool eliminate(double const* a, double shift); // a: the values in elimination order
    bool eliminateCompensated(double const* a);    // the same, dropped fill moved to the diagonals
    // x = (L L^T)^-1 in, in elimination order (in may be x).
    template <class Value> void solveWith(Value const* l, double const* in, double* x) const;
    void indexColumns(); // m_column* from the kept matrix's pattern
    void compressColumns(); // m_distances, m_columnDistances in place of m_columns, m_columnRows, when they fit

    std::vector<int> m_rowStarts;
    std::vector<int> m_columns;
    std::vector<double> m_values;
    std::vector<float> m_singleValues; // the factor in single precision instead (keepMatrix)
    std::vector<int> m_position;       // where each unknown is eliminated
    // With parts: where each part starts in elimination order, then where the separators start;
    // empty in reverse Cuthill-McKee order.
    std::vector<int> m_partStarts;
    mutable std::vector<double> m_work; // the right-hand side and solution in elimination order
    std::vector<double> m_matrix;       // the matrix in elimination order (keepMatrix), L's pattern
    // The kept matrix's entries below the diagonal by column (keepMatrix): column j's rows, ascending,
    // at m_columnStarts[j] ... m_columnStarts[j + 1] of m_columnRows, with their values (a copy, read
    // in sequence by the product).
    std::vector<int> m_columnStarts;
    std::vector<int> m_columnRows;
    std::vector<double> m_columnValues;
    // With keepMatrix, where every entry lies within 65,535 of the diagonal: i - column of each
    // entry of row i (m_columns then empty), and row - j of each entry of column j (m_columnRows
    // then empty).
    std::vector<std::uint16_t> m_distances;
    std::vector<std::uint16_t> m_columnDistances;
    double m_shift = 0.0;
    bool m_compensated = false;
};

} // namespace Gridlane
