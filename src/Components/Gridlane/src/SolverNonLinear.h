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
//                      steps together lowered F by less than kDecreaseWindow times this fraction of
//                      F (0: never)
//
// Stop codes, logged once after the loop:
//   1 small residual, 2 small gradient, 3 small step (or, double-dogleg, radius too small),
//   4 singular matrix (Levenberg-Marquardt), 5 iteration limit reached,
//   6 Levenberg-Marquardt: a Jacobian, product or step solve failed;
//     double-dogleg: no big gain any more,
//   7 double-dogleg: a Jacobian, product or step solve failed, or the relaxed retries ran out,
//   8 Levenberg-Marquardt: the relative decrease of F fell below "MinRelativeDecrease".

#include <cfloat>

#include "Solver.h"

namespace Gridlane {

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

    // Refuses the map unless "leastsquare" is "True" and the start values and a non-empty list of
    // terms, as many as were counted when it was handed over, are in place.
    bool setParameters(SolverParameters& params) override;
    // Handing over new values or terms withdraws an earlier configuration.
    bool setInitial(double* values, int count) override;
    bool setEquations(vx::vector<Equation*>* list) override;
    double getResult(double* out) override;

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
    double finalError = 10000.0;

  protected:
    struct Workspace;

    // Common opening of a solve: configured, at least as many terms as unknowns (logs otherwise),
    // every term reading unknowns of this problem. False when the solve cannot start.
    bool prepareSolve();

    int m_lastStop = 0;
    bool m_lastFailed = false;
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
