#pragma once
// Closing boundary loops (holes) of an indexed triangle mesh with new triangles: each hole's
// polygon is triangulated by the minimal-cost polygon triangulation; on request the patch is then
// refined until its edge lengths match the surrounding surface (relaxing edges by swaps), and the
// vertices refinement created are faired by a uniform bi-Laplacian system. The edits are made on
// a half-edge copy of a two-ring region around the holes and merged back once, at the end.

#include "bedrock/Containers.h"
#include "bedrock/Progress.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshSequence.h"

namespace vxGeom {

// 0: triangulation only; 1: and refinement; any other value: and fairing.
enum HoleQuality : int { HoleTriangulate = 0, HoleRefine = 1, HoleFair = 2 };

// Fills the listed loops of `boundaries` (loop numbers, filled in list order) and returns the
// number filled. The three records must describe the mesh as it is at the call; afterwards they
// no longer match it (vertices and triangles are renumbered as MeshModifyRep::merge does;
// per-vertex data of surviving vertices is kept and created vertices get interpolated values).
// The mesh's own selections are not used.
//
// A loop is skipped (not counted) when it passes twice through one point where a lone triangle
// hangs on a corner of valence 1, and when its triangulation would repeat an existing half-edge.
// Spike triangles where a loop passes twice through one point are removed first.
//
// Refinement splits patch faces at their centroids while the centroid lies farther (times sqrt 2)
// than the desired edge length of every corner; the desired length of a loop vertex is the mean
// length of its edges, at least the mean edge length of its loop (so coincident loop vertices
// cannot make it split for ever), and at most 64 passes run. Fairing solves the uniform
// bi-Laplacian of the created vertices (the loop and every other vertex fixed) by a sparse
// Cholesky factorization, one matrix for the three coordinates; should the system not be
// symmetric positive definite, by preconditioned conjugate gradients (at most three times as many
// steps as created vertices).
//
// Cost: the triangulation takes time cubic and memory quadratic in the loop length (a loop of
// 2,000 vertices is about 1.3 billion candidate evaluations and 90 MB; it runs in tiles over the
// thread pool, a few seconds); refinement and fairing grow with the hole's area (fairing factors
// one sparse matrix of the created vertices).
//
// Cancelling through `progress` (tested after each triangulation, refinement and fairing, and
// inside them) returns 0 and leaves the mesh exactly as it was, also for holes filled before.
// The caption of `progress` reads "Filling hole %d of %d" while a loop is processed.
GL_EXPORT int meshHoleFill(CompactMesh& mesh, MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices,
                           MeshBoundaries const& boundaries, vx::list<int> const& loops, HoleQuality quality,
                           vxUtil::Progress& progress);

} // namespace vxGeom
