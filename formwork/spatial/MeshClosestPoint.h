#pragma once
// The point of a triangle mesh nearest to a query point, and the nearest vertex, found through an
// octree over the mesh's vertices by visiting its leaves in order of distance and stopping at the
// first leaf farther than the best candidate.
//
// - MeshClosestPoint: a reusable query object over the triangles listed per leaf (OctreeTris). It
//   keeps its scratch (visit stamps, the leaf queue) between queries and allocates nothing per
//   query once warm; one object serves one thread at a time (threaded callers make one per worker).
// - meshClosestPoint: a free function over the vertices stored per leaf and their triangle fans
//   (MeshAdjTris), bounded by the longest edge.
// - meshClosestVertex2: the squared distance to the nearest vertex.
// The free functions keep their scratch per thread (reused from call to call, grown as meshes
// grow), so they allocate nothing per call once warm and may run on several threads at once.
//
// Distances are compared squared; mesh positions are widened to double; leaf distances are those
// of the point narrowed to float. Among triangles at the same distance the first one examined wins.

#include "bedrock/Linear.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"
#include "lattix/Octree.h"

namespace vxGeom {

class ClosestPointContext;

class GL_EXPORT MeshClosestPoint {
  public:
    // The three are held by reference: keep them alive, and the octree and its triangle lists
    // matching the mesh, while the object is used.
    MeshClosestPoint(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris);
    // A non-owning alias sharing the scratch of o: it must not outlive o, and the two must not
    // query at the same time.
    MeshClosestPoint(MeshClosestPoint const& o);
    MeshClosestPoint& operator=(MeshClosestPoint const&) = delete;
    ~MeshClosestPoint();

    // The distance from p to the nearest point of the mesh, whose coordinate goes to *coord when
    // coord is given. When no triangle is found (empty triangle lists) the result is the square
    // root of the largest finite double and *coord is left as it was.
    double compute(vxLinear::Point const& p, MeshCoord* coord);

  private:
    CompactMesh const& m_mesh;
    Octree const& m_octree;
    OctreeTris const& m_octreeTris;
    ClosestPointContext* m_context;
    bool m_owns;
};

// The vertex-fan walk: leaves in order of distance; each vertex of a leaf (once) whose fan box
// (vertexBoxes[v] when given, else the box of its incident triangles) is nearer than the best
// candidate has its triangles (once each) examined. The walk stops at the first leaf not nearer
// than max(best, (edgeLength / sqrt 2)^2) (squared). Returns the distance, or the square root of
// initialBound2 when nothing nearer was found (coord then unchanged).
GL_EXPORT double meshClosestPoint(CompactMesh const& mesh, Octree const& octree, MeshAdjTris const& adjTris,
                                  vxLinear::Point const& p, double edgeLength, double initialBound2,
                                  BoundingBox const* vertexBoxes, MeshCoord* coord);
// edgeLength = the mesh's longest edge, no bound, no vertex boxes.
GL_EXPORT double meshClosestPoint(CompactMesh const& mesh, Octree const& octree, MeshAdjTris const& adjTris,
                                  vxLinear::Point const& p, MeshCoord* coord);

// The squared distance from p to the nearest vertex (the largest finite double when the octree
// holds none). Logs "   meshClosestVertex: %f s\n".
GL_EXPORT double meshClosestVertex2(CompactMesh const& mesh, Octree const& octree, vxLinear::Point const& p);

} // namespace vxGeom
