// Sparse matrices and the stepped conjugate-gradient solver: solutions against a dense solve on
// random symmetric positive definite systems with each preconditioner, every status code, the
// refused preconditioners and the matrix utilities; the sparse Cholesky solve beside them.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "bedrock/Tolerance.h"
#include "formwork/planar/ConjugateGradient.h"
#include "formwork/planar/SparseCholesky.h"

using namespace vxGeom;
using Code = ConjugateGradient::StatusCode;

namespace {

// Symmetric, strictly diagonally dominant with a positive diagonal (so positive definite and the
// incomplete factor exists), with about `perRow` random off-diagonal entries per row.
void randomSpd(SparseMatrix& A, int n, int perRow, unsigned seed) {
    // The same seed gives the same matrix within one standard library, but the distributions may
    // draw differently in another, so tests compare with a reference computed from the same
    // matrix, not with stored numbers.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> col(0, n - 1);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::vector<double> rowAbs(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < perRow / 2; ++k) {
            int const j = col(rng);
            // A draw on the diagonal is dropped, not redrawn, so the diagonal stays empty until
            // the last loop and a row can end up with fewer entries than asked for.
            if (j == i) continue;
            double const v = val(rng);
            // Both mirror entries receive the same v in the same order. A pair drawn twice adds up
            // on both sides alike, so the matrix stays symmetric to the last bit.
            A.addToElement(i, j, v);
            A.addToElement(j, i, v);
        }
    }
    // The sums must wait until the off-diagonal entries are complete, because repeated draws add
    // up and may partly cancel.
    for (int i = 0; i < n; ++i)
        for (SparseElement const& e : A.row(i)) rowAbs[static_cast<std::size_t>(i)] += std::fabs(e.value);
    // A row with off-diagonals 0.3 and -0.7 gets 1.0 + 0.5 = 1.5 on its diagonal. The margin of
    // 0.5 keeps the eigenvalues at 0.5 or more, and a row without off-diagonals still has a
    // positive pivot.
    for (int i = 0; i < n; ++i) A.addToElement(i, i, rowAbs[static_cast<std::size_t>(i)] + 0.5);
}

// Dense Gaussian elimination with partial pivoting.
std::vector<double> denseSolve(SparseMatrix const& A, std::vector<double> b) {
    int const n = A.size();
    // Positions without a stored entry stay 0 in the dense copy. A must be nonsingular, since the
    // pivots are divided by without a check.
    std::vector<std::vector<double>> M(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
    for (int i = 0; i < n; ++i)
        for (SparseElement const& e : A.row(i)) M[i][static_cast<std::size_t>(e.column)] = e.value;
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(M[i][k]) > std::fabs(M[p][k])) p = i;
        std::swap(M[k], M[p]);
        std::swap(b[k], b[p]);
        for (int i = k + 1; i < n; ++i) {
            // The factor is taken before the loop below, whose first pass (j = k) overwrites
            // M[i][k].
            double const f = M[i][k] / M[k][k];
            for (int j = k; j < n; ++j) M[i][j] -= f * M[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(static_cast<std::size_t>(n));
    // Back substitution runs upwards because row i needs the x[j] with j > i already solved.
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j) s -= M[i][j] * x[j];
        x[i] = s / M[i][i];
    }
    return x;
}

NVector vec(std::initializer_list<double> v) {
    NVector out(int(v.size()));
    int i = 0;
    for (double x : v) out[i++] = x;
    return out;
}

// Runs the caller's loop: iterate at most n + 1 times until done.
ConjugateGradient::Status solve(ConjugateGradient& cg, double tol, double eps) {
    ConjugateGradient::Status s;
    // The bound is inclusive, so a system of size n gets n + 1 calls. A default-constructed status
    // must count as not done, or iterate would not be called at all.
    for (int k = 0; k <= cg.x().size() && !s.isDone(); ++k) s = cg.iterate(tol, eps);
    return s;
}

// Failure messages print the enumerator as a number: 0 none, 1 diagonal, 2 incomplete Cholesky.
enum class Precond { None, Diagonal, IncompleteCholesky };

} // namespace

TEST(ConjugateGradient, RandomSpdSystemsMatchDenseSolveWithEveryPreconditioner) {
    for (Precond pc : {Precond::None, Precond::Diagonal, Precond::IncompleteCholesky}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            // The sizes are 55, 70, 85 and 100.
            int const n = 40 + int(seed) * 15;
            ConjugateGradient cg(n);
            randomSpd(cg.A(), n, 6, seed);
            ASSERT_TRUE(cg.A().isSymmetric());
            if (pc == Precond::Diagonal) {
                ASSERT_TRUE(cg.initDiagonalPreconditioner());
            }
            if (pc == Precond::IncompleteCholesky) {
                ASSERT_TRUE(cg.initIncompleteCholeskyPreconditioner());
            }

            // The right-hand side depends only on the seed and n, so the three preconditioners are
            // tried on identical systems.
            std::mt19937 rng(seed * 77);
            std::uniform_real_distribution<double> val(-3.0, 3.0);
            NVector b(n);
            std::vector<double> bd(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) bd[i] = b[i] = val(rng);
            cg.initialize(b, NVector(n));
            auto const status = solve(cg, 1e-12, 1e-30);
            EXPECT_EQ(status.code(), Code::Converged) << "preconditioner " << int(pc) << " seed " << seed;
            std::vector<double> const exact = denseSolve(cg.A(), bd);
            // With eigenvalues of at least 0.5, the error in x is at most twice the residual
            // (Euclidean norm), so a small residual does mean a close solution here.
            for (int i = 0; i < n; ++i) EXPECT_NEAR(cg.x()[i], exact[i], 1e-9);
            EXPECT_LT(cg.getResidualInfinityNorm(), 1e-9);
            EXPECT_LE(cg.getConvergenceValue(), 1e-12);
        }
    }
}

TEST(SparseCholesky, SolvesSeveralRightHandSidesAndRefusesIndefiniteSystems) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        int const n = 50 + int(seed) * 20;
        SparseMatrix A(n);
        randomSpd(A, n, 6, seed);
        std::mt19937 rng(seed * 31);
        std::uniform_real_distribution<double> val(-3.0, 3.0);
        // Right-hand sides and solutions lie one after another: column c fills [c * n, (c + 1) *
        // n), so for n = 70 column 1 starts at index 70.
        std::vector<double> b(std::size_t(2 * n)), x(std::size_t(2 * n), 0.0);
        for (double& v : b) v = val(rng);
        ASSERT_TRUE(sparseCholeskySolve(A, b.data(), 2, x.data())) << seed;
        for (int c = 0; c < 2; ++c) {
            std::vector<double> const exact = denseSolve(A, std::vector<double>(b.begin() + c * n, b.begin() + (c + 1) * n));
            for (int i = 0; i < n; ++i) EXPECT_NEAR(x[std::size_t(c * n + i)], exact[std::size_t(i)], 1e-10);
        }
        // In place.
        std::vector<double> same = b;
        ASSERT_TRUE(sparseCholeskySolve(A, same.data(), 2, same.data()));
        // Equality is exact on purpose: sharing one array for input and output must not change a
        // single bit, so no entry of b may be overwritten while it is still needed.
        EXPECT_EQ(same, x);
    }
    // Singular (a zero row), indefinite and empty systems are refused and leave x alone.
    SparseMatrix singular(3), indefinite(2);
    singular.addToElement(0, 0, 1.0);
    singular.addToElement(2, 2, 1.0);
    // Eliminating the first row leaves 1 - 2 * 2 = -3 as the second pivot, which has no real root.
    indefinite.addToElement(0, 0, 1.0);
    indefinite.addToElement(0, 1, 2.0);
    indefinite.addToElement(1, 0, 2.0);
    indefinite.addToElement(1, 1, 1.0);
    // The 7s are markers: a refused solve that wrote into x would change them.
    double b[3] = {1, 1, 1}, x[3] = {7, 7, 7};
    EXPECT_FALSE(sparseCholeskySolve(singular, b, 1, x));
    EXPECT_FALSE(sparseCholeskySolve(indefinite, b, 1, x));
    EXPECT_FALSE(sparseCholeskySolve(SparseMatrix(), b, 1, x));
    EXPECT_FALSE(sparseCholeskySolve(indefinite, b, 0, x));
    EXPECT_EQ(x[0], 7.0);
    EXPECT_EQ(x[2], 7.0);
}

TEST(ConjugateGradient, PreconditionersCutTheIterationCountOnAPoorlyScaledSystem) {
    // A 1D Laplacian with a widely varying diagonal shift: diagonal scaling helps, the incomplete
    // factor of a tridiagonal matrix is exact (one step).
    int const n = 200;
    auto build = [&](ConjugateGradient& cg) {
        for (int i = 0; i < n; ++i) {
            // The shift cycles through 10^-2 to 10^4 over seven rows: row 0 gets 2.01, row 6 gets
            // 10002, row 7 gets 2.01 again. Each diagonal exceeds 2, the largest possible
            // off-diagonal sum, so the matrix is positive definite.
            cg.A().addToElement(i, i, 2.0 + std::pow(10.0, (i % 7) - 2.0));
            if (i > 0) cg.A().addToElement(i, i - 1, -1.0);
            if (i + 1 < n) cg.A().addToElement(i, i + 1, -1.0);
        }
    };
    NVector b(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(0.1 * i);
    int iterations[3];
    for (int pc = 0; pc < 3; ++pc) {
        // A new solver per pass keeps the iteration count and the preconditioner of one run out of
        // the next.
        ConjugateGradient cg(n);
        build(cg);
        if (pc == 1) cg.initDiagonalPreconditioner();
        if (pc == 2) cg.initIncompleteCholeskyPreconditioner();
        cg.initialize(b, NVector(n));
        ASSERT_EQ(solve(cg, 1e-10, 1e-30).code(), Code::Converged);
        iterations[pc] = cg.getIteration();
    }
    EXPECT_LT(iterations[1], iterations[0]);
    // The bound is above one because a call that merely detects convergence is counted too, and
    // rounding may cost a further step.
    EXPECT_LE(iterations[2], 3);
}

TEST(ConjugateGradient, EveryStatusCode) {
    {   // Converged at once: x0 is exact, x untouched.
        ConjugateGradient cg(2);
        cg.A().addToElement(0, 0, 2.0);
        cg.A().addToElement(1, 1, 4.0);
        // The residual is (2 - 2 * 1, 4 - 4 * 1) = (0, 0). The call still counts as an iteration
        // although no step is taken.
        cg.initialize(vec({2.0, 4.0}), vec({1.0, 1.0}));
        EXPECT_EQ(cg.iterate(vxLinear::epsilonTol, vxLinear::epsilonTol).code(), Code::Converged);
        EXPECT_EQ(cg.x()[0], 1.0);
        EXPECT_EQ(cg.getIteration(), 1);
    }
    {   // A zero right-hand side uses bb = 1: the test is absolute.
        ConjugateGradient cg(1);
        cg.A().addToElement(0, 0, 1.0);
        cg.initialize(vec({0.0}), vec({1e-10}));
        EXPECT_EQ(cg.iterate(1e-9, 1e-30).code(), Code::Converged);
    }
    {   // Too many iterations: the (n + 1)-th call of a size-1 system.
        ConjugateGradient cg(1);
        cg.A().addToElement(0, 0, 3.0);
        cg.initialize(vec({1.0}), vec({0.0}));
        // One step already gives x = 1/3, but zero tolerances keep the convergence and breakdown
        // tests from ending the run, so the limit of two calls is what stops it.
        EXPECT_EQ(cg.iterate(0.0, 0.0).code(), Code::Continue);
        EXPECT_EQ(cg.iterate(0.0, 0.0).code(), Code::TooManyIterations);
    }
    {   // No curvature: p . Ap = 0.
        ConjugateGradient cg(1);
        cg.A().addToElement(0, 0, 0.0);
        cg.initialize(vec({1.0}), vec({0.0}));
        // The first direction is b itself, so p . Ap = 1 * 0 * 1 = 0. The step length would divide
        // by it, hence x must stay at its start value.
        EXPECT_EQ(cg.iterate(1e-9, 1e-12).code(), Code::NoCurvature);
        EXPECT_EQ(cg.x()[0], 0.0);
    }
    {   // Breakdown: |rz| below eps while |p . Ap| is not; the step is still taken.
        ConjugateGradient cg(2);
        cg.A().addToElement(0, 0, 100.0);
        cg.A().addToElement(1, 1, 100.0);
        cg.initialize(vec({1e-3, 0.0}), vec({0.0, 0.0}));
        // Here rz = 1e-3 squared = 1e-6 and p . Ap = 100 * 1e-6 = 1e-4, with eps = 1e-5 between
        // them. The step length is 1e-6 / 1e-4 = 0.01, which moves x[0] to 0.01 * 1e-3 = 1e-5.
        EXPECT_EQ(cg.iterate(1e-12, 1e-5).code(), Code::Breakdown);
        EXPECT_NEAR(cg.x()[0], 1e-5, 1e-18);
    }
    {   // Negative definite in the first step: x is updated, then -1.
        ConjugateGradient cg(1);
        cg.A().addToElement(0, 0, -1.0);
        cg.initialize(vec({1.0}), vec({0.0}));
        // With p = 1 the curvature is -1 and the step length 1 / -1 = -1, which gives x = -1.
        EXPECT_EQ(cg.iterate(1e-9, 1e-12).code(), Code::NotPositiveDefinite);
        EXPECT_EQ(cg.x()[0], -1.0);
    }
    {   // Indefinite, found in the second step: -1 before x changes.
        ConjugateGradient cg(2);
        cg.A().addToElement(0, 0, 2.0);
        cg.A().addToElement(1, 1, -1.0);
        cg.initialize(vec({1.0, 1.0}), vec({0.0, 0.0}));
        // The first direction (1, 1) hides the negative entry: p . Ap = 2 - 1 = 1 and rz = 2, so
        // the step length is 2 and x becomes (2, 2).
        EXPECT_EQ(cg.iterate(1e-9, 1e-12).code(), Code::Continue);
        double const x0 = cg.x()[0], x1 = cg.x()[1];
        // The residual is now (-3, 3), rz = 18 and beta = 18 / 2 = 9, so p = (-3 + 9, 3 + 9) = (6,
        // 12). Its curvature is 2 * 36 - 144 = -72, which is refused before the step.
        EXPECT_EQ(cg.iterate(1e-9, 1e-12).code(), Code::NotPositiveDefinite);
        EXPECT_EQ(cg.x()[0], x0);
        EXPECT_EQ(cg.x()[1], x1);
    }
}

TEST(ConjugateGradient, PreconditionerWithMissingOrBadPivotIsRefused) {
    for (bool incomplete : {false, true}) {
        ConjugateGradient cg(3);
        cg.A().addToElement(0, 0, 2.0);
        cg.A().addToElement(0, 1, -1.0);
        cg.A().addToElement(1, 0, -1.0);
        cg.A().addToElement(2, 2, 1.0);   // row 1 has no diagonal
        bool const ok = incomplete ? cg.initIncompleteCholeskyPreconditioner() : cg.initDiagonalPreconditioner();
        EXPECT_FALSE(ok);
        EXPECT_FALSE(cg.hasPreconditioner());
    }
    // A negative pivot of the incomplete factor (an indefinite matrix) is refused as well.
    ConjugateGradient cg(2);
    cg.A().addToElement(0, 0, 1.0);
    cg.A().addToElement(0, 1, 2.0);
    cg.A().addToElement(1, 0, 2.0);
    cg.A().addToElement(1, 1, 1.0);
    // Both diagonal entries are 1, so diagonal scaling accepts this matrix although it is
    // indefinite. The incomplete factor meets the pivot 1 - 2 * 2 = -3.
    EXPECT_TRUE(cg.initDiagonalPreconditioner());
    EXPECT_FALSE(cg.initIncompleteCholeskyPreconditioner());
    // The failed call also discards the diagonal preconditioner that was set just before it.
    EXPECT_FALSE(cg.hasPreconditioner());
}

TEST(ConjugateGradient, IncompleteFactorOfATridiagonalMatrixIsExact) {
    SparseMatrix A(4);
    for (int i = 0; i < 4; ++i) {
        A.addToElement(i, i, 4.0);
        if (i > 0) A.addToElement(i, i - 1, -1.0);
        if (i < 3) A.addToElement(i, i + 1, -1.0);
    }
    // Eliminating a tridiagonal matrix creates no entries outside its pattern, so dropping fill-in
    // loses nothing and the factor is the full Cholesky factor.
    IncompleteCholeskyPreconditioner ic(A);
    ASSERT_TRUE(ic.isValid());
    // L holds U transposed with increasing columns per row.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(ic.lower().getElement(i, j), ic.upper().getElement(j, i));
    // M^-1 (A x) = x.
    NVector x = vec({1.0, -2.0, 0.5, 3.0}), ax(4), z(4);
    // The product is (6, -9.5, 1, 11.5); applying the inverse must lead back to x.
    A.getMatrixTimesVector(x, ax);
    ic.applyInverse(ax, z);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(z[i], x[i], 1e-14);
}

TEST(ConjugateGradient, IncompleteFactorMatchesTheRowByRowDefinition) {
    // The factor built as defined: every earlier row j updates row i's nonzero entries by
    // U(j, k) U(j, i), no fill-in, then the diagonal root scales the row.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        int const n = 30;
        SparseMatrix A(n);
        randomSpd(A, n, 6, seed);
        SparseMatrix U(n);
        A.getUpperTriangular(U);
        for (int i = 0; i < n; ++i) {
            // Rows are finished in ascending order, so the rows j < i read here already hold their
            // final, scaled values.
            for (int j = 0; j < i; ++j) {
                double const a = U.getElement(j, i);
                // Walking only the entries stored in row i is what prevents fill-in. For the
                // diagonal entry e.column is i, so the update subtracts the square of a.
                for (SparseElement& e : U.row(i))
                    if (e.value != 0.0) e.value -= U.getElement(j, e.column) * a;
            }
            // The root needs its own pass, because the other entries of the row are divided by it
            // afterwards.
            double d = 0.0;
            for (SparseElement& e : U.row(i))
                if (e.column == i) d = e.value = std::sqrt(e.value);
            for (SparseElement& e : U.row(i))
                if (e.column != i) e.value /= d;
        }
        IncompleteCholeskyPreconditioner ic(A);
        ASSERT_TRUE(ic.isValid());
        for (int i = 0; i < n; ++i) {
            // The sizes must agree before the loop indexes both rows by k. Comparing position by
            // position also requires the same column order.
            ASSERT_EQ(ic.upper().row(i).size(), U.row(i).size());
            for (std::size_t k = 0; k < U.row(i).size(); ++k) {
                EXPECT_EQ(ic.upper().row(i)[k].column, U.row(i)[k].column);
                EXPECT_DOUBLE_EQ(ic.upper().row(i)[k].value, U.row(i)[k].value);
            }
        }
    }
}

TEST(SparseMatrix, EntriesProductsAndTests) {
    SparseMatrix A(3);
    A.addToElement(0, 1, 2.0);
    A.addToElement(0, 1, 3.0);
    // Adding zero still creates an entry: nnz is 2, this one plus the two additions at (0, 1)
    // merged into 5.
    A.addToElement(0, 2, 0.0);
    EXPECT_EQ(A.nnz(), 2);
    EXPECT_EQ(A.getElement(0, 1), 5.0);
    // The start value of -1 shows that the lookup really writes the stored zero, which a return
    // value of true alone would not prove.
    double v = -1.0;
    EXPECT_TRUE(A.getElement(0, 2, v));
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(A.getElement(1, 0, v));
    EXPECT_FALSE(A.isSymmetric());

    SparseMatrix T;
    A.transpose(T);
    EXPECT_EQ(T.size(), 3);
    EXPECT_EQ(T.getElement(1, 0), 5.0);

    // Products.
    SparseMatrix B(2);
    B.addToElement(0, 0, 2.0);
    B.addToElement(0, 1, -1.0);
    B.addToElement(1, 0, -1.0);
    B.addToElement(1, 1, 2.0);
    NVector x = vec({1.0, 2.0}), out(2);
    // By rows: 2 * 1 - 1 * 2 = 0 and -1 * 1 + 2 * 2 = 3. The checks below reuse this product: 1 -
    // 3 = -2, and 1 * 0 + 2 * 3 = 6.
    B.getMatrixTimesVector(x, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 3.0);
    B.getVectorMinusMatrixTimesVector(vec({1.0, 1.0}), x, out);
    EXPECT_EQ(out[1], -2.0);
    EXPECT_EQ(B.vectorDotMatrixTimesVector(x, x), 6.0);
    EXPECT_TRUE(B.isSymmetric());
    EXPECT_TRUE(B.isPositiveDefinite());

    // M-matrix: every row summing to 0 is not enough; one positive row sum is.
    SparseMatrix L(2);
    // The vector (1, 1) is mapped to zero, so this matrix is singular and only semidefinite.
    L.addToElement(0, 0, 1.0);
    L.addToElement(0, 1, -1.0);
    L.addToElement(1, 0, -1.0);
    L.addToElement(1, 1, 1.0);
    EXPECT_FALSE(L.isMMatrix());
    EXPECT_FALSE(L.isPositiveDefinite());
    // The addition raises the last diagonal entry to 1.5 and the sum of row 1 to 0.5.
    L.addToElement(1, 1, 0.5);
    EXPECT_TRUE(L.isMMatrix());
    EXPECT_FALSE(SparseMatrix().isMMatrix());
    EXPECT_TRUE(SparseMatrix().isSymmetric());

    // Text forms.
    SparseMatrix I(2);
    I.addToElement(0, 0, 1.0);
    I.addToElement(1, 1, 1.0);
    // Absent entries are written out as zeros, with ten decimals and a comma between rows but none
    // after the last.
    EXPECT_EQ(I.toMmaString().str(), "{\n{1.0000000000,0.0000000000},\n{0.0000000000,1.0000000000}\n}");
    EXPECT_EQ(SparseMatrix().toMmaString().str(), "{\n}");
    std::ostringstream os;
    os << vec({1.5, -2.0});
    EXPECT_EQ(os.str(), "(1.5 -2 )");
    std::ostringstream om;
    om << B;
    // Positive values are padded by a blank where a minus sign would stand, so the columns line
    // up.
    EXPECT_EQ(om.str(), "SparseMatrix{\n  2.0000000000 -1.0000000000\n -1.0000000000  2.0000000000\n}");
}

TEST(NVector, DotNormAndUpdate) {
    NVector a = vec({1.0, -4.0, 2.0}), c = vec({1.0, 1.0, 1.0});
    EXPECT_EQ(a.dot(c), -1.0);
    EXPECT_EQ(a.infinityNorm(), 4.0);
    EXPECT_EQ(NVector().infinityNorm(), 0.0);
    // The target is also an operand, so the update has to work in place: the middle entry becomes
    // -4 + 2 * 1 = -2.
    a.setToVectorPlusScalarTimesVector(a, 2.0, c);
    EXPECT_EQ(a[1], -2.0);
    NVector copy = a;
    EXPECT_EQ(copy.size(), 3);
}
