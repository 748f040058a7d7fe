#pragma once
// Triangle winding and normals of a compact mesh: vertex and triangle normals from the positions,
// the agreement test and consistent orientation of the triangles, and reversal of the winding of
// the whole mesh, of a connected piece or of the selected triangles.
//
// Winding: a triangle (a, b, c) faces the side from which a, b, c run counter-clockwise; two
// triangles sharing an edge agree when they traverse it in opposite directions.

#include <memory>
#include <vector>

#include "lattix/BitVector.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"

namespace vxGeom {

// Vertex normals: the normalised sum of the unit normals of each vertex's triangles (every triangle
// counts equally; one without area adds (0, 0, 1)); a sum without length gives (0, 0, 1). Marks the
// normals as computed and sends a notice of type 2 (normals modified). Nothing for a mesh without
// vertices. Logs "meshComputeNormals:  vertices %d  triangles %d\n".
GL_EXPORT void meshComputeNormals(CompactMesh& mesh);
// The same normals into out[0 .. vertex count - 1], leaving the mesh alone (no notice, no log).
GL_EXPORT void meshComputeNormals(CompactMesh const& mesh, MeshNormal* out);
// Triangle normals (unit, single precision). Sends a notice of type 2 (triangle normals modified).
// Nothing for a mesh without triangles. Logs "meshComputeTriangleNormals:  vertices %d  triangles
// %d\n" and "  normalized: %f s\n".
GL_EXPORT void meshComputeTriangleNormals(CompactMesh& mesh);

// The orientation of one mesh with its vertex-to-triangles adjacency (both referenced; the
// adjacency must describe the mesh and stays valid: flipping keeps a triangle's vertices).
class GL_EXPORT MeshOrient {
  public:
    // Runs the agreement test: oriented (and orientable) when no two triangles run a shared edge in
    // the same direction.
    MeshOrient(CompactMesh& mesh, MeshAdjTris const& adjacency);

    // Makes the winding consistent: every edge-connected piece takes the winding of its
    // lowest-numbered triangle (pieces are not made to face the same way). On success the flipped
    // triangles stay and, when any was flipped, the mesh sends one notice of type 1 (texture
    // coordinates and colours valid). When the mesh cannot be oriented (a Moebius strip, an edge
    // run the same way by two of three triangles) every flip is undone, no notice is sent, the
    // result is false, and getAffectedTriangles holds the region reached from the conflict.
    // Returns isOriented(). Meant to run once per object.
    bool orient();

    bool isOriented() const { return m_oriented; }
    bool isOrientable() const { return m_orientable; }
    BitVector const& getAffectedTriangles() const { return m_affected; }
    // The triangle at which the last orientation found a conflict, -1 when none.
    int getConflictTriangle() const { return m_conflictTriangle; }

  private:
    bool search(int seed, std::vector<int>& flipped);

    CompactMesh& m_mesh;
    MeshAdjTris const& m_adjacency;
    BitVector m_affected;
    std::shared_ptr<std::vector<int>> m_queue;
    int m_conflictTriangle = -1;
    bool m_oriented = false;
    bool m_orientable = false;
};

// The agreement test alone.
GL_EXPORT bool meshOriented(CompactMesh const& mesh, MeshAdjTris const& adjacency);
// Builds a MeshOrient, orients and returns whether the mesh ends oriented (unchanged when not).
GL_EXPORT bool meshMakeOriented(CompactMesh& mesh, MeshAdjTris const& adjacency);

// Reverses every triangle (first and second corner exchanged), every triangle strip (a strip of
// 4 points gets its middle points exchanged, an odd one is reversed, an even one of another length
// is split in two: its first triangle reversed, then its points from the second on; strips of
// fewer than three points are left as they are) and every fan (its rim reversed, the centre kept
// first, which reverses every fanTriangle of it); vertex normals are negated when reverseNormals
// is true, triangle normals always. Sends a notice of type 1. Logs "meshReverseWinding: %d triangles\n" and "  remapped triangle indices:
// %f s\n".
GL_EXPORT void meshReverseWinding(CompactMesh& mesh, bool reverseNormals);
// Reverses the triangles of the piece (connected through shared vertices) of seedTriangle, and
// negates the normals of their vertices and their triangle normals; the mesh's selections are
// neither used nor changed. Returns false, changing nothing, when the seed is not a triangle of the
// mesh or the adjacency does not match the mesh's vertex count.
GL_EXPORT bool meshReverseWinding(CompactMesh& mesh, MeshAdjTris const& adjacency, int seedTriangle);
// Reverses the selected triangles (bits beyond the triangle count ignored); the normal of each
// vertex they use is negated once, and their triangle normals. Always sends a notice of type 1.
// Logs "meshReverseSelectedWinding: %d triangles\n" and "  mesh reverse selected winding: %f s\n".
GL_EXPORT void meshReverseSelectedWinding(CompactMesh& mesh);

} // namespace vxGeom
