#pragma once
// Non-quad cells: a cell of the complex should have four corner nodes, saddle, extremum, saddle,
// extremum. Cells that touch the mesh boundary can come out with eight or twelve. Every cell is
// classified (CellCase); cells with four nodes stay, cells that fit no case are removed together
// with the saddles on their boundary, which merges their region with the neighbours' regions.
//
// Notation: for a cell of n nodes, N[k] is nodes()[k mod n] (negative k wraps) and A[k] the arc
// between N[k-1] and N[k]. A boundary node stands on a mesh boundary vertex; the valence of a
// saddle node is the wedge count of its vertex star; w(N) is the wave value of N's vertex.
//
// The eight- and twelve-node cases are repaired by merging pairs of extremum nodes (an extremum's
// arcs are rerouted to the other one) or by giving a two-wedge boundary saddle two more wedges and
// two new arcs; the cell is then cut into quads (and at most one eight-node cell, repaired later in
// the same pass). A repair that cannot be completed (no path, no room for a wedge) leaves the complex
// sound and the cell is removed as if it fitted no case.

#include "MSC/MSCImp.h"

namespace Gridlane {

// The classification of one cell.
class GL_EXPORT CellCase {
  public:
    // Fills the lists of boundary nodes and classifies the cell. Throws "Cell's nodes size less
    // than 4" for a cell of fewer than four nodes.
    CellCase(MSCImp& complex, MSCCell* cell);

    // Sets m_type:
    //  1  four nodes, or a node count other than 8 and 12 with a boundary saddle (left unchanged);
    //  0  no boundary saddle, or no case fits (the cell is removed);
    //  2, 3, 4           eight nodes: one valence-2 saddle, one boundary maximum, one other
    //                    boundary node (2, 3: opposite extrema within 0.02 in wave value);
    //  5, 6, 7           eight nodes: two saddles of valence 3 or 4, or two of valence 2;
    //  8, 9              eight nodes: one saddle of valence 3 or 4 (8 when the boundary runs on
    //                    after it, 9 when before it);
    //  11 to 15          twelve nodes;
    //  16                eight, twelve, sixteen ... nodes, none on the boundary, alternating
    //                    between different saddles and extrema, with a pair of extrema of one
    //                    kind to join (FindExtremaToJoin), while the cells are built for good:
    //                    one of them is merged into the other, which cuts the cell in two (two
    //                    quads from eight nodes; larger cells are cut again).
    void classify(MSCCell* cell);
    // FindExtremaToJoin on the cell's nodes.
    bool findOppositeExtremaToMerge(int& a, int& distance) const;
    // The first position p at which N[p] and N[p+2] are two different boundary saddles, both of
    // valence 2, with N[p+1] on the boundary; q = (p + 2) mod n. False when there is none.
    bool findValence2SaddlePair(int& p, int& q) const;
    // The same with both saddles of valence more than 2.
    bool findHighValenceSaddlePair(int& p, int& q) const;
    // The first position p of a boundary saddle of valence more than 2; direction +1 when N[p+1]
    // is on the boundary, else -1. False when there is none.
    bool findHighValenceSaddle(int& p, int& direction) const;

    int m_type = 1;
    bool m_isQuad = false;
    bool m_hasBoundarySaddle = false;
    // Boundary saddles by valence (each node once) with the position where each was first met.
    vx::vector<MSCNode*> m_valence2Saddles;
    vx::vector<int> m_valence2Positions;
    vx::vector<MSCNode*> m_valence3Saddles;
    vx::vector<int> m_valence3Positions;
    vx::vector<MSCNode*> m_valence4Saddles;
    vx::vector<int> m_valence4Positions;
    // Boundary nodes on a maximum vertex, and the other boundary nodes that are no saddles, one
    // entry per occurrence.
    vx::vector<MSCNode*> m_boundaryMaxima;
    vx::vector<int> m_boundaryMaximumPositions;
    vx::vector<MSCNode*> m_otherBoundaryNodes;
    vx::vector<int> m_otherBoundaryPositions;
    MSCCell* m_cell;

  private:
    MSCNode* node(int k) const;
    int valence(MSCNode const* n) const;
    bool isBoundarySaddle(MSCNode const* n) const;
    // |w(N[a]) - w(N[b])| < 0.02 in single precision.
    bool closeInWave(int a, int b) const;
    bool onBoundary(int k) const;
    bool findSaddlePair(bool valenceTwo, int& p, int& q) const;
    int classifyEight();
    int classifyTwelve() const;

    MSCImp* m_complex;
};

// For the corners of a cell away from the boundary, n = 4m of them (m at least 2), that alternate
// between n / 2 different saddles and extrema: the saddle position a and the distance d (a multiple
// of four, n / 2 or the multiple of four below it) such that N[a+1] and N[a+1+d] are two different
// extrema of one kind; merging them cuts the cell into cells of d and n - d corners. Of several
// such pairs the one closest in wave value. False when there is none.
GL_EXPORT bool FindExtremaToJoin(vx::vector<MSCNode*> const& nodes, int& a, int& distance);

// Classifies every cell (cells that repairs append are classified too), removes the saddles of
// the invalid cells with all their arcs (the cells beside those arcs go as well), then deletes
// every invalid cell and renumbers the survivors by their position in m_cells.
GL_EXPORT void FixNonQuadCells(MSCImp& complex);
// Nothing for an invalid cell; else classifies it and acts on its case: 1 keeps it, 0 marks it
// invalid, the others run their repair (marking the cell invalid when the repair cannot be done).
GL_EXPORT void FixNonQuadCell(MSCImp& complex, unsigned cellIndex);

// ---- the pieces of the repairs

// The six region vectors of a repair: the region around the cell's first boundary saddle before
// (V, F, E) and after (V2, F2, E2) its refinement.
struct CellRegion {
    vx::vector<vxGeom::TopoMeshVertex> V, V2;
    vx::vector<vxGeom::TopoMeshFace> F, F2;
    vx::vector<vxGeom::TopoMeshEdge> E, E2;
};

// Refines the mesh inside the cell, seeded at the face of the first half-edge along the mesh
// boundary of the arcs at the first saddle that has one (nothing is refined when none has).
GL_EXPORT void RefineCellRegion(MSCImp& complex, MSCCell* cell, CellRegion& region);
// The shared final stretch of two arcs that end at the same vertex: tail from the common last
// vertex backwards while the arcs agree (one vertex when a and b are the same arc), branches the
// tail vertices where arcs meet (isArcMeetingVertex by arcs).
GL_EXPORT void CommonArcTail(MSCImp& complex, MSCArc* a, MSCArc* b, vx::vector<vxGeom::TopoMeshVertex>& tail,
                             vx::vector<vxGeom::TopoMeshVertex>& branches);
// Every other cell that lists oldNode lists newNode instead.
GL_EXPORT void ReplaceNodeInOtherCells(MSCImp& complex, MSCCell* cell, MSCNode* oldNode, MSCNode* newNode);
// Joins the extremum R (at position r of the cell) to the extremum K (at position k): a path from
// where K's arcs part to R (or to R's last branch vertex) over the region's vertices, every arc of R
// rerouted along it and K's shared tail to end at K, R deleted. seeds receives the two faces beside
// the last half-edge of the first rerouted arc after the path. False, with nothing changed, when no
// path is found or R has an arc that does not end at R.
GL_EXPORT bool MergeNodes(MSCImp& complex, MSCCell* cell, MSCNode* K, MSCNode* R, int k, int r,
                          vx::vector<vxGeom::TopoMeshVertex>& regionVertices, vxGeom::TopoMeshFace seeds[2]);
// One-ring positions p1 < p2 of v's neighbours for the two new wedges of a two-wedge boundary
// saddle whose first wedge is ascending when firstAscending; the fan is refined next to v when no
// pair fits, at most a few times. False when none is found.
GL_EXPORT bool FindNewWedgePositions(MSCImp& complex, vxGeom::TopoMeshVertex v, int& p1, int& p2,
                                     bool firstAscending);
// Gives the two-wedge boundary saddle at position c two more wedges (W0, X1, X2, W1) and two new
// arcs, a1 to the node at position t1 and a2 to the one at t2. The one-ring position of the first
// new wedge in the saddle's fan as it is afterwards; -1 when it cannot be done, the complex then as
// before (but for refinement the searches keep).
GL_EXPORT int SplitBoundarySaddle(MSCImp& complex, MSCCell* cell, int c, int t1, int t2,
                                  vx::vector<vxGeom::TopoMeshVertex>& regionVertices, MSCArc*& a1, MSCArc*& a2);

} // namespace Gridlane
