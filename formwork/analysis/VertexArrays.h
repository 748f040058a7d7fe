#pragma once
// Moving the per-vertex data of a point mesh when its vertices are renumbered, deleted or copied.
//
// The rule every Formwork operation follows: the point mesh's change notice applies no remap, so an
// operation that renumbers or deletes vertices moves every per-vertex array itself (positions,
// normals, texture coordinates, colours and every named attribute) together with the vertex
// selection, and an operation that creates a vertex as a copy of another copies all of them.
// Nothing is left out of step with the vertices.

#include "lattix/PointMesh.h"
#include "lattix/Remap.h"

namespace vxGeom {

// Renumbers the vertices of `mesh` by `map` (domain: the vertex count; range: the new vertex
// count). For every per-vertex array, the value of old vertex i lands at map(i); when several old
// vertices share one new index the highest old index wins; old vertices mapped to a negative value
// are dropped. A new vertex is selected when any of its old vertices was (bits beyond the
// selection's size count as clear). Every array is first built in scratch storage and only then
// put in place, so a failed allocation leaves the mesh as it was. Precondition: the map's domain
// size is the vertex count and every new index in 0 .. range - 1 is the image of some old vertex.
// Sends no notice.
GL_EXPORT void meshRemapVertexArrays(PointMesh& mesh, Remap const& map);

// Copies every per-vertex value (all arrays) of vertex `from` onto vertex `to`; the selection bit is
// left alone. Preconditions: both indices are below the vertex count.
GL_EXPORT void meshCopyVertexData(PointMesh& mesh, int from, int to);

} // namespace vxGeom
