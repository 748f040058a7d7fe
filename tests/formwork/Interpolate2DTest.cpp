// Interpolation and smoothing of 2D point streams: the documented walks with and without
// following the path, zero-length segments, the smoothing filter's sample counts and fixed
// point, and the smoothed walker's fractions.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formwork/planar/Interpolate2D.h"

using namespace vxGeom;
using vxLinear::Point2Flt;
using vxLinear::Vector2Flt;

namespace {

// Pulls with a fixed step until the walker refuses.
std::vector<Point2Flt> pullAll(Interpolate2D& w, float step, std::vector<float>* fractions = nullptr) {
    std::vector<Point2Flt> out;
    Point2Flt p;
    float f = -1.0f;
    // The walker keeps its position between calls, so a later pullAll goes on where this one
    // stopped. The loop ends only on a refusal, and a fraction, when asked for, shares the index
    // of its point.
    while (w.interpolate(step, p, &f)) {
        out.push_back(p);
        if (fractions) fractions->push_back(f);
    }
    return out;
}

void expectPoints(std::vector<Point2Flt> const& got, std::vector<Point2Flt> const& expected) {
    // A fatal assertion leaves only this helper: it keeps the loop from indexing past the shorter
    // list, while the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-5) << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-5) << i;
    }
}

} // namespace

TEST(FltInterpolate2D, FollowingThePathKeepsTheSpacingAcrossCorners) {
    FltInterpolate2D w(true);
    Point2Flt p;
    EXPECT_FALSE(w.interpolate(4.0f, p, nullptr));   // fewer than two points
    w.add_point({0, 0});
    w.add_point({10, 0});
    expectPoints(pullAll(w, 4.0f), {{0, 0}, {4, 0}, {8, 0}});
    w.add_point({10, 10});
    std::vector<float> fractions;
    // The walker stopped at (8, 0), so 2 of the next 4 units reach the corner and the other 2 lead
    // up to (10, 2). The whole path is 20 long, a multiple of the step, so the last point falls on
    // the end with fraction 1.
    expectPoints(pullAll(w, 4.0f, &fractions), {{10, 2}, {10, 6}, {10, 10}});
    EXPECT_NEAR(fractions.back(), 1.0f, 1e-6);
    Vector2Flt d;
    ASSERT_TRUE(w.dir(d));
    EXPECT_EQ(d, Vector2Flt(0, 1));
    ASSERT_TRUE(w.current(p));
    EXPECT_EQ(p, Point2Flt(10, 10));
}

TEST(FltInterpolate2D, WithoutFollowingEachSegmentStartsAtTheWalker) {
    FltInterpolate2D w(false);
    w.add_point({0, 0});
    w.add_point({10, 0});
    expectPoints(pullAll(w, 4.0f), {{0, 0}, {4, 0}, {8, 0}});
    w.add_point({10, 10});
    // The new segment runs from the walker at (8, 0), not from the corner, to (10, 10), about 10.2
    // long. Distances 4 and 8 fit and 12 does not, which leaves two points, near (8.78, 3.92) and
    // (9.57, 7.84).
    float const l = std::sqrt(4.0f + 100.0f);
    expectPoints(pullAll(w, 4.0f), {{8 + 2 * 4 / l, 10 * 4 / l}, {8 + 2 * 8 / l, 10 * 8 / l}});
}

TEST(FltInterpolate2D, JumpsAndZeroLengthSegments) {
    FltInterpolate2D w;
    w.add_point({1, 1});
    w.add_point({1, 1});
    Vector2Flt d;
    // Equal points give no direction, yet a pull must still succeed, with fraction 0.
    EXPECT_FALSE(w.dir(d));
    Point2Flt p;
    float f = -1;
    ASSERT_TRUE(w.interpolate(1.0f, p, &f));
    EXPECT_EQ(f, 0.0f);

    FltInterpolate2D j;
    j.add_point({0, 0});
    j.add_point({3, 4});
    // Without a step the walker jumps from input point to input point: the start with fraction 0,
    // the end with 1, then a refusal.
    ASSERT_TRUE(j.interpolate(p, &f));
    EXPECT_EQ(p, Point2Flt(0, 0));
    EXPECT_EQ(f, 0.0f);
    ASSERT_TRUE(j.interpolate(p, &f));
    EXPECT_EQ(p, Point2Flt(3, 4));
    EXPECT_EQ(f, 1.0f);
    EXPECT_FALSE(j.interpolate(p, &f));
}

TEST(Smooth2D, SampleCountsAndFixedPoint) {
    Smooth2D s(0.9f, 0.921f, 6);
    Point2Flt p;
    s.add_point({2, 3});
    // The first point only sets the starting state; samples come from the second input on.
    EXPECT_FALSE(s.interpolate(p));
    for (int k = 0; k < 3; ++k) {
        s.add_point({2, 3});
        int n = 0;
        while (s.interpolate(p)) {
            EXPECT_EQ(p, Point2Flt(2, 3));
            ++n;
        }
        EXPECT_EQ(n, 6);
    }
    // A step input: the samples move towards it without jumping past it at first.
    s.add_point({12, 3});
    float previous = 2.0f;
    while (s.interpolate(p)) {
        EXPECT_GT(p.x, previous);
        previous = p.x;
    }
    EXPECT_LT(previous, 12.0f);

    // The velocity after a point's n samples matches its closed form.
    SmoothingFilter filter(0.5f, 0.25f);
    float samples[4];
    filter.feed(0.0f, 4, samples);
    // feed updates P and V in place, so the values the closed form starts from are copied before
    // the next call.
    float const P = filter.P, V = filter.V;
    ASSERT_EQ(filter.feed(1.0f, 4, samples), 4);
    EXPECT_NEAR(filter.V, (1 - 0.25f) * ((1.0f - P) * 2.0f + V), 1e-6);
}

TEST(SmoothInterpolate2D, FractionsStayWithinEachInputsShare) {
    SmoothInterpolate2D s(6, 0.9f, 0.921f);
    Point2Flt p;
    s.add_point({0, 0});
    ASSERT_TRUE(s.current(p));
    EXPECT_EQ(p, Point2Flt(0, 0));
    int pulled = 0;
    for (int i = 1; i <= 20; ++i) {
        s.add_point({float(i), float(i % 3)});
        float f = -1;
        // Resetting f to -1 for each input makes the range check fail if the first pull leaves it
        // unwritten.
        while (s.interpolate(0.1f, p, &f)) {
            EXPECT_GE(f, 0.0f);
            EXPECT_LE(f, 1.0f);
            ++pulled;
            Point2Flt c;
            s.current(c);
            EXPECT_EQ(c, p);
        }
    }
    EXPECT_GT(pulled, 50);
    Vector2Flt d;
    EXPECT_TRUE(s.dir(d));
    EXPECT_NEAR(std::hypot(d.x, d.y), 1.0f, 1e-5);
}
