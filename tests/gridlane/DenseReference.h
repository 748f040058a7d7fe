/*
 * Builds dense long double matrices from double input and solves linear systems with them. Both
 * solve paths end in the same elimination, which works on its own copies and rounds to double only
 * in the result. The system handed to it must be nonsingular, because each pivot is used as a
 * divisor.
 */
#pragma once
// Independent reference solutions for the solver tests: Gaussian elimination with partial
// pivoting in long double, and the normal equations for least squares.

#include <cmath>
#include <utility>
#include <vector>

namespace reference {

// Row-major dense matrix.
struct Dense {
    int rows = 0;
    int cols = 0;
    std::vector<long double> a;
    // Widening i first keeps the product out of int arithmetic; with 3 columns, (1, 2) maps to 1 *
    // 3 + 2 = 5.
    long double& at(int i, int j) { return a[std::size_t(i) * cols + j]; }
    long double at(int i, int j) const { return a[std::size_t(i) * cols + j]; }
};

// base is subtracted from row offsets and column numbers alike: with base 1, rowIndex {1, 3, 4}
// gives row 0 the entries 0 and 1. Repeated positions add up.
inline Dense fromCsr(int rows, int cols, std::vector<double> const& values, std::vector<int> const& columns,
                     std::vector<int> const& rowIndex, int base = 0) {
    Dense d{rows, cols, std::vector<long double>(std::size_t(rows) * cols, 0.0L)};
    for (int i = 0; i < rows; ++i)
        for (int k = rowIndex[i] - base; k < rowIndex[i + 1] - base; ++k)
            d.at(i, columns[k] - base) += values[k];
    return d;
}

inline Dense fromDense(int rows, int cols, std::vector<double> const& values) {
    Dense d{rows, cols, std::vector<long double>(values.begin(), values.end())};
    return d;
}

inline std::vector<double> solveSquare(Dense m, std::vector<long double> b) {
    int const n = m.rows;
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m.at(r, c)) > std::fabs(m.at(p, c)))
                p = r;
        for (int j = 0; j < n; ++j)
            std::swap(m.at(c, j), m.at(p, j));
        std::swap(b[c], b[p]);
        // Row c stays fixed from here on; f is taken before the loop below overwrites m.at(r, c).
        for (int r = c + 1; r < n; ++r) {
            long double f = m.at(r, c) / m.at(c, c);
            for (int j = c; j < n; ++j)
                m.at(r, j) -= f * m.at(c, j);
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    std::vector<long double> xl(n);
    // Back substitution reads the unrounded xl, so rounding x does not feed into later rows.
    for (int r = n - 1; r >= 0; --r) {
        long double s = b[r];
        for (int j = r + 1; j < n; ++j)
            s -= m.at(r, j) * xl[j];
        xl[r] = s / m.at(r, r);
        x[r] = double(xl[r]);
    }
    return x;
}

// Solves A^T W^2 A x = A^T W^q b, with q = 1 (the sparse least-squares path) or q = 2 (true
// weighted least squares); no weights means W = I.
inline std::vector<double> solveLeastSquares(Dense const& a, std::vector<double> const& b,
                                             std::vector<double> const& w = {}, int rhsWeightPower = 1) {
    int const m = a.rows, n = a.cols;
    auto weight = [&](int i) { return w.empty() ? 1.0L : (long double)w[i]; };
    Dense ata{n, n, std::vector<long double>(std::size_t(n) * n, 0.0L)};
    std::vector<long double> atb(n, 0.0L);
    for (int i = 0; i < m; ++i) {
        // A weight of 3 scales the row's matrix terms by 9, and its right-hand side by 3 or, with
        // power 2, by 9.
        long double wi = weight(i);
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k)
                ata.at(j, k) += a.at(i, j) * wi * wi * a.at(i, k);
            atb[j] += a.at(i, j) * (rhsWeightPower == 2 ? wi * wi : wi) * b[i];
        }
    }
    return solveSquare(ata, atb);
}

inline std::vector<double> solveSquare(Dense const& a, std::vector<double> const& b) {
    // The long double vector selects the other overload; passing b itself would recurse.
    return solveSquare(a, std::vector<long double>(b.begin(), b.end()));
}

} // namespace reference
