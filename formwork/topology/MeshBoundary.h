#pragma once
// Boundary loops of an indexed triangle mesh, or of one subset of its triangles, stored as index
// sequences; and the conversions between the int and the 16-bit sequence forms.
//
// A directed side a -> b of a triangle has b following a in the triangle's corner order (corner 0
// to 1, 1 to 2, 2 to 0). A mesh-boundary vertex is one whose neighbour count (MeshAdjVertices)
// differs from its triangle count (MeshAdjTris); for an inner vertex of a closed fan the two are
// equal. The tables passed in must be those of the mesh (AdjacencyTables.h); vertices they do not
// cover, and triangles or vertices outside the mesh's ranges, are passed over.

#include "lattix/ArrayOfSets.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshSequence.h"
#include "lattix/MeshSubset.h"
#include "lattix/Remap.h"

namespace vxGeom {

namespace Boundary {

// The vertex that follows v in t (the end of t's side leaving v, for the first corner holding v),
// or -1 when v is not a corner of t.
GL_EXPORT int findEdge(int v, MeshTriangle const& t);

// True when some triangle of a has the directed side a -> b.
GL_EXPORT bool hasEdge(CompactMesh const& mesh, MeshAdjTris const& adjTris, int a, int b);

// Looks for a boundary side leaving a: walking a's triangles in table order, b = findEdge(a, t)
// is the candidate (and is written to next); a -> b is passed over when b is not a mesh-boundary
// vertex or when some triangle has the opposite side b -> a. True at the first side not passed
// over; false when there is none, next then holding the last candidate looked at (or left as it
// was when a has no triangles).
GL_EXPORT bool walkBoundary(int a, int& next, CompactMesh const& mesh, MeshAdjTris const& adjTris,
                            MeshAdjVertices const& adjVertices);

} // namespace Boundary

// The boundary loops of the mesh, swapped into `boundaries` (its user data stays). Every vertex
// not yet visited, in increasing order, starts a walk along boundary sides that appends each
// vertex once and ends when it comes back to a visited vertex (its start, or a vertex of an
// earlier loop) or finds no boundary side; a walk that found a side gives a loop. So each loop
// starts at its lowest vertex, loops come in the order of their lowest vertices, and a closed
// mesh gives none. A vertex where two loops meet (two fans joined at one vertex) ends whichever
// loop reaches it second.
GL_EXPORT void meshComputeBoundary(CompactMesh const& mesh, MeshAdjTris const& adjTris,
                                   MeshAdjVertices const& adjVertices, MeshBoundaries& boundaries);

// The boundary loops of subset `subsetIndex`: the same walk, started from the subset's vertices in
// the order of its vertex list and taking only triangles whose index maps to `subsetIndex` in
// `triangleSubset`. A side a -> c of such a triangle is a boundary side when c lies in more than
// one subset (its set in `vertexSubsets`) or on the mesh boundary, and no triangle of the subset
// has the side c -> a. For a subset holding every triangle the loops are those of
// meshComputeBoundary, found from the subset's vertex order.
GL_EXPORT void meshComputeSubsetBoundary(CompactMesh const& mesh, MeshSubset const& subset, int subsetIndex,
                                         MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices,
                                         ArrayOfSets const& vertexSubsets, Remap const& triangleSubset,
                                         MeshBoundaries& boundaries);

// The same lists in 16-bit form: indices, lengths and user data are copied and the starts are
// recomputed on request. False, `out` unchanged, when an index lies outside 0 .. 65535 or the
// lengths are negative or do not add up to the index count.
GL_EXPORT bool sequenceToShort(MeshSequenceBase<int> const& in, MeshSequenceShort& out);

// The same lists with int indices. False, `out` unchanged, when the lengths are negative or do not
// add up to the index count.
GL_EXPORT bool sequenceFromShort(MeshSequenceShort const& in, MeshSequenceBase<int>& out);

} // namespace vxGeom
