#include "ConjugateGradients.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace Gridlane {

namespace {

// Below this many unknowns the vector loops stay on the calling thread.
constexpr int kParallelEntries = 20000;

// Summed in fixed blocks, added up in order: the same value whatever the number of threads.
double dot(int n, double const* a, double const* b) {
    constexpr int kBlocks = 64;
    double partial[kBlocks];
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
    for (int k = 0; k < kBlocks; ++k) {
        int const begin = static_cast<int>(std::int64_t(n) * k / kBlocks);
        int const end = static_cast<int>(std::int64_t(n) * (k + 1) / kBlocks);
        double s = 0.0;
        for (int i = begin; i < end; ++i)
            s += a[i] * b[i];
        partial[k] = s;
    }
    double s = 0.0;
    for (double p : partial)
        s += p;
    return s;
}

// y += alpha x
void addScaled(int n, double alpha, double const* x, double* y) {
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
    for (int i = 0; i < n; ++i)
        y[i] += alpha * x[i];
}

} // namespace

ConjugateGradientsResult conjugateGradients(int n, VectorProduct const& a, VectorProduct const& preconditioner,
                                            double const* b, double* x, double tolerance, int maxIterations,
                                            std::function<bool()> const& stop) {
    ConjugateGradientsResult result;
    if (n <= 0) {
        result.converged = true;
        return result;
    }
    std::vector<double> r, z, p, q;
    try {
        r.resize(std::size_t(n));
        z.resize(std::size_t(n));
        p.resize(std::size_t(n));
        q.resize(std::size_t(n));
    } catch (std::bad_alloc const&) {
        return result;
    }
    double const bNorm = std::sqrt(dot(n, b, b));
    if (!std::isfinite(bNorm))
        return result;
    // r = b - A x
    a(x, q.data());
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
    for (int i = 0; i < n; ++i)
        r[i] = b[i] - q[i];
    double const goal = tolerance * bNorm;
    double rNorm = std::sqrt(dot(n, r.data(), r.data()));
    auto finish = [&](bool finite) {
        result.relativeResidual = bNorm > 0.0 ? rNorm / bNorm : rNorm;
        result.converged = finite && std::isfinite(rNorm) && rNorm <= goal;
        return result;
    };
    if (!(rNorm > goal))
        return finish(true);

    preconditioner(r.data(), z.data());
    double rz = dot(n, r.data(), z.data());
    p = z;
    while (result.iterations < maxIterations) {
        if (stop && stop())
            return finish(false);
        a(p.data(), q.data());
        double const pq = dot(n, p.data(), q.data());
        // A direction of no or negative curvature, or a preconditioner that is not positive
        // definite: conjugate gradients cannot go on.
        if (!(pq > 0.0) || !(rz > 0.0) || !std::isfinite(pq))
            return finish(false);
        double const alpha = rz / pq;
        addScaled(n, alpha, p.data(), x);
        addScaled(n, -alpha, q.data(), r.data());
        ++result.iterations;
        rNorm = std::sqrt(dot(n, r.data(), r.data()));
        if (!std::isfinite(rNorm))
            return finish(false);
        if (rNorm <= goal)
            break;
        preconditioner(r.data(), z.data());
        double const rzNext = dot(n, r.data(), z.data());
        double const beta = rzNext / rz;
        rz = rzNext;
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
        for (int i = 0; i < n; ++i)
            p[i] = z[i] + beta * p[i];
    }
    // The recurrence's residual drifts from the true one over many steps: the verdict is the true
    // residual's.
    a(x, q.data());
#pragma omp parallel for schedule(static) if (n >= kParallelEntries)
    for (int i = 0; i < n; ++i)
        r[i] = b[i] - q[i];
    rNorm = std::sqrt(dot(n, r.data(), r.data()));
    bool finite = true;
    for (int i = 0; i < n && finite; ++i)
        finite = std::isfinite(x[i]);
    return finish(finite);
}

} // namespace Gridlane
