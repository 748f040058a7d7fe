#pragma once
// The solver framework: linear and nonlinear least-squares solvers whose implementation is chosen
// by name from a process-wide registry of factories.
//
// Linear use: Solver::declareSolvers(); construct with the number of unknowns; set the flags and
// any customer parameters; setupMatrix; setSolverImpl(name); solve; getResults.
// Nonlinear use: construct; set leastSquare, iters, precision; addEquation for every term;
// customer parameters; setInitialValues; setSolverImpl(name); solve; getResults.
//
// Options reach an implementation as string pairs; a boolean option is on only when its value is
// exactly "True". Nothing here starts threads or takes locks; the registry is process-wide.

#include <functional>
#include <memory>

#include "bedrock/Containers.h"
#include "bedrock/String.h"
#include "CsrMatrix.h"

namespace Gridlane {

class Equation;
class EquationStore;
class SolverImpl;
struct SolverFactory;

using SolverParameters = vx::map<vxString::CString, vxString::CString>;

// A dense matrix, row after row. The solvers wrap the caller's values without copying.
struct GL_EXPORT DenseMatrix {
    int rows = 0;
    int cols = 0;
    double* values = nullptr;
};

class GL_EXPORT Solver {
  public:
    enum SolverStatus : int {
        StatusNone = 0,   // constructed or reset; nothing to solve
        StatusReady = 1,  // a matrix is set (linear) or a nonlinear solve has begun
        StatusSolved = 2, // the last solve succeeded; results and residuals are valid
    };

    explicit Solver(unsigned numVariables);
    virtual ~Solver();

    // A solver owns its results and its implementation; copies are refused so that no two
    // solvers ever own the same ones.
    Solver(Solver const&) = delete;
    Solver& operator=(Solver const&) = delete;

    // Replaces the implementation with a new one from the factory registered under `name`.
    // An unregistered name leaves the current implementation as it is.
    virtual void setSolverImpl(vxString::CString name);
    virtual bool solve() = 0;
    virtual void reset() = 0;
    // Squared residuals of rows first .. first + count - 1 into out; returns their sum, or -1.0.
    virtual double getResiduals(double* out, unsigned first, unsigned count, bool weighted) = 0;
    // Squared residuals of the listed rows into out; returns their sum, or -1.0.
    virtual double getResiduals(double* out, unsigned const* rows, unsigned count, bool weighted) = 0;

    SolverStatus getStatus() const { return status; }
    void setStatus(SolverStatus s) { status = s; }
    unsigned getNumVariables() const { return numVariables; }

    // Copies the unknowns to out (nothing when out is null). Check solve's result or the status
    // first: after a failed solve the values mean nothing.
    void getResults(double* out) const;

    void setCustomerParameter(vxString::CString key, vxString::CString value);
    // The stored value, or "" when the key is absent (an absent key is not inserted).
    vxString::CString getCustomerParameter(vxString::CString key) const;

    SolverImpl* getSolverImpl() const { return implementation.get(); }

    // Fills the registry once: "SolverMKL_LAPACK", "SolverMKL_PARDISO", "SolverLMA",
    // "SolverDoubleDogLeg", in this order. Later calls do nothing.
    static void declareSolvers();

    static vx::vector<SolverFactory*> s_lFactoryClasses;
    static vx::vector<vxString::CString> s_lFactories;
    static bool s_bSolverCreated;

  protected:
    std::unique_ptr<double[]> results;
    unsigned numVariables;
    SolverParameters customerParameters;
    std::unique_ptr<SolverImpl> implementation;
    SolverStatus status = StatusNone;
};

class GL_EXPORT LinearSolver : public Solver {
  public:
    explicit LinearSolver(unsigned numVariables);
    ~LinearSolver() override;

    bool isSymmetric() const { return symmetric; }
    void setSymmetric(bool on) { symmetric = on; }
    bool isPositiveDefinite() const { return positiveDefinite; }
    void setPositiveDefinite(bool on) { positiveDefinite = on; }
    bool isLeastSquare() const { return leastSquare; }
    // Least squares solves the normal equations, which are symmetric: turning it on sets the
    // symmetric flag too; turning it off leaves that flag alone.
    void setLeastSquare(bool on) {
        leastSquare = on;
        if (on)
            symmetric = true;
    }
    bool isSparse() const { return sparse; }
    void setSparse(bool on) { sparse = on; }

    // Wraps the caller's arrays (not copied: they must stay valid and unchanged until the solver
    // is solved, reset or destroyed). Sparse: compressed rows, `columns` and `rowIndex` counting
    // from 0 when zeroBased, else from 1. Dense: `values` row after row, nnz == rows * cols.
    // cols must equal the number of unknowns; rows may exceed it (least squares). rowWeights and
    // permutation may be null. False, changing nothing, when the arguments do not fit.
    bool setupMatrix(int rows, int cols, int nnz, double* values, double* rhs, int* columns, int* rowIndex,
                     bool zeroBased, double* rowWeights, int* permutation);
    // Drops the matrix records (the caller's arrays are untouched) and the right-hand side.
    void resetMatrix();
    // Called at most once during each later solve, as soon as the implementation has read the last
    // of the matrix, right-hand side and row weights given to setupMatrix: a sparse least-squares
    // solve does so once it has formed the normal equations, a sparse square solve once it has
    // copied the matrix, before it factorizes (the factor is the solve's largest allocation) or,
    // iterating with "multigrid", before the cycle's hierarchy is built, so that the caller can
    // free its arrays meanwhile.
    // After such a call the solver has dropped the matrix (resetMatrix): the results stay valid,
    // getResiduals fails. An empty function (the default) is never called.
    void setMatrixRelease(std::function<void()> release) { matrixRelease = std::move(release); }
    // Seeds the results with numVariables values, where an iterative solve asked to start from the
    // given values ("iterativestart") starts; a direct solve overwrites them.
    void setStartValues(double const* values);

    // "Default" means "SolverMKL_PARDISO" for a sparse solver and "SolverMKL_LAPACK" for a dense
    // one. A direct implementation is then configured from the flags and customer parameters, so
    // set those first.
    void setSolverImpl(vxString::CString name) override;
    bool solve() override;
    void reset() override;
    double getResiduals(double* out, unsigned first, unsigned count, bool weighted) override;
    double getResiduals(double* out, unsigned const* rows, unsigned count, bool weighted) override;

    CsrMatrix const* getCsrMatrix() const { return csrMatrix.get(); }
    DenseMatrix const* getDenseMatrix() const { return denseMatrix.get(); }

  private:
    // Row count of the matrix the sparse flag names, or -1 when it or one of its arrays is missing.
    int systemRows() const;

    bool symmetric = true;
    bool positiveDefinite = false;
    bool leastSquare = true;
    bool sparse = true;
    std::unique_ptr<CsrMatrix> csrMatrix;
    std::unique_ptr<DenseMatrix> denseMatrix;
    double* rowWeights = nullptr;
    int* permutation = nullptr;
    double* rhs = nullptr;
    std::function<void()> matrixRelease;
};

class GL_EXPORT NonLinearSolver : public Solver {
  public:
    explicit NonLinearSolver(int numVariables);
    ~NonLinearSolver() override;

    // Appends a term; the solver owns it from now on. Returns the number of terms.
    int addEquation(Equation* equation);
    // All terms at once in a store, in place of addEquation: the solver owns the store from now on.
    // A solver holds either terms added one by one or a store: false (the store is dropped) when
    // terms were added already or the store is missing or empty. Set it before setSolverImpl.
    bool setEquationStore(std::unique_ptr<EquationStore> store);
    EquationStore const* getEquationStore() const { return equationStore.get(); }
    int getNumEquations() const;
    // Copies the start values; false unless count equals the number of unknowns.
    bool setInitialValues(double const* values, int count);

    // "Default" names no registered implementation, so the solver ends without one. An iterative
    // implementation is configured only when the terms and start values are already in place.
    void setSolverImpl(vxString::CString name) override;
    bool solve() override;
    // Clears customer parameters, terms and start values and restores leastSquare, iters and
    // trialiters (precision is kept). The implementation stays, detached from the freed data.
    void reset() override;
    double getResiduals(double* out, unsigned first, unsigned count, bool weighted) override;
    double getResiduals(double* out, unsigned const* rows, unsigned count, bool weighted) override;

    bool leastSquare = true;
    int iters = 20;
    int trialiters = 5;
    double precision = 0.001;
    vx::vector<Equation*> equations;

  private:
    std::unique_ptr<double[]> initialValues;
    std::unique_ptr<EquationStore> equationStore;
};

// ---------------------------------------------------------------------------------------------
// Implementation interfaces.

class GL_EXPORT SolverImpl {
  public:
    SolverImpl() = default;
    SolverImpl(SolverImpl const&) = delete;
    SolverImpl& operator=(SolverImpl const&) = delete;
    virtual ~SolverImpl();

    // Copies the map; derived classes call this first and set parametersOk only when their own
    // checks pass.
    virtual bool setParameters(SolverParameters& params);

    bool isParametersOk() const { return parametersOk; }
    // True when the key is present with the value "True".
    bool flag(char const* key) const;
    // The value of a key, or "" when absent.
    vxString::CString value(char const* key) const;

    SolverParameters parameters;
    bool parametersOk = false;
};

class GL_EXPORT DirectSolverImpl : public SolverImpl {
  public:
    // Set by the linear solver for the length of one solve (may be empty): called at most once,
    // when the implementation has read the last of the matrix, right-hand side and row weights.
    std::function<void()> inputRead;

    virtual bool solveDense(DenseMatrix* a, double* x, double const* b, double const* rowWeights,
                            int* permutation) = 0;
    virtual bool solveSparse(CsrMatrix* a, double* x, double const* b, double const* rowWeights,
                             int* permutation) = 0;
};

class GL_EXPORT IterSolverImpl : public SolverImpl {
  public:
    // Keeps the pointer (the iteration works on these values in place) and the count.
    virtual bool setInitial(double* values, int count) = 0;
    // Keeps the pointer to the caller's list of terms.
    virtual bool setEquations(vx::vector<Equation*>* equations) = 0;
    virtual bool solve() = 0;
    // Copies the unknowns to out (when not null) and returns the final error (half the sum of
    // squared residuals).
    virtual double getResult(double* out) = 0;
};

struct GL_EXPORT SolverFactory {
    virtual ~SolverFactory() = default;
    // A new implementation when `name` is the one this factory serves, else null.
    virtual SolverImpl* create(vxString::CString const& name);
};

} // namespace Gridlane
