// The nine wave-energy terms: residual formulas, exact gradients, folded weights.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "WaveEnergyEquations.h"

using Gridlane::Equation;

namespace {

struct TermCase {
    char const* name;
    int type;
    int numVariables;
    std::function<Equation*(vx::vector<double> const&, vx::vector<int> const&, double)> make;
    // The residual from the unscaled coefficients c, weight w, radius 1.3 and the listed values.
    std::function<double(std::vector<double> const& c, double w, std::vector<double> const& xs)> residual;
};

double const kRadius = 1.3;

std::vector<TermCase> const& terms() {
    static std::vector<TermCase> const cases = {
        {"TransitionOnFeatures", 1, 3,
         [](auto const& c, auto const& v, double w) { return new WaveEnergyTransitionConstraintOnFeatures(c, v, w); },
         [](auto const& c, double w, auto const& x) { return w * (c[0] * x[0] + c[1] * x[1] + c[2] * x[2]); }},
        {"TrigonometricOnFeatures", 2, 2,
         [](auto const& c, auto const& v, double w) {
             return new WaveEnergyTrigonometricConstraintOnFeatures(c, v, w, kRadius);
         },
         [](auto const&, double w, auto const& x) { return (x[0] * x[0] + x[1] * x[1] - kRadius * kRadius) * w; }},
        {"TransitionFromFeatures", 3, 1,
         [](auto const& c, auto const& v, double w) { return new WaveEnergyTransitionConstraintFromFeatures(c, v, w); },
         [](auto const& c, double w, auto const& x) { return (c[0] - x[0]) * w; }},
        {"TransitionToFeatures", 4, 4,
         [](auto const& c, auto const& v, double w) { return new WaveEnergyTransitionConstraintToFeatures(c, v, w); },
         [](auto const& c, double w, auto const& x) {
             return (c[0] * x[0] + c[1] * x[1] + c[2] * x[2] + c[3] * x[3] + c[4]) * w;
         }},
        {"Transition", 5, 5,
         [](auto const& c, auto const& v, double w) { return new WaveEnergyTransitionConstraint(c, v, w); },
         [](auto const& c, double w, auto const& x) {
             double s = 0;
             for (int k = 0; k < 5; ++k)
                 s += w * c[k] * x[k];
             return s;
         }},
        {"Trigonometric", 6, 4,
         [](auto const& c, auto const& v, double w) { return new WaveEnergyTrigonometricConstraint(c, v, w); },
         [](auto const&, double w, auto const& x) {
             return (x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 1) * w;
         }},
        {"TrigonometricRelation", 7, 4,
         [](auto const& c, auto const& v, double w) { return new WaveEnergyTrigonometricRelationConstraint(c, v, w); },
         [](auto const&, double w, auto const& x) { return (x[3] * x[0] - x[2] * x[1]) * w; }},
        {"TrigonometricOnFeatureIntersection", 8, 1,
         [](auto const& c, auto const& v, double w) {
             return new WaveEnergyTrigonometricConstraintOnFeatureIntersection(c, v, w, kRadius);
         },
         [](auto const&, double w, auto const& x) { return (x[0] * x[0] - kRadius * kRadius) * w; }},
        {"TransitionOnFeaturesFromIntersection", 9, 2,
         [](auto const& c, auto const& v, double w) {
             return new WaveEnergyTransitionConstraintOnFeaturesFromIntersection(c, v, w);
         },
         [](auto const& c, double w, auto const& x) { return w * (c[0] * x[0] + c[1] * x[1]); }},
    };
    return cases;
}

// Unknowns scattered over a larger vector, listed out of order.
vx::vector<int> const kVariables{6, 2, 9, 0, 4};
vx::vector<double> const kCoefficients{0.7, -1.2, 0.4, 2.5, -0.3};

std::vector<double> unknowns() {
    std::vector<double> x(10);
    for (int i = 0; i < 10; ++i)
        x[i] = std::sin(1.7 * i + 0.3);
    return x;
}

} // namespace

TEST(WaveEnergyEquations, ResidualKindAndCount) {
    std::vector<double> x = unknowns();
    for (TermCase const& t : terms()) {
        for (double w : {1.0, 0.35, 4.0}) {
            vx::vector<int> v(kVariables.begin(), kVariables.begin() + t.numVariables);
            std::unique_ptr<Equation> e(t.make(kCoefficients, v, w));
            std::vector<double> listed;
            for (int i : v)
                listed.push_back(x[i]);
            EXPECT_EQ(e->getType(), t.type) << t.name;
            EXPECT_EQ(e->getNumVariables(), t.numVariables) << t.name;
            EXPECT_NEAR(e->getResidual(x.data()), t.residual(kCoefficients, w, listed), 1e-13) << t.name << " w " << w;
        }
    }
}

TEST(WaveEnergyEquations, GradientMatchesCentralDifferences) {
    std::vector<double> x = unknowns();
    double const h = 1e-6;
    for (TermCase const& t : terms()) {
        vx::vector<int> v(kVariables.begin(), kVariables.begin() + t.numVariables);
        std::unique_ptr<Equation> e(t.make(kCoefficients, v, 1.7));
        vx::vector<double> values;
        vx::vector<int> indices;
        e->getGradient(x.data(), values, indices);
        ASSERT_EQ(values.size(), std::size_t(t.numVariables)) << t.name;
        ASSERT_EQ(indices.size(), values.size()) << t.name;
        for (int k = 0; k < t.numVariables; ++k) {
            EXPECT_EQ(indices[k], v[k]) << t.name << ": gradient in listed order";
            std::vector<double> up = x, down = x;
            up[v[k]] += h;
            down[v[k]] -= h;
            double const fd = (e->getResidual(up.data()) - e->getResidual(down.data())) / (2 * h);
            EXPECT_NEAR(values[k], fd, 1e-7 * std::max(1.0, std::fabs(fd))) << t.name << " unknown " << k;
        }
        // The list of unknowns does not depend on x; the values are appended.
        std::vector<double> other(10, 0.25);
        e->getGradient(other.data(), values, indices);
        EXPECT_EQ(values.size(), std::size_t(2 * t.numVariables));
        EXPECT_EQ(vx::vector<int>(indices.begin() + t.numVariables, indices.end()),
                  vx::vector<int>(indices.begin(), indices.begin() + t.numVariables));
    }
}

TEST(WaveEnergyEquations, WeightFoldedIntoCoefficientsOfThreeTransitions) {
    WaveEnergyTransitionConstraint all({1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}, 2.0);
    EXPECT_EQ(all.coefficients, (vx::vector<double>{2, 4, 6, 8, 10}));
    WaveEnergyTransitionConstraintOnFeatures three({1, 2, 3}, {0, 1, 2}, 3.0);
    EXPECT_EQ(three.coefficients, (vx::vector<double>{3, 6, 9}));
    WaveEnergyTransitionConstraintOnFeaturesFromIntersection fromIntersection({1, 2, 3}, {0, 1}, 0.5);
    EXPECT_EQ(fromIntersection.coefficients, (vx::vector<double>{0.5, 1, 1.5}));
    WaveEnergyTransitionConstraintToFeatures notFolded({1, 2, 3, 4, 5}, {0, 1, 2, 3}, 2.0);
    EXPECT_EQ(notFolded.coefficients, (vx::vector<double>{1, 2, 3, 4, 5}));
    WaveEnergyTrigonometricConstraintOnFeatures circle({}, {0, 1}, 1.5, 2.0);
    EXPECT_EQ(circle.twiceWeight, 3.0);
    EXPECT_EQ(circle.targetSquare, 4.0);
}

TEST(WaveEnergyEquations, ProductsOfTwoPhasesSatisfyTheRelationAndTheSphere) {
    vx::vector<int> const v{0, 1, 2, 3};
    WaveEnergyTrigonometricRelationConstraint relation({}, v, 2.0);
    WaveEnergyTrigonometricConstraint sphere({}, v, 2.0);
    for (double a : {0.0, 0.4, 1.9, -2.7})
        for (double b : {0.3, 1.1, -0.8}) {
            double const x[4] = {std::cos(a) * std::cos(b), std::cos(a) * std::sin(b), std::sin(a) * std::cos(b),
                                 std::sin(a) * std::sin(b)};
            EXPECT_NEAR(relation.getResidual(x), 0.0, 1e-15);
            EXPECT_NEAR(sphere.getResidual(x), 0.0, 1e-15);
        }
}

TEST(WaveEnergyEquations, ZeroWeightAndShortLists) {
    WaveEnergyTransitionConstraintFromFeatures zero({0.8}, {1}, 0.0);
    double const x[3] = {5, 6, 7};
    vx::vector<double> values;
    vx::vector<int> indices;
    EXPECT_EQ(zero.getResidual(x), 0.0);
    zero.getGradient(x, values, indices);
    EXPECT_EQ(values, vx::vector<double>{-0.0});

    // Missing coefficients count as zero, missing unknowns are left out.
    WaveEnergyTransitionConstraint shortTerm({2}, {1, 2}, 1.0);
    EXPECT_EQ(shortTerm.getResidual(x), 12.0);
    values.clear();
    indices.clear();
    shortTerm.getGradient(x, values, indices);
    EXPECT_EQ(indices, (vx::vector<int>{1, 2}));
    EXPECT_EQ(values, (vx::vector<double>{2, 0}));
}
