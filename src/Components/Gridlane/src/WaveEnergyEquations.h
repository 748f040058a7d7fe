#pragma once
// The residual terms of the wave scalar field's energy.
//
// Transition terms (linear) carry the wave's phase across an edge, trigonometric terms
// (quadratic) keep a vertex's unknowns on a circle or sphere, and the relation term (bilinear)
// ties a vertex's four unknowns to a product of two phases.
//
// Each term reads its unknowns in the order of `variables` (xk below is the value of the k-th
// listed unknown) and its coefficients in the order of `coefficients` (ck). A term given fewer
// coefficients than it reads treats the missing ones as 0; a term given fewer unknowns than it
// reads leaves the missing ones out of its residual and gradient.
//
// Three transition terms fold the weight into their coefficients when they are built; the others
// store the coefficients as given and apply the weight when they evaluate.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Equation.h"

// c0 x0 + c1 x1 + c2 x2, the three coefficients scaled by the weight when built.
class GL_EXPORT WaveEnergyTransitionConstraintOnFeatures : public Gridlane::Equation {
  public:
    WaveEnergyTransitionConstraintOnFeatures(vx::vector<double> const& c, vx::vector<int> const& v, double w);
    int getType() const override { return 1; }
    int getNumVariables() const override { return 3; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;
};

// (x0^2 + x1^2 - r^2) w; the coefficients are stored and not used.
class GL_EXPORT WaveEnergyTrigonometricConstraintOnFeatures : public Gridlane::Equation {
  public:
    WaveEnergyTrigonometricConstraintOnFeatures(vx::vector<double> const& c, vx::vector<int> const& v, double w,
                                                double radius);
    int getType() const override { return 2; }
    int getNumVariables() const override { return 2; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;

    double twiceWeight;
    double targetSquare;
};

// (c0 - x0) w: pulls the unknown towards c0.
class GL_EXPORT WaveEnergyTransitionConstraintFromFeatures : public Gridlane::Equation {
  public:
    WaveEnergyTransitionConstraintFromFeatures(vx::vector<double> const& c, vx::vector<int> const& v, double w);
    int getType() const override { return 3; }
    int getNumVariables() const override { return 1; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;
};

// (c0 x0 + c1 x1 + c2 x2 + c3 x3 + c4) w, c4 being a constant term.
class GL_EXPORT WaveEnergyTransitionConstraintToFeatures : public Gridlane::Equation {
  public:
    WaveEnergyTransitionConstraintToFeatures(vx::vector<double> const& c, vx::vector<int> const& v, double w);
    int getType() const override { return 4; }
    int getNumVariables() const override { return 4; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;
};

// c0 x0 + ... + c4 x4, the five coefficients scaled by the weight when built.
class GL_EXPORT WaveEnergyTransitionConstraint : public Gridlane::Equation {
  public:
    WaveEnergyTransitionConstraint(vx::vector<double> const& c, vx::vector<int> const& v, double w);
    int getType() const override { return 5; }
    int getNumVariables() const override { return 5; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;
};

// (x0^2 + x1^2 + x2^2 + x3^2 - 1) w; the coefficients are stored and not used.
class GL_EXPORT WaveEnergyTrigonometricConstraint : public Gridlane::Equation {
  public:
    WaveEnergyTrigonometricConstraint(vx::vector<double> const& c, vx::vector<int> const& v, double w);
    int getType() const override { return 6; }
    int getNumVariables() const override { return 4; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;

    double twiceWeight;
};

// (x3 x0 - x2 x1) w; the coefficients are stored and not used.
class GL_EXPORT WaveEnergyTrigonometricRelationConstraint : public Gridlane::Equation {
  public:
    WaveEnergyTrigonometricRelationConstraint(vx::vector<double> const& c, vx::vector<int> const& v, double w);
    int getType() const override { return 7; }
    int getNumVariables() const override { return 4; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;
};

// (x0^2 - r^2) w; the coefficients are stored and not used.
class GL_EXPORT WaveEnergyTrigonometricConstraintOnFeatureIntersection : public Gridlane::Equation {
  public:
    WaveEnergyTrigonometricConstraintOnFeatureIntersection(vx::vector<double> const& c, vx::vector<int> const& v,
                                                           double w, double radius);
    int getType() const override { return 8; }
    int getNumVariables() const override { return 1; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;

    double twiceWeight;
    double targetSquare;
};

// c0 x0 + c1 x1; given three coefficients, the first three scaled by the weight when built and
// the third not used.
class GL_EXPORT WaveEnergyTransitionConstraintOnFeaturesFromIntersection : public Gridlane::Equation {
  public:
    WaveEnergyTransitionConstraintOnFeaturesFromIntersection(vx::vector<double> const& c, vx::vector<int> const& v,
                                                             double w);
    int getType() const override { return 9; }
    int getNumVariables() const override { return 2; }
    double getResidual(double const* x) const override;
    void getGradient(double const* x, vx::vector<double>& values, vx::vector<int>& indices) const override;
};

// The terms of one wave solve in flat arrays: per term its kind (the getType of the class it
// stands for) and where its unknowns and coefficients start, and all terms' unknowns and
// coefficients one after another. A weight other than 1 is kept before the term's coefficients,
// and four leading unknowns that run on by one (a vertex's block) are kept as the first. A term
// here computes what an object of its class built from the same arguments computes, to the last
// bit, at a small part of the memory (no object, no two heap vectors, no pointer per term).
class GL_EXPORT WaveEnergyTermStore final : public Gridlane::EquationStore {
  public:
    // Room for `terms` terms with `variables` unknowns and `coefficients` kept coefficients and
    // weights in all (a kind keeps as many coefficients as it reads; the two kinds with a radius
    // keep one).
    void reserve(std::size_t terms, std::size_t variables, std::size_t coefficients);
    // Gives back room reserved and not used.
    void shrinkToFit();
    // Adds a term of kind `type` (1 to 9) made as that class's constructor makes it from the
    // coefficients c, the unknowns v, the weight w and, for kinds 2 and 8, the radius. Returns its
    // index. Throws std::invalid_argument for another kind.
    std::size_t add(int type, double const* c, std::size_t numCoefficients, int const* v, std::size_t numVariables,
                    double w, double radius = 0.0);
    std::size_t add(int type, std::initializer_list<double> c, std::initializer_list<int> v, double w,
                    double radius = 0.0);

    int getType(std::size_t term) const { return m_types[term] & kKindBits; }
    // The coefficients the term keeps (for kinds 2 and 8 the square of the radius).
    double const* getCoefficients(std::size_t term) const {
        return m_coefficients.data() + m_coefficientStarts[term] + ((m_types[term] & kWeightKept) ? 1 : 0);
    }
    // The getNumVariables of the term's class.
    int getNumVariables(std::size_t term) const;
    // The bytes the arrays hold.
    std::size_t bytes() const;

    std::size_t size() const override { return m_types.size(); }
    double getResidual(std::size_t term, double const* x, bool unitWeight = false) const override;
    void getResiduals(std::size_t begin, std::size_t end, double const* x, double* out) const override;
    void getGradient(std::size_t term, double const* x, vx::vector<double>& values,
                     vx::vector<int>& indices) const override;
    std::size_t getVariables(std::size_t term, int* out, std::size_t room) const override;
    double getWeight(std::size_t term) const override {
        return (m_types[term] & kWeightKept) ? m_coefficients[m_coefficientStarts[term]] : 1.0;
    }

  private:
    // m_types: the kind in the low bits, and two marks.
    static constexpr std::uint8_t kKindBits = 0x0f;
    static constexpr std::uint8_t kWeightKept = 0x10; // the weight leads the coefficients
    static constexpr std::uint8_t kRunOn = 0x20;      // unknowns v0 .. v0 + 3 kept as v0

    std::vector<std::uint8_t> m_types;
    std::vector<std::uint32_t> m_variableStarts;    // terms + 1 entries
    std::vector<std::uint32_t> m_coefficientStarts; // terms + 1 entries
    std::vector<int> m_variables;
    std::vector<double> m_coefficients;
};
