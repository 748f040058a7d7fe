#pragma once
// Deletion by selection: removes the selected triangles of a compact mesh with those selected
// vertices that no remaining triangle uses, compacts every array and hands the observers the
// old-to-new vertex and triangle maps.

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/Remap.h"

namespace vxGeom {

// Selects every corner of every selected triangle. The vertex selection is first resized to the
// vertex count (keeping its bits); triangle selection bits beyond the triangle count are ignored.
GL_EXPORT void meshSelectVerticesFromTriangles(CompactMesh& mesh);

// Deletes the triangles whose bits are set in `triangles` (bits beyond the triangle count ignored)
// with their corners that no remaining triangle uses, through MeshDeleteSelected on a private
// selection: the caller's vertex and triangle selections are neither deleted nor lost, they come
// back holding the bits of the surviving elements at their new indices. Returns the vertex map of
// the deletion (deleted vertices to -1), or an empty reference when nothing was to be deleted.
GL_EXPORT vx::Reference<Remap> meshDeleteTriangles(CompactMesh& mesh, BitVector const& triangles);

// Deletes the triangles set in `triangles` and every vertex set in `vertices` that no remaining
// triangle uses (bits beyond the element counts ignored), on private selections as
// meshDeleteTriangles does: the caller's selections come back holding the survivors' bits. Unlike
// MeshDeleteSelected, unused vertices go also when no triangle is deleted (a notice of type 1
// with the vertex map then follows). Always returns a vertex map over the vertex count: the
// identity when nothing went.
GL_EXPORT vx::Reference<Remap> meshDeleteElements(CompactMesh& mesh, BitVector const& triangles,
                                                  BitVector const& vertices);

class GL_EXPORT MeshDeleteSelected {
  public:
    // Remembers the mesh (not owned); no vertex map yet.
    explicit MeshDeleteSelected(CompactMesh& mesh) : m_mesh(mesh) {}
    // Shares the mesh and the map of the last deletion.
    MeshDeleteSelected(MeshDeleteSelected const&) = default;
    MeshDeleteSelected& operator=(MeshDeleteSelected const&) = delete;
    ~MeshDeleteSelected() = default;

    // Deletes by the mesh's current selections. Nothing happens when no triangle is selected (a
    // vertex selection alone deletes nothing). Otherwise the selected triangles go, and so does
    // every selected vertex that no remaining triangle uses; unselected vertices always stay, also
    // when every triangle goes. Selection bits beyond the element counts count as clear. Survivors
    // keep their order; every per-vertex array (positions, normals, texture coordinates, colours,
    // named attributes) and the triangle normals are compacted with them; triangle corners are
    // mapped. Both selections end with size 0 and the mesh sends one notice of type 1 with the
    // vertex and triangle maps (its normals, texture coordinates and colours marked valid: they were
    // moved). The vertex map (deleted vertices to -1) is kept for getVertexMap. Preconditions:
    // triangle corners index existing vertices. Strips, fans, lines and polygons are not rewritten.
    // Logs "meshDeleteSelected:  vertices %d(%d)  triangles %d(%d)\n" (or, when every triangle
    // goes, "meshDeleteSelected:  deleting all vertices(%d) and triangles(%d)\n") and two timing
    // lines.
    void operator()();
    // Adds the listed triangles (indices outside the mesh are ignored) to the triangle selection,
    // selects the corners of every selected triangle, then deletes as above. The adjacency is not
    // needed by this implementation and is accepted for the callers that hold one.
    void operator()(MeshAdjTris const& adjacency, vx::vector<int> const& triangles);

    // The vertex map of the last deletion, or an empty reference.
    vx::Reference<Remap> getVertexMap() const { return m_vertexMap; }

  private:
    CompactMesh& m_mesh;
    vx::Reference<Remap> m_vertexMap;
};

} // namespace vxGeom
