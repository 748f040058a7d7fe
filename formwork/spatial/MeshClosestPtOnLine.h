#pragma once
// The point nearest to a query point on a network of lines that run along mesh edges (given as
// vertex sequences), returned as a location on the mesh.
//
// Construction cuts out the band of the mesh's triangles that have at least two line vertices and
// indexes it with an octree; a query finds the band's closest point q, then examines the line
// edges of the band triangles in the box of the query point and q grown by half its diagonal (for
// a query point on the band, the box around it grown by the longest edge of its band triangle).

#include "bedrock/Linear.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"
#include "lattix/MeshSequence.h"

namespace vxGeom {

class MeshClosestPtOnLineImpl;

class GL_EXPORT MeshClosestPtOnLine {
  public:
    // Each sequence of `lines` is one open line of mesh vertex indices (consecutive indices are
    // its segments; a line of one vertex has none; indices outside the mesh are ignored). The
    // mesh and its adjacency are held by reference: keep them alive and unchanged.
    MeshClosestPtOnLine(CompactMesh const& mesh, MeshAdjTris const& adjacency, MeshSequence const& lines);
    // A non-owning alias of o's implementation (queries change nothing in it): it must not
    // outlive o.
    MeshClosestPtOnLine(MeshClosestPtOnLine const& o);
    MeshClosestPtOnLine& operator=(MeshClosestPtOnLine const&) = delete;
    ~MeshClosestPtOnLine();

    // The nearest point of the lines to p, as a coordinate on a mesh triangle that has the segment
    // as an edge (weights on the segment's two corners). The invalid coordinate (triangle -1) when
    // no line edge is found: no line has a segment on a triangle, or none lies near p's nearest
    // point on the band. Several queries may run at once.
    MeshCoord operator()(vxLinear::Point const& p) const;

  private:
    MeshClosestPtOnLineImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
