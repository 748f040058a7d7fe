#pragma once
// Where a circle in space crosses the triangles of a mesh (for example where a brush ring meets a
// surface), found through the mesh's vertex octree and the triangles listed per leaf.

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"
#include "lattix/CompactMesh.h"
#include "lattix/Octree.h"

namespace vxGeom {

class CircleIntersectImpl;

class GL_EXPORT MeshCircleIntersect {
  public:
    // The three are held by reference: keep them alive and unchanged (the octree and its triangle
    // lists matching the mesh) while the object is used. A crossing counts as lying on a triangle
    // when its projection onto the triangle is within `tolerance` of it.
    MeshCircleIntersect(CompactMesh const& mesh, Octree const& octree, OctreeTris const& octreeTris, double tolerance);
    // A non-owning alias sharing o's scratch: it must not outlive o, and the two must not query at
    // the same time.
    MeshCircleIntersect(MeshCircleIntersect const& o);
    MeshCircleIntersect& operator=(MeshCircleIntersect const&) = delete;
    ~MeshCircleIntersect();

    // Appends to `out` (not cleared) the points where the circle of the given radius about the
    // plane's point, in that plane, crosses a triangle, in the order found. The circle is covered
    // by twelve boxes (cubes over its chords); each triangle is examined once per query. A point on
    // an edge shared by two triangles may be reported by both.
    void operator()(vxLinear::Plane const& circle, double radius, vx::vector<vxLinear::Point>& out);

  private:
    CircleIntersectImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
