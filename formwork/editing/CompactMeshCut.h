#pragma once
// Cutting an indexed triangle mesh along curves given as surface locations.

#include <deque>

#include "bedrock/Linear.h"
#include "formwork/editing/MeshCut.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"

namespace vxGeom {

// The outcome of cutting a compact mesh: success, or why the curves cannot be cut and where
// (a position on the surface; see MeshCutResult).
class CompactMeshCutResult : public MeshCutResult<vxLinear::Point> {};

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
