#pragma once
// Local transformations of the complex: an arc of an interior four-arc saddle and the arc opposite
// to it in one of its cells move their extremum ends one cell further (a flip), so that the quads
// about the saddles get better shaped (mode 0, the quality improvement step) or so that arcs run to
// consecutive critical points of one feature curve (mode 2, inside the simplification). Each flip
// re-traces both arcs on the mesh (ConnectFromSaddleToEnd) and is kept or undone by a length test.
// The cells are built for the walk and dropped afterwards; the lasting result is the changed arcs.
//
// Errors are GridlaneError pointers thrown to the wrapper of the running step.

#include <unordered_map>

#include "MSC/MSCImp.h"

namespace Gridlane {

// A candidate arc a of saddle S and the final ends of S's arcs around it, as they were when it was
// pushed; length is a's length then (the heap key).
struct TransformationCandidate {
    MSCImp* complex = nullptr;
    MSCArc* arc = nullptr;
    vxGeom::TopoMeshVertex saddle;
    vxGeom::TopoMeshVertex end, oppositeEnd, nextEnd, previousEnd;
    int position = -1;
    double length = 0.0;
};
// Fills the candidate record of arc (position in its saddle's arc list, the ends of the arcs at
// positions k, k + 2, k + 1 and k + 3; the arc's length from its final end).
GL_EXPORT TransformationCandidate makeTransformationCandidate(MSCImp& complex, MSCArc* arc);

// Longest arc first; among equal lengths the earlier push first.
class GL_EXPORT CandidateHeap {
  public:
    void push(TransformationCandidate const& c);
    TransformationCandidate pop();
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }

  private:
    struct Entry {
        TransformationCandidate candidate;
        std::size_t order;
    };
    vx::vector<Entry> m_entries;
    std::size_t m_pushed = 0;
};

// The step of the pipeline: BuildMSCTopology, LocalTransformations (mode), ClearCells.
GL_EXPORT void ImproveQuality(MSCImp& complex, int mode);
// Frees every cell, empties m_cells, and leaves no face, arc or node pointing to a cell.
GL_EXPORT void ClearCells(MSCImp& complex);
// Mode 0: one ascending and one descending pass in mode 0. A mode above 0: the feature-curve tables
// are filled, then that many ascending and descending passes in that mode.
GL_EXPORT void LocalTransformations(MSCImp& complex, int mode);
// The candidates of one kind, flipped longest first; an accepted flip requeues its arc once per
// partner. The number of accepted flips.
GL_EXPORT int LocalTransformationPass(MSCImp& complex, bool ascending, int mode);
// Every ascending (or descending) arc of an interior saddle of four arcs, with more than two
// vertices and not one-sided.
GL_EXPORT void CollectTransformationCandidates(MSCImp& complex, bool ascending, CandidateHeap& heap);

// Re-traces arc (cut back to its saddle S) from S, leaving through wedge w of S's star, to end,
// inside the region of the wedge (refined up to twice when no path fits, and merged back; the
// refinement leaves keepEdges whole, so that a path along them can be laid again afterwards). With
// a star, the deepest of its wedge otherWedge becomes regular while refining when nothing holds it.
// True on success; false, logged, when no path is found. Throws for a star of fewer than three
// wedges, for wedge w other than 1 of a three-wedge star, and when the arc leaves through the
// opposite wedge's deepest.
GL_EXPORT bool ConnectFromSaddleToEnd(MSCImp& complex, MSCArc* arc, vxGeom::TopoMeshVertex end, int w,
                                      VertexStar* otherStar, int otherWedge, bool keepSector,
                                      vx::vector<vxGeom::TopoMeshEdge> const& keepEdges = {});
// The seed face (the fan face at the last position of the previous deepest) and, for an interior
// saddle, the neighbours and outgoing half-edges from the next deepest's position forward to the
// previous deepest's. Throws when either deepest is no neighbour.
GL_EXPORT void GetSeedAndLeftVertices(vxGeom::TopoMeshVertex s, vxGeom::TopoMeshVertex previousDeepest,
                                      vxGeom::TopoMeshVertex nextDeepest, bool onBoundary, vxGeom::TopoMeshFace& seed,
                                      vx::vector<vxGeom::TopoMeshVertex>& vertices,
                                      vx::vector<vxGeom::TopoMeshEdge>& halfEdges);
// For a four-wedge star: removes from the region the saddle's neighbours from the deepest of wedge
// w + 1 forward to the deepest of wedge w - 1, both included.
GL_EXPORT void KeepWedgeSector(MSCImp& complex, vx::vector<vxGeom::TopoMeshVertex>& region, VertexStar const* star,
                               int w);
// The first wedge of s's star whose deepest is v; -1 when none (or no star).
GL_EXPORT int findWedgeOfDeepest(MSCImp& complex, vxGeom::TopoMeshVertex s, vxGeom::TopoMeshVertex v);
// The spread of the corner angles of the quad w0 w1 w2 w3 (largest minus smallest; reflex corners,
// seen from the vertex normals, count as 2 pi minus the angle). 0 for a planar square.
GL_EXPORT double QuadAngleSpread(vxGeom::TopoMeshVertex w0, vxGeom::TopoMeshVertex w1, vxGeom::TopoMeshVertex w2,
                                 vxGeom::TopoMeshVertex w3);
// The vertex normals QuadAngleSpread reads, each computed once while the mesh stays as it is: whoever
// changes the mesh (a flip's path searches refine it) clears the cache.
class GL_EXPORT VertexNormalCache {
  public:
    vxLinear::Normal normal(vxGeom::TopoMeshVertex v);
    void clear() { m_normals.clear(); }

  private:
    std::unordered_map<vxGeom::TopoMeshVertex, vxLinear::Normal> m_normals; // looked up only
};
// QuadAngleSpread with the normals taken from (and kept in) the cache: the same value.
GL_EXPORT double QuadAngleSpread(vxGeom::TopoMeshVertex w0, vxGeom::TopoMeshVertex w1, vxGeom::TopoMeshVertex w2,
                                 vxGeom::TopoMeshVertex w3, VertexNormalCache& normals);
// True when x and y lie on one feature curve segment with no other maximum or minimum between them
// (read from the tables LocalTransformations fills; false without them or for unnumbered vertices).
GL_EXPORT bool areConsecutiveOnCurve(vxGeom::TopoMeshVertex x, vxGeom::TopoMeshVertex y);

} // namespace Gridlane
