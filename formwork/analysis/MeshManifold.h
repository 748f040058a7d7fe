#pragma once
// The manifold test and repair of a compact triangle mesh: edges shared by more than two
// triangles, and vertices whose triangles form more than one edge-connected fan (sheets touching at
// a single vertex).

#include "bedrock/Containers.h"
#include "lattix/BitVector.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"

namespace vxGeom {

struct GL_EXPORT MeshManifoldResult {
    // Bit v set: vertex v is pinched (its triangles form two or more fans).
    BitVector badVertexAdj;
    // Edges shared by more than two triangles, as (lower, higher) vertex pairs, ascending, unique.
    vx::vector<std::pair<int, int>> badEdgeAdj;

    bool isManifold() const { return badVertexAdj.count() == 0 && badEdgeAdj.empty(); }
};

// Fills `result` for the mesh with its vertex-to-triangles adjacency (which must describe the mesh
// as it is). Pinched vertices are looked for only when no edge is bad. Logs
// "meshManifold:  vertices %d  triangles %d: %f s\n               badVertexAdj(%d) badEdgeAdj(%d)\n".
GL_EXPORT void meshManifold(CompactMesh const& mesh, MeshAdjTris const& adjacency, MeshManifoldResult& result);

// One repair step from a result of meshManifold on the same mesh and adjacency.
// - Bad edges: around every bad edge all but two of the triangles on it are deleted, keeping the two
//   whose opposite corners have the most incident triangles (ties: the later in adjacency order),
//   together with their corners that nothing else uses. The deletion works on a private selection:
//   the caller's vertex and triangle selections are not deleted and come back remapped to the
//   surviving elements.
// - Otherwise pinched vertices: each is split into one vertex per fan; the fan of its first adjacent
//   triangle keeps the old index, every other fan gets a new vertex at the end that copies every
//   per-vertex value (position, normal, texture coordinate, colour, named attributes) and the
//   selection bit of the old one.
// The mesh sends one notice of type 1 when it changed.
GL_EXPORT void meshMakeManifold(CompactMesh& mesh, MeshAdjTris const& adjacency, MeshManifoldResult const& result);

// Repeats test and step until the mesh is manifold, or until a step changes nothing (a finding
// that the step cannot mend). Returns whether the mesh ends manifold.
GL_EXPORT bool meshMakeManifold(CompactMesh& mesh);

} // namespace vxGeom
