#include "SolverSparse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <cholmod.h>
#include <omp.h>
#include <umfpack.h>

#include "AlgebraicMultigrid.h"
#include "Cancel.h"
#include "ConjugateGradients.h"
#include "IncompleteCholesky.h"
#include "Log.h"
#include "MemoryRelease.h"
#include "SerialRegion.h"
#include "SolverErrors.h"
#include "SupernodalFactorization.h"

namespace Gridlane {

namespace {


[[noreturn]] void raise(int code, char const* message) { throw vxUtil::Error(code, "%s", message); }

template <class T> bool resize(std::vector<T>& v, std::size_t n) {
    try {
        v.assign(n, T());
        return true;
    } catch (std::bad_alloc const&) {
        return false;
    }
}

int errorFromCholmod(int status) {
    if (status == CHOLMOD_OUT_OF_MEMORY || status == CHOLMOD_TOO_LARGE)
        return SolverMKL_PARDISO::kOutOfMemory;
    if (status == CHOLMOD_NOT_POSDEF)
        return SolverMKL_PARDISO::kZeroPivot;
    return SolverMKL_PARDISO::kInputInconsistent;
}

int errorFromUmfpack(int status) {
    switch (status) {
    case UMFPACK_OK:
        return 0;
    case UMFPACK_WARNING_singular_matrix:
        return SolverMKL_PARDISO::kZeroPivot;
    case UMFPACK_ERROR_out_of_memory:
        return SolverMKL_PARDISO::kOutOfMemory;
    case UMFPACK_ERROR_invalid_matrix:
    case UMFPACK_ERROR_invalid_permutation:
    case UMFPACK_ERROR_n_nonpositive:
        return SolverMKL_PARDISO::kInputInconsistent;
    default:
        return status > 0 ? SolverMKL_PARDISO::kZeroPivot : SolverMKL_PARDISO::kOrderingProblem;
    }
}

// Cholesky factorization and solve of a symmetric matrix given by its lower triangle, through
// `cholesky` (which analyses the pattern unless it holds its analysis already). Returns 0 or an
// error number.
int choleskySolve(SparseCholesky& cholesky, CsrMatrix const& a, double* rhs, double* solution, int usage, int* order,
                  int* permutation) {
    int result = cholesky.factorize(a, usage == 1 ? order : nullptr);
    // The ordering is reported once the analysis has run, whether the factorization succeeded.
    if (usage == 2) {
        if (int const* p = cholesky.ordering())
            for (int k = 0; k < a.rows; ++k)
                permutation[p[k]] = k + 1;
    }
    if (result == 0)
        result = cholesky.solve(rhs, solution);
    return result;
}

// LU factorization and solve of a square matrix in compressed rows (zero-based, columns
// ascending, no repeats). Returns 0 or an error number.
int luSolve(CsrMatrix const& a, bool symmetric, int const* iparm, double* rhs, double* solution, int usage,
            int* order, int* permutation) {
    int const n = a.rows;
    double control[UMFPACK_CONTROL];
    double info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    control[UMFPACK_PRL] = 0;
    control[UMFPACK_IRSTEP] = iparm[SolverMKL_PARDISO::kIparmRefinement];
    control[UMFPACK_STRATEGY] = symmetric ? UMFPACK_STRATEGY_SYMMETRIC : UMFPACK_STRATEGY_AUTO;
    control[UMFPACK_SCALE] = iparm[SolverMKL_PARDISO::kIparmScaling] ? UMFPACK_SCALE_SUM : UMFPACK_SCALE_NONE;

    // The frontal matrices of this factorization are small: spread over the BLAS threads, every
    // call costs more in hand-over than it gains (on a busy machine the solve of a 70,000-unknown
    // mesh system took 40 s instead of 0.7 s). It runs on one thread.
    SerialRegion const serial;

    // The compressed rows of A, read as compressed columns, are A transposed: factor that and
    // solve with its transpose.
    void* symbolic = nullptr;
    int status = usage == 1
                     ? umfpack_di_qsymbolic(n, n, a.rowIndex, a.columns, a.values, order, &symbolic, control, info)
                     : umfpack_di_symbolic(n, n, a.rowIndex, a.columns, a.values, &symbolic, control, info);
    if (status != UMFPACK_OK) {
        if (symbolic)
            umfpack_di_free_symbolic(&symbolic);
        return errorFromUmfpack(status);
    }
    void* numeric = nullptr;
    status = umfpack_di_numeric(a.rowIndex, a.columns, a.values, symbolic, &numeric, control, info);
    umfpack_di_free_symbolic(&symbolic);
    int result = errorFromUmfpack(status);
    if (result == 0 && usage == 2) {
        std::vector<int> q;
        if (!resize(q, std::size_t(n))) {
            result = SolverMKL_PARDISO::kOutOfMemory;
        } else {
            umfpack_di_get_numeric(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, q.data(), nullptr,
                                   nullptr, nullptr, numeric);
            for (int k = 0; k < n; ++k)
                permutation[q[k]] = k + 1;
        }
    }
    if (result == 0) {
        status = umfpack_di_solve(UMFPACK_Aat, a.rowIndex, a.columns, a.values, solution, rhs, numeric, control, info);
        result = errorFromUmfpack(status);
    }
    if (numeric)
        umfpack_di_free_numeric(&numeric);
    return result;
}

// The parts of the incomplete factor's order (IncompleteCholesky), 1 for the order in one piece.
// In parts its triangular solves, most of an iteration's time on a single thread, run on as many
// threads, and its product reads half the memory; a fixed number, so that the iterates do not
// depend on the thread count. On the curl energy's systems four parts took 4 to 10 % more
// iterations, each on four threads about half as long (the torus of 1.6 million unknowns: 598
// instead of 574 iterations, 31 instead of 70 ms each, the stage 28 s instead of 39 s; the bunny's
// main job 189 instead of 171); more parts took more iterations again (six: 613 and 207) and gained
// no more time on three or four threads, the solves being bound by memory. The solution moves by
// about as much as the tolerance leaves it from the exact one, and some meshes' quads came out
// worse (rotor_small at 8000 faces with creases: 7 folded quads where there were none, 210
// irregular nodes instead of 174; holes at 2000: 154 instead of 120): the order stays in one
// piece until that is judged.
constexpr int kIncompleteParts = 1;

// Conjugate gradients on the normal equations A1^T A1 x = rhs (t = A1^T, both zero-based), from x
// as given when `fromGiven` (every entry finite) and from 0 otherwise. The products go through A1
// and t: A1^T A1 v = t (A1 v). Preconditioned by the inverse diagonal of A1^T A1 (the memory of a
// few vectors), or with `incomplete` by the incomplete Cholesky factor of `system`, the lower
// triangle of A1^T A1 (as much memory again as that triangle; the products then go through that
// triangle, which the factor keeps, and the iteration runs in the factor's elimination order), or
// with `multigrid` by a V-cycle of smoothed aggregation on A1^T A1 whose finest level smooths with
// that factor; the products then go through the whole A1^T A1, which the hierarchy holds (fewer
// entries than A1 and t together). With either, `rowsDone` is called before the factor or the
// hierarchy is built: the caller may free A1 and t then.
// True and x written when the
// iteration reached the tolerance; otherwise x is left alone (also when an unknown no row reads
// makes the system singular).
bool iterativeNormalEquations(CsrMatrix const& system, CsrMatrix const& a1, CsrMatrix const& t, double const* rhs,
                              double* x, double tolerance, int maxIterations, bool fromGiven, bool incomplete,
                              bool multigrid, std::function<void()> const& rowsDone) {
    // Hundreds to thousands of iterations, each a few vector loops around the preconditioner's
    // sequential solves: on the calling thread alone (SerialRegion.h), a team set up and torn down
    // for every loop costs more than the loop, many times more on a busy machine. The iteration on
    // the incomplete factor alone is the exception: its products and vector loops, over the
    // normal equations' triangle that the factor keeps, go on the calling thread's team. The
    // iterates are the same on any number of threads.
    std::optional<SerialRegion> serial;
    if (multigrid || !incomplete)
        serial.emplace();
    int const n = a1.cols;
    std::vector<double> inverseDiagonal, solution, work;
    if (!resize(inverseDiagonal, std::size_t(n)) || !resize(solution, std::size_t(n)) ||
        !resize(work, std::size_t(a1.rows)))
        return false;
    for (int j = 0; j < n; ++j) {
        double d = 0.0;
        for (int k = t.rowIndex[j]; k < t.rowIndex[j + 1]; ++k)
            d += t.values[k] * t.values[k];
        if (!(d > 0.0) || !std::isfinite(d))
            return false;
        inverseDiagonal[j] = 1.0 / d;
    }
    if (fromGiven && std::all_of(x, x + n, [](double v) { return std::isfinite(v); }))
        std::copy(x, x + n, solution.begin());
    VectorProduct product = [&](double const* in, double* out) {
        csrMultiplyVectorUnchecked(a1, 1.0, in, work.data());
        csrMultiplyVectorUnchecked(t, 1.0, work.data(), out);
    };
    auto jacobi = [&](double const* in, double* out) {
        for (int j = 0; j < n; ++j)
            out[j] = inverseDiagonal[j] * in[j];
    };
    IncompleteCholesky factor;
    SmoothedAggregation cycle;
    VectorProduct preconditioner = jacobi;
    if (multigrid) {
        // The cycle and the products need the normal equations alone: A1 and t go before the
        // hierarchy, the solve's largest allocation, is built.
        std::vector<double>().swap(work);
        if (rowsDone)
            rowsDone();
        SmoothedAggregation::Settings settings;
        settings.incompleteSmoother = true;
        SmoothedAggregation::Status const status = cycle.build(system, settings);
        if (status != SmoothedAggregation::Status::Ok) {
            logMessage("Conjugate gradients: no multigrid hierarchy (status %d)\n", static_cast<int>(status));
            return false;
        }
        logMessage("Conjugate gradients: multigrid of %d levels, operator complexity %.2f, smoother weight %.3f\n",
                   cycle.levels(), cycle.operatorComplexity(), cycle.smootherWeight());
        preconditioner = [&cycle](double const* in, double* out) { cycle.apply(in, out); };
        product = [&cycle](double const* in, double* out) { cycle.multiply(in, out); };
    } else if (incomplete) {
        // The products too go through the normal equations, which the factor keeps in its
        // elimination order (fewer entries than A1 and t together): A1 and t go before the
        // factorization, and the iteration runs in that order throughout.
        std::vector<double>().swap(work);
        if (rowsDone)
            rowsDone();
        if (!factor.factorize(system, true, kIncompleteParts))
            return false;
        if (factor.compensated())
            logMessage("Conjugate gradients: the incomplete factor moved its dropped fill to the diagonal\n");
        std::vector<double> orderedRhs(static_cast<std::size_t>(n)), ordered(static_cast<std::size_t>(n));
        factor.toOrder(rhs, orderedRhs.data());
        factor.toOrder(solution.data(), ordered.data());
        VectorProduct const inOrder = [&factor](double const* in, double* out) { factor.multiplyInOrder(in, out); };
        VectorProduct const solveInOrder = [&factor](double const* in, double* out) {
            factor.solveInOrder(in, out);
        };
        ConjugateGradientsResult const result =
            conjugateGradients(n, inOrder, solveInOrder, orderedRhs.data(), ordered.data(), tolerance, maxIterations,
                               [] { return cancelRequested(); });
        logMessage("Conjugate gradients: %d iterations, relative residual %g\n", result.iterations,
                   result.relativeResidual);
        if (!result.converged)
            return false;
        factor.fromOrder(ordered.data(), x);
        return true;
    }
    // Thousands of iterations on a large mesh take minutes: a cancel ends them.
    auto const cancelled = [] { return cancelRequested(); };
    std::vector<double> start;
    if (multigrid)
        start = solution;
    ConjugateGradientsResult result =
        conjugateGradients(n, product, preconditioner, rhs, solution.data(), tolerance, maxIterations, cancelled);
    logMessage("Conjugate gradients: %d iterations, relative residual %g\n", result.iterations,
               result.relativeResidual);
    // Should the cycle fail (not positive definite after all), the incomplete factor alone takes
    // over from the same start, before any factorization is made.
    if (multigrid && !result.converged && !cancelRequested() && factor.factorize(system)) {
        solution = start;
        preconditioner = [&factor](double const* in, double* out) { factor.solve(in, out); };
        result = conjugateGradients(n, product, preconditioner, rhs, solution.data(), tolerance, maxIterations,
                                    cancelled);
        logMessage("Conjugate gradients, by the incomplete factor: %d iterations, relative residual %g\n",
                   result.iterations, result.relativeResidual);
    }
    if (!result.converged)
        return false;
    std::copy(solution.begin(), solution.end(), x);
    return true;
}

} // namespace

// -------------------------------------------------------------------------------------------------

bool SolverMKL_PARDISO::KeptSystem::matches(CsrMatrix const& a, double const* weights) const {
    if (!valid || a.rows != rows || a.cols != cols || a.nnz != int(values.size()) || a.indexBase != indexBase ||
        (weights != nullptr) != !rowWeights.empty())
        return false;
    return std::equal(rowStarts.begin(), rowStarts.end(), a.rowIndex) &&
           std::equal(columns.begin(), columns.end(), a.columns) &&
           std::equal(values.begin(), values.end(), a.values) &&
           (!weights || std::equal(rowWeights.begin(), rowWeights.end(), weights));
}

bool SolverMKL_PARDISO::KeptSystem::take(CsrMatrix const& a, double const* weights, CsrMatrix& transpose) {
    clear();
    try {
        rowStarts.assign(a.rowIndex, a.rowIndex + a.rows + 1);
        columns.assign(a.columns, a.columns + a.nnz);
        values.assign(a.values, a.values + a.nnz);
        if (weights)
            rowWeights.assign(weights, weights + a.rows);
    } catch (std::bad_alloc const&) {
        clear();
        return false;
    }
    rows = a.rows;
    cols = a.cols;
    indexBase = a.indexBase;
    std::swap(t, transpose);
    return true;
}

void SolverMKL_PARDISO::KeptSystem::clear() {
    valid = false;
    std::vector<int>().swap(rowStarts);
    std::vector<int>().swap(columns);
    std::vector<double>().swap(values);
    std::vector<double>().swap(rowWeights);
    t.releaseArrays();
}

SolverImpl* SolverMKL_PARDISO::Factory::create(vxString::CString const& name) {
    return name == kName ? new SolverMKL_PARDISO() : nullptr;
}

SolverMKL_PARDISO::SolverMKL_PARDISO() = default;

bool SolverMKL_PARDISO::setParameters(SolverParameters& params) {
    SolverImpl::setParameters(params);
    parametersOk = false;
    if (!flag("sparse"))
        return false;
    // The normal equations of a least-squares system are symmetric.
    symmetricMode = flag("symmetric") || flag("leastsquare");
    if (symmetricMode)
        mtype = flag("positivedefinite") ? 2 : -2;
    else
        mtype = 11;
    error = 0;
    std::fill(iparm, iparm + 64, 0);
    iparm[0] = 1;  // settings given here, not defaults
    iparm[1] = 3;  // nested-dissection ordering
    iparm[2] = 1;
    iparm[kIparmPermUsage] = std::atoi(value("permvectorusage").c_str());
    iparm[kIparmRefinement] = 2;
    iparm[9] = 8;  // pivot perturbation 1e-8
    iparm[kIparmScaling] = symmetricMode ? 0 : 1;
    iparm[12] = symmetricMode ? 0 : 1; // weighted matching (nonsymmetric)
    iparm[23] = 1;
    iparm[27] = 0; // double precision
    parametersOk = true;
    return true;
}

bool SolverMKL_PARDISO::solvedIteratively(CsrMatrix const& system, CsrMatrix const& a1, CsrMatrix const& t,
                                          double const* rhs, double* x, int const* permutation,
                                          std::function<void()> const& rowsDone) {
    if (!flag("iterative") || (permutation && iparm[kIparmPermUsage] != 0))
        return false;
    double const givenLimit = std::atof(value("factorlimit").c_str());
    int const givenIterations = std::atoi(value("iterationlimit").c_str());
    double const givenTolerance = std::atof(value("iterativetolerance").c_str());
    // The analysis is kept for the direct solve should that follow; "iterativefirst" skips it.
    if (!flag("iterativefirst") &&
        (m_cholesky.analyse(system) != 0 ||
         m_cholesky.factorEntries() <= (givenLimit > 0.0 ? givenLimit : kFactorLimit)))
        return false;
    // A factor over the bound will not be made: its analysis goes before the iteration's memory
    // is taken, and should the iteration not get there the solve fails.
    double const bound = factorBound();
    double const entries = m_cholesky.factorEntries();
    bool const overBound = bound > 0.0 && entries > bound;
    if (overBound)
        m_cholesky.reset();
    if (!iterativeNormalEquations(system, a1, t, rhs, x, givenTolerance > 0.0 ? givenTolerance : kIterativeTolerance,
                                  givenIterations > 0 ? givenIterations : kIterationLimit, flag("iterativestart"),
                                  flag("incompletecholesky"), flag("multigrid"), rowsDone)) {
        if (overBound && !cancelRequested())
            refuseOverBound("the factor", system.rows, entries, bound, "made");
        return false;
    }
    m_lastMethod = Method::ConjugateGradients;
    return true;
}

bool SolverMKL_PARDISO::solveDense(DenseMatrix*, double*, double const*, double const*, int*) { return false; }

double SolverMKL_PARDISO::factorBound() const {
    double const bound = std::atof(value("factorbound").c_str());
    return bound > 0.0 && std::isfinite(bound) ? bound : 0.0;
}

void SolverMKL_PARDISO::refuseOverBound(char const* what, int unknowns, double entries, double bound,
                                        char const* notDone) {
    logMessage("Sparse solve: %s of %d unknowns would hold %.0f entries, more than the bound of %.0f; not %s\n", what,
               unknowns, entries, bound, notDone);
    error = kOutOfMemory;
    throw vxUtil::Error(kErrorFactorization, "PARDISO: Error: no. %d during solving", error);
}

bool SolverMKL_PARDISO::solveSparse(CsrMatrix* a, double* x, double const* b, double const* rowWeights,
                                    int* permutation) {
    m_lastCode = 0;
    m_lastMessage.clear();
    m_lastMethod = Method::None;
    error = 0;
    if (!parametersOk || !a || !a->hasArrays() || !x || !b)
        return false;
    try {
        if (!csrIsValid(*a)) {
            error = kInputInconsistent;
            throw vxUtil::Error(kErrorFactorization, "PARDISO: Error: no. %d during solving", error);
        }
        OwnedCsrMatrix system;
        std::vector<double> rhs;
        bool const keep = flag("keepfactorization") && !(permutation && iparm[kIparmPermUsage] != 0);
        if (flag("leastsquare") && keep && m_kept.matches(*a, rowWeights)) {
            // The matrix and the weights of the last solve: its factorization serves.
            if (inputRead)
                inputRead();
            std::vector<double> solution;
            if (!resize(rhs, std::size_t(a->cols)) || !resize(solution, std::size_t(a->cols)))
                raise(kErrorAllocRhsOrSquare, "BadAlloc");
            csrMultiplyVector(m_kept.t, 1.0, b, rhs.data());
            if (int const result = m_cholesky.solve(rhs.data(), solution.data())) {
                error = result;
                throw vxUtil::Error(kErrorFactorization, "PARDISO: Error: no. %d during solving", error);
            }
            m_lastMethod = Method::Cholesky;
            std::copy(solution.begin(), solution.end(), x);
            return true;
        }
        m_kept.clear();
        if (flag("leastsquare")) {
            // A1 = W A, T = A1^T, system = one triangle of T A1, rhs = T b. A zero-based
            // matrix without weights is read in place; otherwise A1 is the one copy made of it.
            OwnedCsrMatrix a1;
            CsrMatrix const* source = a;
            if (a->indexBase != 0 || rowWeights) {
                if (!csrCopy(*a, a1.m, 0))
                    raise(kErrorAllocCopy, "BadAlloc");
                if (rowWeights)
                    a1.m.scaleRows(rowWeights);
                source = &a1.m;
            }
            OwnedCsrMatrix t;
            t.m.rows = source->cols;
            t.m.cols = source->rows;
            t.m.nnz = source->nnz;
            t.m.values = new (std::nothrow) double[t.m.nnz > 0 ? t.m.nnz : 1];
            t.m.columns = new (std::nothrow) int[t.m.nnz > 0 ? t.m.nnz : 1];
            t.m.rowIndex = new (std::nothrow) int[t.m.rows + 1];
            if (!t.m.hasArrays())
                raise(kErrorAllocCopy, "BadAlloc");
            if (!source->transpose(&t.m))
                raise(kErrorTranspose, "Transposing of A failed");
            t.m.indexBase = 0;

            int const n = source->cols;
            system.m.indexBase = 0;
            system.m.rowIndex = new (std::nothrow) int[n + 1];
            if (!system.m.rowIndex)
                raise(kErrorAllocRowStarts, "BadAlloc");
            if (!csrProductRowStarts(t.m, *source, &system.m, CsrPart::Lower))
                raise(kErrorAnalyseProduct, "Analysing the structure of AtA failed");
            // Within a bound, the normal equations themselves must fit it too (the analysis, the
            // incomplete factor and the iteration's products all grow with them).
            if (double const bound = factorBound(); bound > 0.0 && double(system.m.nnz) > bound)
                refuseOverBound("the normal equations", n, double(system.m.nnz), bound, "formed");
            system.m.values = new (std::nothrow) double[system.m.nnz > 0 ? system.m.nnz : 1];
            system.m.columns = new (std::nothrow) int[system.m.nnz > 0 ? system.m.nnz : 1];
            if (!system.m.values || !system.m.columns)
                raise(kErrorAllocProduct, "BadAlloc");
            if (!csrProductFill(t.m, *source, &system.m, CsrPart::Lower))
                raise(kErrorFillProduct, "Solving AtA failed");
            if (!resize(rhs, std::size_t(n)))
                raise(kErrorAllocRhsOrSquare, "BadAlloc");
            csrMultiplyVector(t.m, 1.0, b, rhs.data());
            // The rows, their transpose and the caller's matrix go once nothing reads them: before the
            // multigrid hierarchy is built (its products go through the normal equations), or else
            // before the factorization below. A factorization to be kept keeps them.
            bool rowsReleased = false;
            auto releaseRows = [&] {
                if (rowsReleased || keep)
                    return;
                rowsReleased = true;
                t.m.releaseArrays();
                a1.m.releaseArrays();
                if (inputRead)
                    inputRead();
                returnFreedMemory();
            };
            if (solvedIteratively(system.m, *source, t.m, rhs.data(), x, permutation, releaseRows))
                return true;
            // A cancelled run makes no factorization to fall back on.
            if (cancelRequested()) {
                m_lastMessage = "cancelled";
                return false;
            }
            // The factorization needs the product alone: A's transpose and weighted copy go, and
            // the caller may free A, before its factor, the largest allocation of the solve, is
            // made. A factorization to be kept keeps A and its transpose with it instead.
            if (keep && !m_kept.take(*a, rowWeights, t.m))
                raise(kErrorAllocCopy, "BadAlloc");
            if (keep) {
                t.m.releaseArrays();
                a1.m.releaseArrays();
                if (inputRead)
                    inputRead();
                returnFreedMemory();
            } else {
                releaseRows();
            }
        } else {
            if (a->rows != a->cols) {
                error = kInputInconsistent;
                throw vxUtil::Error(kErrorFactorization, "PARDISO: Error: no. %d during solving", error);
            }
            if (!csrCopy(*a, system.m, 0))
                raise(kErrorAllocRhsOrSquare, "BadAlloc");
            if (rowWeights)
                system.m.scaleRows(rowWeights);
            if (!csrSortRows(system.m))
                raise(kErrorSort, "Sorting ANew failed");
            if (symmetricMode && !system.m.lowerTriangle())
                raise(kErrorUpperSquare, "Converting ANew to upper triangle matrix failed");
            if (!resize(rhs, std::size_t(a->rows)))
                raise(kErrorAllocRhsSquare, "BadAlloc");
            for (int i = 0; i < a->rows; ++i)
                rhs[i] = rowWeights ? b[i] * rowWeights[i] : b[i];
            // The factorization works on the sorted copy: the caller may free A before the
            // factor, the largest allocation of the solve, is made.
            if (inputRead) {
                inputRead();
                returnFreedMemory();
            }
        }
        factorAndSolve(system.m, rhs.data(), x, permutation);
        // Only the kept Cholesky factorization can serve again.
        m_kept.valid = !m_kept.rowStarts.empty() && m_lastMethod == Method::Cholesky;
    } catch (vxUtil::Error const& e) {
        m_kept.clear();
        m_lastCode = e.code();
        m_lastMessage = e.getMessage().str();
        return false;
    }
    return true;
}

void SolverMKL_PARDISO::factorAndSolve(CsrMatrix& a, double* rhs, double* x, int* permutation) {
    int const n = a.rows;
    auto fail = [this](int number) {
        error = number;
        throw vxUtil::Error(kErrorFactorization, "PARDISO: Error: no. %d during solving", number);
    };
    if (n == 0)
        return;

    int usage = permutation ? iparm[kIparmPermUsage] : 0;
    if (usage != 1 && usage != 2)
        usage = 0;
    // The caller's positions, turned into the elimination order (order[k] = unknown eliminated
    // k-th); anything but a permutation of 1..n is refused.
    std::vector<int> order;
    if (usage == 1) {
        if (!resize(order, std::size_t(n)))
            fail(kOutOfMemory);
        std::fill(order.begin(), order.end(), -1);
        for (int i = 0; i < n; ++i) {
            int position = permutation[i] - 1;
            if (position < 0 || position >= n || order[position] != -1)
                fail(kInputInconsistent);
            order[position] = i;
        }
    }
    std::vector<double> solution;
    if (!resize(solution, std::size_t(n)))
        fail(kOutOfMemory);

    double const bound = factorBound();
    if (mtype == 2 || mtype == -2) {
        // A caller's ordering, or a request for the one computed, needs an analysis of its own;
        // otherwise the kept factorization serves.
        SparseCholesky oneShot;
        SparseCholesky& cholesky = usage == 0 ? m_cholesky : oneShot;
        // Within a bound the analysis tells the factor's size before any of it is allocated.
        if (bound > 0.0) {
            if (int const analysis = cholesky.analyse(a, usage == 1 ? order.data() : nullptr))
                fail(analysis);
            if (cholesky.factorEntries() > bound)
                refuseOverBound("the factor", n, cholesky.factorEntries(), bound, "made");
        }
        int result = choleskySolve(cholesky, a, rhs, solution.data(), usage, order.data(), permutation);
        if (result == 0) {
            m_lastMethod = Method::Cholesky;
            std::copy(solution.begin(), solution.end(), x);
            return;
        }
        // Positive definite was asked for, or the failure was not about definiteness. Within a
        // bound there is no LU to follow: its fill is not known beforehand.
        if (mtype == 2 || result != kZeroPivot || bound > 0.0)
            fail(result);
    }

    int result;
    if (symmetricMode) {
        OwnedCsrMatrix full;
        if (!csrExpandSymmetric(a, full.m))
            fail(kOutOfMemory);
        result = luSolve(full.m, true, iparm, rhs, solution.data(), usage, order.data(), permutation);
    } else {
        result = luSolve(a, false, iparm, rhs, solution.data(), usage, order.data(), permutation);
    }
    if (result != 0)
        fail(result);
    m_lastMethod = Method::LU;
    std::copy(solution.begin(), solution.end(), x);
}

// -------------------------------------------------------------------------------------------------

struct SparseCholesky::State {
    cholmod_common c;
    cholmod_factor* factor = nullptr; // symbolic after the analysis, numeric after factorize
    bool numeric = false;             // the factor holds the last successful factorization
    std::vector<int> rowStarts;       // the analysed pattern
    std::vector<int> columns;
    cholmod_dense* x = nullptr;       // the solve's result and workspaces, kept between solves
    cholmod_dense* y = nullptr;
    cholmod_dense* e = nullptr;
    double entries = 0.0;             // entries of the factor the analysis predicts
    // The permuted form (usePermutedForm): matrices come in elimination order, the factor's own
    // ordering is the identity, and `order` holds the analysis's ordering (order[k] = the unknown
    // eliminated k-th), `position` its inverse. The caller keeps the permuted pattern: rowStarts
    // and columns are empty, and a matrix is taken for that pattern by its shape and fingerprint
    // (a second copy of the pattern would be held through every factorization).
    bool permuted = false;
    std::size_t patternRows = 0;
    std::size_t patternEntries = 0;
    std::uint64_t patternPrint = 0;
    std::vector<int> order;
    std::vector<int> position;
    std::vector<double> permutedVector; // b, then x, in elimination order
    // The own numeric factorization (SupernodalFactorization), prepared for the analysis on its
    // first use. Outside the permuted form it takes the analysed matrix renumbered into the
    // elimination order (`renumbered`, its upper triangle in compressed rows, which is the lower
    // triangle of P A P^T in compressed columns), made on the first use as well, with the place
    // there of each of the caller's entries (`renumberedAt`).
    SupernodalFactorization own;
    OwnedCsrMatrix renumbered;
    std::vector<int> renumberedAt;

    State() {
        cholmod_start(&c);
        c.print = 0;
        c.error_handler = nullptr;
        c.supernodal = CHOLMOD_SUPERNODAL;
    }
    ~State() {
        clear();
        cholmod_finish(&c);
    }
    State(State const&) = delete;
    State& operator=(State const&) = delete;

    void clear() {
        if (factor)
            cholmod_free_factor(&factor, &c);
        cholmod_free_dense(&x, &c);
        cholmod_free_dense(&y, &c);
        cholmod_free_dense(&e, &c);
        numeric = false;
        std::vector<int>().swap(rowStarts);
        std::vector<int>().swap(columns);
        permuted = false;
        patternRows = patternEntries = 0;
        patternPrint = 0;
        order.clear();
        position.clear();
        permutedVector.clear();
        own.clear();
        clearRenumbered();
    }

    void clearRenumbered() {
        renumbered.m.releaseArrays();
        std::vector<int>().swap(renumberedAt);
    }

    // The analysed matrix (its lower triangle in compressed rows, unknowns in their own order)
    // renumbered into the elimination order, in `renumbered`: on the first use by
    // csrPermuteSymmetric, later its values through `renumberedAt`. False when it cannot be made
    // (a failed allocation, an entry outside the lower triangle): the library's factorization
    // then takes the matrix.
    bool renumber(CsrMatrix const& lower) {
        if (renumbered.m.hasArrays()) {
            for (int k = 0; k < lower.nnz; ++k)
                renumbered.m.values[renumberedAt[std::size_t(k)]] = lower.values[k];
            return true;
        }
        int const n = lower.rows;
        std::vector<int> at;
        try {
            at.assign(std::size_t(n), 0);
            renumberedAt.assign(std::size_t(lower.nnz), 0);
        } catch (std::bad_alloc const&) {
            clearRenumbered();
            return false;
        }
        int const* perm = static_cast<int const*>(factor->Perm);
        for (int k = 0; k < n; ++k)
            at[std::size_t(perm[k])] = k;
        if (!csrPermuteSymmetric(lower, CsrPart::Lower, at.data(), CsrPart::Upper, renumbered.m, renumberedAt.data())) {
            clearRenumbered();
            return false;
        }
        return true;
    }

    // The numeric factorization by SupernodalFactorization into the factor's own values, the factor
    // then marked as the library marks its numeric factorization. Returns 0, an error number, or
    // 1 when it does not serve (the library's factorization then takes the matrix).
    int factorizeOwn(CsrMatrix const& lower) {
        if (!SupernodalFactorization::serves(*factor))
            return 1;
        if (!own.prepared() && !own.prepare(*factor))
            return 1;
        if (factor->xtype == CHOLMOD_PATTERN &&
            !cholmod_change_factor(CHOLMOD_REAL, true, true, true, true, factor, &c))
            return errorFromCholmod(c.status);
        if (factor->xtype != CHOLMOD_REAL || !factor->is_super || !factor->is_ll || !factor->x)
            return 1;
        int const* starts = lower.rowIndex;
        int const* rowsOfA = lower.columns;
        double const* values = lower.values;
        if (!permuted) {
            if (!renumber(lower))
                return 1;
            starts = renumbered.m.rowIndex;
            rowsOfA = renumbered.m.columns;
            values = renumbered.m.values;
        }
        std::size_t const minor =
            own.factorize(*factor, starts, rowsOfA, values, SerialRegion::active() ? 1 : omp_get_max_threads());
        if (minor == SupernodalFactorization::kNoMemory) {
            c.status = CHOLMOD_OUT_OF_MEMORY;
            return SolverMKL_PARDISO::kOutOfMemory;
        }
        factor->minor = minor;
        if (minor < factor->n) {
            c.status = CHOLMOD_NOT_POSDEF;
            return SolverMKL_PARDISO::kZeroPivot;
        }
        c.status = CHOLMOD_OK;
        return 0;
    }

    // A fingerprint of a pattern: its row starts, then its column numbers, mixed in blocks of a
    // fixed size (each block in four interleaved lanes), the blocks' prints then mixed in turn. It
    // is taken at every factorization of the permuted form: the blocks go to the threads, and the
    // print is the same on any number of them.
    static std::uint64_t fingerprint(CsrMatrix const& a) {
        constexpr std::int64_t kBlock = std::int64_t(1) << 15;
        std::int64_t const rowInts = std::int64_t(a.rows) + 1;
        std::int64_t const total = rowInts + std::int64_t(a.nnz);
        std::int64_t const blocks = (total + kBlock - 1) / kBlock;
        auto at = [&](std::int64_t k) { return k < rowInts ? a.rowIndex[k] : a.columns[k - rowInts]; };
        auto blockPrint = [&](std::int64_t b) {
            std::uint64_t lane[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x9ce484222325cbf2ull,
                                     0x2325cbf29ce48422ull};
            std::int64_t const begin = b * kBlock;
            std::int64_t const end = std::min(total, begin + kBlock);
            std::int64_t k = begin;
            for (; k + 4 <= end; k += 4)
                for (int l = 0; l < 4; ++l)
                    lane[l] = (lane[l] ^ std::uint64_t(std::uint32_t(at(k + l)))) * 0x100000001b3ull;
            for (int l = 0; k < end; ++k, ++l)
                lane[l] = (lane[l] ^ std::uint64_t(std::uint32_t(at(k)))) * 0x100000001b3ull;
            return ((lane[0] * 31 + lane[1]) * 31 + lane[2]) * 31 + lane[3];
        };
        std::vector<std::uint64_t> prints(std::size_t(std::max<std::int64_t>(blocks, 0)), 0);
#pragma omp parallel for schedule(static) if (blocks >= 8)
        for (std::int64_t b = 0; b < blocks; ++b)
            prints[std::size_t(b)] = blockPrint(b);
        std::uint64_t h = 0xcbf29ce484222325ull ^ std::uint64_t(total);
        for (std::uint64_t p : prints)
            h = (h ^ p) * 0x100000001b3ull;
        return h;
    }

    bool analysed(CsrMatrix const& a) const {
        if (permuted)
            return factor && patternRows == std::size_t(a.rows) + 1 && patternEntries == std::size_t(a.nnz) &&
                   fingerprint(a) == patternPrint;
        return factor && rowStarts.size() == std::size_t(a.rows) + 1 && columns.size() == std::size_t(a.nnz) &&
               std::equal(rowStarts.begin(), rowStarts.end(), a.rowIndex) &&
               std::equal(columns.begin(), columns.end(), a.columns);
    }
};

SparseCholesky::SparseCholesky() = default;

SparseCholesky::~SparseCholesky() = default;

void SparseCholesky::swap(SparseCholesky& other) noexcept {
    std::swap(m_state, other.m_state);
    std::swap(m_analyses, other.m_analyses);
    std::swap(m_factorizations, other.m_factorizations);
    std::swap(m_libraryFactorization, other.m_libraryFactorization);
}

void SparseCholesky::reset() {
    if (m_state)
        m_state->clear();
}

int const* SparseCholesky::ordering() const {
    if (!m_state || !m_state->factor)
        return nullptr;
    return m_state->permuted ? m_state->order.data() : static_cast<int const*>(m_state->factor->Perm);
}

int const* SparseCholesky::positions() const {
    return m_state && m_state->permuted ? m_state->position.data() : nullptr;
}

namespace {

// One triangle in compressed rows, read as compressed columns: the other triangle of the same
// symmetric matrix. The lower triangle in rows is the upper one in columns, and the upper one in
// rows (the permuted form) is the lower one in columns, which the factorization reads as it is.
// Shares the matrix's arrays.
cholmod_sparse columnView(CsrMatrix const& lower, bool upperRows = false) {
    cholmod_sparse matrix{};
    matrix.nrow = matrix.ncol = static_cast<size_t>(lower.rows);
    matrix.nzmax = static_cast<size_t>(lower.nnz);
    matrix.p = lower.rowIndex;
    matrix.i = lower.columns;
    matrix.x = lower.values;
    matrix.stype = upperRows ? -1 : 1;
    matrix.itype = CHOLMOD_INT;
    // Without values the pattern alone (enough for the analysis).
    matrix.xtype = lower.values ? CHOLMOD_REAL : CHOLMOD_PATTERN;
    matrix.dtype = CHOLMOD_DOUBLE;
    matrix.sorted = 1;
    matrix.packed = 1;
    return matrix;
}

} // namespace

int SparseCholesky::analyse(CsrMatrix const& lower, int const* order) {
    int const n = lower.rows;
    // The analysis reads the pattern alone: the values may be missing.
    if (!lower.rowIndex || !lower.columns || lower.indexBase != 0 || lower.cols != n || n <= 0)
        return SolverMKL_PARDISO::kInputInconsistent;
    try {
        if (!m_state)
            m_state = std::make_unique<State>();
    } catch (std::bad_alloc const&) {
        return SolverMKL_PARDISO::kOutOfMemory;
    }
    State& s = *m_state;
    if (s.analysed(lower))
        return 0;
    // In the permuted form the matrix must have the permuted pattern.
    if (s.permuted)
        return SolverMKL_PARDISO::kInputInconsistent;
    s.clear();
    if (!resize(s.rowStarts, std::size_t(n) + 1) || !resize(s.columns, std::size_t(lower.nnz))) {
        s.clear();
        return SolverMKL_PARDISO::kOutOfMemory;
    }
    std::copy(lower.rowIndex, lower.rowIndex + n + 1, s.rowStarts.begin());
    std::copy(lower.columns, lower.columns + lower.nnz, s.columns.begin());
    cholmod_sparse matrix = columnView(lower);
    // A given ordering is the only one tried; otherwise nested dissection by graph partitioning.
    // On the meshes' systems it leaves about a third fewer operations to the factorization than
    // the minimum degree orderings (which the library prefers unless their factor is dense), and
    // costs more to compute, once per pattern. Should it be unavailable, the library's default
    // choice.
    // The graph partitioner keeps its random state for the whole process: two orderings found at
    // the same time (the wave solve's, made ahead on a thread of its own, and the curl energy's
    // direct solve) would draw from it in turns and come out different from run to run. One
    // analysis at a time, each starting the partitioner from its fixed seed.
    static std::mutex analysisLock;
    std::lock_guard<std::mutex> const oneAtATime(analysisLock);
    s.c.nmethods = 1;
    s.c.method[0].ordering = order ? CHOLMOD_GIVEN : CHOLMOD_METIS;
    s.factor = order ? cholmod_analyze_p(&matrix, const_cast<int*>(order), nullptr, 0, &s.c)
                     : cholmod_analyze(&matrix, &s.c);
    if (!s.factor && !order && s.c.status != CHOLMOD_OUT_OF_MEMORY) {
        s.c.status = CHOLMOD_OK;
        s.c.nmethods = 0;
        s.factor = cholmod_analyze(&matrix, &s.c);
    }
    s.c.nmethods = 0;
    // The analysis' work space (a few integers per unknown) is not read again: the own
    // factorization and the solves bring their own, and a call of the library that needs it
    // allocates it anew.
    cholmod_free_work(&s.c);
    ++m_analyses;
    if (!s.factor) {
        int const status = s.c.status;
        s.clear();
        return status == CHOLMOD_OUT_OF_MEMORY ? SolverMKL_PARDISO::kOutOfMemory : SolverMKL_PARDISO::kOrderingProblem;
    }
    s.entries = s.c.lnz;
    return 0;
}

bool SparseCholesky::analysedFor(CsrMatrix const& lower) const {
    return m_state && lower.rowIndex && lower.columns && lower.indexBase == 0 && m_state->analysed(lower);
}

double SparseCholesky::factorEntries() const { return m_state && m_state->factor ? m_state->entries : 0.0; }

std::vector<double> SparseCholesky::factorValues() const {
    if (!m_state || !m_state->numeric || !m_state->factor->x)
        return {};
    cholmod_factor const& f = *m_state->factor;
    double const* x = static_cast<double const*>(f.x);
    return std::vector<double>(x, x + (f.is_super ? f.xsize : f.nzmax));
}

double SparseCholesky::reciprocalCondition() {
    if (!m_state || !m_state->numeric)
        return 0.0;
    double const r = cholmod_rcond(m_state->factor, &m_state->c);
    return r > 0.0 ? r : 0.0;
}

int SparseCholesky::factorize(CsrMatrix const& lower, int const* order) {
    if (int const result = analyse(lower, order))
        return result;
    State& s = *m_state;
    s.numeric = false;
    ++m_factorizations;
    if (!m_libraryFactorization) {
        int const result = s.factorizeOwn(lower);
        if (result == 0)
            s.numeric = true;
        if (result != 1)
            return result;
    }
    cholmod_sparse matrix = columnView(lower, s.permuted);
    {
        SerialRegion const serial;
        cholmod_factorize(&matrix, s.factor, &s.c);
    }
    if (s.c.status != CHOLMOD_OK || s.factor->minor < s.factor->n)
        return errorFromCholmod(s.c.status == CHOLMOD_OK ? CHOLMOD_NOT_POSDEF : s.c.status);
    s.numeric = true;
    return 0;
}

int SparseCholesky::solve(double const* b, double* x) {
    if (!m_state || !m_state->numeric || !b || !x)
        return SolverMKL_PARDISO::kInputInconsistent;
    State& s = *m_state;
    std::size_t const n = s.factor->n;
    cholmod_dense rhs{};
    rhs.nrow = n;
    rhs.ncol = 1;
    rhs.nzmax = n;
    rhs.d = n;
    rhs.x = const_cast<double*>(b);
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    if (s.permuted) {
        // The factorization would permute b and x itself, as here, with the same ordering.
        for (std::size_t k = 0; k < n; ++k)
            s.permutedVector[k] = b[s.order[k]];
        rhs.x = s.permutedVector.data();
    }
    SerialRegion const serial;
    if (!cholmod_solve2(CHOLMOD_A, s.factor, &rhs, nullptr, &s.x, nullptr, &s.y, &s.e, &s.c))
        return errorFromCholmod(s.c.status);
    double const* xv = static_cast<double const*>(s.x->x);
    if (s.permuted) {
        for (std::size_t k = 0; k < n; ++k)
            x[s.order[k]] = xv[k];
    } else {
        std::copy(xv, xv + n, x);
    }
    return 0;
}

int SparseCholesky::usePermutedForm(CsrMatrix const& lower, CsrMatrix& upper, int* where) {
    if (!m_state || !m_state->factor || m_state->permuted || !m_state->analysed(lower))
        return SolverMKL_PARDISO::kInputInconsistent;
    State& s = *m_state;
    int const n = lower.rows;
    int* perm = static_cast<int*>(s.factor->Perm);
    try {
        s.order.assign(perm, perm + n);
        s.position.assign(std::size_t(n), 0);
        s.permutedVector.assign(std::size_t(n), 0.0);
    } catch (std::bad_alloc const&) {
        s.clear();
        return SolverMKL_PARDISO::kOutOfMemory;
    }
    for (int k = 0; k < n; ++k)
        s.position[std::size_t(s.order[k])] = k;
    if (!csrPermuteSymmetric(lower, CsrPart::Lower, s.position.data(), CsrPart::Upper, upper, where)) {
        s.clear();
        return SolverMKL_PARDISO::kOutOfMemory;
    }
    // From here on the caller's `upper` holds the pattern; the analysed one goes.
    std::vector<int>().swap(s.rowStarts);
    std::vector<int>().swap(s.columns);
    s.patternRows = std::size_t(n) + 1;
    s.patternEntries = std::size_t(upper.nnz);
    s.patternPrint = State::fingerprint(upper);
    // The symbolic factor describes the factor of the permuted matrix already: with the identity
    // for its ordering it takes that matrix as it comes.
    for (int k = 0; k < n; ++k)
        perm[k] = k;
    s.factor->ordering = CHOLMOD_NATURAL;
    s.clearRenumbered();
    s.permuted = true;
    s.numeric = false;
    return 0;
}

} // namespace Gridlane
