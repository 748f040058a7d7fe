#pragma once
// Selection: editing a pair of bit sets over a compact mesh, one over its triangles (bit t set when
// triangle t is selected) and one over its vertices (bit v set when vertex v is selected), and
// turning such a pair into a MeshSubset.
//
// MeshSelect is the tool the editing operations build their working sets with: a screen-space
// lasso over the vertices, conversions between vertex and triangle selections, flooding across
// shared vertices, inversion and the triangles around points on the surface. Typical use:
//
//     vx::Reference<MeshAdjTris> adj = cache.getAdjTris(mesh);
//     BitVector tris, verts;                  // private sets; sized by the accessors
//     MeshSelect select(mesh, *adj, tris, verts);
//     verts.resize(mesh.getNumVertices());
//     verts.setBit(seed);
//     select.selectAllTrianglesFromVertices(); // the fan of the seed ...
//     select.selectTrianglesRecursive(true);   // ... grown by one ring
//
// Rules shared by every operation:
// - The selections are reached only through getSelectedTriangles / getSelectedVertices, which
//   first resize them to the mesh's current triangle or vertex count (keeping the leading bits,
//   new bits clear). A selection of the wrong length is therefore fine on entry.
// - The mesh's arrays are read afresh by every operation, so the object stays usable while the
//   mesh gains or loses elements. The adjacency, however, is the caller's: it must describe the
//   mesh as it is when an operation runs (rebuild it, or take it again from the mesh cache, after
//   an edit). Entries the adjacency does not have (a vertex beyond its table, a listed triangle
//   beyond the mesh) are skipped rather than read.
// - Triangle corners outside the vertex range count as unselected vertices.
// - Nothing reports failure; a failed allocation propagates as the allocator's exception.
// - Each operation logs to debugChannel() (formats given per operation).
// - Not thread-safe: one object, one thread at a time.

#include <deque>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "bedrock/Matrix.h"
#include "lattix/BitVector.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"
#include "lattix/MeshSubset.h"

namespace vxGeom {

class GL_EXPORT MeshSelect {
  public:
    // Works on the mesh's own selections (getSelectedTriangles / getSelectedVertices of the mesh).
    // The mesh and the adjacency are referenced and must outlive the object.
    MeshSelect(CompactMesh& mesh, MeshAdjTris const& adjacency);
    // Works on caller-owned bit sets, the triangle set first, the vertex set second; the mesh is
    // only read. All four are referenced and must outlive the object.
    MeshSelect(CompactMesh const& mesh, MeshAdjTris const& adjacency, BitVector& triangles, BitVector& vertices);
    MeshSelect(MeshSelect const&) = delete;
    MeshSelect& operator=(MeshSelect const&) = delete;

    // The triangle selection, resized to the mesh's triangle count when its size differs.
    BitVector& getSelectedTriangles();
    // The vertex selection, resized to the mesh's vertex count when its size differs.
    BitVector& getSelectedVertices();

    // Screen lasso. Adds (nothing is cleared) every vertex whose projection by `projection` lies
    // inside the polygon of the lasso points (their x and y; z is ignored; the outline is closed
    // from the last point back to the first; even-odd rule, a point on a horizontal edge counts as
    // inside). The projected position of (x, y, z) is (X / W, Y / W) with X, Y, W the row-vector
    // products of vxLinear::ProjMatrix in single precision. Vertices with W <= 0 (at or behind the
    // eye) or a W that is not a number are never selected. A lasso of fewer than three points
    // selects nothing. Logs "MeshSelect::selectVertices: vertices(%d) triangles(%d)\n" and
    // "  selected vertices(%d): %f s\n" (the vertex selection's count).
    void selectVertices(vxLinear::ProjMatrix const& projection, vx::vector<vxLinear::Point> const& lasso);

    // Clears the triangle selection, then selects every triangle with at least `n` selected
    // corners (a corner counted each time it occurs: a degenerate triangle with a repeated selected
    // vertex counts it twice). n <= 0 selects every triangle, n > 3 none; the editing operations
    // pass 2 (triangles with a selected side). Logs "MeshSelect::selectedTrianglesFromVertices()\n"
    // and "  selected triangles(%d): %f s\n".
    void selectTrianglesFromVertices(int n);
    // Clears the triangle selection, then selects every triangle with a selected corner. Logs
    // "MeshSelect::selectAllTrianglesFromVertices()\n" and "  selected triangles(%d): %f s\n".
    void selectAllTrianglesFromVertices();
    // Clears the vertex selection, then selects every corner of every selected triangle. Logs
    // "MeshSelect::selectVerticesFromTriangles()\n" and "  selected vertices(%d): %f s\n".
    void selectVerticesFromTriangles();

    // Grows the triangle selection across shared vertices. With oneRing false: every triangle
    // connected to a selected one through shared vertices (whole vertex-connected pieces). With
    // oneRing true: the selection plus every triangle that shares a vertex with a triangle
    // selected on entry. Logs "MeshSelect::selectTrianglesRecursive()\n" and "   %f s\n".
    void selectTrianglesRecursive(bool oneRing);

    // Flips every triangle bit (for all triangles of the mesh); the vertex selection is untouched.
    void invertTriangleSelection();

    // For each surface point of `points` in order (skipped unless valid and its triangle lies in
    // the mesh): when the point lies within `tolerance` of a corner of its triangle, selects the
    // triangles around that corner's vertex; else when it lies within `tolerance` of a side, the
    // triangles around both ends of the side; else the triangles around all three corners.
    // Nothing is cleared.
    void selectAffectedTriangles(std::deque<MeshCoord> const& points, double tolerance);

  private:
    // Clears the triangle selection and selects every triangle with at least n selected corners;
    // logs the count line.
    void selectTrianglesWithCorners(int n);
    // Sets, in `triangles`, every triangle the adjacency lists for vertex v.
    void selectTrisAdjacentToVert(int v, BitVector& triangles);

    CompactMesh const& m_mesh;
    MeshAdjTris const& m_adjacency;
    BitVector& m_triangles;
    BitVector& m_vertices;
};

// Adds (nothing is cleared) every corner of every triangle set in `triangles` to `vertices`, which
// is first resized to the vertex count. Triangle bits beyond the triangle count and corners
// outside the vertex range are ignored.
GL_EXPORT void meshSelectCorners(CompactMesh const& mesh, BitVector const& triangles, BitVector& vertices);

// A new subset listing the vertices set in `vertices` and the triangles set in `triangles`, each in
// ascending order; only indices below the mesh's vertex and triangle counts are looked at (shorter
// bit sets count as clear beyond their size). Empty bit sets give an empty subset, never a null
// reference.
GL_EXPORT vx::Reference<MeshSubset> meshSubsetFromSelection(CompactMesh const& mesh, BitVector const& triangles,
                                                           BitVector const& vertices);
// The same on the mesh's own selections.
GL_EXPORT vx::Reference<MeshSubset> meshSubsetFromSelection(CompactMesh const& mesh);

} // namespace vxGeom
