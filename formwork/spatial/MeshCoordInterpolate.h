#pragma once
// Blending two locations on a triangle mesh into a third one on a triangle both touch.

#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"

namespace vxGeom {

// The location of r = a * p1 + b * p2 (p1, p2 the positions of c1 and c2; the weights are used
// as given, not normalised) as barycentric weights on a triangle that c1 and c2 both touch: the
// two locations are classified within `tolerance` (a length) as lying at a vertex, on an edge or
// inside a triangle, on a small half-edge patch of the triangles around both, and the first face
// of that patch holding both gives the triangle. The weights are those of r's foot on the
// triangle's plane (MeshCoord::setFromPoint), so r off the triangle gives weights outside [0, 1].
//
// `adjacency` is the mesh's vertex-to-triangle table. The result is the invalid coordinate
// (triangle -1, zero weights) when c1 or c2 is invalid or names a triangle or corner outside the
// mesh, when the two locations share no triangle, and when that triangle has no area.
GL_EXPORT MeshCoord meshCoordInterpolate(CompactMesh const& mesh, MeshAdjTris const& adjacency, double a,
                                         MeshCoord const& c1, double b, MeshCoord const& c2, double tolerance);

} // namespace vxGeom
