#pragma once
// Restarted GMRES for a square system A x = b that need not be symmetric, preconditioned from the
// right: it minimises |b - A M^-1 y| over the Krylov space of A M^-1 and takes x = x0 + M^-1 y, so
// the residual it watches is the true residual of x. A and M^-1 are given as products with a
// vector (ConjugateGradients.h).

#include <functional>

#include "ConjugateGradients.h"

namespace Gridlane {

struct GmresResult {
    int iterations = 0;            // products with A M^-1 made
    double relativeResidual = 0.0; // |b - A x| / |b| at the end (0 for b = 0)
    bool converged = false;        // relativeResidual <= the tolerance, with everything finite
};

// Iterates from x as given (n entries, finite) until |b - A x| <= tolerance |b| or maxIterations
// products have been made, restarting after `restart` of them (at least 1). x holds the best
// iterate reached in every case (x as given when nothing improved it). Stops early, not converged,
// when a value is not finite. `stop`, when given, is asked before every product: true ends the
// iteration there, not converged (a cancelled run). Runs on the calling thread.
GmresResult gmres(int n, VectorProduct const& a, VectorProduct const& preconditioner, double const* b, double* x,
                  double tolerance, int maxIterations, int restart, std::function<bool()> const& stop = {});

} // namespace Gridlane
