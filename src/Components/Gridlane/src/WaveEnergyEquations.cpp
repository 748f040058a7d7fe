#include "WaveEnergyEquations.h"

namespace {

// Pads the coefficients with zeros up to `count` and multiplies the first `scaled` by w.
void prepareCoefficients(vx::vector<double>& c, std::size_t count, std::size_t scaled, double w) {
    if (c.size() < count)
        c.resize(count, 0.0);
    for (std::size_t k = 0; k < scaled; ++k)
        c[k] *= w;
}

// Number of listed unknowns a term reads when it expects `expected` of them.
std::size_t usable(vx::vector<int> const& v, std::size_t expected) { return v.size() < expected ? v.size() : expected; }

// Sum of ck * xk over the usable unknowns.
double linearPart(vx::vector<double> const& c, vx::vector<int> const& v, std::size_t expected, double const* x) {
    double r = 0.0;
    std::size_t n = usable(v, expected);
    for (std::size_t k = 0; k < n; ++k)
        r += c[k] * x[v[k]];
    return r;
}

double squarePart(vx::vector<int> const& v, std::size_t expected, double const* x) {
    double r = 0.0;
    std::size_t n = usable(v, expected);
    for (std::size_t k = 0; k < n; ++k)
        r += x[v[k]] * x[v[k]];
    return r;
}

double at(vx::vector<int> const& v, std::size_t k, double const* x) { return k < v.size() ? x[v[k]] : 0.0; }

void push(vx::vector<int> const& v, std::size_t k, double value, vx::vector<double>& values, vx::vector<int>& indices) {
    if (k < v.size()) {
        values.push_back(value);
        indices.push_back(v[k]);
    }
}

} // namespace

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraintOnFeatures::WaveEnergyTransitionConstraintOnFeatures(vx::vector<double> const& c,
                                                                                   vx::vector<int> const& v, double w)
    : Equation(c, v, w) {
    prepareCoefficients(coefficients, 3, 3, w);
}

double WaveEnergyTransitionConstraintOnFeatures::getResidual(double const* x) const {
    return linearPart(coefficients, variables, 3, x);
}

void WaveEnergyTransitionConstraintOnFeatures::getGradient(double const*, vx::vector<double>& values,
                                                           vx::vector<int>& indices) const {
    for (std::size_t k = 0; k < 3; ++k)
        push(variables, k, coefficients[k], values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTrigonometricConstraintOnFeatures::WaveEnergyTrigonometricConstraintOnFeatures(
    vx::vector<double> const& c, vx::vector<int> const& v, double w, double radius)
    : Equation(c, v, w), twiceWeight(2.0 * w), targetSquare(radius * radius) {}

double WaveEnergyTrigonometricConstraintOnFeatures::getResidual(double const* x) const {
    return (squarePart(variables, 2, x) - targetSquare) * weight;
}

void WaveEnergyTrigonometricConstraintOnFeatures::getGradient(double const* x, vx::vector<double>& values,
                                                              vx::vector<int>& indices) const {
    for (std::size_t k = 0; k < 2; ++k)
        push(variables, k, twiceWeight * at(variables, k, x), values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraintFromFeatures::WaveEnergyTransitionConstraintFromFeatures(vx::vector<double> const& c,
                                                                                       vx::vector<int> const& v,
                                                                                       double w)
    : Equation(c, v, w) {
    prepareCoefficients(coefficients, 1, 0, w);
}

double WaveEnergyTransitionConstraintFromFeatures::getResidual(double const* x) const {
    return (coefficients[0] - at(variables, 0, x)) * weight;
}

void WaveEnergyTransitionConstraintFromFeatures::getGradient(double const*, vx::vector<double>& values,
                                                             vx::vector<int>& indices) const {
    push(variables, 0, -weight, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraintToFeatures::WaveEnergyTransitionConstraintToFeatures(vx::vector<double> const& c,
                                                                                   vx::vector<int> const& v, double w)
    : Equation(c, v, w) {
    prepareCoefficients(coefficients, 5, 0, w);
}

double WaveEnergyTransitionConstraintToFeatures::getResidual(double const* x) const {
    return (linearPart(coefficients, variables, 4, x) + coefficients[4]) * weight;
}

void WaveEnergyTransitionConstraintToFeatures::getGradient(double const*, vx::vector<double>& values,
                                                           vx::vector<int>& indices) const {
    for (std::size_t k = 0; k < 4; ++k)
        push(variables, k, coefficients[k] * weight, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraint::WaveEnergyTransitionConstraint(vx::vector<double> const& c, vx::vector<int> const& v,
                                                               double w)
    : Equation(c, v, w) {
    prepareCoefficients(coefficients, 5, 5, w);
}

double WaveEnergyTransitionConstraint::getResidual(double const* x) const {
    return linearPart(coefficients, variables, 5, x);
}

void WaveEnergyTransitionConstraint::getGradient(double const*, vx::vector<double>& values,
                                                 vx::vector<int>& indices) const {
    for (std::size_t k = 0; k < 5; ++k)
        push(variables, k, coefficients[k], values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTrigonometricConstraint::WaveEnergyTrigonometricConstraint(vx::vector<double> const& c,
                                                                     vx::vector<int> const& v, double w)
    : Equation(c, v, w), twiceWeight(2.0 * w) {}

double WaveEnergyTrigonometricConstraint::getResidual(double const* x) const {
    return (squarePart(variables, 4, x) - 1.0) * weight;
}

void WaveEnergyTrigonometricConstraint::getGradient(double const* x, vx::vector<double>& values,
                                                    vx::vector<int>& indices) const {
    for (std::size_t k = 0; k < 4; ++k)
        push(variables, k, twiceWeight * at(variables, k, x), values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTrigonometricRelationConstraint::WaveEnergyTrigonometricRelationConstraint(vx::vector<double> const& c,
                                                                                     vx::vector<int> const& v,
                                                                                     double w)
    : Equation(c, v, w) {}

double WaveEnergyTrigonometricRelationConstraint::getResidual(double const* x) const {
    return (at(variables, 3, x) * at(variables, 0, x) - at(variables, 2, x) * at(variables, 1, x)) * weight;
}

void WaveEnergyTrigonometricRelationConstraint::getGradient(double const* x, vx::vector<double>& values,
                                                            vx::vector<int>& indices) const {
    push(variables, 0, weight * at(variables, 3, x), values, indices);
    push(variables, 1, -weight * at(variables, 2, x), values, indices);
    push(variables, 2, -weight * at(variables, 1, x), values, indices);
    push(variables, 3, weight * at(variables, 0, x), values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTrigonometricConstraintOnFeatureIntersection::WaveEnergyTrigonometricConstraintOnFeatureIntersection(
    vx::vector<double> const& c, vx::vector<int> const& v, double w, double radius)
    : Equation(c, v, w), twiceWeight(2.0 * w), targetSquare(radius * radius) {}

double WaveEnergyTrigonometricConstraintOnFeatureIntersection::getResidual(double const* x) const {
    return (squarePart(variables, 1, x) - targetSquare) * weight;
}

void WaveEnergyTrigonometricConstraintOnFeatureIntersection::getGradient(double const* x,
                                                                         vx::vector<double>& values,
                                                                         vx::vector<int>& indices) const {
    push(variables, 0, twiceWeight * at(variables, 0, x), values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraintOnFeaturesFromIntersection::WaveEnergyTransitionConstraintOnFeaturesFromIntersection(
    vx::vector<double> const& c, vx::vector<int> const& v, double w)
    : Equation(c, v, w) {
    prepareCoefficients(coefficients, 3, 3, w);
}

double WaveEnergyTransitionConstraintOnFeaturesFromIntersection::getResidual(double const* x) const {
    return linearPart(coefficients, variables, 2, x);
}

void WaveEnergyTransitionConstraintOnFeaturesFromIntersection::getGradient(double const*,
                                                                            vx::vector<double>& values,
                                                                            vx::vector<int>& indices) const {
    for (std::size_t k = 0; k < 2; ++k)
        push(variables, k, coefficients[k], values, indices);
}
