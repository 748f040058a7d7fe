/*
 * Solves a square system by a preconditioned recurrence that needs only products with the matrix
 * and the preconditioner, both supplied as callbacks. Each pass takes a step along y, the
 * preconditioned search direction, then a second along z, the preconditioned intermediate residual
 * s. All progress is made in a private copy of the start vector, which reaches the caller's x only
 * at the end, once the recomputed residual has proved finite.
 */
#include "BiconjugateGradients.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Gridlane {

namespace {

double dot(std::vector<double> const& x, std::vector<double> const& y) {
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
    return s;
}

} // namespace

ConjugateGradientsResult biconjugateGradientsStabilized(int n, VectorProduct const& a,
                                                        VectorProduct const& preconditioner, double const* b,
                                                        double* x, double tolerance, int maxIterations,
                                                        int judgeAt) {
    ConjugateGradientsResult result;
    if (n <= 0) {
        result.converged = true;
        return result;
    }
    std::size_t const size = std::size_t(n);
    std::vector<double> r(size), shadow(size), p(size, 0.0), v(size, 0.0), y(size), s(size), z(size), t(size),
        iterate(x, x + size);
    double bNorm = 0.0;
    for (std::size_t i = 0; i < size; ++i) bNorm += b[i] * b[i];
    bNorm = std::sqrt(bNorm);
    auto residual = [&] {
        a(iterate.data(), r.data());
        for (std::size_t i = 0; i < size; ++i) r[i] = b[i] - r[i];
        return std::sqrt(dot(r, r));
    };
    double norm = residual();
    if (!std::isfinite(norm)) return result;
    // With a zero right-hand side the goal becomes the tolerance itself, and the reported relative
    // residual is then absolute.
    if (bNorm == 0.0) bNorm = 1.0;
    double const goal = tolerance * bNorm;
    shadow = r;
    // Since p and v start at zero, these ones only avoid a division by zero: the first direction
    // is r whatever beta is.
    double rho = 1.0, alpha = 1.0, omega = 1.0;
    double smallest = norm, judged = norm;
    while (norm > goal && result.iterations < maxIterations) {
        if (judgeAt > 0 && result.iterations > 0 && result.iterations % judgeAt == 0) {
            // The iterations the rate of the last judgeAt would still need to the goal.
            double const rate = smallest / judged;
            // With judgeAt 20, a fall from 1 to 0.1 and a goal of 1e-8, this gives 20 * 7 = 140
            // more iterations, so a budget of 100 stops the solve at iteration 20. A rate of 1 or
            // more is refused separately, as its logarithm gives no usable forecast.
            double const needed = double(judgeAt) * std::log(goal / smallest) / std::log(rate);
            if (!(rate < 1.0) || !(double(result.iterations) + needed <= double(maxIterations))) break;
            judged = smallest;
        }
        double const rhoNext = dot(shadow, r);
        if (!(rhoNext != 0.0) || !std::isfinite(rhoNext)) break;
        double const beta = (rhoNext / rho) * (alpha / omega);
        rho = rhoNext;
        for (std::size_t i = 0; i < size; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);
        preconditioner(p.data(), y.data());
        a(y.data(), v.data());
        double const sv = dot(shadow, v);
        // Stopping here leaves the iterate as the previous pass completed it.
        if (!(sv != 0.0) || !std::isfinite(sv)) break;
        alpha = rho / sv;
        for (std::size_t i = 0; i < size; ++i) s[i] = r[i] - alpha * v[i];
        ++result.iterations;
        // s is the residual after the first step alone. If it already meets the goal, only that
        // step is added, which also avoids dividing by a vanishing t.
        if (std::sqrt(dot(s, s)) <= goal) {
            for (std::size_t i = 0; i < size; ++i) iterate[i] += alpha * y[i];
            norm = residual();
            break;
        }
        preconditioner(s.data(), z.data());
        a(z.data(), t.data());
        double const tt = dot(t, t);
        if (!(tt != 0.0) || !std::isfinite(tt)) break;
        omega = dot(t, s) / tt;
        if (!(omega != 0.0) || !std::isfinite(omega)) break;
        for (std::size_t i = 0; i < size; ++i) {
            iterate[i] += alpha * y[i] + omega * z[i];
            r[i] = s[i] - omega * t[i];
        }
        norm = std::sqrt(dot(r, r));
        if (!std::isfinite(norm)) return result;
        smallest = std::min(smallest, norm);
    }
    // The recurrence's residual drifts from the true one: the verdict is the true residual's.
    norm = residual();
    if (!std::isfinite(norm)) return result;
    for (std::size_t i = 0; i < size; ++i) x[i] = iterate[i];
    result.relativeResidual = norm / bNorm;
    result.converged = norm <= goal;
    return result;
}

} // namespace Gridlane
