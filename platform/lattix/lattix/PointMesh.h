#pragma once
// A point set: per-vertex arrays in vertex order, all of one length (the vertex count).
//
// Every per-vertex array is a named MeshAttributes. The positions (three floats, name
// `VerticesName`) always exist and are attribute 0; normals (three floats), texture coordinates
// (two) and colours (four: r, g, b, a) are optional attributes under reserved names; callers may
// add attributes of their own. Absent arrays read as null. Resizing keeps leading entries.
//
// Changes are announced through `modified`, which raises `modifiedSignal()`; the destructor raises
// `deletedSignal()`. Observers are not copied, swapped or assigned with the data: they stay with
// the object they connected to.

#include <memory>
#include <utility>
#include <vector>

#include "bedrock/Containers.h"
#include "bedrock/Signals.h"
#include "bedrock/String.h"
#include "lattix/BitVector.h"
#include "lattix/MeshAttributes.h"
#include "lattix/MeshModification.h"
#include "lattix/MeshTypes.h"

namespace vxGeom {

class GL_EXPORT PointMesh : public vx::RefCounted {
  public:
    static constexpr char const* VerticesName = "Vertices";
    static constexpr char const* NormalsName = "Normals";
    static constexpr char const* UVsName = "uvs";
    static constexpr char const* ColorsName = "Colors";

    using ModifiedSignal = vxRTB::Signal1Args<MeshModification const&>;
    using DeletedSignal = vxRTB::Signal1Args<PointMesh const*>;

    PointMesh();
    // numVertices positions at the origin.
    explicit PointMesh(int numVertices);
    PointMesh(PointMesh const& o);
    PointMesh& operator=(PointMesh const& o);
    // Moves take the data and leave an empty point mesh behind; observers stay where they are.
    PointMesh(PointMesh&& o) : PointMesh() { swap(o); }
    PointMesh& operator=(PointMesh&& o) {
        if (this != &o) {
            PointMesh tmp(std::move(o));
            swap(tmp);
        }
        return *this;
    }
    ~PointMesh() override;

    // ----- vertices
    int getNumVertices() const { return m_numVertices; }
    // New vertex count for every per-vertex array (leading entries kept, new ones zero); a larger
    // vertex selection is cut to the new count.
    void setNumVertices(int n);
    MeshVertex* getVertices() { return reinterpret_cast<MeshVertex*>(m_attribs[0]->getData()); }
    MeshVertex const* getVertices() const { return reinterpret_cast<MeshVertex const*>(m_attribs[0]->getData()); }
    // Replaces the positions by n copied ones; the other per-vertex arrays follow the new count.
    void copyVertices(MeshVertex const* vertices, int n);

    // ----- optional per-vertex arrays (null when absent)
    bool hasNormals() const { return m_normals != nullptr; }
    MeshNormal* getNormals() { return m_normals ? reinterpret_cast<MeshNormal*>(m_normals->getData()) : nullptr; }
    MeshNormal const* getNormals() const {
        return m_normals ? reinterpret_cast<MeshNormal const*>(m_normals->getData()) : nullptr;
    }
    // Gives the mesh a normal array (zero when new; an existing one is kept) and returns it.
    MeshNormal* allocNormalArray();
    void freeNormalArray();
    // Whether the normals were computed from the geometry (as opposed to supplied by the caller).
    bool getNormalsComputed() const { return m_normalsComputed; }
    void setNormalsComputed(bool computed) { m_normalsComputed = computed; }

    bool hasUVs() const { return m_uvs != nullptr; }
    MeshUV* getUVs() { return m_uvs ? reinterpret_cast<MeshUV*>(m_uvs->getData()) : nullptr; }
    MeshUV const* getUVs() const { return m_uvs ? reinterpret_cast<MeshUV const*>(m_uvs->getData()) : nullptr; }
    MeshUV* allocUVArray();
    void freeUVArray();

    bool hasColors() const { return m_colors != nullptr; }
    MeshColor* getColors() { return m_colors ? reinterpret_cast<MeshColor*>(m_colors->getData()) : nullptr; }
    MeshColor const* getColors() const {
        return m_colors ? reinterpret_cast<MeshColor const*>(m_colors->getData()) : nullptr;
    }
    MeshColor* allocColorArray();
    void freeColorArray();

    // ----- named attributes (the reserved ones included; positions are attribute 0)
    int getNumAttributes() const { return static_cast<int>(m_attribs.size()); }
    // Attribute i, or null when i is out of range.
    MeshAttributes* getAttributes(int i);
    MeshAttributes const* getAttributes(int i) const;
    // The attribute of that name, or null.
    MeshAttributes* getAttributes(vxString::CString const& name);
    MeshAttributes const* getAttributes(vxString::CString const& name) const;
    // Gives the mesh an attribute of that name with one element per vertex (zero) and returns it;
    // an existing attribute of that name with the same component count is returned as it is, one
    // with another count is replaced. The positions cannot be replaced: asking for `VerticesName`
    // with a count other than 3 returns null.
    MeshAttributes* allocAttributes(vxString::CString const& name, int numComponents);
    // Removes the attribute of that name; the positions cannot be removed. Returns whether one went.
    bool deleteAttributes(vxString::CString const& name);

    // ----- selection
    BitVector& getSelectedVertices() { return m_selectedVertices; }
    BitVector const& getSelectedVertices() const { return m_selectedVertices; }

    // ----- notices
    // Announces a change to the observers.
    virtual void modified(MeshModification const& modification);
    ModifiedSignal& modifiedSignal() const { return m_modifiedSignal; }
    DeletedSignal& deletedSignal() const { return m_deletedSignal; }
    // Disconnects every callback of `observer` (member callbacks bound to that object) from both
    // notices; an observer calls it for each mesh it still listens to when it goes away. Returns
    // the number of callbacks removed.
    int disconnect(void const* observer) const {
        return m_modifiedSignal.removeInstance(observer) + m_deletedSignal.removeInstance(observer);
    }

    // Removes every vertex and every attribute but the (now empty) positions, and the selection.
    void clear();
    // Exchanges the data (not the observers).
    void swap(PointMesh& o) noexcept;

  protected:
    void copyPointData(PointMesh const& o);

  private:
    MeshAttributes* findReserved(char const* name) const;
    void relinkReserved();

    int m_numVertices = 0;
    std::vector<std::unique_ptr<MeshAttributes>> m_attribs;
    // Shortcuts into m_attribs (null when absent).
    MeshAttributes* m_normals = nullptr;
    MeshAttributes* m_uvs = nullptr;
    MeshAttributes* m_colors = nullptr;
    bool m_normalsComputed = false;
    BitVector m_selectedVertices;
    mutable ModifiedSignal m_modifiedSignal;
    mutable DeletedSignal m_deletedSignal;
};

} // namespace vxGeom
