#pragma once
// Repairs of bad configurations at the mesh boundary, the simplification pass of kind 9: a
// boundary saddle of three or four arcs, or an interior saddle of four arcs with three or four
// extrema on the boundary. Each candidate arc is classified into a boundary case (0 to 12, the
// candidate's value); the cancellation then runs that case's repair instead of, or before, the
// general one. The boundary operations the repairs are made of are here too.
//
// Errors are GridlaneError pointers thrown to the wrapper of the running step.

#include "MSC/MSCPersistenceSimplification.h"

namespace Gridlane {

// The arcs of a saddle in fan order starting at the candidate, with entries 1 and 2 swapped:
// candidate, opposite, next, previous (three entries at a boundary saddle of three arcs, whose
// candidate must be its middle arc), and their end nodes.
struct OrderedEnds {
    vx::vector<MSCArc*> arcs;
    vx::vector<MSCNode*> ends;
};

// True when every vertex of `vertices` lies on the boundary loop through v.
GL_EXPORT bool onSameBoundaryLoop(vxGeom::TopoMeshVertex v, vx::vector<vxGeom::TopoMeshVertex> const& vertices);

// Whether every boundary loop through the saddle or the ends of its arcs has at least five corners
// of the patch layout (extrema and saddles of three or more arcs): the boundary pass repairs a
// saddle only then, so that no loop is left with two corners and the patches beside it close over
// the hole it bounds.
GL_EXPORT bool RepairKeepsLayoutCornersOnLoops(MSCImp& complex, MSCNode const* saddle);
// The saddle nodes met walking the boundary from a (a itself not counted) until b (counted) or
// back at a.
GL_EXPORT vx::vector<MSCNode*> boundarySaddlesBetween(MSCImp& complex, vxGeom::TopoMeshVertex a,
                                                       vxGeom::TopoMeshVertex b);

// Kind 9's part of the cancellation, after the general gathering (target set). True when the
// general cancellation goes on with endArcs (case 1: the saddle's arcs are gone already; case 3:
// the candidate arc alone, its saddle kept); false when the case's repair did all there was to do
// or its preconditions failed.
GL_EXPORT bool CancelBadBoundary(MSCImp& complex, SimplificationCandidate const& candidate, CandidateList& list,
                                 vx::vector<MSCArc*>& endArcs, vxGeom::TopoMeshVertex& target);

// An interior vertex next to the boundary vertex v for a new extremum (a maximum when ascending):
// the first one-ring neighbour but the first and the last that is no saddle, no node or deepest
// of the other kind and on no arc; else the midpoint of the first fan face's opposite edge that
// carries no arc. "This is not a boundary vertex!\n" without v, "Can't find a interior end!\n".
GL_EXPORT vxGeom::TopoMeshVertex FindNewEnd(MSCImp& complex, vxGeom::TopoMeshVertex v, bool ascending);
// A saddle of three wedges gains a fourth and an arc through it to target (see the source).
// ordered: candidate, opposite, next. Every wedge takes the direction of its own arc, and the new
// wedge goes between the two neighbours that run the same way (oppositeMoved decides only when
// the arcs do not: between wedges 0 and 1 when set). "Error!\n" for a star without three wedges,
// "No opposite edge can be splitted!\n" without an edge to split.
GL_EXPORT void ChangeSaddleFromValence3To4(MSCImp& complex, vxGeom::TopoMeshVertex s, vxGeom::TopoMeshVertex target,
                                           MSCNode* saddle, bool oppositeMoved, vx::vector<MSCArc*> const& ordered);
// A boundary saddle of two wedges gains a middle wedge of the other direction and an arc through
// it to target (ascending when f is false). "No opposite edge can be splitted!\n".
GL_EXPORT void ChangeSaddleFromValence2To3(MSCImp& complex, vxGeom::TopoMeshVertex t, vxGeom::TopoMeshVertex target,
                                           bool f);

} // namespace Gridlane
