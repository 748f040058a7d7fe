#pragma once
// The feature cutting stage: the first stage of the pipeline cuts the host's feature curves into
// the freshly built working mesh, so that every later stage finds them as chains of mesh edges.
//
// It numbers the faces of the working mesh (the host's face indices name this order), marks every
// existing edge as not swappable, turns the points of each host curve into cc::TopoPoints, drops
// curves that run almost entirely along the mesh boundary, and cuts the rest with
// cc::cutMeshUsingCurves; each cut edge carries its curve's type.
//
// How a host point is read depends on the mesh:
// - all triangles: (a, b) are the weights of corners 1 and 2 (corner 0 gets 1 - a - b);
// - all quads: (a, b) is the quad coordinate (corner 0 at (0, 0), corner 2 at (1, 1));
// - mixed: on a triangle as above; on a quad the quad is split along its diagonal from corner 0 to
//   corner 2 (once), `second` names the half (0: corners 0, 1, 2; 1: corners 0, 2, 3) and (a, b)
//   are the weights of the half's corners 1 and 2; the point is placed at the host's position.
//   Points on faces of more than four corners are skipped.
// A point whose face index names no face of the mesh (0xFFFFFFFF for a point the host never set),
// whose half index is above 1, or whose numbers are not finite is skipped, and a line says so.

#include "FeatureCurvePoints.h"
#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

struct FeatureCurvePoint;
namespace Gridlane {
class Parameters;
}

// Phase 1. diagonal is the diagonal of the input's bounding box; the only parameter read is
// edgeLengthRatio (the resampling distance along the curves is 0.8 x diagonal x edgeLengthRatio;
// a distance that is not positive and finite cuts without resampling). The stage cannot fail as a
// whole; what it skips it logs.
GL_EXPORT void cutFeatureCurves(vxGeom::TopoMesh* mesh, vx::vector<vx::vector<FeatureCurvePoint>> const& curves,
                                vx::vector<bool> const& curveClosed, vx::vector<int> const& curveTypes,
                                float diagonal, Gridlane::Parameters const* parameters);

// ---- the conversion step, used inside the engine

// The host's curves as points on the working mesh, ready for the cut, with the closed flag and
// type of each. Owns its points.
struct FeatureCurveConversion {
    vx::list<vx::list<cc::TopoPoint*>> curves;
    vx::vector<bool> closed;
    vx::vector<int> types;

    FeatureCurveConversion() = default;
    ~FeatureCurveConversion();
    FeatureCurveConversion(FeatureCurveConversion const&) = delete;
    FeatureCurveConversion& operator=(FeatureCurveConversion const&) = delete;
};

// Converts the host's curves (faces: the faces of the mesh in mesh order, which the host's face
// indices name). Curves of fewer than two points are left out, and on an all-triangle or all-quad
// mesh so are curves with more than 90% of their points on the boundary. On a mixed mesh the quads
// that hold curve points are split along their diagonal from corner 0 to corner 2.
void convertFeatureCurves(vxGeom::TopoMesh* mesh, vx::vector<vxGeom::TopoMeshFace> const& faces,
                          vx::vector<vx::vector<FeatureCurvePoint>> const& curves, vx::vector<bool> const& curveClosed,
                          vx::vector<int> const& curveTypes, FeatureCurveConversion& out);
