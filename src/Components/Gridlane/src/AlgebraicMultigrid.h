#pragma once
// Smoothed-aggregation algebraic multigrid for a symmetric positive definite matrix, used as the
// preconditioner of conjugate gradients: one V-cycle from zero approximates A^-1.
//
// The hierarchy is built from the matrix alone:
//  - strength: unknown j is a strong neighbour of i when a_ij^2 >= theta^2 a_ii a_jj
//    (Settings::strength); each unknown's strong neighbours form the graph that is aggregated;
//  - aggregation, in index order: an unknown whose strong neighbours are all free starts an
//    aggregate with them; a free unknown left over joins the aggregate of its strongest
//    aggregated neighbour (the lower index on ties); what is still free makes aggregates of its
//    own with its free strong neighbours. An unknown without strong neighbours belongs to no
//    aggregate: the smoother alone treats it (its diagonal dominates);
//  - the tentative prolongator is constant on each aggregate (columns of unit length: the near
//    null space of a Laplacian-like matrix is the constant vector); damped Jacobi smooths it,
//    P = (I - omega D^-1 A) P0 with omega = 4 / (3 rho(D^-1 A)), rho estimated by power
//    iteration from a fixed start;
//  - the coarse matrix is P^T A P (its lower triangle, mirrored: exactly symmetric);
//  - levels are added until a matrix has at most Settings::coarseSize unknowns (or coarsening stalls),
//    which is factorized by sparse Cholesky.
// The cycle smooths with symmetric Gauss-Seidel (forward sweeps before the coarse correction,
// backward sweeps after), so the preconditioner is symmetric positive definite. With
// Settings::incompleteSmoother the finest level smooths instead with its IC(0) factor M, before
// and after the coarse correction (x = M^-1 b, then the correction, then x += M^-1 (b - A x)): for
// a least-squares system whose heaviest rows leave a large set of oscillating vectors nearly
// unpenalized (the curl energy's: one row per face and field for two unknowns per edge), a
// pointwise smoother leaves those to the coarse levels, which cannot represent them; the
// incomplete factor treats them, the coarse levels the smooth error it leaves. The cycle is then
// symmetric, and positive definite as long as M^-1 A has no eigenvalue of 2 or more: the solves
// are weighted down where a power iteration finds the largest above 1.5.
//
// Every step runs on the calling thread in a fixed order: the same preconditioner, and the same
// bits out of apply(), whatever the thread count.

#include <memory>
#include <vector>

#include "CsrMatrix.h"

namespace Gridlane {

class GL_EXPORT SmoothedAggregation {
  public:
    struct Settings {
        double strength = 0.08; // theta of the strength test
        int coarseSize = 3000;  // a level of at most this many unknowns is factorized
        int maxLevels = 16;     // the coarsest included
        int sweeps = 1;         // Gauss-Seidel sweeps before and after each coarse correction
        // The finest level smooths with its incomplete Cholesky factor (IncompleteCholesky) in place
        // of Gauss-Seidel: one solve with it before the coarse correction and one after.
        bool incompleteSmoother = false;
    };

    // Why build() failed; Ok when it did not.
    enum class Status {
        Ok,
        Empty,        // no unknowns
        BadPattern,   // not a lower triangle: rows without their diagonal last, columns not
                      // ascending or out of range, index base not 0, not square
        NotFinite,    // a value is not finite
        NotPositive,  // a diagonal entry is not positive, or the coarsest matrix is not
                      // positive definite (a singular component: an unknown set the matrix does
                      // not pin down)
        OutOfMemory,
    };

    SmoothedAggregation();
    ~SmoothedAggregation();
    SmoothedAggregation(SmoothedAggregation const&) = delete;
    SmoothedAggregation& operator=(SmoothedAggregation const&) = delete;

    // Builds the hierarchy of the matrix given by its lower triangle (compressed rows,
    // zero-based, columns ascending, no repeats, the diagonal last in every row), read during the
    // call only. On failure the object is empty.
    Status build(CsrMatrix const& lower, Settings const& settings);
    Status build(CsrMatrix const& lower) { return build(lower, Settings()); }
    // out = one V-cycle applied to in (n entries each; they may not alias). Needs a hierarchy;
    // one call at a time per object (it works in buffers of its own).
    void apply(double const* in, double* out);

    // out = A in with the finest level's matrix (n entries each; they may not alias).
    void multiply(double const* in, double* out) const;

    bool empty() const;
    int size() const;   // unknowns of the finest level (0 when empty)
    int levels() const; // levels, the coarsest (factorized) one included
    // Entries of every level's matrix over those of the finest: the cost of a cycle in products.
    double operatorComplexity() const;
    // The weight of the incomplete-factor smoother's solves (1 unless the factor's M^-1 A reached
    // past 1.5: then 1.5 over its largest eigenvalue as estimated, which keeps the cycle positive
    // definite); 0 without that smoother.
    double smootherWeight() const;

  private:
    struct Level;
    struct Hierarchy;
    std::unique_ptr<Hierarchy> m_hierarchy;
};

} // namespace Gridlane
