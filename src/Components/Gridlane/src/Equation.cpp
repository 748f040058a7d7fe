#include "Equation.h"

namespace Gridlane {

Equation::Equation(vx::vector<double> const& coefficients_, vx::vector<int> const& variables_, double weight_)
    : coefficients(coefficients_), variables(variables_), weight(weight_) {}

Equation::~Equation() = default;

} // namespace Gridlane
