#pragma once
// The offset of an indexed triangle mesh: every vertex is copied and moved by a fixed distance
// against its vertex normal (weighted by dihedral angles), the copies are joined by the mesh's
// triangles with reversed winding, and along every boundary loop a strip joins the input rim to
// the offset rim, so the mesh, its offset and the strips form one shell. Offset vertices that
// end nearer than the distance to the input surface, and then those around which the offset
// surface folds over, are removed by edge swaps.

#include "lattix/Array.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshSequence.h"
#include "lattix/Octree.h"

namespace vxGeom {

class MeshOffsetImpl;

class GL_EXPORT MeshOffset {
  public:
    // The mesh, an octree over its vertices, its boundary loops and its vertex-to-triangle table
    // are referenced and must outlive the object. A positive distance moves the copies against
    // the normals (inside a closed outward-oriented mesh).
    MeshOffset(CompactMesh const& mesh, Octree const& vertexOctree, MeshBoundaries const& boundaries,
               MeshAdjTris const& adjacency, double distance);
    ~MeshOffset();
    MeshOffset(MeshOffset const&) = delete;
    MeshOffset& operator=(MeshOffset const&) = delete;

    // A new mesh (the caller owns it) with vertex normals: the whole shell with `shell`, else the
    // offset surface alone. Each call starts afresh. Per-vertex data of the input travels with
    // the input vertices and their offset copies.
    CompactMesh* calculate(bool shell);
    // The whole shell; `remap` gets each input vertex's index in the result and `offsetIndices`
    // (one entry per input vertex) the index of its offset copy, or -1 when the copy was removed.
    CompactMesh* calculate(Array<int>& remap, Array<int>& offsetIndices);

  private:
    MeshOffsetImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
