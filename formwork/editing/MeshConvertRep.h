#pragma once
// The bridge between the indexed triangle mesh and the half-edge mesh.
//
// MeshConvertRep copies a region of a compact mesh (a triangle subset and a vertex subset) into a
// new TopoMesh and keeps the maps between compact indices and topological records, so locations
// on the compact mesh can be carried onto the copy. MeshModifyRep adds the way back: after the
// caller has edited the copy, `merge` writes the region into the same compact mesh, replacing the
// converted triangles. meshConvertRep turns a whole TopoMesh into a new compact mesh.
//
// Region: every corner of every triangle of the triangle subset must lie in the vertex subset.
// Only positions travel into the copy; normals, texture coordinates, colours and named
// attributes stay with the compact mesh and `merge` carries them (see there).

#include "bedrock/Containers.h"
#include "lattix/Array.h"
#include "lattix/ArrayMap.h"
#include "lattix/BitVector.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshCoord.h"
#include "lattix/TopoMesh.h"
#include "lattix/TopoMeshCoord.h"

namespace vxGeom {

class GL_EXPORT MeshConvertRep {
  public:
    class ConvertImpl;

    // The region is the mesh's current selection (selected triangles and selected vertices).
    // The mesh and the adjacency (the mesh's vertex-to-triangle table) are referenced: keep them
    // alive and unchanged until the object is destroyed.
    MeshConvertRep(CompactMesh const& mesh, MeshAdjTris const& adjacency);
    // The region given explicitly; the bit sets are copied (bits beyond the element counts are
    // ignored, missing bits count as clear).
    MeshConvertRep(CompactMesh const& mesh, BitVector const& triangles, BitVector const& vertices,
                   MeshAdjTris const& adjacency);
    virtual ~MeshConvertRep();
    MeshConvertRep(MeshConvertRep const&) = delete;
    MeshConvertRep& operator=(MeshConvertRep const&) = delete;

    // Builds the half-edge copy of the region (once per object, before anything else) and returns
    // it for editing: one vertex per vertex of the subset in index order, one triangle per
    // triangle of the subset in index order (corner order kept), twins linked by meshTwin.
    // Prints "MeshConvertRep::extract: %f s\n".
    virtual TopoMesh& extract();

    // The location on the face made from loc's triangle, weights unchanged; a null face and zero
    // weights for a triangle that was not converted.
    void copy(MeshCoord const& loc, TopoMeshCoord& out) const;
    TopoMeshCoord copy(MeshCoord const& loc) const;
    // The vertex made from a converted vertex index; null for an index that was not converted or
    // whose vertex was reported removed.
    TopoMeshVertex getTopoMeshVertex(int index) const;

  protected:
    // Takes ownership of a ready implementation.
    explicit MeshConvertRep(ConvertImpl* impl);
    ConvertImpl* getConvert() const { return m_impl; }

  private:
    ConvertImpl* m_impl;
};

class GL_EXPORT MeshModifyRep : public MeshConvertRep {
  public:
    class ModifyImpl;

    MeshModifyRep(CompactMesh& mesh, MeshAdjTris const& adjacency);
    MeshModifyRep(CompactMesh& mesh, BitVector const& triangles, BitVector const& vertices,
                  MeshAdjTris const& adjacency);
    ~MeshModifyRep() override;

    // The conversion, then the maps the merge needs. Prints "MeshModifyRep::extract: %f s\n".
    TopoMesh& extract() override;

    // Reports that an edit is about to free v. For a vertex made from a compact vertex, its old
    // slot is deleted by the merge unless an unconverted triangle still uses it; a vertex given an
    // origin forgets it. Vertices freed without a report (by an operation that knows nothing of
    // this conversion) are found by the merge and treated the same way; reporting only saves it
    // the search.
    void removeVertex(TopoMeshVertex v);

    // Names the compact vertex whose per-vertex data a vertex the edit created should take at the
    // merge (a copy of a vertex, say), instead of interpolated values. An index outside the
    // compact mesh is ignored.
    void setVertexOrigin(TopoMeshVertex v, int index);

    // Writes the edited region back (once). Every face of the copy must be a triangle. The
    // converted triangles go; the faces are appended in face order after the unconverted
    // triangles; border vertices (used by unconverted triangles too) are updated in place;
    // interior vertices and vertices the edit created are appended in the copy's vertex order;
    // vertices no longer used are deleted (MeshDeleteSelected on private selections: the
    // caller's selections come back remapped, holding only surviving elements).
    //
    // Per-vertex data (normals, texture coordinates, colours, named attributes): a surviving
    // compact vertex keeps all of its values, also when it moves to a new slot. Vertices the edit
    // created are interpolated from the surviving ones: filled ring by ring outward, then relaxed
    // towards the harmonic interpolation over the copy's edges (uniform weights, at most 200
    // sweeps); normals are normalised after. A created vertex with no surviving compact
    // vertex in its component keeps zeros.
    //
    // The second form fills `remap` (one entry per vertex index after the append: its final
    // index, -1 when gone; the old index of a surviving interior vertex gives its new place) and,
    // when `map` is given, replaces its content by every vertex of the copy with its final index.
    // Prints "MeshModifyRep::merge(): %f s\n".
    void merge();
    void merge(Array<int>& remap, ArrayMap<TopoMeshVertex, int>* map = nullptr);

  private:
    ModifyImpl* getModify() const;
};

// Grows a region of a compact mesh by `rings` rings: each ring adds every triangle that touches a
// vertex of the region, then every corner of the region's triangles. Both bit sets are sized to
// the mesh first (keeping their bits). `adjacency` is the mesh's vertex-to-triangle table.
GL_EXPORT void meshGrowRegion(CompactMesh const& mesh, MeshAdjTris const& adjacency, BitVector& vertices,
                              BitVector& triangles, int rings);

// A new compact mesh (the caller owns it) with the vertices of `mesh` in list order and each face
// fanned from its first corner: (c0, c1, c2), (c0, c2, c3), ... in face order. No attribute data,
// no selection, nothing logged.
GL_EXPORT CompactMesh* meshConvertRep(TopoMesh& mesh);

} // namespace vxGeom
