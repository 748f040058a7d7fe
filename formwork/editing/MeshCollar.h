#pragma once
// Frames along a line on an indexed triangle mesh, for building a collar (a strip of geometry that
// follows the line): along a curve lying on the mesh, or along a stretch of one boundary loop.
//
// Each sample is a position, a unit normal pointing into the surface, a unit side direction across
// the line and a curvature value. Every query works on a half-edge copy of the region around the
// line (MeshConvertRep: the triangles with two marked corners, grown by two rings of triangles
// sharing a vertex) and frees it at the end; the mesh is never changed. Queries keep no state, so
// two collars may run at once on a mesh that nobody changes.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"
#include "lattix/MeshCurve.h"
#include "lattix/MeshSequence.h"

namespace vxGeom {

class MeshCollarImpl;

class GL_EXPORT MeshCollar {
  public:
    struct GL_EXPORT Params {
        // Boundary form only: fill each sample's curvature from a cross-section of the surface.
        bool computeCurvature = false;
        // Boundary form only: resample the stretch into as many intervals as it has points ...
        bool useInputCount = true;
        // ... or into this many (nothing is resampled when it is 0 or less).
        std::int32_t numPoints = 0;
        // Boundary form only (radians): the boundary turns at a vertex when its incoming and
        // outgoing directions differ by more than this angle; a sample on an edge then takes the
        // edge's own side at that end instead of the vertex's blended one.
        double cornerAngle = M_PI / 18.0;
    };

    struct Point {
        vxLinear::Point position;
        vxLinear::Vector normal;
        vxLinear::Vector side;
        double curvature = 0.0;
    };

    // The mesh, its vertex-to-triangle table and its boundary loops are referenced: they must
    // outlive the collar and describe the mesh as it is when a query runs.
    MeshCollar(CompactMesh const& mesh, MeshAdjTris const& adjacency, MeshBoundaries const& boundaries);
    // Shares the other collar's references (a light handle that must not outlive it).
    MeshCollar(MeshCollar const& other);
    MeshCollar& operator=(MeshCollar const&) = delete;
    ~MeshCollar();

    // Curve form: one frame per curve point, appended to `out`. Each point's normal is the
    // reversed mean of the face normals around the corners of its triangle (area weighted); its
    // tangent runs to the next point (for the first) or from the previous one; side = unit(tangent
    // x normal). A curve of fewer than two points (no tangent), or with a location off the mesh,
    // gives nothing. `params` is not consulted.
    void getPoints(Params const& params, MeshCurve const& curve, vx::vector<Point>& out) const;
    // The same along the part of the curve between a and b (in either order): each end is placed
    // on its nearest curve segment and the curve is trimmed there. Ends at the same position give
    // nothing.
    void getPoints(MeshCoord const& a, MeshCoord const& b, Params const& params, MeshCurve const& curve,
                   vx::vector<Point>& out) const;

    // Boundary form: the frames along boundary loop `loop` from a to b, walking along the loop
    // (forward = the loop's own order) or against it; `out` is cleared first. a and b lie at loop
    // vertices or on boundary edges of that loop. The stretch is resampled as Params says (its
    // first sample a, its last b). Sides point into the surface, across the boundary, blended
    // between the edges at a vertex; normals are the surface normal there, reversed and made
    // orthogonal to the side. With computeCurvature, each sample's curvature is that of the
    // surface's cross-section through it across the boundary: the curvature of the circle through
    // the sample and the middle and farthest of the section's points on the faces near it (0 with
    // fewer than three distinct points), logged on the debug channel as "curvature: %f\n". An end
    // off the loop, ends on different loops (the walk gives up after the loop's length) or a and b
    // at the same vertex give nothing.
    void getPoints(MeshCoord const& a, MeshCoord const& b, Params const& params, int loop, bool forward,
                   vx::vector<Point>& out) const;

    // The length of the boundary stretch from a to b as above, before resampling; 0 when there is
    // none.
    double getDistance(MeshCoord const& a, MeshCoord const& b, int loop, bool forward) const;

  private:
    MeshCollarImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
