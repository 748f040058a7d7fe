// Joining segments into polylines: chains in any order and orientation, closed loops, retraced
// duplicates, separate pieces, and the tolerance compared as a distance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "formwork/planar/MergeSegments.h"

using namespace vxGeom;
using vxLinear::Point;

namespace {

Segment seg(float x0, float y0, float x1, float y1) {
    float const a[3] = {x0, y0, 0.0f}, b[3] = {x1, y1, 0.0f};
    return Segment(a, b);
}

std::vector<Point> pointsOf(Polyline const& p) {
    std::vector<Point> out;
    for (int i = 0; i < p.numVertices(); ++i) out.push_back(p.getVertex(i));
    return out;
}

} // namespace

TEST(MergeSegments, ChainsInAnyOrderAndOrientation) {
    std::vector<Segment> base = {seg(0, 0, 1, 0), seg(1, 0, 1, 1), seg(1, 1, 2, 1)};
    std::vector<Point> const forward = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}};
    std::vector<Point> backward(forward.rbegin(), forward.rend());
    std::mt19937 rng(8);
    for (int trial = 0; trial < 24; ++trial) {
        std::deque<Segment> segments;
        for (Segment s : base) {
            if (rng() % 2) std::swap(s.start, s.end);
            segments.push_back(s);
        }
        std::shuffle(segments.begin(), segments.end(), rng);
        vx::vector<vx::Reference<Polyline>> out;
        MergeSegments()(out, segments, 0.01f);
        ASSERT_EQ(out.size(), 1u);
        std::vector<Point> const got = pointsOf(*out[0]);
        EXPECT_TRUE(got == forward || got == backward) << trial;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[0]->getParameter(k), double(k));
    }
}

TEST(MergeSegments, ClosedLoopAndRetracedDuplicate) {
    std::deque<Segment> loop = {seg(0, 0, 1, 0), seg(1, 1, 0, 1), seg(1, 0, 1, 1), seg(0, 0, 0, 1)};
    vx::vector<vx::Reference<Polyline>> out;
    MergeSegments()(out, loop, 0.01f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->numVertices(), 5);
    EXPECT_TRUE(out[0]->getClosed());

    // The same segment twice, once reversed: absorbed, no back-and-forth step.
    std::deque<Segment> dup = {seg(0, 0, 1, 0), seg(1, 0, 0, 0), seg(1, 0, 2, 0)};
    MergeSegments()(out, dup, 0.01f);
    ASSERT_EQ(out.size(), 1u);
    std::vector<Point> const got = pointsOf(*out[0]);
    std::vector<Point> const expected = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    std::vector<Point> const reversed(expected.rbegin(), expected.rend());
    EXPECT_TRUE(got == expected || got == reversed);
}

TEST(MergeSegments, ToleranceDecidesWhatJoins) {
    // Ends 0.05 apart: joined at tolerance 0.1, separate at 0.01.
    std::deque<Segment> gap = {seg(0, 0, 1, 0), seg(1.05f, 0, 2, 0)};
    vx::vector<vx::Reference<Polyline>> out;
    MergeSegments()(out, gap, 0.1f);
    EXPECT_EQ(out.size(), 1u);
    MergeSegments()(out, gap, 0.01f);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->numVertices(), 2);

    // Within the tolerance box the distance bound (twice the tolerance) always holds. Ends 1.8
    // apart (1.5 and 1 along the axes) at tolerance 1.6: a squared distance of 3.25 compared with
    // the length 3.2 would wrongly keep them apart.
    std::deque<Segment> wide = {seg(0, 0, 1, 0), seg(2.5f, 1.0f, 3.5f, 1.0f)};
    MergeSegments()(out, wide, 1.6f);
    EXPECT_EQ(out.size(), 1u);

    MergeSegments()(out, std::deque<Segment>{}, 0.1f);
    EXPECT_TRUE(out.empty());
}
