#pragma once
// The geometric and topological steps that place a feature curve on the working mesh: the crossing
// of two segments in space, splitting an edge at a point while giving the new vertex its origin
// records, finding the vertex where a curve leaves a face, choosing a corner for a curve that
// begins or ends inside a face, snapping a curve end to the mesh boundary, and the vertex where a
// closed curve closes.
//
// Curves are vectors of cc::TopoPoint; the face of a point is its quad face when set, else its
// triangle face. New vertices get origin records interpolated from the ends of the edge they split
// (while the origin switch is on).

#include "FeatureCurvePoints.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace cc {

using CurvePoints = vx::vector<TopoPoint>;

// ---- segment crossing

// Whether the segments p1-p2 and q1-q2 cross. The four points are scaled into a unit box about
// their middle, each segment is lengthened by epsilonTol at both ends, and the two infinite lines
// are met (within perpendicular2Tol). When they meet, s and t are the parameters of the meeting
// point on the lengthened segments (always written then); the result is true when both lie
// strictly inside (0, 1), and crossing is then the meeting point in the original coordinates.
// When the lines do not meet (or all four points coincide), false with s and t untouched.
bool intersectSegments3d(vxLinear::Point const& p1, vxLinear::Point const& p2, vxLinear::Point const& q1,
                         vxLinear::Point const& q2, vxLinear::Point& crossing, double& s, double& t);
// intersectSegments3d without the parameters.
bool segmentsCross(vxLinear::Point const& p1, vxLinear::Point const& p2, vxLinear::Point const& q1,
                   vxLinear::Point const& q2, vxLinear::Point& crossing);

// ---- edge splitting (each returns the new vertex, null when no split happens)

// Splits h at x and gives the new vertex origin records between h's two ends (read before the
// split).
vxGeom::TopoMeshVertex splitEdgeWithOrigin(vxGeom::TopoMesh* mesh, vxGeom::TopoMeshEdge h, vxLinear::Point const& x);
// Splits h where the segment c-d crosses it (intersectParameter); the caller makes sure the
// crossing lies on the edge.
vxGeom::TopoMeshVertex splitEdgeAtCrossing(vxGeom::TopoMesh* mesh, vxGeom::TopoMeshEdge h, vxLinear::Point const& c,
                                           vxLinear::Point const& d);
// Splits h at the foot of x when the foot lies strictly between h's ends; null otherwise.
vxGeom::TopoMeshVertex splitEdgeAtProjection(vxGeom::TopoMesh* mesh, vxGeom::TopoMeshEdge h, vxLinear::Point const& x);
// Splits h = A->B at positions[from], ..., positions[count - 1] in turn (positions in order from A
// to B) and appends the half-edges of the resulting chain from A to B to chain. With setOrigin
// each new vertex gets origin records between A and B. A refused split ends the chain there.
void subdivideEdgeChain(vxGeom::TopoMesh* mesh, vxGeom::TopoMeshEdge h, vx::vector<vxLinear::Point> const& positions,
                        int from, int count, bool setOrigin, vx::vector<vxGeom::TopoMeshEdge>& chain);

// ---- walking a curve (points[0 .. n - 1])

// The vertex where the curve leaves the face of point c, and in next the index of the first point
// after the run of points in that face. The exit is found on the sides the face shares with the
// next point's face (an end within 1e-6 of the crossing, or a new vertex where the curve crosses),
// or is the vertex the two faces share, or the next point's vertex when it is a corner of the
// face. Null when the run reaches the end of the curve or no exit is found.
vxGeom::TopoMeshVertex findRunExit(vxGeom::TopoMesh* mesh, CurvePoints const& points, int n, int c, int& next);
// The first index at or after from whose point lies in q: a face point on q, or a vertex point at
// a corner of q. -1 when there is none.
int nextPointInFace(CurvePoints const& points, int from, vxGeom::TopoMeshFace q);
// A corner for a curve that begins inside the face of point i and leaves it at e: in a quad the
// corner opposite e, otherwise the nearer to point i of the two corners two and three steps after
// e (in a triangle the second is e itself, which makes the caller drop the piece).
vxGeom::TopoMeshVertex startCornerForExit(CurvePoints const& points, int i, vxGeom::TopoMeshVertex e);
// A corner for a curve that ends inside a face after entering it at r (see the definition).
vxGeom::TopoMeshVertex endCornerForEntry(CurvePoints const& points, int i, vxGeom::TopoMeshVertex r);
// The vertex where a curve end at x inside f meets the mesh boundary: the foot of x on f's first
// boundary side (split there), else that side's nearer end, else f's first boundary corner; null
// for a face that touches no boundary.
vxGeom::TopoMeshVertex snapToFaceBoundary(vxGeom::TopoMesh* mesh, vxGeom::TopoMeshFace f, vxLinear::Point const& x);
// For a closed curve: the vertex where its end meets its start, and in tailStart the index after
// which the curve's tail runs back into its start (-1 when there is none). Null for an open curve.
vxGeom::TopoMeshVertex closingVertex(vxGeom::TopoMesh* mesh, CurvePoints const& points, int n, bool closed,
                                     int& tailStart);

// ---- small predicates
inline bool nearZero(double x) { return x < 1e-6 && x > -1e-6; }
inline bool nearZeroOrOne(double t) { return nearZero(t) || nearZero(t - 1.0); }
// The index of f in faces, or faces.size() when it is not there.
int faceIndexIn(vx::vector<vxGeom::TopoMeshFace> const& faces, vxGeom::TopoMeshFace f);
inline bool containsFace(vx::vector<vxGeom::TopoMeshFace> const& faces, vxGeom::TopoMeshFace f) {
    return faceIndexIn(faces, f) < static_cast<int>(faces.size());
}

// Whether point p is a face point on face f.
inline bool isFacePointIn(TopoPoint const& p, vxGeom::TopoMeshFace f) {
    return p.type() == TopoPoint::ptFace && p.face() == f;
}

} // namespace cc
