#pragma once
// One residual term r(x) of a nonlinear least-squares problem: the solvers minimise the sum of
// the squared residuals of their terms.

#include "bedrock/Containers.h"

namespace Gridlane {

class GL_EXPORT Equation {
  public:
    Equation() = default;
    Equation(vx::vector<double> const& coefficients, vx::vector<int> const& variables, double weight);
    virtual ~Equation();

    // The kind of term; the solvers do not use it.
    virtual int getType() const = 0;
    // How many unknowns the term reads; the solvers do not use it.
    virtual int getNumVariables() const = 0;
    // The residual at x, weight included.
    virtual double getResidual(double const* x) const = 0;
    // Appends the partial derivatives of the weighted residual and, index for index, the
    // zero-based unknowns they belong to. The list of unknowns is the same at every x.
    virtual void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const = 0;

    vx::vector<double> coefficients;
    vx::vector<int> variables; // zero-based indices of the unknowns the term reads
    double weight = 1.0;
};

} // namespace Gridlane
