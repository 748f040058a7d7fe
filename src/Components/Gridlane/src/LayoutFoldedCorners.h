#pragma once
// Folded corners of the patch layout. The final quad of a patch sits at its corner nodes' vertices
// (as the cell coordinates place them); where a corner of a patch turns the wrong way at those
// vertices (its scaled Jacobian below zero), the quad folds there unless the placement happens to
// mend it, which it cannot at a node that stays on the border or on a feature curve. The turns at
// reflex border corners, at flat corners beside feature curves and at crowded border nodes mend
// the cases whose cause is known; whatever folds after them is mended here by the same means: of
// the folded patch and a neighbour across one of its four sides, the pair is cut again along
// another diagonal of their hexagon, where that leaves every corner of the two new patches clearly
// unfolded (at least kFoldTurnLeast, at every node alike) and raises the pair's smallest corner.
// At a border node a corner that lies flat folds within rounding (the lone patch of a node on a
// straight rim) and counts as folded.
//
// Two patches whose shared side runs along a feature curve lie on its two sides and are not cut
// again. A turn changes no other patch and leaves no folded corner in its pair, so the folded
// corners only become fewer.

#include "LayoutBorderCorners.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {

class MSCResult;

// A patch corner below this value (judged at the node vertices) is folded.
inline constexpr double kFoldedCorner = 0.0;
// The smallest corner, at any node, of a pair turned at a folded corner.
inline constexpr double kFoldTurnLeast = 0.1;
// A corner at a node inside below this value folds deeply: the cell coordinates move nodes by a
// little, and do not turn such a corner round; a shallower fold inside is left to them.
inline constexpr double kDeepFoldedCorner = -0.2;
// At most this many more irregular interior nodes by one such turn (at a border node a lone patch's
// flat corner stands for an irregular node there, which the turn moves inside).
inline constexpr int kFoldTurnIrregularMost = 2;

// Judges the turn of the pair of `hexagon` that gives hexagon corner `gaining` (1 or 2) a patch:
// taken when the pair has a corner below kReflexBorderCorner at a border node or below
// kDeepFoldedCorner at a node inside, the turned pair's smallest corner (of all eight, border and
// interior alike) is at least kFoldTurnLeast and larger than before, the turn adds at most
// kFoldTurnIrregularMost irregular interior nodes, and h0 and h3 keep enough patches (three
// inside, one on the border). `before` and `after` are the smallest corners of the pair over all
// nodes.
GL_EXPORT SideTurnChoice chooseFoldTurn(std::array<HexagonCorner, 6> const& hexagon, int gaining);

// Turns patch pairs at every folded corner of a complete layout (status 0) where a turn pays;
// answers the number of turns. The layout stays complete (as after
// turnSidesAtReflexBorderCorners). `splitEdge` as there.
GL_EXPORT int turnSidesAtFoldedCorners(MSCResult& layout, vxGeom::TopoMesh& mesh,
                                       WorkingEdgeSplit const& splitEdge = {});

} // namespace Gridlane
