#pragma once
// Flat corners of the patch layout at feature curves. Where a node on a feature curve has patches
// on one side of the curve but a single one on the other, that patch's corner at the node lies
// between two sides along the curve: about half a turn, and more where the curve bends into the
// patch, so the final quad folds there. Typically the neighbouring node along the curve has one
// patch too many on that side (the rows of the two sides end at nodes one apart). As at a reflex
// border corner, the lone patch and a neighbour across one of its sides away from the node are cut
// again along the other diagonal of their hexagon: the node and the opposite hexagon corner gain a
// patch, the two ends of the old shared side lose one.
//
// Nodes on feature curves (and on the border) stay on their curve when the cell coordinates place
// the nodes, so their corners decide: a turn is taken only when every corner of the new pair at
// such a node is clearly unfolded (at least kTurnedCornerLeast) and the smallest of them is larger
// than before, judged at the nodes' vertices; a turn that would just hand the flat corner to the
// next node along the curve is taken only as a step of a chain of such turns that ends where the
// corner is clearly unfolded (turnSidesAtCorners). Two patches whose shared side runs along a curve
// (one on each side of it) are never cut.

#include "LayoutBorderCorners.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {

class MSCResult;

// Corner values below this at a node on a feature curve count as flat (or reflex).
inline constexpr double kFlatCurveCorner = kReflexBorderCorner;
// The smallest corner at a node off curves and border of a pair turned beside a curve, before the
// cell coordinates place it: lower than at a border (kTurnedInteriorLeast), as the crease inputs
// show, where such a node starts out turned the wrong way more often and the cell coordinates
// (and the final untangling) place it between its neighbours again.
inline constexpr double kCurveTurnInteriorLeast = -0.8;

// Turns patch pairs at the flat corners of a complete layout (status 0) at nodes on feature
// curves, off the border, where a turn pays; answers the number of turns. The layout stays
// complete (as after turnSidesAtReflexBorderCorners). `splitEdge` as there.
GL_EXPORT int turnSidesAtFlatCurveCorners(MSCResult& layout, vxGeom::TopoMesh& mesh,
                                          WorkingEdgeSplit const& splitEdge = {});

// Corners below kFlatCurveCorner at nodes on feature curves off the border, judged at the node
// vertices.
GL_EXPORT int countFlatCurveCorners(MSCResult const& layout);

} // namespace Gridlane
