#pragma once
// Point-inside test and ray queries on a closed triangle mesh:
// - MeshPtInside: inside, outside or on the surface, from the nearest surface point and the
//   interpolated vertex normal there (the face normal when the mesh has no vertex normals); the
//   normals must point out of the closed surface. It does not count crossings.
// - meshRayIntersect: the nearest hit of a picking frustum's central ray among the triangles
//   around the vertices of the octree leaves that meet the frustum.
// - meshRayTriIntersect: a ray against one triangle of the mesh.

#include "bedrock/Geometry.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/Frustum.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/Octree.h"

namespace vxGeom {

class GL_EXPORT MeshPtInside {
  public:
    enum Result { Inside = 0, Outside = 1, OnSurface = 2 };

    // The three are held by reference: keep them alive and unchanged while the object is used.
    MeshPtInside(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris, double tolerance);
    // Shares the closest-point scratch of o without owning it (as a copied MeshClosestPoint).
    MeshPtInside(MeshPtInside const& o) = default;
    MeshPtInside& operator=(MeshPtInside const&) = delete;
    ~MeshPtInside() = default;

    // Outside when p lies outside the mesh's bounding box; OnSurface within the tolerance of the
    // surface; else Inside when the vector from p to its nearest surface point does not point
    // against the (interpolated) normal there, Outside when it does or when no surface point is
    // found.
    Result evaluate(vxLinear::Point const& p);

  private:
    CompactMesh const& m_mesh;
    MeshClosestPoint m_closest;
    BoundingBox m_box;
    double m_tolerance;
};

// The nearest hit in front of the origin (t > epsilonTol) of the frustum's ray (Frustum::getRay)
// among the triangles incident to the vertices of the octree leaves that meet the frustum. On a hit, hit and *triangle (when given)
// are set and true is returned; otherwise both are left unchanged. Logs "meshRayIntersect:
// (%f,%f,%f) %f s\n" or "meshRayIntersect:  no intersection %f s\n".
GL_EXPORT bool meshRayIntersect(CompactMesh const& mesh, Octree const& octree, MeshAdjTris const& adjTris,
                                Frustum const& frustum, vxLinear::PointFlt& hit, int* triangle);

// The ray (origin narrowed to float) against triangle t with the double-precision test; on a hit
// (any t the test accepts) hit is set to the point on the ray and true is returned.
GL_EXPORT bool meshRayTriIntersect(CompactMesh const& mesh, int t, vxLinear::Line const& ray, vxLinear::PointFlt& hit);
GL_EXPORT bool meshRayTriIntersect(CompactMesh const& mesh, int t, vxLinear::Line const& ray, vxLinear::Point& hit);

} // namespace vxGeom
