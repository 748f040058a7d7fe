// Rectangle packing: the documented layouts and log lines, random lists that never overlap, stay
// in the unit square and keep their proportions, and refused input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "bedrock/DebugChannel.h"
#include "formwork/planar/RectanglePacking.h"
#include "lattix/DebugChannel.h"

using namespace vxGeom;
using vxLinear::Range2d;

namespace {

// The default tolerance of 1e-9 absorbs rounding in the placement and scaling arithmetic. Callers
// pass a wider one where the expected corner is itself only approximate.
void expectRange(Range2d const& r, double x0, double y0, double x1, double y1, double tol = 1e-9) {
    EXPECT_NEAR(r.lo.x, x0, tol);
    EXPECT_NEAR(r.lo.y, y0, tol);
    EXPECT_NEAR(r.hi.x, x1, tol);
    EXPECT_NEAR(r.hi.y, y1, tol);
}

// Two ranges overlap when their intervals cross on both axes by more than tol, so neighbours that
// share an edge pass. For x intervals [0, 0.5] and [0.5, 1] the test 0.5 < 0.5 - tol fails, and
// the pair counts as separate.
bool overlap(Range2d const& a, Range2d const& b, double tol) {
    return a.lo.x < b.hi.x - tol && b.lo.x < a.hi.x - tol && a.lo.y < b.hi.y - tol && b.lo.y < a.hi.y - tol;
}

} // namespace

// The 0.5 by 0.25 rectangle first moves to the origin, then everything is enlarged until the
// longer side reaches 1: 1 / 0.5 = 2 gives 1 by 0.5. The placement is logged before that scaling,
// so the log line still shows the corner (0.5, 0.25).
TEST(RectanglePacking, SingleRectangleIsPlacedAtTheOriginAndScaledUp) {
    vxOS::DebugCapture log(debugChannel());
    vx::vector<Range2d> rects = {Range2d(3.0, 4.0, 3.5, 4.25)};
    ASSERT_TRUE(pack(rects, 8));
    expectRange(rects[0], 0, 0, 1, 0.5);
    EXPECT_NE(log.text().find("Packed (3.0000,4.0000)-(3.5000,4.2500) to (0.0000,0.0000)-(0.5000,0.2500)\n"), std::string::npos);
    EXPECT_NE(log.text().find("Scaling packing by 2.00\n"), std::string::npos);
    EXPECT_NE(log.text().find("Packed 1 items with 1.00 coverage in 1 iterations in "), std::string::npos);
}

// Four areas of 0.25 add up to exactly 1, so this passes only if a rectangle may touch the border
// at 1. The layout fills a row from left to right before starting the next one at y = 0.5, and
// with the extent already 1 no scaling is logged.
TEST(RectanglePacking, FourQuartersFillTheSquareInOneAttempt) {
    vxOS::DebugCapture log(debugChannel());
    vx::vector<Range2d> rects(4, Range2d(0, 0, 0.5, 0.5));
    ASSERT_TRUE(pack(rects, 4));
    expectRange(rects[0], 0, 0, 0.5, 0.5);
    expectRange(rects[1], 0.5, 0, 1, 0.5);
    expectRange(rects[2], 0, 0.5, 0.5, 1);
    expectRange(rects[3], 0.5, 0.5, 1, 1);
    EXPECT_EQ(log.text().find("Scaling"), std::string::npos);
    EXPECT_NE(log.text().find("in 1 iterations"), std::string::npos);
}

TEST(RectanglePacking, TwoUnitSquaresNeedAShrink) {
    vxOS::DebugCapture log(debugChannel());
    vx::vector<Range2d> rects(2, Range2d(0, 0, 1, 1));
    ASSERT_TRUE(pack(rects, 1));
    expectRange(rects[0], 0, 0, 0.499, 0.499, 1e-7);
    expectRange(rects[1], 0.499, 0, 0.998, 0.499, 1e-7);
    EXPECT_NE(log.text().find("Packed 2 items with 0.50 coverage in 2 iterations"), std::string::npos);
    EXPECT_EQ(log.text().find("Scaling"), std::string::npos);
}

// The fixed seed makes each run repeat the same ten lists, which grow from 6 to 366 rectangles
// with the zero-width one included. Odd trials draw widths up to 2, wider than the unit square, so
// those lists depend on shrinking.
TEST(RectanglePacking, RandomListsNeverOverlapStayInsideAndKeepProportions) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> size(0.01, 1.0);
    for (int trial = 0; trial < 10; ++trial) {
        int const n = 5 + trial * 40;
        vx::vector<Range2d> rects, original;
        for (int i = 0; i < n; ++i) {
            double const x = size(rng) * 10, y = size(rng) * 10;
            double const w = size(rng) * (trial % 2 ? 2.0 : 0.3), h = size(rng) * 0.3;
            rects.emplace_back(x, y, x + w, y + h);
        }
        // With no width, its own proportions cannot give a scale, which is why the factor below
        // comes from heights. Those are at least 0.01 * 0.3 = 0.003, so the division is sound.
        rects.emplace_back(1, 1, 1, 1.2);   // zero width
        original = rects;
        ASSERT_TRUE(pack(rects, 4)) << trial;
        double factor = -1;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            Range2d const& r = rects[i];
            EXPECT_GE(r.lo.x, -1e-12);
            EXPECT_GE(r.lo.y, -1e-12);
            EXPECT_LE(r.hi.x, 1 + 1e-9);
            EXPECT_LE(r.hi.y, 1 + 1e-9);
            // One common scale for every rectangle.
            double const f = (r.hi.y - r.lo.y) / (original[i].hi.y - original[i].lo.y);
            // The first rectangle sets the reference factor; -1 marks it as not yet set.
            if (factor < 0) factor = f;
            EXPECT_NEAR(f, factor, 1e-5 * factor);
            EXPECT_NEAR(r.hi.x - r.lo.x, (original[i].hi.x - original[i].lo.x) * factor, 1e-5 * factor);
            for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(r, rects[j], 1e-9)) << i << " and " << j;
        }
    }
}

// Without a second argument pack makes a single attempt and does not shrink, so a side above 1 is
// refused there, while the same kind of input can succeed once retries are allowed. An empty list
// counts as packed.
TEST(RectanglePacking, SingleAttemptAndRefusedInput) {
    vx::vector<Range2d> none;
    EXPECT_TRUE(pack(none));
    EXPECT_TRUE(pack(none, 4));

    // The last rectangle too large: nothing changes.
    vx::vector<Range2d> big = {Range2d(5, 5, 5.5, 5.5), Range2d(0, 0, 1.5, 0.1)};
    vx::vector<Range2d> const before = big;
    EXPECT_FALSE(pack(big));
    EXPECT_EQ(big[0], before[0]);
    // One that does not fit after earlier ones: false, the earlier ones placed.
    vx::vector<Range2d> two = {Range2d(0, 0, 0.8, 0.8), Range2d(0, 0, 0.5, 0.5)};
    EXPECT_FALSE(pack(two));
    expectRange(two[0], 0, 0, 0.8, 0.8);
    // A rectangle larger than the square is shrunk like the others.
    vx::vector<Range2d> huge = {Range2d(0, 0, 3, 1)};
    EXPECT_TRUE(pack(huge, 2));
    expectRange(huge[0], 0, 0, 1, 1.0 / 3.0, 1e-6);

    // Too large to fit within the attempt limit: refused, nothing changed.
    vx::vector<Range2d> enormous = {Range2d(0, 0, 1e30, 1)};
    EXPECT_FALSE(pack(enormous, 2));
    EXPECT_EQ(enormous[0], Range2d(0, 0, 1e30, 1));

    double const inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The bad range comes second, so the check on list[0] shows that a valid entry ahead of it is
    // left as it was. Only that entry is compared because NaN is unequal even to itself.
    for (Range2d bad : {Range2d(0, 0, inf, 1), Range2d(0, 0, nan, 1), Range2d(0, 0, 1, -1), Range2d(-inf, 0, 0, 1)}) {
        vx::vector<Range2d> list = {Range2d(0, 0, 0.1, 0.1), bad};
        vx::vector<Range2d> const copy = list;
        EXPECT_FALSE(pack(list, 4));
        EXPECT_FALSE(pack(list));
        EXPECT_EQ(list[0], copy[0]);
    }
}
