#pragma once
// Cell topology: arcs that run into junction nodes are joined into single saddle-to-extremum
// arcs, the faces of the mesh are grouped into regions bounded by arcs, every region finds its
// saddles and from them its corner nodes and bounding arcs in boundary order, regions that are
// not four-sided are repaired or removed, and arcs, cells and nodes are linked to each other.
//
// What the complex holds afterwards:
// - every arc runs from a saddle node (node(0)) to a maximum or minimum node (node(1));
// - every face belongs to at most one cell of m_cells (getFaceCell); faces of removed cells have
//   none;
// - cells are numbered 0..n-1 by their position, and every surviving cell has at least four
//   nodes; nodes() alternate saddle and extremum, arcs()[k] joins nodes()[k-1] and nodes()[k]
//   (an arc that dangles into the cell is listed twice), neighbours() is parallel to arcs();
// - every arc has at least one cell, every node at least one arc, and every saddle node's arcs
//   are in fan order.
//
// The flood fill borrows the vertex index slot as a visited mark: it expects -1 on every vertex
// and leaves -1 on every vertex. Cells that cannot be made regular are logged, marked invalid and
// removed; only the inconsistencies of FindCellNodesAndArcs throw (GridlaneError pointers).

#include "MSC/MSCImp.h"

namespace Gridlane {

// ExtendPaths, BuildCells, CleanUpTopology. Cells of an earlier build are released first.
GL_EXPORT void BuildMSCTopology(MSCImp& complex);
// Frees every cell and empties m_cells; no face, arc or node points to a cell afterwards, and no
// arc is one-sided.
GL_EXPORT void ReleaseCells(MSCImp& complex);

// Joins every arc through the junction nodes, then frees the arcs and nodes whose deletion was
// deferred. Throws "Error!" when a node marked removed still has arcs.
GL_EXPORT void ExtendPaths(MSCImp& complex);
// One new arc per arc that ends at the junction: it runs from that arc's start node through the
// junction along the junction's first outgoing arc to that arc's end node. The new arcs are
// written to newArcs (cleared first); the incoming arcs are deleted (deferred when asked), which
// takes the outgoing arc and the junction with the last of them. Nothing when the junction has no
// outgoing arc.
GL_EXPORT void ExtendPathsThroughJunction(MSCImp& complex, MSCNode* junction, vx::vector<MSCArc*>& newArcs,
                                          bool deferred);

// Clears every face's cell, then FloodFillCells, CollectCellSaddles, FindAllCellNodesAndArcs and
// SortSaddleArcs.
GL_EXPORT void BuildCells(MSCImp& complex);
// One cell per region of faces that reach each other without crossing an arc, in face order; each
// cell gets its faces and the vertices of its faces that lie on no arc.
GL_EXPORT void FloodFillCells(MSCImp& complex);
// The saddles of every cell (entry i for the cell at position i afterwards). Cells with more than
// two saddles, with end nodes other than one maximum and one minimum, or touched by no saddle are
// dropped (and so are the cells across a boundary saddle of three or more arcs of a dropped cell);
// the others are renumbered in creation order.
GL_EXPORT void CollectCellSaddles(MSCImp& complex, vx::vector<vx::list<MSCNode*>>& cellSaddles);
// FindCellNodesAndArcs for every cell, FixNonQuadCells, LinkCells. Returns true.
GL_EXPORT bool FindAllCellNodesAndArcs(MSCImp& complex, vx::vector<vx::list<MSCNode*>>& cellSaddles);
// Fills the nodes() and arcs() of the cell at position cellIndex from the chains of end nodes
// around its saddles; marks it invalid when it cannot be closed with four nodes or more. Throws
// when a saddle's first chain has fewer than two end nodes.
GL_EXPORT void FindCellNodesAndArcs(MSCImp& complex, unsigned cellIndex, vx::list<MSCNode*> const& saddles);
// AssignArcCells, CollectCellNeighbours, CollectNodeCells.
GL_EXPORT void LinkCells(MSCImp& complex);
// Sets every arc's two cells (and its one-sided flag) from the cells' arc lists, then
// RemoveArcsWithoutCells.
GL_EXPORT void AssignArcCells(MSCImp& complex);
// Every cell's neighbours(): for each of its arcs, the cell on the arc's other side.
GL_EXPORT void CollectCellNeighbours(MSCImp& complex);
// Every node's cells(): the cells among whose first four nodes it is (the lists are rebuilt).
GL_EXPORT void CollectNodeCells(MSCImp& complex);
// MSCNode::sortArcs on every saddle node.
GL_EXPORT void SortSaddleArcs(MSCImp& complex);
// RemoveArcsWithoutCells, then RemoveIsolatedNodes.
GL_EXPORT void CleanUpTopology(MSCImp& complex);
// Deletes every arc whose two cells are null.
GL_EXPORT void RemoveArcsWithoutCells(MSCImp& complex);

// The cells of the two faces beside the arc's first half-edge: the half-edge's face and its twin's
// face (null for a missing twin, a face without cell or an arc without edges).
GL_EXPORT void CellsBesideFirstEdge(MSCImp const& complex, MSCArc const* arc, MSCCell*& first, MSCCell*& second);
// Frees a cell that is no longer in m_cells: its faces get no cell.
GL_EXPORT void FreeCell(MSCImp& complex, MSCCell* cell);

} // namespace Gridlane
