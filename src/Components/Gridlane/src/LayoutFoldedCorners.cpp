#include "LayoutFoldedCorners.h"

#include <algorithm>

#include "LayoutCurveCorners.h"
#include "ProcessMSC.h"

namespace Gridlane {

namespace {

// A corner that folds, or at a border node (which stays where it is) one that is reflex or flat
// enough to fold within rounding: a lone patch's corner on a straight rim.
bool isFoldedCorner(MSCResult const& layout, int p, int k) {
    int const node = layout.patches[static_cast<std::size_t>(p)].corner[k];
    if (node < 0) return false;
    double const value = patchCornerValue(layout, p, k);
    return value < kFoldedCorner || (value < kReflexBorderCorner && isBorderNode(layout, node));
}

} // namespace

SideTurnChoice chooseFoldTurn(std::array<HexagonCorner, 6> const& hexagon, int gaining) {
    SideTurnChoice choice;
    if (gaining != 1 && gaining != 2) return choice;
    SideTurnJudgement const j = judgeSideTurn(hexagon, gaining);
    choice.before = std::min(j.beforeBorder, j.beforeInterior);
    choice.after = std::min(j.afterBorder, j.afterInterior);
    choice.irregular = j.irregular;
    // A fold at a border node stays unless turned, and so does a deep one inside; a shallow one
    // inside is left to the cell coordinates, which place its nodes again (turned, such pairs
    // gained irregular nodes, and on a creased plate cells whose maps missed some of their points).
    bool const stays = j.beforeBorder < kReflexBorderCorner || j.beforeInterior < kDeepFoldedCorner;
    if (!j.losersKeepEnough || !stays || choice.irregular > kFoldTurnIrregularMost) return choice;
    if (choice.after >= kFoldTurnLeast && choice.after > choice.before)
        choice.turn = gaining == 1 ? SideTurn::eFirst : SideTurn::eSecond;
    return choice;
}

int turnSidesAtFoldedCorners(MSCResult& layout, vxGeom::TopoMesh& mesh, WorkingEdgeSplit const& splitEdge) {
    return turnSidesAtCornersBy(layout, mesh, splitEdge, isFoldedCorner, isBorderNode, isSideAlongFeatureCurve,
                                chooseFoldTurn, CornerSides::eEvery);
}

} // namespace Gridlane
