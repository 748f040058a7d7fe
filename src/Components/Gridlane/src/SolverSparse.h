#pragma once
// The sparse direct back end for compressed-row systems.
//
// Square systems are solved as given; overdetermined ones (with "leastsquare") through the normal
// equations, formed sparse. Symmetric systems hand only one triangle to the factorization, which
// follows the matrix type:
//   mtype  2 (symmetric positive definite): supernodal Cholesky; a matrix that is not positive
//            definite fails the solve;
//   mtype -2 (symmetric indefinite): Cholesky when the matrix turns out positive definite,
//            otherwise LU with symmetric pivoting strategy;
//   mtype 11 (nonsymmetric): LU with row scaling.
// With "iterative", an overdetermined system whose Cholesky factor would hold more than
// "factorlimit" entries (kFactorLimit when not set) is solved by conjugate gradients on the
// normal equations instead, which need the memory of a few vectors: preconditioned by the
// diagonal, to a residual of kIterativeTolerance relative to the right-hand side, within
// "iterationlimit" iterations (kIterationLimit when not set). Should they not get there, the
// direct solve follows as without the setting. A caller's ordering, or a request for the one
// computed, always takes the direct solve. Further settings of the iterative path:
//   "iterativefirst"      "True": iterate whatever the factor's size (no analysis first);
//   "incompletecholesky"  "True": precondition by the incomplete Cholesky factor of the normal
//                         equations (IncompleteCholesky) instead of their diagonal, the products
//                         going through the normal equations' triangle that the factor keeps (on
//                         the calling thread's OpenMP team, unlike the other iterative paths);
//   "multigrid"           "True": precondition by a V-cycle of smoothed-aggregation multigrid on the
//                         normal equations (SmoothedAggregation), the finest level smoothed by
//                         their incomplete Cholesky factor; takes precedence over
//                         "incompletecholesky". On the curl energy's systems a quarter to a
//                         third of that factor's iterations, each costing about four of them;
//   "iterativestart"      "True": start from x as the caller handed it (LinearSolver::
//                         setStartValues), not from 0;
//   "iterativetolerance"  the relative residual to reach (kIterativeTolerance when not set).
// With "factorbound" (a number of entries), no factorization is made whose Cholesky factor would
// hold more entries than that, nor normal equations that would: the analysis, which needs memory
// of the order of the matrix alone, tells the factor's size first, and a system over the bound
// fails with kOutOfMemory. With "iterative" as well, a factor over the bound is iterated for (its
// analysis dropped first), and the solve fails when the iteration does not get there. A
// symmetric system is then solved by Cholesky alone, never by LU, whose fill is not known
// beforehand.
// With "keepfactorization", a least-squares system's Cholesky factorization is kept with a copy of
// the matrix and row weights it was made from (and the transpose of the weighted matrix): a later
// solve of the same matrix and weights, equal to the last bit, only forms the new right-hand side
// and solves with it, as the passes of a caller that changes only the right-hand side do. Any
// other system, a failure or a solve with a caller's ordering drops what was kept.
// A singular matrix fails the solve. Every failure is raised inside the solve as an error with
// a code and message, caught there, and kept as lastErrorCode / lastErrorMessage; the solve
// returns false.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Solver.h"

namespace Gridlane {

// A Cholesky factorization of a symmetric positive definite matrix whose values change while its
// pattern stays, as in the steps of an iterative solve.
//
// Cached state: the pattern last analysed (a copy of its row starts and columns), the
// fill-reducing ordering and symbolic factor computed for it, the numeric factor of the last
// successful factorize() and the solve's workspace. factorize() compares the matrix's pattern with
// the analysed one and analyses again when they differ in any entry or in size, so a changed
// pattern never meets a stale symbolic factor; reset() drops everything. A failed factorization
// keeps the analysis (it depends on the pattern only) but leaves no factor to solve with.
class GL_EXPORT SparseCholesky {
  public:
    SparseCholesky();
    ~SparseCholesky();
    SparseCholesky(SparseCholesky const&) = delete;
    SparseCholesky& operator=(SparseCholesky const&) = delete;

    // Factorizes the matrix given by its lower triangle (compressed rows, zero-based, columns
    // ascending, no repeats, diagonal included). `order` (n entries, order[k] = the unknown
    // eliminated k-th) fixes the ordering when this call analyses; without it the ordering is
    // chosen here. Returns 0 or a SolverMKL_PARDISO::FactorError number. The matrix's arrays are
    // read during the call only.
    int factorize(CsrMatrix const& lower, int const* order = nullptr);
    // The analysis alone (ordering and symbolic factor), as factorize() does it first; nothing is
    // done when the pattern is analysed already. Reads the pattern only: `lower` may come without
    // values. Returns 0 or an error number.
    int analyse(CsrMatrix const& lower, int const* order = nullptr);
    // Whether the current analysis is that of the pattern of `lower` (its values are not read).
    bool analysedFor(CsrMatrix const& lower) const;
    // The number of entries the factor of the current analysis holds (0 before one).
    double factorEntries() const;
    // The reciprocal condition estimate of the last successful factorization (the squared ratio
    // of the factor's smallest to largest diagonal entry); 0 without one. A matrix singular to
    // working precision gives about the machine epsilon or less.
    double reciprocalCondition();
    // x = A^-1 b with the last successful factorization (n entries each; b and x may not alias).
    // Returns 0 or an error number; kInputInconsistent when there is no factor.
    int solve(double const* b, double* x);
    void reset();
    // Exchanges everything, the counters of analyses and factorizations included, with `other`:
    // an analysis made on one object (on another thread) goes to the one that will factorize.
    void swap(SparseCholesky& other) noexcept;

    // The elimination order of the current analysis (order[k] = the unknown eliminated k-th), or
    // null before the first analysis.
    int const* ordering() const;

    // Switches to the permuted form, for a caller that can assemble its matrices in elimination
    // order, as an iterative solve that refills the same pattern can: `lower` (the matrix just
    // analysed) is written to `upper` renumbered into the elimination order, as its upper triangle
    // in compressed rows (csrPermuteSymmetric). From then on factorize() takes the matrices of
    // that pattern in that form, which the factorization reads as they are (it would otherwise
    // renumber and transpose each one first), with the same factor to the last bit; solve() and
    // ordering() are as before, in the unknowns' own order. A matrix of another pattern is refused
    // until reset(); `upper`'s pattern is not copied, so it must stay as it is while in use (its
    // values may change). Returns 0 or an error number (kInputInconsistent when `lower` is not the
    // matrix analysed, or the form is in use already).
    // With `where` (lower.nnz ints), where[k] receives the index in `upper` of lower's entry k.
    int usePermutedForm(CsrMatrix const& lower, CsrMatrix& upper, int* where = nullptr);
    // In the permuted form, position[i] = where unknown i is eliminated (the inverse of
    // ordering()); null otherwise.
    int const* positions() const;
    // How many analyses ran since construction: a test hook for the reuse of the symbolic factor.
    int analyses() const { return m_analyses; }
    // How many numeric factorizations ran since construction (a test hook as well).
    int factorizations() const { return m_factorizations; }

    // Which numeric factorization factorize() uses. By default its own supernodal one
    // (SupernodalFactorization), over the library's analysis and into the library's factor
    // record, on the calling thread's OpenMP thread count with the same bits on any; with
    // `library` the library's own, on one thread. The library's serves as well wherever the own
    // does not (an analysis that is not supernodal). Kept through reset().
    void useLibraryFactorization(bool library) { m_libraryFactorization = library; }
    // The values of the last successful factorization as the factor record holds them (a test
    // hook for their bits); empty without one.
    std::vector<double> factorValues() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_analyses = 0;
    int m_factorizations = 0;
    bool m_libraryFactorization = false;
};

class GL_EXPORT SolverMKL_PARDISO : public DirectSolverImpl {
  public:
    static constexpr char const* kName = "SolverMKL_PARDISO";

    struct GL_EXPORT Factory : SolverFactory {
        SolverImpl* create(vxString::CString const& name) override;
    };

    // Error numbers of a failed factorization or solve (the %d of code 215's message).
    enum FactorError : int {
        kInputInconsistent = -1,
        kOutOfMemory = -2,
        kOrderingProblem = -3,
        kZeroPivot = -4, // not positive definite, or singular
    };

    // Which method served the last solve.
    enum class Method { None, Cholesky, LU, ConjugateGradients };

    // The iterative solve of "iterative": relative residual to reach, the iterations allowed and
    // the factor size above which it replaces the direct solve, by default. The factor of the
    // curl energy holds 31 million entries (250 MB) for a working mesh of 32,000 vertices and 86
    // million for one of 72,000; on these the direct solve is the faster (the iteration took
    // 1,556 steps and twice the time on the first). Larger meshes are spared a factor over
    // 800 MB, unless the iteration does not converge.
    static constexpr double kIterativeTolerance = 1e-10;
    static constexpr int kIterationLimit = 4000;
    static constexpr double kFactorLimit = 100e6;

    SolverMKL_PARDISO();

    // Refuses a map without "sparse" = "True"; otherwise sets the matrix type and control
    // settings below from "symmetric", "leastsquare", "positivedefinite" and "permvectorusage".
    bool setParameters(SolverParameters& params) override;
    // Always false: this back end has no dense path.
    bool solveDense(DenseMatrix* a, double* x, double const* b, double const* rowWeights, int* permutation) override;
    // Solves a x = b (square) or, with "leastsquare", A^T W^2 A x = A^T W b where W holds the row
    // weights (b itself is not weighted on this path); a square system with weights solves
    // W A x = W b. The caller's arrays are never changed except `permutation` when
    // "permvectorusage" is 2. x is written only when the solve succeeds.
    //
    // permvectorusage 1: `permutation` gives the fill-reducing ordering to use; 2: it receives
    // the ordering computed. In both, permutation[i] is the one-based position of unknown i in
    // the elimination order. Without an array the setting is ignored.
    bool solveSparse(CsrMatrix* a, double* x, double const* b, double const* rowWeights, int* permutation) override;

    int lastErrorCode() const { return m_lastCode; }
    char const* lastErrorMessage() const { return m_lastMessage.c_str(); }
    Method lastMethod() const { return m_lastMethod; }
    // Numeric Cholesky factorizations of systems solved without a caller's ordering, since
    // construction (a test hook for "keepfactorization").
    int choleskyFactorizations() const { return m_cholesky.factorizations(); }

    // Settings kept between calls.
    int mtype = 11;        // 2, -2 or 11, as above
    int error = 0;         // error number of the last factorization or solve, 0 on success
    int iparm[64] = {};    // control settings, see setParameters
    bool symmetricMode = false; // the factorization sees one triangle only

    // Positions in iparm that this back end acts on.
    static constexpr int kIparmPermUsage = 4;     // 0, 1 (use the caller's ordering), 2 (return it)
    static constexpr int kIparmRefinement = 7;    // most iterative refinement steps (LU)
    static constexpr int kIparmScaling = 10;      // 1: scale rows (nonsymmetric)

  private:
    // The "factorbound" setting, 0 when there is none.
    double factorBound() const;
    // Logs that `what` (the factor, the normal equations) would be over the bound and fails the
    // solve with kOutOfMemory.
    [[noreturn]] void refuseOverBound(char const* what, int unknowns, double entries, double bound,
                                      char const* notDone);
    // The "iterative" path of an overdetermined system: true when it solved A1^T A1 x = rhs
    // (system: the lower triangle of A1^T A1, t = A1^T) and wrote x. Raises the failure itself
    // where the direct solve that would follow is over "factorbound".
    bool solvedIteratively(CsrMatrix const& system, CsrMatrix const& a1, CsrMatrix const& t, double const* rhs,
                           double* x, int const* permutation, std::function<void()> const& rowsDone);
    void factorAndSolve(CsrMatrix& a, double* rhs, double* x, int* permutation);
    // The Cholesky factorization of the last system solved without a caller's ordering, kept
    // while this object lives: the next system of the same pattern (the passes of an iterative
    // caller) is only refactorized. A system of another pattern is analysed anew.
    SparseCholesky m_cholesky;

    // What "keepfactorization" keeps beside m_cholesky: the least-squares system (A and the row
    // weights, as given) its factorization was made from, and T = (W A)^T for the right-hand side.
    struct KeptSystem {
        bool valid = false;
        int rows = 0;
        int cols = 0;
        int indexBase = 0;
        std::vector<int> rowStarts;
        std::vector<int> columns;
        std::vector<double> values;
        std::vector<double> rowWeights;
        CsrMatrix t;
        KeptSystem() = default;
        KeptSystem(KeptSystem const&) = delete;
        KeptSystem& operator=(KeptSystem const&) = delete;
        ~KeptSystem() { clear(); }
        // Whether a and the weights are the kept system, entry for entry.
        bool matches(CsrMatrix const& a, double const* weights) const;
        // Copies a and the weights and takes over the transpose's arrays (left empty); not yet
        // valid. False on a failed allocation (nothing kept).
        bool take(CsrMatrix const& a, double const* weights, CsrMatrix& transpose);
        void clear();
    };
    KeptSystem m_kept;

    int m_lastCode = 0;
    std::string m_lastMessage;
    Method m_lastMethod = Method::None;
};

} // namespace Gridlane
