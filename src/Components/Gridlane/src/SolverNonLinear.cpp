#include "SolverNonLinear.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <omp.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "Cancel.h"
#include "Equation.h"
#include "Log.h"
#include "MemoryRelease.h"
#include "SerialRegion.h"
#include "SolverSparse.h"

namespace Gridlane {

namespace {

// Below this many terms the residuals and the Jacobian are evaluated on the calling thread:
// starting a team costs more.
constexpr int kParallelTerms = 20000;
// The same for copying the entries of J^T J.
constexpr std::int64_t kParallelEntries = 200000;

double sumSquares(std::vector<double> const& v) {
    double s = 0.0;
    for (double e : v)
        s += e * e;
    return s;
}

double sumSquares(double const* v, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += v[i] * v[i];
    return s;
}

// Largest magnitude; a value that is not a number makes the result not a number, so that no
// "small" test passes on it.
double maxAbs(std::vector<double> const& v) {
    double m = 0.0;
    for (double e : v) {
        if (std::isnan(e))
            return e;
        m = std::max(m, std::fabs(e));
    }
    return m;
}

double dot(std::vector<double> const& a, std::vector<double> const& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

bool allFinite(std::vector<double> const& v) {
    for (double e : v)
        if (!std::isfinite(e))
            return false;
    return true;
}

// One row per iteration index up to the final limit: F/2 after the step accepted in that
// iteration, the gradient norm of the iteration and the damping factor or radius after it.
// Rows of iterations that accepted no step stay zero.
enum class StopTexts { LevenbergMarquardt, DoubleDogleg };

// The line that tells why a solve ended. The first stop codes read alike in both methods; code 4
// is the Levenberg-Marquardt singular matrix, codes 6 and 7 belong to the double dogleg, and any
// other code is an unknown reason (a line without line feed, so the first history row joins it).
void logTermination(int stop, int limit, StopTexts method) {
    using S = NonLinearLeastSquaresImpl;
    bool const lma = method == StopTexts::LevenbergMarquardt;
    char const* text = nullptr;
    switch (stop) {
    case S::kStopSmallResidual: text = "Solving terminated! Small residual is reached!\n"; break;
    case S::kStopSmallGradient: text = "Solving terminated! Small gradient is reached!\n"; break;
    case S::kStopSmallStep: text = "Solving terminated! Small x increment!\n"; break;
    case S::kStopIterationLimit:
        logMessage("Solving terminated! Max iteration iteration number(%d) reached\n", limit);
        return;
    case S::kStopSingular:
        if (lma) text = "Solving terminated! Singular matrix!\n";
        break;
    case S::kStopSix:
        if (!lma) text = "Solving terminated! No big gain anymore!\n";
        break;
    case S::kStopFailed:
        if (!lma) text = "Solving terminated! Fail!\n";
        break;
    case S::kStopSmallDecrease:
        if (lma) text = "Solving terminated! Small relative decrease!\n";
        break;
    default: break;
    }
    logMessage("%s", text ? text : "Solving terminated! Unknown reason!");
}

// Why a solve that took no step failed, for the failure reason ("accepted no step: ...").
void recordNoStep(char const* why) { setFailureReason("accepted no step: %s", why ? why : "unknown reason"); }

class History {
  public:
    void record(int k, double halfError, double gradientNorm, double control) {
        if (k < 0)
            return;
        if (static_cast<std::size_t>(k) >= m_rows.size())
            m_rows.resize(static_cast<std::size_t>(k) + 1, Row{});
        m_rows[k] = Row{halfError, gradientNorm, control};
    }
    void log(int limit) const {
        for (int k = 0; k < limit; ++k) {
            Row row = static_cast<std::size_t>(k) < m_rows.size() ? m_rows[k] : Row{};
            logMessage("%d, %g, %g, %g\n", k, row.halfError, row.gradientNorm, row.control);
        }
    }

  private:
    struct Row {
        double halfError = 0.0;
        double gradientNorm = 0.0;
        double control = 0.0;
    };
    std::vector<Row> m_rows;
};

// The lower triangle of J^T J (n x n) into `out` (new arrays, any old ones freed), from J and its
// transpose jt: its pattern, then its values. False on a failed allocation or product.
bool lowerNormalProduct(CsrMatrix const& jt, CsrMatrix const& j, int n, CsrMatrix& out) {
    out.releaseArrays();
    out.indexBase = 0;
    out.rowIndex = new (std::nothrow) int[std::size_t(n) + 1];
    if (!out.rowIndex || !csrProductRowStarts(jt, j, &out, CsrPart::Lower))
        return false;
    out.values = new (std::nothrow) double[out.nnz > 0 ? out.nnz : 1];
    out.columns = new (std::nothrow) int[out.nnz > 0 ? out.nnz : 1];
    return out.values && out.columns && csrProductFill(jt, j, &out, CsrPart::Lower);
}

// Solves (J^T J) h = rhs through a fresh sparse linear solver: symmetric, positive definite,
// square. With a permutation array the customer setting "permvectorusage" is passed along; when
// `retryIndefinite` is set, a refused positive definite factorization is retried as symmetric
// indefinite.
bool solveNormalStep(CsrMatrix& jtj, std::vector<double>& rhs, std::vector<double>& h, int* permutation,
                     char const* permutationUsage, bool retryIndefinite) {
    int const n = jtj.rows;
    LinearSolver solver(static_cast<unsigned>(n));
    solver.setLeastSquare(false);
    solver.setSymmetric(true);
    solver.setPositiveDefinite(true);
    solver.setSparse(true);
    if (permutationUsage)
        solver.setCustomerParameter("permvectorusage", permutationUsage);
    if (!solver.setupMatrix(n, n, jtj.nnz, jtj.values, rhs.data(), jtj.columns, jtj.rowIndex, jtj.indexBase == 0,
                            nullptr, permutation))
        return false;
    solver.setSolverImpl(SolverMKL_PARDISO::kName);
    bool ok = solver.solve();
    if (!ok && retryIndefinite) {
        solver.setPositiveDefinite(false);
        solver.setSolverImpl(SolverMKL_PARDISO::kName);
        ok = solver.solve();
    }
    if (!ok)
        return false;
    solver.getResults(h.data());
    // A step that is not finite cannot be taken: count it as a failed solve.
    return allFinite(h);
}

} // namespace

// -------------------------------------------------------------------------------------------------
// Working state of one solve, kept from iteration to iteration:
//  - the Jacobian J (m x n, sized once from "JacobianNonZero"), rebuilt at every iteration in the
//    same arrays, and the pattern of its transpose with the map from each of the transpose's
//    entries to J's. The transpose keeps no values of its own once J^T J's pattern stands: the
//    products with J^T read J's values through the map (the same products in the same order);
//  - the lower triangle of J^T J, whose pattern is computed in the first iteration; afterwards
//    only its values are refilled (the terms read the same unknowns at every point);
//  - the Cholesky factorization of the damped J^T J: analysed (ordering and symbolic factor) for
//    the first pattern and only refactorized numerically afterwards; it analyses again by itself
//    should the pattern ever differ. Once analysed, J^T J is kept in its elimination order (the
//    permuted form of SparseCholesky) and refilled there entry by entry, so that the factorization
//    need not renumber and transpose it first (same bits); jtj then keeps only the pattern;
//  - one buffer of gradient entries per thread for the parallel assembly of J. Once J's rows are
//    known, later assemblies write every term's gradient straight into its row, and the buffers
//    keep only one term's gradient (they would otherwise hold a second copy of J through the
//    factorizations).
// Everything is freed with the solve.
struct NonLinearLeastSquaresImpl::Workspace {
    int m = 0;
    int n = 0;
    int capacity = 0;
    CsrMatrix j;
    CsrMatrix jt;
    CsrMatrix jtj;
    bool productReady = false;
    SparseCholesky cholesky;
    // An analysis of J^T J's pattern made ahead of the solve, taken over when it fits (or null).
    NormalEquationsAnalysis* analysisAhead = nullptr;
    // In the permuted form: J^T J's upper triangle in the elimination order of `cholesky`. J^T J
    // is then refilled straight into it, and jtj keeps nothing (permutedOnly); only should a row
    // of J read an unknown twice, jtj keeps the pattern and the refill goes through `where`
    // (entry where[p] of the permuted form is jtj's entry p).
    CsrMatrix permutedJtj;
    std::vector<int> where;
    bool permutedOnly = false;
    // J^T J's lower triangle with its values, made from the permuted form when asked for.
    CsrMatrix lowerWithValues;

    // The rows a thread assembles, as compressed rows of their own (row starts relative to the
    // block's first entry).
    struct Block {
        vx::vector<double> values;
        vx::vector<int> columns;
        vx::vector<double> gradientValues;
        vx::vector<int> gradientIndices;
        bool ok = true;
    };
    std::vector<Block> blocks;
    // J's row starts are those of an earlier assembly: the rows can be refilled in place.
    bool rowsKnown = false;
    // J's columns are those the last refill found: J's pattern is that of the last transposition,
    // whose entry q is J's entry transposeSource[q].
    bool columnsKept = false;
    std::vector<int> transposeSource;
    // Where the refill of the permuted form puts each product: for every entry ka of jt in turn
    // (unknown i, row r of J), and every entry of J's row r, the place of their product in the
    // row of unknown i there, counted from the row's first entry, or kNoPlace for a product that
    // belongs to the other triangle; the entries of jt's row i start at refillStart[i]. Made at
    // the first refill after a transposition, for its pattern (placesTried), when every row of the
    // permuted form has fewer than kNoPlace entries (a byte a product: the wave solve's rows hold
    // a few dozen).
    static constexpr std::uint8_t kNoPlace = 255;
    std::vector<std::uint8_t> refillPlaces;
    std::vector<std::int64_t> refillStart;
    bool placesTried = false;

    // Whether jt's values are read from J through transposeSource (jt then holds no values).
    bool transposeGathered() const {
        return !jt.values && transposeSource.size() == std::size_t(jt.nnz) && j.nnz == jt.nnz;
    }
    // jt's values as the products read them.
    MappedValues transposeValues() const {
        if (transposeGathered())
            return {j.values, transposeSource.data(), j.nnz};
        return {jt.values, nullptr, jt.nnz};
    }
    // y = alpha J^T x.
    void multiplyTranspose(double alpha, double const* xs, double* y) const {
        csrMultiplyVectorMapped(jt, transposeValues(), alpha, xs, y);
    }
    // Whether J^T J's values live in the permuted form.
    bool productPermuted() const {
        return permutedJtj.hasArrays() && (permutedOnly || where.size() == std::size_t(jtj.nnz));
    }
    // The entry q of J^T J where its values live (the permuted form or jtj).
    double& productEntry(int q) { return productPermuted() ? permutedJtj.values[q] : jtj.values[q]; }
    // The entry (as productEntry numbers them) of J^T J's diagonal in the row of unknown `row`, or
    // -1 when it has none.
    int diagonalEntry(int row) const {
        if (productPermuted()) {
            // The permuted upper triangle's rows start with their diagonal entry.
            int const r = cholesky.positions()[row];
            int const p = permutedJtj.rowIndex[r];
            return p < permutedJtj.rowIndex[r + 1] && permutedJtj.columns[p] == r ? p : -1;
        }
        int found = -1;
        for (int p = jtj.rowIndex[row]; p < jtj.rowIndex[row + 1]; ++p)
            if (jtj.columns[p] == row)
                found = p;
        return found;
    }
    // J^T J's lower triangle with its values (for a solve afresh); an empty record when it cannot
    // be made.
    CsrMatrix productWithValues() {
        if (!productPermuted())
            return jtj;
        lowerWithValues.releaseArrays();
        int const* order = cholesky.ordering();
        // Back from the elimination order: the entry (r, c) of the permuted form is the entry
        // (order[r], order[c]) of J^T J.
        if (!order || !csrPermuteSymmetric(permutedJtj, CsrPart::Upper, order, CsrPart::Lower, lowerWithValues))
            return CsrMatrix{};
        return lowerWithValues;
    }
    // Once the map stands, jt's values are not needed any more.
    void releaseTransposeValues() {
        if (jt.values && transposeSource.size() == std::size_t(jt.nnz) && j.nnz == jt.nnz) {
            delete[] jt.values;
            jt.values = nullptr;
        }
    }

    Workspace(int m_, int n_, int capacity_) : m(m_), n(n_), capacity(std::max(capacity_, 0)) {}
    Workspace(Workspace const&) = delete;
    Workspace& operator=(Workspace const&) = delete;
    ~Workspace() {
        j.releaseArrays();
        jt.releaseArrays();
        jtj.releaseArrays();
        permutedJtj.releaseArrays();
        lowerWithValues.releaseArrays();
    }

    bool allocate() {
        j.values = new (std::nothrow) double[capacity > 0 ? capacity : 1];
        j.columns = new (std::nothrow) int[capacity > 0 ? capacity : 1];
        j.rowIndex = new (std::nothrow) int[std::size_t(m) + 1];
        j.indexBase = 0;
        return j.hasArrays();
    }

    // The number of threads for a loop over the m terms: one for small problems.
    int threadsForTerms() const { return m >= kParallelTerms ? std::max(1, omp_get_max_threads()) : 1; }

    bool residuals(EquationTerms const& list, double const* at, std::vector<double>& r) const {
        if (static_cast<int>(list.size()) != m)
            return false;
        // Each thread a contiguous range of terms: every residual is its term's alone, whatever
        // the split.
#pragma omp parallel num_threads(threadsForTerms())
        {
            int const t = omp_get_thread_num();
            int const teamSize = omp_get_num_threads();
            int const begin = static_cast<int>(std::int64_t(m) * t / teamSize);
            int const end = static_cast<int>(std::int64_t(m) * (t + 1) / teamSize);
            if (begin < end)
                list.getResiduals(std::size_t(begin), std::size_t(end), at, r.data() + begin);
        }
        return true;
    }

    // J at `at`, then J^T and the lower triangle of J^T J. False when the list changed size, a
    // gradient's two lists differ in length or name an unknown outside the problem, the gradients
    // hold more entries than the Jacobian was sized for, or a product fails.
    bool assemble(EquationTerms const& list, double const* at) {
        if (static_cast<int>(list.size()) != m || !assembleJacobian(list, at) || !transposeJacobian())
            return false;
        if (productReady && permutedOnly && productPermuted()) {
            bool const ok = refillPermuted();
            releaseTransposeValues();
            return ok;
        }
        if (productReady) {
            MappedValues const product = productPermuted() ? MappedValues{permutedJtj.values, where.data(), permutedJtj.nnz}
                                                           : MappedValues{jtj.values, nullptr, jtj.nnz};
            bool const ok = csrProductRefillMapped(jt, transposeValues(), j, jtj, product, CsrPart::Lower);
            releaseTransposeValues();
            return ok;
        }
        if (!lowerNormalProduct(jt, j, n, jtj))
            return false;
        productReady = true;
        releaseTransposeValues();
        permute();
        return true;
    }

    // Analyses J^T J and sets up the permuted form. Nothing changes when that fails (the
    // factorization then analyses by itself and reports what it cannot do).
    void permute() {
        // The refill needs no map into the permuted form unless a row of J reads an unknown twice
        // (refillPermuted would then sum some products in another order).
        bool const direct = rowsReadEachUnknownOnce();
        // With the analysis made ahead for this pattern, the one below has nothing left to do.
        if (analysisAhead && !analysisAhead->takeInto(jtj, cholesky))
            logMessage("The analysis made ahead does not fit the step matrices: analysing them here\n");
        analysisAhead = nullptr;
        try {
            if (!direct)
                where.assign(std::size_t(jtj.nnz), 0);
        } catch (std::bad_alloc const&) {
            // No permuted form: the factorizations take jtj as it is.
            std::vector<int>().swap(where);
            return;
        }
        bool const permuted = cholesky.analyse(jtj) == 0 &&
                              cholesky.usePermutedForm(jtj, permutedJtj, direct ? nullptr : where.data()) == 0;
        // What the ordering allocated and freed goes back to the system before the factor is
        // allocated.
        returnFreedMemory();
        if (!permuted) {
            permutedJtj.releaseArrays();
            std::vector<int>().swap(where);
            cholesky.reset();
            return;
        }
        // The values now live in the permuted form.
        delete[] jtj.values;
        jtj.values = nullptr;
        // So does the pattern, when the refill goes there directly.
        if (!direct)
            return;
        delete[] jtj.columns;
        jtj.columns = nullptr;
        delete[] jtj.rowIndex;
        jtj.rowIndex = nullptr;
        std::vector<int>().swap(where);
        permutedOnly = true;
        returnFreedMemory();
    }

    bool rowsReadEachUnknownOnce() const {
        for (int i = 0; i < j.rows; ++i)
            for (int k = j.rowIndex[i]; k < j.rowIndex[i + 1]; ++k)
                for (int l = j.rowIndex[i]; l < k; ++l)
                    if (j.columns[l] == j.columns[k])
                        return false;
        return true;
    }

    // J^T J's values straight into the permuted form, row by row of the unknowns: the row of
    // unknown i there holds its entries with the unknowns eliminated at or after it. Each entry
    // (i, c) is the sum of J(r, i) J(r, c) over the rows r of J that read both, in ascending r, as
    // the lower triangle's refill sums it in the row of the later of the two unknowns (each product
    // only has its two factors exchanged): the same bits.
    bool refillPermuted() {
        if (!placesTried) {
            placesTried = true;
            findRefillPlaces();
        }
        if (!refillPlaces.empty())
            return refillPermutedByPlaces();
        return refillPermutedSearching();
    }

    // The places of refillPlaces for the pattern of jt, J and the permuted form. False when they
    // cannot be had (a failed allocation, a row of the permuted form too long for them, or a
    // product outside its pattern, which refillPermutedSearching then reports): the refills then
    // search every product's place.
    bool findRefillPlaces() {
        std::vector<std::uint8_t>().swap(refillPlaces);
        int const* position = cholesky.positions();
        if (!position || jt.rows != n)
            return false;
        CsrMatrix const& u = permutedJtj;
        try {
            refillStart.assign(std::size_t(n) + 1, 0);
        } catch (std::bad_alloc const&) {
            return false;
        }
        bool ok = true;
#pragma omp parallel for schedule(static) reduction(&& : ok) if (n >= kParallelTerms)
        for (int i = 0; i < n; ++i) {
            std::int64_t count = 0;
            for (int ka = jt.rowIndex[i]; ka < jt.rowIndex[i + 1]; ++ka) {
                int const row = jt.columns[ka];
                count += j.rowIndex[row + 1] - j.rowIndex[row];
            }
            refillStart[std::size_t(i) + 1] = count;
            int const r = position[i];
            ok = ok && u.rowIndex[r + 1] - u.rowIndex[r] < kNoPlace;
        }
        if (!ok) {
            std::vector<std::int64_t>().swap(refillStart);
            return false;
        }
        for (int i = 0; i < n; ++i)
            refillStart[std::size_t(i) + 1] += refillStart[std::size_t(i)];
        try {
            refillPlaces.assign(std::size_t(refillStart[std::size_t(n)]), kNoPlace);
        } catch (std::bad_alloc const&) {
            std::vector<std::int64_t>().swap(refillStart);
            return false;
        }
#pragma omp parallel if (n >= kParallelTerms) reduction(&& : ok)
        {
            std::vector<int> marker(static_cast<std::size_t>(n), -1);
#pragma omp for schedule(static)
            for (int i = 0; i < n; ++i) {
                int const r = position[i];
                int const start = u.rowIndex[r];
                int const end = u.rowIndex[r + 1];
                for (int p = start; p < end; ++p)
                    marker[std::size_t(u.columns[p])] = p;
                std::int64_t place = refillStart[std::size_t(i)];
                for (int ka = jt.rowIndex[i]; ka < jt.rowIndex[i + 1]; ++ka) {
                    int const row = jt.columns[ka];
                    for (int kb = j.rowIndex[row]; kb < j.rowIndex[row + 1]; ++kb, ++place) {
                        int const c = position[j.columns[kb]];
                        if (c < r)
                            continue;
                        int const m = marker[std::size_t(c)];
                        if (m >= start && m < end && u.columns[m] == c)
                            refillPlaces[std::size_t(place)] = static_cast<std::uint8_t>(m - start);
                        else
                            ok = false;
                    }
                }
            }
        }
        if (!ok) {
            std::vector<std::uint8_t>().swap(refillPlaces);
            std::vector<std::int64_t>().swap(refillStart);
        }
        return ok;
    }

    // refillPermutedSearching's sums, each product added at its place found beforehand: the same
    // products in the same order.
    bool refillPermutedByPlaces() {
        int const* position = cholesky.positions();
        MappedValues const a = transposeValues();
        CsrMatrix const& u = permutedJtj;
#pragma omp parallel if (n >= kParallelTerms)
        {
            std::vector<double> sums;
#pragma omp for schedule(static)
            for (int i = 0; i < n; ++i) {
                int const r = position[i];
                int const start = u.rowIndex[r];
                int const end = u.rowIndex[r + 1];
                sums.assign(static_cast<std::size_t>(end - start), 0.0);
                std::uint8_t const* place = refillPlaces.data() + refillStart[std::size_t(i)];
                for (int ka = jt.rowIndex[i]; ka < jt.rowIndex[i + 1]; ++ka) {
                    int const row = jt.columns[ka];
                    double const value = a.map ? a.values[a.map[ka]] : a.values[ka];
                    int const kb0 = j.rowIndex[row];
                    int const count = j.rowIndex[row + 1] - kb0;
                    for (int t = 0; t < count; ++t)
                        if (place[t] != kNoPlace)
                            sums[std::size_t(place[t])] += value * j.values[kb0 + t];
                    place += count;
                }
                std::copy(sums.begin(), sums.end(), u.values + start);
            }
        }
        return true;
    }

    // The refill finding each product's place in its row of the permuted form as it goes.
    bool refillPermutedSearching() {
        int const* position = cholesky.positions();
        if (!position || jt.rows != n)
            return false;
        MappedValues const a = transposeValues();
        CsrMatrix const& u = permutedJtj;
        bool ok = true;
#pragma omp parallel if (n >= kParallelTerms) reduction(&& : ok)
        {
            std::vector<int> marker(static_cast<std::size_t>(n), -1);
            std::vector<double> sums;
#pragma omp for schedule(static)
            for (int i = 0; i < n; ++i) {
                int const r = position[i];
                int const start = u.rowIndex[r];
                int const end = u.rowIndex[r + 1];
                sums.assign(static_cast<std::size_t>(end - start), 0.0);
                for (int p = start; p < end; ++p)
                    marker[std::size_t(u.columns[p])] = p;
                for (int ka = jt.rowIndex[i]; ka < jt.rowIndex[i + 1]; ++ka) {
                    int const row = jt.columns[ka];
                    double const value = a.map ? a.values[a.map[ka]] : a.values[ka];
                    for (int kb = j.rowIndex[row]; kb < j.rowIndex[row + 1]; ++kb) {
                        int const c = position[j.columns[kb]];
                        if (c < r)
                            continue;
                        int const m = marker[std::size_t(c)];
                        // A product outside the stored pattern means the pattern is stale.
                        if (m >= start && m < end && u.columns[m] == c)
                            sums[std::size_t(m - start)] += value * j.values[kb];
                        else
                            ok = false;
                    }
                }
                for (int p = start; p < end; ++p)
                    u.values[p] = sums[std::size_t(p - start)];
            }
        }
        return ok;
    }

    // jt = J^T. While J's pattern is that of the last transposition, jt's values come from J
    // through the map (copied when jt still keeps values of its own); otherwise a transposition,
    // and the map from each entry of jt to J's entry.
    bool transposeJacobian() {
        std::int64_t const count = jt.nnz;
        if (columnsKept && jt.columns && jt.rowIndex && transposeSource.size() == std::size_t(count) &&
            j.nnz == jt.nnz) {
            if (jt.values) {
#pragma omp parallel for schedule(static) if (count >= kParallelEntries)
                for (std::int64_t q = 0; q < count; ++q)
                    jt.values[q] = j.values[transposeSource[std::size_t(q)]];
            }
            return true;
        }
        placesTried = false;
        if (!j.transpose(&jt))
            return false;
        jt.indexBase = 0;
        try {
            transposeSource.assign(std::size_t(jt.nnz), 0);
        } catch (std::bad_alloc const&) {
            std::vector<int>().swap(transposeSource);
            return true; // transposed; the next one transposes again
        }
        // The transposition places J's entries row after row, each at the running end of its
        // column's row of jt: the same walk gives the map.
        std::vector<int> next(jt.rowIndex, jt.rowIndex + jt.rows);
        for (int i = 0; i < j.rows; ++i)
            for (int k = j.rowIndex[i]; k < j.rowIndex[i + 1]; ++k)
                transposeSource[std::size_t(next[std::size_t(j.columns[k])]++)] = k;
        return true;
    }

    // The rows of J in the term order: each thread gathers the gradients of a contiguous range of
    // terms into its block, then every block is copied to its place. With the rows known from an
    // earlier assembly the gradients go to their rows directly; should a term's gradient no longer
    // fit its row, J is gathered anew.
    bool assembleJacobian(EquationTerms const& list, double const* at) {
        int const threads = threadsForTerms();
        try {
            if (blocks.size() < static_cast<std::size_t>(threads))
                blocks.resize(static_cast<std::size_t>(threads));
        } catch (std::bad_alloc const&) {
            return false;
        }
        if (rowsKnown && refillJacobian(list, at, threads, false))
            return true;
        rowsKnown = false;
        columnsKept = false;
        // The rows' lengths first, then every gradient straight into its row: J is not gathered
        // in a second copy besides its own arrays.
        if (countRows(list, at, threads) && refillJacobian(list, at, threads, true)) {
            rowsKnown = true;
            return true;
        }
        int teamSize = 1;
        j.rowIndex[0] = 0;
#pragma omp parallel num_threads(threads)
        {
            int const t = omp_get_thread_num();
#pragma omp single
            teamSize = omp_get_num_threads();
            // (the implicit barrier of `single` publishes the team size)
            int const begin = static_cast<int>(std::int64_t(m) * t / teamSize);
            int const end = static_cast<int>(std::int64_t(m) * (t + 1) / teamSize);
            Block& b = blocks[t];
            b.ok = true;
            b.values.clear();
            b.columns.clear();
            try {
                for (int i = begin; i < end && b.ok; ++i) {
                    if (!termGradient(list, i, at, b)) {
                        b.ok = false;
                        break;
                    }
                    b.columns.insert(b.columns.end(), b.gradientIndices.begin(), b.gradientIndices.end());
                    b.values.insert(b.values.end(), b.gradientValues.begin(), b.gradientValues.end());
                    // Entries of the block so far; made absolute below.
                    j.rowIndex[i + 1] = static_cast<int>(std::min<std::size_t>(b.values.size(), INT_MAX));
                }
            } catch (...) {
                // Nothing may leave the parallel region: a term that throws fails the assembly.
                b.ok = false;
            }
        }
        // Where each block starts in J; the whole must fit the capacity.
        std::vector<int> offsets(static_cast<std::size_t>(teamSize) + 1, 0);
        for (int t = 0; t < teamSize; ++t) {
            Block const& b = blocks[t];
            if (!b.ok || b.values.size() > static_cast<std::size_t>(capacity - offsets[t]))
                return false;
            offsets[t + 1] = offsets[t] + static_cast<int>(b.values.size());
        }
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int t = 0; t < teamSize; ++t) {
            int const begin = static_cast<int>(std::int64_t(m) * t / teamSize);
            int const end = static_cast<int>(std::int64_t(m) * (t + 1) / teamSize);
            Block const& b = blocks[t];
            std::copy(b.values.begin(), b.values.end(), j.values + offsets[t]);
            std::copy(b.columns.begin(), b.columns.end(), j.columns + offsets[t]);
            for (int i = begin; i < end; ++i)
                j.rowIndex[i + 1] += offsets[t];
        }
        j.rows = m;
        j.cols = n;
        j.nnz = offsets[teamSize];
        rowsKnown = true;
        for (Block& b : blocks) {
            vx::vector<double>().swap(b.values);
            vx::vector<int>().swap(b.columns);
        }
        // The threads freed their blocks into their own pools: back to the system before the
        // factorization allocates.
        returnFreedMemory();
        return true;
    }

    // The term's gradient at `at` in b's gradient lists. False when the two lists differ in length
    // or name an unknown outside the problem.
    bool termGradient(EquationTerms const& list, int term, double const* at, Block& b) const {
        b.gradientValues.clear();
        b.gradientIndices.clear();
        list.getGradient(std::size_t(term), at, b.gradientValues, b.gradientIndices);
        if (b.gradientIndices.size() != b.gradientValues.size())
            return false;
        for (int const column : b.gradientIndices)
            if (column < 0 || column >= n)
                return false;
        return true;
    }

    // J's row starts (and shape) from the lengths of the terms' gradients at `at`. False when a
    // gradient fails as in termGradient or J's capacity is too small.
    bool countRows(EquationTerms const& list, double const* at, int threads) {
        bool ok = true;
#pragma omp parallel num_threads(threads) reduction(&& : ok)
        {
            Block& b = blocks[std::size_t(omp_get_thread_num())];
#pragma omp for schedule(static)
            for (int i = 0; i < m; ++i) {
                if (!ok)
                    continue;
                try {
                    // Nothing may leave the parallel region: a term that throws fails the count.
                    ok = termGradient(list, i, at, b);
                } catch (...) {
                    ok = false;
                }
                if (ok)
                    j.rowIndex[i + 1] = static_cast<int>(std::min<std::size_t>(b.gradientValues.size(), INT_MAX));
            }
        }
        if (!ok)
            return false;
        j.rowIndex[0] = 0;
        std::int64_t total = 0;
        for (int i = 0; i < m; ++i) {
            total += j.rowIndex[i + 1];
            if (total > capacity)
                return false;
            j.rowIndex[i + 1] = static_cast<int>(total);
        }
        j.rows = m;
        j.cols = n;
        j.nnz = static_cast<int>(total);
        return true;
    }

    // Writes every term's gradient into its row of J, which must have exactly the room the
    // gradient needs; the rows' columns are compared with those J holds, or with `writeColumns`
    // written without looking. False when a row does not fit, or as assembleJacobian fails.
    bool refillJacobian(EquationTerms const& list, double const* at, int threads, bool writeColumns) {
        int team = 1;
        int changed = 0;
#pragma omp parallel num_threads(threads)
        {
            int const t = omp_get_thread_num();
            int const teamSize = omp_get_num_threads();
            if (t == 0)
                team = teamSize;
            int const begin = static_cast<int>(std::int64_t(m) * t / teamSize);
            int const end = static_cast<int>(std::int64_t(m) * (t + 1) / teamSize);
            Block& b = blocks[t];
            b.ok = true;
            try {
                for (int i = begin; i < end && b.ok; ++i) {
                    int const start = j.rowIndex[i];
                    if (!termGradient(list, i, at, b) ||
                        b.gradientValues.size() != std::size_t(j.rowIndex[i + 1] - start)) {
                        b.ok = false;
                        break;
                    }
                    if (writeColumns ||
                        !std::equal(b.gradientIndices.begin(), b.gradientIndices.end(), j.columns + start)) {
                        std::copy(b.gradientIndices.begin(), b.gradientIndices.end(), j.columns + start);
#pragma omp atomic write
                        changed = 1;
                    }
                    std::copy(b.gradientValues.begin(), b.gradientValues.end(), j.values + start);
                }
            } catch (...) {
                // Nothing may leave the parallel region: a term that throws fails the assembly.
                b.ok = false;
            }
        }
        for (int t = 0; t < team; ++t)
            if (!blocks[t].ok)
                return false;
        columnsKept = changed == 0;
        return true;
    }

    // h = (J^T J)^-1 rhs with the values jtj holds now, through the kept factorization. False when
    // the matrix is not positive definite, the solve fails or the step is not finite.
    bool solveStep(std::vector<double> const& rhs, std::vector<double>& h) {
        CsrMatrix const* matrix = productPermuted() ? &permutedJtj : &jtj;
        return cholesky.factorize(*matrix) == 0 && cholesky.solve(rhs.data(), h.data()) == 0 && allFinite(h);
    }

    // The squared lengths of a step and of the point it starts from.
    struct StepSizes {
        double hh = 0.0;
        double xx = 0.0;
        // The small-step test of both methods: |h| <= eps |x|.
        bool small(double eps) const { return hh <= eps * eps * xx; }
    };

    // x' = clamp(x + h), and the sizes of h and x.
    static StepSizes trialPoint(double const* x, std::vector<double> const& h, double low, double up,
                                std::vector<double>& out) {
        for (std::size_t i = 0; i < h.size(); ++i) {
            double v = x[i] + h[i];
            if (v < low)
                v = low;
            else if (v > up)
                v = up;
            out[i] = v;
        }
        return {sumSquares(h), sumSquares(x, static_cast<int>(h.size()))};
    }
};

// -------------------------------------------------------------------------------------------------
namespace {

// The analysis runs beside stages that keep every core busy: it takes the cores they leave idle
// (their serial stretches, the threads waiting at barriers) and waits otherwise, rather than
// slowing them down; a solve that needs it before it is done waits for it with its cores idle.
void lowerThisThreadsPriority() {
#if defined(__linux__)
    // Linux gives each thread a nice value of its own.
    pid_t const thread = pid_t(syscall(SYS_gettid));
    errno = 0;
    int const now = getpriority(PRIO_PROCESS, id_t(thread));
    if (errno == 0 && now < 19)
        setpriority(PRIO_PROCESS, id_t(thread), 19);
#endif
}

} // namespace

NormalEquationsAnalysis::NormalEquationsAnalysis(int n, std::vector<int> rowStarts, std::vector<int> columns) {
    try {
        // The pattern goes with the analysis (the thread's state would otherwise keep it through
        // the solve).
        m_done = std::async(std::launch::async, [this, n, rows = std::move(rowStarts), cols = std::move(columns)]() mutable {
            lowerThisThreadsPriority();
            analyse(n, rows, cols);
        });
    } catch (...) {
        // No thread: nothing made ahead, the solve analyses as without.
        m_ok = false;
    }
}

NormalEquationsAnalysis::~NormalEquationsAnalysis() {
    if (m_done.valid())
        m_done.wait();
}

// J, J^T and the pattern of J^T J's lower triangle as Workspace::assemble builds them (the same
// operations on the same pattern give the same arrays), then the analysis. On this thread alone:
// the caller's thread keeps the OpenMP team busy meanwhile.
void NormalEquationsAnalysis::analyse(int n, std::vector<int>& rowStarts, std::vector<int>& columns) {
    SerialRegion const serial;
    auto releasePattern = [&] {
        std::vector<int>().swap(rowStarts);
        std::vector<int>().swap(columns);
    };
    bool valid = n > 0 && !rowStarts.empty() && rowStarts.front() == 0 && rowStarts.back() == int(columns.size());
    for (std::size_t k = 1; valid && k < rowStarts.size(); ++k)
        valid = rowStarts[k] >= rowStarts[k - 1];
    for (std::size_t k = 0; valid && k < columns.size(); ++k)
        valid = columns[k] >= 0 && columns[k] < n;
    if (!valid) {
        releasePattern();
        return;
    }
    CsrMatrix jt;
    CsrMatrix lower;
    try {
        bool ok = false;
        {
            // The values do not matter to the pattern; the operations want some.
            std::vector<double> ones(std::max<std::size_t>(columns.size(), 1), 1.0);
            CsrMatrix j; // borrows the vectors' arrays
            j.rows = int(rowStarts.size()) - 1;
            j.cols = n;
            j.nnz = int(columns.size());
            j.indexBase = 0;
            j.rowIndex = rowStarts.data();
            j.columns = columns.data();
            j.values = ones.data();
            ok = j.transpose(&jt);
            jt.indexBase = 0;
            ok = ok && lowerNormalProduct(jt, j, n, lower);
            jt.releaseArrays();
        }
        // The ordering needs J^T J's pattern alone: its values and J's pattern go, and back to the
        // system, before it is computed.
        releasePattern();
        delete[] lower.values;
        lower.values = nullptr;
        returnFreedMemory();
        if (ok)
            m_ok = m_cholesky.analyse(lower) == 0;
    } catch (std::bad_alloc const&) {
        m_ok = false;
    }
    releasePattern();
    jt.releaseArrays();
    lower.releaseArrays();
    if (!m_ok)
        m_cholesky.reset();
}

bool NormalEquationsAnalysis::takeInto(CsrMatrix const& lower, SparseCholesky& target) {
    if (m_done.valid())
        m_done.wait();
    bool const fits = m_ok && m_cholesky.analysedFor(lower) && target.analyses() == 0 && !target.ordering();
    m_ok = false;
    if (!fits) {
        m_cholesky.reset();
        return false;
    }
    target.swap(m_cholesky);
    return true;
}

// -------------------------------------------------------------------------------------------------
bool NonLinearLeastSquaresImpl::setParameters(SolverParameters& params) {
    SolverImpl::setParameters(params);
    parametersOk = false;
    EquationTerms const list = terms();
    if (!flag("leastsquare") || !x || !list.present() || list.size() == 0 || numUnknowns == 0 || numEquations == 0 ||
        static_cast<std::size_t>(numEquations) != list.size())
        return false;
    auto number = [this](char const* key, auto fallback, auto parse) {
        auto it = parameters.find(key);
        return it == parameters.end() ? fallback : parse(it->second.c_str());
    };
    auto toInt = [](char const* s) { return std::atoi(s); };
    auto toDouble = [](char const* s) { return std::atof(s); };
    additionalIters = flag("AdditionalIters");
    iters = number("iters", 20, toInt);
    jacobianNonZero = number("JacobianNonZero", 0, toInt);
    precision = number("precision", 1e-10, toDouble);
    lowBound = number("LowBound", -DBL_MAX, toDouble);
    upBound = number("UpBound", DBL_MAX, toDouble);
    minRelativeDecrease = std::max(0.0, number("MinRelativeDecrease", 0.0, toDouble));
    finalError = 10000.0;
    parametersOk = true;
    return true;
}

bool NonLinearLeastSquaresImpl::setInitial(double* values, int count) {
    x = values;
    numUnknowns = values ? std::max(count, 0) : 0;
    parametersOk = false;
    return true;
}

bool NonLinearLeastSquaresImpl::setEquations(vx::vector<Equation*>* list) {
    equations = list;
    equationStore = nullptr;
    numEquations = list ? static_cast<int>(list->size()) : 0;
    parametersOk = false;
    return true;
}

bool NonLinearLeastSquaresImpl::setEquationStore(EquationStore const* store) {
    equationStore = store;
    equations = nullptr;
    numEquations = store ? static_cast<int>(store->size()) : 0;
    parametersOk = false;
    return true;
}

double NonLinearLeastSquaresImpl::getResult(double* out) {
    if (out && x)
        std::copy(x, x + numUnknowns, out);
    return finalError;
}

bool NonLinearLeastSquaresImpl::prepareSolve() {
    m_lastStop = kStopNone;
    m_lastFailed = false;
    EquationTerms const list = terms();
    if (!parametersOk || !x || !list.present()) {
        setFailureReason("refused the problem: its settings, start values or terms are missing");
        return false;
    }
    if (numEquations < numUnknowns) {
        logMessage("Error: fewer equations %d than unknowns %d\n", numEquations, numUnknowns);
        setFailureReason("refused the problem: fewer equations %d than unknowns %d", numEquations, numUnknowns);
        return false;
    }
    if (static_cast<int>(list.size()) != numEquations) {
        setFailureReason("refused the problem: the terms changed after it was set up");
        return false;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list.readsWithin(i, numUnknowns)) {
            setFailureReason("refused the problem: a term is missing or reads an unknown outside the problem");
            return false;
        }
    }
    return true;
}

// -------------------------------------------------------------------------------------------------
// Levenberg-Marquardt

SolverImpl* SolverLMA::Factory::create(vxString::CString const& name) {
    return name == kName ? new SolverLMA() : nullptr;
}

bool SolverLMA::solve() {
    if (!prepareSolve())
        return false;
    int const m = numEquations;
    int const n = numUnknowns;
    double const eps = precision;
    EquationTerms const list = terms();

    Workspace ws(m, n, jacobianNonZero);
    // The analysis made ahead serves this solve at most; it goes with it.
    std::shared_ptr<NormalEquationsAnalysis> const analysisAhead = std::move(m_stepAnalysis);
    ws.analysisAhead = analysisAhead.get();
    std::vector<double> r(m), rTrial(m), g(n), h(n), xTrial(n);
    if (!ws.allocate() || !ws.residuals(list, x, r))
        return false;

    double F = sumSquares(r);
    double const L = F / 2.0 / m;
    double tau = 0.001;
    if (L < 0.001)
        tau = 1e-4;
    else if (L > 0.001 && L < 0.01)
        tau = 0.001;
    else if (L > 0.01 && L < 0.1)
        tau = 0.01;
    else if (L > 0.1)
        tau = 0.1;
    logMessage("The initial error is %g(%g)\n", F / 2.0, L);
    logMessage("Tau is %g\n", tau);

    double mu = 0.0;
    double nu = 2.0;
    std::vector<int> diagonal(n, -1);
    std::vector<double> undamped(n, 0.0);
    History history;
    int limit = iters;
    int k = 0;
    int stop = kStopNone;
    bool failed = false;
    char const* failure = nullptr; // what failed, when something did
    bool accepted = false;
    std::vector<double> acceptedF{F}; // F before the first step and after every accepted one

    while (k < limit && stop == kStopNone) {
        if (cancelRequested()) break; // the driver ends the run as cancelled
        logMessage("iter: %d\n", k);
        if (eps > std::sqrt(F)) {
            stop = kStopSmallResidual;
            break;
        }
        if (!ws.assemble(list, x)) {
            stop = kStopSix;
            failed = true;
            failure = "the Jacobian or J^T J could not be built";
            break;
        }
        ws.multiplyTranspose(-1.0, r.data(), g.data());
        double const gradientNorm = std::sqrt(sumSquares(g));
        if (eps > maxAbs(g)) {
            stop = kStopSmallGradient;
            break;
        }
        if (k == 0) {
            // Every unknown needs a stored diagonal entry to damp; one that no gradient mentions
            // has none, and the problem cannot be solved.
            double largest = 0.0;
            for (int row = 0; row < n && stop == kStopNone; ++row) {
                diagonal[row] = ws.diagonalEntry(row);
                if (diagonal[row] < 0)
                    stop = kStopSix;
                else
                    largest = std::max(largest, ws.productEntry(diagonal[row]));
            }
            if (stop != kStopNone) {
                failed = true;
                failure = "an unknown that no term reads has nothing to damp";
                break;
            }
            mu = tau * largest;
        }
        for (int row = 0; row < n; ++row)
            undamped[row] = ws.productEntry(diagonal[row]);

        // Whether h, xTrial, rTrial and FTrial hold a trial of this iteration, made with the
        // diagonal that jtj holds now.
        bool trialKept = false;
        double FTrial = 0.0;
        for (;;) {
            // Every trial damps the undamped diagonal: D_jj (1 + mu). A rejected trial's damping
            // is not built upon (multiplying again by (1 - mu) would turn the diagonal negative
            // once mu exceeds 1 and the positive definite solve would fail).
            bool sameMatrix = trialKept;
            for (int row = 0; row < n; ++row) {
                double const damped = undamped[row] * (1.0 + mu);
                double& entry = ws.productEntry(diagonal[row]);
                sameMatrix = sameMatrix && entry == damped;
                entry = damped;
            }
            // A damping too small to change any diagonal entry (late in a solve mu falls far below
            // the precision of 1 + mu) gives the matrix of the trial just rejected, to the last bit:
            // its step, trial point and residuals are the same, and only the verdict, which
            // depends on mu, is made again.
            if (!sameMatrix) {
                // The pattern of J^T J stays the same: the ordering and symbolic factor of the
                // first factorization serve every later one, which redoes only the numeric part.
                if (!ws.solveStep(g, h)) {
                    stop = kStopSix;
                    failed = true;
                    failure = "the damped normal equations could not be solved";
                    break;
                }
                Workspace::StepSizes const step = Workspace::trialPoint(x, h, lowBound, upBound, xTrial);
                if (step.small(eps)) {
                    stop = kStopSmallStep;
                    break;
                }
                if (step.hh >= (eps + step.xx) / (eps * eps)) {
                    stop = kStopSingular;
                    break;
                }
                if (!ws.residuals(list, xTrial.data(), rTrial)) {
                    stop = kStopSix;
                    failed = true;
                    failure = "the residuals could not be evaluated";
                    break;
                }
                FTrial = sumSquares(rTrial);
                trialKept = true;
            }
            // The decrease the linear model promises for the damping applied, mu D_jj on the
            // diagonal: h^T (mu D h + g).
            double predicted = 0.0;
            for (int i = 0; i < n; ++i)
                predicted += h[i] * (mu * undamped[i] * h[i] + g[i]);
            double const actual = F - FTrial;
            if (predicted > 0.0 && actual > 0.0) {
                double const trialDamping = mu;
                double const rho = actual / predicted;
                double const t = 2.0 * rho - 1.0;
                mu *= std::max(1.0 - t * t * t, 0.3333333334);
                nu = 2.0;
                std::copy(xTrial.begin(), xTrial.end(), x);
                r.swap(rTrial);
                F = FTrial;
                logMessage("Success, gain ratio is %g, residual reduced to %g(%g), changing damping factor to %g\n", rho,
                           F / 2.0, F / 2.0 / m, mu);
                history.record(k, F / 2.0, gradientNorm, mu);
                accepted = true;
                // Converged for the caller's purpose: the last few steps together gained little.
                // Only steps taken with a settled damping count: a step damped hard (after a run of
                // rejected trials the damping may stand many orders above where it was) is
                // shortened by the damping, and its small gain says nothing about convergence;
                // the window starts again after it.
                if (trialDamping > kSettledDamping)
                    acceptedF.assign(1, F);
                else
                    acceptedF.push_back(F);
                std::size_t const steps = acceptedF.size();
                if (minRelativeDecrease > 0.0 && steps > std::size_t(kDecreaseWindow)) {
                    double const earlier = acceptedF[steps - 1 - std::size_t(kDecreaseWindow)];
                    if (earlier - F < double(kDecreaseWindow) * minRelativeDecrease * earlier)
                        stop = kStopSmallDecrease;
                }
                break;
            }
            // Rejected: the damping grows; the next trial damps the undamped diagonal again.
            mu *= nu;
            nu *= 2.0;
            logMessage("Fail, residual is not reducing, changing damping factor to %g, nu to %d\n", mu,
                       nu < double(INT_MAX) ? static_cast<int>(nu) : INT_MAX);
        }

        if (additionalIters && k == limit - 1 && F / m > 0.001 && limit <= 200)
            limit += 20;
        ++k;
    }
    if (k >= limit)
        stop = kStopIterationLimit;

    logTermination(stop, limit, StopTexts::LevenbergMarquardt);
    logMessage("Step factorizations: %d\n", ws.cholesky.factorizations());
    history.log(limit);
    finalError = F / 2.0;
    m_lastStop = stop;
    m_lastFailed = failed;
    // A failure before any accepted step leaves nothing solved.
    if (failed && !accepted) {
        recordNoStep(failure);
        return false;
    }
    return true;
}

// -------------------------------------------------------------------------------------------------
// Double dogleg

SolverImpl* SolverDoubleDogLeg::Factory::create(vxString::CString const& name) {
    return name == kName ? new SolverDoubleDogLeg() : nullptr;
}

bool SolverDoubleDogLeg::solve() {
    if (!prepareSolve())
        return false;
    int const m = numEquations;
    int const n = numUnknowns;
    double const eps = precision;
    EquationTerms const list = terms();

    Workspace ws(m, n, jacobianNonZero);
    // The analysis made ahead serves this solve at most; it goes with it.
    std::shared_ptr<NormalEquationsAnalysis> const analysisAhead = std::move(m_stepAnalysis);
    ws.analysisAhead = analysisAhead.get();
    std::vector<double> r(m), rTrial(m), g(n), jg(m), jh(m), minusG(n), hGn(n), hSd(n), h(n), xTrial(n);
    if (!ws.allocate() || !ws.residuals(list, x, r))
        return false;

    double F = sumSquares(r);
    double const initialHalfError = F / 2.0;
    double rmax = maxAbs(r);
    double radius = 0.1 * (std::sqrt(sumSquares(x, n)) + 1.0);
    logMessage("The initial error is %g(%g)\n", F / 2.0, F / 2.0 / m);
    logMessage("The initial radius is %g\n", radius);

    // The ordering of the kept factorization, for a step that must be solved afresh.
    std::vector<int> permutation(n, 0);
    History history;
    int smallGain = 0;
    int failures = 0;
    bool relaxed = false;
    int const limit = iters;
    int k = 0;
    int stop = kStopNone;
    bool failed = false;

    while (k < limit && stop == kStopNone) {
        if (cancelRequested()) break; // the driver ends the run as cancelled
        logMessage("iter: %d\n", k);
        if (eps > rmax) {
            stop = kStopSmallResidual;
            break;
        }
        if (!ws.assemble(list, x)) {
            stop = kStopFailed;
            failed = true;
            break;
        }
        ws.multiplyTranspose(1.0, r.data(), g.data());
        if (eps > maxAbs(g)) {
            stop = kStopSmallGradient;
            break;
        }
        double const gradientNorm = std::sqrt(sumSquares(g));
        csrMultiplyVector(ws.j, 1.0, g.data(), jg.data());
        double const gg = sumSquares(g);
        double const jgjg = sumSquares(jg);
        double const alpha = -gg / jgjg;
        for (int i = 0; i < n; ++i) {
            hSd[i] = alpha * g[i];
            minusG[i] = -g[i];
        }

        // The kept Cholesky factorization serves every iteration; a matrix it refuses is solved
        // afresh, retried as symmetric indefinite, with the same ordering.
        bool solved = ws.solveStep(minusG, hGn);
        if (!solved) {
            int const* order = ws.cholesky.ordering();
            if (order)
                for (int i = 0; i < n; ++i)
                    permutation[order[i]] = i + 1;
            CsrMatrix jtj = ws.productWithValues();
            solved = jtj.hasArrays() && solveNormalStep(jtj, minusG, hGn, permutation.data(), order ? "1" : "2", true);
        }
        if (!solved) {
            stop = kStopFailed;
            failed = true;
        } else {
            double const gamma = gg * gg / (jgjg * std::fabs(dot(g, hGn)));
            double const eta = 0.8 * gamma + 0.2;
            double const normGn = std::sqrt(sumSquares(hGn));
            double const normEtaGn = std::fabs(eta) * normGn;
            double const normSd = std::sqrt(sumSquares(hSd));

            for (;;) {
                // The step for the current radius.
                if (radius >= normGn) {
                    h = hGn;
                } else if (radius >= normEtaGn) {
                    for (int i = 0; i < n; ++i)
                        h[i] = eta * hGn[i];
                } else if (normSd >= radius) {
                    double const s = radius / normSd;
                    for (int i = 0; i < n; ++i)
                        h[i] = s * hSd[i];
                } else {
                    std::vector<double> d(n);
                    for (int i = 0; i < n; ++i)
                        d[i] = eta * hGn[i] - hSd[i];
                    double const c = dot(d, hSd);
                    double const s = radius * radius - normSd * normSd;
                    double const dd = sumSquares(d);
                    double const root = std::sqrt(c * c + dd * s);
                    double const beta = c > 0.0 ? s / (c + root) : (root - c) / dd;
                    for (int i = 0; i < n; ++i)
                        h[i] = hSd[i] + beta * d[i];
                }

                Workspace::StepSizes const step = Workspace::trialPoint(x, h, lowBound, upBound, xTrial);
                double const hh = step.hh;
                double const xx = step.xx;
                if (step.small(eps)) {
                    stop = kStopSmallStep;
                    break;
                }
                if (!ws.residuals(list, xTrial.data(), rTrial)) {
                    stop = kStopFailed;
                    failed = true;
                    break;
                }
                double const FTrial = sumSquares(rTrial);
                double const rmaxTrial = maxAbs(rTrial);
                csrMultiplyVector(ws.j, 1.0, h.data(), jh.data());
                double model = 0.0;
                for (int i = 0; i < m; ++i)
                    model += (r[i] + jh[i]) * (r[i] + jh[i]);
                double const rho = (F - FTrial) / (F - model);

                if (rho > 0.75) {
                    radius = std::max(radius, 3.0 * std::sqrt(hh));
                } else if (rho < 0.25) {
                    radius /= 2.0;
                    if ((std::sqrt(xx) + eps) * eps >= radius) {
                        stop = kStopSmallStep;
                        break;
                    }
                }

                if ((F - model > 0.0 && F - FTrial > 0.0) || (relaxed && rho > 0.0)) {
                    smallGain = (F - FTrial) / F < 0.02 ? smallGain + 1 : 0;
                    std::copy(xTrial.begin(), xTrial.end(), x);
                    r.swap(rTrial);
                    F = FTrial;
                    rmax = rmaxTrial;
                    logMessage("Success, gain ratio is %g, residual reduced to %g(%g), changing radius to %g\n", rho,
                               F / 2.0, F / 2.0 / m, radius);
                    failures = 0;
                    history.record(k, F / 2.0, gradientNorm, radius);
                    if (smallGain > 5)
                        stop = kStopSix;
                    break;
                }

                logMessage("Fail, residual is not reducing, changing radius to %g, %d\n", radius, failures);
                ++failures;
                if (smallGain > 0) {
                    if (failures > 10) {
                        stop = kStopSix;
                        break;
                    }
                    continue;
                }
                if (failures <= 20)
                    continue;
                if (relaxed) {
                    stop = kStopFailed;
                    failed = true;
                    break;
                }
                relaxed = true;
                failures = 0;
            }
        }
        ++k;
    }
    if (k >= limit)
        stop = kStopIterationLimit;

    logTermination(stop, limit, StopTexts::DoubleDogleg);
    history.log(limit);
    finalError = F / 2.0;
    m_lastStop = stop;
    m_lastFailed = failed;
    if (failed) {
        setFailureReason("failed: %s", "the step could not be computed or no relaxed trial reduced the residual");
        return false;
    }
    if (relaxed && F / 2.0 > initialHalfError) {
        setFailureReason("ended with a larger residual than it started with");
        return false;
    }
    return true;
}

} // namespace Gridlane
