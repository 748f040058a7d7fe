#pragma once
// Cutting an indexed triangle mesh into subsets of triangles: MeshPartition grows subsets of
// bounded vertex count breadth-first across shared vertices; polygonalPartition repairs a
// triangle partition so that no polygon of the mesh is torn between two subsets.

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshSubset.h"
#include "lattix/Remap.h"

namespace vxGeom {

class MeshPartitionImpl;

class GL_EXPORT MeshPartition {
  public:
    // `size` is the vertex budget plus one: every subset has at most size - 1 vertices (it grows
    // while it has fewer than size - 3, and a triangle adds at most three). Sizes of 3 or less
    // leave no room for a triangle and are refused: every subset query answers nothing. The mesh
    // and its vertex-to-triangle table are referenced and must outlive the object.
    MeshPartition(CompactMesh const& mesh, MeshAdjTris const& adjacency, int size);
    // Shares o's growth state without owning it; o must outlive the copy.
    MeshPartition(MeshPartition const& o);
    MeshPartition& operator=(MeshPartition const&) = delete;
    ~MeshPartition();

    // False when the size was refused.
    bool isValid() const;
    // The next subset: from the lowest unassigned triangle, breadth-first through shared
    // vertices, continuing with the next lowest unassigned triangle when its piece runs out (so
    // small pieces are packed together). Vertices and triangles in order of insertion. Null when
    // every triangle is assigned or the size was refused.
    vx::Reference<MeshSubset> nextSubMesh();
    // Every remaining subset. Logs "MeshPartition: computed %d subsets of size %d in %f s\n"
    // (or, for a refused size, "MeshPartition: size %d leaves no room for a triangle\n" and
    // returns an empty list).
    vx::list<vx::Reference<MeshSubset>> partition();

  private:
    MeshPartitionImpl* m_impl;
    bool m_owns;
};

// Moves the triangles of every polygon torn between subsets into one of them (the subset of the
// polygon's first triangle, by triangle order) and, when anything moved, rebuilds every non-empty
// subset as its edge-connected pieces (breadth-first over `triAdj` from the first unvisited
// triangle; vertices ascending, triangles in visiting order). When nothing moved the input
// references come back unchanged. `polygonOf` maps triangles to polygon indices below the mesh's
// polygon count; triangles in no subset, or mapped outside the polygons, stay where they are.
GL_EXPORT vx::list<vx::Reference<MeshSubset>> polygonalPartition(CompactMesh const& mesh, Remap const& polygonOf,
                                                                 MeshTriAdjTris const& triAdj,
                                                                 vx::list<vx::Reference<MeshSubset>> const& subsets);

} // namespace vxGeom
