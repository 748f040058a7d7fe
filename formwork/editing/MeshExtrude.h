#pragma once
// Extrusion on a half-edge mesh: a face, or an edge-connected region of faces, is copied onto new
// vertices placed by an affine transform (point times matrix), and the copy is joined to the rim it
// came from by a ring of four-sided side faces.

#include "bedrock/Containers.h"
#include "bedrock/Matrix.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

// Extrudes one face and returns the moved copy (null for a null face, mesh untouched). A face
// with a neighbour (some half-edge has a twin) is deleted and replaced by its copy, wound like it,
// joined to the old edges by side quads (ci, ci+1, wi+1, wi) that run along the old face's
// direction. A lone face is kept and closed into a shell: side quads (ci+1, ci, wi, wi+1) and the
// copy wound against the old face. No twins are linked (run meshTwin when they are needed); one
// change notice of type Connectivity follows.
GL_EXPORT TopoMeshFace extrudeFace(TopoMesh& mesh, TopoMeshFace face, vxLinear::AffineMatrix const& transform);

// The edge-connected part of `faces` around the first face the set yields (breadth-first across
// twins whose face is in `faces`), written to `region` (replaced), and the one boundary loop of
// that part through the first border half-edge met, appended to `boundary` (not cleared): each
// edge a half-edge of a region face, in its face's direction, from the start edge around once.
// A border half-edge has no twin or a twin whose face is not in `faces`. Answers true when every
// face of `faces` was reached (the set is edge-connected) and the loop closed. Answers false, with
// nothing appended, when there is no border half-edge (a whole closed component) or the walk does
// not come back to its start within the region's half-edge count (a rim that passes a vertex
// twice, or broken twins); an empty `faces` gives an empty region and false.
GL_EXPORT bool expandRegion(TopoMesh& mesh, vx::hash_set<TopoMeshFace> const& faces, vx::hash_set<TopoMeshFace>& region,
                            vx::vector<TopoMeshEdge>& boundary);

class ExtrudeTopoFaceImpl;

// Extrudes a region of faces as a whole. Each call starts afresh, so one object can serve several
// extrusions; copies share the original's state (light handles that must not outlive it).
class GL_EXPORT ExtrudeTopoFace {
  public:
    explicit ExtrudeTopoFace(TopoMesh& mesh);
    ExtrudeTopoFace(ExtrudeTopoFace const& other);
    ExtrudeTopoFace& operator=(ExtrudeTopoFace const&) = delete;
    ~ExtrudeTopoFace();

    // Extrudes the faces of `faces`: every face gets a copy over new vertices (one per corner
    // vertex of the region) moved by `transform`, collected in `newFaces` (cleared first), and
    // every rim loop of the region gets a ring of side quads joining it to the copy.
    // - A region joined to other faces (some rim half-edge has a twin): its faces are deleted (and
    //   `faces` emptied), the copies are wound like them, the side quads (r_i, r_i+1, r'_i+1, r'_i)
    //   run along the rim; old inner vertices left without faces are removed.
    // - A region without neighbours: its faces stay and become the bottom of a closed shell; the
    //   copies are wound against them and the side quads (r_i+1, r_i, r'_i, r'_i+1) fit both.
    // Twins are linked with meshTwin; one change notice of type Connectivity follows.
    // Refuses (false, nothing changed, `newFaces` empty) an empty set, a set that is not
    // edge-connected, a region without rim (a whole closed component) and a rim that cannot be
    // walked (expandRegion fails).
    bool operator()(vx::hash_set<TopoMeshFace>& faces, vx::hash_set<TopoMeshFace>& newFaces,
                    vxLinear::AffineMatrix const& transform);

  private:
    ExtrudeTopoFaceImpl* m_impl;
    bool m_owns;
};

} // namespace vxGeom
