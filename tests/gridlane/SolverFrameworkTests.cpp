// The solver framework: flags, matrix set-up, the registry, parameter maps, status and residuals.

#include <gtest/gtest.h>

#include <climits>
#include <type_traits>
#include <vector>

#include "Equation.h"
#include "Solver.h"
#include "SolverDense.h"
#include "SolverNonLinear.h"
#include "SolverSparse.h"

using namespace Gridlane;

namespace {

// The lists of factories are static members of Solver, shared by the whole process. Declaring them
// in SetUp lets a test that picks an implementation by name run alone or in any order; repeating
// the call is harmless, as DeclareSolversRegistersEachFactoryOnce checks.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { Solver::declareSolvers(); }
};

// r = weight * (coefficient . x - target), linear in the listed unknowns.
class AffineTerm : public Equation {
  public:
    // The two vectors run in parallel: coefficient k belongs to the unknown whose index in x is
    // v[k].
    AffineTerm(vx::vector<double> const& c, vx::vector<int> const& v, double w, double target_)
        : Equation(c, v, w), target(target_) {}
    int getType() const override { return 100; }
    int getNumVariables() const override { return int(variables.size()); }
    // The sum starts at -target and the weight is applied last, so the value returned is already
    // weighted. With coefficients (1, 1), weight 3 and target 3 at x = (0, 0) the sum is -3 and
    // the result is -9.
    double getResidual(double const* x) const override {
        double s = -target;
        for (std::size_t k = 0; k < variables.size(); ++k)
            s += coefficients[k] * x[variables[k]];
        return s * weight;
    }
    // The term is linear, so the point is ignored and the gradient is constant. Entries are
    // appended without clearing the vectors, one per listed unknown, which is the count that
    // JacobianNonZero adds up over the terms.
    void getGradient(double const*, vx::vector<double>& values, vx::vector<int>& indices) const override {
        for (std::size_t k = 0; k < variables.size(); ++k) {
            // The derivative carries the same weight as getResidual; without it the gradient would
            // not match the residual.
            values.push_back(coefficients[k] * weight);
            indices.push_back(variables[k]);
        }
    }
    double target;
};

} // namespace

// These are checked while compiling, so a solver that became copyable would stop the build instead
// of failing a test.
static_assert(!std::is_copy_constructible_v<LinearSolver> && !std::is_copy_assignable_v<LinearSolver>);
static_assert(!std::is_copy_constructible_v<NonLinearSolver> && !std::is_copy_assignable_v<NonLinearSolver>);
static_assert(!std::is_copy_constructible_v<Solver>);

TEST(LinearSolver, FreshSolverDefaultsAndFlagRules) {
    LinearSolver s(3);
    EXPECT_TRUE(s.isSymmetric());
    EXPECT_FALSE(s.isPositiveDefinite());
    EXPECT_TRUE(s.isLeastSquare());
    EXPECT_TRUE(s.isSparse());
    EXPECT_EQ(s.getStatus(), Solver::StatusNone);
    EXPECT_EQ(s.getNumVariables(), 3u);
    EXPECT_EQ(s.getSolverImpl(), nullptr);

    // Least squares implies a symmetric matrix: while it is on, a false set here does not show.
    // The second pair sets false again and then turns least squares off, and only then does false
    // come through. The third pair shows that symmetric can also hold without least squares.
    s.setSymmetric(false);
    s.setLeastSquare(true);
    EXPECT_TRUE(s.isSymmetric());
    s.setSymmetric(false);
    s.setLeastSquare(false);
    EXPECT_FALSE(s.isSymmetric());
    s.setSymmetric(true);
    s.setLeastSquare(false);
    EXPECT_TRUE(s.isSymmetric());
}

TEST_F(RegistryTest, DeclareSolversRegistersEachFactoryOnce) {
    // SetUp has made one call already, so these are the second and third. The names are compared
    // as an ordered list, so both a duplicate and a changed registration order would fail.
    Solver::declareSolvers();
    Solver::declareSolvers();
    std::vector<std::string> names;
    for (auto const& n : Solver::s_lFactories)
        names.push_back(n.str());
    EXPECT_EQ(names, (std::vector<std::string>{"SolverMKL_LAPACK", "SolverMKL_PARDISO", "SolverLMA", "SolverDoubleDogLeg"}));
    EXPECT_EQ(Solver::s_lFactoryClasses.size(), 4u);
    EXPECT_TRUE(Solver::s_bSolverCreated);
    // Each factory serves only its own name.
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j) {
            // A factory answers a foreign name with null. Over the 16 pairs just the four with i
            // == j give an object, and the unique_ptr frees it.
            std::unique_ptr<SolverImpl> impl(Solver::s_lFactoryClasses[i]->create(Solver::s_lFactories[j]));
            EXPECT_EQ(impl != nullptr, i == j);
        }
}

TEST(LinearSolver, SetupMatrixRefusesWhatDoesNotFit) {
    // Three rows by two unknowns with all six entries stored. The entries of row k run from
    // rowIndex[k] up to rowIndex[k + 1], so row 1 has entries 2 and 3.
    std::vector<double> values(6, 1.0), rhs(3, 1.0);
    std::vector<int> columns{0, 1, 0, 1, 0, 1}, rowIndex{0, 2, 4, 6};
    struct Case {
        char const* what;
        bool sparse;
        int cols;
        int nnz;
        bool withValues, withRhs, withColumns, withRowIndex;
    };
    // Each row breaks one condition and keeps the others valid, so a refusal points at that
    // condition. In the last one a dense 3 x 2 matrix needs 6 values but 5 are announced.
    Case const refused[] = {
        {"columns other than unknowns", true, 3, 6, true, true, true, true},
        {"no right-hand side", true, 2, 6, true, false, true, true},
        {"no values", true, 2, 6, false, true, true, true},
        {"sparse without row starts", true, 2, 6, true, true, true, false},
        {"sparse without columns", true, 2, 6, true, true, false, true},
        {"dense count other than rows x cols", false, 2, 5, true, true, true, true},
    };
    for (Case const& c : refused) {
        // A fresh solver per case shows that a refused set-up leaves the status where it started.
        LinearSolver s(2);
        s.setSparse(c.sparse);
        EXPECT_FALSE(s.setupMatrix(3, c.cols, c.nnz, c.withValues ? values.data() : nullptr,
                                   c.withRhs ? rhs.data() : nullptr, c.withColumns ? columns.data() : nullptr,
                                   c.withRowIndex ? rowIndex.data() : nullptr, true, nullptr, nullptr))
            << c.what;
        EXPECT_EQ(s.getStatus(), Solver::StatusNone) << c.what;
    }
    // Passing false as the eighth argument is recorded as index base 1. Just the set-up is
    // examined here; nothing is solved.
    LinearSolver sparse(2);
    EXPECT_TRUE(sparse.setupMatrix(3, 2, 6, values.data(), rhs.data(), columns.data(), rowIndex.data(), false, nullptr,
                                   nullptr));
    EXPECT_EQ(sparse.getStatus(), Solver::StatusReady);
    ASSERT_NE(sparse.getCsrMatrix(), nullptr);
    EXPECT_EQ(sparse.getCsrMatrix()->indexBase, 1);
    EXPECT_EQ(sparse.getCsrMatrix()->values, values.data()); // wrapped, not copied
    LinearSolver dense(2);
    dense.setSparse(false);
    // A dense matrix has no use for column indices or row starts, so null is accepted for both.
    EXPECT_TRUE(dense.setupMatrix(3, 2, 6, values.data(), rhs.data(), nullptr, nullptr, true, nullptr, nullptr));
    EXPECT_NE(dense.getDenseMatrix(), nullptr);
}

TEST_F(RegistryTest, ImplementationChoiceByName) {
    // "Default" is resolved through the sparse flag, so setSparse has to come before
    // setSolverImpl: sparse leads to PARDISO, dense to LAPACK.
    LinearSolver sparse(2);
    sparse.setSolverImpl("Default");
    EXPECT_NE(dynamic_cast<SolverMKL_PARDISO*>(sparse.getSolverImpl()), nullptr);
    LinearSolver dense(2);
    dense.setSparse(false);
    dense.setSolverImpl("Default");
    EXPECT_NE(dynamic_cast<SolverMKL_LAPACK*>(dense.getSolverImpl()), nullptr);

    // An unknown name keeps the implementation already chosen, the very same object. An explicit
    // known name wins over the flag, so the dense solver can be given the sparse implementation.
    SolverImpl* before = dense.getSolverImpl();
    dense.setSolverImpl("NoSuchSolver");
    EXPECT_EQ(dense.getSolverImpl(), before);
    dense.setSolverImpl("SolverMKL_PARDISO");
    EXPECT_NE(dynamic_cast<SolverMKL_PARDISO*>(dense.getSolverImpl()), nullptr);

    // With no earlier choice to keep, an unknown name leaves the pointer null.
    LinearSolver fresh(2);
    fresh.setSolverImpl("NoSuchSolver");
    EXPECT_EQ(fresh.getSolverImpl(), nullptr);
}

TEST_F(RegistryTest, ParameterMapFromFlagsAndCustomerParameters) {
    LinearSolver s(2);
    // The implementation receives its parameters when it is chosen, so flags and customer values
    // are set before setSolverImpl.
    s.setPositiveDefinite(true);
    EXPECT_EQ(s.getCustomerParameter("permvectorusage").str(), "");
    s.setCustomerParameter("permvectorusage", "2");
    // A second value for the same key replaces the first one; "1" is what must arrive.
    s.setCustomerParameter("permvectorusage", "1");
    s.setCustomerParameter("unused", "x");
    EXPECT_EQ(s.getCustomerParameter("permvectorusage").str(), "1");
    s.setSolverImpl("SolverMKL_PARDISO");
    auto* impl = dynamic_cast<SolverMKL_PARDISO*>(s.getSolverImpl());
    ASSERT_NE(impl, nullptr);
    // The four flags come as "True" texts and the customer entries are added to them. Keys that
    // mean nothing to the implementation, such as "unused", are passed on as well.
    SolverParameters const expected = {{"symmetric", "True"}, {"positivedefinite", "True"}, {"leastsquare", "True"},
                                       {"sparse", "True"},    {"permvectorusage", "1"},     {"unused", "x"}};
    EXPECT_EQ(impl->parameters, expected); // the asked-for absent key was not inserted
    // The text "1" has been turned into a number in the implementation's own control array.
    EXPECT_EQ(impl->iparm[SolverMKL_PARDISO::kIparmPermUsage], 1);

    // A customer value replaces the framework's: anything but "True" is off.
    LinearSolver t(2);
    // Least squares is off and the symmetric flag stays at its default of true, so the lower-case
    // customer text is the one thing that can switch symmetry off.
    t.setLeastSquare(false);
    t.setCustomerParameter("symmetric", "true");
    t.setSolverImpl("SolverMKL_PARDISO");
    auto* nonsymmetric = dynamic_cast<SolverMKL_PARDISO*>(t.getSolverImpl());
    ASSERT_NE(nonsymmetric, nullptr);
    // The override reaches just the map handed to the implementation; the solver's own flag keeps
    // its value.
    EXPECT_TRUE(t.isSymmetric());
    EXPECT_FALSE(nonsymmetric->symmetricMode);
    EXPECT_EQ(nonsymmetric->mtype, 11);
}

TEST_F(RegistryTest, StatusThroughSolveAndReset) {
    std::vector<double> values{2, 1, 1, 3}, rhs{3, 4};
    std::vector<int> columns{0, 1, 0, 1}, rowIndex{0, 2, 4};
    LinearSolver s(2);
    double out[2];
    // Without a matrix there is nothing to solve. The residual call reports failure as -1, a value
    // that no sum of squares can take.
    EXPECT_FALSE(s.solve());
    EXPECT_EQ(s.getResiduals(out, 0u, 2u, false), -1.0);
    // Least squares goes off as well, since it would otherwise force symmetry. What remains is the
    // plain system 2x + y = 3, x + 3y = 4 with solution (1, 1).
    s.setLeastSquare(false);
    s.setSymmetric(false);
    ASSERT_TRUE(s.setupMatrix(2, 2, 4, values.data(), rhs.data(), columns.data(), rowIndex.data(), true, nullptr, nullptr));
    EXPECT_FALSE(s.solve()); // no implementation yet
    EXPECT_EQ(s.getResiduals(out, 0u, 2u, false), -1.0);
    s.setSolverImpl("SolverMKL_PARDISO");
    ASSERT_TRUE(s.solve());
    EXPECT_EQ(s.getStatus(), Solver::StatusSolved);
    s.getResults(out);
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    EXPECT_NEAR(out[1], 1.0, 1e-12);
    // A null destination has to be tolerated; the check is that the call returns.
    s.getResults(nullptr);

    // A failed solve leaves the status at ready.
    values[3] = 0.5; // singular: rows (2, 1) and (1, 0.5)
    EXPECT_FALSE(s.solve());
    EXPECT_EQ(s.getStatus(), Solver::StatusReady);

    // reset() drops the matrix, the customer parameters and the status and puts both flags back to
    // true, but keeps the implementation object. The last solve therefore fails for want of a
    // matrix, not of an implementation.
    SolverImpl* impl = s.getSolverImpl();
    s.setCustomerParameter("k", "v");
    s.reset();
    EXPECT_EQ(s.getStatus(), Solver::StatusNone);
    EXPECT_TRUE(s.isLeastSquare());
    EXPECT_TRUE(s.isSymmetric());
    EXPECT_EQ(s.getCustomerParameter("k").str(), "");
    EXPECT_EQ(s.getSolverImpl(), impl);
    EXPECT_EQ(s.getCsrMatrix(), nullptr);
    EXPECT_FALSE(s.solve());
}

TEST_F(RegistryTest, MatrixOfTheOtherKindDoesNotOutliveANewSetup) {
    std::vector<double> values{1, 1}, rhs{1, 1};
    std::vector<int> columns{0, 0}, rowIndex{0, 1, 2};
    LinearSolver s(1);
    ASSERT_TRUE(s.setupMatrix(2, 1, 2, values.data(), rhs.data(), columns.data(), rowIndex.data(), true, nullptr, nullptr));
    // The dense set-up must drop the sparse matrix made before it. If that one stayed, turning the
    // sparse flag back on would let solve() run on outdated data; with it gone, solve() has to
    // refuse.
    s.setSparse(false);
    ASSERT_TRUE(s.setupMatrix(2, 1, 2, values.data(), rhs.data(), nullptr, nullptr, true, nullptr, nullptr));
    EXPECT_EQ(s.getCsrMatrix(), nullptr);
    s.setSparse(true);
    s.setSolverImpl("SolverMKL_PARDISO");
    EXPECT_FALSE(s.solve());
}

// Dense 2 x 1 least-squares system x = 0, x = 2: solution 1, residuals (1, -1).
class WeightedResiduals : public RegistryTest {
  protected:
    // The override replaces the base SetUp, so the registry has to be declared by an explicit
    // call. A failed ASSERT in here keeps the test body from running.
    void SetUp() override {
        RegistryTest::SetUp();
        solver.setSparse(false);
        ASSERT_TRUE(solver.setupMatrix(2, 1, 2, values, rhs, nullptr, nullptr, true, weights, nullptr));
        solver.setSolverImpl("SolverMKL_LAPACK");
        ASSERT_TRUE(solver.solve());
    }
    // The arrays are members, so they live as long as the solver that was given pointers to them;
    // declared before it, they are destroyed after it.
    double values[2] = {1, 1};
    double rhs[2] = {0, 2};
    double weights[2] = {2, 3};
    LinearSolver solver{1};
};

TEST_F(WeightedResiduals, ListAndRangeForms) {
    unsigned const rows[] = {0, 1};
    double out[2];
    // The sum is weighted in both forms: (2 * 1)^2 + (3 * -1)^2 = 4 + 9 = 13. The last argument
    // decides just what goes into out, the plain squares 1 and 1 or the weighted 4 and 9. The
    // plain squares also show that the weights did not move the solution away from 1.
    EXPECT_DOUBLE_EQ(solver.getResiduals(out, rows, 2, false), 13.0);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[1], 1.0);
    EXPECT_DOUBLE_EQ(solver.getResiduals(out, rows, 2, true), 13.0);
    EXPECT_DOUBLE_EQ(out[0], 4.0);
    EXPECT_DOUBLE_EQ(out[1], 9.0);
    // The range form takes a first row and a count, so this is row 1 alone. A count of zero is
    // valid and sums to 0; it is not the -1 of an error.
    EXPECT_DOUBLE_EQ(solver.getResiduals(out, 1u, 1u, true), 9.0);
    EXPECT_DOUBLE_EQ(solver.getResiduals(out, 0u, 0u, true), 0.0);
    EXPECT_EQ(solver.getResiduals(nullptr, rows, 2, true), -1.0);
    EXPECT_EQ(solver.getResiduals(out, static_cast<unsigned const*>(nullptr), 2, true), -1.0);
    // A count above the number of rows is refused, and this must happen before the list is read,
    // as it has just two entries.
    EXPECT_EQ(solver.getResiduals(out, rows, 3, true), -1.0);
}

TEST_F(WeightedResiduals, RowsOutsideTheSystemAreRejected) {
    // The marker -5 shows whether anything was written. Row 0 in the first list is valid, so the
    // whole list has to be checked before the first result is stored.
    double out[2] = {-5, -5};
    unsigned const outside[] = {0, 2};
    // Converted to int this row becomes -1, which a signed comparison with the row count would let
    // through.
    unsigned const huge[] = {UINT_MAX};
    EXPECT_EQ(solver.getResiduals(out, outside, 2, false), -1.0);
    EXPECT_EQ(solver.getResiduals(out, huge, 1, false), -1.0);
    EXPECT_EQ(solver.getResiduals(out, 1u, 2u, false), -1.0);
    // In unsigned arithmetic UINT_MAX + 2 wraps round to 1, so a check of first + count against 2
    // would accept this range.
    EXPECT_EQ(solver.getResiduals(out, UINT_MAX, 2u, false), -1.0);
    EXPECT_EQ(out[0], -5.0);
    EXPECT_EQ(out[1], -5.0);
}

// ---------------------------------------------------------------------------------------------

namespace {

// x0 = 1, x1 = 2, x0 + x1 = 3 with weights 1, 2, 3: consistent, solution (1, 2).
void addConsistentTerms(NonLinearSolver& s) {
    s.addEquation(new AffineTerm({1}, {0}, 1.0, 1.0));
    s.addEquation(new AffineTerm({1}, {1}, 2.0, 2.0));
    s.addEquation(new AffineTerm({1, 1}, {0, 1}, 3.0, 3.0));
    s.setCustomerParameter("JacobianNonZero", "4");
}

} // namespace

TEST_F(RegistryTest, NonLinearSolverProtocol) {
    double const start[] = {0, 0};
    {
        NonLinearSolver s(2);
        addConsistentTerms(s);
        // The number of start values has to equal the number of unknowns.
        EXPECT_FALSE(s.setInitialValues(start, 3));
        ASSERT_TRUE(s.setInitialValues(start, 2));
        // The precision is passed on as a text when the implementation is chosen, so it has to be
        // set first.
        s.precision = 1e-12;
        s.setSolverImpl("SolverLMA");
        auto* impl = dynamic_cast<SolverLMA*>(s.getSolverImpl());
        ASSERT_NE(impl, nullptr);
        EXPECT_EQ(impl->parameters.at("iters").str(), "20");
        EXPECT_EQ(impl->parameters.at("trialiters").str(), "5");
        EXPECT_EQ(impl->parameters.at("precision").str(), "1e-12");
        EXPECT_EQ(impl->parameters.at("leastsquare").str(), "True");
        ASSERT_TRUE(s.solve());
        EXPECT_EQ(s.getStatus(), Solver::StatusSolved);
        double x[2];
        s.getResults(x);
        EXPECT_NEAR(x[0], 1.0, 1e-9);
        EXPECT_NEAR(x[1], 2.0, 1e-9);
    }
    {
        // As many terms as unknowns: refused before the implementation runs.
        NonLinearSolver s(2);
        s.addEquation(new AffineTerm({1}, {0}, 1.0, 1.0));
        s.addEquation(new AffineTerm({1}, {1}, 1.0, 2.0));
        // Start values and implementation are both supplied, which leaves the number of terms as
        // the reason for the refusal.
        s.setInitialValues(start, 2);
        s.setSolverImpl("SolverLMA");
        EXPECT_FALSE(s.solve());
        EXPECT_EQ(s.getStatus(), Solver::StatusNone);
    }
    {
        NonLinearSolver s(2);
        addConsistentTerms(s);
        s.setInitialValues(start, 2);
        // For this solver "Default" selects nothing. Terms and start values are complete, so the
        // status gets to ready, and solve() fails just for lack of an implementation.
        s.setSolverImpl("Default");
        EXPECT_EQ(s.getSolverImpl(), nullptr);
        EXPECT_FALSE(s.solve());
        EXPECT_EQ(s.getStatus(), Solver::StatusReady);
    }
    {
        // Implementation chosen before the terms: it stays unconfigured.
        NonLinearSolver s(2);
        s.setSolverImpl("SolverDoubleDogLeg");
        addConsistentTerms(s);
        s.setInitialValues(start, 2);
        EXPECT_FALSE(s.solve());
    }
}

TEST_F(RegistryTest, NonLinearResetDetachesTheImplementation) {
    double const start[] = {0, 0};
    NonLinearSolver s(2);
    s.precision = 1e-12;
    addConsistentTerms(s);
    s.setInitialValues(start, 2);
    s.setSolverImpl("SolverLMA");
    ASSERT_TRUE(s.solve());
    // A changed value shows that reset() restores iters to 20, whereas the precision set above
    // survives.
    s.iters = 3;
    s.reset();
    EXPECT_EQ(s.iters, 20);
    EXPECT_EQ(s.precision, 1e-12);
    EXPECT_EQ(s.getNumEquations(), 0);
    EXPECT_EQ(s.getStatus(), Solver::StatusNone);
    // Terms and values again, without choosing the implementation again: it must not run on the
    // freed data.
    addConsistentTerms(s);
    s.setInitialValues(start, 2);
    EXPECT_FALSE(s.solve());
    // Choosing the implementation again connects it to the new terms, after which the same solver
    // works.
    s.setSolverImpl("SolverLMA");
    EXPECT_TRUE(s.solve());
}

TEST_F(RegistryTest, NonLinearResidualsWithWeights) {
    double const start[] = {0, 0};
    NonLinearSolver s(2);
    addConsistentTerms(s);
    // The added term touches one more unknown, so the non-zero count rises from 4 to 5.
    s.addEquation(new AffineTerm({1}, {0}, 2.0, 2.0)); // x0 = 2, weight 2: inconsistent with x0 = 1
    s.setCustomerParameter("JacobianNonZero", "5");
    s.setInitialValues(start, 2);
    s.precision = 1e-12;
    s.setSolverImpl("SolverDoubleDogLeg");
    ASSERT_TRUE(s.solve());
    double x[2];
    s.getResults(x);
    unsigned const rows[] = {0, 3};
    double out[2];
    // The unweighted residuals are computed from the solution found, so the test needs no fixed
    // value for the compromise between the two terms on x0.
    double const r0 = x[0] - 1.0, r3 = x[0] - 2.0;
    // Term 0 has weight 1 and term 3 weight 2, which enters squared as 4. The sum is weighted
    // whatever the flag says; the flag changes the stored squares.
    EXPECT_NEAR(s.getResiduals(out, rows, 2, false), r0 * r0 + 4 * r3 * r3, 1e-12);
    EXPECT_NEAR(out[1], r3 * r3, 1e-12);
    EXPECT_NEAR(s.getResiduals(out, rows, 2, true), r0 * r0 + 4 * r3 * r3, 1e-12);
    EXPECT_NEAR(out[1], 4 * r3 * r3, 1e-12);
    double const rangeSum = s.getResiduals(out, 2u, 2u, true);
    EXPECT_NEAR(rangeSum, out[0] + out[1], 1e-12);

    // With four terms the last row is 3. The list names row 4, the range starting at 3 reaches it,
    // and a count of 5 exceeds the number of terms.
    unsigned const outside[] = {0, 4};
    EXPECT_EQ(s.getResiduals(out, outside, 2, true), -1.0);
    EXPECT_EQ(s.getResiduals(out, 3u, 2u, true), -1.0);
    EXPECT_EQ(s.getResiduals(out, rows, 5, true), -1.0);
}
