// The dense and sparse direct back ends through the exported linear solver.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <numeric>
#include <vector>

#include <omp.h>

#include "AlgebraicMultigrid.h"
#include "Cancel.h"
#include "ConjugateGradients.h"
#include "DenseReference.h"
#include "FailingSolver.h"
#include "IncompleteCholesky.h"
#include "Log.h"
#include "LogCapture.h"
#include "PrincipalDirections.h"
#include "Solver.h"
#include "SolverDense.h"
#include "SolverSelfTests.h"
#include "SolverSparse.h"

using namespace Gridlane;

namespace {

// Fixture for the tests that select a back end by name through LinearSolver: a name can be looked
// up only once its factory is registered. Tests that build SparseCholesky, IncompleteCholesky or
// SmoothedAggregation objects directly need no registration and use plain TEST.
class BackendTest : public ::testing::Test {
  protected:
    // gtest calls this before every TEST_F, so one process registers the solvers many times over.
    // The factory count of four checked further down holds only as long as a repeated call adds
    // nothing.
    void SetUp() override { Solver::declareSolvers(); }
};

// The yardstick for the back ends: both storage forms are expanded to a dense matrix and solved by
// the reference code, with no LinearSolver involved. The index arrays are read as zero-based,
// which is how the self-test systems store them; solveSystem shifts its own copies only.
std::vector<double> referenceSolution(SelfTestSystem const& s) {
    reference::Dense a = s.sparse ? reference::fromCsr(s.rows, s.cols, s.values, s.columns, s.rowIndex)
                                  : reference::fromDense(s.rows, s.cols, s.values);
    return s.leastSquare ? reference::solveLeastSquares(a, s.rhs) : reference::solveSquare(a, s.rhs);
}

// The tolerance is absolute, so callers with large unknowns multiply it by a scale of their own,
// and a tolerance of 0.0 asks for equal values. A not-a-number in x fails, since a comparison with
// it is false.
void expectNear(std::vector<double> const& x, std::vector<double> const& expected, double tolerance,
                char const* what = "") {
    // Keeps the loop from reading past the shorter vector. A fatal failure here leaves this helper
    // only; the calling test goes on with its next statement.
    ASSERT_EQ(x.size(), expected.size()) << what;
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(x[i], expected[i], tolerance) << what << " unknown " << i;
}

// Solves through the exported linear solver, on copies of the system's arrays.
struct Solved {
    // False also means that x holds nothing of use: it is filled from getResults whether or not
    // the solve succeeded, so tests look at ok first.
    bool ok = false;
    std::vector<double> x;
    // Stays None when the system ran on another back end than SolverMKL_PARDISO, as the dense
    // systems do.
    SolverMKL_PARDISO::Method method = SolverMKL_PARDISO::Method::None;
};

// Solves one self-test system with its index arrays counted from `base` (0 or 1) and checks
// afterwards that the solver wrote to none of the arrays it was given. `weights`, if not null,
// must hold one factor per row. Setup failures are recorded with EXPECT_TRUE because ASSERT macros
// cannot be used in a function that returns a value.
Solved solveSystem(SelfTestSystem const& s, int base, double const* weights = nullptr) {
    std::vector<double> values = s.values, rhs = s.rhs;
    std::vector<int> columns = s.columns, rowIndex = s.rowIndex;
    // A one-based matrix has both arrays shifted: the columns and the row starts. Row starts {0,
    // 2, 4} become {1, 3, 5}, and the `base == 0` argument below tells the solver which of the two
    // conventions it gets.
    for (int& c : columns)
        c += base;
    for (int& r : rowIndex)
        r += base;
    // Weights are copied too, so that a write to them can be found by comparing with the caller's
    // array at the end. An empty copy stands for no weights and is passed on as a null pointer.
    std::vector<double> w = weights ? std::vector<double>(weights, weights + s.rows) : std::vector<double>();
    LinearSolver solver(s.cols);
    solver.setSymmetric(s.symmetric);
    solver.setPositiveDefinite(s.positiveDefinite);
    solver.setLeastSquare(s.leastSquare);
    solver.setSparse(s.sparse);
    EXPECT_TRUE(solver.setupMatrix(s.rows, s.cols, int(values.size()), values.data(), rhs.data(),
                                   s.sparse ? columns.data() : nullptr, s.sparse ? rowIndex.data() : nullptr,
                                   base == 0, w.empty() ? nullptr : w.data(), nullptr));
    // The back end is chosen after the settings: the matrix type test reads the type straight
    // after this call, so symmetric, positive definite and least-square have to be known by then.
    solver.setSolverImpl(s.implementation);
    Solved result;
    result.ok = solver.solve();
    result.x.resize(s.cols);
    solver.getResults(result.x.data());
    // The cast gives null for the dense back end, which has no such record of a method; the field
    // then keeps its initial value.
    if (auto* p = dynamic_cast<SolverMKL_PARDISO*>(solver.getSolverImpl()))
        result.method = p->lastMethod();
    // The caller's arrays are never changed.
    EXPECT_EQ(values, s.values);
    EXPECT_EQ(rhs, s.rhs);
    // The shift is undone on the copies before they are compared, so one comparison with the
    // original serves both bases and still shows a change the solver made to an index.
    for (int& c : columns)
        c -= base;
    for (int& r : rowIndex)
        r -= base;
    EXPECT_EQ(columns, s.columns);
    EXPECT_EQ(rowIndex, s.rowIndex);
    if (weights) {
        EXPECT_TRUE(std::equal(w.begin(), w.end(), weights));
    }
    return result;
}

} // namespace

TEST_F(BackendTest, SelfTestSystemsMatchTheirExactSolutions) {
    for (SelfTestSystem const& s : selfTestSystems()) {
        std::vector<double> const expected = referenceSolution(s);
        for (int base : {0, 1}) {
            // A dense system has no index arrays, so a second base would repeat the very same
            // solve.
            if (!s.sparse && base == 1)
                continue;
            Solved r = solveSystem(s, base);
            ASSERT_TRUE(r.ok) << s.name << " base " << base;
            // Both bases are held to the same reference, which also shows that they agree with
            // each other to twice the tolerance.
            expectNear(r.x, expected, 1e-6, s.name);
        }
    }
}

// The second run meets solvers that are already registered, by the fixture and by the run before
// it. If either registered again, the list would be longer than four.
TEST_F(BackendTest, SelfTestRunSucceedsAndRegistersOnce) {
    EXPECT_TRUE(runSolverSelfTests());
    EXPECT_TRUE(runSolverSelfTests());
    EXPECT_EQ(Solver::s_lFactories.size(), 4u);
}

// Guards the checker itself: a self-test that accepted anything would pass with a broken back end.
// For each system the exact solution must be accepted, and three spoilt versions of it refused.
TEST_F(BackendTest, SelfTestsCheckTheirSolutions) {
    for (SelfTestSystem const& s : selfTestSystems()) {
        std::vector<double> x = referenceSolution(s);
        EXPECT_TRUE(isSelfTestSolution(s, x)) << s.name;
        // A thousandth on one unknown is far above rounding error, yet small enough to show a
        // check that is too lax.
        x[0] += 1e-3;
        EXPECT_FALSE(isSelfTestSolution(s, x)) << s.name;
        // A check written as "fail if the error exceeds the tolerance" would let not-a-number
        // through, because that comparison is false; the checker has to refuse it explicitly or
        // compare the other way round.
        x[0] = std::nan("");
        EXPECT_FALSE(isSelfTestSolution(s, x)) << s.name;
        // One entry too many: the length is part of the check, so a result of the wrong size is
        // refused before its values could matter.
        EXPECT_FALSE(isSelfTestSolution(s, std::vector<double>(std::size_t(s.cols) + 1, 0.0))) << s.name;
    }
}

TEST_F(BackendTest, SelfTestsReportABackEndThatFails) {
    // A sparse back end that claims success but leaves not-a-number, then one that says it failed:
    // the dense exercises pass, the sparse ones fail, and the run says so.
    for (bool claimsSuccess : {true, false}) {
        // The failure text outlives a run, so it is cleared first; otherwise the second round
        // could find the message left by the first and pass without a report of its own.
        clearFailureReason();
        // The failing back end lives for one round of the loop. The run after the loop must
        // succeed again, so its effect has to end with the object.
        FailingSparseSolver failing(claimsSuccess);
        EXPECT_TRUE(selfTestLapackSquare5x5());
        EXPECT_FALSE(selfTestPardiso5x5());
        EXPECT_FALSE(runSolverSelfTests());
        EXPECT_NE(std::string(failureReason()).find("Solver self-test Pardiso"), std::string::npos)
            << failureReason();
    }
    EXPECT_TRUE(runSolverSelfTests());
}

// Storage kind and back end must match: the dense one refuses compressed rows and the sparse one
// refuses a full array. The mismatch shows twice, in the parameter check and in a solve that
// returns false, while setupMatrix itself accepts both.
TEST_F(BackendTest, BackEndsRefuseTheOtherKind) {
    SelfTestSystem const& dense = selfTestSystems()[0];
    std::vector<double> values = dense.values, rhs = dense.rhs;
    // The full 5 x 5 matrix written as compressed rows: entry i lies in column i % 5 and row i
    // starts at 5 * i. Entry 7, for example, is in row 1 (which starts at 5), column 2. The values
    // array then serves both storage forms unchanged.
    std::vector<int> columns(25), rowIndex(6);
    for (int i = 0; i < 25; ++i)
        columns[i] = i % 5;
    for (int i = 0; i <= 5; ++i)
        rowIndex[i] = 5 * i;

    LinearSolver lapackSparse(5);
    lapackSparse.setLeastSquare(false);
    ASSERT_TRUE(lapackSparse.setupMatrix(5, 5, 25, values.data(), rhs.data(), columns.data(), rowIndex.data(), true,
                                         nullptr, nullptr));
    lapackSparse.setSolverImpl("SolverMKL_LAPACK");
    EXPECT_FALSE(lapackSparse.getSolverImpl()->isParametersOk());
    EXPECT_FALSE(lapackSparse.solve());

    LinearSolver pardisoDense(5);
    pardisoDense.setLeastSquare(false);
    pardisoDense.setSparse(false);
    ASSERT_TRUE(pardisoDense.setupMatrix(5, 5, 25, values.data(), rhs.data(), nullptr, nullptr, true, nullptr, nullptr));
    pardisoDense.setSolverImpl("SolverMKL_PARDISO");
    EXPECT_FALSE(pardisoDense.getSolverImpl()->isParametersOk());
    EXPECT_FALSE(pardisoDense.solve());
}

TEST_F(BackendTest, DenseOverdeterminedNeedsLeastSquares) {
    // A copy, because the least-square flag is switched off for the second solve while everything
    // else stays the same; the flag alone decides between success and refusal.
    SelfTestSystem s = selfTestSystems()[1];
    ASSERT_TRUE(solveSystem(s, 0).ok);
    s.leastSquare = false;
    EXPECT_FALSE(solveSystem(s, 0).ok);
}

// A dense factorization usually overwrites the matrix it is given. Here the caller's array must
// survive the solve, for the residuals are computed from it afterwards: from overwritten factors
// they would not come out near zero.
TEST_F(BackendTest, DenseSquareSolveKeepsTheCallersMatrixForResiduals) {
    SelfTestSystem const& s = selfTestSystems()[0];
    std::vector<double> values = s.values, rhs = s.rhs;
    LinearSolver solver(5);
    solver.setSparse(false);
    solver.setLeastSquare(false);
    ASSERT_TRUE(solver.setupMatrix(5, 5, 25, values.data(), rhs.data(), nullptr, nullptr, true, nullptr, nullptr));
    solver.setSolverImpl("SolverMKL_LAPACK");
    ASSERT_TRUE(solver.solve());
    EXPECT_EQ(values, s.values);
    // Room for one residual per row: the call below asks for rows 0 to 4.
    double out[5];
    EXPECT_LT(solver.getResiduals(out, 0u, 5u, false), 1e-20);
}

// The three flags decide the matrix type when the back end is selected; no matrix is set up and
// nothing is solved here. Each case also checks the whole control array, so a changed setting
// shows up even where it would not alter a result.
TEST_F(BackendTest, MatrixTypeAndControlSettings) {
    struct Case {
        bool symmetric, positiveDefinite, leastSquare;
        int mtype;
        bool symmetricMode;
    };
    // Least squares works on the normal equations, which are symmetric whatever the matrix is, so
    // it always gives a symmetric type here: 2 if positive definite is set, otherwise -2. Without
    // least squares a positive definite flag on a nonsymmetric matrix counts for nothing; the last
    // case gets 11 like the third.
    Case const cases[] = {
        {true, true, false, 2, true},   {true, false, false, -2, true}, {false, false, false, 11, false},
        {false, false, true, -2, true}, {false, true, true, 2, true},   {false, true, false, 11, false},
    };
    for (Case const& c : cases) {
        LinearSolver s(2);
        s.setLeastSquare(c.leastSquare);
        s.setSymmetric(c.symmetric);
        s.setPositiveDefinite(c.positiveDefinite);
        s.setSolverImpl("SolverMKL_PARDISO");
        auto* p = dynamic_cast<SolverMKL_PARDISO*>(s.getSolverImpl());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mtype, c.mtype);
        EXPECT_EQ(p->symmetricMode, c.symmetricMode);
        // Two control entries, 10 and 12, follow the symmetry of the mode. The initializer stops
        // at entry 23; the remaining 40 of the 64 are zero by the language's rules and are
        // compared as well.
        int const nonsym = c.symmetricMode ? 0 : 1;
        int const expected[64] = {1, 3, 1, 0, 0, 0, 0, 2, 0, 8, nonsym, 0, nonsym, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        EXPECT_TRUE(std::equal(p->iparm, p->iparm + 64, expected)) << "mtype " << c.mtype;
    }
}

TEST_F(BackendTest, SymmetricMatrixGivenInFullWithUnsortedRows) {
    // 4 x 4 tridiagonal (4 on the diagonal, -1 beside it), rows stored out of order and one entry
    // split in two.
    std::vector<double> values{-1, 4, -1, 2, 2, -1, -1, 4, -1, -1, 4};
    // Row 1 is stored as columns 2, 1, 1, 0 with values -1, 2, 2, -1: its diagonal entry 4 arrives
    // as 2 + 2. A back end that kept just one of two equal positions would solve with 2 on that
    // diagonal.
    std::vector<int> columns{1, 0, 2, 1, 1, 0, 3, 2, 1, 2, 3};
    std::vector<int> rowIndex{0, 2, 6, 9, 11};
    std::vector<double> rhs{1, 2, 3, 4};
    // The reference reads the same unsorted arrays, so it too has to add up the entry that is
    // split in two.
    reference::Dense a = reference::fromCsr(4, 4, values, columns, rowIndex);
    std::vector<double> const expected = reference::solveSquare(a, rhs);
    // The matrix is positive definite whether or not the caller says so. Without the flag the back
    // end still ends with Cholesky; an indefinite matrix under the same settings ends with LU, as
    // the next test shows.
    for (bool positiveDefinite : {true, false}) {
        LinearSolver s(4);
        s.setLeastSquare(false);
        s.setPositiveDefinite(positiveDefinite);
        ASSERT_TRUE(s.setupMatrix(4, 4, 11, values.data(), rhs.data(), columns.data(), rowIndex.data(), true, nullptr,
                                  nullptr));
        s.setSolverImpl("SolverMKL_PARDISO");
        ASSERT_TRUE(s.solve());
        std::vector<double> x(4);
        s.getResults(x.data());
        expectNear(x, expected, 1e-12);
        EXPECT_EQ(dynamic_cast<SolverMKL_PARDISO*>(s.getSolverImpl())->lastMethod(),
                  SolverMKL_PARDISO::Method::Cholesky);
    }
}

// Small matrices that drive each outcome. Positive definite is a promise: where it is broken the
// solve fails and nothing else is tried. A symmetric matrix without that promise may still be
// solved by LU, and a singular one fails in either mode. Method stays None after a failure.
TEST_F(BackendTest, FactorizationFailuresTakeTheErrorPath) {
    struct Case {
        char const* what;
        std::vector<double> values;
        bool symmetric, positiveDefinite;
        bool solves;
        SolverMKL_PARDISO::Method method;
    };
    // 2 x 2 matrices in full, columns 0 and 1 in every row.
    Case const cases[] = {
        {"indefinite, asked positive definite", {1, 2, 2, 1}, true, true, false, SolverMKL_PARDISO::Method::None},
        {"indefinite, symmetric indefinite", {1, 2, 2, 1}, true, false, true, SolverMKL_PARDISO::Method::LU},
        {"singular symmetric", {1, 1, 1, 1}, true, false, false, SolverMKL_PARDISO::Method::None},
        {"singular nonsymmetric", {2, 4, 1, 2}, false, false, false, SolverMKL_PARDISO::Method::None},
        {"nonsymmetric", {2, 4, 1, 3}, false, false, true, SolverMKL_PARDISO::Method::LU},
    };
    // All cases share this pattern, so the values read row by row. {1, 2, 2, 1} has eigenvalues 3
    // and -1, {2, 4, 1, 2} has determinant 2 * 2 - 4 * 1 = 0, and {2, 4, 1, 3} has determinant 2
    // and can be solved.
    std::vector<int> columns{0, 1, 0, 1}, rowIndex{0, 2, 4};
    for (Case const& c : cases) {
        std::vector<double> values = c.values, rhs{1, 2};
        LinearSolver s(2);
        s.setLeastSquare(false);
        s.setSymmetric(c.symmetric);
        s.setPositiveDefinite(c.positiveDefinite);
        ASSERT_TRUE(s.setupMatrix(2, 2, 4, values.data(), rhs.data(), columns.data(), rowIndex.data(), true, nullptr,
                                  nullptr));
        s.setSolverImpl("SolverMKL_PARDISO");
        auto* p = dynamic_cast<SolverMKL_PARDISO*>(s.getSolverImpl());
        EXPECT_EQ(s.solve(), c.solves) << c.what;
        EXPECT_EQ(p->lastMethod(), c.method) << c.what;
        if (c.solves) {
            std::vector<double> x(2);
            s.getResults(x.data());
            expectNear(x, reference::solveSquare(reference::fromCsr(2, 2, c.values, columns, rowIndex), rhs), 1e-12,
                       c.what);
            EXPECT_EQ(p->lastErrorCode(), 0);
        } else {
            // Three views of one failure have to agree: the general code 215, the message carrying
            // the solver's own number, and that number as the constant kZeroPivot. A successful
            // solve leaves the code at 0.
            EXPECT_EQ(p->lastErrorCode(), 215) << c.what;
            EXPECT_STREQ(p->lastErrorMessage(), "PARDISO: Error: no. -4 during solving") << c.what;
            EXPECT_EQ(p->error, SolverMKL_PARDISO::kZeroPivot);
        }
    }
}

// setupMatrix accepts these arrays, so the check falls to solve: it must return false rather than
// index with a column outside 0..1. The code is the same 215 as for a zero pivot, so it alone does
// not tell the two apart.
TEST_F(BackendTest, MalformedSparseMatrixFailsCleanly) {
    std::vector<double> values{1, 1}, rhs{1, 1};
    std::vector<int> rowIndex{0, 1, 2};
    for (std::vector<int> columns : {std::vector<int>{0, 7}, std::vector<int>{-1, 1}}) {
        LinearSolver s(2);
        s.setLeastSquare(false);
        s.setSymmetric(false);
        ASSERT_TRUE(s.setupMatrix(2, 2, 2, values.data(), rhs.data(), columns.data(), rowIndex.data(), true, nullptr,
                                  nullptr));
        s.setSolverImpl("SolverMKL_PARDISO");
        EXPECT_FALSE(s.solve());
        EXPECT_EQ(dynamic_cast<SolverMKL_PARDISO*>(s.getSolverImpl())->lastErrorCode(), 215);
    }
    // Row starts that go down: row 0 would take both entries and row 1 would run from 2 to 1, a
    // negative count.
    std::vector<int> columns{0, 1}, badStarts{0, 2, 1};
    LinearSolver s(2);
    ASSERT_TRUE(
        s.setupMatrix(2, 2, 2, values.data(), rhs.data(), columns.data(), badStarts.data(), true, nullptr, nullptr));
    s.setSolverImpl("SolverMKL_PARDISO");
    EXPECT_FALSE(s.solve());
}

// Weights of one must change nothing, so the plain and the unit-weighted solves agree; the second
// is one-based as well, which covers the weighting together with shifted indices. Such weights
// cannot show how often the right-hand side is weighted, which the uneven ones below do.
TEST_F(BackendTest, LeastSquaresWithRowWeights) {
    SelfTestSystem const& s = selfTestSystems()[4]; // sparse 5 x 3
    reference::Dense a = reference::fromCsr(s.rows, s.cols, s.values, s.columns, s.rowIndex);
    std::vector<double> const unit(5, 1.0), weights{1, 2, 0.5, 3, 1.5};

    Solved plain = solveSystem(s, 0);
    Solved unitWeighted = solveSystem(s, 1, unit.data());
    ASSERT_TRUE(plain.ok && unitWeighted.ok);
    expectNear(unitWeighted.x, plain.x, 1e-12);

    // The right-hand side is weighted once: A^T W^2 A x = A^T W b.
    Solved weighted = solveSystem(s, 0, weights.data());
    // The result is the least-squares solution of W A x = b, with b taken as given. For a single
    // row with a = 1, b = 6 and weight 2 that is 4 x = 12, so x = 3, where weighting both sides
    // would give 6.
    ASSERT_TRUE(weighted.ok);
    expectNear(weighted.x, reference::solveLeastSquares(a, s.rhs, weights, 1), 1e-9);
    EXPECT_EQ(weighted.method, SolverMKL_PARDISO::Method::Cholesky);

    // A square system with weights solves W A x = W b, the same x.
    SelfTestSystem square = selfTestSystems()[3];
    std::vector<double> const squareWeights{2, 0.5, 1, 3, 4};
    // Scaling whole equations by nonzero factors does not move the solution of a square system, so
    // the unweighted reference applies here.
    Solved sw = solveSystem(square, 0, squareWeights.data());
    ASSERT_TRUE(sw.ok);
    expectNear(sw.x, referenceSolution(square), 1e-9);
}

TEST_F(BackendTest, FillReducingOrderingIsReturnedAndReused) {
    // 1-D Laplacian plus identity, 30 unknowns, in full.
    int const n = 30;
    // Built in full, with both triangles, so that the same arrays serve the symmetric and the
    // nonsymmetric solves: 3 * 30 - 2 = 88 entries.
    std::vector<double> values;
    std::vector<int> columns, rowIndex{0};
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(0, i - 1); j <= std::min(n - 1, i + 1); ++j) {
            columns.push_back(j);
            values.push_back(i == j ? 3.0 : -1.0);
        }
        rowIndex.push_back(int(columns.size()));
    }
    std::vector<double> rhs(n);
    std::iota(rhs.begin(), rhs.end(), 1.0);
    // Solves the system with a permutation array handed over. Usage "2" has the back end write its
    // ordering there, usage "1" has it read the ordering from there. The permutation goes in by
    // reference, so the caller can see whether it was written.
    auto solveWith = [&](bool positiveDefinite, bool symmetric, char const* usage, std::vector<int>& permutation,
                         std::vector<double>& x) {
        LinearSolver s(n);
        s.setLeastSquare(false);
        s.setSymmetric(symmetric);
        s.setPositiveDefinite(positiveDefinite);
        if (usage)
            s.setCustomerParameter("permvectorusage", usage);
        EXPECT_TRUE(s.setupMatrix(n, n, int(values.size()), values.data(), rhs.data(), columns.data(), rowIndex.data(),
                                  true, nullptr, permutation.data()));
        s.setSolverImpl("SolverMKL_PARDISO");
        bool ok = s.solve();
        x.resize(n);
        s.getResults(x.data());
        return ok;
    };
    std::vector<double> const expected =
        reference::solveSquare(reference::fromCsr(n, n, values, columns, rowIndex), rhs);
    // The three settings lead through positive definite, symmetric indefinite and nonsymmetric
    // handling; the ordering has to be returned and reused in each of them.
    for (auto [positiveDefinite, symmetric] : {std::pair{true, true}, {false, true}, {false, false}}) {
        // Starts as zeros, which are not valid positions: an array that was left unwritten fails
        // the comparison with 1..n below.
        std::vector<int> permutation(n, 0);
        std::vector<double> x;
        ASSERT_TRUE(solveWith(positiveDefinite, symmetric, "2", permutation, x));
        expectNear(x, expected, 1e-12);
        std::vector<int> sorted = permutation;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> oneToN(n);
        std::iota(oneToN.begin(), oneToN.end(), 1);
        EXPECT_EQ(sorted, oneToN) << "a permutation of 1..n";

        std::vector<int> const written = permutation;
        // The ordering just returned is fed back as input. The solve must accept it, leave it as
        // it is and reach the same solution.
        ASSERT_TRUE(solveWith(positiveDefinite, symmetric, "1", permutation, x));
        EXPECT_EQ(permutation, written); // read, not written
        expectNear(x, expected, 1e-12);
    }
    // A reversed ordering is as good as any; a repeated position is refused.
    std::vector<int> reversed(n);
    for (int i = 0; i < n; ++i)
        reversed[i] = n - i;
    std::vector<double> x;
    ASSERT_TRUE(solveWith(true, true, "1", reversed, x));
    expectNear(x, expected, 1e-12);
    // Every unknown claims position 1. This is in range, so a range check alone would accept it;
    // the solve has to notice the repetition.
    std::vector<int> broken(n, 1);
    EXPECT_FALSE(solveWith(true, true, "1", broken, x));
}

// A lower triangle in compressed rows over caller-owned arrays.
struct Lower {
    std::vector<int> rowIndex;
    std::vector<int> columns;
    std::vector<double> values;
    // The record borrows the vectors' storage and frees nothing. It must be taken again after a
    // vector is assigned or resized, since that can move the storage or change the entry count;
    // the tests below do so after each change.
    CsrMatrix view() {
        CsrMatrix m;
        m.rows = m.cols = int(rowIndex.size()) - 1;
        m.nnz = int(values.size());
        m.values = values.data();
        m.columns = columns.data();
        m.rowIndex = rowIndex.data();
        return m;
    }
};

// y = A x for the symmetric matrix given by its lower triangle.
std::vector<double> symmetricTimes(Lower const& a, std::vector<double> const& x) {
    // Every stored entry off the diagonal stands for two of the full matrix and is used twice,
    // once per triangle. The diagonal is stored once and must count once, hence the test j != i.
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t i = 0; i + 1 < a.rowIndex.size(); ++i)
        for (int k = a.rowIndex[i]; k < a.rowIndex[i + 1]; ++k) {
            std::size_t const j = std::size_t(a.columns[k]);
            y[i] += a.values[k] * x[j];
            if (j != i) y[j] += a.values[k] * x[i];
        }
    return y;
}

// The analysis depends on the pattern alone and is kept between factorizations. The count of
// analyses tells whether a step reused it: it stays at 1 for new values and rises by one for each
// changed pattern. The residual check after every step shows that the factor belongs to the new
// matrix and not to the one before.
TEST(SparseCholesky, RefactorizesTheSamePatternAndAnalysesAChangedOne) {
    SparseCholesky cholesky;
    std::vector<double> const b = {1.0, 2.0, 3.0};
    std::vector<double> x(3);
    // Tridiagonal.
    Lower a{{0, 1, 3, 5}, {0, 0, 1, 1, 2}, {4.0, -1.0, 4.0, -1.0, 4.0}};
    CsrMatrix m = a.view();
    ASSERT_EQ(cholesky.factorize(m), 0);
    ASSERT_EQ(cholesky.solve(b.data(), x.data()), 0);
    expectNear(symmetricTimes(a, x), b, 1e-12, "first");
    EXPECT_EQ(cholesky.analyses(), 1);

    // New values, the same pattern: refactorized on the kept analysis.
    a.values = {5.0, -2.0, 6.0, 1.0, 3.0};
    m = a.view();
    ASSERT_EQ(cholesky.factorize(m), 0);
    ASSERT_EQ(cholesky.solve(b.data(), x.data()), 0);
    expectNear(symmetricTimes(a, x), b, 1e-12, "new values");
    EXPECT_EQ(cholesky.analyses(), 1);

    // As many entries, in other places: the pattern differs and is analysed anew.
    a = Lower{{0, 1, 2, 5}, {0, 1, 0, 1, 2}, {4.0, 4.0, -1.0, -1.0, 4.0}};
    // This pattern has five entries in three rows, as before, so comparing sizes and counts would
    // call it unchanged. Using the old analysis on it would put values in the wrong places.
    m = a.view();
    ASSERT_EQ(cholesky.factorize(m), 0);
    ASSERT_EQ(cholesky.solve(b.data(), x.data()), 0);
    expectNear(symmetricTimes(a, x), b, 1e-12, "moved entries");
    EXPECT_EQ(cholesky.analyses(), 2);

    // One more entry.
    a = Lower{{0, 1, 3, 6}, {0, 0, 1, 0, 1, 2}, {4.0, -1.0, 4.0, 0.5, -1.0, 4.0}};
    m = a.view();
    ASSERT_EQ(cholesky.factorize(m), 0);
    ASSERT_EQ(cholesky.solve(b.data(), x.data()), 0);
    expectNear(symmetricTimes(a, x), b, 1e-12, "added entry");
    EXPECT_EQ(cholesky.analyses(), 3);

    // Another size.
    Lower small{{0, 1, 3}, {0, 0, 1}, {2.0, 1.0, 2.0}};
    m = small.view();
    ASSERT_EQ(cholesky.factorize(m), 0);
    std::vector<double> y(2);
    // b keeps its three entries; a system of two unknowns reads the first two, 1 and 2, and its
    // solution is (0, 1).
    ASSERT_EQ(cholesky.solve(b.data(), y.data()), 0);
    expectNear(symmetricTimes(small, y), {1.0, 2.0}, 1e-12, "smaller");
    EXPECT_EQ(cholesky.analyses(), 4);

    // After a reset there is neither an ordering nor a factor, and solve reports inconsistent
    // input instead of using what was there before.
    cholesky.reset();
    EXPECT_EQ(cholesky.ordering(), nullptr);
    EXPECT_EQ(cholesky.solve(b.data(), y.data()), SolverMKL_PARDISO::kInputInconsistent);
}

// A failed factorization must not leave a half-made factor behind that a later solve would use.
// The analysis before it succeeded, however, and is worth keeping.
TEST(SparseCholesky, AFailedFactorizationLeavesNothingToSolveWith) {
    SparseCholesky cholesky;
    Lower a{{0, 1, 3}, {0, 0, 1}, {1.0, 2.0, 1.0}}; // eigenvalues 3 and -1
    CsrMatrix m = a.view();
    EXPECT_EQ(cholesky.factorize(m), SolverMKL_PARDISO::kZeroPivot);
    std::vector<double> const b = {1.0, 1.0};
    // Marker values: after the refused solve they must still be there, which shows that the output
    // was not touched.
    std::vector<double> x = {7.0, 7.0};
    EXPECT_EQ(cholesky.solve(b.data(), x.data()), SolverMKL_PARDISO::kInputInconsistent);
    EXPECT_EQ(x, (std::vector<double>{7.0, 7.0}));

    // The analysis stays: a definite matrix of the same pattern is only refactorized.
    a.values = {3.0, 1.0, 3.0};
    m = a.view();
    ASSERT_EQ(cholesky.factorize(m), 0);
    ASSERT_EQ(cholesky.solve(b.data(), x.data()), 0);
    expectNear(symmetricTimes(a, x), b, 1e-12);
    EXPECT_EQ(cholesky.analyses(), 1);

    // A record that is not a zero-based square lower triangle with arrays is refused.
    CsrMatrix empty;
    EXPECT_EQ(cholesky.factorize(empty), SolverMKL_PARDISO::kInputInconsistent);
}

// Analysing first lets a caller learn the size of the factor before paying for the numbers. The
// factorization that follows picks the analysis up, so the count stays at 1.
TEST(SparseCholesky, AnalysisAloneIsKeptForTheFactorization) {
    SparseCholesky cholesky;
    EXPECT_EQ(cholesky.factorEntries(), 0.0);
    Lower a{{0, 1, 3, 5}, {0, 0, 1, 1, 2}, {4.0, -1.0, 4.0, -1.0, 4.0}};
    CsrMatrix m = a.view();
    ASSERT_EQ(cholesky.analyse(m), 0);
    // A factor holds at least the pattern of the matrix's lower triangle, here 5 entries. Fill may
    // add more, and how much depends on the ordering, so there is no upper limit in the check.
    EXPECT_GE(cholesky.factorEntries(), 5.0); // the lower triangle at least
    ASSERT_EQ(cholesky.factorize(m), 0);
    EXPECT_EQ(cholesky.analyses(), 1);
    std::vector<double> const b = {1.0, 2.0, 3.0};
    std::vector<double> x(3);
    ASSERT_EQ(cholesky.solve(b.data(), x.data()), 0);
    expectNear(symmetricTimes(a, x), b, 1e-12);
    CsrMatrix empty;
    EXPECT_EQ(cholesky.analyse(empty), SolverMKL_PARDISO::kInputInconsistent);
}

namespace {

// The 2-D grid Laplacian of side x side unknowns plus a small shift, lower triangle: large enough
// for the supernodal factorization to build supernodes of many rows.
Lower gridLaplacian(int side) {
    // Each row appends its columns in ascending order with the diagonal last: in a grid of side 3,
    // row 4 gets columns 1, 3 and 4. The diagonal 4.01 exceeds the at most four neighbours of
    // weight 1, so the matrix is strictly diagonally dominant and positive definite.
    Lower a;
    a.rowIndex.push_back(0);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            int const row = j * side + i;
            if (j > 0) {
                a.columns.push_back(row - side);
                a.values.push_back(-1.0);
            }
            if (i > 0) {
                a.columns.push_back(row - 1);
                a.values.push_back(-1.0);
            }
            a.columns.push_back(row);
            a.values.push_back(4.01);
            a.rowIndex.push_back(int(a.values.size()));
        }
    return a;
}

} // namespace

// In the permuted form the caller keeps the matrix already renumbered into elimination order, as
// an upper triangle, and later writes new values straight into it. The test runs an ordinary
// factorization beside it and compares bits, so the two routes must do the same arithmetic in the
// same order.
TEST(SparseCholesky, ThePermutedFormGivesTheSameBitsAndKeepsItsPattern) {
    Lower a = gridLaplacian(30);
    int const n = 30 * 30;
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[std::size_t(i)] = std::cos(0.03 * i) - 0.5;
    // Comparing bit patterns is stricter than comparing numbers: 0.0 and -0.0 are equal as numbers
    // but differ here.
    auto bits = [](std::vector<double> const& v) {
        std::vector<std::uint64_t> out;
        for (double e : v) out.push_back(std::bit_cast<std::uint64_t>(e));
        return out;
    };

    SparseCholesky plain;
    CsrMatrix m = a.view();
    std::vector<double> expected(static_cast<std::size_t>(n));
    ASSERT_EQ(plain.factorize(m), 0);
    ASSERT_EQ(plain.solve(b.data(), expected.data()), 0);
    std::vector<int> const order(plain.ordering(), plain.ordering() + n);

    SparseCholesky permuted;
    EXPECT_EQ(permuted.usePermutedForm(m, m), SolverMKL_PARDISO::kInputInconsistent); // not analysed
    ASSERT_EQ(permuted.analyse(m), 0);
    CsrMatrix upper;
    // Takes for each entry of the lower triangle its place in the permuted upper triangle. The
    // start value -1 is not a valid place, so an entry that was left out would not pass for place
    // 0.
    std::vector<int> where(a.values.size(), -1);
    ASSERT_EQ(permuted.usePermutedForm(m, upper, where.data()), 0);
    EXPECT_EQ(permuted.usePermutedForm(m, upper), SolverMKL_PARDISO::kInputInconsistent); // in use
    ASSERT_NE(permuted.positions(), nullptr);
    EXPECT_EQ(std::vector<int>(permuted.ordering(), permuted.ordering() + n), order);
    // ordering and positions are inverse to each other: order[k] is the unknown eliminated as
    // number k, and positions gives k back for that unknown.
    for (int k = 0; k < n; ++k) EXPECT_EQ(permuted.positions()[order[std::size_t(k)]], k);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(permuted.factorize(upper), 0);
    ASSERT_EQ(permuted.solve(b.data(), x.data()), 0);
    EXPECT_EQ(bits(x), bits(expected));

    // New values written through `where`: again the bits of the ordinary form.
    for (std::size_t k = 0; k < a.values.size(); ++k) a.values[k] *= 1.0 + 0.001 * double(k % 7);
    // The mapping spares a second permutation: entry k of the lower triangle goes to where[k], and
    // the pattern of `upper` stays as it was analysed.
    for (std::size_t k = 0; k < a.values.size(); ++k) upper.values[where[k]] = a.values[k];
    m = a.view();
    ASSERT_EQ(plain.factorize(m), 0);
    ASSERT_EQ(plain.solve(b.data(), expected.data()), 0);
    ASSERT_EQ(permuted.factorize(upper), 0);
    ASSERT_EQ(permuted.solve(b.data(), x.data()), 0);
    EXPECT_EQ(bits(x), bits(expected));
    EXPECT_EQ(permuted.analyses(), 1);

    // A matrix of another pattern is refused until a reset.
    EXPECT_EQ(permuted.factorize(m), SolverMKL_PARDISO::kInputInconsistent);
    // Once in the permuted form, the object expects that numbering, and the ordinary matrix would
    // be read with the wrong meaning. The reset drops the form together with its positions, after
    // which the ordinary route works again and gives the same bits.
    permuted.reset();
    EXPECT_EQ(permuted.positions(), nullptr);
    ASSERT_EQ(permuted.factorize(m), 0);
    ASSERT_EQ(permuted.solve(b.data(), x.data()), 0);
    EXPECT_EQ(bits(x), bits(expected));
    // The arrays of `upper` were allocated for the caller and are released by it, unlike those of
    // a Lower view. They had to live as long as factorizations read new values from them.
    upper.releaseArrays();
}

// Beyond equal results this checks that the solver leaves the OpenMP settings of its caller alone.
// A thread count or nesting level changed for its own use and not put back would slow down or
// alter the caller's later parallel regions.
TEST(SparseCholesky, GivesTheSameBitsOnAnyThreadCountAndLeavesTheThreadSettings) {
    Lower a = gridLaplacian(70);
    int const n = 70 * 70;
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i)
        b[std::size_t(i)] = std::sin(0.01 * i) + 1.0;
    int const threadsBefore = omp_get_max_threads();
    int const levelsBefore = omp_get_max_active_levels();
    auto solveWith = [&](int threads) {
        omp_set_num_threads(threads);
        SparseCholesky cholesky;
        CsrMatrix m = a.view();
        std::vector<double> x(std::size_t(n), 0.0);
        EXPECT_EQ(cholesky.factorize(m), 0);
        EXPECT_EQ(cholesky.solve(b.data(), x.data()), 0);
        // The calling thread's settings are back: its next parallel region has its whole team.
        EXPECT_EQ(omp_get_max_threads(), threads);
        EXPECT_EQ(omp_get_max_active_levels(), levelsBefore);
        // The setting alone does not prove what a region gets, so a real one is opened and
        // counted. One thread writes the shared variable, which avoids a race.
        int team = 0;
#pragma omp parallel
        {
#pragma omp single
            team = omp_get_num_threads();
        }
        // With dynamic adjustment on, the runtime may hand out fewer threads than asked for, so
        // the team is then compared with itself and the check says nothing.
        EXPECT_EQ(team, omp_get_dynamic() ? team : threads);
        return x;
    };
    std::vector<double> const one = solveWith(1);
    std::vector<double> const four = solveWith(4);
    // The thread count is a setting of the process: left at four it would reach the tests that run
    // after this one.
    omp_set_num_threads(threadsBefore);
    EXPECT_EQ(one, four);
    expectNear(symmetricTimes(a, one), b, 1e-9);
}

namespace {

// The test matrices of the supernodal factorization, lower triangles in compressed rows.

// side x side vertices of four unknowns each, every unknown coupled to the unknowns of its own
// vertex and of the vertices within two steps (a pattern like the wave field's normal equations,
// with wide supernodes), diagonally dominant.
Lower blockMesh(int side) {
    // Vertices and their unknowns are walked in ascending order, so each row comes out sorted with
    // the diagonal last. The loop over dy ends at 0 because rows of vertices further down belong
    // to the upper triangle, which is also why ny needs no upper limit.
    Lower a;
    a.rowIndex.push_back(0);
    for (int v = 0; v < side * side; ++v) {
        int const x = v % side, y = v / side;
        for (int c = 0; c < 4; ++c) {
            int const row = 4 * v + c;
            double sum = 0.0;
            for (int dy = -2; dy <= 0; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    int const nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= side || (dy == 0 && dx > 0))
                        continue;
                    for (int d = 0; d < 4; ++d) {
                        int const column = 4 * (ny * side + nx) + d;
                        // Matters within a vertex's own block of four: for row 4 * v + 2 it keeps
                        // the columns of c = 0 and 1 and leaves the diagonal to be added after the
                        // loops.
                        if (column >= row)
                            continue;
                        // Couplings between -0.02 and -0.1, fixed by row and column: row 4, column
                        // 0 has 124 % 5 = 4 and so -0.1, while row 4, column 3 has 175 % 5 = 0 and
                        // so -0.02. Uneven values make a misplaced entry show up in the residual.
                        double const w = -0.02 * (1 + (row * 31 + column * 17) % 5);
                        a.columns.push_back(column);
                        a.values.push_back(w);
                        sum -= w;
                    }
                }
            a.columns.push_back(row);
            a.values.push_back(2.0 * sum + 4.0); // twice: the row's entries right of the diagonal too
            a.rowIndex.push_back(int(a.values.size()));
        }
    }
    return a;
}

// The 3-D grid Laplacian of side^3 unknowns plus a shift: wide separators, also below the top
// of the tree.
Lower cubeLaplacian(int side) {
    Lower a;
    a.rowIndex.push_back(0);
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                int const row = (z * side + y) * side + x;
                // The largest step comes first, which yields the columns row - side * side, row -
                // side, row - 1 in ascending order. The nested condition picks the coordinate that
                // belongs to the step, so a cell on the low face gets no neighbour there.
                for (int step : {side * side, side, 1}) {
                    bool const inside = step == 1 ? x > 0 : step == side ? y > 0 : z > 0;
                    if (inside) {
                        a.columns.push_back(row - step);
                        a.values.push_back(-1.0);
                    }
                }
                a.columns.push_back(row);
                // A cell has at most six neighbours of weight 1, so 6.05 keeps the matrix strictly
                // diagonally dominant.
                a.values.push_back(6.05);
                a.rowIndex.push_back(int(a.values.size()));
            }
    return a;
}

// A dense symmetric positive definite matrix of n unknowns: a single supernode.
Lower denseDefinite(int n) {
    // Each entry off the diagonal is at most 0.5 in size, so a row's others sum to less than n / 2
    // against a diagonal of n: positive definite for any n of at least 1.
    Lower a;
    a.rowIndex.push_back(0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            a.columns.push_back(j);
            a.values.push_back(i == j ? double(n) : 0.5 * std::cos(0.37 * i + 0.91 * j));
        }
        a.rowIndex.push_back(int(a.values.size()));
    }
    return a;
}

struct FactorCase {
    char const* name;
    // A function rather than a matrix, so the large systems are built one at a time as their case
    // is run.
    std::function<Lower()> make;
};

// The residual |A x - b| / |b|.
double relativeResidual(Lower const& a, std::vector<double> const& x, std::vector<double> const& b) {
    // b must not be zero, for its length is the divisor.
    std::vector<double> const ax = symmetricTimes(a, x);
    double r = 0.0, nb = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        r += (ax[i] - b[i]) * (ax[i] - b[i]);
        nb += b[i] * b[i];
    }
    return std::sqrt(r / nb);
}

std::vector<std::uint64_t> bitsOf(std::vector<double> const& v) {
    std::vector<std::uint64_t> out;
    out.reserve(v.size());
    for (double e : v) out.push_back(std::bit_cast<std::uint64_t>(e));
    return out;
}

} // namespace

// The factorization runs the supernodes on the OpenMP threads: the factor must have the same bits
// on 1, 2, 3 and 4 threads (and in the permuted form), solve to a small residual and agree with the
// library's factorization of the same analysis. The cube's tree top has several wide supernodes,
// whose tiles the threads take as they become ready, across supernodes.
TEST(SparseCholesky, OwnFactorizationHasTheSameBitsOnAnyThreadCountAndSolves) {
    std::vector<FactorCase> const cases = {
        {"grid Laplacian", [] { return gridLaplacian(60); }},
        {"block mesh", [] { return blockMesh(28); }},
        {"cube Laplacian", [] { return cubeLaplacian(24); }},
        {"tiny", [] { return Lower{{0, 1, 3, 5}, {0, 0, 1, 1, 2}, {4.0, -1.0, 4.0, -1.0, 4.0}}; }},
        {"single supernode", [] { return denseDefinite(700); }},
    };
    int const threadsBefore = omp_get_max_threads();
    for (FactorCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Lower a = c.make();
        int const n = int(a.rowIndex.size()) - 1;
        std::vector<double> b(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) b[std::size_t(i)] = std::sin(0.7 * i) + 0.25;

        std::vector<std::uint64_t> factorAtOne;
        std::vector<std::uint64_t> solutionAtOne;
        // One thread has to come first: it records the factor and the solution that the other
        // counts are compared with.
        for (int threads : {1, 2, 3, 4}) {
            SCOPED_TRACE(threads);
            omp_set_num_threads(threads);
            SparseCholesky cholesky;
            CsrMatrix m = a.view();
            ASSERT_EQ(cholesky.factorize(m), 0);
            std::vector<double> x(static_cast<std::size_t>(n));
            ASSERT_EQ(cholesky.solve(b.data(), x.data()), 0);
            EXPECT_LT(relativeResidual(a, x, b), 1e-12);
            std::vector<std::uint64_t> const factor = bitsOf(cholesky.factorValues());
            // Two empty factors would compare equal, so the bit comparisons below would mean
            // nothing without this.
            ASSERT_FALSE(factor.empty());
            if (threads == 1) {
                factorAtOne = factor;
                solutionAtOne = bitsOf(x);
                continue;
            }
            // A plain comparison inside EXPECT_TRUE, so that a mismatch does not print the entries
            // of a whole factor.
            EXPECT_TRUE(factor == factorAtOne);
            EXPECT_TRUE(bitsOf(x) == solutionAtOne);

            // The permuted form takes the same matrix renumbered: the same factor.
            SparseCholesky permuted;
            ASSERT_EQ(permuted.analyse(m), 0);
            CsrMatrix upper;
            ASSERT_EQ(permuted.usePermutedForm(m, upper), 0);
            ASSERT_EQ(permuted.factorize(upper), 0);
            EXPECT_TRUE(bitsOf(permuted.factorValues()) == factorAtOne);
            // The permuted matrix belongs to this round of the loop, and so does the duty to free
            // it; the factor has already been compared.
            upper.releaseArrays();
        }
        omp_set_num_threads(threadsBefore);

        // The library's factorization of the same analysis: the same solution to rounding.
        SparseCholesky library;
        // Has to be set before factorize, which otherwise takes the supernodal code of its own.
        // The two add up in different orders, so they are compared by a tolerance and not by bits.
        library.useLibraryFactorization(true);
        CsrMatrix m = a.view();
        ASSERT_EQ(library.factorize(m), 0);
        std::vector<double> y(static_cast<std::size_t>(n));
        ASSERT_EQ(library.solve(b.data(), y.data()), 0);
        std::vector<double> own(static_cast<std::size_t>(n));
        // Turns the recorded bit patterns back into the doubles they came from, without any
        // rounding.
        std::memcpy(own.data(), solutionAtOne.data(), own.size() * sizeof(double));
        // The tolerance grows with the largest unknown, since the rounding error of a solve does
        // so too.
        double scale = 0.0;
        for (double v : y) scale = std::max(scale, std::abs(v));
        for (int i = 0; i < n; ++i) ASSERT_NEAR(own[std::size_t(i)], y[std::size_t(i)], 1e-11 * scale) << i;
    }
}

// A matrix that is not positive definite is refused as the library refuses it, at any thread
// count, leaving no factor to solve with; a definite one of the same pattern is then factorized on
// the kept analysis. The failing pivots lie in a small supernode, or in a wide one factorized in
// tiles, or in several supernodes of a tree top of many (whose tiles run ahead of the failure).
TEST(SparseCholesky, OwnFactorizationRefusesAnIndefiniteMatrix) {
    struct Case {
        char const* name;
        Lower definite;
        // Each row gets a diagonal of -1, and one such entry is enough: for the unit vector of
        // that row the quadratic form is -1, so the matrix cannot be positive definite in any
        // elimination order.
        std::vector<int> negative; // rows whose diagonal entry turns negative
    };
    std::vector<Case> const cases = {
        {"block mesh", blockMesh(20), {533, 1595}},
        {"single supernode", denseDefinite(400), {300}},
        {"cube", cubeLaplacian(24), {4000, 9000, 13000, 13800}},
    };
    int const threadsBefore = omp_get_max_threads();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int const n = int(c.definite.rowIndex.size()) - 1;
        Lower indefinite = c.definite;
        // The diagonal is the last entry of its row in all these matrices, hence the place just
        // before the start of the next row. The pattern does not change, which lets the definite
        // matrix reuse the analysis further down.
        for (int row : c.negative)
            indefinite.values[std::size_t(indefinite.rowIndex[std::size_t(row) + 1] - 1)] = -1.0;
        std::vector<double> const b(static_cast<std::size_t>(n), 1.0);
        // Both factorizations must refuse in the same way, so a caller need not know which of them
        // ran.
        for (bool library : {true, false})
            for (int threads : {1, 2, 3, 4}) {
                SCOPED_TRACE(library ? "library" : "own");
                SCOPED_TRACE(threads);
                omp_set_num_threads(threads);
                SparseCholesky cholesky;
                cholesky.useLibraryFactorization(library);
                CsrMatrix m = indefinite.view();
                EXPECT_EQ(cholesky.factorize(m), SolverMKL_PARDISO::kZeroPivot);
                std::vector<double> x(static_cast<std::size_t>(n), 7.0);
                EXPECT_EQ(cholesky.solve(b.data(), x.data()), SolverMKL_PARDISO::kInputInconsistent);
                EXPECT_EQ(x, std::vector<double>(static_cast<std::size_t>(n), 7.0));
                EXPECT_TRUE(cholesky.factorValues().empty());
                // The case is constant while view() hands out writable pointers, so a copy is made
                // for it.
                Lower definite = c.definite;
                m = definite.view();
                ASSERT_EQ(cholesky.factorize(m), 0);
                ASSERT_EQ(cholesky.solve(b.data(), x.data()), 0);
                EXPECT_LT(relativeResidual(definite, x, b), 1e-12);
                // One analysis for two factorizations: the refusal threw away the factor and
                // nothing more.
                EXPECT_EQ(cholesky.analyses(), 1);
            }
    }
    omp_set_num_threads(threadsBefore);
}

namespace {

// The 1-D Laplacian plus `shift` times the identity, n unknowns, as a product.
VectorProduct laplacian(int n, double shift) {
    // n and shift are captured by value because the function outlives this call. The first and
    // last unknown have one neighbour and take zero for the other. `in` and `out` must be
    // different arrays: out[i] is written before in[i] is read for the next row.
    return [n, shift](double const* in, double* out) {
        for (int i = 0; i < n; ++i)
            out[i] = (2.0 + shift) * in[i] - (i > 0 ? in[i - 1] : 0.0) - (i + 1 < n ? in[i + 1] : 0.0);
    };
}

} // namespace

// The right-hand side is made from a known solution, so the result can be checked directly and not
// just by its residual. The preconditioner may change the path but not the end. The diagonal one
// here is a constant multiple of the identity, since the diagonal is 2.01 throughout.
TEST(ConjugateGradients, ConvergesToTheSolutionWithAnyPositivePreconditioner) {
    int const n = 60;
    VectorProduct const a = laplacian(n, 0.01);
    std::vector<double> expected(n), b(n);
    for (int i = 0; i < n; ++i)
        expected[i] = std::sin(0.3 * i) + 0.01 * i;
    a(expected.data(), b.data());
    struct Case {
        char const* name;
        VectorProduct preconditioner;
    };
    Case const cases[] = {
        {"none", [n](double const* in, double* out) { std::copy(in, in + n, out); }},
        {"diagonal", [n](double const* in, double* out) {
             for (int i = 0; i < n; ++i) out[i] = in[i] / 2.01;
         }},
    };
    for (Case const& c : cases) {
        std::vector<double> x(n, 0.0);
        ConjugateGradientsResult const r = conjugateGradients(n, a, c.preconditioner, b.data(), x.data(), 1e-12, 500);
        EXPECT_TRUE(r.converged) << c.name;
        EXPECT_LE(r.relativeResidual, 1e-12) << c.name;
        EXPECT_LE(r.iterations, n + 5) << c.name; // exact arithmetic needs n at most
        expectNear(x, expected, 1e-8, c.name);

        // Started at the solution: nothing to do.
        ConjugateGradientsResult const again =
            conjugateGradients(n, a, c.preconditioner, b.data(), x.data(), 1e-6, 500);
        // The second call starts from the x just found, whose residual is near 1e-12, and asks for
        // 1e-6 only. The starting residual therefore has to be tested before the first iteration.
        EXPECT_TRUE(again.converged) << c.name;
        EXPECT_EQ(again.iterations, 0) << c.name;
    }
}

TEST(ConjugateGradients, TheSameIteratesOnAnyNumberOfThreads) {
    int const n = 50000; // large enough for the parallel loops
    VectorProduct const a = laplacian(n, 0.5);
    VectorProduct const jacobi = [n](double const* in, double* out) {
        for (int i = 0; i < n; ++i) out[i] = in[i] / 2.5;
    };
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i)
        b[i] = std::cos(0.01 * i) + (i % 7 == 0 ? 1.0 : 0.0);
    // The setter returns the count that was in force before, which is kept to be restored at the
    // end.
    int const before = setParallelThreadCount(1);
    std::vector<std::vector<double>> solutions;
    for (int threads : {1, 3, 4}) {
        setParallelThreadCount(threads);
        std::vector<double> x(n, 0.0);
        EXPECT_TRUE(conjugateGradients(n, a, jacobi, b.data(), x.data(), 1e-12, 200).converged) << threads;
        solutions.push_back(x);
    }
    setParallelThreadCount(before);
    // Exact equality, although dot products are sums whose rounding depends on the order of
    // adding: the order must not depend on how many threads share the work.
    EXPECT_EQ(solutions[0], solutions[1]);
    EXPECT_EQ(solutions[0], solutions[2]);
}

// Every way in which the iteration can end without a solution, with the result record as the only
// report. The vector x is reset to zero between the cases because each call starts from what it
// holds.
TEST(ConjugateGradients, ReportsWhatItCouldNotDo) {
    int const n = 40;
    VectorProduct const identity = [n](double const* in, double* out) { std::copy(in, in + n, out); };
    std::vector<double> b(n, 1.0), x(n, 0.0);

    // Too few iterations: the last iterate, not converged.
    ConjugateGradientsResult r = conjugateGradients(n, laplacian(n, 0.0), identity, b.data(), x.data(), 1e-10, 3);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 3);
    EXPECT_GT(r.relativeResidual, 1e-10);
    for (double v : x)
        EXPECT_TRUE(std::isfinite(v));

    // A zero right-hand side is solved by zero at once.
    std::vector<double> zero(n, 0.0), y(n, 0.0);
    // The relative residual would divide zero by zero here, so this input needs handling of its
    // own; the answer is the starting vector of zeros.
    r = conjugateGradients(n, laplacian(n, 0.0), identity, zero.data(), y.data(), 1e-10, 3);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 0);

    // An indefinite matrix, and a preconditioner that is not positive: stopped, not converged.
    VectorProduct const indefinite = [n](double const* in, double* out) {
        for (int i = 0; i < n; ++i)
            out[i] = (i % 2 ? -1.0 : 1.0) * in[i];
    };
    std::fill(x.begin(), x.end(), 0.0);
    // The first search direction is b, all ones, and its product with the matrix's alternating
    // signs sums to 20 - 20 = 0. The step length would divide by that, so the iteration has to
    // stop there and not run on.
    r = conjugateGradients(n, indefinite, identity, b.data(), x.data(), 1e-10, 100);
    EXPECT_FALSE(r.converged);
    EXPECT_LT(r.iterations, 100);
    VectorProduct const negative = [n](double const* in, double* out) {
        for (int i = 0; i < n; ++i)
            out[i] = -in[i];
    };
    std::fill(x.begin(), x.end(), 0.0);
    // With this preconditioner the product of residual and preconditioned residual is negative
    // from the start, so no iteration can be made at all.
    r = conjugateGradients(n, laplacian(n, 1.0), negative, b.data(), x.data(), 1e-10, 100);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 0);

    // Stopped from outside (a cancelled run) after four iterations: the last iterate, not converged.
    int asked = 0;
    std::fill(x.begin(), x.end(), 0.0);
    // The callback answers true on its fifth call. Four iterations are done by then, so it is
    // asked once before each iteration, and the iterate reached so far is kept.
    r = conjugateGradients(n, laplacian(n, 0.0), identity, b.data(), x.data(), 1e-10, 100,
                           [&asked] { return ++asked > 4; });
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 4);
    for (double v : x)
        EXPECT_TRUE(std::isfinite(v));

    // A right-hand side that is not finite.
    b[5] = std::nan("");
    std::fill(x.begin(), x.end(), 0.0);
    EXPECT_FALSE(conjugateGradients(n, laplacian(n, 1.0), identity, b.data(), x.data(), 1e-10, 100).converged);
}

namespace {

// The lower triangle (compressed rows, zero-based) of the 2-D grid Laplacian on side x side
// unknowns plus `shift` on the diagonal, with the arrays it points into.
// out = A in, A symmetric given by its lower triangle.
void lowerTimes(CsrMatrix const& lower, double const* in, double* out) {
    // The output is cleared first because it is added to out of order: a row also writes to the
    // entries of earlier columns. `in` and `out` must therefore be different arrays.
    std::fill(out, out + lower.rows, 0.0);
    for (int i = 0; i < lower.rows; ++i)
        for (int k = lower.rowIndex[i]; k < lower.rowIndex[i + 1]; ++k) {
            int const j = lower.columns[k];
            out[i] += lower.values[k] * in[j];
            if (j != i)
                out[j] += lower.values[k] * in[i];
        }
}

struct LowerGrid {
    std::vector<double> values;
    std::vector<int> columns, rowIndex{0};
    // Points into the vectors of this very object. A copy of the struct would carry pointers to
    // the original's arrays, so the tests build it in place and pass it by reference.
    CsrMatrix m;
    int n = 0;
    // `across`: the weight of the couplings between rows of the grid (1: the plain Laplacian; small:
    // an anisotropic one).
    LowerGrid(int side, int height, double shift, double across = 1.0) : n(side * height) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < side; ++x) {
                int const i = y * side + x;
                // The diagonal is the sum of the row's couplings plus the shift, so each full row
                // sums to the shift. The first unknown of the path of 40 has one neighbour and
                // gets 1 + 0.01. With shift 0 the constant vector is mapped to zero and the matrix
                // is singular, which a later test relies on.
                double const neighbours = (x > 0) + (x + 1 < side) + across * ((y > 0) + (y + 1 < height));
                if (y > 0) {
                    columns.push_back(i - side);
                    values.push_back(-across);
                }
                if (x > 0) {
                    columns.push_back(i - 1);
                    values.push_back(-1.0);
                }
                columns.push_back(i);
                values.push_back(neighbours + shift);
                rowIndex.push_back(int(columns.size()));
            }
        m.rows = m.cols = n;
        m.nnz = int(values.size());
        m.values = values.data();
        m.columns = columns.data();
        m.rowIndex = rowIndex.data();
    }
    // out = A in, A symmetric from its lower triangle.
    void times(double const* in, double* out) const { lowerTimes(m, in, out); }
};

} // namespace

// On the path the factor is complete, and a single solve must give the solution. On the grid fill
// is dropped, so the factor serves as a preconditioner and must need fewer than half the
// iterations that the diagonal alone does.
TEST(IncompleteCholesky, IsExactWithoutFillAndAStrongPreconditionerWithIt) {
    struct Case {
        char const* name;
        int side, height;
        bool exact; // a band of width one fills nothing: the incomplete factor is the complete one
    };
    Case const cases[] = {{"path of 40", 40, 1, true}, {"grid 30 x 30", 30, 30, false}};
    for (Case const& c : cases) {
        LowerGrid const a(c.side, c.height, 0.01);
        IncompleteCholesky factor;
        ASSERT_TRUE(factor.factorize(a.m)) << c.name;
        EXPECT_EQ(factor.size(), a.n) << c.name;
        EXPECT_EQ(factor.shift(), 0.0) << c.name; // an M-matrix never needs one
        std::vector<double> expected(a.n), b(a.n), x(a.n, 0.0);
        for (int i = 0; i < a.n; ++i)
            expected[i] = std::sin(0.3 * i) + 0.01 * i;
        a.times(expected.data(), b.data());
        if (c.exact) {
            factor.solve(b.data(), x.data());
            expectNear(x, expected, 1e-9, c.name);
            continue;
        }
        VectorProduct const product = [&a](double const* in, double* out) { a.times(in, out); };
        VectorProduct const incomplete = [&factor](double const* in, double* out) { factor.solve(in, out); };
        VectorProduct const jacobi = [&a](double const* in, double* out) {
            // Reads the diagonal as the last entry of row i, which the constructor of the grid
            // guarantees.
            for (int i = 0; i < a.n; ++i) out[i] = in[i] / a.values[std::size_t(a.rowIndex[i + 1] - 1)];
        };
        ConjugateGradientsResult const strong =
            conjugateGradients(a.n, product, incomplete, b.data(), x.data(), 1e-10, 2000);
        ASSERT_TRUE(strong.converged) << c.name;
        expectNear(x, expected, 1e-6, c.name);
        std::vector<double> y(a.n, 0.0);
        ConjugateGradientsResult const weak = conjugateGradients(a.n, product, jacobi, b.data(), y.data(), 1e-10, 2000);
        ASSERT_TRUE(weak.converged) << c.name;
        EXPECT_LT(2 * strong.iterations, weak.iterations) << c.name;
    }
}

TEST(IncompleteCholesky, RefusesWhatIsNotALowerTriangleOrNotPositive) {
    struct Case {
        char const* name;
        std::vector<double> values;
        std::vector<int> columns, rowIndex;
    };
    // Each matrix has one thing wrong. In the third, row 2 lists its columns as 1, 0, 2: every
    // entry is in the lower triangle, the diagonal is last, and the order alone is the reason to
    // refuse.
    Case const cases[] = {
        {"no diagonal in row 1", {2.0, -1.0}, {0, 0}, {0, 1, 2}},
        {"an entry right of the diagonal", {2.0, -1.0, 2.0}, {0, 1, 1}, {0, 2, 3}},
        {"columns not ascending", {2.0, 2.0, -1.0, -1.0, 2.0}, {0, 1, 1, 0, 2}, {0, 1, 2, 5}},
        {"a value that is not finite", {2.0, std::nan(""), 2.0}, {0, 0, 1}, {0, 1, 3}},
        {"a negative diagonal", {-2.0, -1.0, 2.0}, {0, 0, 1}, {0, 1, 3}},
    };
    // Taken by value, since the record needs writable pointers and the table is constant.
    for (Case c : cases) {
        CsrMatrix m;
        m.rows = m.cols = int(c.rowIndex.size()) - 1;
        m.nnz = int(c.values.size());
        m.values = c.values.data();
        m.columns = c.columns.data();
        m.rowIndex = c.rowIndex.data();
        IncompleteCholesky factor;
        EXPECT_FALSE(factor.factorize(m)) << c.name;
        EXPECT_TRUE(factor.empty()) << c.name;
    }
}

namespace {

// Data rows and smoothness rows on a grid of 12 x 12 unknowns, with row weights: the kind of
// system the curl energy solves.
// What a caller that frees its matrix on release does: the values are overwritten with NaN (a
// solve that read them afterwards would show it), then every array is freed.
template <class... Values>
void poisonAndFree(std::vector<int>& columns, std::vector<int>& rowIndex, Values&... values) {
    ((std::fill(values.begin(), values.end(), std::nan("")), values = {}), ...);
    // Integers have no not-a-number to be marked with, so the index arrays are emptied without
    // being overwritten first.
    columns = {};
    rowIndex = {};
}

// An overdetermined system of 144 unknowns with 144 data rows and 2 * 12 * 11 = 264 difference
// rows, 408 in all. The data rows hold one entry for each unknown, so the columns are independent
// and the normal equations positive definite, although the difference rows alone would leave a
// constant undetermined.
struct GridLeastSquares {
    static constexpr int side = 12, n = side * side;
    std::vector<double> values, rhs, weights;
    std::vector<int> columns, rowIndex{0};

    GridLeastSquares() {
        // Appends one equation and closes its row. Index, value, right-hand side and weight arrays
        // grow together here and nowhere else, which keeps them consistent.
        auto row = [&](std::initializer_list<std::pair<int, double>> entries, double value, double weight) {
            for (auto const& [column, v] : entries) {
                columns.push_back(column);
                values.push_back(v);
            }
            rowIndex.push_back(int(columns.size()));
            rhs.push_back(value);
            weights.push_back(weight);
        };
        for (int i = 0; i < n; ++i)
            row({{i, 0.3}}, 0.3 * std::cos(0.7 * i), 1.0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                row({{y * side + x, 5.0}, {y * side + x + 1, -5.0}}, 0.1 * x, 1.0 + 0.1 * y);
                // The roles of x and y are swapped: this row couples (y, x) with (y, x + 1),
                // counted as column and grid row, so the same two loops produce the vertical
                // differences as well.
                row({{x * side + y, 5.0}, {(x + 1) * side + y, -5.0}}, 0.0, 1.5);
            }
    }
    int rows() const { return int(rhs.size()); }

    // A symmetric positive definite least-squares solver set up on the arrays, with the settings.
    void setUp(LinearSolver& solver, std::initializer_list<std::pair<char const*, char const*>> settings) {
        solver.setSymmetric(true);
        solver.setPositiveDefinite(true);
        solver.setLeastSquare(true);
        solver.setSparse(true);
        for (auto const& [key, value] : settings)
            solver.setCustomerParameter(key, value);
        ASSERT_TRUE(solver.setupMatrix(rows(), n, int(values.size()), values.data(), rhs.data(), columns.data(),
                                       rowIndex.data(), true, weights.data(), nullptr));
        solver.setSolverImpl(SolverMKL_PARDISO::kName);
    }

    // The direct solution, to compare iterative ones with.
    std::vector<double> directSolution() {
        LinearSolver reference(n);
        setUp(reference, {});
        EXPECT_TRUE(reference.solve());
        std::vector<double> x(n);
        reference.getResults(x.data());
        return x;
    }
};

} // namespace

namespace {

// A symmetric matrix from its lower triangle, by its arrays.
struct LowerArrays {
    std::vector<double> values;
    std::vector<int> columns, rowIndex;
    CsrMatrix m;
    // As with LowerGrid, m refers to the object's own vectors, and a copied object would still
    // read the arrays of its source. The tests construct these in place inside their case tables
    // for that reason.
    LowerArrays(std::vector<double> v, std::vector<int> c, std::vector<int> r)
        : values(std::move(v)), columns(std::move(c)), rowIndex(std::move(r)) {
        m.rows = m.cols = rowIndex.empty() ? 0 : int(rowIndex.size()) - 1;
        m.nnz = int(values.size());
        m.values = values.data();
        m.columns = columns.data();
        m.rowIndex = rowIndex.data();
    }
};

// The normal equations of the curl energy's smoothness rows (weight 5: a value equals the mean of
// its grid neighbours) and data rows (weight 0.3) on a side x side grid, by the lower triangle:
// most off-diagonal entries are positive, and the plain incomplete elimination meets a pivot that
// is not positive.
LowerArrays smoothnessNormalEquations(int side) {
    int const n = side * side;
    // A map per row merges repeated contributions to one place and keeps the columns ascending.
    // The diagonal comes last, as the factorizations need it, because no column beyond i is
    // entered.
    std::vector<std::map<int, double>> rows(static_cast<std::size_t>(n)); // row i: columns <= i
    // Adds one equation to the normal equations: the products of all pairs of its coefficients, of
    // which the lower triangle is kept.
    auto add = [&](std::vector<std::pair<int, double>> const& row) {
        for (auto const& [i, a] : row)
            for (auto const& [j, b] : row)
                if (j <= i)
                    rows[std::size_t(i)][j] += a * b;
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::vector<std::pair<int, double>> row{{y * side + x, 5.0}};
            std::vector<int> neighbours;
            if (x > 0) neighbours.push_back(y * side + x - 1);
            if (x + 1 < side) neighbours.push_back(y * side + x + 1);
            if (y > 0) neighbours.push_back((y - 1) * side + x);
            if (y + 1 < side) neighbours.push_back((y + 1) * side + x);
            // The neighbours share a weight of -5, so the coefficients of an equation sum to zero:
            // -2.5 each at a corner with two, -1.25 each inside with four. Two neighbours of one
            // centre then get a product of 1.25 * 1.25 = 1.5625, a positive entry off the
            // diagonal.
            for (int j : neighbours)
                row.push_back({j, -5.0 / double(neighbours.size())});
            add(row);
            // Adds 0.09 to the diagonal. Without it constants would be mapped to zero and the
            // matrix would be singular.
            add({{y * side + x, 0.3}});
        }
    std::vector<double> values;
    std::vector<int> columns, rowIndex{0};
    for (auto const& row : rows) {
        for (auto const& [j, v] : row) {
            columns.push_back(j);
            values.push_back(v);
        }
        rowIndex.push_back(int(columns.size()));
    }
    return LowerArrays(std::move(values), std::move(columns), std::move(rowIndex));
}

// The direct solution of the grid's system.
std::vector<double> directSolution(LowerGrid const& a, std::vector<double> const& b) {
    SparseCholesky cholesky;
    EXPECT_EQ(cholesky.factorize(a.m), 0);
    std::vector<double> x(b.size());
    EXPECT_EQ(cholesky.solve(b.data(), x.data()), 0);
    return x;
}

} // namespace

TEST(IncompleteCholesky, MovesTheDroppedFillToTheDiagonalWhereThePlainEliminationBreaksDown) {
    LowerArrays const a = smoothnessNormalEquations(30);
    int const n = a.m.rows;
    IncompleteCholesky factor;
    ASSERT_TRUE(factor.factorize(a.m));
    // Two remedies exist for a breakdown, and this tells them apart: the dropped fill went to the
    // diagonal, and no shift was added to the matrix.
    EXPECT_TRUE(factor.compensated());
    EXPECT_EQ(factor.shift(), 0.0);
    // An M-matrix keeps the plain elimination.
    LowerGrid const grid(30, 30, 0.01);
    IncompleteCholesky plain;
    ASSERT_TRUE(plain.factorize(grid.m));
    EXPECT_FALSE(plain.compensated());

    std::vector<double> expected(n), b(n), x(n, 0.0), y(n, 0.0);
    for (int i = 0; i < n; ++i)
        expected[i] = std::sin(0.2 * i) + 0.05 * (i % 7);
    lowerTimes(a.m, expected.data(), b.data());
    VectorProduct const product = [&a](double const* in, double* out) { lowerTimes(a.m, in, out); };
    VectorProduct const incomplete = [&factor](double const* in, double* out) { factor.solve(in, out); };
    VectorProduct const jacobi = [&a, n](double const* in, double* out) {
        for (int i = 0; i < n; ++i) out[i] = in[i] / a.values[std::size_t(a.rowIndex[i + 1] - 1)];
    };
    ConjugateGradientsResult const strong = conjugateGradients(n, product, incomplete, b.data(), x.data(), 1e-10, 5000);
    ConjugateGradientsResult const weak = conjugateGradients(n, product, jacobi, b.data(), y.data(), 1e-10, 5000);
    ASSERT_TRUE(strong.converged);
    ASSERT_TRUE(weak.converged);
    expectNear(x, expected, 1e-6);
    EXPECT_LT(2 * strong.iterations, weak.iterations) << strong.iterations << " against " << weak.iterations;
}

// With the second argument true the object keeps the matrix beside the factor, both in elimination
// order, and the factor in single precision. Vectors can then stay in that order through a whole
// iteration, with toOrder at its start and fromOrder at its end.
TEST(IncompleteCholesky, KeptMatrixAndSolvesInEliminationOrderAgreeWithTheMatrix) {
    LowerArrays const a = smoothnessNormalEquations(12);
    int const n = a.m.rows;
    IncompleteCholesky kept, full;
    ASSERT_TRUE(kept.factorize(a.m, true));
    ASSERT_TRUE(full.factorize(a.m));
    EXPECT_TRUE(kept.keptMatrix());
    EXPECT_FALSE(full.keptMatrix());
    std::vector<double> v(n), av(n), ordered(n), product(n), back(n);
    for (int i = 0; i < n; ++i)
        v[i] = std::cos(0.3 * i) - 0.01 * i;
    lowerTimes(a.m, v.data(), av.data());
    // The product in elimination order is the matrix's.
    kept.toOrder(v.data(), ordered.data());
    // Input in elimination order gives output in that order, so the product has to be brought back
    // before it can be compared with the matrix's own.
    kept.multiplyInOrder(ordered.data(), product.data());
    kept.fromOrder(product.data(), back.data());
    expectNear(back, av, 1e-12);
    // The single precision factor solves as the double precision one does, to its precision, in
    // either order.
    std::vector<double> solved(n), inOrder(n), reference(n);
    full.solve(av.data(), reference.data());
    kept.solve(av.data(), solved.data());
    kept.toOrder(av.data(), ordered.data());
    // Input and output are the same array here, which the solve must allow.
    kept.solveInOrder(ordered.data(), ordered.data());
    kept.fromOrder(ordered.data(), inOrder.data());
    double scale = 0.0;
    for (double r : reference)
        scale = std::max(scale, std::fabs(r));
    // Single against double precision: the limit is loose for that reason. The comparison below it
    // is between two routes through the same factor and can be far stricter.
    expectNear(solved, reference, 1e-5 * scale);
    expectNear(inOrder, solved, 1e-12 * scale);
}

TEST(IncompleteCholesky, TheProductInEliminationOrderHasTheSameBitsOnAnyThreadCount) {
    // Large enough for the rows to go on the team (20,000 unknowns and more).
    // In one piece the product reads the lower triangle by rows and by columns; in parts by rows
    // alone, the parts on the team: either way every entry has the reference's sums in its order.
    LowerArrays const a = smoothnessNormalEquations(150);
    int const n = a.m.rows;
    // Zero parts keeps the factor in one piece. The product reads its entries in another way when
    // there are parts, so both layouts are compared with a reference built for their own order.
    for (int parts : {0, 4}) {
        IncompleteCholesky kept;
        ASSERT_TRUE(kept.factorize(a.m, true, parts));
        EXPECT_EQ(kept.parts(), parts);
        std::vector<double> v(n), ordered(n);
        for (int i = 0; i < n; ++i)
            v[i] = std::cos(0.37 * i) + 1e-3 * std::sin(0.011 * i * i);
        kept.toOrder(v.data(), ordered.data());
        // The reference: each row of the ordered lower triangle adds its part left of and at the
        // diagonal to its own entry and its part below the diagonal to the columns, rows ascending.
        CsrMatrix permuted;
        std::vector<int> position(static_cast<std::size_t>(n));
        {
            std::vector<double> index(n), placed(n);
            // Recovers the ordering from outside: the numbers 0 to n - 1 are sent through toOrder,
            // and what arrives at place k is the unknown that was put there. Doubles hold integers
            // of this size exactly.
            for (int i = 0; i < n; ++i)
                index[i] = i;
            kept.toOrder(index.data(), placed.data());
            for (int k = 0; k < n; ++k)
                position[std::size_t(placed[k])] = k;
        }
        ASSERT_TRUE(csrPermuteSymmetric(a.m, CsrPart::Lower, position.data(), CsrPart::Lower, permuted));
        std::vector<double> reference(n, 0.0);
        for (int i = 0; i < n; ++i) {
            int const diagonal = permuted.rowIndex[i + 1] - 1;
            // Rounding depends on the order of adding, so the reference fixes it: an entry starts
            // with its own row's sum, the diagonal first, and then receives the parts from later
            // rows in ascending order. No later row has added to it by the time its own sum is
            // stored.
            double s = permuted.values[diagonal] * ordered[i];
            for (int k = permuted.rowIndex[i]; k < diagonal; ++k) {
                s += permuted.values[k] * ordered[permuted.columns[k]];
                reference[permuted.columns[k]] += permuted.values[k] * ordered[i];
            }
            reference[i] += s;
        }
        // csrPermuteSymmetric filled this record with new arrays, which this block owns and has to
        // release for each value of `parts`.
        permuted.releaseArrays();
        int const threadsBefore = omp_get_max_threads();
        for (int threads : {1, 2, 4}) {
            omp_set_num_threads(threads);
            std::vector<double> product(n);
            kept.multiplyInOrder(ordered.data(), product.data());
            EXPECT_EQ(product, reference) << parts << " parts, " << threads << " threads";
        }
        omp_set_num_threads(threadsBefore);
    }
}

TEST(IncompleteCholesky, ConjugateGradientsOnTheKeptTriangleGiveTheSameBitsOnAnyThreadCount) {
    // Large enough for the product and the vector loops to go on the team (20,000 unknowns and
    // more), where each iteration may run on the team or on the calling thread alone: the solves
    // and the iterates have the same bits on any number of threads.
    LowerArrays const a = smoothnessNormalEquations(150);
    int const n = a.m.rows;
    // Guards the premise of the test: below this size the loops would stay on one thread, and
    // equal results would prove nothing.
    ASSERT_GE(n, 20000);
    IncompleteCholesky kept;
    ASSERT_TRUE(kept.factorize(a.m, true));
    std::vector<double> b(n), ordered(n);
    for (int i = 0; i < n; ++i)
        b[i] = std::sin(0.05 * i) + 0.2 * std::cos(0.003 * i);
    kept.toOrder(b.data(), ordered.data());
    // Matrix and preconditioner both work in elimination order, so the right-hand side is
    // reordered once before the iteration. The solution is compared in that order too, without
    // being brought back.
    VectorProduct const product = [&kept](double const* in, double* out) { kept.multiplyInOrder(in, out); };
    VectorProduct const solve = [&kept](double const* in, double* out) { kept.solveInOrder(in, out); };
    std::vector<double> solvedOnOne, xOnOne;
    int iterationsOnOne = 0;
    int const threadsBefore = omp_get_max_threads();
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        std::vector<double> solved(n);
        kept.solveInOrder(ordered.data(), solved.data());
        std::vector<double> x(n, 0.0);
        ConjugateGradientsResult const r = conjugateGradients(n, product, solve, ordered.data(), x.data(), 1e-10, 2000);
        EXPECT_TRUE(r.converged) << threads;
        // A limit on the iterations besides convergence: a factor that had become a poor
        // preconditioner would still converge, just slowly.
        EXPECT_LT(r.iterations, 400) << threads;
        if (threads == 1) {
            solvedOnOne = solved;
            xOnOne = x;
            iterationsOnOne = r.iterations;
        } else {
            EXPECT_EQ(solved, solvedOnOne);
            EXPECT_EQ(x, xOnOne);
            EXPECT_EQ(r.iterations, iterationsOnOne);
        }
    }
    omp_set_num_threads(threadsBefore);
}

namespace {

// Two systems side by side, sharing no entry (the second's unknowns after the first's).
LowerArrays sideBySide(LowerArrays const& a, LowerArrays const& b) {
    std::vector<double> values(a.values);
    std::vector<int> columns(a.columns), rowIndex(a.rowIndex);
    // The second system's columns move by the unknowns of the first and its row starts by the
    // entries of the first. Its own first start is left out, since it coincides with the end of
    // the first system's last row.
    int const shift = a.m.rows, entries = a.m.nnz;
    values.insert(values.end(), b.values.begin(), b.values.end());
    for (int c : b.columns)
        columns.push_back(c + shift);
    for (std::size_t i = 1; i < b.rowIndex.size(); ++i)
        rowIndex.push_back(b.rowIndex[i] + entries);
    return LowerArrays(std::move(values), std::move(columns), std::move(rowIndex));
}

} // namespace

// Splitting into parts lets the solve use several threads, at the price of a different elimination
// order and so of a somewhat different preconditioner. The test checks both sides: the bits do not
// depend on the thread count, and the iteration count stays close to that of the factor in one
// piece.
TEST(IncompleteCholesky, PartsSolveOnTheTeamWithTheSameBitsOnAnyThreadCountAndStayAStrongPreconditioner) {
    // Large enough for the parts to go on the team (20,000 unknowns and more); the second case has
    // two components, the second too small for a share of its own.
    struct Case {
        char const* name;
        LowerArrays a;
        int parts;
    };
    Case const cases[] = {
        {"one grid, 4 parts", smoothnessNormalEquations(150), 4},
        {"one grid, 7 parts", smoothnessNormalEquations(150), 7},
        {"two grids, 4 parts", sideBySide(smoothnessNormalEquations(140), smoothnessNormalEquations(40)), 4},
    };
    int const threadsBefore = omp_get_max_threads();
    for (Case const& c : cases) {
        int const n = c.a.m.rows;
        ASSERT_GE(n, 20000) << c.name;
        IncompleteCholesky parted, plain;
        ASSERT_TRUE(parted.factorize(c.a.m, true, c.parts)) << c.name;
        ASSERT_TRUE(plain.factorize(c.a.m, true)) << c.name;
        EXPECT_EQ(plain.parts(), 0) << c.name;
        EXPECT_EQ(parted.parts(), c.parts) << c.name;
        // The separators are a few levels of the breadth-first order: a small share of the unknowns.
        EXPECT_GT(parted.separatorSize(), 0) << c.name;
        // A solve can gain from the team only while the separators, which tie the parts together,
        // are few. A tenth of the unknowns is a generous limit for that.
        EXPECT_LT(parted.separatorSize(), n / 10) << c.name;

        std::vector<double> expected(n), b(n), ordered(n);
        for (int i = 0; i < n; ++i)
            expected[i] = std::sin(0.05 * i) + 0.2 * std::cos(0.003 * i);
        lowerTimes(c.a.m, expected.data(), b.data());
        parted.toOrder(b.data(), ordered.data());
        VectorProduct const product = [&parted](double const* in, double* out) { parted.multiplyInOrder(in, out); };
        VectorProduct const solve = [&parted](double const* in, double* out) { parted.solveInOrder(in, out); };
        std::vector<double> solvedOnOne, xOnOne;
        for (int threads : {1, 2, 4}) {
            omp_set_num_threads(threads);
            // The copy is solved into itself, and must match the solve into a separate array: no
            // thread may read an entry after another has overwritten it.
            std::vector<double> solved(n), x(n, 0.0), inPlace(ordered);
            parted.solveInOrder(ordered.data(), solved.data());
            parted.solveInOrder(inPlace.data(), inPlace.data());
            EXPECT_EQ(inPlace, solved) << c.name << ", " << threads;
            ConjugateGradientsResult const r =
                conjugateGradients(n, product, solve, ordered.data(), x.data(), 1e-10, 2000);
            ASSERT_TRUE(r.converged) << c.name << ", " << threads;
            if (threads == 1) {
                solvedOnOne = solved;
                xOnOne = x;
                std::vector<double> unordered(n);
                parted.fromOrder(x.data(), unordered.data());
                expectNear(unordered, expected, 1e-6, c.name);
            } else {
                EXPECT_EQ(solved, solvedOnOne) << c.name << ", " << threads;
                EXPECT_EQ(x, xOnOne) << c.name << ", " << threads;
            }
        }
        omp_set_num_threads(threadsBefore);
        // Against the factor in reverse Cuthill-McKee order: a few more iterations, not many.
        std::vector<double> plainOrdered(n), x(n, 0.0), y(n, 0.0);
        // Each factor has an order of its own, so the right-hand side is arranged anew; the vector
        // ordered for the parted factor would be a different system here.
        plain.toOrder(b.data(), plainOrdered.data());
        ConjugateGradientsResult const rcm = conjugateGradients(
            n, [&plain](double const* in, double* out) { plain.multiplyInOrder(in, out); },
            [&plain](double const* in, double* out) { plain.solveInOrder(in, out); }, plainOrdered.data(), x.data(),
            1e-10, 2000);
        ConjugateGradientsResult const parts = conjugateGradients(n, product, solve, ordered.data(), y.data(), 1e-10, 2000);
        ASSERT_TRUE(rcm.converged) << c.name;
        EXPECT_LE(parts.iterations, rcm.iterations * 3 / 2) << c.name << ": " << parts.iterations << " against "
                                                            << rcm.iterations;
    }
}

TEST(IncompleteCholesky, EntriesFarFromTheDiagonalInEliminationOrderSolveAndMultiplyAsNearOnes) {
    // A star: its centre joined to every other unknown, which no order brings within 65,535 columns
    // of the diagonal; a grid beside it, where the entries lie close. The factor needs no fill
    // (the leaves go first), so it solves exactly, to the single precision it is kept in.
    int const leaves = 70000;
    std::vector<double> values;
    std::vector<int> columns, rowIndex{0};
    // The leaves have a diagonal entry only and are not coupled among themselves. Each one's link
    // to the centre is stored in the centre's row, which comes last and holds 70,001 entries.
    for (int i = 0; i < leaves; ++i) {
        columns.push_back(i);
        values.push_back(2.0 + 0.001 * (i % 13));
        rowIndex.push_back(int(columns.size()));
    }
    for (int i = 0; i < leaves; ++i) {
        columns.push_back(i);
        values.push_back(-1.0);
    }
    columns.push_back(leaves);
    // The diagonal 70,001 outweighs the 70,000 links of -1, and each leaf's diagonal of at least 2
    // outweighs its single link, so the star is positive definite.
    values.push_back(leaves + 1.0);
    rowIndex.push_back(int(columns.size()));
    LowerArrays const star(values, columns, rowIndex);
    struct Case {
        char const* name;
        LowerArrays const& a;
    };
    // Declared before the table because the cases hold references; a temporary in the table would
    // be of no use there.
    LowerArrays const grid = smoothnessNormalEquations(60);
    Case const cases[] = {{"star", star}, {"grid", grid}};
    for (Case const& c : cases) {
        int const n = c.a.m.rows;
        IncompleteCholesky kept, full;
        ASSERT_TRUE(kept.factorize(c.a.m, true)) << c.name;
        ASSERT_TRUE(full.factorize(c.a.m)) << c.name;
        std::vector<double> v(n), av(n), ordered(n), product(n), back(n);
        for (int i = 0; i < n; ++i)
            v[i] = std::cos(0.3 * i) - 1e-5 * i;
        lowerTimes(c.a.m, v.data(), av.data());
        kept.toOrder(v.data(), ordered.data());
        kept.multiplyInOrder(ordered.data(), product.data());
        kept.fromOrder(product.data(), back.data());
        double scale = 0.0;
        for (double r : av)
            scale = std::max(scale, std::fabs(r));
        // The centre's product adds up 70,000 terms, so the error is measured against the largest
        // entry of the result.
        expectNear(back, av, 1e-12 * scale, c.name);
        std::vector<double> reference(n), solved(n);
        full.solve(av.data(), reference.data());
        kept.toOrder(av.data(), ordered.data());
        kept.solveInOrder(ordered.data(), ordered.data());
        kept.fromOrder(ordered.data(), solved.data());
        scale = 0.0;
        for (double r : reference)
            scale = std::max(scale, std::fabs(r));
        expectNear(solved, reference, 1e-5 * scale, c.name);
        // The right-hand side was made from v, so a factor without dropped fill must give v back.
        // The grid is left out because its incomplete factor is an approximation. The std::string
        // makes this a comparison of text and not of addresses.
        if (c.name == std::string("star"))
            expectNear(reference, v, 1e-9, c.name);
    }
}

// The solution is checked against a direct factorization and the speed against conjugate gradients
// with the incomplete factor, which must need more than three times as many iterations. The limit
// on complexity keeps a cycle from winning by being almost as costly as a direct solve.
TEST(SmoothedAggregation, ReachesTheToleranceInFarFewerIterationsThanTheIncompleteFactor) {
    struct Case {
        char const* name;
        int side;
        double shift, across;
        bool incompleteSmoother;
        double complexity; // the most the cycle may cost in entries, over the matrix's
    };
    // Small coarse levels: the cases have several levels each.
    Case const cases[] = {
        {"Laplacian with a mass term", 120, 1e-3, 1.0, false, 2.0},
        {"anisotropic", 120, 1e-3, 0.01, false, 6.0},
        {"Laplacian, smoothed by the incomplete factor", 120, 1e-3, 1.0, true, 2.0},
    };
    for (Case const& c : cases) {
        LowerGrid const a(c.side, c.side, c.shift, c.across);
        std::vector<double> b(a.n);
        for (int i = 0; i < a.n; ++i)
            b[i] = std::sin(0.05 * i) + (i % 11 == 0 ? 1.0 : 0.0);
        std::vector<double> const expected = directSolution(a, b);
        SmoothedAggregation::Settings settings;
        // Coarsening goes on until a level is this small. From 14,400 unknowns that takes more
        // than one step, so the hierarchy has the three levels or more that are asked for below.
        settings.coarseSize = 200;
        settings.incompleteSmoother = c.incompleteSmoother;
        SmoothedAggregation cycle;
        ASSERT_EQ(cycle.build(a.m, settings), SmoothedAggregation::Status::Ok) << c.name;
        EXPECT_GE(cycle.levels(), 3) << c.name;
        EXPECT_EQ(cycle.size(), a.n) << c.name;
        EXPECT_LT(cycle.operatorComplexity(), c.complexity) << c.name;
        // The incomplete factor of an M-matrix leaves M^-1 A below 1: its smoother needs no weight.
        EXPECT_EQ(cycle.smootherWeight(), c.incompleteSmoother ? 1.0 : 0.0) << c.name;
        IncompleteCholesky factor;
        ASSERT_TRUE(factor.factorize(a.m)) << c.name;
        VectorProduct const product = [&a](double const* in, double* out) { a.times(in, out); };
        VectorProduct const multigrid = [&cycle](double const* in, double* out) { cycle.apply(in, out); };
        VectorProduct const incomplete = [&factor](double const* in, double* out) { factor.solve(in, out); };
        std::vector<double> x(a.n, 0.0), y(a.n, 0.0);
        ConjugateGradientsResult const strong = conjugateGradients(a.n, product, multigrid, b.data(), x.data(), 1e-10, 2000);
        ConjugateGradientsResult const weak = conjugateGradients(a.n, product, incomplete, b.data(), y.data(), 1e-10, 2000);
        ASSERT_TRUE(strong.converged) << c.name;
        ASSERT_TRUE(weak.converged) << c.name;
        EXPECT_LT(3 * strong.iterations, weak.iterations) << c.name << ": " << strong.iterations << " against "
                                                          << weak.iterations;
        double scale = 0.0;
        for (double v : expected)
            scale = std::max(scale, std::fabs(v));
        expectNear(x, expected, 1e-7 * scale, c.name);
    }
}

// Both building the hierarchy and applying it are covered, since each round builds its own. Two
// rounds use four threads: a result that depended on timing could differ between them even if the
// first happened to agree.
TEST(SmoothedAggregation, TheSameBitsOnAnyThreadCountAndOnRepeatedBuilds) {
    LowerGrid const a(150, 150, 1e-2);
    std::vector<double> b(a.n);
    for (int i = 0; i < a.n; ++i)
        b[i] = std::cos(0.01 * i);
    SmoothedAggregation::Settings settings;
    settings.coarseSize = 300;
    settings.incompleteSmoother = true;
    int const before = setParallelThreadCount(1);
    std::vector<std::vector<double>> outputs;
    for (int threads : {1, 4, 4}) {
        setParallelThreadCount(threads);
        SmoothedAggregation cycle;
        ASSERT_EQ(cycle.build(a.m, settings), SmoothedAggregation::Status::Ok);
        std::vector<double> out(a.n);
        cycle.apply(b.data(), out.data());
        outputs.push_back(out);
    }
    setParallelThreadCount(before);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

// A refused matrix must leave the object empty and name its reason. The plain faults can be seen
// in the arrays; a singular matrix cannot, because its diagonal is positive, so it shows up only
// when a level is factorized or reduced.
TEST(SmoothedAggregation, DegenerateInputGetsItsStatusAndNoHierarchy) {
    using Status = SmoothedAggregation::Status;
    struct Case {
        char const* name;
        LowerArrays a;
        Status status;
    };
    // Two components: a path pinned by a mass term and a path of 4 that nothing pins (its
    // constant vector is in the kernel).
    std::vector<double> v;
    std::vector<int> c, r{0};
    // Appends a path of `count` unknowns starting at number `first`. With shift 0 its rows sum to
    // zero and the component is singular, whatever the other component is like.
    auto path = [&](int first, int count, double shift) {
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                c.push_back(first + i - 1);
                v.push_back(-1.0);
            }
            c.push_back(first + i);
            v.push_back((i > 0) + (i + 1 < count) + shift);
            r.push_back(int(c.size()));
        }
    };
    path(0, 6, 0.5);
    path(6, 4, 0.0);
    Case const cases[] = {
        {"empty", LowerArrays({}, {}, {0}), Status::Empty},
        {"no diagonal in row 1", LowerArrays({2.0, -1.0}, {0, 0}, {0, 1, 2}), Status::BadPattern},
        {"an entry right of the diagonal", LowerArrays({2.0, -1.0, 2.0}, {0, 1, 1}, {0, 2, 3}), Status::BadPattern},
        {"a value that is not finite", LowerArrays({2.0, std::nan(""), 2.0}, {0, 0, 1}, {0, 1, 3}), Status::NotFinite},
        {"a diagonal that is not positive", LowerArrays({0.0, -1.0, 2.0}, {0, 0, 1}, {0, 1, 3}), Status::NotPositive},
        {"a singular component", LowerArrays(v, c, r), Status::NotPositive},
    };
    for (Case const& k : cases) {
        SmoothedAggregation cycle;
        EXPECT_EQ(cycle.build(k.a.m), k.status) << k.name;
        EXPECT_TRUE(cycle.empty()) << k.name;
        EXPECT_EQ(cycle.levels(), 0) << k.name;
    }
    // A singular component that reaches the coarse levels: a grid Laplacian without a mass term
    // beside a pinned one.
    LowerGrid const pinned(40, 40, 0.1), free(40, 40, 0.0);
    std::vector<double> values = pinned.values, freeValues = free.values;
    std::vector<int> columns = pinned.columns, rowIndex = pinned.rowIndex;
    // Same joining as in sideBySide, by hand because these are LowerGrid objects. The free grid
    // has 1600 unknowns against a coarse size of 100, so its kernel survives at least one
    // coarsening before it is found.
    for (std::size_t k = 0; k < free.columns.size(); ++k)
        columns.push_back(free.columns[k] + pinned.n);
    values.insert(values.end(), freeValues.begin(), freeValues.end());
    int const offset = pinned.rowIndex.back();
    for (std::size_t i = 1; i < free.rowIndex.size(); ++i)
        rowIndex.push_back(free.rowIndex[i] + offset);
    LowerArrays both(values, columns, rowIndex);
    SmoothedAggregation::Settings settings;
    settings.coarseSize = 100;
    SmoothedAggregation cycle;
    EXPECT_EQ(cycle.build(both.m, settings), Status::NotPositive);
    EXPECT_TRUE(cycle.empty());

    // One unknown: the cycle is its exact inverse.
    LowerArrays one({4.0}, {0}, {0, 1});
    // The same object is used again after a refusal, which must not stand in the way of a good
    // matrix. The answer 0.5 is 2 / 4.
    ASSERT_EQ(cycle.build(one.m), Status::Ok);
    EXPECT_EQ(cycle.levels(), 1);
    double const b = 2.0;
    double x = 0.0;
    cycle.apply(&b, &x);
    EXPECT_DOUBLE_EQ(x, 0.5);
}

TEST_F(BackendTest, MultigridLeastSquaresMatchTheDirectSolveReleaseTheRowsAndStopOnACancel) {
    GridLeastSquares grid;
    int const n = grid.n;
    std::vector<double> const expected = grid.directSolution();
    for (bool cancelled : {false, true}) {
        LinearSolver solver(n);
        grid.setUp(solver, {{"iterative", "True"}, {"iterativefirst", "True"}, {"multigrid", "True"},
                            {"iterativetolerance", "1e-10"}});
        // The rows are released before the hierarchy is built.
        bool released = false;
        solver.setMatrixRelease([&released] { released = true; });
        // Set before solve, so the very first check finds it. The request is global to the process
        // and is withdrawn right after the solve, so that the direct solves in other tests are not
        // affected.
        if (cancelled)
            requestCancel();
        bool const ok = solver.solve();
        clearCancelRequest();
        // The rows are given up once the normal equations exist, before the hierarchy is built, so
        // this holds for the cancelled run as well: its caller may not count on having the matrix
        // still.
        EXPECT_TRUE(released) << cancelled;
        auto const* back = dynamic_cast<SolverMKL_PARDISO*>(solver.getSolverImpl());
        if (cancelled) {
            // No iteration ran, and no factorization follows a cancel.
            EXPECT_FALSE(ok);
            EXPECT_STREQ(back->lastErrorMessage(), "cancelled");
            // A failed iteration normally falls back on the direct solve. After a cancel that
            // would start the most expensive work just when the caller wants to stop.
            EXPECT_EQ(back->choleskyFactorizations(), 0);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(back->lastMethod(), SolverMKL_PARDISO::Method::ConjugateGradients);
        std::vector<double> x(n);
        solver.getResults(x.data());
        expectNear(x, expected, 1e-7, "multigrid");
    }
}


TEST_F(BackendTest, IterativeLeastSquaresReplaceALargeFactor) {
    GridLeastSquares grid;
    int const n = grid.n;
    // The result is returned through a parameter because each run sets its own list of parameters
    // on a fresh solver; nothing carries over from one run to the next.
    auto solve = [&](std::initializer_list<std::pair<char const*, char const*>> settings, Solved& out) {
        LinearSolver solver(n);
        grid.setUp(solver, settings);
        out.ok = solver.solve();
        out.x.assign(n, 0.0);
        solver.getResults(out.x.data());
        out.method = dynamic_cast<SolverMKL_PARDISO*>(solver.getSolverImpl())->lastMethod();
    };
    Solved direct, small, iterative, tooFew;
    solve({}, direct);
    ASSERT_TRUE(direct.ok);
    ASSERT_EQ(direct.method, SolverMKL_PARDISO::Method::Cholesky);
    // A factor within the limit: the direct solve.
    solve({{"iterative", "True"}}, small);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.method, SolverMKL_PARDISO::Method::Cholesky);
    expectNear(small.x, direct.x, 1e-12, "within the limit");
    // Above it: conjugate gradients, the same solution to the solver's tolerance.
    solve({{"iterative", "True"}, {"factorlimit", "10"}}, iterative);
    ASSERT_TRUE(iterative.ok);
    EXPECT_EQ(iterative.method, SolverMKL_PARDISO::Method::ConjugateGradients);
    expectNear(iterative.x, direct.x, 1e-8, "iterative");
    // Iterations that cannot get there: the direct solve after all.
    solve({{"iterative", "True"}, {"factorlimit", "10"}, {"iterationlimit", "2"}}, tooFew);
    ASSERT_TRUE(tooFew.ok);
    EXPECT_EQ(tooFew.method, SolverMKL_PARDISO::Method::Cholesky);
    expectNear(tooFew.x, direct.x, 1e-12, "fallback");
    // Iterating first, whatever the factor's size, preconditioned by the incomplete factor.
    Solved incomplete;
    solve({{"iterative", "True"}, {"iterativefirst", "True"}, {"incompletecholesky", "True"}}, incomplete);
    ASSERT_TRUE(incomplete.ok);
    EXPECT_EQ(incomplete.method, SolverMKL_PARDISO::Method::ConjugateGradients);
    expectNear(incomplete.x, direct.x, 1e-8, "incomplete Cholesky");
}

// Within "factorbound" no factor larger than the bound is made, nor normal equations larger: over it
// the iteration alone may solve, and the solve fails (out of memory, no factorization) where it
// does not; within it the bound changes nothing.
TEST_F(BackendTest, ABoundedLeastSquaresSolveMakesNoFactorOverItsBound) {
    GridLeastSquares grid;
    int const n = grid.n;
    std::vector<double> const direct = grid.directSolution();
    struct Case {
        char const* bound;
        bool iterative;
        char const* iterations;
        bool ok;
        SolverMKL_PARDISO::Method method;
        char const* logged;
    };
    using M = SolverMKL_PARDISO::Method;
    // The lower triangle of the normal equations has 144 diagonal entries and one for each of the
    // 264 neighbouring pairs, 408 in all. A bound of 600 lets them be formed but not the factor,
    // so the iteration may still solve; a bound of 300 stops both routes, and the log names the
    // normal equations.
    Case const cases[] = {
        {"1e9", false, "4000", true, M::Cholesky, nullptr},
        {"1e9", true, "4000", true, M::Cholesky, nullptr},
        {"600", false, "4000", false, M::None, "the factor of 144 unknowns would hold"},
        {"600", true, "4000", true, M::ConjugateGradients, nullptr},
        {"600", true, "2", false, M::None, "the factor of 144 unknowns would hold"},
        {"300", true, "4000", false, M::None, "the normal equations of 144 unknowns would hold"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.bound) + (c.iterative ? " iterative " : " direct ") + c.iterations);
        LinearSolver solver(n);
        if (c.iterative)
            grid.setUp(solver, {{"factorbound", c.bound}, {"iterative", "True"}, {"factorlimit", c.bound},
                                {"iterationlimit", c.iterations}});
        else
            grid.setUp(solver, {{"factorbound", c.bound}});
        // Collects what the solve logs from here on, one capture per case, so a message from an
        // earlier case is not found again.
        LogCapture log;
        EXPECT_EQ(solver.solve(), c.ok) << LogCapture::text();
        auto const* back = dynamic_cast<SolverMKL_PARDISO*>(solver.getSolverImpl());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->lastMethod(), c.method);
        if (c.logged) {
            EXPECT_TRUE(LogCapture::contains(c.logged)) << LogCapture::text();
        }
        if (!c.ok) {
            // The failure has to come before any factorization, not after one that turned out too
            // large.
            EXPECT_EQ(back->choleskyFactorizations(), 0);
            EXPECT_EQ(back->error, SolverMKL_PARDISO::kOutOfMemory);
            EXPECT_STREQ(back->lastErrorMessage(), "PARDISO: Error: no. -2 during solving");
            continue;
        }
        std::vector<double> x(n);
        solver.getResults(x.data());
        // Cholesky within the bound is asked for the same numbers as the unbounded solve, with a
        // tolerance of zero: the bound may not alter the arithmetic. The iteration gets the usual
        // tolerance.
        expectNear(x, direct, c.method == M::Cholesky ? 0.0 : 1e-8, c.bound);
    }
}

TEST_F(BackendTest, IterativeLeastSquaresStartWhereTheCallerSays) {
    GridLeastSquares grid;
    int const n = grid.n;
    std::vector<double> const solution = grid.directSolution();
    // A start within the tolerance of the solution: no iteration moves it.
    struct Case {
        char const* name;
        char const* fromStart;
        bool unchanged;
    };
    Case const cases[] = {{"from the start given", "True", true}, {"from zero", "False", false}};
    for (Case const& c : cases) {
        LinearSolver solver(n);
        grid.setUp(solver, {{"iterative", "True"},
                            {"iterativefirst", "True"},
                            {"iterativestart", c.fromStart},
                            {"iterativetolerance", "1e-6"}});
        // Given in both cases. With "iterativestart" off the values must be ignored, so it is the
        // setting that decides and not the presence of a start.
        solver.setStartValues(solution.data());
        ASSERT_TRUE(solver.solve()) << c.name;
        EXPECT_EQ(dynamic_cast<SolverMKL_PARDISO*>(solver.getSolverImpl())->lastMethod(),
                  SolverMKL_PARDISO::Method::ConjugateGradients)
            << c.name;
        std::vector<double> x(n);
        solver.getResults(x.data());
        // Equality of every entry stands for no iteration having been made: a single step would
        // have changed some of them. From zero the iteration ends close to the solution but not on
        // the same numbers.
        EXPECT_EQ(x == solution, c.unchanged) << c.name;
        expectNear(x, solution, 1e-4, c.name);
    }
}

TEST_F(BackendTest, TheCallerMayFreeItsMatrixOnceTheNormalEquationsAreFormed) {
    GridLeastSquares reference;
    int const n = reference.n;
    LinearSolver plain(n);
    reference.setUp(plain, {});
    ASSERT_TRUE(plain.solve());
    std::vector<double> expected(n), residuals(std::size_t(reference.rows()));
    plain.getResults(expected.data());
    ASSERT_GE(plain.getResiduals(residuals.data(), 0u, unsigned(reference.rows()), true), 0.0);

    // The release poisons the caller's arrays and frees them: the solution is the same to the
    // last bit, and residuals, which would need the freed rows, are refused.
    for (char const* iterative : {"False", "True"}) {
        // A new grid for each round, since the release empties its arrays.
        GridLeastSquares grid;
        LinearSolver solver(n);
        int calls = 0;
        // Called from within solve. Everything the solver still needs from the matrix, the
        // right-hand side and the weights must have been taken over by then; a late read would
        // bring not-a-number into the result and fail the bit comparison.
        solver.setMatrixRelease([&] {
            ++calls;
            poisonAndFree(grid.columns, grid.rowIndex, grid.values, grid.rhs, grid.weights);
        });
        grid.setUp(solver, {{"iterative", iterative}});
        ASSERT_TRUE(solver.solve()) << iterative;
        EXPECT_EQ(calls, 1) << iterative;
        std::vector<double> x(n);
        solver.getResults(x.data());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x[i]), std::bit_cast<std::uint64_t>(expected[i])) << i;
        // The rows are gone, so there is nothing to compute residuals from. The value -1.0 cannot
        // be a true result, which the plain solver above showed to be at least 0.
        EXPECT_EQ(solver.getResiduals(residuals.data(), 0u, 1u, true), -1.0);
    }

    // Conjugate gradients read the rows to the end: no release then, and the rows stay usable.
    GridLeastSquares grid;
    LinearSolver solver(n);
    int calls = 0;
    solver.setMatrixRelease([&] { ++calls; });
    // The factor limit forces the iteration, which multiplies by the caller's rows at each step.
    // Releasing them would pull the matrix away in the middle of it.
    grid.setUp(solver, {{"iterative", "True"}, {"factorlimit", "10"}});
    ASSERT_TRUE(solver.solve());
    EXPECT_EQ(dynamic_cast<SolverMKL_PARDISO*>(solver.getSolverImpl())->lastMethod(),
              SolverMKL_PARDISO::Method::ConjugateGradients);
    EXPECT_EQ(calls, 0);
    EXPECT_GE(solver.getResiduals(residuals.data(), 0u, 1u, true), 0.0);
}

// A square sparse solve has read the caller's matrix once it holds its sorted copy: the caller may
// free its arrays before the factorization, symmetric (Cholesky) and nonsymmetric (LU) alike.
TEST_F(BackendTest, TheCallerMayFreeASquareMatrixOnceTheSolveHasCopiedIt) {
    constexpr int n = 60;
    struct Tridiagonal {
        std::vector<double> values, rhs;
        std::vector<int> columns, rowIndex{0};
        // Diagonally dominant in both versions: the diagonal is at least 4 against couplings of 2
        // or 2.5 together. The nonsymmetric one has -1.5 above the diagonal and -1 below it.
        explicit Tridiagonal(bool symmetric) {
            for (int i = 0; i < n; ++i) {
                // Columns given in descending order: the solve sorts its copy.
                if (i + 1 < n) {
                    columns.push_back(i + 1);
                    values.push_back(symmetric ? -1.0 : -1.5);
                }
                columns.push_back(i);
                values.push_back(4.0 + 0.01 * i);
                if (i > 0) {
                    columns.push_back(i - 1);
                    values.push_back(-1.0);
                }
                rowIndex.push_back(int(columns.size()));
                rhs.push_back(std::sin(0.3 * i));
            }
        }
        void setUp(LinearSolver& solver, bool symmetric) {
            solver.setLeastSquare(false);
            solver.setSymmetric(symmetric);
            solver.setPositiveDefinite(symmetric);
            solver.setSparse(true);
            ASSERT_TRUE(solver.setupMatrix(n, n, int(values.size()), values.data(), rhs.data(), columns.data(),
                                           rowIndex.data(), true, nullptr, nullptr));
            solver.setSolverImpl(SolverMKL_PARDISO::kName);
        }
    };
    for (bool const symmetric : {true, false}) {
        Tridiagonal reference(symmetric);
        LinearSolver plain(n);
        reference.setUp(plain, symmetric);
        ASSERT_TRUE(plain.solve()) << symmetric;
        std::vector<double> expected(n);
        plain.getResults(expected.data());

        Tridiagonal system(symmetric);
        LinearSolver solver(n);
        int calls = 0;
        // There are no normal equations in a square solve, so the moment of release is another
        // one: when the solver's sorted copy is complete. The poisoned arrays would show a
        // factorization that still read the original.
        solver.setMatrixRelease([&] {
            ++calls;
            poisonAndFree(system.columns, system.rowIndex, system.values, system.rhs);
        });
        system.setUp(solver, symmetric);
        ASSERT_TRUE(solver.solve()) << symmetric;
        EXPECT_EQ(calls, 1) << symmetric;
        std::vector<double> x(n);
        solver.getResults(x.data());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x[i]), std::bit_cast<std::uint64_t>(expected[i])) << i;
        std::vector<double> residuals(n);
        EXPECT_EQ(solver.getResiduals(residuals.data(), 0u, 1u, true), -1.0) << symmetric;
    }
}

TEST_F(BackendTest, AKeptFactorizationServesTheSameSystemWithNewRightHandSides) {
    int const n = GridLeastSquares::n;
    // A fresh solver's answer for the grid as it stands: the reference, to the last bit.
    auto fresh = [&](GridLeastSquares& g) {
        LinearSolver solver(n);
        g.setUp(solver, {});
        EXPECT_TRUE(solver.solve());
        std::vector<double> x(static_cast<std::size_t>(n));
        solver.getResults(x.data());
        return x;
    };
    auto sameBits = [](std::vector<double> const& a, std::vector<double> const& b, char const* what) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << what << " " << i;
    };
    for (bool const keep : {true, false}) {
        GridLeastSquares grid;
        LinearSolver solver(n);
        // The same solver and back end stay in use through all the steps; they hold pointers to
        // the grid's arrays, so a change made there is seen by the next solve without another
        // setup.
        grid.setUp(solver, {{"keepfactorization", keep ? "True" : "False"}});
        auto* backEnd = dynamic_cast<SolverMKL_PARDISO*>(solver.getSolverImpl());
        ASSERT_NE(backEnd, nullptr);
        std::vector<double> x(static_cast<std::size_t>(n));
        int expected = 0;
        // Each step changes the arrays the solver wraps, then solves again: a new right-hand side
        // needs no new factorization; a changed value or weight does.
        struct Step {
            char const* what;
            std::function<void(GridLeastSquares&)> change;
            bool factorizes;
        };
        // A change in the matrix or in a weight alters the normal equations and needs a new
        // factor; the right-hand side does not enter them. The step after the changed weight shows
        // that the newer factor is kept in its turn.
        std::vector<Step> const steps = {
            {"first", [](GridLeastSquares&) {}, true},
            {"right-hand side", [](GridLeastSquares& g) { for (double& r : g.rhs) r = 2.0 * r + 0.25; }, false},
            {"again", [](GridLeastSquares& g) { g.rhs[3] = -1.0; }, false},
            {"value", [](GridLeastSquares& g) { g.values[7] *= 1.5; }, true},
            {"weight", [](GridLeastSquares& g) { g.weights[11] = 0.5; }, true},
            {"after the weight", [](GridLeastSquares& g) { g.rhs[0] = 4.0; }, false},
        };
        for (Step const& step : steps) {
            step.change(grid);
            ASSERT_TRUE(solver.solve()) << step.what;
            solver.getResults(x.data());
            EXPECT_EQ(backEnd->lastMethod(), SolverMKL_PARDISO::Method::Cholesky) << step.what;
            // With keeping switched off every solve factorizes, so the count follows the number of
            // steps.
            if (step.factorizes || !keep) ++expected;
            EXPECT_EQ(backEnd->choleskyFactorizations(), expected) << step.what << (keep ? " kept" : "");
            GridLeastSquares copy = grid;
            sameBits(x, fresh(copy), step.what);
        }
    }
}

TEST_F(BackendTest, OneBackEndSolvesSystemsOfChangingPatternInTurn) {
    // The kept factorization must not serve a system of another pattern.
    LinearSolver solver(2);
    solver.setSymmetric(true);
    solver.setPositiveDefinite(true);
    solver.setLeastSquare(false);
    solver.setSparse(true);
    std::vector<double> diagonalValues = {2.0, 4.0}, rhs = {2.0, 4.0};
    std::vector<int> diagonalColumns = {0, 1}, diagonalRows = {0, 1, 2};
    std::vector<double> fullValues = {2.0, 1.0, 1.0, 2.0};
    std::vector<int> fullColumns = {0, 1, 0, 1}, fullRows = {0, 2, 4};
    // Selected once, before any matrix, so one back end object sees all four systems and whatever
    // it keeps from one is there when the next arrives.
    solver.setSolverImpl(SolverMKL_PARDISO::kName);
    std::vector<double> x(2);
    // The second round brings the change from the full pattern back to the diagonal one, besides
    // the change from diagonal to full. The right-hand side (2, 4) gives (1, 1) with the diagonal
    // matrix and (0, 2) with the full one, so a stale factor would be noticed.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(solver.setupMatrix(2, 2, 2, diagonalValues.data(), rhs.data(), diagonalColumns.data(),
                                       diagonalRows.data(), true, nullptr, nullptr));
        ASSERT_TRUE(solver.solve());
        solver.getResults(x.data());
        expectNear(x, {1.0, 1.0}, 1e-12, "diagonal");
        ASSERT_TRUE(solver.setupMatrix(2, 2, 4, fullValues.data(), rhs.data(), fullColumns.data(), fullRows.data(),
                                       true, nullptr, nullptr));
        ASSERT_TRUE(solver.solve());
        solver.getResults(x.data());
        expectNear(x, {0.0, 2.0}, 1e-12, "full");
    }
}

TEST(SymmetricEigen3, EigenvaluesAscendingWithVectors) {
    // One triangle, row by row: the diagonal entries are at places 0, 2 and 5. They are given out
    // of order, so the ascending eigenvalues have to come from sorting.
    double const packed[6] = {2, 0, 3, 0, 0, 1}; // diag(2, 3, 1)
    double w[3], z[9];
    ASSERT_TRUE(symmetricEigen3(packed, w, z));
    EXPECT_NEAR(w[0], 1, 1e-14);
    EXPECT_NEAR(w[1], 2, 1e-14);
    EXPECT_NEAR(w[2], 3, 1e-14);
    // Vectors follow one another in z, three numbers each, in the order of the eigenvalues. The
    // sign of an eigenvector is arbitrary, so the size of the component is checked.
    EXPECT_NEAR(std::fabs(z[2]), 1, 1e-14); // first eigenvector along z
    EXPECT_NEAR(std::fabs(z[3]), 1, 1e-14); // second along x
}
