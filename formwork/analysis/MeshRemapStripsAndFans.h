#pragma once
// Renumbering the vertices of a mesh drawn as triangle strips and fans so that a pipeline with a
// first-in-first-out vertex cache reads the vertex array strictly in order.

#include "lattix/CompactMesh.h"

namespace vxGeom {

// Walking the strip points, then the fan points, each point gets a new vertex in first-use order,
// unless its vertex is among the last cacheSize distinct vertices issued, in which case it reuses
// the most recent copy; a vertex that has dropped out of the cache is issued again as a new copy
// (cache size 0: every point a new vertex). Every per-vertex array and the vertex selection are
// rebuilt from the copies. The triangles become those of the strips (stripTriangle) and fans
// (fanTriangle), in order, followed by the mesh's triangles that no strip or fan holds (with the
// same winding), whose vertices not issued by the walk are issued after it. Sends a notice of
// type 1 (strips and fans modified, normals and texture coordinates too when present). Logs
// "meshRemapStripsAndFans: vertex increased %f, %f s\n" (new over old vertex count, 0 for a mesh
// without vertices). A strip or fan point outside the vertices leaves the mesh unchanged and
// returns false.
GL_EXPORT bool meshRemapStripsAndFans(CompactMesh& mesh, int cacheSize);

} // namespace vxGeom
