/*
 * Keeps per-vertex data as a list of named attribute arrays, sized together to m_numVertices. Slot
 * 0 holds the positions: the constructor adds it, deleteAttributes starts at slot 1 and clear
 * keeps it. m_normals, m_uvs and m_colors are non-owning shortcuts into the list, so
 * relinkReserved has to follow whenever an array is added, replaced or removed.
 */
#include "lattix/PointMesh.h"

#include <cstring>

namespace vxGeom {

PointMesh::PointMesh() { m_attribs.push_back(std::make_unique<MeshAttributes>(VerticesName, 3)); }

PointMesh::PointMesh(int numVertices) : PointMesh() { setNumVertices(numVertices); }

PointMesh::PointMesh(PointMesh const& o) : vx::RefCounted(o) { copyPointData(o); }

PointMesh& PointMesh::operator=(PointMesh const& o) {
    if (this != &o) copyPointData(o);
    return *this;
}

// Runs after any derived part is destroyed, so receivers can use the pointer only as a PointMesh.
// The attributes still exist at this point.
PointMesh::~PointMesh() { m_deletedSignal(this); }

void PointMesh::copyPointData(PointMesh const& o) {
    std::vector<std::unique_ptr<MeshAttributes>> attribs;
    attribs.reserve(o.m_attribs.size());
    for (auto const& a : o.m_attribs) attribs.push_back(std::make_unique<MeshAttributes>(*a));
    BitVector selection = o.m_selectedVertices;
    // Nothing above touched this mesh, so a failed allocation leaves it as it was.
    m_attribs.swap(attribs);
    m_selectedVertices.swap(selection);
    m_numVertices = o.m_numVertices;
    m_normalsComputed = o.m_normalsComputed;
    // The old arrays die with attribs on return, so the shortcuts must be moved off them. Signals
    // are not copied; receivers stay with their own mesh.
    relinkReserved();
}

void PointMesh::setNumVertices(int n) {
    if (n < 0) n = 0;
    for (auto& a : m_attribs) a->resize(n);
    m_numVertices = n;
    if (m_selectedVertices.size() > n) m_selectedVertices.resize(n);
}

// The source must not lie in this mesh's own array, which is resized first. When n is zero or less
// it is not read.
void PointMesh::copyVertices(MeshVertex const* vertices, int n) {
    setNumVertices(n);
    if (m_numVertices > 0) std::memcpy(getVertices(), vertices, sizeof(MeshVertex) * static_cast<std::size_t>(m_numVertices));
}

MeshAttributes* PointMesh::findReserved(char const* name) const {
    for (auto const& a : m_attribs)
        if (a->getName() == name) return a.get();
    return nullptr;
}

void PointMesh::relinkReserved() {
    m_normals = findReserved(NormalsName);
    m_uvs = findReserved(UVsName);
    m_colors = findReserved(ColorsName);
}

MeshNormal* PointMesh::allocNormalArray() {
    allocAttributes(NormalsName, 3);
    return getNormals();
}
void PointMesh::freeNormalArray() {
    deleteAttributes(NormalsName);
    m_normalsComputed = false;
}
MeshUV* PointMesh::allocUVArray() {
    allocAttributes(UVsName, 2);
    return getUVs();
}
void PointMesh::freeUVArray() { deleteAttributes(UVsName); }
MeshColor* PointMesh::allocColorArray() {
    allocAttributes(ColorsName, 4);
    return getColors();
}
void PointMesh::freeColorArray() { deleteAttributes(ColorsName); }

MeshAttributes* PointMesh::getAttributes(int i) {
    return i >= 0 && i < getNumAttributes() ? m_attribs[static_cast<std::size_t>(i)].get() : nullptr;
}
MeshAttributes const* PointMesh::getAttributes(int i) const {
    return i >= 0 && i < getNumAttributes() ? m_attribs[static_cast<std::size_t>(i)].get() : nullptr;
}
MeshAttributes* PointMesh::getAttributes(vxString::CString const& name) {
    for (auto& a : m_attribs)
        if (a->getName() == name) return a.get();
    return nullptr;
}
MeshAttributes const* PointMesh::getAttributes(vxString::CString const& name) const {
    for (auto const& a : m_attribs)
        if (a->getName() == name) return a.get();
    return nullptr;
}

// An existing array of the same width is returned with its contents kept. A different width
// replaces it in its slot, losing the data and invalidating pointers to it, as when 3 components
// are requested where 1 exists. A reserved name with the wrong width gives null.
MeshAttributes* PointMesh::allocAttributes(vxString::CString const& name, int numComponents) {
    if (numComponents < 1) numComponents = 1;
    if (name == VerticesName) return numComponents == 3 ? m_attribs[0].get() : nullptr;
    // Reserved arrays have fixed widths.
    if ((name == NormalsName && numComponents != 3) || (name == UVsName && numComponents != 2) ||
        (name == ColorsName && numComponents != 4))
        return nullptr;
    // Created before the list changes, so a failed allocation leaves the list intact; it is
    // discarded if a fitting array turns up.
    auto fresh = std::make_unique<MeshAttributes>(name, numComponents, m_numVertices);
    for (auto& a : m_attribs) {
        if (a->getName() == name) {
            if (a->getNumComponents() == numComponents) return a.get();
            a = std::move(fresh);
            relinkReserved();
            return a.get();
        }
    }
    // The list may reallocate, but it holds pointers, so arrays handed out earlier stay where they
    // are.
    m_attribs.push_back(std::move(fresh));
    relinkReserved();
    return m_attribs.back().get();
}

// False for an unknown name and for the positions. Later arrays move down one slot, which shifts
// the indices callers may hold.
bool PointMesh::deleteAttributes(vxString::CString const& name) {
    for (std::size_t i = 1; i < m_attribs.size(); ++i) {
        if (m_attribs[i]->getName() == name) {
            m_attribs.erase(m_attribs.begin() + static_cast<std::ptrdiff_t>(i));
            relinkReserved();
            return true;
        }
    }
    return false;
}

// The editing methods here do not emit this signal, so callers announce their changes through this
// method.
void PointMesh::modified(MeshModification const& modification) { m_modifiedSignal(modification); }

void PointMesh::clear() {
    m_attribs.resize(1);
    m_attribs[0]->resize(0);
    m_numVertices = 0;
    m_normalsComputed = false;
    m_selectedVertices.resize(0);
    relinkReserved();
}

// The signals are not exchanged: receivers stay with the object they connected to, whose contents
// change.
void PointMesh::swap(PointMesh& o) noexcept {
    // The attribute objects stay where they are on the heap, so the shortcuts stay valid.
    m_attribs.swap(o.m_attribs);
    std::swap(m_numVertices, o.m_numVertices);
    std::swap(m_normals, o.m_normals);
    std::swap(m_uvs, o.m_uvs);
    std::swap(m_colors, o.m_colors);
    std::swap(m_normalsComputed, o.m_normalsComputed);
    m_selectedVertices.swap(o.m_selectedVertices);
}

} // namespace vxGeom
