/*
 * Factors a sparse square matrix in place on its own pattern, then applies the two triangular
 * factors as a preconditioner. factor copies the arrays, checks them and eliminates row by row;
 * apply reads the same arrays, taking a row's entries before m_diagonal[i] as L and the rest as U.
 * m_n is set only after the last pivot has passed, so apply after a failed factor loops over
 * nothing and leaves out as it was.
 */
#include "IncompleteLU.h"

#include <algorithm>
#include <cmath>

namespace Gridlane {

bool IncompleteLU::factor(CsrMatrix const& a) {
    m_n = 0;
    if (!a.hasArrays() || a.rows != a.cols || a.indexBase != 0 || a.rows <= 0) return false;
    int const n = a.rows;
    m_rowStarts.assign(a.rowIndex, a.rowIndex + n + 1);
    int const nnz = m_rowStarts[std::size_t(n)];
    m_columns.assign(a.columns, a.columns + nnz);
    m_values.assign(a.values, a.values + nnz);
    m_diagonal.assign(std::size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        for (int k = m_rowStarts[std::size_t(i)]; k < m_rowStarts[std::size_t(i) + 1]; ++k) {
            // Strictly ascending columns let the diagonal's place alone split a row into its L and
            // U parts; a repeated column fails here too.
            if (k > m_rowStarts[std::size_t(i)] && m_columns[std::size_t(k)] <= m_columns[std::size_t(k) - 1])
                return false;
            if (m_columns[std::size_t(k)] == i) m_diagonal[std::size_t(i)] = k;
        }
        if (m_diagonal[std::size_t(i)] < 0) return false;
    }
    // Row by row (the i-k-j form): row i's entries left of the diagonal become L, the rest U.
    std::vector<int> position(std::size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        int const begin = m_rowStarts[std::size_t(i)], end = m_rowStarts[std::size_t(i) + 1];
        // position gives the entry of row i that holds a column, so updates need no search; -1
        // means outside the pattern, and fill landing there is dropped.
        for (int k = begin; k < end; ++k) position[std::size_t(m_columns[std::size_t(k)])] = k;
        // Ascending order matters: an entry must have taken the updates from the columns before it
        // when it is divided by its pivot.
        for (int k = begin; k < m_diagonal[std::size_t(i)]; ++k) {
            int const c = m_columns[std::size_t(k)];
            // For rows (4, 2) and (2, 3), l = 2 / 4 = 0.5 and the second pivot becomes 3 - 0.5 * 2
            // = 2.
            double const l = m_values[std::size_t(k)] / m_values[std::size_t(m_diagonal[std::size_t(c)])];
            m_values[std::size_t(k)] = l;
            for (int j = m_diagonal[std::size_t(c)] + 1; j < m_rowStarts[std::size_t(c) + 1]; ++j)
                if (int const p = position[std::size_t(m_columns[std::size_t(j)])]; p >= 0)
                    m_values[std::size_t(p)] -= l * m_values[std::size_t(j)];
        }
        for (int k = begin; k < end; ++k) position[std::size_t(m_columns[std::size_t(k)])] = -1;
        double const pivot = m_values[std::size_t(m_diagonal[std::size_t(i)])];
        if (!(pivot != 0.0) || !std::isfinite(pivot)) return false;
    }
    m_n = n;
    return true;
}

void IncompleteLU::apply(double const* in, double* out) const {
    int const n = m_n;
    // L y = in (unit diagonal), then U out = y.
    for (int i = 0; i < n; ++i) {
        // in[i] is read before out[i] is written, and later steps read only higher entries of in,
        // which is why both may be one array.
        double s = in[i];
        for (int k = m_rowStarts[std::size_t(i)]; k < m_diagonal[std::size_t(i)]; ++k)
            s -= m_values[std::size_t(k)] * out[m_columns[std::size_t(k)]];
        out[i] = s;
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = out[i];
        int const d = m_diagonal[std::size_t(i)];
        for (int k = d + 1; k < m_rowStarts[std::size_t(i) + 1]; ++k)
            s -= m_values[std::size_t(k)] * out[m_columns[std::size_t(k)]];
        out[i] = s / m_values[std::size_t(d)];
    }
}

} // namespace Gridlane
