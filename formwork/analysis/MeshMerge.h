#pragma once
// Merging placed meshes into a destination mesh: every vertex that lies within a tolerance of a
// vertex already taken (per axis, the destination's own vertices included) is welded to it, and
// all triangles are appended with their corners renumbered.

#include "bedrock/Containers.h"
#include "bedrock/Progress.h"
#include "formwork/analysis/MeshMeasures.h"
#include "lattix/CompactMesh.h"

namespace vxGeom {

class MeshMergeImpl;

class GL_EXPORT MeshMerge {
  public:
    // Prepares the merge of every placement's mesh into `destination` and counts the totals. The
    // destination and the list are referenced: neither may change before `merge`, and both must
    // outlive this object.
    MeshMerge(CompactMesh& destination, vx::list<MeshPlacement> const& placements, float tolerance);
    ~MeshMerge();
    MeshMerge(MeshMerge const&) = delete;
    MeshMerge& operator=(MeshMerge const&) = delete;

    // Performs the merge (once). Vertices are taken in 100 interleaved classes (k, k + 100, ...),
    // the destination's first with the identity, then each placement's through its transform;
    // a vertex joins the first merged vertex (lowest index) inside the cube of half-width
    // `tolerance` around it, else it becomes a merged vertex of its own. The destination's own
    // triangles are renumbered and every source's triangles appended in list order; corners that
    // weld onto one vertex are kept as they come.
    //
    // Per-vertex data: every array of the destination moves with its vertices (the highest
    // destination vertex welded onto a merged vertex gives its values). A merged vertex that no
    // destination vertex reaches takes, from the first source vertex welded onto it, the values
    // of every source array whose name and component count the destination has (normals turned
    // by the transform's linear part and normalised); the rest stay zero.
    //
    // Logs "MeshMerge:  %d source meshes\n" and timing lines; one notice of type 1 follows.
    // Progress: insertion and renumbering share it by vertex count (3 : 2).
    void merge(vxUtil::Progress& progress);

  private:
    MeshMergeImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
