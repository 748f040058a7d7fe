// Folded corners of the patch layout: which turns of a patch pair the layout takes where a corner
// of one of the two patches turns the wrong way at the node vertices (or lies flat at a border
// node). The pair is P = (h0, h1, h2, h3) and Q = (h3, h4, h5, h0). Mostly it spans a regular
// hexagon, but for h1, which lies inside it past the diagonal h0 - h2: P's corner at h1 is reflex
// (about -0.2), and the final quad folds there.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "LayoutBorderCorners.h"
#include "LayoutFoldedCorners.h"

namespace {

using Gridlane::HexagonCorner;
using Gridlane::SideTurn;
using vxLinear::Point;

std::array<Point, 6> regularHexagon() {
    std::array<Point, 6> at;
    for (std::size_t i = 0; i < 6; ++i) {
        double const a = std::numbers::pi / 3.0 * double(i);
        at[i] = Point(std::cos(a), std::sin(a), 0.0);
    }
    return at;
}

std::array<Point, 6> foldedAtH1() {
    std::array<Point, 6> at = regularHexagon();
    at[1] = Point(0.3, 0.3, 0.0);
    return at;
}

struct FoldTurnCase {
    std::string name;
    std::array<Point, 6> at;
    std::array<int, 6> valence;
    std::array<bool, 6> border;
    int gaining;
    SideTurn expected;
};

constexpr std::array<bool, 6> kInside = {false, false, false, false, false, false};

// P's lower side runs along a straight border through h1, h2 and h3; the surface lies above.
std::array<Point, 6> const kStraightBorder = {Point(-0.2, 1.0, 0), Point(-1, 0, 0),  Point(0, 0, 0),
                                              Point(1, 0, 0),      Point(1.6, 0.8, 0), Point(0.6, 1.5, 0)};
constexpr std::array<bool, 6> kOnBorder = {false, true, true, true, false, false};

TEST(LayoutFoldedCorners, TurnsAFoldedPairOnlyWhereEveryNewCornerIsClearlyUnfolded) {
    FoldTurnCase const cases[] = {
        // h1 and h4 have a patch too few, h0 and h3 one too many: the turn along h1 - h4 unfolds the
        // pair and makes all four regular.
        {"folded, the turn through the folded node", foldedAtH1(), {5, 3, 4, 5, 3, 4}, kInside, 1, SideTurn::eFirst},
        // The other diagonal keeps h1's reflex corner in the new patch (h5, h0, h1, h2).
        {"folded, the turn that keeps the fold", foldedAtH1(), {5, 3, 4, 5, 3, 4}, kInside, 2, SideTurn::eKeep},
        // Unfolding at the price of more irregular interior nodes is not taken: four more, or one.
        {"folded, regular nodes made irregular", foldedAtH1(), {4, 4, 4, 4, 4, 4}, kInside, 1, SideTurn::eKeep},
        {"folded, one more irregular node", foldedAtH1(), {5, 4, 4, 2, 4, 4}, {false, false, false, true, false, false},
         1, SideTurn::eKeep},
        // h0 is an interior node of three patches: the turn would leave it two.
        {"folded, interior end of the shared side with three patches", foldedAtH1(), {3, 3, 4, 5, 3, 4}, kInside, 1,
         SideTurn::eKeep},
        // h3 on the border keeps one patch of its two.
        {"folded, border end of the shared side", foldedAtH1(), {5, 3, 4, 2, 3, 4},
         {false, false, false, true, false, false}, 1, SideTurn::eFirst},
        // A lone patch on a straight border: its corner at h2 is flat (0, folded within rounding).
        // The turn along h2 - h5 gives h2 a second patch.
        {"flat corner of a lone patch on a straight border", kStraightBorder, {5, 2, 1, 2, 4, 3}, kOnBorder, 2,
         SideTurn::eSecond},
        {"flat border corner, the turn that keeps it", kStraightBorder, {5, 2, 1, 2, 4, 3}, kOnBorder, 1,
         SideTurn::eKeep},
        // Unlike a fold inside, which the cell coordinates may still place away, a border node's
        // fold stays: the turn is taken also where it moves the border's irregularity inside, as
        // two irregular interior nodes.
        {"flat border corner, two interior nodes made irregular", kStraightBorder, {4, 2, 1, 2, 4, 4}, kOnBorder, 2,
         SideTurn::eSecond},
        // Nothing folded: nothing to turn, however the valences read.
        {"unfolded pair", regularHexagon(), {5, 3, 4, 5, 3, 4}, kInside, 1, SideTurn::eKeep},
    };
    for (FoldTurnCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<HexagonCorner, 6> h;
        for (std::size_t i = 0; i < 6; ++i) h[i] = {c.at[i], c.valence[i], c.border[i]};
        Gridlane::SideTurnChoice const choice = Gridlane::chooseFoldTurn(h, c.gaining);
        EXPECT_EQ(int(choice.turn), int(c.expected)) << "before " << choice.before << ", after " << choice.after
                                                     << ", irregular " << choice.irregular;
        if (c.expected != SideTurn::eKeep) {
            EXPECT_LT(choice.before, Gridlane::kReflexBorderCorner);
            EXPECT_GE(choice.after, Gridlane::kFoldTurnLeast);
            EXPECT_LE(choice.irregular, Gridlane::kFoldTurnIrregularMost);
        }
    }
}

// The judgement does not depend on the model's unit.
TEST(LayoutFoldedCorners, TheChoiceIsTheSameAtEveryScale) {
    for (double scale : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(scale);
        std::array<HexagonCorner, 6> h;
        std::array<Point, 6> const at = foldedAtH1();
        std::array<int, 6> const valence = {5, 3, 4, 5, 3, 4};
        for (std::size_t i = 0; i < 6; ++i)
            h[i] = {Point(scale * at[i].x, scale * at[i].y, scale * at[i].z), valence[i], false};
        EXPECT_EQ(int(Gridlane::chooseFoldTurn(h, 1).turn), int(SideTurn::eFirst));
        EXPECT_EQ(int(Gridlane::chooseFoldTurn(h, 2).turn), int(SideTurn::eKeep));
    }
}

} // namespace
