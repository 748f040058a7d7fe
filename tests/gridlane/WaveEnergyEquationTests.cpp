// The nine wave-energy terms: residual formulas, exact gradients, folded weights; the compact
// store of terms and a solve over it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "Solver.h"
#include "WaveEnergyEquations.h"

using Gridlane::Equation;

namespace {

// Pairs the class under test with a second, independent statement of its formula. The tests walk
// all entries, so a new kind of term is covered once it has an entry here and, if it needs a
// radius, a case in radiusFor().
struct TermCase {
    char const* name;
    int type;
    // Also the length of the prefix of kVariables that a test hands to make: 3 gives the unknowns
    // 6, 2, 9.
    int numVariables;
    // Returns a bare new object that the caller owns; the tests put it straight into a unique_ptr.
    // Kinds with a radius get kRadius inside the lambda, so the signature is the same for all.
    std::function<Equation*(vx::vector<double> const&, vx::vector<int> const&, double)> make;
    // The residual from the unscaled coefficients c, weight w, radius 1.3 and the listed values.
    std::function<double(std::vector<double> const& c, double w, std::vector<double> const& xs)> residual;
};

// Shared by the factories, the expected residuals and radiusFor(), so that an object and its
// stored twin are built from the same number.
double const kRadius = 1.3;

// The table is a function-local static, built on first use and never changed, so references and
// pointers to its entries stay valid; StoredCase relies on that.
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
             // Five coefficients for four unknowns: c[4] is a constant that no unknown multiplies.
             return (c[0] * x[0] + c[1] * x[1] + c[2] * x[2] + c[3] * x[3] + c[4]) * w;
         }},
        {"Transition", 5, 5,
         [](auto const& c, auto const& v, double w) { return new WaveEnergyTransitionConstraint(c, v, w); },
         [](auto const& c, double w, auto const& x) {
             // The product is formed as (w * c[k]) * x[k], the same grouping as a class that folds
             // its weight into the coefficients beforehand.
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
// Five values are as many as any formula in terms() reads; kinds that read fewer are handed the
// surplus as well.
vx::vector<double> const kCoefficients{0.7, -1.2, 0.4, 2.5, -0.3};

// Ten fixed, pairwise different values, enough for index 9, the largest in kVariables. Since no
// two are equal, reading the wrong unknown shows up as a different residual.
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
        // With weight 1 alone a forgotten weight would go unnoticed, hence one value below and one
        // above it.
        for (double w : {1.0, 0.35, 4.0}) {
            vx::vector<int> v(kVariables.begin(), kVariables.begin() + t.numVariables);
            std::unique_ptr<Equation> e(t.make(kCoefficients, v, w));
            // The formula sees its unknowns in listed order, not in index order: for v = 6, 2, 9
            // it gets x[6], x[2], x[9].
            std::vector<double> listed;
            for (int i : v)
                listed.push_back(x[i]);
            EXPECT_EQ(e->getType(), t.type) << t.name;
            EXPECT_EQ(e->getNumVariables(), t.numVariables) << t.name;
            // A tolerance rather than equality, because the class may group its products
            // differently from the formula in the table.
            EXPECT_NEAR(e->getResidual(x.data()), t.residual(kCoefficients, w, listed), 1e-13) << t.name << " w " << w;
        }
    }
}

// The residuals are polynomials of degree two at most, for which a central difference has no
// truncation error: ((x + h)^2 - (x - h)^2) / 2h is exactly 2x. What remains is rounding, about
// 1e-16 / 1e-6 = 1e-10, well under the tolerance.
TEST(WaveEnergyEquations, GradientMatchesCentralDifferences) {
    std::vector<double> x = unknowns();
    double const h = 1e-6;
    for (TermCase const& t : terms()) {
        vx::vector<int> v(kVariables.begin(), kVariables.begin() + t.numVariables);
        std::unique_ptr<Equation> e(t.make(kCoefficients, v, 1.7));
        vx::vector<double> values;
        vx::vector<int> indices;
        e->getGradient(x.data(), values, indices);
        // Fatal checks, because the loop below indexes both vectors up to numVariables.
        ASSERT_EQ(values.size(), std::size_t(t.numVariables)) << t.name;
        ASSERT_EQ(indices.size(), values.size()) << t.name;
        for (int k = 0; k < t.numVariables; ++k) {
            EXPECT_EQ(indices[k], v[k]) << t.name << ": gradient in listed order";
            std::vector<double> up = x, down = x;
            // The step goes to position v[k] of the full vector, not to position k.
            up[v[k]] += h;
            down[v[k]] -= h;
            double const fd = (e->getResidual(up.data()) - e->getResidual(down.data())) / (2 * h);
            // Absolute below a slope of 1 and relative above it: a slope of 4 allows an error of
            // 4e-7.
            EXPECT_NEAR(values[k], fd, 1e-7 * std::max(1.0, std::fabs(fd))) << t.name << " unknown " << k;
        }
        // The list of unknowns does not depend on x; the values are appended.
        std::vector<double> other(10, 0.25);
        // Called on purpose without clearing: with three unknowns the vectors grow from 3 to 6
        // entries, and the last three indices must repeat the first three.
        e->getGradient(other.data(), values, indices);
        EXPECT_EQ(values.size(), std::size_t(2 * t.numVariables));
        EXPECT_EQ(vx::vector<int>(indices.begin() + t.numVariables, indices.end()),
                  vx::vector<int>(indices.begin(), indices.begin() + t.numVariables));
    }
}

// The inputs are small whole numbers and halves, whose products are exact in binary, so exact
// comparison is justified.
TEST(WaveEnergyEquations, WeightFoldedIntoCoefficientsOfThreeTransitions) {
    WaveEnergyTransitionConstraint all({1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}, 2.0);
    EXPECT_EQ(all.coefficients, (vx::vector<double>{2, 4, 6, 8, 10}));
    WaveEnergyTransitionConstraintOnFeatures three({1, 2, 3}, {0, 1, 2}, 3.0);
    EXPECT_EQ(three.coefficients, (vx::vector<double>{3, 6, 9}));
    // The third coefficient is scaled too (3 * 0.5 = 1.5), although the formula of this kind reads
    // just the first two.
    WaveEnergyTransitionConstraintOnFeaturesFromIntersection fromIntersection({1, 2, 3}, {0, 1}, 0.5);
    EXPECT_EQ(fromIntersection.coefficients, (vx::vector<double>{0.5, 1, 1.5}));
    WaveEnergyTransitionConstraintToFeatures notFolded({1, 2, 3, 4, 5}, {0, 1, 2, 3}, 2.0);
    EXPECT_EQ(notFolded.coefficients, (vx::vector<double>{1, 2, 3, 4, 5}));
    // The derivative of w * x^2 is 2 * w * x, so the class keeps 2 * 1.5 = 3; the target is the
    // radius squared, 2 * 2 = 4.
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
            // With these products x3 * x0 and x2 * x1 are both cos a * sin a * cos b * sin b, so
            // the relation cancels. The squares sum to (cos^2 a + sin^2 a) * (cos^2 b + sin^2 b) =
            // 1, which puts the point on the sphere.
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
    // (0.8 - 6) * 0 gives -0.0, which compares equal to 0.0.
    EXPECT_EQ(zero.getResidual(x), 0.0);
    zero.getGradient(x, values, indices);
    // A zero weight does not drop the unknown from the gradient; one entry is still written.
    EXPECT_EQ(values, vx::vector<double>{-0.0});

    // Missing coefficients count as zero, missing unknowns are left out.
    WaveEnergyTransitionConstraint shortTerm({2}, {1, 2}, 1.0);
    // 2 * x[1] + 0 * x[2] = 2 * 6 + 0 * 7 = 12.
    EXPECT_EQ(shortTerm.getResidual(x), 12.0);
    // getGradient appends, so the entry of the zero-weight term has to go first.
    values.clear();
    indices.clear();
    shortTerm.getGradient(x, values, indices);
    EXPECT_EQ(indices, (vx::vector<int>{1, 2}));
    EXPECT_EQ(values, (vx::vector<double>{2, 0}));
}

namespace {

// A term of each kind, as an object and in a store, from the same arguments.
struct StoredCase {
    // Points into the static table of terms(), which outlives the cases.
    TermCase const* term;
    vx::vector<double> coefficients;
    vx::vector<int> variables;
    double weight;
};

// Types 2 and 8 are the ones whose factories pass kRadius. This must agree with terms(), or the
// object and the stored term would aim at different radii.
double radiusFor(int type) { return type == 2 || type == 8 ? kRadius : 0.0; }

} // namespace

// Every kind gives in the store the residual, the unit-weight residual and the gradient that its
// object gives, to the last bit, also with short or long lists of coefficients and unknowns.
TEST(WaveEnergyTermStore, EachKindEvaluatesAsItsClass) {
    // Each kind adds 12 cases, 108 in all: four weights, one short list, one long list, and three
    // block lengths with two weights each. The short list keeps (n + 1) / 2 unknowns, so 5 becomes
    // 3 while 1 stays 1.
    std::vector<StoredCase> cases;
    for (TermCase const& t : terms()) {
        vx::vector<int> const v(kVariables.begin(), kVariables.begin() + t.numVariables);
        for (double w : {1.0, 0.35, 4.0, 0.0})
            cases.push_back({&t, kCoefficients, v, w});
        // Fewer coefficients than the kind reads, fewer unknowns, and more of both.
        cases.push_back({&t, vx::vector<double>(kCoefficients.begin(), kCoefficients.begin() + 1),
                         vx::vector<int>(v.begin(), v.begin() + (t.numVariables + 1) / 2), 1.7});
        cases.push_back({&t, vx::vector<double>{0.7, -1.2, 0.4, 2.5, -0.3, 9.0, 8.0}, kVariables, 0.6});
        // Unknowns of one vertex's block first (kept packed), with and without others after them.
        vx::vector<int> const block{2, 3, 4, 5, 9, 0};
        // Prefixes of the block: 4 takes the consecutive indices 2 to 5 alone, 5 adds index 9, and
        // 6 adds index 0 as well.
        for (std::size_t count : {std::size_t(4), std::size_t(5), block.size()})
            for (double w : {1.0, 2.5})
                cases.push_back({&t, kCoefficients, vx::vector<int>(block.begin(), block.begin() + count), w});
    }
    WaveEnergyTermStore store;
    store.reserve(2, 10, 10); // grows past the room reserved
    // Runs parallel to cases and to the store: position i is the same term in all three, which the
    // index returned by add() confirms.
    std::vector<std::unique_ptr<Equation>> objects;
    for (StoredCase const& c : cases) {
        objects.emplace_back(c.term->make(c.coefficients, c.variables, c.weight));
        std::size_t const index = store.add(c.term->type, c.coefficients.data(), c.coefficients.size(),
                                            c.variables.data(), c.variables.size(), c.weight, radiusFor(c.term->type));
        ASSERT_EQ(index, objects.size() - 1);
    }
    // Shrinking comes before the reads, so the comparisons below also cover what it leaves in the
    // store.
    store.shrinkToFit();
    ASSERT_EQ(store.size(), cases.size());
    std::vector<double> const x = unknowns();
    std::vector<double> all(cases.size());
    // The bulk evaluation is checked against the objects too, as it need not share a path with the
    // single-term call.
    store.getResiduals(0, cases.size(), x.data(), all.data());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Equation& e = *objects[i];
        std::string const name = std::string(cases[i].term->name) + " case " + std::to_string(i);
        EXPECT_EQ(store.getType(i), e.getType()) << name;
        EXPECT_EQ(store.getNumVariables(i), e.getNumVariables()) << name;
        EXPECT_EQ(store.getWeight(i), e.weight) << name;
        int v[8] = {};
        // The buffer of 8 exceeds the longest list passed in, which has 6 unknowns. The count is
        // checked before it is used as a range into v.
        std::size_t const count = store.getVariables(i, v, 8);
        ASSERT_LE(count, 8u);
        EXPECT_EQ(vx::vector<int>(v, v + count), e.variables) << name;
        // Bit for bit: the same formula on the same numbers.
        EXPECT_EQ(store.getResidual(i, x.data()), e.getResidual(x.data())) << name;
        EXPECT_EQ(all[i], e.getResidual(x.data())) << name;
        // The store takes a flag for the unit-weight residual; the object is brought to the same
        // state by setting its weight to 1 for one call. The weight must be back before the
        // gradients are compared.
        double const w = e.weight;
        e.weight = 1.0;
        EXPECT_EQ(store.getResidual(i, x.data(), true), e.getResidual(x.data())) << name;
        e.weight = w;
        vx::vector<double> storedValues, values;
        vx::vector<int> storedIndices, indices;
        store.getGradient(i, x.data(), storedValues, storedIndices);
        e.getGradient(x.data(), values, indices);
        EXPECT_EQ(storedValues, values) << name;
        EXPECT_EQ(storedIndices, indices) << name;
    }
    // Valid kinds run from 1 to 9, so 0 and 10 are the nearest values outside. A refused term must
    // leave the size unchanged.
    EXPECT_THROW(store.add(0, {}, {1}, 1.0), std::invalid_argument);
    EXPECT_THROW(store.add(10, {}, {1}, 1.0), std::invalid_argument);
    EXPECT_EQ(store.size(), cases.size());
}

namespace {

// A small wave problem: a chain of vertices with four unknowns each, the phase carried from each
// vertex to the next and back, each vertex on its sphere and its relation, the first unknowns
// pulled towards given values. Calls `add` with the arguments of each term in order.
void chainTerms(int vertices,
                std::function<void(int type, vx::vector<double> const& c, vx::vector<int> const& v, double w)> add) {
    // Each link between neighbours gives two terms and each vertex three: 7 vertices make 6 * 2 +
    // 7 * 3 = 33 terms.
    for (int i = 0; i + 1 < vertices; ++i) {
        double const a = 0.3 + 0.11 * i;
        // Offsets of the first unknown of the two vertices: for i = 2 they are 8 and 12.
        int const o = 4 * i, t = 4 * (i + 1);
        // The last coefficient, -1, belongs to the first unknown of the target vertex, so the
        // residual vanishes when that unknown equals the value carried over. The way back flips
        // the signs of the sine and of the 0.2.
        add(5, {std::cos(a), -std::sin(a), 0.2, 0.1, -1.0}, {o, o + 1, o + 2, o + 3, t}, 1.0);
        add(5, {std::cos(a), std::sin(a), -0.2, 0.1, -1.0}, {t, t + 1, t + 2, t + 3, o}, 1.0);
    }
    for (int i = 0; i < vertices; ++i) {
        int const o = 4 * i;
        add(6, {}, {o, o + 1, o + 2, o + 3}, 0.8 + 0.05 * i);
        add(7, {}, {o, o + 1, o + 2, o + 3}, 0.8 + 0.05 * i);
        add(3, {0.5 - 0.1 * i}, {o}, 0.3);
    }
}

// Covers the kinds chainTerms() emits: 3, 5, 6 and, through the default, 7. Another kind added
// there needs its own case here, or it would be built as a relation term.
Equation* makeTerm(int type, vx::vector<double> const& c, vx::vector<int> const& v, double w) {
    switch (type) {
    case 3: return new WaveEnergyTransitionConstraintFromFeatures(c, v, w);
    case 5: return new WaveEnergyTransitionConstraint(c, v, w);
    case 6: return new WaveEnergyTrigonometricConstraint(c, v, w);
    default: return new WaveEnergyTrigonometricRelationConstraint(c, v, w);
    }
}

// Everything the two runs are compared on; the log stands for the steps the solver took.
struct ChainOutcome {
    bool ok = false;
    std::vector<double> x;
    std::vector<double> weighted, unweighted;
    double weightedSum = 0.0, unweightedSum = 0.0;
    std::string log;
};

// Both runs share every setting and the order of terms and differ just in how the terms reach the
// solver, so any difference in the outcome comes from the storage.
ChainOutcome solveChain(char const* method, bool stored) {
    int const vertices = 7;
    Gridlane::Solver::declareSolvers();
    // Must exist before the solver works and until text() is read at the end.
    LogCapture capture;
    Gridlane::NonLinearSolver solver(4 * vertices);
    solver.precision = 1e-10;
    solver.iters = 30;
    auto store = std::make_unique<WaveEnergyTermStore>();
    // Sums the lengths of the lists of unknowns, one Jacobian entry for each unknown of a term: 12
    // * 5 + 7 * (4 + 4 + 1) = 123 for the chain.
    int entries = 0;
    chainTerms(vertices, [&](int type, vx::vector<double> const& c, vx::vector<int> const& v, double w) {
        entries += int(v.size());
        if (stored)
            store->add(type, c.data(), c.size(), v.data(), v.size(), w);
        else
            solver.addEquation(makeTerm(type, c, v, w));
    });
    // Handed over after it is filled, since the move gives the store away and an empty one is
    // refused.
    if (stored) {
        EXPECT_TRUE(solver.setEquationStore(std::move(store)));
    }
    solver.setCustomerParameter("JacobianNonZero", std::to_string(entries).c_str());
    solver.setCustomerParameter("LowBound", "-0.999999");
    solver.setCustomerParameter("UpBound", "0.999999");
    std::vector<double> start(4 * vertices);
    for (int i = 0; i < vertices; ++i) {
        // Each vertex starts at (cos, 0, sin, 0) of its own angle, which already meets its sphere
        // and its relation; the transitions and the pulls are left to the solver.
        start[4 * i] = std::cos(0.4 * i);
        start[4 * i + 2] = std::sin(0.4 * i);
    }
    solver.setInitialValues(start.data(), int(start.size()));
    solver.setSolverImpl(method);
    ChainOutcome o;
    o.ok = solver.solve();
    // getResults writes through a bare pointer, so the room must be there first.
    o.x.resize(start.size());
    solver.getResults(o.x.data());
    unsigned const m = unsigned(solver.getNumEquations());
    o.weighted.resize(m);
    o.unweighted.resize(m);
    o.weightedSum = solver.getResiduals(o.weighted.data(), 0u, m, true);
    o.unweightedSum = solver.getResiduals(o.unweighted.data(), 0u, m, false);
    o.log = LogCapture::text();
    return o;
}

} // namespace

// A solve over the terms in a store takes the same steps as over the same terms as objects: the
// same unknowns, the same trace, the same residuals per term, to the last bit.
TEST(WaveEnergyTermStore, ASolveOverTheStoreEqualsTheSolveOverObjects) {
    for (char const* method : {"SolverLMA", "SolverDoubleDogLeg"}) {
        ChainOutcome const objects = solveChain(method, false);
        ChainOutcome const stored = solveChain(method, true);
        // The run over objects is the reference; if it fails, comparing the two says nothing.
        ASSERT_TRUE(objects.ok) << method;
        EXPECT_EQ(stored.ok, objects.ok) << method;
        EXPECT_EQ(stored.x, objects.x) << method;
        EXPECT_EQ(stored.log, objects.log) << method;
        EXPECT_EQ(stored.weighted, objects.weighted) << method;
        EXPECT_EQ(stored.unweighted, objects.unweighted) << method;
        EXPECT_EQ(stored.weightedSum, objects.weightedSum) << method;
        EXPECT_EQ(stored.unweightedSum, objects.unweightedSum) << method;
        // Guards against an empty agreement: residuals that are all zero, or a weighted flag
        // without effect, would make the equalities above hold trivially.
        EXPECT_GT(objects.weightedSum, 0.0) << method;
        EXPECT_NE(objects.weighted, objects.unweighted) << method;
    }
}

// A solver holds terms one by one or a store, never both; a store that reads an unknown outside
// the problem is refused by the solve.
TEST(WaveEnergyTermStore, TheSolverTakesEitherTermsOrAStore) {
    Gridlane::Solver::declareSolvers();
    {
        Gridlane::NonLinearSolver solver(2);
        // Neither a null store nor one without terms is accepted, and the solver can still take
        // single terms afterwards.
        EXPECT_FALSE(solver.setEquationStore(nullptr));
        EXPECT_FALSE(solver.setEquationStore(std::make_unique<WaveEnergyTermStore>()));
        solver.addEquation(new WaveEnergyTransitionConstraintFromFeatures({1.0}, {0}, 1.0));
        auto store = std::make_unique<WaveEnergyTermStore>();
        store->add(3, {1.0}, {1}, 1.0);
        // Refused because the solver already holds a term; the count of 1 below shows that this
        // term is kept.
        EXPECT_FALSE(solver.setEquationStore(std::move(store)));
        EXPECT_EQ(solver.getEquationStore(), nullptr);
        EXPECT_EQ(solver.getNumEquations(), 1);
    }
    {
        LogCapture capture;
        Gridlane::NonLinearSolver solver(2);
        auto store = std::make_unique<WaveEnergyTermStore>();
        store->add(3, {1.0}, {0}, 1.0);
        store->add(3, {1.0}, {1}, 1.0);
        store->add(3, {1.0}, {2}, 1.0); // no such unknown
        // Handing over the store succeeds even with index 2 in a problem of two unknowns; the
        // refusal comes from solve().
        ASSERT_TRUE(solver.setEquationStore(std::move(store)));
        EXPECT_EQ(solver.getNumEquations(), 3);
        // Three terms with one unknown each make three entries.
        solver.setCustomerParameter("JacobianNonZero", "3");
        double const start[2] = {0.0, 0.0};
        solver.setInitialValues(start, 2);
        solver.setSolverImpl("SolverLMA");
        EXPECT_FALSE(solver.solve());
    }
}
