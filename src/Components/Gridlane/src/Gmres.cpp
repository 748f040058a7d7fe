/*
 * Solves A x = b in cycles: each grows an orthonormal basis one product at a time, keeps its small
 * least-squares problem triangular with plane rotations, and forms a trial x only at its end. The
 * estimate in g ends a cycle, but acceptance and the result go by the residual recomputed from b -
 * A x. x changes only when a finished cycle lowered that residual, so a cycle cut short by stop or
 * a non-finite value leaves x as the last accepted cycle left it.
 */
#include "Gmres.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace Gridlane {

namespace {

double dot(int n, double const* a, double const* b) {
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// out = b - A x; returns |out|.
double residual(int n, VectorProduct const& a, double const* b, double const* x, double* out) {
    a(x, out);
    for (int i = 0; i < n; ++i)
        out[i] = b[i] - out[i];
    return std::sqrt(dot(n, out, out));
}

} // namespace

GmresResult gmres(int n, VectorProduct const& a, VectorProduct const& preconditioner, double const* b, double* x,
                  double tolerance, int maxIterations, int restart, std::function<bool()> const& stop) {
    GmresResult result;
    if (n <= 0) {
        // An empty system counts as solved, and neither b nor x is read.
        result.converged = true;
        return result;
    }
    int const m = std::max(1, restart);
    std::size_t const un = std::size_t(n);
    std::vector<double> basis, r, w, z, hessenberg, cs, sn, g, y;
    try {
        // One vector more than the restart length, because step k writes vector k + 1: n = 1000
        // and m = 30 need 31,000 entries.
        basis.resize(un * std::size_t(m + 1));
        r.resize(un);
        w.resize(un);
        z.resize(un);
        hessenberg.resize(std::size_t(m + 1) * std::size_t(m));
        cs.resize(std::size_t(m));
        sn.resize(std::size_t(m));
        g.resize(std::size_t(m + 1));
        y.resize(std::size_t(m));
    } catch (std::bad_alloc const&) {
        return result;
    }
    double const bNorm = std::sqrt(dot(n, b, b));
    if (!std::isfinite(bNorm))
        return result;
    // For b = 0 the goal is 0, so only an exactly zero residual meets it.
    double const goal = tolerance * bNorm;
    // Stored by columns of m + 1 entries: with m = 30, h(2, 1) is entry 33.
    auto h = [&](int row, int column) -> double& { return hessenberg[std::size_t(column) * std::size_t(m + 1) + row]; };
    auto v = [&](int k) { return basis.data() + un * std::size_t(k); };

    double rNorm = residual(n, a, b, x, r.data());
    // Captures by reference, so it reports the rNorm of the last accepted x at the time of the
    // call.
    auto finish = [&](bool finite) {
        result.relativeResidual = bNorm > 0.0 ? rNorm / bNorm : rNorm;
        result.converged = finite && std::isfinite(rNorm) && rNorm <= goal;
        return result;
    };
    if (!std::isfinite(rNorm))
        return finish(false);
    while (rNorm > goal && result.iterations < maxIterations) {
        // A new cycle from the residual of x.
        for (int i = 0; i < n; ++i)
            v(0)[i] = r[std::size_t(i)] / rNorm;
        std::fill(g.begin(), g.end(), 0.0);
        // The residual is rNorm times v(0), so the least-squares right-hand side starts with that
        // single entry.
        g[0] = rNorm;
        int k = 0;
        for (; k < m && result.iterations < maxIterations; ++k) {
            if (stop && stop())
                return finish(false);
            // w = A M^-1 v_k, orthogonalised against the basis (modified Gram-Schmidt).
            preconditioner(v(k), z.data());
            a(z.data(), w.data());
            ++result.iterations;
            for (int j = 0; j <= k; ++j) {
                // Taken from w as already reduced by the earlier vectors, which keeps the basis
                // closer to orthogonal under rounding than using the original w.
                double const hj = dot(n, w.data(), v(j));
                h(j, k) = hj;
                for (int i = 0; i < n; ++i)
                    w[std::size_t(i)] -= hj * v(j)[i];
            }
            double const wNorm = std::sqrt(dot(n, w.data(), w.data()));
            h(k + 1, k) = wNorm;
            if (!std::isfinite(wNorm))
                return finish(false);
            // When wNorm is 0, v(k + 1) is left unset; the cycle ends below before anything reads
            // it.
            if (wNorm > 0.0)
                for (int i = 0; i < n; ++i)
                    v(k + 1)[i] = w[std::size_t(i)] / wNorm;
            // The earlier rotations on the new column, then the one that zeroes its last entry.
            for (int j = 0; j < k; ++j) {
                double const t = cs[std::size_t(j)] * h(j, k) + sn[std::size_t(j)] * h(j + 1, k);
                h(j + 1, k) = -sn[std::size_t(j)] * h(j, k) + cs[std::size_t(j)] * h(j + 1, k);
                h(j, k) = t;
            }
            // For hk = 3 and hk1 = 4, d is 5, cs 0.6 and sn 0.8; a g[k] of 10 then becomes 6, and
            // g[k + 1] becomes -8.
            double const hk = h(k, k), hk1 = h(k + 1, k);
            double const d = std::hypot(hk, hk1);
            cs[std::size_t(k)] = d > 0.0 ? hk / d : 1.0;
            sn[std::size_t(k)] = d > 0.0 ? hk1 / d : 0.0;
            h(k, k) = d;
            h(k + 1, k) = 0.0;
            g[std::size_t(k + 1)] = -sn[std::size_t(k)] * g[std::size_t(k)];
            g[std::size_t(k)] = cs[std::size_t(k)] * g[std::size_t(k)];
            // |g_k+1| is the residual norm of the cycle's least-squares iterate. An exhausted
            // space (wNorm 0) holds the solution.
            if (std::fabs(g[std::size_t(k + 1)]) <= goal || wNorm == 0.0) {
                // The break skips the loop's own increment, so the column just finished is counted
                // here.
                ++k;
                break;
            }
        }
        // y = H^-1 g on the k columns made; x += M^-1 (V y).
        for (int j = k - 1; j >= 0; --j) {
            double s = g[std::size_t(j)];
            for (int l = j + 1; l < k; ++l)
                s -= h(j, l) * y[std::size_t(l)];
            // A zero pivot drops its basis vector from the update instead of dividing by zero.
            y[std::size_t(j)] = h(j, j) != 0.0 ? s / h(j, j) : 0.0;
        }
        std::fill(w.begin(), w.end(), 0.0);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < n; ++i)
                w[std::size_t(i)] += y[std::size_t(j)] * v(j)[i];
        preconditioner(w.data(), z.data());
        // Kept only when it improves on x: rounding can make a cycle's update worse than none.
        std::vector<double>& trial = w;
        for (int i = 0; i < n; ++i)
            trial[std::size_t(i)] = x[i] + z[std::size_t(i)];
        // The update is already in trial, so z is free to take the new residual, which the swap
        // below hands to r without copying.
        double const trialNorm = residual(n, a, b, trial.data(), z.data());
        if (!std::isfinite(trialNorm))
            return finish(false);
        // Another cycle would start from the same x and residual, so the iteration ends here.
        if (!(trialNorm < rNorm))
            break;
        std::copy(trial.begin(), trial.end(), x);
        r.swap(z);
        rNorm = trialNorm;
    }
    return finish(true);
}

} // namespace Gridlane
