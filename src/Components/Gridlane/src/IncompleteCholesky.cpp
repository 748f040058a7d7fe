#include "IncompleteCholesky.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace Gridlane {

namespace {

template <class T> void release(std::vector<T>& v) { std::vector<T>().swap(v); }

// Below this many unknowns the product stays on the calling thread.
constexpr int kParallelRows = 20000;

// position[i] = the place of unknown i in the reverse Cuthill-McKee order of the graph of the
// symmetric matrix given by its lower triangle (pattern checked by the caller).
std::vector<int> reverseCuthillMcKee(CsrMatrix const& lower) {
    int const n = lower.rows;
    std::vector<int> degree(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        for (int k = lower.rowIndex[i]; k < lower.rowIndex[i + 1] - 1; ++k) {
            ++degree[std::size_t(i)];
            ++degree[std::size_t(lower.columns[k])];
        }
    std::vector<int> starts(std::size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        starts[std::size_t(i) + 1] = starts[std::size_t(i)] + degree[std::size_t(i)];
    std::vector<int> neighbours(std::size_t(starts[std::size_t(n)]));
    std::vector<int> next(starts.begin(), starts.end() - 1);
    for (int i = 0; i < n; ++i)
        for (int k = lower.rowIndex[i]; k < lower.rowIndex[i + 1] - 1; ++k) {
            int const j = lower.columns[k];
            neighbours[std::size_t(next[std::size_t(i)]++)] = j;
            neighbours[std::size_t(next[std::size_t(j)]++)] = i;
        }
    auto byDegree = [&degree](int a, int b) {
        return degree[std::size_t(a)] != degree[std::size_t(b)] ? degree[std::size_t(a)] < degree[std::size_t(b)]
                                                                : a < b;
    };
    std::vector<int> seeds(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        seeds[std::size_t(i)] = i;
    std::sort(seeds.begin(), seeds.end(), byDegree);
    std::vector<int> order;
    order.reserve(std::size_t(n));
    std::vector<char> placed(static_cast<std::size_t>(n), 0);
    for (int seed : seeds) {
        if (placed[std::size_t(seed)])
            continue;
        placed[std::size_t(seed)] = 1;
        std::size_t head = order.size();
        order.push_back(seed);
        while (head < order.size()) {
            int const v = order[head++];
            std::size_t const first = order.size();
            for (int k = starts[std::size_t(v)]; k < starts[std::size_t(v) + 1]; ++k) {
                int const w = neighbours[std::size_t(k)];
                if (!placed[std::size_t(w)]) {
                    placed[std::size_t(w)] = 1;
                    order.push_back(w);
                }
            }
            std::sort(order.begin() + std::ptrdiff_t(first), order.end(), byDegree);
        }
    }
    std::vector<int> position(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        position[std::size_t(order[std::size_t(k)])] = n - 1 - k;
    return position;
}

} // namespace

void IncompleteCholesky::clear() {
    release(m_rowStarts);
    release(m_columns);
    release(m_values);
    release(m_singleValues);
    release(m_position);
    release(m_work);
    release(m_matrix);
    release(m_columnStarts);
    release(m_columnRows);
    release(m_columnValues);
    m_shift = 0.0;
    m_compensated = false;
}

bool IncompleteCholesky::factorize(CsrMatrix const& lower, bool keepMatrix) {
    clear();
    int const n = lower.rows;
    if (!lower.hasArrays() || lower.indexBase != 0 || lower.cols != n || n < 0)
        return false;
    // The pattern: columns ascending, inside the lower triangle, the diagonal last.
    for (int i = 0; i < n; ++i) {
        int const begin = lower.rowIndex[i], end = lower.rowIndex[i + 1];
        if (end <= begin || lower.columns[end - 1] != i)
            return false;
        for (int k = begin; k < end; ++k) {
            if (lower.columns[k] < 0 || (k > begin && lower.columns[k] <= lower.columns[k - 1]) ||
                !std::isfinite(lower.values[k]))
                return false;
        }
    }
    CsrMatrix permuted; // the matrix in elimination order
    try {
        m_position = reverseCuthillMcKee(lower);
        if (!csrPermuteSymmetric(lower, CsrPart::Lower, m_position.data(), CsrPart::Lower, permuted)) {
            clear();
            return false;
        }
        m_rowStarts.assign(permuted.rowIndex, permuted.rowIndex + n + 1);
        m_columns.assign(permuted.columns, permuted.columns + permuted.nnz);
        m_values.resize(m_columns.size());
        m_work.resize(std::size_t(n));
    } catch (std::bad_alloc const&) {
        permuted.releaseArrays();
        clear();
        return false;
    }
    auto finish = [&](double shift, bool compensated) {
        m_shift = shift;
        m_compensated = compensated;
        if (keepMatrix) {
            try {
                m_matrix.assign(permuted.values, permuted.values + permuted.nnz);
                m_singleValues.assign(m_values.begin(), m_values.end());
                release(m_values);
                indexColumns();
            } catch (std::bad_alloc const&) {
                permuted.releaseArrays();
                clear();
                return false;
            }
        }
        permuted.releaseArrays();
        return true;
    };
    if (eliminate(permuted.values, 0.0))
        return finish(0.0, false);
    bool compensated = false;
    try {
        compensated = eliminateCompensated(permuted.values);
    } catch (std::bad_alloc const&) {
        compensated = false;
    }
    if (compensated)
        return finish(0.0, true);
    double shift = kFirstShift;
    for (int attempt = 1; attempt <= kShiftAttempts; ++attempt) {
        if (eliminate(permuted.values, shift))
            return finish(shift, false);
        shift *= 10.0;
    }
    permuted.releaseArrays();
    clear();
    return false;
}

bool IncompleteCholesky::eliminateCompensated(double const* a) {
    // Column by column (right-looking), on the columns of the lower triangle: column j holds the
    // rows i >= j, the diagonal first. Eliminating column k subtracts l_ik l_jk from entry (i, j)
    // for every pair of rows i >= j > k of column k; where (i, j) is outside the pattern the update
    // goes to the two diagonals instead, |l_ik l_jk| times sqrt(a_ii / a_jj) and its inverse.
    int const n = size();
    int const* starts = m_rowStarts.data();
    int const* columns = m_columns.data();
    std::size_t const nnz = m_columns.size();
    std::vector<int> columnStarts(std::size_t(n) + 1, 0);
    for (std::size_t k = 0; k < nnz; ++k)
        ++columnStarts[std::size_t(columns[k]) + 1];
    for (int j = 0; j < n; ++j)
        columnStarts[std::size_t(j) + 1] += columnStarts[std::size_t(j)];
    std::vector<int> rows(nnz), place(nnz);
    std::vector<double> v(nnz);
    {
        std::vector<int> next(columnStarts.begin(), columnStarts.end() - 1);
        // Rows ascending: row i comes into every column after the rows before it, so the
        // diagonal (the smallest row of its column) comes first.
        for (int i = 0; i < n; ++i)
            for (int k = starts[i]; k < starts[i + 1]; ++k) {
                int const q = next[std::size_t(columns[k])]++;
                rows[std::size_t(q)] = i;
                place[std::size_t(q)] = k;
                v[std::size_t(q)] = a[k];
            }
    }
    std::vector<int> mark(static_cast<std::size_t>(n), -1); // mark[i]: row i's place in the column at hand
    for (int k = 0; k < n; ++k) {
        int const begin = columnStarts[std::size_t(k)], end = columnStarts[std::size_t(k) + 1];
        double const pivot = v[std::size_t(begin)];
        if (!(pivot > 0.0) || !std::isfinite(pivot))
            return false;
        double const d = std::sqrt(pivot);
        v[std::size_t(begin)] = d;
        for (int p = begin + 1; p < end; ++p)
            v[std::size_t(p)] /= d;
        for (int p = begin + 1; p < end; ++p) {
            int const j = rows[std::size_t(p)];
            double const ljk = v[std::size_t(p)];
            int const jBegin = columnStarts[std::size_t(j)], jEnd = columnStarts[std::size_t(j) + 1];
            for (int q = jBegin; q < jEnd; ++q)
                mark[std::size_t(rows[std::size_t(q)])] = q;
            for (int r = p; r < end; ++r) {
                int const i = rows[std::size_t(r)];
                double const update = v[std::size_t(r)] * ljk;
                int const q = mark[std::size_t(i)];
                if (q >= jBegin && q < jEnd && rows[std::size_t(q)] == i) {
                    v[std::size_t(q)] -= update;
                } else {
                    double& di = v[std::size_t(columnStarts[std::size_t(i)])];
                    double& dj = v[std::size_t(jBegin)];
                    double const ratio = std::sqrt(di / dj);
                    if (!std::isfinite(ratio))
                        return false;
                    di += std::fabs(update) * ratio;
                    dj += std::fabs(update) / ratio;
                }
            }
        }
    }
    double* l = m_values.data();
    for (std::size_t q = 0; q < nnz; ++q)
        l[place[q]] = v[q];
    return true;
}

bool IncompleteCholesky::eliminate(double const* a, double shift) {
    int const n = size();
    int const* starts = m_rowStarts.data();
    int const* columns = m_columns.data();
    double* l = m_values.data();
    for (int i = 0; i < n; ++i) {
        int const begin = starts[i], diagonal = starts[i + 1] - 1;
        for (int k = begin; k <= diagonal; ++k) {
            int const j = columns[k];
            // a_ij minus the product of rows i and j of L over their common columns left of j.
            double s = a[k];
            int p = begin, q = starts[j];
            int const qEnd = starts[j + 1] - 1; // row j's diagonal
            while (p < k && q < qEnd) {
                int const cp = columns[p], cq = columns[q];
                if (cp == cq)
                    s -= l[p++] * l[q++];
                else if (cp < cq)
                    ++p;
                else
                    ++q;
            }
            if (k < diagonal) {
                l[k] = s / l[qEnd];
            } else {
                s += shift * a[k];
                if (!(s > 0.0) || !std::isfinite(s))
                    return false;
                l[k] = std::sqrt(s);
            }
        }
    }
    return true;
}

void IncompleteCholesky::toOrder(double const* in, double* out) const {
    int const n = size();
    for (int i = 0; i < n; ++i)
        out[m_position[std::size_t(i)]] = in[i];
}

void IncompleteCholesky::fromOrder(double const* in, double* out) const {
    int const n = size();
    for (int i = 0; i < n; ++i)
        out[i] = in[m_position[std::size_t(i)]];
}

template <class Value> void IncompleteCholesky::solveWith(Value const* l, double* x) const {
    int const n = size();
    int const* starts = m_rowStarts.data();
    int const* columns = m_columns.data();
    // L y = x, row by row, in place.
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        int const diagonal = starts[i + 1] - 1;
        for (int k = starts[i]; k < diagonal; ++k)
            s -= double(l[k]) * x[columns[k]];
        x[i] = s / double(l[diagonal]);
    }
    // L^T x = y, the rows of L read as columns from the last.
    for (int i = n - 1; i >= 0; --i) {
        int const diagonal = starts[i + 1] - 1;
        double const value = x[i] / double(l[diagonal]);
        x[i] = value;
        for (int k = starts[i]; k < diagonal; ++k)
            x[columns[k]] -= double(l[k]) * value;
    }
}

void IncompleteCholesky::solveInOrder(double const* in, double* out) const {
    if (in != out)
        std::copy(in, in + size(), out);
    if (m_singleValues.empty())
        solveWith(m_values.data(), out);
    else
        solveWith(m_singleValues.data(), out);
}

void IncompleteCholesky::indexColumns() {
    int const n = size();
    int const* starts = m_rowStarts.data();
    int const* columns = m_columns.data();
    m_columnStarts.assign(std::size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        for (int k = starts[i]; k < starts[i + 1] - 1; ++k)
            ++m_columnStarts[std::size_t(columns[k]) + 1];
    for (int j = 0; j < n; ++j)
        m_columnStarts[std::size_t(j) + 1] += m_columnStarts[std::size_t(j)];
    std::size_t const below = std::size_t(m_columnStarts[std::size_t(n)]);
    m_columnRows.resize(below);
    m_columnValues.resize(below);
    std::vector<int> next(m_columnStarts.begin(), m_columnStarts.end() - 1);
    for (int i = 0; i < n; ++i)
        for (int k = starts[i]; k < starts[i + 1] - 1; ++k) {
            int const q = next[std::size_t(columns[k])]++;
            m_columnRows[std::size_t(q)] = i;
            m_columnValues[std::size_t(q)] = m_matrix[std::size_t(k)];
        }
}

void IncompleteCholesky::multiplyInOrder(double const* in, double* out) const {
    // Row i of the lower triangle gives out[i] its part left of and at the diagonal; column i of it
    // (the upper triangle's row i) the rest, rows ascending. Each out[i] is its row's alone.
    int const n = size();
    int const* starts = m_rowStarts.data();
    int const* columns = m_columns.data();
    int const* columnStarts = m_columnStarts.data();
    int const* columnRows = m_columnRows.data();
    double const* columnValues = m_columnValues.data();
    double const* a = m_matrix.data();
#pragma omp parallel for schedule(static) if (n >= kParallelRows)
    for (int i = 0; i < n; ++i) {
        int const diagonal = starts[i + 1] - 1;
        double s = a[diagonal] * in[i];
        for (int k = starts[i]; k < diagonal; ++k)
            s += a[k] * in[columns[k]];
        double o = 0.0;
        o += s;
        for (int q = columnStarts[i]; q < columnStarts[i + 1]; ++q)
            o += columnValues[q] * in[columnRows[q]];
        out[i] = o;
    }
}

void IncompleteCholesky::solve(double const* in, double* out) const {
    int const n = size();
    double* x = m_work.data();
    for (int i = 0; i < n; ++i)
        x[m_position[std::size_t(i)]] = in[i];
    if (m_singleValues.empty())
        solveWith(m_values.data(), x);
    else
        solveWith(m_singleValues.data(), x);
    for (int i = 0; i < n; ++i)
        out[i] = x[m_position[std::size_t(i)]];
}

} // namespace Gridlane
