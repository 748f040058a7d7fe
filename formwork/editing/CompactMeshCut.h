#pragma once
// Cutting an indexed triangle mesh along curves given as surface locations.

#include <deque>

#include "bedrock/Linear.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"

namespace vxGeom {

// The outcome of cutting a compact mesh: success, or why the curves cannot be cut and where.
class GL_EXPORT CompactMeshCutResult {
  public:
    enum Status : int {
        // The mesh is cut.
        eSuccess = 0,
        // A curve ends inside a face; the problem point is that end's position.
        eDanglingEnd = 1,
        // Nothing to cut: after conversion some curve has fewer than 2 points, or a location lies
        // on a triangle outside the selected region (or on no triangle of the mesh; the problem
        // point is then the location's position, the origin when it names no triangle).
        eNothingToCut = 2,
        // A curve piece between two consecutive intersection points lies inside one face; the
        // problem point is that face's centre.
        eInsideFace = 3,
        // No intersection point remains once dangling pieces are trimmed.
        eNoIntersection = 4,
        // Part of the network could not be cut (two consecutive curve points without an edge
        // between them, or an edge that could not be opened); the problem point is there.
        eNotOpened = 5,
    };

    CompactMeshCutResult() = default;
    explicit operator bool() const { return m_status == eSuccess; }
    Status getStatus() const { return m_status; }
    vxLinear::Point const& getProblemPoint() const { return m_problem; }
    void setError(Status status) {
        m_status = status;
        m_problem = vxLinear::Point();
    }
    void setError(Status status, vxLinear::Point const& where) {
        m_status = status;
        m_problem = where;
    }

  private:
    Status m_status = eSuccess;
    vxLinear::Point m_problem;
};

// Cuts the selected region of `mesh` (selected triangles and selected vertices; every corner of
// a selected triangle must be selected) along the curves, each a sequence of locations on
// selected triangles. The region is converted to a half-edge mesh (MeshModifyRep), each sequence
// becomes curves (split where consecutive locations share no face), open ends inside a face are
// extended to its edge, the network is built with `tolerance` (a length) and trimmed of dangling
// pieces, then cut (meshCut on the half-edge mesh) and, on success only, merged back: the cut
// region's triangles replace the selected ones, seam vertices are appended as copies (keeping
// their per-vertex data), the selection is cleared and the mesh announces the change.
//
// Every failure leaves the mesh and its selection as they were. `adjacency` is the mesh's
// vertex-to-triangle table.
GL_EXPORT CompactMeshCutResult meshCut(CompactMesh& mesh, MeshAdjTris const& adjacency,
                                       std::deque<std::deque<MeshCoord>> const& curves, double tolerance);

} // namespace vxGeom
