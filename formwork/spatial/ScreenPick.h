#pragma once
// Screen picking without an octree: which triangle does a ray from the viewer hit first, when only
// triangles seen inside a small screen rectangle about the cursor can be hit. Every vertex is
// projected and flagged against the rectangle, triangles whose three corners lie beyond one side
// of it are skipped, and the rest are intersected with the ray in parallel (above 9999 vertices or
// triangles), keeping the nearest hit at t >= epsilonTol; among equal distances the lowest
// triangle number wins. Vertices behind the viewer (W <= 0) have no meaningful screen position:
// they never count as beyond a side, so triangles touching them are always tested.
//
// The rectangle of the (x, y, radius) forms is [x - radius, x + radius] x [y - radius,
// y + radius] in projected coordinates; the whole-view forms use [-1, 1] x [-1, 1]. A miss is the
// invalid coordinate (triangle -1).

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"
#include "bedrock/Matrix.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"
#include "lattix/MeshSequence.h"
#include "lattix/Octree.h"

namespace vxGeom {

// points: three floats per vertex; triangles: three indices each.
GL_EXPORT MeshCoord meshRayIntersectScreen(float const* points, int numVertices, int const* triangles, int numTriangles,
                                           vxLinear::ProjMatrixFlt const& matrix, int x, int y, int radius,
                                           vxLinear::Line const& ray);
// Triangle strips of 16-bit indices; stride floats from one vertex to the next. distance receives
// the hit's ray parameter (the largest double on a miss); the coordinate's triangle counts strip
// triangles.
GL_EXPORT MeshCoord meshRayIntersectScreen(float const* points, int numVertices, int stride,
                                           MeshSequenceShort const& strips, vxLinear::ProjMatrixFlt const& matrix,
                                           int x, int y, int radius, vxLinear::Line const& ray, double& distance);
GL_EXPORT MeshCoord meshRayIntersectScreen(CompactMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix, int x, int y,
                                           int radius, vxLinear::Line const& ray);
GL_EXPORT MeshCoord meshRayIntersectScreen(float const* points, int numVertices, int const* triangles, int numTriangles,
                                           vxLinear::ProjMatrixFlt const& matrix, vxLinear::Line const& ray);
GL_EXPORT MeshCoord meshRayIntersectScreen(CompactMesh const& mesh, vxLinear::ProjMatrixFlt const& matrix,
                                           vxLinear::Line const& ray);
// Many rays over strips, on the calling thread: one distance and one coordinate per ray (rays that
// are not valid get the largest double and a miss).
GL_EXPORT void meshRayIntersectScreen(float const* points, int numVertices, int stride, MeshSequenceShort const& strips,
                                      vxLinear::ProjMatrixFlt const& matrix, float xmin, float xmax, float ymin,
                                      float ymax, vx::vector<vxLinear::Line> const& rays,
                                      vx::vector<double>& distances, vx::vector<MeshCoord>& coordinates);

// The point of the mesh nearest to where the ray passes closest to p (meshClosestPoint with the
// given edge length); a miss for a ray without direction.
GL_EXPORT MeshCoord meshRayClosestPt(CompactMesh const& mesh, double edgeLength, Octree const& octree,
                                     MeshAdjTris const& adjTris, vxLinear::Line const& ray, vxLinear::Point const& p);

} // namespace vxGeom
