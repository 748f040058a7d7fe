// Restarted GMRES and the kept sparse LU factorization it is preconditioned with in the cell
// coordinate rounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CsrMatrix.h"
#include "Gmres.h"
#include "Solver.h"
#include "SolverSparse.h"

using namespace Gridlane;

namespace {

// A nonsymmetric system in compressed rows (zero-based) with the arrays it points into: on a
// side x side grid, every unknown minus a lopsided average of its grid neighbours, as the cell
// coordinate rows are (-1 on the diagonal, weights summing to `sum` < 1 so that it is regular).
// `skew` tilts the weights towards the right and upper neighbours.
struct Grid {
    std::vector<double> values;
    std::vector<int> columns, rowIndex{0};
    std::vector<double> rhs;
    CsrMatrix m;

    Grid(int side, double skew, double sum) {
        int const n = side * side;
        for (int i = 0; i < n; ++i) {
            int const x = i % side, y = i / side;
            std::vector<std::pair<int, double>> row{{i, -1.0}};
            double const w[4] = {1.0 - skew, 1.0 + skew, 1.0 - 0.5 * skew, 1.0 + 0.5 * skew};
            int const neighbour[4] = {x > 0 ? i - 1 : -1, x + 1 < side ? i + 1 : -1, y > 0 ? i - side : -1,
                                      y + 1 < side ? i + side : -1};
            double total = 0.0;
            for (int k = 0; k < 4; ++k)
                if (neighbour[k] >= 0)
                    total += w[k];
            for (int k = 0; k < 4; ++k)
                if (neighbour[k] >= 0)
                    row.push_back({neighbour[k], sum * w[k] / total});
            std::sort(row.begin(), row.end());
            for (auto const& [c, v] : row) {
                columns.push_back(c);
                values.push_back(v);
            }
            rowIndex.push_back(int(values.size()));
            rhs.push_back(-std::sin(0.3 * x) * std::cos(0.2 * y) - (x == 0 ? 0.5 : 0.0));
        }
        m.rows = m.cols = n;
        m.nnz = int(values.size());
        m.values = values.data();
        m.columns = columns.data();
        m.rowIndex = rowIndex.data();
    }
};

// The solve that the cell coordinates made before: the linear solver's nonsymmetric sparse path.
std::vector<double> linearSolverSolution(Grid& g) {
    Solver::declareSolvers();
    LinearSolver solver(static_cast<unsigned>(g.m.rows));
    solver.setSymmetric(false);
    solver.setPositiveDefinite(false);
    solver.setLeastSquare(false);
    solver.setSparse(true);
    EXPECT_TRUE(solver.setupMatrix(g.m.rows, g.m.cols, g.m.nnz, g.values.data(), g.rhs.data(), g.columns.data(),
                                   g.rowIndex.data(), true, nullptr, nullptr));
    solver.setSolverImpl(SolverMKL_PARDISO::kName);
    EXPECT_TRUE(solver.solve());
    std::vector<double> x(std::size_t(g.m.rows));
    solver.getResults(x.data());
    return x;
}

double largestDifference(std::vector<double> const& a, std::vector<double> const& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

VectorProduct productOf(CsrMatrix const& m) {
    return [&m](double const* in, double* out) { csrMultiplyVectorUnchecked(m, 1.0, in, out); };
}

} // namespace

TEST(SparseLU, SolvesAsTheLinearSolverDoes) {
    Grid g(20, 0.6, 0.95);
    std::vector<double> const expected = linearSolverSolution(g);
    SparseLU lu;
    EXPECT_FALSE(lu.ready());
    SparseLU::Options options;
    options.refinementSteps = 2;
    ASSERT_EQ(lu.factorize(g.m, options), 0);
    EXPECT_TRUE(lu.ready());
    EXPECT_EQ(lu.size(), g.m.rows);
    std::vector<double> x(expected.size());
    ASSERT_EQ(lu.solve(g.rhs.data(), x.data(), &g.m), 0);
    // The same factorization and refinement as the linear solver's: the same bits.
    EXPECT_EQ(x, expected);
    // Without the matrix there is no refinement; still the solution.
    ASSERT_EQ(lu.solve(g.rhs.data(), x.data()), 0);
    EXPECT_LT(largestDifference(x, expected), 1e-12);

    // No factorization, or a matrix that is not square: refused.
    lu.reset();
    EXPECT_NE(lu.solve(g.rhs.data(), x.data()), 0);
    CsrMatrix wide = g.m;
    wide.cols += 1;
    EXPECT_NE(lu.factorize(wide, options), 0);
    EXPECT_FALSE(lu.ready());
}

TEST(Gmres, SolvesANearbySystemWithAKeptFactorization) {
    // The next round's system differs from the factored one in a few rows; started from the
    // factored system's solution, as the cell coordinate rounds are.
    Grid before(24, 0.6, 0.95), after(24, 0.6, 0.95);
    for (int row : {30, 31, 200, 417}) {
        for (int k = after.rowIndex[row]; k < after.rowIndex[row + 1]; ++k)
            if (after.columns[k] != row)
                after.values[k] *= k % 2 ? 0.7 : 1.2;
        after.rhs[std::size_t(row)] += 0.25;
    }
    std::vector<double> const expected = linearSolverSolution(after);

    struct Case {
        char const* name;
        bool preconditioned;
        int limit;
    };
    for (Case const c : {Case{"kept factorization", true, 40}, Case{"none", false, 2000}}) {
        SparseLU lu;
        ASSERT_EQ(lu.factorize(before.m, SparseLU::Options{}), 0);
        std::vector<double> x(expected.size());
        ASSERT_EQ(lu.solve(before.rhs.data(), x.data()), 0);
        VectorProduct const preconditioner = c.preconditioned
                                                 ? VectorProduct([&lu](double const* in, double* out) { lu.solve(in, out); })
                                                 : VectorProduct([n = before.m.rows](double const* in, double* out) {
                                                       std::copy(in, in + n, out);
                                                   });
        GmresResult const r = gmres(after.m.rows, productOf(after.m), preconditioner, after.rhs.data(), x.data(), 1e-12,
                                    c.limit, c.preconditioned ? 40 : 50);
        EXPECT_TRUE(r.converged) << c.name;
        EXPECT_LE(r.relativeResidual, 1e-12) << c.name;
        EXPECT_LT(largestDifference(x, expected), 1e-9) << c.name;
        if (c.preconditioned) { // a change of four rows: a handful of iterations
            EXPECT_LE(r.iterations, 12) << c.name;
        }

        // Started at the solution: nothing to do.
        EXPECT_EQ(gmres(after.m.rows, productOf(after.m), preconditioner, after.rhs.data(), x.data(), 1e-9, 40, 40)
                      .iterations,
                  0)
            << c.name;
    }
}

TEST(Gmres, ReportsWhatItCouldNotDo) {
    Grid g(16, 0.8, 0.99);
    int const n = g.m.rows;
    VectorProduct const identity = [n](double const* in, double* out) { std::copy(in, in + n, out); };
    VectorProduct const a = productOf(g.m);
    std::vector<double> x(std::size_t(n), 0.0);

    // Too few iterations: the best iterate, not converged.
    GmresResult r = gmres(n, a, identity, g.rhs.data(), x.data(), 1e-12, 3, 10);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 3);
    EXPECT_GT(r.relativeResidual, 1e-12);
    EXPECT_LT(r.relativeResidual, 1.0);
    for (double v : x)
        EXPECT_TRUE(std::isfinite(v));

    // Restarts count towards the limit as well.
    std::fill(x.begin(), x.end(), 0.0);
    r = gmres(n, a, identity, g.rhs.data(), x.data(), 1e-12, 7, 2);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 7);

    // A zero right-hand side is solved by zero at once.
    std::vector<double> zero(std::size_t(n), 0.0), y(std::size_t(n), 0.0);
    r = gmres(n, a, identity, zero.data(), y.data(), 1e-10, 3, 3);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 0);

    // Stopped from outside (a cancelled run) after four products: the best iterate, not converged.
    int asked = 0;
    std::fill(x.begin(), x.end(), 0.0);
    r = gmres(n, a, identity, g.rhs.data(), x.data(), 1e-12, 100, 30, [&asked] { return ++asked > 4; });
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 4);
    for (double v : x)
        EXPECT_TRUE(std::isfinite(v));

    // A preconditioner that gives values that are not finite, and a right-hand side that is not.
    VectorProduct const broken = [n](double const* in, double* out) {
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * std::nan("");
    };
    std::fill(x.begin(), x.end(), 0.0);
    r = gmres(n, a, broken, g.rhs.data(), x.data(), 1e-12, 100, 30);
    EXPECT_FALSE(r.converged);
    EXPECT_LT(r.iterations, 100);
    for (double v : x)
        EXPECT_TRUE(std::isfinite(v));
    g.rhs[5] = std::nan("");
    std::fill(x.begin(), x.end(), 0.0);
    EXPECT_FALSE(gmres(n, a, identity, g.rhs.data(), x.data(), 1e-12, 100, 30).converged);
}
