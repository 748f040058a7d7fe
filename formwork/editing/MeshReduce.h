#pragma once
// Reduction of an indexed triangle mesh by removing interior vertices one at a time and
// re-triangulating each hole: down to a fraction of the vertex count, or while the surface stays
// within a distance of every vertex removed so far.
//
// Both run one driver in passes: each pass costs every vertex by its flatness (the largest
// distance of it and its neighbours from their least-squares plane), picks pairwise non-adjacent
// interior vertices cheapest first, and removes them in batches of at most 65,536 (98,304 when
// that finishes the pass) on a half-edge copy of the batch's two-ring neighbourhood, merged back
// once per batch. A removal turns the vertex's spokes away until it has three (refusing swaps
// that would fold a triangle), deletes it, relaxes the swapped edges and asks the strategy
// whether the new triangles are acceptable. A batch attempt in which fewer than two thirds of the
// vertices could go is redone with the ones that could. A pass that removes fewer than 1% of the
// vertices ends the reduction. Boundary vertices and vertices with fewer than three neighbours
// never go. Per-vertex data of the survivors is kept (see MeshModifyRep::merge); the caller's
// selections are left alone.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "bedrock/Progress.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

// Removes vertices until at most the initial count times `fraction` (truncated) remain, the
// passes stop gaining, or `progress` is cancelled (checked every 100 removals and after each
// batch; merged batches are kept). Appends the position of every removed vertex, in order of
// removal, to `removed`. Logs "MeshReduce: reduced from %d vertices to %d vertices: %f s\n".
// Returns the vertex count reached, which is above the target when the passes stopped gaining.
GL_EXPORT int meshReduceToFraction(CompactMesh& mesh, double fraction, vxUtil::Progress& progress,
                                   vx::vector<vxLinear::Point>& removed);

// Removes vertices whose flatness is below `tolerance` while every removed position stays within
// `tolerance` of the re-triangulated surface; returns the largest distance from a removed
// position to the final mesh's surface measured after each batch (0 when nothing moved away).
// Appends the removed positions to `removed`. Logs "meshReduce: iterations(%d): %f s\n".
// A tolerance of 0 or less removes nothing.
GL_EXPORT double meshReduceWithTolerance(CompactMesh& mesh, double tolerance, vxUtil::Progress& progress,
                                         vx::vector<vxLinear::Point>& removed);

} // namespace vxGeom
