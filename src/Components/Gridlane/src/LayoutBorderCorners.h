#pragma once
// Reflex border corners of the patch layout. A border node that only one patch has is that patch's
// corner; where the border bends into the surface there (the rim of a hole, a notch), the corner
// spans more than half a turn and the final quad folds at it. The node needs a second patch: of
// the patch and a neighbour across one of its two sides away from the node, the pair is cut again
// along the other diagonal of the hexagon the two make, as an edge of a quad mesh is turned. The
// node and the hexagon corner opposite it gain a patch, the two ends of the old shared side lose
// one. Where the border has a node with a patch too many next to the reflex one (the layout put
// the corner one node off), that node is the end that loses it.
//
// A turn is taken only when the two new patches have a larger smallest corner than the pair had,
// and a clearly unfolded one, judged at the nodes' vertices by the scaled Jacobian (so the model's
// unit does not matter), and when no interior node is left with fewer than three patches. The new
// shared side is a shortest path of working edges through the inside of the two patches, and the
// vertices on each side of it go to the patch there.

#include <array>
#include <functional>
#include <numbers>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace Gridlane {

class MSCResult;

// A corner of the hexagon of two patches that share a side: the first patch is (h0, h1, h2, h3),
// the second (h3, h4, h5, h0); h3 -> h0 is their shared side.
struct HexagonCorner {
    vxLinear::Point position;
    int valence = 4;     // patches at the node
    bool border = false; // the node lies on the mesh boundary
};

enum class SideTurn {
    eKeep,
    eFirst,  // the new shared side joins h1 and h4: patches (h1, h2, h3, h4) and (h4, h5, h0, h1)
    eSecond, // the new shared side joins h2 and h5: patches (h2, h3, h4, h5) and (h5, h0, h1, h2)
};

struct SideTurnChoice {
    SideTurn turn = SideTurn::eKeep;
    double before = 0.0; // the smallest corner (scaled Jacobian) of the pair as it is
    double after = 0.0;  // the same of the turned pair (of the turn asked for)
    int irregular = 0;   // interior nodes of other than four patches the turn adds (less those it mends)
};

// The smallest corner value a turned pair must reach (about 11.5 degrees at a right-angled side).
inline constexpr double kTurnedCornerLeast = 0.2;
// A border corner of a lone patch below this value is reflex or nearly so (and folds or nearly).
inline constexpr double kReflexBorderCorner = 0.1;
// A corner that folds or lies flat (below this: within about 3 degrees of half a turn, as a lone
// patch on a straight border or curve, which rounding or the cell coordinates tip over) is mended
// by a turn that leaves it clearly unfolded (kReflexBorderCorner), if thinner than
// kTurnedCornerLeast.
inline constexpr double kFlatCornerMost = 0.05;
inline double turnedCornerLeast(double before) { return before < kFlatCornerMost ? kReflexBorderCorner : kTurnedCornerLeast; }
// The smallest corner at an interior node of a turned pair at a border, before the cell
// coordinates place it.
inline constexpr double kTurnedInteriorLeast = -0.5;
// At most this many turns hand a corner to mend along the fixed nodes before it meets one where it
// is clearly unfolded.
inline constexpr int kTurnChainStepsMost = 6;

// Judges the turn that gives hexagon corner `gaining` (1 or 2) a patch. The corners at border
// nodes decide (before and after are theirs): eKeep when the turned pair would not have the larger
// smallest border corner, or not one of at least turnedCornerLeast(before), when a corner at an interior
// node would fall below `interiorLeast`, or when h0 or h3 would be left an interior node of fewer
// than three patches or a border node of none.
GL_EXPORT SideTurnChoice chooseSideTurn(std::array<HexagonCorner, 6> const& hexagon, int gaining,
                                        double interiorLeast = kTurnedInteriorLeast);

// Turns patch pairs at every reflex border corner of a complete layout (status 0) where a turn
// pays; answers the number of turns. The layout stays complete: corners, sides, node valences and
// patch lists, and the vertices' patches agree afterwards. Call it after the refinement (the new
// shared sides have no source arc).
//
// A node whose fan inside the pair is one triangle between its two sides has no inside neighbour
// for the new side to leave by: `splitEdge`, when given, splits the triangle's edge opposite the
// node (both its faces inside the pair) and answers the new vertex, or null when it cannot; the
// new vertex is numbered after the others and joins the pair.
// The old shared side, when it is a single working edge, is split the same way, so that the two
// patches' insides meet.
using WorkingEdgeSplit = std::function<vxGeom::TopoMeshVertex(vxGeom::TopoMeshEdge)>;

// Splits the working edge e (between two triangles, or a triangle on the boundary) at its midpoint
// and joins the new vertex to the far corners: the halves keep e's curve type and swap flag, the
// new vertex takes the mean wave value and origin records between e's ends. The new vertex, or null
// when e's faces are not triangles.
GL_EXPORT vxGeom::TopoMeshVertex splitWorkingEdgeAtMidpoint(vxGeom::TopoMesh& mesh, vxGeom::TopoMeshEdge e);
GL_EXPORT int turnSidesAtReflexBorderCorners(MSCResult& layout, vxGeom::TopoMesh& mesh,
                                             WorkingEdgeSplit const& splitEdge = {});

// Border nodes of one patch whose corner there is below kReflexBorderCorner, judged at the node
// vertices.
GL_EXPORT int countReflexBorderCorners(MSCResult const& layout);

// The turns of turnSidesAtReflexBorderCorners at other corners: at every corner k of a patch p
// for which `mend` holds, the pair across one of the two sides away from it is turned where
// chooseSideTurn takes it, with the nodes for which `fixed` holds as its border nodes (their
// corners decide) and `interiorLeast` as its bound for corners at the others; a side for which
// `uncut` holds (when given) is not cut across. `mend` must not
// hold at a corner at a fixed node of at least kReflexBorderCorner, so that the passes end.
// Where no single turn pays at a corner, a chain of up to kTurnChainStepsMost turns, each the
// same way round, hands the corner along the fixed nodes until it ends at one where it is clearly
// unfolded (a node with a patch to spare, or where the border or curve bends towards the patch):
// one pass of such chains, once the single turns are done. Where no path of working edges runs
// for a new side, or a new patch would have no working vertex inside, the working edges inside
// the pair are split once and the turn is tried again, where the pair is a few working vertices
// wide (no more than 16 vertices inside for each working edge of its six sides); a wider pair's
// turn that finds no way is given up. Answers the number of turns.
using CornerTest = std::function<bool(MSCResult const& layout, int patch, int corner)>;
using NodeTest = std::function<bool(MSCResult const& layout, int node)>;
using SideTest = std::function<bool(vx::vector<vxGeom::TopoMeshVertex> const& side)>;
GL_EXPORT int turnSidesAtCorners(MSCResult& layout, vxGeom::TopoMesh& mesh, WorkingEdgeSplit const& splitEdge,
                                 CornerTest const& mend, NodeTest const& fixed, SideTest const& uncut = {},
                                 double interiorLeast = kTurnedInteriorLeast);

// Corner k of patch p (scaled Jacobian), judged at the node vertices.
GL_EXPORT double patchCornerValue(MSCResult const& layout, int p, int k);

// A node whose vertex lies on the working mesh's border.
GL_EXPORT bool isBorderNode(MSCResult const& layout, int node);

// The patch corners of a layout (status 0) for which `test` holds; 0 for a failed layout.
GL_EXPORT int countPatchCorners(MSCResult const& layout, CornerTest const& test);

// Crowded border nodes: the opposite of a reflex border corner. Where the border runs on nearly
// straight (or bends away from the surface; judged over the node's two border sides,
// kCrowdedBorderAngleMost), a node of three patches or more with a thin corner among them has a
// patch too many: the final quads there are slivers, and the middle one's corner lies where its
// cell owns no working vertex, so that its map cannot reach the node. A turn of a pair of the
// node's patches across a side through it takes one patch from the node (the node is an end of the
// old shared side).
//
// Judges the turn that gives hexagon corners `gaining` and gaining + 3 a patch, where h0 or h3 is
// a crowded border node: eKeep unless the pair's smallest border corner is below
// kThinBorderCorner and the turned pair's is larger and at least kTurnedCornerLeast, no corner at
// an interior node falls below kTurnedInteriorLeast, h0 and h3 keep at least three patches (an
// interior node) or one (a border node), and the turn makes at most kCrowdedTurnIrregularMost
// more interior nodes irregular. The crowded node's extra patch stands for an irregular node on
// the border; the turn moves it inside (the gaining and losing nodes inside change valence), so a
// turn that scatters it over several nodes is not taken.
GL_EXPORT SideTurnChoice chooseCrowdedBorderTurn(std::array<HexagonCorner, 6> const& hexagon, int gaining);

// A corner at a border node of several patches below this value is thin (about 37 degrees).
inline constexpr double kThinBorderCorner = 0.6;
// The border at a crowded node runs on nearly straight or bends away from the surface: its angle
// on the surface's side, over the node's two border sides, is at most this (220 degrees; the
// border of a small hole turns by more over two sides, and its nodes keep their patches).
inline constexpr double kCrowdedBorderAngleMost = 220.0 * std::numbers::pi / 180.0;
// At most this many more irregular interior nodes by one turn.
inline constexpr int kCrowdedTurnIrregularMost = 1;
// At most this many passes over the nodes.
inline constexpr int kCrowdedBorderPasses = 4;

// Turns patch pairs at every crowded border node of a complete layout (status 0) where a turn
// pays; answers the number of turns. As turnSidesAtReflexBorderCorners otherwise.
GL_EXPORT int turnSidesAtCrowdedBorderNodes(MSCResult& layout, vxGeom::TopoMesh& mesh,
                                            WorkingEdgeSplit const& splitEdge = {});

// Border nodes of three patches or more with a corner below kThinBorderCorner, where the border
// angle is at most kCrowdedBorderAngleMost.
GL_EXPORT int countCrowdedBorderNodes(MSCResult const& layout);

} // namespace Gridlane
