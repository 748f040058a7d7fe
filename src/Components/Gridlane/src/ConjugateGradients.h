#pragma once
// Preconditioned conjugate gradients for a symmetric positive definite system A x = b, A and the
// preconditioner M^-1 (symmetric positive definite too) given as products with a vector.

#include <functional>

namespace Gridlane {

// out = A in, or out = M^-1 in (n entries each; in and out never alias).
using VectorProduct = std::function<void(double const* in, double* out)>;

struct ConjugateGradientsResult {
    int iterations = 0;            // updates of x made
    double relativeResidual = 0.0; // |b - A x| / |b| at the end (0 for b = 0)
    bool converged = false;        // relativeResidual <= the tolerance, with everything finite
};

// Iterates from x as given (n entries, finite) until |b - A x| <= tolerance |b| or x has been
// updated maxIterations times. x holds the last iterate in every case. Stops early, not
// converged, when A or M^-1 turns out not positive definite on the search directions or a value
// is not finite. The loops over the n entries run on the calling thread's OpenMP team when n is
// large; the result does not depend on the number of threads (provided a and the preconditioner's
// do not). `stop`, when given, is asked before every iteration: true ends the iteration there,
// not converged (a cancelled run).
ConjugateGradientsResult conjugateGradients(int n, VectorProduct const& a, VectorProduct const& preconditioner,
                                            double const* b, double* x, double tolerance, int maxIterations,
                                            std::function<bool()> const& stop = {});

} // namespace Gridlane
