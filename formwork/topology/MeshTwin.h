#pragma once
// Twinning the half-edges of a mesh built face by face, and a topological check of a half-edge
// mesh.

#include "lattix/CompactMesh.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

// Links the twins of a mesh whose faces were added without them. Every half-edge that has no twin
// yet is keyed by its two vertices (the smaller first, in handle order); the keys are sorted,
// keys on the same vertex pair keeping their face-walk order, and each two neighbouring keys on
// one pair become twins. So two twinless half-edges alone on a vertex pair are linked (their
// directions are not compared), three or more on one pair are paired two by two in face-walk
// order with an odd last one left alone, and a half-edge that no other face shares stays twinless
// (the boundary). Existing twins are kept. Only twin links change (with the own edges the mesh
// keeps in step); one change notice of type 1 follows when anything was linked. Prints
// "meshTwin: %d vertices: %f s" on the debug channel whether or not anything was linked.
GL_EXPORT void meshTwin(TopoMesh& mesh);

// Checks a half-edge mesh for five kinds of damage and answers yes or no. Holds no data.
class GL_EXPORT MeshVerify {
  public:
    // The checks to run; all on by default.
    struct GL_EXPORT Info {
        // No corner whose two sides leave it in the same direction.
        bool checkCornerAngles;
        // No two half-edges with the same origin and end.
        bool checkDirectedEdges;
        // Every half-edge of a face loop belongs to that face; no vertex twice in one loop.
        bool checkFaceLoops;
        // Every two faces sharing a corner vertex are both met walking around that vertex.
        bool checkVertexFans;
        // Every vertex's walk around it meets as many half-edges as leave it in face loops.
        bool checkVertexValences;

        Info();
        Info(Info const&) = default;
        Info& operator=(Info const& o);
    };

    MeshVerify() = default;
    MeshVerify(MeshVerify const&) = default;
    // Nothing to copy.
    MeshVerify& operator=(MeshVerify const&);

    // True when every check switched on passes (or none is); the first failure ends the run. The
    // mesh is only read and nothing is printed. Faces are taken in the mesh's face order.
    bool operator()(TopoMesh& mesh, Info const& info);
};

// Kept for the indexed mesh: does nothing.
GL_EXPORT void meshVerify(CompactMesh const& mesh);

} // namespace vxGeom
