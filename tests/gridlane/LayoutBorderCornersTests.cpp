// Reflex border corners of the patch layout: which turns of a patch pair the layout takes. The
// hexagon of two patches P = (h0, h1, h2, h3) and Q = (h3, h4, h5, h0) lies in the plane; h2 is a
// border node of P alone where the border h1 - h2 - h3 bends into the surface, so P's corner there
// is reflex and the final quad folds.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "LayoutBorderCorners.h"

namespace {

using Gridlane::HexagonCorner;
using Gridlane::SideTurn;
using vxLinear::Point;

struct TurnCase {
    std::string name;
    std::array<Point, 6> at;
    std::array<int, 6> valence;
    std::array<bool, 6> border;
    int gaining;
    SideTurn expected;
};

// The notch: the border runs (-1, -0.4) -> (0, 0) -> (1, -0.4), the surface above it.
std::array<Point, 6> const kNotch = {Point(0, 1, 0),     Point(-1, -0.4, 0), Point(0, 0, 0),
                                     Point(1, -0.4, 0),  Point(1.6, 0.5, 0), Point(1.0, 1.4, 0)};
// The same border bent the other way at h2: P's corner there is convex.
std::array<Point, 6> const kBulge = {Point(0, 1, 0),    Point(-1, -0.4, 0), Point(0, -0.8, 0),
                                     Point(1, -0.4, 0), Point(1.6, 0.5, 0), Point(1.0, 1.4, 0)};
// h3 on a straight continuation of the border through h2 to h4: h3 has P and Q only.
std::array<Point, 6> const kStraightNeighbour = {Point(0, 1, 0),     Point(-1, -0.4, 0), Point(0, 0, 0),
                                                 Point(1, -0.4, 0),  Point(2, -0.8, 0),  Point(2, 1, 0)};

TEST(LayoutBorderCorners, TurnsOnlyWhereTheReflexCornerGetsASecondPatchAndNothingWorseIsMade) {
    std::array<bool, 6> const notchBorder = {false, true, true, true, false, false};
    TurnCase const cases[] = {
        // h3 has a third patch beyond Q (the layout put the corner one node off): P and Q are cut
        // along h2 - h5, and the reflex node gets a second patch.
        {"reflex corner, border neighbour with a patch to spare", kNotch, {4, 2, 1, 3, 4, 4}, notchBorder, 2,
         SideTurn::eSecond},
        // The other turn gives h1 the patch, not the reflex node.
        {"the turn that feeds the wrong corner", kNotch, {4, 2, 1, 3, 4, 4}, notchBorder, 1, SideTurn::eKeep},
        // h0 is an interior node of three patches: the turn would leave it two.
        {"interior end of the shared side with three patches", kNotch, {3, 2, 1, 3, 4, 4}, notchBorder, 2,
         SideTurn::eKeep},
        // h3 is a border node of one patch: it has none to give.
        {"border end of the shared side with one patch", kNotch, {4, 2, 1, 1, 4, 4}, notchBorder, 2, SideTurn::eKeep},
        // h3 would keep one patch with a straight corner (it lies on the line h2 - h4): that
        // corner folds just as much, so the pair stays.
        {"straight border neighbour", kStraightNeighbour, {4, 2, 1, 2, 2, 4}, {false, true, true, true, true, false},
         2, SideTurn::eKeep},
        // P's corner at h2 is convex: nothing to mend.
        {"convex border corner", kBulge, {4, 2, 1, 3, 4, 4}, notchBorder, 2, SideTurn::eKeep},
    };
    for (TurnCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<HexagonCorner, 6> hexagon;
        for (std::size_t i = 0; i < 6; ++i) hexagon[i] = {c.at[i], c.valence[i], c.border[i]};
        Gridlane::SideTurnChoice const choice = Gridlane::chooseSideTurn(hexagon, c.gaining);
        EXPECT_EQ(int(choice.turn), int(c.expected)) << "before " << choice.before << ", after " << choice.after;
        if (c.expected != SideTurn::eKeep) {
            EXPECT_LT(choice.before, 0.0); // the reflex corner
            EXPECT_GE(choice.after, Gridlane::kTurnedCornerLeast);
        }
    }
}

// A crowded border node: h3 lies on a straight border (h3 - h4 along it, the surface above) with
// three patches, P = (h0, h1, h2, h3) the middle one and Q = (h3, h4, h5, h0) the one along the
// border towards h4; the third patch, beyond P, runs the border the other way. P's and Q's corners
// at h3 are thin (about 30 and 20 degrees), the third patch has the rest.
std::array<Point, 6> const kCrowded = {Point(0.8, 0.3, 0), Point(0.6, 0.6, 0), Point(0.1, 0.1, 0),
                                       Point(0, 0, 0),     Point(1, 0, 0),     Point(1.1, 0.1, 0)};
// Three even corners of 60 degrees at h3.
std::array<Point, 6> const kEvenFan = {Point(0.5, 0.87, 0), Point(0, 1.6, 0), Point(-0.5, 0.87, 0),
                                       Point(0, 0, 0),      Point(1, 0, 0),   Point(1.3, 0.9, 0)};
// P thin at h3 (25 degrees), Q the wide patch along the border towards h4 = (-1, 0): P and Q
// together would make a straight corner at h3.
std::array<Point, 6> const kThinBesideWide = {Point(0.766, 0.643, 0), Point(1.247, 0.636, 0), Point(0.966, 0.259, 0),
                                              Point(0, 0, 0),         Point(-1, 0, 0),        Point(-0.4, 1.0, 0)};

TEST(LayoutBorderCorners, ACrowdedBorderNodeGivesUpAPatchWhereItsThinCornersRise) {
    std::array<bool, 6> const rim = {false, false, false, true, true, false};
    struct CrowdedCase {
        std::string name;
        std::array<Point, 6> at;
        std::array<int, 6> valence;
        std::array<bool, 6> border;
        SideTurn expected; // for both turns of the pair
    };
    CrowdedCase const cases[] = {
        // h3 keeps two patches, with a corner of 45 degrees; h0, an interior node of five, keeps
        // four. No patch is alone at a reflex corner here, so the reflex turns alone left the
        // three patches as they were.
        {"three patches on a straight border, two thin corners", kCrowded, {5, 4, 4, 3, 2, 4}, rim, SideTurn::eFirst},
        // With h0 of four patches, either turn makes two interior nodes irregular or more (h0 and
        // the inside node that gains): the border node's extra patch is not scattered inside.
        {"a turn that makes two irregular nodes", kCrowded, {4, 4, 4, 3, 2, 4}, rim, SideTurn::eKeep},
        // Corners of 60 degrees are no slivers: the node keeps its three patches.
        {"three even corners", kEvenFan, {5, 4, 4, 3, 2, 4}, rim, SideTurn::eKeep},
        // h0 is an interior node of three patches: the turn would leave it two.
        {"interior end of the shared side with three patches", kCrowded, {3, 4, 4, 3, 2, 4}, rim, SideTurn::eKeep},
        // h3 has two patches already.
        {"two patches at the node", kCrowded, {5, 4, 4, 2, 2, 4}, rim, SideTurn::eKeep},
        // Turning the thin patch into the wide one gives a flat corner at h3: worse than the thin one.
        {"the thin corner beside the wide one", kThinBesideWide, {5, 4, 4, 3, 2, 4}, rim, SideTurn::eKeep},
    };
    for (CrowdedCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<HexagonCorner, 6> hexagon;
        for (std::size_t i = 0; i < 6; ++i) hexagon[i] = {c.at[i], c.valence[i], c.border[i]};
        for (int gaining : {1, 2}) {
            SCOPED_TRACE(gaining);
            SideTurn const expected =
                c.expected == SideTurn::eKeep ? SideTurn::eKeep : gaining == 1 ? SideTurn::eFirst : SideTurn::eSecond;
            Gridlane::SideTurnChoice const choice = Gridlane::chooseCrowdedBorderTurn(hexagon, gaining);
            EXPECT_EQ(int(choice.turn), int(expected)) << "before " << choice.before << ", after " << choice.after;
            if (expected != SideTurn::eKeep) {
                EXPECT_LT(choice.before, Gridlane::kThinBorderCorner);
                EXPECT_GT(choice.after, choice.before);
            }
        }
    }
}

// The scale of the model changes nothing (the corners are judged by the scaled Jacobian).
TEST(LayoutBorderCorners, TheChoiceDoesNotDependOnTheModelsUnit) {
    for (double scale : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(scale);
        std::array<HexagonCorner, 6> hexagon;
        std::array<int, 6> const valence = {4, 2, 1, 3, 4, 4};
        for (std::size_t i = 0; i < 6; ++i) {
            Point const& p = kNotch[i];
            hexagon[i] = {Point(scale * p.x, scale * p.y, scale * p.z), valence[i], i >= 1 && i <= 3};
        }
        EXPECT_EQ(int(Gridlane::chooseSideTurn(hexagon, 2).turn), int(SideTurn::eSecond));
    }
}

} // namespace
