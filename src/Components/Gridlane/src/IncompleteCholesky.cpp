#include "IncompleteCholesky.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

namespace Gridlane {

namespace {

template <class T> void release(std::vector<T>& v) { std::vector<T>().swap(v); }

// Below this many unknowns the product stays on the calling thread.
constexpr int kParallelRows = 20000;

// The breadth-first order of the graph of the symmetric matrix given by its lower triangle (pattern
// checked by the caller) that the reverse Cuthill-McKee order reverses: from a vertex of least
// degree in each component, neighbours by ascending degree, ties to the lower index. level[i] is
// the distance of unknown i from its component's first vertex (0 for that vertex alone): every
// edge of the graph joins two unknowns of one component whose levels differ by at most one.
void breadthFirstOrder(CsrMatrix const& lower, std::vector<int>& order, std::vector<int>& level) {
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
    order.clear();
    order.reserve(std::size_t(n));
    level.assign(std::size_t(n), 0);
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
                    level[std::size_t(w)] = level[std::size_t(v)] + 1;
                    order.push_back(w);
                }
            }
            std::sort(order.begin() + std::ptrdiff_t(first), order.end(), byDegree);
        }
    }
}

// position[i] = the place of unknown i in the reverse Cuthill-McKee order.
std::vector<int> reverseCuthillMcKee(CsrMatrix const& lower) {
    int const n = lower.rows;
    std::vector<int> order, level;
    breadthFirstOrder(lower, order, level);
    std::vector<int> position(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        position[std::size_t(order[std::size_t(k)])] = n - 1 - k;
    return position;
}

// The unknowns split into at most `partCount` parts that no entry of the matrix joins, and the
// separators between them: the breadth-first order's levels are taken in turn into a part until
// it holds its share of the unknowns, then the next level of the same component (when one follows
// it) becomes a separator, which parts on its two sides meet only through (a new component starts
// a part without one). The parts come first, each in the reverse of the breadth-first order, then
// the separators, likewise. partStarts receives where each part starts, then where the
// separators start; position[i] = the place of unknown i.
std::vector<int> partitionedOrder(CsrMatrix const& lower, int partCount, std::vector<int>& partStarts) {
    int const n = lower.rows;
    std::vector<int> order, level;
    breadthFirstOrder(lower, order, level);
    // part[k]: the part of the unknown at order[k], or `partCount` for a separator.
    std::vector<int> part(static_cast<std::size_t>(n), 0);
    std::int64_t const share = (std::int64_t(n) + partCount - 1) / partCount;
    int current = 0;
    std::int64_t held = 0;
    std::size_t k = 0;
    auto levelEnd = [&](std::size_t at) {
        std::size_t end = at + 1;
        while (end < order.size() && level[std::size_t(order[end])] == level[std::size_t(order[at])] &&
               level[std::size_t(order[end])] != 0)
            ++end;
        return end;
    };
    while (k < order.size()) {
        std::size_t const end = levelEnd(k);
        for (std::size_t q = k; q < end; ++q)
            part[q] = current;
        held += std::int64_t(end - k);
        k = end;
        if (held < share || current + 1 >= partCount || k >= order.size())
            continue;
        if (level[std::size_t(order[k])] == 0) {
            // The next level begins a component of its own: no separator is needed.
            ++current;
            held = 0;
            continue;
        }
        std::size_t const separatorEnd = levelEnd(k);
        // A separator needs a level of its component after it.
        if (separatorEnd >= order.size() || level[std::size_t(order[separatorEnd])] == 0)
            continue;
        for (std::size_t q = k; q < separatorEnd; ++q)
            part[q] = partCount;
        k = separatorEnd;
        ++current;
        held = 0;
    }
    int const used = current + 1;
    std::vector<int> counts(std::size_t(partCount) + 1, 0);
    for (int q = 0; q < n; ++q)
        ++counts[std::size_t(part[std::size_t(q)])];
    partStarts.assign(std::size_t(used) + 1, 0);
    for (int b = 0; b < used; ++b)
        partStarts[std::size_t(b) + 1] = partStarts[std::size_t(b)] + counts[std::size_t(b)];
    std::vector<int> next(partStarts.begin(), partStarts.end());
    std::vector<int> position(static_cast<std::size_t>(n));
    for (int q = n - 1; q >= 0; --q) {
        int const b = std::min(part[std::size_t(q)], used);
        position[std::size_t(order[std::size_t(q)])] = next[std::size_t(b)]++;
    }
    return position;
}

} // namespace

void IncompleteCholesky::clear() {
    release(m_rowStarts);
    release(m_columns);
    release(m_values);
    release(m_singleValues);
    release(m_position);
    release(m_partStarts);
    release(m_work);
    release(m_matrix);
    release(m_columnStarts);
    release(m_columnRows);
    release(m_columnValues);
    release(m_distances);
    release(m_columnDistances);
    m_shift = 0.0;
    m_compensated = false;
}

bool IncompleteCholesky::factorize(CsrMatrix const& lower, bool keepMatrix, int parts) {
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
        m_position = parts > 1 ? partitionedOrder(lower, parts, m_partStarts) : reverseCuthillMcKee(lower);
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
                // With parts the product scatters each row's part below the diagonal itself.
                if (this->parts() < 2)
                    indexColumns();
                compressColumns();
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

namespace {

// Column k of row i, from the columns themselves or from their distances to the diagonal.
struct ByColumn {
    int const* columns;
    int operator()(int, int k) const { return columns[k]; }
};
struct ByDistance {
    std::uint16_t const* distances;
    int operator()(int i, int k) const { return i - int(distances[k]); }
};

// L y = x, then L^T x = y, in place: the factor's rows (lower triangle, diagonal last) by starts,
// values l and columns. With parts (partStarts: where each starts, then where the separators
// start, `parts` + 1 entries), the parts' rows read only their own part, the separators' rows the
// parts and themselves: the parts go on the team, each whole on one thread, the separators after
// them (before them on the way back). Every entry is computed in the order of the sweeps over all
// rows, whatever the number of threads.
template <class Value, class Column>
void solveRows(int n, int const* starts, Value const* l, Column column, double const* in, double* x,
               int const* partStarts, int parts) {
    // L y = in, rows first .. end - 1.
    auto forward = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            double s = in[i];
            int const diagonal = starts[i + 1] - 1;
            for (int k = starts[i]; k < diagonal; ++k)
                s -= double(l[k]) * x[column(i, k)];
            x[i] = s / double(l[diagonal]);
        }
    };
    // L^T x = y, the rows of L read as columns from the last (rows end - 1 .. first).
    auto backward = [&](int first, int end) {
        for (int i = end - 1; i >= first; --i) {
            int const diagonal = starts[i + 1] - 1;
            double const value = x[i] / double(l[diagonal]);
            x[i] = value;
            for (int k = starts[i]; k < diagonal; ++k)
                x[column(i, k)] -= double(l[k]) * value;
        }
    };
    if (parts < 2) {
        forward(0, n);
        backward(0, n);
        return;
    }
    int const separators = partStarts[parts];
#pragma omp parallel for schedule(dynamic, 1) if (n >= kParallelRows)
    for (int b = 0; b < parts; ++b)
        forward(partStarts[b], partStarts[b + 1]);
    forward(separators, n);
    backward(separators, n);
#pragma omp parallel for schedule(dynamic, 1) if (n >= kParallelRows)
    for (int b = 0; b < parts; ++b)
        backward(partStarts[b], partStarts[b + 1]);
}

// Row i of the lower triangle (diagonal last) times in: the diagonal's product first, then the
// entries left of it in order; the sum starts from 0 (so that -0 comes out as +0).
template <class RowColumn>
inline double rowPartToDiagonal(int i, int const* starts, double const* a, RowColumn rowColumn, double const* in) {
    int const diagonal = starts[i + 1] - 1;
    double s = a[diagonal] * in[i];
    for (int k = starts[i]; k < diagonal; ++k)
        s += a[k] * in[rowColumn(i, k)];
    double o = 0.0;
    o += s;
    return o;
}

// out = A in from the lower triangle by rows (diagonal last) and its part below the diagonal by
// columns, each out[i] summed as its row's part left of and at the diagonal, then its column's part.
template <class RowColumn, class ColumnRow>
void multiplyRows(int n, int const* starts, double const* a, RowColumn rowColumn, int const* columnStarts,
                  double const* columnValues, ColumnRow columnRow, double const* in, double* out) {
#pragma omp parallel for schedule(static) if (n >= kParallelRows)
    for (int i = 0; i < n; ++i) {
        double o = rowPartToDiagonal(i, starts, a, rowColumn, in);
        for (int q = columnStarts[i]; q < columnStarts[i + 1]; ++q)
            o += columnValues[q] * in[columnRow(i, q)];
        out[i] = o;
    }
}

// The same from the lower triangle alone, with parts: row i sets out[i] to its part left of and at
// the diagonal, then adds its part below the diagonal to the entries of the columns, rows
// ascending; each out[i] gets the same sums in the same order as above. A part's rows reach only
// its own columns: the parts go on the team, each whole on one thread, the separators after them.
template <class RowColumn>
void multiplyParts(int n, int const* starts, double const* a, RowColumn rowColumn, int const* partStarts, int parts,
                   double const* in, double* out) {
    auto rows = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            int const diagonal = starts[i + 1] - 1;
            out[i] = rowPartToDiagonal(i, starts, a, rowColumn, in);
            double const x = in[i];
            for (int k = starts[i]; k < diagonal; ++k)
                out[rowColumn(i, k)] += a[k] * x;
        }
    };
#pragma omp parallel for schedule(dynamic, 1) if (n >= kParallelRows)
    for (int b = 0; b < parts; ++b)
        rows(partStarts[b], partStarts[b + 1]);
    rows(partStarts[parts], n);
}

// The row of entry q of column i, from the rows themselves or from their distances to the diagonal.
struct ByRow {
    int const* rows;
    int operator()(int, int q) const { return rows[q]; }
};
struct ByRowDistance {
    std::uint16_t const* distances;
    int operator()(int i, int q) const { return i + int(distances[q]); }
};

} // namespace

template <class Value> void IncompleteCholesky::solveWith(Value const* l, double const* in, double* x) const {
    if (!m_distances.empty())
        solveRows(size(), m_rowStarts.data(), l, ByDistance{m_distances.data()}, in, x, m_partStarts.data(), parts());
    else
        solveRows(size(), m_rowStarts.data(), l, ByColumn{m_columns.data()}, in, x, m_partStarts.data(), parts());
}

void IncompleteCholesky::solveInOrder(double const* in, double* out) const {
    // The forward sweep reads `in` (which may be `out`) row by row before it writes that row.
    if (m_singleValues.empty())
        solveWith(m_values.data(), in, out);
    else
        solveWith(m_singleValues.data(), in, out);
}

void IncompleteCholesky::compressColumns() {
    // In elimination order the matrix's entries lie close to the diagonal: where every one of them
    // lies within 65,535 columns of it, the columns are kept as those distances, a short each (the
    // solves and products, which read memory at its limit, then read a sixth to a quarter less).
    int const n = size();
    int const* starts = m_rowStarts.data();
    int const* columns = m_columns.data();
    for (int i = 0; i < n; ++i)
        if (starts[i + 1] > starts[i] && i - columns[starts[i]] > 65535)
            return;
    std::vector<std::uint16_t> distances(m_columns.size()), columnDistances(m_columnRows.size());
    for (int i = 0; i < n; ++i)
        for (int k = starts[i]; k < starts[i + 1]; ++k)
            distances[std::size_t(k)] = static_cast<std::uint16_t>(i - columns[k]);
    if (!m_columnStarts.empty())
        for (int j = 0; j < n; ++j)
            for (int q = m_columnStarts[std::size_t(j)]; q < m_columnStarts[std::size_t(j) + 1]; ++q)
                columnDistances[std::size_t(q)] = static_cast<std::uint16_t>(m_columnRows[std::size_t(q)] - j);
    m_distances.swap(distances);
    m_columnDistances.swap(columnDistances);
    release(m_columns);
    release(m_columnRows);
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
    if (parts() >= 2) {
        if (!m_distances.empty())
            multiplyParts(n, m_rowStarts.data(), m_matrix.data(), ByDistance{m_distances.data()}, m_partStarts.data(),
                          parts(), in, out);
        else
            multiplyParts(n, m_rowStarts.data(), m_matrix.data(), ByColumn{m_columns.data()}, m_partStarts.data(),
                          parts(), in, out);
        return;
    }
    if (!m_distances.empty())
        multiplyRows(n, m_rowStarts.data(), m_matrix.data(), ByDistance{m_distances.data()}, m_columnStarts.data(),
                     m_columnValues.data(), ByRowDistance{m_columnDistances.data()}, in, out);
    else
        multiplyRows(n, m_rowStarts.data(), m_matrix.data(), ByColumn{m_columns.data()}, m_columnStarts.data(),
                     m_columnValues.data(), ByRow{m_columnRows.data()}, in, out);
}

void IncompleteCholesky::solve(double const* in, double* out) const {
    int const n = size();
    double* x = m_work.data();
    for (int i = 0; i < n; ++i)
        x[m_position[std::size_t(i)]] = in[i];
    if (m_singleValues.empty())
        solveWith(m_values.data(), x, x);
    else
        solveWith(m_singleValues.data(), x, x);
    for (int i = 0; i < n; ++i)
        out[i] = x[m_position[std::size_t(i)]];
}

} // namespace Gridlane
