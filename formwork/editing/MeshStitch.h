#pragma once
// Closing the gaps between boundary loops of an indexed triangle mesh where two loops run within
// a given distance of each other.
//
// The chosen loops are resampled about distance / 5 apart into a line mesh (each boundary edge
// gives its start vertex and evenly spaced points inside it; a loop with fewer than 10 samples
// takes no part); the line topology (MeshLineTopology) finds the stretches that face each other;
// loops facing each other the wrong way are made to agree by reversing the winding of one mesh
// component; then, on a half-edge copy of a two-ring region around every boundary, vertices are
// inserted where the facing stretches begin and end and each facing pair is sewn with
// MeshStitchSeam (a whole loop against a whole loop as a circular seam, an open stretch against
// its twin as an open seam; a twin running the same way is left alone). The copy is merged back
// once, at the end (MeshModifyRep::merge: vertices and triangles are renumbered, removed vertices
// deleted, the caller's selections remapped).

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshSequence.h"

namespace vxGeom {

// Stitches the listed loops of `boundaries` (indices naming no loop are ignored) and returns true
// when the stitching ran and was merged into the mesh. `distance` is a length: loops within it of
// each other are sewn, and samples lie distance / 5 apart. `stitchTolerance` is the seam
// stitcher's tolerance, a fraction of an edge's length (MeshStitchSeam). The adjacency and the
// boundaries must describe the mesh as it is at the call; afterwards they no longer do.
//
// Returns false, leaving the mesh as it was, when fewer than two chosen loops have 10 samples or
// more, when the distance is not a positive finite number, when the samples would not fit an int
// index, when the adjacency is null or does not match the mesh, when the proximity analysis
// fails, when the loops' orientations still disagree after one round of reversals, or when a seam
// fails partway (a mesh edit refused during its gluing). Windings reversed on the way are
// reversed back on every failure. A facing pair that shrank to a point (both ends at one vertex)
// or whose ends have no place on the boundary has nothing to sew and is skipped, and so is a pair
// the seam stitcher refuses before changing anything (ends not on one boundary loop, a loop
// broken by a vertex where two pieces touch): those stretches stay open.
GL_EXPORT bool meshStitch(CompactMesh& mesh, vx::Reference<MeshAdjTris> adjacency,
                          vx::Reference<MeshBoundaries> boundaries, vx::vector<int> const& loops, double distance,
                          double stitchTolerance);
// The same over every loop of `boundaries`.
GL_EXPORT bool meshStitch(CompactMesh& mesh, vx::Reference<MeshAdjTris> adjacency,
                          vx::Reference<MeshBoundaries> boundaries, double distance, double stitchTolerance);

} // namespace vxGeom
