#pragma once
// Small per-vertex utilities: barycentric interpolation of per-vertex values, per-vertex boxes of
// the triangle ring, normalisation of normal vectors on the shared pool, and an orthographic
// projection of all vertices to 2D.

#include <memory>

#include "bedrock/Matrix.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshAttributes.h"

namespace vxGeom {

// Element j of `destination` = (1 - u - v) element i0 + u element i1 + v element i2 of `source`,
// component by component (as many components as both have). Returns false, writing nothing, when
// an element index is out of range.
GL_EXPORT bool meshInterpolate(MeshAttributes const& source, int i0, int i1, int i2, float u, float v,
                               MeshAttributes& destination, int j);
// The texture coordinate at weights (u, v) on `triangle`: (1 - u - v) uv(corner 0) + u uv(corner 1)
// + v uv(corner 2); (0, 0) when the mesh has no texture coordinates or the triangle or a corner is
// out of range.
GL_EXPORT void meshInterpolate(CompactMesh const& mesh, int triangle, float u, float v, MeshUV& uv);

// boxes[i] (one per vertex of the mesh) = the box of every corner of every triangle around vertex
// i; the empty box for a vertex without triangles. The adjacency must describe the mesh.
GL_EXPORT void meshComputeNeighbourBBoxes(CompactMesh const& mesh, MeshAdjTris const& adjacency, BoundingBox* boxes);

// Normalises n float triples in place on the shared pool: a triple whose squared length is not
// above vxLinear::epsilon2Tol becomes (0, 0, 1).
GL_EXPORT void meshNormalize(float* xyz, int n);
// The same on the mesh's normals, then a notice of type 2 (normals modified); nothing without
// normals.
GL_EXPORT void meshNormalize(PointMesh& mesh);

// Two floats per vertex: the first two coordinates of each vertex transformed by `transform`.
// Logs "meshOrthoProj: vertices %d: %f s\n".
GL_EXPORT std::unique_ptr<float[]> meshOrthoProj(CompactMesh const& mesh, vxLinear::AffineMatrixFlt const& transform);

} // namespace vxGeom
