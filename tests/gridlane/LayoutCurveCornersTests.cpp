// Flat corners of the patch layout at feature curves: which turns of a patch pair the layout takes
// at a node on a curve whose patch on one side of it is a single one. The hexagon of two patches
// P = (h0, h1, h2, h3) and Q = (h3, h4, h5, h0) lies in the plane of that side; the curve runs
// h1 - h2 - h3 along P's lower sides, the other side of it below. h2 has no patch on this side but
// P, so P's corner there lies between two sides along the curve.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "LayoutCurveCorners.h"

namespace {

using Gridlane::HexagonCorner;
using Gridlane::SideTurn;
using vxLinear::Point;

struct CurveTurnCase {
    std::string name;
    std::array<Point, 6> at;
    std::array<int, 6> valence; // patches at the node on both sides of the curve
    int gaining;
    SideTurn expected;
};

// The curve bends into P at h2: (-1, -0.3) -> (0, 0) -> (1, -0.3); Q lies above h3 = (1, -0.3),
// between the shared side and h3's other side off the curve, to h4.
std::array<Point, 6> const kBentIn = {Point(-0.8, 1, 0), Point(-1, -0.3, 0), Point(0, 0, 0),
                                      Point(1, -0.3, 0), Point(1.9, 0.4, 0), Point(1.0, 1.3, 0)};
// A straight curve through h1, h2, h3 and on to h4: h3 has P and Q only on this side, so a turn
// would leave it P's flat corner.
std::array<Point, 6> const kStraightOn = {Point(-0.8, 1, 0), Point(-1, 0, 0), Point(0, 0, 0),
                                          Point(1, 0, 0),    Point(2, 0, 0),  Point(1.6, 1.2, 0)};
// The curve bends away from P at h2: P's corner there is convex.
std::array<Point, 6> const kBentOut = {Point(-0.8, 1, 0), Point(-1, 0.3, 0), Point(0, 0, 0),
                                       Point(1, 0.3, 0),  Point(1.9, 1.0, 0), Point(1.0, 1.6, 0)};

// Nodes h1, h2, h3 (and h4 where it lies on the curve) stay on the curve: their corners decide.
std::array<HexagonCorner, 6> hexagon(CurveTurnCase const& c, bool h4OnCurve) {
    std::array<HexagonCorner, 6> h;
    for (std::size_t i = 0; i < 6; ++i)
        h[i] = {c.at[i], c.valence[i], (i >= 1 && i <= 3) || (h4OnCurve && i == 4)};
    return h;
}

TEST(LayoutCurveCorners, TurnsOnlyWhereTheLonePatchsNeighbourAlongTheCurveHasOneToSpare) {
    CurveTurnCase const cases[] = {
        // h3 has P, Q and a third patch on this side (valence 3 + 2 below the curve): the rows of
        // the two sides end one node apart. P and Q are cut along h2 - h5.
        {"flat corner, neighbour along the curve with a patch to spare", kBentIn, {4, 4, 3, 5, 4, 4}, 2,
         SideTurn::eSecond},
        // The other turn feeds h1, not the lone node.
        {"the turn that feeds the wrong corner", kBentIn, {4, 4, 3, 5, 4, 4}, 1, SideTurn::eKeep},
        // h0 is an interior node of three patches: the turn would leave it two.
        {"interior end of the shared side with three patches", kBentIn, {3, 4, 3, 5, 4, 4}, 2, SideTurn::eKeep},
        // h3 would be left with Q's half alone between two sides along the straight curve: its
        // corner would be just as flat, so the pair stays.
        {"neighbour along a straight curve without a patch to spare", kStraightOn, {4, 4, 3, 4, 4, 4}, 2,
         SideTurn::eKeep},
        // P's corner at h2 is convex: nothing to mend.
        {"curve bent away from the lone patch", kBentOut, {4, 4, 3, 5, 4, 4}, 2, SideTurn::eKeep},
    };
    for (CurveTurnCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Gridlane::SideTurnChoice const choice = Gridlane::chooseSideTurn(hexagon(c, c.at[4].y == 0.0), c.gaining);
        EXPECT_EQ(int(choice.turn), int(c.expected)) << "before " << choice.before << ", after " << choice.after;
        if (c.expected != SideTurn::eKeep) {
            EXPECT_LT(choice.before, Gridlane::kFlatCurveCorner); // the flat corner
            EXPECT_GE(choice.after, Gridlane::kTurnedCornerLeast);
        }
    }
}

} // namespace
