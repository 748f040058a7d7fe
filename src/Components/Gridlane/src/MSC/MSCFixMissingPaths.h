#pragma once
// Region path connection: growing an arc from its current end vertex to a fixed target vertex
// along a shortest path over mesh edges inside a region of the complex.
//
// A region is given as four vectors the caller owns and the functions may rewrite: its vertices V,
// its faces F, its edges E (arc-free interior half-edges) and the arcs A along its border, as
// collectRegion and collectRegionArcs fill them from a seed face. The path avoids saddles and
// vertices of the other direction's kind, may use the border arcs that lead to the target, stops
// at the first vertex that carries a node or an arc, and the region is refined (at most twice)
// when no path fits.
//
// Marks: the vertex index (0 allowed and not settled, 1 settled or excluded) and the edge label
// (1 blocked); every function puts back -1 on what it marked.

#include "MSC/MSCImp.h"

namespace Gridlane {

// Connects arc (whose last vertex is start) to end inside the region of seed. When F is empty the
// region is gathered from seed first (V, F, E and A). end and then start are appended to V. When
// no path is found the region is refined (refineRegion, keeping keepEdges whole) and the search
// runs again, at most twice; with a star, the arc is then cut back to its saddle and restarts at
// the deepest of the star's wedge (whose place the refinement may have moved). After a refinement
// the refined triangles are merged back (coarsenRegion, the vertices of V kept) and V, F and E
// describe the coarsened region: F its faces, V and E the free vertices and arc-free edges of
// those faces. mode 1: a path that ends on another arc follows that arc to its end; any other
// mode makes a junction there. True when the arc was connected.
GL_EXPORT bool ConnectInRegion(MSCImp& complex, vxGeom::TopoMeshFace seed,
                               vx::vector<vxGeom::TopoMeshEdge> const& keepEdges, vxGeom::TopoMeshVertex start,
                               vxGeom::TopoMeshVertex end, MSCArc* arc, vx::vector<vxGeom::TopoMeshVertex>& V,
                               vx::vector<vxGeom::TopoMeshFace>& F, vx::vector<vxGeom::TopoMeshEdge>& E,
                               vx::vector<MSCArc*>& A, int mode, VertexStar* star, int wedge);

// One try: when start is end, the arc ends at end's node (false when end has no node). Otherwise
// the edges of blockedEdges are closed, a path is searched (FindRegionPath) and the arc extended
// along it: to the node on the path's end, or through the arc met there (a junction, or with mode
// 1 along that arc to its end). False when no path was found.
GL_EXPORT bool ConnectAlongRegionPath(MSCImp& complex, vxGeom::TopoMeshFace seed, vxGeom::TopoMeshVertex start,
                                      vxGeom::TopoMeshVertex end, MSCArc* arc, vx::vector<vxGeom::TopoMeshVertex>& V,
                                      vx::vector<vxGeom::TopoMeshVertex> const& blockedVertices,
                                      vx::vector<vxGeom::TopoMeshEdge> const& blockedEdges, vx::vector<MSCArc*>& A,
                                      int mode);

// The path from start toward end through the region's candidates, cut at the first vertex after
// start that carries a node or an arc, which becomes end; A is replaced by the border arcs the
// search could use. Empty when there is no path. A start on the boundary that is not a saddle, in
// a region that is not all boundary, takes end's vertex type instead and gives no path. V becomes
// the candidate set.
GL_EXPORT vx::vector<vxGeom::TopoMeshVertex> FindRegionPath(MSCImp& complex, vxGeom::TopoMeshFace seed,
                                                            vxGeom::TopoMeshVertex start, vxGeom::TopoMeshVertex& end,
                                                            vx::vector<vxGeom::TopoMeshVertex>& V,
                                                            vx::vector<vxGeom::TopoMeshVertex> const& blockedVertices,
                                                            vx::vector<MSCArc*>& A, bool ascending);

// Replaces V by the vertices a path of the given direction may use, ordered by creation: the
// region's vertices that are not saddles nor of the other direction's kind (nor other extrema
// when end is one); the vertices of the border arcs of the path's type that lead to end (those
// arcs go to usedArcs, their usable vertices also to arcVertices, from each arc's last vertex to
// its first); start and end. Blocked vertices are never taken from the arcs.
GL_EXPORT void CollectPathCandidates(MSCImp& complex, vxGeom::TopoMeshVertex start, vxGeom::TopoMeshVertex end,
                                     vx::vector<vxGeom::TopoMeshVertex>& V,
                                     vx::vector<vxGeom::TopoMeshVertex> const& blockedVertices,
                                     vx::vector<MSCArc*> const& A, vx::vector<MSCArc*>& usedArcs,
                                     vx::vector<vxGeom::TopoMeshVertex>& arcVertices, bool ascending,
                                     bool boundaryOnly);

// Dijkstra over the candidates (Euclidean edge lengths summed in single precision; edges labelled
// 1 closed; with boundaryOnly only boundary edges). The path from end back to start; when end is
// not reached, the first reached arc vertex whose predecessor is start or carries no arc becomes
// end. Empty when neither. Among equal distances the vertex that entered the open list last is
// settled first.
GL_EXPORT vx::vector<vxGeom::TopoMeshVertex> ShortestRegionPath(MSCImp& complex, vxGeom::TopoMeshVertex start,
                                                                vxGeom::TopoMeshVertex& end,
                                                                vx::vector<vxGeom::TopoMeshVertex> const& candidates,
                                                                vx::vector<vxGeom::TopoMeshVertex> const& arcVertices,
                                                                bool boundaryOnly);

} // namespace Gridlane
