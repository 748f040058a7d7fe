#pragma once
// Box and length measures of meshes: the bounding box of a point mesh (of all its vertices or of
// the vertices of a bit set), computed on the shared thread pool, and the longest triangle edge.

#include "bedrock/Matrix.h"
#include "lattix/BitVector.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/PointMesh.h"

namespace vxGeom {

// A mesh with its placement: the single-precision transform and the placed mesh (not owned).
struct MeshPlacement {
    vxLinear::AffineMatrixFlt transform;
    CompactMesh const* mesh = nullptr;
};

// Sets box to the bounding box of every vertex position (the empty box when there is none).
// Logs "meshBoundingBox: %d vertices  %f s\n".
GL_EXPORT void meshBoundingBox(PointMesh const& mesh, BoundingBox& box);
// The same over the vertices whose bit is set (all vertices for a null bit set; bits beyond the
// bit set's size count as clear).
GL_EXPORT void meshBoundingBox(PointMesh const& mesh, BitVector const* vertices, BoundingBox& box);

// The length of the longest triangle edge: the square root of the largest squared edge length,
// taken in single precision; 0 for a mesh without triangles.
GL_EXPORT double meshLongestEdge(CompactMesh const& mesh);

} // namespace vxGeom
