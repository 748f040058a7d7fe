#include "CsrMatrix.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include <omp.h>

#include "SolverErrors.h"

namespace Gridlane {

namespace {

// Below this many rows the products run on the calling thread: starting a team costs more.
constexpr int kParallelRows = 20000;
// The same for a loop over the entries that does little with each one.
constexpr int kParallelEntries = 200000;
// From this many entries a transpose runs on the threads, in at most kTransposeRuns runs (each
// holds a count per column).
constexpr int kParallelTransposeEntries = 1 << 20;
constexpr int kTransposeRuns = 8;

template <class T> T* allocate(std::int64_t count) {
    return new (std::nothrow) T[count > 0 ? static_cast<std::size_t>(count) : 1];
}

// Sorts the pairs (columns[k], values[k]) of one row by column.
void sortRow(int* columns, double* values, int count) {
    if (count <= 32) {
        for (int k = 1; k < count; ++k) {
            int c = columns[k];
            double v = values[k];
            int j = k - 1;
            while (j >= 0 && columns[j] > c) {
                columns[j + 1] = columns[j];
                values[j + 1] = values[j];
                --j;
            }
            columns[j + 1] = c;
            values[j + 1] = v;
        }
        return;
    }
    std::vector<std::pair<int, double>> pairs(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        pairs[k] = {columns[k], values[k]};
    std::stable_sort(pairs.begin(), pairs.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    for (int k = 0; k < count; ++k) {
        columns[k] = pairs[k].first;
        values[k] = pairs[k].second;
    }
}

// Whether entry (row, col) lies outside the part of the product being formed.
inline bool outside(CsrPart part, int row, int col) {
    return (part == CsrPart::Upper && col < row) || (part == CsrPart::Lower && col > row);
}

// Calls term(col, ka, kb) for every product term a[ka] * b[kb] of row i of A B whose column col
// lies in `part` (column numbers zero-based).
template <class Term>
inline void forEachProductTerm(CsrMatrix const& a, CsrMatrix const& b, int i, CsrPart part, Term&& term) {
    for (int ka = a.rowIndex[i] - a.indexBase; ka < a.rowIndex[i + 1] - a.indexBase; ++ka) {
        int const r = a.columns[ka] - a.indexBase;
        for (int kb = b.rowIndex[r] - b.indexBase; kb < b.rowIndex[r + 1] - b.indexBase; ++kb) {
            int const col = b.columns[kb] - b.indexBase;
            if (!outside(part, i, col)) term(col, ka, kb);
        }
    }
}

bool shapesMultiply(CsrMatrix const& a, CsrMatrix const& b) {
    return a.cols == b.rows && csrIsValid(a) && csrIsValid(b);
}

} // namespace

// -------------------------------------------------------------------------------------------------
bool CsrMatrix::toOneBased() {
    if (indexBase == 1)
        return true;
    if (!hasArrays())
        return false;
    for (int k = 0; k < nnz; ++k)
        ++columns[k];
    for (int i = 0; i <= rows; ++i)
        ++rowIndex[i];
    indexBase = 1;
    return true;
}

namespace {

// Keeps the entries of one triangle of `m` (diagonal included), replacing its arrays.
bool keepTriangle(CsrMatrix& m, bool upper) {
    if (!m.hasArrays() || !csrIsValid(m))
        return false;
    try {
        int const base = m.indexBase;
        auto kept = [&](int row, int k) {
            int col = m.columns[k] - base;
            return upper ? col >= row : col <= row;
        };
        std::int64_t count = 0;
        for (int i = 0; i < m.rows; ++i)
            for (int k = m.rowIndex[i] - base; k < m.rowIndex[i + 1] - base; ++k)
                if (kept(i, k))
                    ++count;
        // Everything new is allocated before anything old is freed, so a failure leaves the
        // record as it was.
        double* newValues = allocate<double>(count);
        int* newColumns = allocate<int>(count);
        int* newRowIndex = allocate<int>(std::int64_t(m.rows) + 1);
        if (!newValues || !newColumns || !newRowIndex) {
            delete[] newValues;
            delete[] newColumns;
            delete[] newRowIndex;
            throw vxUtil::Error(kErrorAllocBuilding, "BadAlloc");
        }
        int p = 0;
        newRowIndex[0] = base;
        for (int i = 0; i < m.rows; ++i) {
            for (int k = m.rowIndex[i] - base; k < m.rowIndex[i + 1] - base; ++k) {
                if (kept(i, k)) {
                    newColumns[p] = m.columns[k];
                    newValues[p] = m.values[k];
                    ++p;
                }
            }
            newRowIndex[i + 1] = p + base;
        }
        delete[] m.values;
        delete[] m.columns;
        delete[] m.rowIndex;
        m.values = newValues;
        m.columns = newColumns;
        m.rowIndex = newRowIndex;
        m.nnz = p;
        return true;
    } catch (vxUtil::Error const&) {
        return false;
    }
}

} // namespace

bool CsrMatrix::upperTriangle() { return keepTriangle(*this, true); }

bool CsrMatrix::lowerTriangle() { return keepTriangle(*this, false); }

bool CsrMatrix::transpose(CsrMatrix* target) const {
    if (!target || !hasArrays() || !csrIsValid(*this) || target == this)
        return false;
    int const base = indexBase;
    bool reuse = target->rows == cols && target->cols == rows && target->nnz == nnz && target->hasArrays();
    if (!reuse) {
        target->releaseArrays();
        target->values = allocate<double>(nnz);
        target->columns = allocate<int>(nnz);
        target->rowIndex = allocate<int>(std::int64_t(cols) + 1);
        if (!target->hasArrays()) {
            target->releaseArrays();
            return false;
        }
    }
    target->rows = cols;
    target->cols = rows;
    target->nnz = nnz;

    int* starts = target->rowIndex;
    // A large matrix is transposed on the OpenMP threads, its rows split into one run per thread:
    // each run counts its entries per column, and places them after those of the runs before it,
    // which gives every row of the target its entries in the order of the source rows, as below.
    int const runs = nnz >= kParallelTransposeEntries ? std::min(omp_get_max_threads(), kTransposeRuns) : 1;
    if (runs > 1) {
        std::vector<int> places;
        try {
            places.assign(std::size_t(runs) * std::size_t(cols), 0);
        } catch (std::bad_alloc const&) {
            places.clear();
        }
        if (!places.empty()) {
            auto runStart = [&](int r) { return static_cast<int>(std::int64_t(rows) * r / runs); };
#pragma omp parallel num_threads(runs)
            {
#pragma omp for schedule(static, 1)
                for (int r = 0; r < runs; ++r) {
                    int* count = places.data() + std::size_t(r) * std::size_t(cols);
                    for (int k = rowIndex[runStart(r)] - base; k < rowIndex[runStart(r + 1)] - base; ++k)
                        ++count[columns[k] - base];
                }
                // Column j's entries of run r start after those of every column before j and of
                // the runs before r in column j.
#pragma omp single
                {
                    int total = 0;
                    for (int j = 0; j < cols; ++j) {
                        starts[j] = total + base;
                        for (int r = 0; r < runs; ++r) {
                            int& count = places[std::size_t(r) * std::size_t(cols) + std::size_t(j)];
                            int const c = count;
                            count = total;
                            total += c;
                        }
                    }
                    starts[cols] = total + base;
                }
#pragma omp for schedule(static, 1)
                for (int r = 0; r < runs; ++r) {
                    int* next = places.data() + std::size_t(r) * std::size_t(cols);
                    for (int i = runStart(r); i < runStart(r + 1); ++i)
                        for (int k = rowIndex[i] - base; k < rowIndex[i + 1] - base; ++k) {
                            int const p = next[columns[k] - base]++;
                            target->columns[p] = i + base;
                            target->values[p] = values[k];
                        }
                }
            }
            return true;
        }
    }
    // Count the entries per column, then turn the counts into row starts of the target.
    std::fill(starts, starts + cols + 1, 0);
    for (int k = 0; k < nnz; ++k)
        ++starts[columns[k] - base + 1];
    for (int j = 0; j < cols; ++j)
        starts[j + 1] += starts[j];
    // Place the entries row by row of the source; starts[j] runs ahead as column j fills, and is
    // shifted back afterwards.
    for (int i = 0; i < rows; ++i) {
        for (int k = rowIndex[i] - base; k < rowIndex[i + 1] - base; ++k) {
            int p = starts[columns[k] - base]++;
            target->columns[p] = i + base;
            target->values[p] = values[k];
        }
    }
    for (int j = cols; j > 0; --j)
        starts[j] = starts[j - 1] + base;
    starts[0] = base;
    return true;
}

bool CsrMatrix::scaleRows(double const* weights) {
    if (!weights || !values || !rowIndex)
        return true;
    for (int i = 0; i < rows; ++i) {
        double w = weights[i];
        for (int k = rowIndex[i] - indexBase; k < rowIndex[i + 1] - indexBase; ++k)
            values[k] *= w;
    }
    return true;
}

void CsrMatrix::releaseArrays() {
    delete[] values;
    delete[] columns;
    delete[] rowIndex;
    values = nullptr;
    columns = nullptr;
    rowIndex = nullptr;
    rows = cols = nnz = 0;
}

// -------------------------------------------------------------------------------------------------
bool csrIsValid(CsrMatrix const& a) { return (a.nnz <= 0 || a.values) && csrPatternIsValid(a); }

bool csrPatternIsValid(CsrMatrix const& a) {
    if (a.rows < 0 || a.cols < 0 || a.nnz < 0 || (a.indexBase != 0 && a.indexBase != 1))
        return false;
    if (!a.rowIndex || (a.nnz > 0 && !a.columns))
        return false;
    int const base = a.indexBase;
    if (a.rowIndex[0] != base || a.rowIndex[a.rows] != a.nnz + base)
        return false;
    // The products check every pattern they read, at every call: large ones on the threads.
    bool ok = true;
#pragma omp parallel for schedule(static) reduction(&& : ok) if (a.rows >= kParallelRows)
    for (int i = 0; i < a.rows; ++i)
        ok = ok && a.rowIndex[i + 1] >= a.rowIndex[i];
    int const cols = a.cols;
#pragma omp parallel for schedule(static) reduction(&& : ok) if (a.nnz >= kParallelEntries)
    for (int k = 0; k < a.nnz; ++k) {
        int const c = a.columns[k] - base;
        ok = ok && c >= 0 && c < cols;
    }
    return ok;
}

bool csrSortRows(CsrMatrix& a) {
    if (!a.hasArrays() || !csrIsValid(a))
        return false;
    int const base = a.indexBase;
    int out = 0;
    int rowStart = a.rowIndex[0] - base;
    for (int i = 0; i < a.rows; ++i) {
        int rowEnd = a.rowIndex[i + 1] - base;
        sortRow(a.columns + rowStart, a.values + rowStart, rowEnd - rowStart);
        int first = out;
        for (int k = rowStart; k < rowEnd; ++k) {
            if (out > first && a.columns[out - 1] == a.columns[k]) {
                a.values[out - 1] += a.values[k];
            } else {
                a.columns[out] = a.columns[k];
                a.values[out] = a.values[k];
                ++out;
            }
        }
        rowStart = rowEnd;
        a.rowIndex[i + 1] = out + base;
    }
    a.nnz = out;
    return true;
}

bool csrCopy(CsrMatrix const& source, CsrMatrix& target, int base) {
    if (!source.hasArrays() || !csrIsValid(source) || (base != 0 && base != 1) || &source == &target)
        return false;
    target.releaseArrays();
    target.values = allocate<double>(source.nnz);
    target.columns = allocate<int>(source.nnz);
    target.rowIndex = allocate<int>(std::int64_t(source.rows) + 1);
    if (!target.hasArrays()) {
        target.releaseArrays();
        return false;
    }
    target.rows = source.rows;
    target.cols = source.cols;
    target.nnz = source.nnz;
    target.indexBase = base;
    int const shift = base - source.indexBase;
    std::copy(source.values, source.values + source.nnz, target.values);
    for (int k = 0; k < source.nnz; ++k)
        target.columns[k] = source.columns[k] + shift;
    for (int i = 0; i <= source.rows; ++i)
        target.rowIndex[i] = source.rowIndex[i] + shift;
    return true;
}

// -------------------------------------------------------------------------------------------------
// The product works row by row (Gustavson): row i of C gathers the rows of B named by the
// entries of row i of A. Each thread keeps a marker per column of B: the position where that
// column went in the row being built, or a position before the row when it has not appeared yet.

bool csrProductRowStarts(CsrMatrix const& a, CsrMatrix const& b, CsrMatrix* c, CsrPart part) {
    if (!c || !c->rowIndex || !shapesMultiply(a, b) || (c->indexBase != 0 && c->indexBase != 1))
        return false;
    int const rows = a.rows;
    int* counts = c->rowIndex;
    counts[0] = 0;
#pragma omp parallel if (rows >= kParallelRows)
    {
        std::vector<int> marker(static_cast<std::size_t>(b.cols), -1);
#pragma omp for schedule(static)
        for (int i = 0; i < rows; ++i) {
            int count = 0;
            forEachProductTerm(a, b, i, part, [&](int col, int, int) {
                if (marker[col] != i) {
                    marker[col] = i;
                    ++count;
                }
            });
            counts[i + 1] = count;
        }
    }
    std::int64_t total = 0;
    for (int i = 0; i < rows; ++i) {
        total += counts[i + 1];
        if (total > INT_MAX - 1)
            return false;
        counts[i + 1] = static_cast<int>(total);
    }
    int const base = c->indexBase;
    if (base)
        for (int i = 0; i <= rows; ++i)
            counts[i] += base;
    c->rows = rows;
    c->cols = b.cols;
    c->nnz = static_cast<int>(total);
    return true;
}

bool csrProductFill(CsrMatrix const& a, CsrMatrix const& b, CsrMatrix* c, CsrPart part) {
    if (!c || !c->hasArrays() || !shapesMultiply(a, b) || c->rows != a.rows || c->cols != b.cols)
        return false;
    int const rows = a.rows;
    int const cb = c->indexBase;
    bool ok = true;
#pragma omp parallel if (rows >= kParallelRows) reduction(&& : ok)
    {
        std::vector<int> marker(static_cast<std::size_t>(b.cols), -1);
#pragma omp for schedule(static)
        for (int i = 0; i < rows; ++i) {
            int const start = c->rowIndex[i] - cb;
            int const end = c->rowIndex[i + 1] - cb;
            int p = start;
            forEachProductTerm(a, b, i, part, [&](int col, int ka, int kb) {
                int const m = marker[col];
                if (m >= start && m < p) {
                    c->values[m] += a.values[ka] * b.values[kb];
                } else if (p < end) {
                    marker[col] = p;
                    c->columns[p] = col;
                    c->values[p] = a.values[ka] * b.values[kb];
                    ++p;
                } else {
                    ok = false;
                }
            });
            if (p != end)
                ok = false;
            sortRow(c->columns + start, c->values + start, p - start);
            if (cb)
                for (int k = start; k < p; ++k)
                    c->columns[k] += cb;
        }
    }
    return ok;
}

namespace {

// A's entry k as the products read it: its own value, or the value another array holds for it.
struct StoredValue {
    double const* values;
    double operator()(int k) const { return values[k]; }
};
struct GatheredValue {
    double const* values;
    int const* source;
    double operator()(int k) const { return values[source[k]]; }
};
// Where C's entry p goes: its own value, or the place another array keeps for it.
struct StoredPlace {
    double* values;
    double& operator()(int p) const { return values[p]; }
};
struct ScatteredPlace {
    double* values;
    int const* where;
    double& operator()(int p) const { return values[where[p]]; }
};

// Every entry of A names a value of an array of `count`.
bool sourceInside(CsrMatrix const& a, int const* source, int count) {
    if (!source && a.nnz > 0)
        return false;
    bool ok = true;
#pragma omp parallel for schedule(static) reduction(&& : ok) if (a.nnz >= kParallelEntries)
    for (int k = 0; k < a.nnz; ++k)
        ok = ok && source[k] >= 0 && source[k] < count;
    return ok;
}

template <class AValue, class CPlace>
bool refillProduct(CsrMatrix const& a, AValue aValue, CsrMatrix const& b, CsrMatrix const* c, CPlace cPlace,
                   CsrPart part) {
    int const rows = a.rows;
    int const cb = c->indexBase;
    bool ok = true;
#pragma omp parallel if (rows >= kParallelRows) reduction(&& : ok)
    {
        std::vector<int> marker(static_cast<std::size_t>(b.cols), -1);
        // The row's sums, in the row's own order: C's entries (which may be scattered far apart)
        // are written once each, with the same sums in the same order.
        std::vector<double> sums;
#pragma omp for schedule(static)
        for (int i = 0; i < rows; ++i) {
            int const start = c->rowIndex[i] - cb;
            int const end = c->rowIndex[i + 1] - cb;
            sums.assign(static_cast<std::size_t>(std::max(end - start, 0)), 0.0);
            for (int p = start; p < end; ++p) {
                int col = c->columns[p] - cb;
                if (col < 0 || col >= b.cols) {
                    ok = false;
                    continue;
                }
                marker[col] = p;
            }
            forEachProductTerm(a, b, i, part, [&](int col, int ka, int kb) {
                int const m = marker[col];
                // A product outside the stored pattern means the pattern is stale.
                if (m >= start && m < end && c->columns[m] - cb == col)
                    sums[static_cast<std::size_t>(m - start)] += aValue(ka) * b.values[kb];
                else
                    ok = false;
            });
            for (int p = start; p < end; ++p)
                cPlace(p) = sums[static_cast<std::size_t>(p - start)];
        }
    }
    return ok;
}

template <class AValue>
void multiplyVector(CsrMatrix const& a, AValue aValue, double alpha, double const* x, double* y) {
    int const rows = a.rows;
    int const base = a.indexBase;
#pragma omp parallel for schedule(static) if (rows >= kParallelRows)
    for (int i = 0; i < rows; ++i) {
        double s = 0.0;
        for (int k = a.rowIndex[i] - base; k < a.rowIndex[i + 1] - base; ++k)
            s += aValue(k) * x[a.columns[k] - base];
        y[i] = alpha * s;
    }
}

} // namespace

bool csrProductRefill(CsrMatrix const& a, CsrMatrix const& b, CsrMatrix* c, CsrPart part) {
    if (!c || !c->hasArrays() || !shapesMultiply(a, b) || c->rows != a.rows || c->cols != b.cols)
        return false;
    return refillProduct(a, StoredValue{a.values}, b, c, StoredPlace{c->values}, part);
}

bool csrProductRefillMapped(CsrMatrix const& a, MappedValues aValues, CsrMatrix const& b, CsrMatrix const& c,
                            MappedValues cValues, CsrPart part) {
    bool const aMapped = aValues.map != nullptr;
    bool const cMapped = cValues.map != nullptr;
    if (!aValues.values || !cValues.values || !csrPatternIsValid(a) || !csrIsValid(b) || !csrPatternIsValid(c) ||
        a.cols != b.rows || c.rows != a.rows || c.cols != b.cols ||
        (aMapped ? !sourceInside(a, aValues.map, aValues.count) : aValues.count < a.nnz) ||
        (cMapped ? !sourceInside(c, cValues.map, cValues.count) : cValues.count < c.nnz))
        return false;
    double* const out = cValues.values;
    if (aMapped && cMapped)
        return refillProduct(a, GatheredValue{aValues.values, aValues.map}, b, &c, ScatteredPlace{out, cValues.map},
                             part);
    if (aMapped)
        return refillProduct(a, GatheredValue{aValues.values, aValues.map}, b, &c, StoredPlace{out}, part);
    if (cMapped)
        return refillProduct(a, StoredValue{aValues.values}, b, &c, ScatteredPlace{out, cValues.map}, part);
    return refillProduct(a, StoredValue{aValues.values}, b, &c, StoredPlace{out}, part);
}

bool csrPermuteSymmetric(CsrMatrix const& a, CsrPart from, int const* position, CsrPart part, CsrMatrix& to,
                         int* where) {
    if (!position || !a.hasArrays() || !csrIsValid(a) || a.rows != a.cols || a.indexBase != 0 || &a == &to ||
        from == CsrPart::Full || part == CsrPart::Full)
        return false;
    int const n = a.rows;
    to.releaseArrays();
    to.values = allocate<double>(a.nnz);
    to.columns = allocate<int>(a.nnz);
    to.rowIndex = allocate<int>(std::int64_t(n) + 1);
    if (!to.hasArrays()) {
        to.releaseArrays();
        return false;
    }
    to.rows = to.cols = n;
    to.nnz = a.nnz;
    to.indexBase = 0;
    // Where the entry (i, j) of the given triangle goes: (r, c) with c on the requested side of r.
    auto place = [&](int i, int k, int& r, int& c) {
        int const pi = position[i];
        int const pj = position[a.columns[k]];
        bool const swap = part == CsrPart::Upper ? pj < pi : pj > pi;
        r = swap ? pj : pi;
        c = swap ? pi : pj;
    };
    int* starts = to.rowIndex;
    std::fill(starts, starts + n + 1, 0);
    int r = 0, c = 0;
    for (int i = 0; i < n; ++i)
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1]; ++k) {
            if (outside(from, i, a.columns[k])) {
                to.releaseArrays();
                return false;
            }
            place(i, k, r, c);
            ++starts[r + 1];
        }
    for (int i = 0; i < n; ++i)
        starts[i + 1] += starts[i];
    // Each row gathers its entries, then sorts them by column (the source entries go along).
    std::vector<int> next(starts, starts + n);
    std::vector<int> source(static_cast<std::size_t>(a.nnz));
    for (int i = 0; i < n; ++i)
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1]; ++k) {
            place(i, k, r, c);
            int const p = next[r]++;
            to.columns[p] = c;
            source[std::size_t(p)] = k;
        }
    // The rows apart from each other: on the threads for a large matrix.
#pragma omp parallel if (n >= kParallelRows)
    {
        std::vector<std::pair<int, int>> row;
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) {
            row.clear();
            for (int p = starts[i]; p < starts[i + 1]; ++p)
                row.emplace_back(to.columns[p], source[std::size_t(p)]);
            std::sort(row.begin(), row.end());
            for (int p = starts[i]; p < starts[i + 1]; ++p) {
                auto const [column, k] = row[std::size_t(p - starts[i])];
                to.columns[p] = column;
                to.values[p] = a.values[k];
                if (where)
                    where[k] = p;
            }
        }
    }
    return true;
}

bool csrExpandSymmetric(CsrMatrix const& lower, CsrMatrix& full) {
    int const n = lower.rows;
    std::vector<int> counts;
    try {
        counts.assign(std::size_t(n) + 1, 0);
    } catch (std::bad_alloc const&) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        for (int k = lower.rowIndex[i]; k < lower.rowIndex[i + 1]; ++k) {
            int j = lower.columns[k];
            ++counts[i + 1];
            if (j != i)
                ++counts[j + 1];
        }
    }
    for (int i = 0; i < n; ++i)
        counts[i + 1] += counts[i];
    int const total = counts[n];
    full.releaseArrays();
    full.values = new (std::nothrow) double[total > 0 ? total : 1];
    full.columns = new (std::nothrow) int[total > 0 ? total : 1];
    full.rowIndex = new (std::nothrow) int[n + 1];
    if (!full.hasArrays()) {
        full.releaseArrays();
        return false;
    }
    full.rows = full.cols = n;
    full.nnz = total;
    full.indexBase = 0;
    std::copy(counts.begin(), counts.end(), full.rowIndex);
    // Row i receives first its own entries up to the diagonal, then those right of it, mirrored
    // from the rows below (visited in ascending order).
    std::vector<int>& next = counts;
    for (int i = 0; i < n; ++i) {
        for (int k = lower.rowIndex[i]; k < lower.rowIndex[i + 1]; ++k) {
            int p = next[i]++;
            full.columns[p] = lower.columns[k];
            full.values[p] = lower.values[k];
        }
        for (int k = lower.rowIndex[i]; k < lower.rowIndex[i + 1]; ++k) {
            int j = lower.columns[k];
            if (j != i) {
                int p = next[j]++;
                full.columns[p] = i;
                full.values[p] = lower.values[k];
            }
        }
    }
    return true;
}

bool csrMultiplyVector(CsrMatrix const& a, double alpha, double const* x, double* y) {
    if (!x || !y || !csrIsValid(a))
        return false;
    csrMultiplyVectorUnchecked(a, alpha, x, y);
    return true;
}

void csrMultiplyVectorUnchecked(CsrMatrix const& a, double alpha, double const* x, double* y) {
    multiplyVector(a, StoredValue{a.values}, alpha, x, y);
}

bool csrMultiplyVectorMapped(CsrMatrix const& a, MappedValues values, double alpha, double const* x, double* y) {
    if (!x || !y || !values.values || !csrPatternIsValid(a))
        return false;
    if (!values.map) {
        if (values.count < a.nnz)
            return false;
        multiplyVector(a, StoredValue{values.values}, alpha, x, y);
        return true;
    }
    if (!sourceInside(a, values.map, values.count))
        return false;
    multiplyVector(a, GatheredValue{values.values, values.map}, alpha, x, y);
    return true;
}

} // namespace Gridlane
