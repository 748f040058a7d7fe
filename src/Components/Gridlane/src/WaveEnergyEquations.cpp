/*
 * Evaluates the residuals and gradients of nine kinds of weighted equation terms over a vector of
 * unknowns x. A term lives either in an object of its own class or packed into a
 * WaveEnergyTermStore; both are turned into a TermData view and passed to termResidual and
 * termGradient, so the formulas exist once. Linear kinds 1, 5 and 9 have the weight multiplied
 * into their coefficients when the term is made, whereas the others apply it during evaluation.
 * The class constructors and the store's add must therefore prepare coefficients in the same way.
 * Terms with fewer unknowns than their kind expects are evaluated as if the missing ones were
 * zero.
 */
#include "WaveEnergyEquations.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// Pads the coefficients with zeros up to `count` and multiplies the first `scaled` by w.
void prepareCoefficients(vx::vector<double>& c, std::size_t count, std::size_t scaled, double w) {
    // Longer inputs are not cut, and entries from `scaled` on keep their values. Callers pass
    // `scaled` no larger than `count`, which keeps the loop in range. For example {1, -1} with
    // count 3, scaled 3 and w = 2 becomes {2, -2, 0}.
    if (c.size() < count)
        c.resize(count, 0.0);
    for (std::size_t k = 0; k < scaled; ++k)
        c[k] *= w;
}

// One term's data wherever it is kept: in its own object or in a WaveEnergyTermStore. The
// coefficients are the prepared ones (padded and, where the kind folds it, scaled by the weight);
// a kind reads as many as it uses, and those are present.
struct TermData {
    // The view owns nothing: the arrays behind c and v must outlive it.
    double const* c;
    int const* v;
    std::size_t nv;
    double w;
    // The factor in the derivative of w * x * x, which is 2w * x. It is kept apart from w because
    // w may be replaced by 1 for residuals.
    double twiceWeight;
    // The squared radius that kinds 2 and 8 compare with; other kinds ignore it.
    double targetSquare;
};

// Number of listed unknowns a term reads when it expects `expected` of them.
std::size_t usable(TermData const& t, std::size_t expected) { return t.nv < expected ? t.nv : expected; }

// Sum of ck * xk over the usable unknowns.
double linearPart(TermData const& t, std::size_t expected, double const* x) {
    // The entries of v are positions in x, and c runs parallel to v. An unknown listed twice
    // contributes twice.
    double r = 0.0;
    std::size_t n = usable(t, expected);
    for (std::size_t k = 0; k < n; ++k)
        r += t.c[k] * x[t.v[k]];
    return r;
}

// Coefficients play no part here; each usable unknown counts with factor 1.
double squarePart(TermData const& t, std::size_t expected, double const* x) {
    double r = 0.0;
    std::size_t n = usable(t, expected);
    for (std::size_t k = 0; k < n; ++k)
        r += x[t.v[k]] * x[t.v[k]];
    return r;
}

// Reads the k-th listed unknown, not x[k]. A place beyond the list reads as 0, in line with the
// sums above.
double at(TermData const& t, std::size_t k, double const* x) { return k < t.nv ? x[t.v[k]] : 0.0; }

// Does nothing for a place beyond the list, so values and indices stay the same length.
void push(TermData const& t, std::size_t k, double value, vx::vector<double>& values, vx::vector<int>& indices) {
    if (k < t.nv) {
        values.push_back(value);
        indices.push_back(t.v[k]);
    }
}

// The residual and the gradient of each kind (its getType), one formula for the classes and the
// store alike.
double termResidual(int type, TermData const& t, double const* x) {
    switch (type) {
    // The weight already sits in the coefficients, so multiplying by t.w here would apply it
    // twice. The same goes for kinds 5 and 9.
    case 1: return linearPart(t, 3, x);
    // Zero when the two unknowns lie on the circle of the given radius. With radius 1, w = 2 and
    // both unknowns 1, the residual is (2 - 1) * 2 = 2.
    case 2: return (squarePart(t, 2, x) - t.targetSquare) * t.w;
    // The unknown is subtracted from the constant, which is why the gradient of this kind is
    // negative.
    case 3: return (t.c[0] - at(t, 0, x)) * t.w;
    // The fifth coefficient is a constant without an unknown. It is present because this kind's
    // coefficients are padded to five.
    case 4: return (linearPart(t, 4, x) + t.c[4]) * t.w;
    case 5: return linearPart(t, 5, x);
    // The target is fixed at 1 for the sum of all four squares, so four unknowns of 0.5 give zero.
    case 6: return (squarePart(t, 4, x) - 1.0) * t.w;
    // A 2 by 2 determinant, zero when the pairs (x0, x1) and (x2, x3) are parallel. Unknowns 1, 2,
    // 3, 6 give 6 * 1 - 3 * 2 = 0.
    case 7: return (at(t, 3, x) * at(t, 0, x) - at(t, 2, x) * at(t, 1, x)) * t.w;
    case 8: return (squarePart(t, 1, x) - t.targetSquare) * t.w;
    case 9: return linearPart(t, 2, x);
    default: return 0.0;
    }
}

// Appends to both arrays without clearing them; each value is the derivative by the unknown at the
// same place in indices. An unknown listed twice yields two entries, and its full derivative is
// their sum.
void termGradient(int type, TermData const& t, double const* x, vx::vector<double>& values,
                  vx::vector<int>& indices) {
    switch (type) {
    case 1:
        // The term is linear, so its derivatives are the weighted coefficients and do not depend
        // on x.
        for (std::size_t k = 0; k < 3; ++k)
            push(t, k, t.c[k], values, indices);
        break;
    case 2:
        // The squared radius is constant and drops out, leaving 2w * x for each unknown. With w =
        // 2 and both unknowns 1, each entry is 4.
        for (std::size_t k = 0; k < 2; ++k)
            push(t, k, t.twiceWeight * at(t, k, x), values, indices);
        break;
    case 3: push(t, 0, -t.w, values, indices); break;
    case 4:
        // The weight is applied here because this kind's coefficients are stored without it. The
        // constant c[4] has no derivative.
        for (std::size_t k = 0; k < 4; ++k)
            push(t, k, t.c[k] * t.w, values, indices);
        break;
    case 5:
        for (std::size_t k = 0; k < 5; ++k)
            push(t, k, t.c[k], values, indices);
        break;
    case 6:
        for (std::size_t k = 0; k < 4; ++k)
            push(t, k, t.twiceWeight * at(t, k, x), values, indices);
        break;
    case 7:
        // Each unknown's derivative is its partner in the product, with a minus sign for the
        // second product. For unknowns 1, 2, 3, 6 and w = 1 the entries are 6, -3, -2, 1.
        push(t, 0, t.w * at(t, 3, x), values, indices);
        push(t, 1, -t.w * at(t, 2, x), values, indices);
        push(t, 2, -t.w * at(t, 1, x), values, indices);
        push(t, 3, t.w * at(t, 0, x), values, indices);
        break;
    case 8: push(t, 0, t.twiceWeight * at(t, 0, x), values, indices); break;
    case 9:
        for (std::size_t k = 0; k < 2; ++k)
            push(t, k, t.c[k], values, indices);
        break;
    default: break;
    }
}

// The result points into e and must not be used after e is changed or destroyed. The zero defaults
// serve the kinds that read neither of the last two values.
TermData data(Gridlane::Equation const& e, double twiceWeight = 0.0, double targetSquare = 0.0) {
    return {e.coefficients.data(), e.variables.data(), e.variables.size(), e.weight, twiceWeight, targetSquare};
}

// Per kind (index = getType): the unknowns it reads (getNumVariables), the coefficients it pads
// to and reads, and how many of them carry the weight.
struct KindShape {
    int numVariables;
    std::size_t coefficients;
    std::size_t scaled;
};
// Row 0 is a filler so that a kind can be used as the index directly. Row 4 has one coefficient
// more than unknowns, for its constant, and no scaled ones because its weight is applied during
// evaluation. The rows of kinds 2 and 8 show no coefficients; the store keeps one value for them,
// handled separately.
constexpr KindShape kShapes[10] = {{0, 0, 0}, {3, 3, 3}, {2, 0, 0}, {1, 1, 0}, {4, 5, 0},
                                   {5, 5, 5}, {4, 0, 0}, {4, 0, 0}, {1, 0, 0}, {2, 2, 2}};

// A stored term's data as its class's object holds it, its unknowns (as many as a kind reads, at
// most five) unpacked into `unknowns`; `unitWeight` sets the weight to 1 as
// NonLinearSolver::getResiduals does with an object (the doubled weight stays).
TermData stored(WaveEnergyTermStore const& store, std::size_t term, bool unitWeight, int (&unknowns)[5]) {
    int const type = store.getType(term);
    double const* c = store.getCoefficients(term);
    double const w = store.getWeight(term);
    // The count can exceed five for a term with more unknowns than its kind reads. Only five are
    // unpacked, which suffices because no formula looks beyond the fifth.
    std::size_t const count = store.getVariables(term, unknowns, 5);
    bool const withRadius = type == 2 || type == 8;
    // A unit weight affects only the kinds that multiply by w during evaluation; in kinds 1, 5 and
    // 9 the weight is part of the stored coefficients and remains. The first entry of c is the
    // squared radius for kinds 2 and 8.
    return {c, unknowns, count, unitWeight ? 1.0 : w, 2.0 * w, withRadius ? c[0] : 0.0};
}

} // namespace

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraintOnFeatures::WaveEnergyTransitionConstraintOnFeatures(vx::vector<double> const& c,
                                                                                   vx::vector<int> const& v, double w)
    : Equation(c, v, w) {
    // All three coefficients take the weight now, so a later change to the object's weight would
    // not reach the residual or the gradient.
    prepareCoefficients(coefficients, 3, 3, w);
}

double WaveEnergyTransitionConstraintOnFeatures::getResidual(double const* x) const {
    return termResidual(1, data(*this), x);
}

void WaveEnergyTransitionConstraintOnFeatures::getGradient(double const* x, vx::vector<double>& values,
                                                           vx::vector<int>& indices) const {
    termGradient(1, data(*this), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTrigonometricConstraintOnFeatures::WaveEnergyTrigonometricConstraintOnFeatures(
    vx::vector<double> const& c, vx::vector<int> const& v, double w, double radius)
    : Equation(c, v, w), twiceWeight(2.0 * w), targetSquare(radius * radius) {}

// The doubled weight and the squared radius were worked out once in the constructor and are only
// passed along.
double WaveEnergyTrigonometricConstraintOnFeatures::getResidual(double const* x) const {
    return termResidual(2, data(*this, twiceWeight, targetSquare), x);
}

void WaveEnergyTrigonometricConstraintOnFeatures::getGradient(double const* x, vx::vector<double>& values,
                                                              vx::vector<int>& indices) const {
    termGradient(2, data(*this, twiceWeight, targetSquare), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraintFromFeatures::WaveEnergyTransitionConstraintFromFeatures(vx::vector<double> const& c,
                                                                                       vx::vector<int> const& v,
                                                                                       double w)
    : Equation(c, v, w) {
    // The coefficient is padded but left unscaled, because the formula multiplies the whole
    // difference by the weight.
    prepareCoefficients(coefficients, 1, 0, w);
}

double WaveEnergyTransitionConstraintFromFeatures::getResidual(double const* x) const {
    return termResidual(3, data(*this), x);
}

void WaveEnergyTransitionConstraintFromFeatures::getGradient(double const* x, vx::vector<double>& values,
                                                             vx::vector<int>& indices) const {
    termGradient(3, data(*this), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraintToFeatures::WaveEnergyTransitionConstraintToFeatures(vx::vector<double> const& c,
                                                                                   vx::vector<int> const& v, double w)
    : Equation(c, v, w) {
    // Padding to five guarantees that the constant term exists; it is zero when the caller gave
    // only four coefficients.
    prepareCoefficients(coefficients, 5, 0, w);
}

double WaveEnergyTransitionConstraintToFeatures::getResidual(double const* x) const {
    return termResidual(4, data(*this), x);
}

void WaveEnergyTransitionConstraintToFeatures::getGradient(double const* x, vx::vector<double>& values,
                                                           vx::vector<int>& indices) const {
    termGradient(4, data(*this), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraint::WaveEnergyTransitionConstraint(vx::vector<double> const& c, vx::vector<int> const& v,
                                                               double w)
    : Equation(c, v, w) {
    // Five unknowns with five coefficients, all weighted here, and no constant.
    prepareCoefficients(coefficients, 5, 5, w);
}

double WaveEnergyTransitionConstraint::getResidual(double const* x) const {
    return termResidual(5, data(*this), x);
}

void WaveEnergyTransitionConstraint::getGradient(double const* x, vx::vector<double>& values,
                                                 vx::vector<int>& indices) const {
    termGradient(5, data(*this), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTrigonometricConstraint::WaveEnergyTrigonometricConstraint(vx::vector<double> const& c,
                                                                     vx::vector<int> const& v, double w)
    : Equation(c, v, w), twiceWeight(2.0 * w) {}

// The squared radius stays at its default of 0, since this kind compares with 1 instead.
double WaveEnergyTrigonometricConstraint::getResidual(double const* x) const {
    return termResidual(6, data(*this, twiceWeight), x);
}

void WaveEnergyTrigonometricConstraint::getGradient(double const* x, vx::vector<double>& values,
                                                    vx::vector<int>& indices) const {
    termGradient(6, data(*this, twiceWeight), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTrigonometricRelationConstraint::WaveEnergyTrigonometricRelationConstraint(vx::vector<double> const& c,
                                                                                     vx::vector<int> const& v,
                                                                                     double w)
    : Equation(c, v, w) {}

// Coefficients handed to the constructor are kept by the base but not read by this kind.
double WaveEnergyTrigonometricRelationConstraint::getResidual(double const* x) const {
    return termResidual(7, data(*this), x);
}

void WaveEnergyTrigonometricRelationConstraint::getGradient(double const* x, vx::vector<double>& values,
                                                            vx::vector<int>& indices) const {
    termGradient(7, data(*this), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTrigonometricConstraintOnFeatureIntersection::WaveEnergyTrigonometricConstraintOnFeatureIntersection(
    vx::vector<double> const& c, vx::vector<int> const& v, double w, double radius)
    : Equation(c, v, w), twiceWeight(2.0 * w), targetSquare(radius * radius) {}

// The one-unknown counterpart of kind 2: it vanishes when the unknown equals plus or minus the
// radius.
double WaveEnergyTrigonometricConstraintOnFeatureIntersection::getResidual(double const* x) const {
    return termResidual(8, data(*this, twiceWeight, targetSquare), x);
}

void WaveEnergyTrigonometricConstraintOnFeatureIntersection::getGradient(double const* x, vx::vector<double>& values,
                                                                         vx::vector<int>& indices) const {
    termGradient(8, data(*this, twiceWeight, targetSquare), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
WaveEnergyTransitionConstraintOnFeaturesFromIntersection::WaveEnergyTransitionConstraintOnFeaturesFromIntersection(
    vx::vector<double> const& c, vx::vector<int> const& v, double w)
    : Equation(c, v, w) {
    // Three coefficients are prepared although kind 9 reads two. The store keeps just those two,
    // and both forms evaluate alike.
    prepareCoefficients(coefficients, 3, 3, w);
}

double WaveEnergyTransitionConstraintOnFeaturesFromIntersection::getResidual(double const* x) const {
    return termResidual(9, data(*this), x);
}

void WaveEnergyTransitionConstraintOnFeaturesFromIntersection::getGradient(double const* x, vx::vector<double>& values,
                                                                           vx::vector<int>& indices) const {
    termGradient(9, data(*this), x, values, indices);
}

// -------------------------------------------------------------------------------------------------
// WaveEnergyTermStore

void WaveEnergyTermStore::reserve(std::size_t terms, std::size_t variables, std::size_t coefficients) {
    m_types.reserve(terms);
    // The start arrays hold one entry more than there are terms, as the end of the last term is
    // stored too.
    m_variableStarts.reserve(terms + 1);
    m_coefficientStarts.reserve(terms + 1);
    m_variables.reserve(variables);
    // The count should allow for one extra entry for each term whose weight is not 1, because such
    // weights are stored among the coefficients.
    m_coefficients.reserve(coefficients);
}

// Best called after the last add, since a further add has to grow the arrays again.
void WaveEnergyTermStore::shrinkToFit() {
    m_types.shrink_to_fit();
    m_variableStarts.shrink_to_fit();
    m_coefficientStarts.shrink_to_fit();
    m_variables.shrink_to_fit();
    m_coefficients.shrink_to_fit();
}

std::size_t WaveEnergyTermStore::add(int type, double const* c, std::size_t numCoefficients, int const* v,
                                     std::size_t numVariables, double w, double radius) {
    // Both checks come before anything is written, so a rejected term leaves the store as it was.
    if (type < 1 || type > 9)
        throw std::invalid_argument("WaveEnergyTermStore: no term of that kind");
    KindShape const& shape = kShapes[type];
    bool const withRadius = type == 2 || type == 8;
    // Kinds 2 and 8 store a single value, their squared radius, and any coefficients passed in for
    // them are ignored.
    std::size_t const coefficientsKept = withRadius ? 1 : shape.coefficients;
    // A weight of exactly 1 is not kept; four leading unknowns that run on by one keep the first.
    bool const weightKept = !(w == 1.0);
    // The length test comes first so that v[3] is not read from a shorter list. Unknowns 10, 11,
    // 12, 13, 20 qualify and are stored as 10, 20.
    bool const runOn = numVariables >= 4 && v[1] == v[0] + 1 && v[2] == v[0] + 2 && v[3] == v[0] + 3;
    // Positions are stored in 32 bits, so neither array may outgrow that range. The extra 1 leaves
    // room for a weight whether or not this term keeps one.
    if (m_variables.size() + numVariables > UINT32_MAX || m_coefficients.size() + coefficientsKept + 1 > UINT32_MAX)
        throw std::length_error("WaveEnergyTermStore: too many entries");
    std::size_t const term = m_types.size();
    // A kept weight goes ahead of the term's coefficients, which then begin one entry later.
    if (weightKept)
        m_coefficients.push_back(w);
    // The term's coefficients as its class's constructor prepares them: padded with zeros, the
    // leading ones scaled by the weight; those that the kind never reads are not kept. The two
    // kinds with a radius keep its square in their place.
    if (withRadius) {
        m_coefficients.push_back(radius * radius);
    } else {
        for (std::size_t k = 0; k < coefficientsKept; ++k) {
            // Kind 1 with coefficients {1, -1} and w = 0.5 stores 0.5 for the weight, followed by
            // 0.5, -0.5 and 0.
            double value = k < numCoefficients ? c[k] : 0.0;
            if (k < shape.scaled)
                value *= w;
            m_coefficients.push_back(value);
        }
    }
    if (runOn) {
        m_variables.push_back(v[0]);
        // Entries 1 to 3 follow from the first and are dropped; everything from the fifth on is
        // copied as given.
        m_variables.insert(m_variables.end(), v + 4, v + numVariables);
    } else {
        m_variables.insert(m_variables.end(), v, v + numVariables);
    }
    // One byte carries the kind together with the two flags, which tell a reader how to unpack the
    // term's entries.
    m_types.push_back(static_cast<std::uint8_t>(type | (weightKept ? kWeightKept : 0) | (runOn ? kRunOn : 0)));
    // The leading zeros are added with the first term. From then on term i occupies the entries
    // from start i up to start i + 1 in both arrays.
    if (m_variableStarts.empty()) {
        m_variableStarts.push_back(0);
        m_coefficientStarts.push_back(0);
    }
    m_variableStarts.push_back(static_cast<std::uint32_t>(m_variables.size()));
    m_coefficientStarts.push_back(static_cast<std::uint32_t>(m_coefficients.size()));
    return term;
}

// The entries are copied into the store, so the lists need to live only for the duration of the
// call.
std::size_t WaveEnergyTermStore::add(int type, std::initializer_list<double> c, std::initializer_list<int> v, double w,
                                     double radius) {
    return add(type, c.begin(), c.size(), v.begin(), v.size(), w, radius);
}

// This is what the kind reads, which may differ from the number of unknowns stored for the term.
int WaveEnergyTermStore::getNumVariables(std::size_t term) const { return kShapes[getType(term)].numVariables; }

// Writes at most `room` unknowns but returns how many the term has, so a result above `room` tells
// the caller that the output was cut. The term must be an index returned by add.
std::size_t WaveEnergyTermStore::getVariables(std::size_t term, int* out, std::size_t room) const {
    int const* v = m_variables.data() + m_variableStarts[term];
    std::size_t const kept = m_variableStarts[term + 1] - m_variableStarts[term];
    if (!(m_types[term] & kRunOn)) {
        std::copy(v, v + std::min(kept, room), out);
        return kept;
    }
    // One stored entry stands for four unknowns, hence three more than are kept. Stored 10, 20
    // gives a count of 5 and unpacks to 10, 11, 12, 13, 20.
    std::size_t const count = kept + 3;
    for (std::size_t k = 0; k < std::min<std::size_t>(4, room); ++k)
        out[k] = v[0] + int(k);
    for (std::size_t k = 4; k < std::min(count, room); ++k)
        out[k] = v[k - 3];
    return count;
}

double WaveEnergyTermStore::getResidual(std::size_t term, double const* x, bool unitWeight) const {
    // Five places cover the kind with the most unknowns. The buffer lives here because the view
    // returned by `stored` points into it.
    int unknowns[5];
    return termResidual(getType(term), stored(*this, term, unitWeight, unknowns), x);
}

// Covers terms from begin up to but not including end. The result of term begin goes to out[0], so
// out needs end - begin places. Weights are applied in full.
void WaveEnergyTermStore::getResiduals(std::size_t begin, std::size_t end, double const* x, double* out) const {
    int unknowns[5];
    for (std::size_t i = begin; i < end; ++i)
        out[i - begin] = termResidual(getType(i), stored(*this, i, false, unknowns), x);
}

void WaveEnergyTermStore::getGradient(std::size_t term, double const* x, vx::vector<double>& values,
                                      vx::vector<int>& indices) const {
    int unknowns[5];
    // Gradients use the term's own weight, and entries are appended to whatever the two arrays
    // already hold.
    termGradient(getType(term), stored(*this, term, false, unknowns), x, values, indices);
}

// Counts the capacity of the five arrays rather than their used size, so the figure can drop after
// shrinkToFit. The store object itself is not included.
std::size_t WaveEnergyTermStore::bytes() const {
    return m_types.capacity() * sizeof(std::uint8_t) +
           (m_variableStarts.capacity() + m_coefficientStarts.capacity()) * sizeof(std::uint32_t) +
           m_variables.capacity() * sizeof(int) + m_coefficients.capacity() * sizeof(double);
}
