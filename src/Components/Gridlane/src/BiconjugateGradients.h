#pragma once
// Stabilized biconjugate gradients (right preconditioned) for a square non-symmetric system
// A x = b, A and the preconditioner M^-1 given as products with a vector.

#include "ConjugateGradients.h"

namespace Gridlane {

// Iterates from x as given (n entries, finite) until |b - A x| <= tolerance |b| or maxIterations
// iterations have run; converged is then judged on the residual recomputed from x. x holds the
// last iterate in every case (unchanged when a value turns out not finite). Stops early, not
// converged, on a breakdown of the recurrences, and, when `judgeAt` is positive, after every
// judgeAt iterations when the decrease of the residual over the last judgeAt would need more than
// maxIterations in all to reach the tolerance (a caller with a direct solve to fall back on loses
// little).
// Every loop runs on the calling thread, in index order: the iterates do not depend on the number
// of threads.
GL_EXPORT ConjugateGradientsResult biconjugateGradientsStabilized(int n, VectorProduct const& a,
                                                                  VectorProduct const& preconditioner,
                                                                  double const* b, double* x, double tolerance,
                                                                  int maxIterations, int judgeAt = 0);

} // namespace Gridlane
