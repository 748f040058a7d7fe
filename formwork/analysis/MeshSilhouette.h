#pragma once
// Silhouette (contour) lines of a smooth-shaded triangle mesh, seen from an eye point
// (perspective) or along a view direction (orthographic). Each vertex gets the value of its
// tangent plane at the viewer, n . (e - p) for an eye point e and n . d for a direction d; the
// silhouette is the zero set of that value, interpolated linearly across each triangle. Values
// within eps of zero count as zero (the band).
//
// The result is either a line mesh of two-point strips in 3D or a deque of surface points in
// pairs, each pair one segment on one triangle. Segments are oriented: their left side (seen
// along the normal) is the side the viewer sees.

#include <deque>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"

namespace vxGeom {

class MeshSilhouetteImpl;

class GL_EXPORT MeshSilhouette {
  public:
    // Takes the tangent planes from the mesh's current positions and normals; a mesh without
    // normals gets the normals meshComputeNormals would give it (the mesh is not changed). The
    // mesh is held by reference and must not change while the object is used.
    MeshSilhouette(CompactMesh const& mesh, float eps);
    // A non-owning alias sharing o's state: it must not outlive o, and the two must not compute
    // at the same time.
    MeshSilhouette(MeshSilhouette const& o);
    MeshSilhouette& operator=(MeshSilhouette const&) = delete;
    virtual ~MeshSilhouette();

    // When set, a triangle whose three corners lie in the band is appended to the list instead of
    // contributing its edges. The list is never cleared here.
    void setZeroCrossingTriangleList(vx::list<int>* triangles);
    // When set, an edge lying in the band is emitted once, and only when it separates the two
    // sides. The adjacency must describe the mesh.
    void setAdjacentTrianglesForDuplicateEdgeDetection(MeshAdjTris const& adjacency);

    // A new line mesh: 2n vertices for n segments and n line strips of length 2 (empty when
    // nothing crosses zero).
    vx::Reference<CompactMesh> computePersp(vxLinear::PointFlt const& eye);
    vx::Reference<CompactMesh> computeOrtho(vxLinear::VectorFlt const& direction);
    // The same segments as surface-point pairs (the deque is cleared first): a crossing as its
    // barycentric weights on the triangle, a corner with weight 1.
    void computePerspOnMesh(vxLinear::PointFlt const& eye, std::deque<MeshCoord>& out);
    void computeOrthoOnMesh(vxLinear::VectorFlt const& direction, std::deque<MeshCoord>& out);

  private:
    MeshSilhouetteImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
