// The incomplete LU factor and the stabilized biconjugate gradients it preconditions.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BiconjugateGradients.h"
#include "IncompleteLU.h"

using namespace Gridlane;

namespace {

// A non-symmetric system in compressed rows (columns ascending): the upwinded convection-diffusion
// operator of an m x m grid, rows scaled so that every diagonal is -1, as the cell coordinates'
// averages are.
struct GridSystem {
    int n = 0;
    std::vector<double> values;
    std::vector<int> columns, rowStarts{0};
    CsrMatrix matrix() {
        CsrMatrix a;
        a.rows = a.cols = n;
        a.nnz = int(values.size());
        a.values = values.data();
        a.columns = columns.data();
        a.rowIndex = rowStarts.data();
        return a;
    }
    void multiply(double const* in, double* out) const {
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int k = rowStarts[std::size_t(i)]; k < rowStarts[std::size_t(i) + 1]; ++k)
                s += values[std::size_t(k)] * in[columns[std::size_t(k)]];
            out[i] = s;
        }
    }
};

GridSystem convectionDiffusion(int m) {
    GridSystem s;
    s.n = m * m;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            // West, south, east, north weights of an average leaning west; missing neighbours are
            // held at 0 (Dirichlet), so the diagonal dominates on the border.
            double const w[4] = {0.4, 0.25, 0.1, 0.25};
            int const nb[4] = {i > 0 ? j * m + i - 1 : -1, j > 0 ? (j - 1) * m + i : -1,
                               i + 1 < m ? j * m + i + 1 : -1, j + 1 < m ? (j + 1) * m + i : -1};
            int const self = j * m + i;
            // Ascending columns: south, west, self, east, north.
            for (int k : {1, 0}) {
                if (nb[k] < 0) continue;
                s.columns.push_back(nb[k]);
                s.values.push_back(w[k]);
            }
            s.columns.push_back(self);
            s.values.push_back(-1.0);
            for (int k : {2, 3}) {
                if (nb[k] < 0) continue;
                s.columns.push_back(nb[k]);
                s.values.push_back(w[k]);
            }
            s.rowStarts.push_back(int(s.values.size()));
        }
    return s;
}

} // namespace

// Without fill to drop (a tridiagonal matrix), the incomplete factor is the exact one: one
// application solves the system.
TEST(IncompleteLU, ATridiagonalMatrixIsFactoredExactly) {
    GridSystem s;
    s.n = 6;
    for (int i = 0; i < s.n; ++i) {
        if (i > 0) s.columns.push_back(i - 1), s.values.push_back(0.3);
        s.columns.push_back(i), s.values.push_back(-1.0 - 0.1 * i);
        if (i + 1 < s.n) s.columns.push_back(i + 1), s.values.push_back(0.6);
        s.rowStarts.push_back(int(s.values.size()));
    }
    IncompleteLU factor;
    ASSERT_TRUE(factor.factor(s.matrix()));
    std::vector<double> const x{1, -2, 3, 0.5, -1, 2};
    std::vector<double> b(6), y(6);
    s.multiply(x.data(), b.data());
    factor.apply(b.data(), y.data());
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(y[std::size_t(i)], x[std::size_t(i)], 1e-12);
    // In place too.
    factor.apply(b.data(), b.data());
    EXPECT_EQ(b, y);
}

// Patterns it cannot factor are refused: a row without its diagonal, columns out of order, a zero
// pivot.
TEST(IncompleteLU, RefusesMissingDiagonalsUnsortedRowsAndZeroPivots) {
    auto twoByTwo = [](std::vector<int> columns, std::vector<double> values, std::vector<int> starts) {
        CsrMatrix a;
        a.rows = a.cols = 2;
        a.nnz = int(values.size());
        a.values = values.data();
        a.columns = columns.data();
        a.rowIndex = starts.data();
        IncompleteLU factor;
        return factor.factor(a);
    };
    EXPECT_TRUE(twoByTwo({0, 1, 0, 1}, {2, 1, 1, 2}, {0, 2, 4}));
    EXPECT_FALSE(twoByTwo({1, 0, 1}, {1, 1, 2}, {0, 1, 3}));
    EXPECT_FALSE(twoByTwo({1, 0, 0, 1}, {1, 2, 1, 2}, {0, 2, 4}));
    EXPECT_FALSE(twoByTwo({0, 1, 0, 1}, {1, 1, 1, 1}, {0, 2, 4}));
}

// The iteration solves a non-symmetric grid system to the tolerance, from zero and in fewer
// iterations from a start near the answer; the result does not depend on anything but the input.
TEST(BiconjugateGradients, SolvesANonSymmetricGridSystemFasterFromANearStart) {
    GridSystem s = convectionDiffusion(40);
    IncompleteLU factor;
    ASSERT_TRUE(factor.factor(s.matrix()));
    std::vector<double> answer(std::size_t(s.n)), b(std::size_t(s.n));
    for (int i = 0; i < s.n; ++i) answer[std::size_t(i)] = std::sin(0.05 * i) + 0.01 * (i % 7);
    s.multiply(answer.data(), b.data());
    auto product = [&](double const* in, double* out) { s.multiply(in, out); };
    auto preconditioner = [&](double const* in, double* out) { factor.apply(in, out); };

    std::vector<double> x(std::size_t(s.n), 0.0);
    ConjugateGradientsResult const cold =
        biconjugateGradientsStabilized(s.n, product, preconditioner, b.data(), x.data(), 1e-10, 500);
    ASSERT_TRUE(cold.converged);
    EXPECT_LE(cold.relativeResidual, 1e-10);
    for (int i = 0; i < s.n; ++i) EXPECT_NEAR(x[std::size_t(i)], answer[std::size_t(i)], 1e-7);

    std::vector<double> near(answer);
    for (int i = 0; i < s.n; ++i) near[std::size_t(i)] += 1e-6 * std::cos(0.3 * i);
    ConjugateGradientsResult const warm =
        biconjugateGradientsStabilized(s.n, product, preconditioner, b.data(), near.data(), 1e-10, 500);
    ASSERT_TRUE(warm.converged);
    EXPECT_LT(warm.iterations, cold.iterations);

    // The same input, the same iterates.
    std::vector<double> again(std::size_t(s.n), 0.0);
    biconjugateGradientsStabilized(s.n, product, preconditioner, b.data(), again.data(), 1e-10, 500);
    EXPECT_EQ(again, x);

    // A budget the early rate cannot meet: judged hopeless and stopped there.
    std::vector<double> judged(std::size_t(s.n), 0.0);
    ConjugateGradientsResult const hopeless =
        biconjugateGradientsStabilized(s.n, product, preconditioner, b.data(), judged.data(), 1e-30, 40, 5);
    EXPECT_FALSE(hopeless.converged);
    EXPECT_EQ(hopeless.iterations, 5);
    // A budget well beyond the need, judged twice on the way: converged as without the judgement.
    std::vector<double> met(std::size_t(s.n), 0.0);
    ConjugateGradientsResult const kept = biconjugateGradientsStabilized(
        s.n, product, preconditioner, b.data(), met.data(), 1e-10, 10 * cold.iterations, cold.iterations / 2);
    EXPECT_TRUE(kept.converged) << cold.iterations << " " << kept.iterations;
    EXPECT_EQ(met, x);

    // A budget too small: not converged, and x holds the last iterate (finite).
    std::vector<double> cut(std::size_t(s.n), 0.0);
    ConjugateGradientsResult const short_ =
        biconjugateGradientsStabilized(s.n, product, preconditioner, b.data(), cut.data(), 1e-14, 1);
    EXPECT_FALSE(short_.converged);
    EXPECT_EQ(short_.iterations, 1);
    for (double v : cut) EXPECT_TRUE(std::isfinite(v));
}
