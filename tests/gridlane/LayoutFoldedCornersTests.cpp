// Folded corners of the patch layout: which turns of a patch pair the layout takes where a corner
// of one of the two patches turns the wrong way at the node vertices. The pair P = (h0, h1, h2, h3)
// and Q = (h3, h4, h5, h0) spans a regular hexagon, but for h1, which lies inside it past the
// diagonal h0 - h2: P's corner at h1 is reflex (about -0.2), and the final quad folds there.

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

TEST(LayoutFoldedCorners, TurnsAFoldedPairOnlyWhereEveryNewCornerIsClearlyUnfolded) {
    FoldTurnCase const cases[] = {
        // h1 and h4 have a patch too few, h0 and h3 one too many: the turn along h1 - h4 unfolds the
        // pair and makes all four regular.
        {"folded, the turn through the folded node", foldedAtH1(), {5, 3, 4, 5, 3, 4}, kInside, 1, SideTurn::eFirst},
        // The other diagonal keeps h1's reflex corner in the new patch (h5, h0, h1, h2).
        {"folded, the turn that keeps the fold", foldedAtH1(), {5, 3, 4, 5, 3, 4}, kInside, 2, SideTurn::eKeep},
        // Unfolding at the price of four more irregular interior nodes is not taken.
        {"folded, regular nodes made irregular", foldedAtH1(), {4, 4, 4, 4, 4, 4}, kInside, 1, SideTurn::eKeep},
        // h0 is an interior node of three patches: the turn would leave it two.
        {"folded, interior end of the shared side with three patches", foldedAtH1(), {3, 3, 4, 5, 3, 4}, kInside, 1,
         SideTurn::eKeep},
        // h3 on the border keeps one patch of its two.
        {"folded, border end of the shared side", foldedAtH1(), {5, 3, 4, 2, 3, 4},
         {false, false, false, true, false, false}, 1, SideTurn::eFirst},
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
            EXPECT_LT(choice.before, Gridlane::kFoldedCorner);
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
