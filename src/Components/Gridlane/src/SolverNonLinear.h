#pragma once
// Nonlinear least squares: minimise F(x) = sum of r_i(x)^2 over the terms of a NonLinearSolver.
//
// Two methods: Levenberg-Marquardt with multiplicative diagonal damping ("SolverLMA") and a
// double-dogleg trust region ("SolverDoubleDogLeg"). Both assemble a sparse Jacobian J from the
// terms' gradients, form J^T J once per iteration (its pattern once per solve) and solve each
// step through a sparse LinearSolver. Every trial point is clamped into [LowBound, UpBound].
// Progress goes to the engine log.
//
// Parameters (strings; numbers read as atoi / atof):
//   "leastsquare"      must be "True"
//   "iters"            iteration limit (20)
//   "precision"        epsilon of every stopping test (1e-10)
//   "JacobianNonZero"  total number of gradient entries over all terms; sizes the Jacobian (0)
//   "AdditionalIters"  "True": Levenberg-Marquardt may extend the limit by 20 at a time, to 220
//   "LowBound", "UpBound"  clamp of every unknown (lowest and largest double)
//   "MinRelativeDecrease"  Levenberg-Marquardt: stop once the last kDecreaseWindow accepted
//                      steps, each taken with a damping of at most kSettledDamping, together
//                      lowered F by less than kDecreaseWindow times this fraction of F (0: never)
//
// Stop codes, logged once after the loop:
//   1 small residual, 2 small gradient, 3 small step (or, double-dogleg, radius too small),
//   4 singular matrix (Levenberg-Marquardt), 5 iteration limit reached,
//   6 Levenberg-Marquardt: a Jacobian, product or step solve failed;
//     double-dogleg: no big gain any more,
//   7 double-dogleg: a Jacobian, product or step solve failed, or the relaxed retries ran out,
//   8 Levenberg-Marquardt: the relative decrease of F fell below "MinRelativeDecrease".

#include <cfloat>
#include <future>
#include <memory>
#include <vector>

#include "CsrMatrix.h"
#include "Equation.h"
#include "Solver.h"
#include "SolverSparse.h"

namespace Gridlane {

// The analysis (fill-reducing ordering and symbolic factor) of the normal equations J^T J of a
// Jacobian pattern, made on a thread of its own while the caller goes on preparing its problem:
// the ordering of a large problem costs several numeric factorizations, and the caller's own
// preparation (the terms' coefficients and weights, the start values) does not need it.
//
// A Levenberg-Marquardt or double-dogleg solve handed one (setStepAnalysis) takes it over when the
// J^T J it forms has the pattern analysed, entry for entry; otherwise it analyses its own as
// without one. The analysis is the one the solve would have made (the same pattern, built by the
// same products, the same ordering), so the factorizations and the results are the same to the
// last bit; a forecast that misses costs only the time it was meant to save.
class GL_EXPORT NormalEquationsAnalysis {
  public:
    // Starts the analysis for the Jacobian of n unknowns whose row k reads the unknowns
    // columns[rowStarts[k]] .. columns[rowStarts[k + 1] - 1], in the order in which the row's term
    // lists its gradient. A pattern that is not valid (an unknown outside 0..n-1, row starts that
    // do not rise from 0 to the column count) gives an analysis that no solve takes.
    NormalEquationsAnalysis(int n, std::vector<int> rowStarts, std::vector<int> columns);
    // Waits for the thread.
    ~NormalEquationsAnalysis();
    NormalEquationsAnalysis(NormalEquationsAnalysis const&) = delete;
    NormalEquationsAnalysis& operator=(NormalEquationsAnalysis const&) = delete;

    // Waits for the analysis; when it succeeded for the pattern of `lower` (the lower triangle of
    // J^T J in compressed rows, zero-based), hands it to `target`, which must not have analysed
    // anything, and returns true. Once only.
    bool takeInto(CsrMatrix const& lower, SparseCholesky& target);

  private:
    // Frees the pattern given once J^T J's pattern is made, before the ordering is computed.
    void analyse(int n, std::vector<int>& rowStarts, std::vector<int>& columns);

    SparseCholesky m_cholesky; // holds the pattern analysed too
    bool m_ok = false;
    std::future<void> m_done;
};

// Members and helpers that both methods share.
class GL_EXPORT NonLinearLeastSquaresImpl : public IterSolverImpl {
  public:
    enum StopCode : int {
        kStopNone = 0,
        kStopSmallResidual = 1,
        kStopSmallGradient = 2,
        kStopSmallStep = 3,
        kStopSingular = 4,
        kStopIterationLimit = 5,
        kStopSix = 6,   // method-specific, see above
        kStopFailed = 7,
        kStopSmallDecrease = 8, // Levenberg-Marquardt with "MinRelativeDecrease"
    };
    // The accepted steps over which the relative decrease is judged.
    static constexpr int kDecreaseWindow = 3;
    // The damping factor (the diagonal of J^T J scaled by 1 + mu) up to which a step counts for
    // the relative decrease: below it the step is the Gauss-Newton step but for directions far
    // softer than their diagonal. A solve that converges steadily has its damping many orders
    // below by the time its gains grow small (the wave solves: 1e-7 and less).
    static constexpr double kSettledDamping = 1e-6;

    // Refuses the map unless "leastsquare" is "True" and the start values and a non-empty list of
    // terms, as many as were counted when it was handed over, are in place.
    bool setParameters(SolverParameters& params) override;
    // Handing over new values or terms withdraws an earlier configuration.
    bool setInitial(double* values, int count) override;
    bool setEquations(vx::vector<Equation*>* list) override;
    // The terms as a store (not owned) in place of a list; handing over either drops the other.
    bool setEquationStore(EquationStore const* store);
    double getResult(double* out) override;
    // An analysis of the step matrices' pattern made ahead of the solve (see NormalEquationsAnalysis);
    // the next solve takes it over when it fits, and lets it go either way.
    void setStepAnalysis(std::shared_ptr<NormalEquationsAnalysis> analysis) { m_stepAnalysis = std::move(analysis); }

    // The stop code of the last solve (after the iteration-limit replacement), and whether it
    // ended on a failure of a Jacobian, product or step solve.
    int lastStopCode() const { return m_lastStop; }
    bool lastRunFailed() const { return m_lastFailed; }

    bool additionalIters = false;
    int numEquations = 0;
    int numUnknowns = 0;
    int jacobianNonZero = 0;
    int iters = 20;
    double precision = 1e-10;
    double lowBound = -DBL_MAX;
    double upBound = DBL_MAX;
    double minRelativeDecrease = 0.0;
    double* x = nullptr;
    vx::vector<Equation*>* equations = nullptr;
    EquationStore const* equationStore = nullptr;
    double finalError = 10000.0;

  protected:
    struct Workspace;

    // The terms handed over, the store's or the list's.
    EquationTerms terms() const { return EquationTerms(equationStore ? nullptr : equations, equationStore); }

    // Common opening of a solve: configured, at least as many terms as unknowns (logs otherwise),
    // every term reading unknowns of this problem. False when the solve cannot start.
    bool prepareSolve();

    int m_lastStop = 0;
    bool m_lastFailed = false;
    std::shared_ptr<NormalEquationsAnalysis> m_stepAnalysis;
};

class GL_EXPORT SolverLMA : public NonLinearLeastSquaresImpl {
  public:
    static constexpr char const* kName = "SolverLMA";
    struct GL_EXPORT Factory : SolverFactory {
        SolverImpl* create(vxString::CString const& name) override;
    };
    // True when the iteration ran, also when it stopped on a failure after at least one step was
    // accepted (x then holds the last accepted point); false when it could not start or failed
    // before accepting any step.
    bool solve() override;
};

class GL_EXPORT SolverDoubleDogLeg : public NonLinearLeastSquaresImpl {
  public:
    static constexpr char const* kName = "SolverDoubleDogLeg";
    struct GL_EXPORT Factory : SolverFactory {
        SolverImpl* create(vxString::CString const& name) override;
    };
    // False when it could not start, on a failure (stop 7), and when it ended in relaxed mode
    // above the initial error.
    bool solve() override;
};

} // namespace Gridlane
