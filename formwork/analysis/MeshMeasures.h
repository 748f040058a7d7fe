#pragma once
// Scalar and box measures of meshes: the surface area of a mesh, of a placed mesh or of an
// arrangement of placed meshes (on positions or on texture coordinates), the bounding box of a
// point mesh (of all its vertices or of the vertices of a bit set) and of an arrangement, and the
// longest triangle edge in 3D or in a 2D parameter space. Areas and boxes run on the shared thread
// pool; their results do not depend on its thread count.

#include "bedrock/Containers.h"
#include "bedrock/Matrix.h"
#include "lattix/BitVector.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/PointMesh.h"

namespace vxGeom {

// A mesh with its placement: the transform (row vectors, translation last) and the placed mesh
// (not owned; null stands for no mesh).
struct MeshPlacement {
    vxLinear::AffineMatrixFlt transform;
    CompactMesh const* mesh = nullptr;
};

// What meshArea measures: positions (under the placement), or the texture coordinates (as 2D
// triangles, the placement not applying). Channel 3 names a second texture-coordinate set that
// these meshes do not carry: it measures 0, as every value not listed here does.
enum MeshChannel : int { mcPositions = 0, mcUVs = 2, mcSTs = 3 };

// The area of the placed mesh: the sum over its triangles of half the length of the cross product
// of the two edge vectors from corner 0, each carried by the placement's transform (in double
// precision); on mcUVs, half the absolute single-precision cross product of the corners' texture
// coordinate differences, summed in double precision. 0 for no mesh, another channel, or mcUVs on
// a mesh without texture coordinates. Precondition: triangle corners index existing vertices.
GL_EXPORT float meshArea(MeshPlacement const& placement, MeshChannel channel);
// The same with the identity placement.
GL_EXPORT float meshArea(CompactMesh const& mesh, MeshChannel channel);
// The total area of the placed meshes (placements without a mesh count 0). `shares` receives one
// entry per placement in list order: its area divided by the total when the total is at least
// vxLinear::epsilonTolFlt, and then the total is returned; otherwise the unscaled areas, and 0 is
// returned. An invalid channel returns 0 and leaves `shares` empty.
GL_EXPORT float meshArea(vx::list<MeshPlacement> const& placements, MeshChannel channel, vx::vector<float>& shares);

// Sets box to the bounding box of every vertex position (the empty box when there is none).
// Logs "meshBoundingBox: %d vertices  %f s\n".
GL_EXPORT void meshBoundingBox(PointMesh const& mesh, BoundingBox& box);
// The same over the vertices whose bit is set (all vertices for a null bit set; bits beyond the
// bit set's size count as clear).
GL_EXPORT void meshBoundingBox(PointMesh const& mesh, BitVector const* vertices, BoundingBox& box);
// The box of all vertices as three minima and three maxima (x, y, z), widened to double; the empty
// box gives +FLT_MAX minima and -FLT_MAX maxima.
GL_EXPORT void meshBoundingBox(PointMesh const& mesh, double* const minimum, double* const maximum);
// The box of every placed mesh's box carried by its placement (BoundingBox::transform); placements
// without a mesh are skipped; the empty box when none is left. Logs each mesh's box line and then
// "arrangementBoundingBox: %d meshes  %f s\n" (the number of placements).
GL_EXPORT void arrangementBoundingBox(vx::list<MeshPlacement> const& placements, BoundingBox& box);

// The length of the longest triangle edge: the square root of the largest squared edge length,
// taken in single precision; 0 for a mesh without triangles.
GL_EXPORT double meshLongestEdge(CompactMesh const& mesh);
// The same measured on two floats per vertex (a parameter space, indexed by vertex); 0 for a null
// array.
GL_EXPORT double meshLongestEdge2D(CompactMesh const& mesh, float const* uv);

} // namespace vxGeom
