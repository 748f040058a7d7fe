#pragma once
// Cutting a half-edge mesh open along a curve network.
//
// meshCut inserts every point of the network's curves into the mesh as a vertex (splitting the
// edges and faces they lie on), disconnects the faces on the two sides of each curve so that the
// curves become mesh boundary, triangulates the faces the insertions left with more than three
// corners, and conditions the triangles along the new boundary: edge swaps towards better angles
// and removal of vertices that only make slivers.

#include "bedrock/Signals.h"
#include "formwork/editing/MeshCurveTopology.h"
#include "lattix/TopoMesh.h"
#include "lattix/TopoMeshCoord.h"

namespace vxGeom {

// The outcome of a cut: success, or why and where the curves cannot be cut. The problem point is
// a face coordinate for the half-edge cut (TopoMeshCutResult) and a position for the compact cut
// (CompactMeshCutResult, CompactMeshCut.h); it is the origin of its type where none is given.
struct MeshCutStatus {
    enum Status : int {
        // The mesh is cut.
        eSuccess = 0,
        // An intersection point of degree below 2 lies inside a face (a curve ends in the middle
        // of a face); the problem point is that point. The mesh is untouched.
        eDanglingEnd = 1,
        // Nothing to cut: no curve, or a curve of fewer than 2 points (for the compact cut also a
        // location off the selected region: the problem point is that location's position). The
        // mesh is untouched.
        eNothingToCut = 2,
        // A curve piece between two consecutive intersection points lies inside one face; the
        // problem point is that face's centre (weights 1/3). The mesh is untouched.
        eInsideFace = 3,
        // Compact cut only: no intersection point remains once dangling pieces are trimmed. The
        // mesh is untouched.
        eNoIntersection = 4,
        // The cut ran but is incomplete: two consecutive curve points have no edge between them
        // after the insertions, or a curve edge could not be opened; the problem point is at the
        // first such place. A half-edge mesh is cut as far as it could be, every face a
        // triangle; a compact mesh is untouched.
        eNotOpened = 5,
    };
};

template <class Problem> class MeshCutResult : public MeshCutStatus {
  public:
    MeshCutResult() = default;
    explicit operator bool() const { return m_status == eSuccess; }
    Status getStatus() const { return m_status; }
    Problem const& getProblemPoint() const { return m_problem; }
    void setError(Status status) {
        m_status = status;
        m_problem = Problem();
    }
    void setError(Status status, Problem const& where) {
        m_status = status;
        m_problem = where;
    }

  private:
    Status m_status = eSuccess;
    Problem m_problem;
};

class TopoMeshCutResult : public MeshCutResult<TopoMeshCoord> {
  public:
    using MeshCutResult::setError;
    // The face's centre: weights 1/3 each.
    void setError(Status status, TopoMeshFace face) {
        setError(status, TopoMeshCoord(face, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0));
    }
};

// Cuts `mesh` along the curves of `network` (built over this mesh; a network is cut once: its
// curve points are replaced in place by points at the new vertices). `vertexRemoved`, when given,
// is raised with every vertex the conditioning deletes, before it is freed.
//
// The checks come first and change nothing: status 2 for an empty curve list or a curve of
// fewer than 2 points, then 1 for a dangling end inside a face, then 3 for a piece inside one
// face. Otherwise the cut runs to the end and reports 0, or 5 when some part of the network
// could not be cut (see TopoMeshCutResult). One change notice follows a cut that ran.
//
// Prints "meshCut:  curves(%d) IPoints(%d) faces(%d)\n" before, and "  after: faces(%d)  %g s\n"
// after a cut that passed the first check.
GL_EXPORT TopoMeshCutResult meshCut(TopoMesh& mesh, MeshCurveTopology& network,
                                    vxRTB::SignalArg<TopoMeshVertex>* vertexRemoved);

} // namespace vxGeom
