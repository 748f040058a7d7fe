#pragma once
// Region coarsening by edge collapse.
//
// Repair steps refine a region of faces (refineRegion) so that new arcs can be routed through it,
// and afterwards remove the vertices they no longer need. coarsenRegion removes as many candidate
// vertices as it safely can, newest first, each by collapsing one of its spokes into a neighbour,
// keeping arcs, feature edges, saddle deepests and the shape of the surface (on the working
// positions and on the input surface, through the vertices' first origin records) intact. A
// vertex whose collapse would be unsafe stays where it is.
//
// The mesh's collapse removes the origin v of the collapsed half-edge e = v->n into n: the faces
// (v, n, x) and (n, v, y) go, the edges v-x and v-y survive (re-attached to n) and the edges n-x
// and y-n are removed. Arcs along n-x and y-n are moved onto the surviving edges first.
//
// Marks: the vertex index (1 marks a kept vertex, 0 a queued candidate) and the face labels of
// the faces the caller names; all are -1 again on return.

#include "MSC/MSCImp.h"

namespace Gridlane {

// A max-heap of vertices keyed by their table index (getVertexTableIndex), so the most recently
// created vertices come out first. It starts with room for 10 and grows to 2n + 1 when full.
class GL_EXPORT VertexIndexHeap {
  public:
    VertexIndexHeap();
    void push(vxGeom::TopoMeshVertex v);
    // The vertex with the largest table index, removed from the heap; null when it is empty.
    vxGeom::TopoMeshVertex pop();
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }

  private:
    vx::vector<vxGeom::TopoMeshVertex> m_items;
};

// One arc registration moved by moveEdgeArcsOnCollapse: entry `position` of the arc's edge list
// held `removed` (a half of an edge the collapse removes) and now holds `survivor`.
struct EdgeArcMove {
    MSCImp* complex = nullptr;
    MSCArc* arc = nullptr;
    std::size_t position = 0;
    vxGeom::TopoMeshEdge removed;
    vxGeom::TopoMeshEdge survivor;
    bool registered = false; // the arc was newly registered on the survivor
};

// Removes candidate vertices of a region by edge collapse, newest (largest table index) first.
// A candidate stays when it is kept, lies on the boundary, carries an arc, a node or a star (in
// the complex or its quasi-dual), or has no spoke whose collapse is allowed (chooseCollapseEdge).
// A candidate listed twice is examined once.
//   kept       vertices that must stay (marked with vertex index 1 while the function runs)
//   labelled   faces whose labels are set to -1 at the end
//   candidates vertices to remove if possible
//   edges      the region's edges; handed back without the half-edges the collapses removed (an
//              edge merged into a surviving one is replaced by the survivor's half)
//   faces      the region's faces; handed back without the collapsed faces
// Removed vertices are taken out of candidates and their origin lists freed; removed faces are
// taken out of labelled, faces and the face lists of their cells, so that no list of the caller
// holds a record of the mesh that no longer exists. The result is the number of vertices removed.
GL_EXPORT int coarsenRegion(MSCImp& complex, vx::vector<vxGeom::TopoMeshVertex> const& kept,
                            vx::vector<vxGeom::TopoMeshFace>& labelled,
                            vx::vector<vxGeom::TopoMeshVertex>& candidates, vx::vector<vxGeom::TopoMeshEdge>& edges,
                            vx::vector<vxGeom::TopoMeshFace>& faces);

// The spoke of the inner vertex v whose collapse (v into the spoke's far end) is allowed and keeps
// the smallest angle at the far end largest; null when none is allowed. Refused outright: a
// boundary vertex, a vertex of fewer than three neighbours, a vertex with an arc on a spoke (in
// the complex or its quasi-dual), a vertex that is the deepest of a neighbouring saddle's wedge.
// Every vertex whose origin position a test reads (v, its ring and the far end's ring) must have
// an origin record; a spoke whose test would need a missing one is refused. Valences count
// neighbours.
GL_EXPORT vxGeom::TopoMeshEdge chooseCollapseEdge(MSCImp& complex, vxGeom::TopoMeshVertex v);

// Before e = v->n is collapsed: every arc along n-x (e's next) is registered on the surviving edge
// v-x (the twin of e's previous half-edge) and, in its edge list, the first half of n-x (either
// direction) is replaced by it; likewise arcs along y-n (the twin's previous half-edge) move onto
// v-y (the twin of the twin's next half-edge). In the complex and in its quasi-dual. When moves is
// given, every change is appended to it, so that it can be undone (undoEdgeArcMoves).
GL_EXPORT void moveEdgeArcsOnCollapse(MSCImp& complex, vxGeom::TopoMeshEdge e,
                                      vx::vector<EdgeArcMove>* moves = nullptr);
// Puts back what moveEdgeArcsOnCollapse recorded, last change first.
GL_EXPORT void undoEdgeArcMoves(vx::vector<EdgeArcMove> const& moves);

// True when some origin record of a and some origin record of b name the same input face.
GL_EXPORT bool shareOriginFace(vxGeom::TopoMeshVertex a, vxGeom::TopoMeshVertex b);

} // namespace Gridlane
