#pragma once
// Small operations on whole meshes: connected components (of an indexed mesh through shared
// vertices, of a half-edge mesh through shared edges), the line of edges through valence-4
// vertices, which subset each triangle and vertex belongs to, exchanging two indexed meshes with
// their change notices, and inverting an index map.

#include "bedrock/Containers.h"
#include "lattix/Array.h"
#include "lattix/ArrayOfSets.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshSubset.h"
#include "lattix/Remap.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

// The number of connected components of the mesh, triangles being connected when they share a
// vertex (not only a side). With `vertexComponent` given, it is resized to the vertex count and
// every vertex gets the number of its component (components numbered from 0 in the order of their
// lowest triangle), -1 for a vertex no triangle uses. `adjTris` is the mesh's vertex-to-triangle
// table (AdjacencyTables.h) that callers hold; the count itself comes from a union-find over the
// triangles' corners, one pass without recursion, which gives the same components as a search
// through that table and does not depend on the table being current. A triangle without any
// corner inside the mesh is a component of its own. Prints "meshComponents(): <triangles>
// triangles" before and "   <count> components: <seconds> s" after.
GL_EXPORT int meshComponents(CompactMesh const& mesh, MeshAdjTris const& adjTris, Array<int>* vertexComponent);

// The number of components of the half-edge mesh, faces being connected when they share an edge
// (a half-edge and its twin). Prints nothing; the mesh is only read.
GL_EXPORT int meshComponents(TopoMesh& mesh);

// The line of edges through `edge` that goes straight on through vertices of valence 4 (in a quad
// mesh, the edge line through `edge`): from the end of the last edge, the next one is the edge
// leaving that vertex whose two faces both differ from the two faces of the edge before it. The
// line is traced forward from `edge`, then backward from its origin, and appended to `line` with
// all its half-edges in the direction of `edge` (the backward part goes before `edge`, after
// what `line` held before). `open` is false when the line came back to `edge` (a closed ring, each
// edge once) and true otherwise; a line stops at 200 edges (`open` stays true). A null `edge`
// appends nothing and leaves `open` false.
GL_EXPORT void meshSubsetFromEdge(TopoMesh const& mesh, TopoMeshEdge edge, vx::vector<TopoMeshEdge>& line, bool& open);

// Triangle to subset index: `remap` gets the triangle count as domain and the number of subsets as
// range, every entry -1 first; then for each subset in list order (index = list position) and
// each triangle of its list, the triangle maps to the subset. A triangle listed by several
// subsets ends with the last one; one in none keeps -1. Triangle indices outside the mesh are
// passed over.
GL_EXPORT void meshTriSubsetMembership(CompactMesh const& mesh, vx::list<vx::Reference<MeshSubset>> const& subsets,
                                       Remap& remap);

// Vertex to the subsets naming it: set v lists, in increasing order, the index of every subset
// whose vertex list names v (twice when a subset names it twice). Vertex indices outside the mesh
// are passed over.
GL_EXPORT void meshVertSubsetMembership(CompactMesh const& mesh, vx::list<vx::Reference<MeshSubset>> const& subsets,
                                        ArrayOfSets& sets);

// Exchanges the contents of a and b, then announces the change to each mesh once: a type-1 notice
// without remap naming every vertex attribute of either mesh, and the polygons, strips and fans,
// triangle normals, lines and line strips when either mesh has them. a's notice goes first.
// Swapping a mesh with itself changes nothing and sends nothing.
GL_EXPORT void meshSwap(CompactMesh& a, CompactMesh& b);

// The inverse of an index map: set k lists, in increasing order, the indices that map to k, for
// k from 0 to the largest image. Indices without image (negative) are left out. An empty map
// empties `sets` and answers true; a map without any image answers false and leaves `sets` as it
// was.
GL_EXPORT bool invertRemap(Remap const& remap, ArrayOfSets& sets);

} // namespace vxGeom
