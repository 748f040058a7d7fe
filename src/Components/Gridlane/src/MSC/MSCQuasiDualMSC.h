#pragma once
// The quasi-dual complex: a second complex over the working mesh whose nodes are the primal
// extrema (and the boundary saddles of three arcs), whose arcs run through every primal cell from
// its minimum to its maximum and along the boundary between consecutive boundary extrema, and whose
// cells surround the primal saddles: four-sided patches with the corner cycle maximum, minimum,
// maximum, minimum. The patch layout is built from it.

#include "MSC/MSCImp.h"

namespace Gridlane {

// The arcs that occur in the lists of both quasi-dual nodes and record the primal cell c (null for
// none). With a cell given, exactly one must be found, else "Error!\n" is thrown.
GL_EXPORT vx::vector<MSCArc*> SearchMSCArc(MSCNode* a, MSCNode* b, MSCCell* c);

// The boundary arcs of the quasi-dual, saddle by saddle of the primal boundary; cells receives the
// primal cells of the boundary saddles with two arcs (they get no diagonal).
GL_EXPORT void ConnectBoundaryMaximumMinimum(MSCImp& primal, vx::vector<MSCCell*>& cells);

// One quasi-dual cell per primal saddle (boundary saddles with two arcs, and interior saddles with a
// one-sided arc, excepted): corners, sides and region.
GL_EXPORT void BuildQuasiDualCellNodesAndArcs(MSCImp& primal);
// Drops the quasi-dual cells that share faces with another cell and whose region reaches arcs
// other than their own sides (sides that enclose nothing); logged. Runs before the cells are linked.
GL_EXPORT void DropUnclosedQuasiDualCells(MSCImp& dual);

} // namespace Gridlane
