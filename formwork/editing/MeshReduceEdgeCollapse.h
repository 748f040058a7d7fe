#pragma once
// Reduction of a triangle half-edge mesh by edge collapse under the quadric error metric: every
// vertex carries the summed squared-distance quadrics of its triangles' planes (plus constraint
// planes along boundary edges, weighted by the squared edge length); the edge whose merged
// quadric has the least error at its best position collapses first.

#include "bedrock/Progress.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

// What a reduction keeps besides the surface's shape.
struct EdgeCollapseOptions {
    // Boundary vertices never move: a boundary vertex goes only by a collapse along a boundary
    // edge into its neighbour there, and boundary corners stay.
    bool keepBoundary = false;
    // Above 0: edges whose two faces meet at a dihedral angle above this (radians) are feature
    // edges, kept like the boundary (their vertices fixed, removed only along the feature line,
    // corners and line ends stay). Feature edges are found once, on the input.
    double featureAngle = 0.0;
    // A kept line (boundary or feature) turning by more than this angle (radians) at a vertex
    // makes the vertex a corner.
    double cornerAngle = 0.5235987755982988;
    // Vertices never move: each collapse keeps the end whose position has the smaller error, so
    // every surviving vertex keeps its place and whatever data a caller attached to it (texture
    // coordinates, say) stays exact.
    bool keepPositions = false;
};

// Collapses edges until the face count is at most max(1, faces * fraction) (truncated), or no
// valid collapse is left, or `progress` is cancelled (checked every 1000 collapses; the mesh is
// then a sound, partly reduced mesh). A mesh with a face that is not a triangle is left as it is.
//
// A collapse is refused when it would join two boundary vertices across an inner edge, pinch the
// surface (the ends share a neighbour besides the two opposite corners), turn a remaining
// triangle over (its normal turning by more than a right angle) or when the mesh refuses it;
// such an edge waits at the largest cost until a neighbouring collapse re-costs it. Triangles of
// zero area add no plane. The merged vertex goes to the point that minimises the summed quadric
// when that system is regular and the point lies within an edge length of the edge's midpoint
// (a nearly flat neighbourhood would otherwise send it sliding far along the surface), else to
// the midpoint or an end, whichever has the least error.
//
// Scratch: the records' attribute slots are overwritten on every vertex (slots 0 to 17: the
// quadric, a visit mark, the count of kept edges) and every half-edge (slots 0 to 3: the cost,
// the queued flag, the place in the queue, the feature flag), also when nothing collapses; they
// are left as they end.
GL_EXPORT void meshReduceByEdgeCollapse(TopoMesh& mesh, double fraction, vxUtil::Progress& progress);
// The same with boundaries or feature edges kept as `options` asks.
GL_EXPORT void meshReduceByEdgeCollapse(TopoMesh& mesh, double fraction, vxUtil::Progress& progress,
                                        EdgeCollapseOptions const& options);

} // namespace vxGeom
