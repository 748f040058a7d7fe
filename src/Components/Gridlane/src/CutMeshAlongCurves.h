#pragma once
// Cutting the working mesh along curves given as point sequences, so that every curve becomes a
// chain of mesh edges.
//
// cc::cutMeshUsingCurves takes all curves of a run and sorts them into isolated curves, which
// share no face with another curve, and crossing curves. Each isolated curve is walked face by
// face (cc::cutMeshAlongIsolatedCurve): the piece of the curve inside every face it crosses is
// recorded, then every face is cut along its pieces. Crossing curves first get a mesh vertex
// wherever they pass from one face to another next to a face two curves share; their stretches
// outside shared faces are then cut like isolated curves, and each shared face is cut along all
// the pieces that cross it at once. Every cut edge receives its curve's type, and every vertex
// created on the way receives origin records (while the origin switch is on).
//
// Nothing is reported: pieces that cannot be placed (no entry or exit vertex, a gap between
// consecutive points, a vertex point followed by a point not next to it) are left out, and the
// curve has a gap in its cut there. No state is kept between calls.

#include "CurvePieceCutting.h"
#include "FeatureCurvePoints.h"
#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

namespace cc {

// Cuts all curves into the mesh and appends the cut edges to cutEdges; every cut edge gets its
// curve's type (setEdgeCurveType). closed and curveTypes run parallel to curves (missing entries
// count as open, type 0). The points stay the caller's; points this function inserts into the
// lists (where crossing curves pass between faces) become the caller's too.
GL_EXPORT void cutMeshUsingCurves(vxGeom::TopoMesh* mesh, vx::list<vx::list<TopoPoint*>>& curves,
                                  vx::vector<bool>& closed, vx::vector<int>& curveTypes, CCParameter parameter,
                                  vx::list<vxGeom::TopoMeshEdge>& cutEdges);

// Cuts one curve (points of type ptVertex and ptFace) into the mesh and appends the cut edges to
// cutEdges, without curve types. Does nothing for a null mesh or fewer than 2 points.
GL_EXPORT void cutMeshAlongIsolatedCurve(vxGeom::TopoMesh* mesh, vx::vector<TopoPoint>& points, bool closed,
                                         CCParameter parameter, vx::list<vxGeom::TopoMeshEdge>& cutEdges);

// Checks a curve before cutting: every pair of consecutive face points in different faces whose
// faces have no corner in common is a gap; the earlier point of each gap is put into gaps (which is
// cleared first). True when there is no gap.
GL_EXPORT bool checkContinuity(vx::list<TopoPoint*>& curve, vx::list<TopoPoint*>& gaps);

// ---- the steps, used inside the engine

// A flag per curve: true for a curve that shares no face with another curve (curves that meet only
// at mesh vertices are isolated).
void markIsolatedCurves(vx::list<vx::list<TopoPoint*>> const& curves, vx::vector<bool>& isolated);

// For every face that holds face points of the curves: the curves (indices into curves) in order of
// first appearance. faces lists the faces in order of first appearance.
struct CurvesByFace {
    vx::vector<vxGeom::TopoMeshFace> faces;
    vx::hash_map<vxGeom::TopoMeshFace, vx::vector<int>> curves;
    bool isShared(vxGeom::TopoMeshFace f) const {
        auto it = curves.find(f);
        return it != curves.end() && it->second.size() >= 2;
    }
};
void groupCurvesByFace(vx::vector<vx::list<TopoPoint*>*> const& curves, CurvesByFace& groups);

// Cuts the crossing curves (see cutMeshUsingCurves) and appends their edges, with their types.
void cutCrossingCurves(vxGeom::TopoMesh* mesh, vx::vector<vx::list<TopoPoint*>*> const& curves,
                       vx::vector<bool> const& closed, vx::vector<int> const& curveTypes, CCParameter parameter,
                       vx::list<vxGeom::TopoMeshEdge>& cutEdges);

} // namespace cc
