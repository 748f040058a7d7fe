#pragma once
// Discrete curvature per vertex: mean, Gaussian or one of the two principal curvatures, estimated
// with cotangent weights and mixed (Voronoi) areas at interior vertices and carried to boundary
// vertices by averaging over neighbours. Runs in three phases on the shared thread pool:
// cotangents per triangle, interior vertices, boundary vertices.

#include "bedrock/Matrix.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"

namespace vxGeom {

enum MeshCurvature {
    MeshCurvatureMean = 0,
    MeshCurvatureGaussian = 1,
    // The principal curvature of smaller magnitude.
    MeshCurvatureMinPrincipal = 2,
    // The principal curvature of larger magnitude.
    MeshCurvatureMaxPrincipal = 3,
};

// Fills out[0 .. vertex count - 1] with the curvature of the given kind (any other kind gives 0
// everywhere) of the mesh placed by `transform`. Both adjacencies must describe the mesh.
//
// A vertex is interior when its neighbour count equals its triangle count (a closed fan); it gets
// its value from its fan (0 with fewer than two neighbours or a fan of no area). Mean curvature is
// signed by the vertex normal (positive where the surface bends away from the normal side, so a
// convex region with outward normals is positive); a mesh without normals is signed by its
// triangles' winding. Triangles of no area add nothing. Boundary vertices: first, those whose
// neighbour count is not 2 take the mean of their interior neighbours; then those with at most 2
// neighbours take the mean of their neighbours that have more than 2 (0 when there are none).
// Logs "meshCurvature:  vertices %d  triangles %d\n" and the time of each phase.
GL_EXPORT void meshCurvature(CompactMesh const& mesh, MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices,
                             vxLinear::AffineMatrixFlt const& transform, MeshCurvature kind, float* out);

} // namespace vxGeom
