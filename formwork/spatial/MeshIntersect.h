#pragma once
// Where the triangles of a mesh cut through each other (self-intersection), or through the
// triangles of a second mesh placed by an affine transform. Every crossing pair of triangles gives
// the segment along which they cross, once as seen on each triangle (a MeshIntersectPair: the
// segment's two ends as coordinates on that triangle). Candidates come from shared octree leaves;
// the work runs on the shared thread pool in chunks.
//
// Triangles that share a vertex index are never reported in the self-intersection, nor are
// parallel (in particular coplanar) triangles, nor triangles that only touch in a point.

#include <deque>

#include "bedrock/Matrix.h"
#include "bedrock/Progress.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshCoord.h"
#include "lattix/Octree.h"

namespace vxGeom {

struct MeshIntersectPair {
    MeshCoord start;
    MeshCoord end;
};

class MeshIntersectImpl;

class GL_EXPORT MeshIntersect {
  public:
    // The three are held by reference: keep them alive and unchanged while the object is used.
    // The triangle boxes are computed here, the triangle-to-leaf sets at the first query.
    MeshIntersect(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris);
    // A non-owning alias: it must not outlive o.
    MeshIntersect(MeshIntersect const& o);
    MeshIntersect& operator=(MeshIntersect const&) = delete;
    ~MeshIntersect();

    // Replaces out by the records of every crossing pair of the mesh's own triangles: two records
    // per pair, adjacent, the one on the larger triangle index first. Returns false when the
    // progress object cancelled the run: out then holds only the records found before the cancel.
    // Logs "vxGeom::meshSelfIntersect: %d triangles\n    %d tri/tri intersections\n    %f s\n".
    bool selfIntersect(vxUtil::Progress& progress, std::deque<MeshIntersectPair>& out);

    // Replaces out1 by the records on this mesh's triangles and out2 by those on mesh2's (the k-th
    // records of the two describe the same crossing). M maps this mesh's coordinates into mesh2's
    // frame. When the placed octree boxes do not overlap, both are emptied and
    // "vxGeom::meshIntersect: bboxes don't overlap\n" is logged. Returns false on a cancel (the
    // records found before it stay). Logs "meshIntersect: triangles1(%d) triangles2(%d)\n    %d
    // intersections, %f s\n".
    bool intersect(CompactMesh const& mesh2, Octree const& octree2, OctreeTris const& tris2,
                   vxLinear::AffineMatrix const& M, vxUtil::Progress& progress, std::deque<MeshIntersectPair>& out1,
                   std::deque<MeshIntersectPair>& out2);

  private:
    MeshIntersectImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
