// One-dimensional interpolation: exact reproduction of cubics and lines, a hand-computed
// not-a-knot case, the clamped spline, the caches, and the refusals of too few points and of
// repeated or unordered abscissas.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formwork/planar/InterpolateAlg.h"

using vxGeom::InterpolateAlg;
using vxLinear::Point2Flt;

namespace {

double cubic(double x) { return x * x * x - 2.0 * x * x + 3.0; }

// Points are stored as float, so tests with tight tolerances need samples that float holds
// exactly. For example, cubic(0.5) = 2.625 and cubic(4.5) = 53.625 lose nothing, which is what
// makes 1e-9 reachable from these inputs.
vx::vector<Point2Flt> sampled(std::vector<double> const& xs, double (*f)(double)) {
    vx::vector<Point2Flt> pts;
    for (double x : xs) pts.emplace_back(float(x), float(f(x)));
    return pts;
}

constexpr InterpolateAlg::EInterpolationHint kAllHints[] = {InterpolateAlg::Spline, InterpolateAlg::Neville,
                                                            InterpolateAlg::Newton, InterpolateAlg::Linear};

} // namespace

TEST(InterpolateAlg, CubicsAreReproducedBySplineAndPolynomialForms) {
    InterpolateAlg alg;
    // Six unevenly spaced samples would allow a polynomial of degree 5, but the interpolating
    // polynomial is unique, so it collapses to the cubic. The not-a-knot spline does the same,
    // since one cubic already meets all its conditions.
    alg.setInput(sampled({-1.0, 0.0, 0.5, 2.0, 3.0, 4.5}, cubic));
    for (auto hint : {InterpolateAlg::Spline, InterpolateAlg::Neville, InterpolateAlg::Newton}) {
        alg.setInterpolationHint(hint);
        // The range passes the samples by 1 at both ends, so extrapolation is checked too. The
        // step of 0.125 is exact in binary and adds no drift to x.
        for (double x = -2.0; x <= 5.5; x += 0.125) EXPECT_NEAR(alg.evaluate(x), cubic(x), 1e-9) << hint << " at " << x;
    }
}

TEST(InterpolateAlg, LinesAreReproducedByEveryMethodAlsoOutsideTheSamples) {
    InterpolateAlg alg;
    alg.setInput(sampled({0.0, 1.0, 3.0, 4.0, 7.0}, [](double x) { return 2.0 * x - 1.0; }));
    for (auto hint : kAllHints) {
        alg.setInterpolationHint(hint);
        for (double x : {-3.0, 0.0, 2.5, 7.0, 10.0}) EXPECT_NEAR(alg.evaluate(x), 2.0 * x - 1.0, 1e-9) << hint;
    }
    // The linear method extends the end segments of a bent polyline.
    alg.setInput({{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 0.0f}});
    alg.setInterpolationHint(InterpolateAlg::Linear);
    // The first segment has slope 1 through (0, 0) and gives -1 at x = -1. The last has slope -1
    // from (2, 0) and also gives -1 at x = 3.
    EXPECT_DOUBLE_EQ(alg.evaluate(-1.0), -1.0);
    EXPECT_DOUBLE_EQ(alg.evaluate(3.0), -1.0);
    EXPECT_DOUBLE_EQ(InterpolateAlg::simpleLinear(0.0, 0.0, 2.0, 4.0, 1.0), 2.0);
}

TEST(InterpolateAlg, NotAKnotByHand) {
    // Four points: the not-a-knot spline is the cubic through them, 2/3 x^3 - 3 x^2 + 10/3 x.
    InterpolateAlg alg;
    alg.setInput({{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 0.0f}, {3.0f, 1.0f}});
    // With four points, both inner knots keep the third derivative continuous, so the three pieces
    // are one cubic. At 0.5 its terms are 0.0833 - 0.75 + 1.6667 = 1.
    EXPECT_NEAR(alg.evaluate(0.5), 1.0, 1e-12);
    EXPECT_NEAR(alg.evaluate(1.5), 0.5, 1e-12);
    EXPECT_NEAR(alg.evaluate(2.5), 0.0, 1e-12);

    // Five points of a non-polynomial: the third derivative is continuous across the second and
    // the second-last knot, and the spline is C2 everywhere.
    std::vector<double> xs = {0.0, 0.7, 1.5, 2.0, 3.2}, ys = {1.0, -0.5, 2.0, 0.25, 1.5};
    int const n = 5;
    // Piece i is ys[i] + b[i] h + c[i] h^2 + d[i] h^3, with h measured from xs[i]. The checks
    // below use only the first n - 1 entries, one for each interval.
    std::vector<double> b(n), c(n), d(n);
    ASSERT_TRUE(InterpolateAlg::cubic_nak(n, xs.data(), ys.data(), b.data(), c.data(), d.data()));
    // d is a sixth of the third derivative, so equal neighbours mean it does not jump at xs[1]
    // and, on the next line, at xs[3].
    EXPECT_NEAR(d[0], d[1], 1e-12);
    EXPECT_NEAR(d[2], d[3], 1e-12);
    for (int i = 0; i + 1 < n; ++i) {
        double const h = xs[i + 1] - xs[i];
        // At its left knot a piece must return the sample itself; the Horner form below then has
        // to reach the next sample at the right end, which makes the curve continuous.
        EXPECT_NEAR(InterpolateAlg::spline_eval(n, xs.data(), ys.data(), b.data(), c.data(), d.data(), xs[i]), ys[i], 1e-12);
        EXPECT_NEAR(((d[i] * h + c[i]) * h + b[i]) * h + ys[i], ys[i + 1], 1e-12);
        // The last interval has no following piece to compare with. In the C2 check both sides are
        // halved, because c is half the second derivative.
        if (i + 2 < n) {
            EXPECT_NEAR(3 * d[i] * h * h + 2 * c[i] * h + b[i], b[i + 1], 1e-12);   // C1
            EXPECT_NEAR(3 * d[i] * h + c[i], c[i + 1], 1e-12);                     // C2
        }
    }
}

TEST(InterpolateAlg, ClampedSplineReproducesACubicWithItsEndSlopes) {
    std::vector<double> xs = {-1.0, 0.0, 0.5, 2.0, 3.0};
    std::vector<double> ys;
    for (double x : xs) ys.push_back(cubic(x));
    // This is the derivative of cubic, and it gives end slopes of 7 at -1 and 15 at 3. With other
    // slopes the clamped spline could not match the cubic near its ends.
    auto slope = [](double x) { return 3 * x * x - 4 * x; };
    int const n = int(xs.size());
    std::vector<double> b(n), c(n), d(n);
    ASSERT_TRUE(InterpolateAlg::cubic_clamped(n, xs.data(), ys.data(), b.data(), c.data(), d.data(), slope(-1.0), slope(3.0)));
    for (double x = -1.0; x <= 3.0; x += 0.1)
        EXPECT_NEAR(InterpolateAlg::spline_eval(n, xs.data(), ys.data(), b.data(), c.data(), d.data(), x), cubic(x), 1e-10);
    // Two points are enough for the clamped form.
    EXPECT_TRUE(InterpolateAlg::cubic_clamped(2, xs.data(), ys.data(), b.data(), c.data(), d.data(), 0.0, 0.0));
}

TEST(InterpolateAlg, CachesFollowTheInputNotTheHint) {
    InterpolateAlg alg;
    alg.setInput(sampled({0.0, 1.0, 2.0, 3.0, 4.0}, cubic));
    alg.setInterpolationHint(InterpolateAlg::Newton);
    double const newton = alg.evaluate(1.7);
    alg.setInterpolationHint(InterpolateAlg::Spline);
    double const spline = alg.evaluate(1.7);
    alg.setInterpolationHint(InterpolateAlg::Newton);
    // The comparison is exact on purpose: going to another hint and back must give the same value
    // to the last bit.
    EXPECT_EQ(alg.evaluate(1.7), newton);
    alg.setInterpolationHint(InterpolateAlg::Spline);
    EXPECT_EQ(alg.evaluate(1.7), spline);
    // New input drops the caches: a line now.
    alg.setInput(sampled({0.0, 1.0, 2.0, 3.0}, [](double x) { return 5.0 * x; }));
    // Both methods have already been evaluated on the cubic, whose value at 1.7 is 2.133. A cache
    // kept from the old input would therefore show up clearly against 5 * 1.7 = 8.5, here for the
    // spline and below for Newton.
    EXPECT_NEAR(alg.evaluate(1.7), 8.5, 1e-12);
    alg.setInterpolationHint(InterpolateAlg::Newton);
    EXPECT_NEAR(alg.evaluate(1.7), 8.5, 1e-12);
}

TEST(InterpolateAlg, TooFewPointsAndBadAbscissasAreRefused) {
    struct Case {
        vx::vector<Point2Flt> points;
        InterpolateAlg::EInterpolationHint hint;
        bool expectValue;
    };
    // The polynomial forms accept a single point and, as the last row shows for Newton, unordered
    // abscissas as long as they differ. The spline needs at least four points in strictly
    // increasing order.
    Case const cases[] = {
        {{}, InterpolateAlg::Spline, false},
        {{}, InterpolateAlg::Neville, false},
        {{}, InterpolateAlg::Newton, false},
        {{}, InterpolateAlg::Linear, false},
        {{{0, 1}, {1, 2}, {2, 0}}, InterpolateAlg::Spline, false},           // spline needs 4
        {{{0, 1}}, InterpolateAlg::Linear, false},                           // linear needs 2
        {{{0, 1}}, InterpolateAlg::Neville, true},                           // a constant
        {{{0, 1}}, InterpolateAlg::Newton, true},
        {{{0, 1}, {1, 2}, {1, 3}, {2, 0}}, InterpolateAlg::Spline, false},   // repeated x
        {{{0, 1}, {1, 2}, {1, 3}, {2, 0}}, InterpolateAlg::Linear, false},
        {{{0, 1}, {1, 2}, {1, 3}, {2, 0}}, InterpolateAlg::Neville, false},
        {{{0, 1}, {1, 2}, {1, 3}, {2, 0}}, InterpolateAlg::Newton, false},
        {{{0, 1}, {2, 2}, {1, 3}, {3, 0}}, InterpolateAlg::Spline, false},   // not increasing
        {{{0, 1}, {2, 2}, {1, 3}, {3, 0}}, InterpolateAlg::Newton, true},    // distinct is enough
    };
    for (Case const& c : cases) {
        // A new object for each case keeps cached coefficients or an earlier refusal from reaching
        // the next one.
        InterpolateAlg alg;
        alg.setInput(c.points);
        alg.setInterpolationHint(c.hint);
        // 0.5 lies between the first two abscissas, away from the repeated x = 1 pair. The linear
        // method must still refuse, so the whole input counts and not just the interval in use.
        double const v = alg.evaluate(0.5);
        EXPECT_EQ(std::isfinite(v), c.expectValue) << c.points.size() << " points, hint " << c.hint;
        // A refused spline stays refused without recomputing.
        EXPECT_EQ(std::isfinite(alg.evaluate(0.5)), c.expectValue);
    }
    // b, c and d are left without values, so the spline_eval refusal below has to come from the
    // point count and not from the coefficients.
    double x[3] = {0, 1, 2}, y[3] = {0, 1, 0}, b[3], c[3], d[3];
    EXPECT_FALSE(InterpolateAlg::cubic_nak(3, x, y, b, c, d));
    EXPECT_TRUE(std::isnan(InterpolateAlg::simpleLinear(1, x, y, 0.5)));
    EXPECT_TRUE(std::isnan(InterpolateAlg::neville(0, x, y, 0.5)));
    EXPECT_TRUE(std::isnan(InterpolateAlg::spline_eval(1, x, y, b, c, d, 0.5)));
    // Two points satisfy the count for the clamped form, so the zero-width interval is the only
    // ground for refusal.
    double xr[2] = {1, 1};
    EXPECT_FALSE(InterpolateAlg::cubic_clamped(2, xr, y, b, c, d, 0.0, 0.0));
}
