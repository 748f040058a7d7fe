#include "LayoutFoldedCorners.h"

#include <algorithm>

#include "LayoutCurveCorners.h"
#include "ProcessMSC.h"

namespace Gridlane {

namespace {

bool isFoldedCorner(MSCResult const& layout, int p, int k) {
    return layout.patches[static_cast<std::size_t>(p)].corner[k] >= 0 && patchCornerValue(layout, p, k) < kFoldedCorner;
}

} // namespace

SideTurnChoice chooseFoldTurn(std::array<HexagonCorner, 6> const& hexagon, int gaining) {
    SideTurnChoice choice;
    if (gaining != 1 && gaining != 2) return choice;
    SideTurnJudgement const j = judgeSideTurn(hexagon, gaining);
    choice.before = std::min(j.beforeBorder, j.beforeInterior);
    choice.after = std::min(j.afterBorder, j.afterInterior);
    choice.irregular = j.irregular;
    if (!j.losersKeepEnough || choice.before >= kFoldedCorner || choice.irregular > kFoldTurnIrregularMost) return choice;
    if (choice.after >= kFoldTurnLeast && choice.after > choice.before)
        choice.turn = gaining == 1 ? SideTurn::eFirst : SideTurn::eSecond;
    return choice;
}

int countFoldedCorners(MSCResult const& layout) { return countPatchCorners(layout, isFoldedCorner); }

int turnSidesAtFoldedCorners(MSCResult& layout, vxGeom::TopoMesh& mesh, WorkingEdgeSplit const& splitEdge) {
    return turnSidesAtCornersBy(layout, mesh, splitEdge, isFoldedCorner, isBorderNode, isSideAlongFeatureCurve,
                                chooseFoldTurn, CornerSides::eEvery);
}

} // namespace Gridlane
