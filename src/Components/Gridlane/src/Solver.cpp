/*
 * Selects a numerical back end by name from a process-wide registry and drives it for linear and
 * nonlinear least-squares problems. The registry must be filled before a name can be found; the
 * base class then owns the chosen implementation, the array of unknowns and the status that tells
 * whether results may be read. The linear solver wraps the caller's matrix and passes it on at
 * solve time, whereas the nonlinear one owns its terms and hands their address over when the
 * implementation is chosen. Flags and customer parameters become string pairs at that same moment,
 * so a later change reaches the back end only through another setSolverImpl. Residuals are
 * recomputed here from the matrix or terms and the stored unknowns, without asking the back end.
 */
#include "Solver.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>

#include "Equation.h"
#include "SolverDense.h"
#include "SolverNonLinear.h"
#include "SolverSparse.h"

namespace Gridlane {

// -------------------------------------------------------------------------------------------------
// Registry

vx::vector<SolverFactory*> Solver::s_lFactoryClasses;
// Parallel to s_lFactoryClasses: entry i here is the name under which factory i is looked up, so
// both lists must grow together and in the same order.
vx::vector<vxString::CString> Solver::s_lFactories;
bool Solver::s_bSolverCreated = false;

// The registry stores plain pointers to function-local statics, so nothing has to delete them.
// Until this has run, setSolverImpl finds no name and a new solver stays without an
// implementation, which makes its solve return false.
void Solver::declareSolvers() {
    if (s_bSolverCreated)
        return;
    // Factories hold no data; one of each lives as long as the library.
    static SolverMKL_LAPACK::Factory lapack;
    static SolverMKL_PARDISO::Factory pardiso;
    static SolverLMA::Factory lma;
    static SolverDoubleDogLeg::Factory doubleDogLeg;
    s_lFactoryClasses.push_back(&lapack);
    s_lFactories.push_back(SolverMKL_LAPACK::kName);
    s_lFactoryClasses.push_back(&pardiso);
    s_lFactories.push_back(SolverMKL_PARDISO::kName);
    s_lFactoryClasses.push_back(&lma);
    s_lFactories.push_back(SolverLMA::kName);
    s_lFactoryClasses.push_back(&doubleDogLeg);
    s_lFactories.push_back(SolverDoubleDogLeg::kName);
    s_bSolverCreated = true;
}

// The base factory serves no name. A null result leaves the solver without an implementation,
// since setSolverImpl has already destroyed the old one by then.
SolverImpl* SolverFactory::create(vxString::CString const&) { return nullptr; }

// -------------------------------------------------------------------------------------------------
// Solver

Solver::Solver(unsigned numVariables_)
    : results(new double[numVariables_ ? numVariables_ : 1]()), numVariables(numVariables_) {}

Solver::~Solver() { status = StatusNone; }

void Solver::setSolverImpl(vxString::CString name) {
    for (std::size_t i = 0; i < s_lFactories.size() && i < s_lFactoryClasses.size(); ++i) {
        if (s_lFactories[i] == name) {
            // The old implementation is destroyed before the new one is created, so the two never
            // hold their memory at the same time.
            implementation.reset();
            implementation.reset(s_lFactoryClasses[i]->create(name));
            return;
        }
    }
}

// Before a first solve this copies the zeros set by the constructor, or the values given to
// setStartValues.
void Solver::getResults(double* out) const {
    if (!out)
        return;
    for (unsigned i = 0; i < numVariables; ++i)
        out[i] = results[i];
}

// Replaces an earlier value of the same key. The implementation sees it at the next setSolverImpl,
// not at the next solve.
void Solver::setCustomerParameter(vxString::CString key, vxString::CString value) {
    customerParameters[key] = std::move(value);
}

vxString::CString Solver::getCustomerParameter(vxString::CString key) const {
    auto it = customerParameters.find(key);
    return it == customerParameters.end() ? vxString::CString() : it->second;
}

// -------------------------------------------------------------------------------------------------
// LinearSolver

LinearSolver::LinearSolver(unsigned numVariables_) : Solver(numVariables_) {}

LinearSolver::~LinearSolver() { reset(); }

bool LinearSolver::setupMatrix(int rows, int cols, int nnz, double* values, double* rhs_, int* columns, int* rowIndex,
                               bool zeroBased, double* rowWeights_, int* permutation_) {
    // The sign is tested before the cast because -1 would turn into 4294967295 as an unsigned
    // number.
    if (!values || !rhs_ || cols < 0 || static_cast<unsigned>(cols) != numVariables)
        return false;
    if (sparse) {
        // The product is formed in 64 bits: 50000 rows by 50000 columns give 2500000000, which no
        // longer fits a 32-bit int.
        if (!columns || !rowIndex)
            return false;
    } else if (static_cast<std::int64_t>(nnz) != static_cast<std::int64_t>(rows) * cols) {
        return false;
    }
    // Must come before the new pointers are stored, since it also clears the right-hand side. The
    // refusals above return earlier and so keep the previous system intact.
    resetMatrix();
    if (sparse) {
        csrMatrix = std::make_unique<CsrMatrix>();
        csrMatrix->rows = rows;
        csrMatrix->cols = cols;
        csrMatrix->nnz = nnz;
        csrMatrix->values = values;
        csrMatrix->columns = columns;
        csrMatrix->rowIndex = rowIndex;
        csrMatrix->indexBase = zeroBased ? 0 : 1;
    } else {
        denseMatrix = std::make_unique<DenseMatrix>();
        denseMatrix->rows = rows;
        denseMatrix->cols = cols;
        denseMatrix->values = values;
    }
    rhs = rhs_;
    rowWeights = rowWeights_;
    permutation = permutation_;
    status = StatusReady;
    return true;
}

void LinearSolver::resetMatrix() {
    // Both records go, whichever kind the sparse flag names now: a record left from before the
    // flag changed would otherwise pair stale caller arrays with the next right-hand side.
    csrMatrix.reset();
    denseMatrix.reset();
    rhs = nullptr;
}

// With an unregistered name the base call changes nothing, and the implementation already present
// is configured afresh with the current flags.
void LinearSolver::setSolverImpl(vxString::CString name) {
    if (name == "Default")
        name = sparse ? SolverMKL_PARDISO::kName : SolverMKL_LAPACK::kName;
    Solver::setSolverImpl(name);
    // The cast also yields null when there is no implementation or when it is an iterative one;
    // such an object gets no parameters here.
    auto* direct = dynamic_cast<DirectSolverImpl*>(implementation.get());
    if (!direct)
        return;
    // Only flags that are on are written, because an absent key reads as off.
    SolverParameters params;
    if (symmetric)
        params["symmetric"] = "True";
    if (positiveDefinite)
        params["positivedefinite"] = "True";
    if (leastSquare)
        params["leastsquare"] = "True";
    if (sparse)
        params["sparse"] = "True";
    // Copied last so that customer parameters win: a stored "symmetric" of "False" overrides the
    // flag set above.
    for (auto const& [key, value] : customerParameters)
        params[key] = value;
    // A refused map shows later as a failing solve.
    direct->setParameters(params);
}

// The status does not change. After a successful solve this overwrites the solution, and
// getResiduals would then measure the new values.
void LinearSolver::setStartValues(double const* values) {
    if (values)
        std::copy(values, values + numVariables, results.get());
}

// The sparse flag decides at this moment which record is passed on, so it must still have the
// value it had in setupMatrix.
bool LinearSolver::solve() {
    if (status == StatusNone)
        return false;
    auto* direct = dynamic_cast<DirectSolverImpl*>(implementation.get());
    if (!direct)
        return false;
    bool released = false;
    // The callback refers to a local variable of this call, which is why it is removed again right
    // after the solve. The flag makes a second report from the implementation harmless to the
    // caller's release function.
    if (matrixRelease)
        direct->inputRead = [this, &released] {
            if (released)
                return;
            released = true;
            matrixRelease();
        };
    bool ok = sparse ? direct->solveSparse(csrMatrix.get(), results.get(), rhs, rowWeights, permutation)
                     : direct->solveDense(denseMatrix.get(), results.get(), rhs, rowWeights, permutation);
    direct->inputRead = nullptr;
    if (released) {
        // The caller's arrays may be gone: nothing may read them any more.
        resetMatrix();
        rowWeights = nullptr;
        // With the matrix gone, a failed solve falls back to StatusNone, and solve refuses to run
        // until setupMatrix supplies a new system.
        status = ok ? StatusSolved : StatusNone;
        return ok;
    }
    // Here the arrays are still wrapped, so a failure returns to StatusReady and the same system
    // can be tried again.
    status = ok ? StatusSolved : StatusReady;
    return ok;
}

// Restores the default flags but keeps the implementation, which still holds the parameters it was
// last given. The caller's arrays are only forgotten, not freed.
void LinearSolver::reset() {
    resetMatrix();
    matrixRelease = nullptr;
    rowWeights = nullptr;
    permutation = nullptr;
    customerParameters.clear();
    symmetric = true;
    positiveDefinite = false;
    leastSquare = true;
    sparse = true;
    status = StatusNone;
}

// Because the current sparse flag picks the record, switching it after setupMatrix gives -1, and
// the residual methods then refuse instead of reading a missing matrix.
int LinearSolver::systemRows() const {
    if (sparse) {
        if (!csrMatrix || !csrMatrix->hasArrays())
            return -1;
        return csrMatrix->rows;
    }
    if (!denseMatrix || !denseMatrix->values)
        return -1;
    return denseMatrix->rows;
}

// Recomputes Ax - b for the listed rows. The right-hand side is checked as well as the status,
// because a released matrix leaves the status at StatusSolved with no system to compare against.
double LinearSolver::getResiduals(double* out, unsigned const* rows, unsigned count, bool weighted) {
    if (!out || !rows || status < StatusSolved || !rhs)
        return -1.0;
    int const systemRowCount = systemRows();
    if (systemRowCount < 0 || count > static_cast<unsigned>(systemRowCount))
        return -1.0;
    // Every listed row must lie inside the system; nothing is written otherwise.
    for (unsigned i = 0; i < count; ++i)
        if (rows[i] >= static_cast<unsigned>(systemRowCount))
            return -1.0;

    double const* x = results.get();
    double sum = 0.0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned const row = rows[i];
        double product = 0.0;
        if (sparse) {
            CsrMatrix const& a = *csrMatrix;
            // Subtracting the index base lets one loop serve both numberings: with base 1, row
            // bounds 4 and 6 visit entries 3 and 4.
            for (int k = a.rowIndex[row] - a.indexBase; k < a.rowIndex[row + 1] - a.indexBase; ++k)
                product += a.values[k] * x[a.columns[k] - a.indexBase];
        } else {
            DenseMatrix const& a = *denseMatrix;
            double const* line = a.values + static_cast<std::size_t>(row) * a.cols;
            for (int j = 0; j < a.cols; ++j)
                product += line[j] * x[j];
        }
        double difference = product - rhs[row];
        if (weighted && rowWeights)
            difference *= rowWeights[row];
        out[i] = difference * difference;
        // The sum includes the row weights in both modes; only the values in out differ. For a
        // difference of 3 and a weight of 2, the weighted call writes 36 and adds 36, the
        // unweighted call writes 9 and still adds 4 * 9 = 36.
        if (weighted || !rowWeights)
            sum += out[i];
        else
            sum += rowWeights[row] * rowWeights[row] * out[i];
    }
    return sum;
}

double LinearSolver::getResiduals(double* out, unsigned first, unsigned count, bool weighted) {
    if (!out || status < StatusSolved)
        return -1.0;
    int const systemRowCount = systemRows();
    // Added in 64 bits, since first = 4294967295 with count = 1 would wrap to 0 in 32 bits and
    // pass the test.
    if (systemRowCount < 0 || std::uint64_t(first) + count > std::uint64_t(systemRowCount))
        return -1.0;
    std::unique_ptr<unsigned[]> list(new unsigned[count ? count : 1]);
    // Expands the range into a row list for the other overload: first 5 and count 3 become 5, 6,
    // 7.
    std::iota(list.get(), list.get() + count, first);
    return getResiduals(out, static_cast<unsigned const*>(list.get()), count, weighted);
}

// -------------------------------------------------------------------------------------------------
// NonLinearSolver

NonLinearSolver::NonLinearSolver(int numVariables_) : Solver(numVariables_ > 0 ? unsigned(numVariables_) : 0u) {}

NonLinearSolver::~NonLinearSolver() { reset(); }

// The new term's index, as getResiduals expects it, is the returned count minus one.
int NonLinearSolver::addEquation(Equation* equation) {
    equations.push_back(equation);
    return static_cast<int>(equations.size());
}

// The size limit keeps getNumEquations, which returns an int, exact.
bool NonLinearSolver::setEquationStore(std::unique_ptr<EquationStore> store) {
    if (!store || store->size() == 0 || !equations.empty() || store->size() > std::size_t(INT_MAX))
        return false;
    equationStore = std::move(store);
    return true;
}

int NonLinearSolver::getNumEquations() const {
    return static_cast<int>(equationStore ? equationStore->size() : equations.size());
}

bool NonLinearSolver::setInitialValues(double const* values, int count) {
    if (!values || count < 0 || static_cast<unsigned>(count) != numVariables)
        return false;
    // Allocated once: an implementation configured earlier keeps pointing at the same array.
    if (!initialValues)
        initialValues.reset(new double[numVariables ? numVariables : 1]);
    std::copy(values, values + count, initialValues.get());
    return true;
}

// The implementation receives pointers into this solver, so terms and start values must be in
// place first. If either is missing it gets no parameters either, and setSolverImpl has to be
// called again.
void NonLinearSolver::setSolverImpl(vxString::CString name) {
    if (name == "Default")
        name = "SolverMKL_NLTR";
    Solver::setSolverImpl(name);
    auto* iterative = dynamic_cast<IterSolverImpl*>(implementation.get());
    if (!iterative)
        return;
    SolverParameters params;
    if (leastSquare)
        params["leastsquare"] = "True";
    params["iters"] = vxString::CString::format("%d", iters);
    params["trialiters"] = vxString::CString::format("%d", trialiters);
    // Six significant digits survive this format: 0.00012345678 arrives as 0.000123457.
    params["precision"] = vxString::CString::format("%g", precision);
    for (auto const& [key, value] : customerParameters)
        params[key] = value;
    if (initialValues && (!equations.empty() || equationStore)) {
        iterative->setInitial(initialValues.get(), static_cast<int>(numVariables));
        auto* leastSquares = dynamic_cast<NonLinearLeastSquaresImpl*>(iterative);
        if (equationStore && leastSquares)
            leastSquares->setEquationStore(equationStore.get());
        else
            iterative->setEquations(&equations);
        iterative->setParameters(params);
    }
}

bool NonLinearSolver::solve() {
    // There must be strictly more terms than unknowns: 3 unknowns need at least 4 terms. The last
    // test catches terms added one by one after a store was set, which addEquation does not
    // refuse.
    if (!initialValues || std::size_t(getNumEquations()) <= numVariables || (equationStore && !equations.empty()))
        return false;
    status = StatusReady;
    // The list of terms is complete: its spare room goes before the solve makes its own arrays.
    equations.shrink_to_fit();
    auto* iterative = dynamic_cast<IterSolverImpl*>(implementation.get());
    // A failure from here on leaves StatusReady, so getResiduals refuses even if an earlier solve
    // had succeeded.
    if (!iterative || !iterative->solve())
        return false;
    iterative->getResult(results.get());
    status = StatusSolved;
    return true;
}

void NonLinearSolver::reset() {
    customerParameters.clear();
    leastSquare = true;
    iters = 20;
    trialiters = 5;
    // The implementation stays but must not keep pointing at the values and terms freed here.
    if (auto* iterative = dynamic_cast<IterSolverImpl*>(implementation.get())) {
        // Detaching comes before the arrays and terms are freed below; otherwise the surviving
        // implementation would hold dangling pointers.
        iterative->setInitial(nullptr, 0);
        iterative->setEquations(nullptr);
    }
    initialValues.reset();
    for (Equation* e : equations)
        delete e;
    equations.clear();
    equationStore.reset();
    status = StatusNone;
}

// The view over both kinds of storage lets the checks and the weighted branch ignore whether terms
// came singly or in a store. All indices are checked before out is touched.
double NonLinearSolver::getResiduals(double* out, unsigned const* rows, unsigned count, bool weighted) {
    EquationTerms const terms(&equations, equationStore.get());
    if (!out || !rows || count > terms.size() || status < StatusSolved)
        return -1.0;
    // Every listed term must exist and read only unknowns of this solver.
    for (unsigned i = 0; i < count; ++i)
        if (!terms.readsWithin(rows[i], numVariables))
            return -1.0;
    double sum = 0.0;
    for (unsigned i = 0; i < count; ++i) {
        if (weighted) {
            double r = terms.getResidual(rows[i], results.get());
            out[i] = r * r;
            sum += out[i];
        } else if (equationStore) {
            double const w = equationStore->getWeight(rows[i]);
            double r = equationStore->getResidual(rows[i], results.get(), true);
            out[i] = r * r;
            sum += r * r * w * w;
        } else {
            // The term's own weight is set to 1 to obtain the plain residual and then put back.
            // The sum still gets the squared weight, as in the linear solver: out holds r * r
            // while the sum grows by r * r * w * w.
            Equation* e = equations[rows[i]];
            double const w = e->weight;
            e->weight = 1.0;
            double r = e->getResidual(results.get());
            e->weight = w;
            out[i] = r * r;
            sum += r * r * w * w;
        }
    }
    return sum;
}

double NonLinearSolver::getResiduals(double* out, unsigned first, unsigned count, bool weighted) {
    if (!out || status < StatusSolved || std::uint64_t(first) + count > std::uint64_t(getNumEquations()))
        return -1.0;
    std::unique_ptr<unsigned[]> list(new unsigned[count ? count : 1]);
    std::iota(list.get(), list.get() + count, first);
    return getResiduals(out, static_cast<unsigned const*>(list.get()), count, weighted);
}

// -------------------------------------------------------------------------------------------------
// Implementation bases

SolverImpl::~SolverImpl() { parameters.clear(); }

// Replaces the whole map, so options from an earlier configuration do not linger. It leaves
// parametersOk alone; returning true here does not mean that the options were checked.
bool SolverImpl::setParameters(SolverParameters& params) {
    parameters = params;
    return true;
}

bool SolverImpl::flag(char const* key) const {
    auto it = parameters.find(key);
    return it != parameters.end() && it->second == "True";
}

// A key stored with an empty value cannot be told from an absent one.
vxString::CString SolverImpl::value(char const* key) const {
    auto it = parameters.find(key);
    return it == parameters.end() ? vxString::CString() : it->second;
}

} // namespace Gridlane
