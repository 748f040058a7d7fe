#pragma once
// Smoothing the selected vertices of an indexed triangle mesh (one Laplacian step, or bilateral
// filtering along the normals, which removes noise and keeps sharp features), and splitting a
// mesh into pieces of bounded vertex count.

#include "bedrock/Containers.h"
#include "bedrock/Progress.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"

namespace vxGeom {

// Moves every selected vertex to the mean of its neighbours in `adjacency` (summed in single
// precision in adjacency order); a vertex without neighbours stays. All new positions are
// computed from the old ones and written at the end, then one positions notice follows (also
// when nothing is selected). The progress object is asked for a cancel and updated before every
// 1000th selected vertex; a cancel writes nothing, sends nothing and answers false.
GL_EXPORT bool meshSmoothLaplacian(CompactMesh& mesh, MeshAdjVertices const& adjacency, vxUtil::Progress& progress);

// Moves every selected vertex v along its stored normal n by H / W, where over the vertices u
// joined to v through vertices within distance sigma of v (v itself excluded), with d their
// distance to v and h their signed height above v's tangent plane, W = sum of
// exp(-d^2 / (2 sigma^2)) exp(-h^2 / (2 var)) and H the same sum weighted by h (var: the heights'
// variance). A vertex keeps its place with no such neighbour, a variance or W below
// vxLinear::epsilonTol. Refuses (false, nothing changed or sent) a mesh without normals; an empty
// mesh is a no-op that answers true. Progress, cancel and notice as for the Laplacian.
GL_EXPORT bool meshSmoothBilateral(CompactMesh& mesh, MeshAdjVertices const& adjacency, double sigma,
                                   vxUtil::Progress& progress);

// Cuts the mesh into pieces of fewer than `size` vertices each (MeshPartition), one new mesh per
// piece with all per-vertex data (meshExtract), appended to the cleared `pieces` (the caller owns
// them). A mesh that fits one piece gives no piece. Logs "meshSplit: s\n" when it split. Refuses
// (false, `pieces` left empty) a size of 3 or less, which leaves no room for a triangle.
GL_EXPORT bool meshSplit(CompactMesh const& mesh, int size, vx::vector<CompactMesh*>& pieces);

} // namespace vxGeom
