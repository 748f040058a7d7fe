#pragma once
// Cutting one face along the pieces of feature curves that run through it.
//
// The walks over a curve end with, for every face the curve crosses, a list of FaceSegment
// records: pieces of curves inside the face with the corner where each enters (start) and leaves
// (end). A single complete piece becomes a chain of new edges from start to end through new
// vertices placed along the curve (cutFaceAlongSegment); several pieces in one face become
// straight chords between their corners, joined at their crossings (cutFaceAlongSegments). Every
// new vertex gets origin records interpolated from the curve's points (while the origin switch is
// on). The functions return the edges that lie on each piece; the extensions that join a dangling
// curve end to a face corner are not among them.
//
// Nothing is reported: a split or chord the mesh refuses ends that part of the cut silently, and
// a face left uncut leaves a gap in the curve's edges.

#include "CurveInsertion.h"
#include "FeatureCurvePoints.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace cc {

// The settings of a cut.
struct CCParameter {
    // Non-zero: the curve inside a face is resampled every `spacing`. 0: only the curve's
    // crossings of the face boundary (and its dangling ends) become vertices.
    int resample = 0;
    // The resampling distance. A value below 1e-5 (or not a finite number) switches resampling
    // off like resample = 0.
    double spacing = 0.0;
    // True: the mesh is cut open along the curve's edges afterwards (tess::splitEdges) and the
    // edges along the two sides of the opening are reported instead.
    bool openCut = false;
};

// The piece of one curve inside one face.
struct FaceSegment {
    // The curve's points (not owned).
    CurvePoints const* curve = nullptr;
    // The corner where the piece enters; null when it has none.
    vxGeom::TopoMeshVertex start;
    // The corner where it leaves; null when it has none.
    vxGeom::TopoMeshVertex end;
    // The indices in curve of the points inside the face, in curve order (on a closed curve they
    // may run over the last point into the first).
    vx::vector<int> pointIndices;
    // 1 when the curve begins inside the face and start is a corner chosen for it, else 0.
    int startExtended = 0;
    // 1 when the curve ends inside the face and end is a corner chosen for it, else 0 or -1.
    int endExtended = 0;
    // The curve's closed flag.
    bool closed = false;
    // True for the first piece recorded for its curve.
    bool firstPiece = false;

    bool complete() const { return start && end; }
};

// Cuts face along its first piece (the others are ignored) and appends the edges that lie on the
// piece to out. Without resampling only the piece's dangling ends become vertices; with it, new
// vertices are placed along the curve every spacing (about). A piece whose start and end are
// joined by an edge already and whose points (if any) lie on that edge (within 1e-4 of its length)
// is that edge: nothing is added.
void cutFaceAlongSegment(vxGeom::TopoMesh* mesh, CCParameter parameter, vxGeom::TopoMeshFace face,
                         vx::vector<FaceSegment> const& pieces, vx::list<vxGeom::TopoMeshEdge>& out);

// Cuts face along all its pieces as straight chords between their corners, joined at their
// crossings; up to three pieces (four or more leave the face uncut). outPerPiece must hold one list
// per piece; each receives the edges of its piece.
void cutFaceAlongSegments(vxGeom::TopoMesh* mesh, CCParameter parameter, vxGeom::TopoMeshFace face,
                          vx::vector<FaceSegment> const& pieces,
                          vx::vector<vx::list<vxGeom::TopoMeshEdge>>& outPerPiece);

// Places positions every spacing (about) along the path from start through the points X (the
// curve's points at pointIndices) to end, and appends them to N with their curve parameters to T.
// A curve parameter k stands for point k of the curve, k + f for the fraction f of the segment
// from point k to the next one in pointIndices, and a value between first index - 1 and the first
// index for the stretch from start to the first point. keepFirst and keepLast place the first and
// last point exactly and give their places in N in firstIndex and lastIndex. The number of parts
// is capped at kMaxResampleParts (logged).
void resampleFacePath(vxGeom::TopoMeshVertex start, CurvePoints const& curve, vx::vector<int> const& pointIndices,
                      vx::vector<vxLinear::Point> const& X, vxGeom::TopoMeshVertex end, float spacing,
                      bool keepFirst, bool keepLast, int& firstIndex, int& lastIndex,
                      vx::vector<vxLinear::Point>& N, vx::vector<double>& T);

// The most parts one piece is resampled into.
inline constexpr int kMaxResampleParts = 4096;

// Gives the new vertex w, placed at curve parameter t on the piece (pointIndices between start and
// end), origin records interpolated from the curve points or the end vertices around it.
void setCutVertexOrigin(CurvePoints const& curve, vxGeom::TopoMeshVertex start, vx::vector<int> const& pointIndices,
                        vxGeom::TopoMeshVertex end, double t, vxGeom::TopoMeshVertex w);
// The same for a piece whose indices run over the end of a closed curve into its start.
void setCutVertexOriginWrapped(CurvePoints const& curve, vxGeom::TopoMeshVertex start,
                               vx::vector<int> const& pointIndices, vxGeom::TopoMeshVertex end, double t,
                               vxGeom::TopoMeshVertex w);

} // namespace cc
