#pragma once
// The change notice of an array mesh, handed to the mesh's `modified` once an operation is done.
//
// Types: 0 when only positions changed; 1 when indices or element counts changed (with a MeshRemap
// when indices were renumbered); 2 when vertices and triangles stay as they were and only other
// per-element data changed. Flags name the arrays that changed (`normalsModified()` ...) or that
// stay valid across a type-1 change (`uvsValid()` ...); names of caller attributes that changed are
// listed with `vertexAttribsModified`.

#include <optional>

#include "bedrock/Containers.h"
#include "bedrock/String.h"
#include "lattix/Remap.h"

namespace vxGeom {

class PointMesh;

class MeshModification {
  public:
    enum Type { PositionsChanged = 0, IndicesChanged = 1, AttributesChanged = 2 };
    // The arrays a notice can name.
    enum Item : unsigned {
        Normals = 1u << 0,
        UVs = 1u << 1,
        Colors = 1u << 2,
        TriangleNormals = 1u << 3,
        StripsAndFans = 1u << 4,
        Polygons = 1u << 5,
        Lines = 1u << 6,
        LineStrips = 1u << 7,
    };

    MeshModification(PointMesh const& mesh, int type) : m_mesh(&mesh), m_type(type) {}
    MeshModification(PointMesh const& mesh, int type, MeshRemap remap)
        : m_mesh(&mesh), m_type(type), m_remap(std::move(remap)) {}

    PointMesh const* getMesh() const { return m_mesh; }
    int getType() const { return m_type; }
    bool hasRemap() const { return m_remap.has_value(); }
    // Null when the notice carries no remap.
    MeshRemap const* getRemap() const { return m_remap ? &*m_remap : nullptr; }
    void setRemap(MeshRemap remap) { m_remap = std::move(remap); }

    // Markers; each returns the notice so they can be chained.
    MeshModification& normalsModified() { return mark(Normals); }
    MeshModification& uvsModified() { return mark(UVs); }
    MeshModification& colorsModified() { return mark(Colors); }
    MeshModification& triangleNormalsModified() { return mark(TriangleNormals); }
    MeshModification& stripsAndFansModified() { return mark(StripsAndFans); }
    MeshModification& polygonsModified() { return mark(Polygons); }
    MeshModification& linesModified() { return mark(Lines); }
    MeshModification& lineStripsModified() { return mark(LineStrips); }
    MeshModification& vertexAttribsModified(vxString::CString const& name) {
        m_attribs.insert(name);
        return *this;
    }
    // Arrays that a type-1 change leaves valid (they need not be recomputed).
    MeshModification& normalsValid() { return keep(Normals); }
    MeshModification& uvsValid() { return keep(UVs); }
    MeshModification& colorsValid() { return keep(Colors); }

    bool isModified(Item a) const { return (m_modified & a) != 0; }
    bool isValid(Item a) const { return (m_valid & a) != 0; }
    unsigned getModifiedFlags() const { return m_modified; }
    unsigned getValidFlags() const { return m_valid; }
    bool isVertexAttribModified(vxString::CString const& name) const { return m_attribs.count(name) != 0; }
    vx::set<vxString::CString> const& getModifiedAttribs() const { return m_attribs; }

  private:
    MeshModification& mark(Item a) { m_modified |= a; return *this; }
    MeshModification& keep(Item a) { m_valid |= a; return *this; }

    PointMesh const* m_mesh;
    int m_type;
    std::optional<MeshRemap> m_remap;
    unsigned m_modified = 0;
    unsigned m_valid = 0;
    vx::set<vxString::CString> m_attribs;
};

} // namespace vxGeom
