#pragma once
// Small operations on triangles of packed vertex and index arrays: bounding boxes, the closest
// point on a triangle and a triangle's normal; on a compact mesh: its unique edges, the fan
// triangulation of its polygons and its cover by triangle strips.

#include <memory>

#include "bedrock/Linear.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"
#include "lattix/MeshTypes.h"
#include "lattix/Remap.h"

namespace vxGeom {

// Sets box to the box of the triangle's three corners (single precision).
GL_EXPORT void meshTriBoundingBox(MeshVertex const* vertices, MeshTriangle const& triangle, BoundingBox& box);
// Boxes of triangles 0 .. n - 1 into out[0 .. n - 1]; logs "meshTriBoundingBoxes: %d triangles, %f s\n".
GL_EXPORT void meshTriBoundingBoxes(MeshVertex const* vertices, MeshTriangle const* triangles, int n, BoundingBox* out);

// The coordinate of the point of triangle `triangle` nearest to p (vertices: three floats per
// vertex, triangles: three ints per triangle); the invalid coordinate (triangle -1) when the
// projection fails (a coordinate that is not finite).
GL_EXPORT MeshCoord meshTriClosestPt(float const* vertices, int const* triangles, int triangle, vxLinear::Point const& p);

// The unit normal of the triangle whose three vertex indices `corners` points to, by triNormal on
// the corners widened to double; (0, 0, 1) for a degenerate triangle.
GL_EXPORT vxLinear::Normal meshTriNormal(float const* vertices, int const* corners);

// The unique edges of all triangles: `pairs` receives 6 ints per triangle, of which the first
// 2 * count hold the distinct edges as (smaller, larger) index pairs, ascending by first then
// second index. No triangles: count 0 and a null array.
GL_EXPORT void meshTrianglesAsLines(CompactMesh const& mesh, int& count, std::unique_ptr<int[]>& pairs);

// Fan triangulation of the mesh's polygons: polygon (c0 .. ck-1) with k >= 3 gives (c0, cj, cj+1)
// for j = 1 .. k - 2, in polygon order; smaller polygons give nothing. Nothing happens when the mesh
// already has triangles or has no polygons. With `polygonOfTriangle`, entry t (one per new
// triangle) is the polygon triangle t came from.
GL_EXPORT void meshTriangulate(CompactMesh& mesh);
GL_EXPORT void meshTriangulate(CompactMesh& mesh, Remap& polygonOfTriangle);

// Covers the triangles of a mesh with triangle strips (triangle i of a strip is (p_i, p_i+1,
// p_i+2) for even i and (p_i+1, p_i, p_i+2) for odd i, so every strip triangle keeps the winding of
// the mesh triangle it stands for). The mesh and the adjacency are referenced and must outlive the
// object; the adjacency must describe the mesh.
class GL_EXPORT MeshTriStrip {
  public:
    MeshTriStrip(CompactMesh& mesh, MeshAdjTris const& adjacency);
    ~MeshTriStrip();
    MeshTriStrip(MeshTriStrip const&) = delete;
    MeshTriStrip& operator=(MeshTriStrip const&) = delete;

    // Replaces the mesh's strips by strips of at most maxPoints points (a maximum below 3 counts as
    // 3) covering every triangle, removes its fans and sends a notice of type 2 (strips and fans
    // modified). From the lowest unplaced triangle, the longest of the walks across its three edges
    // is taken (ties: the lowest edge); a walk stops at a triangle already placed or whose winding
    // disagrees. With `join`, all strips are chained into one through repeated points (degenerate
    // triangles that keep the orientation). Logs "MeshTriStrip: triangles(%d) compactness(%f): %f
    // s\n" (compactness: 2 * vertex count / strip point count, 1 without points).
    void computeStrips(int maxPoints, bool join);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vxGeom
