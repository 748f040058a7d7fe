#pragma once
// Small operations on single triangles of packed vertex and index arrays: bounding boxes, the
// closest point on a triangle and a triangle's normal.

#include "bedrock/Linear.h"
#include "lattix/BoundingBox.h"
#include "lattix/MeshCoord.h"
#include "lattix/MeshTypes.h"

namespace vxGeom {

// Sets box to the box of the triangle's three corners (single precision).
GL_EXPORT void meshTriBoundingBox(MeshVertex const* vertices, MeshTriangle const& triangle, BoundingBox& box);
// Boxes of triangles 0 .. n - 1 into out[0 .. n - 1]; logs "meshTriBoundingBoxes: %d triangles, %f s\n".
GL_EXPORT void meshTriBoundingBoxes(MeshVertex const* vertices, MeshTriangle const* triangles, int n, BoundingBox* out);

// The coordinate of the point of triangle `triangle` nearest to p (vertices: three floats per
// vertex, triangles: three ints per triangle); the invalid coordinate (triangle -1) when the
// projection fails (a coordinate that is not finite).
GL_EXPORT MeshCoord meshTriClosestPt(float const* vertices, int const* triangles, int triangle, vxLinear::Point const& p);

// The unit normal of the triangle whose three vertex indices `corners` points to, by triNormal on
// the corners widened to double; (0, 0, 1) for a degenerate triangle.
GL_EXPORT vxLinear::Normal meshTriNormal(float const* vertices, int const* corners);

} // namespace vxGeom
