#pragma once
// A named per-vertex attribute of a point mesh: a fixed number of float components per vertex,
// stored packed in vertex order. Positions, normals, texture coordinates and colours are attributes
// with the point mesh's reserved names; callers add their own under other names.

#include <cassert>

#include "bedrock/String.h"
#include "lattix/Array.h"

namespace vxGeom {

class GL_EXPORT MeshAttributes {
  public:
    // numComponents below 1 counts as 1.
    MeshAttributes(vxString::CString name, int numComponents, int numElements = 0)
        : m_name(std::move(name)), m_components(numComponents > 0 ? numComponents : 1) {
        resize(numElements);
    }

    vxString::CString const& getName() const { return m_name; }
    int getNumComponents() const { return m_components; }
    int getNumElements() const { return m_data.size() / m_components; }

    // New element count; leading elements keep their values, new ones are zero.
    void resize(int numElements) {
        m_data.resize(numElements > 0 ? numElements * m_components : 0);
    }

    float* getData() { return m_data.data(); }
    float const* getData() const { return m_data.data(); }
    float* element(int i) {
        assert(i >= 0 && i < getNumElements());
        return m_data.data() + i * m_components;
    }
    float const* element(int i) const {
        assert(i >= 0 && i < getNumElements());
        return m_data.data() + i * m_components;
    }

    // Whether the attribute is kept when its mesh is saved by the host (true by default).
    bool isStoreable() const { return m_storeable; }
    void setStoreable(bool storeable) { m_storeable = storeable; }

    bool operator==(MeshAttributes const& o) const {
        return m_name == o.m_name && m_components == o.m_components && m_data == o.m_data;
    }

  private:
    vxString::CString m_name;
    int m_components;
    Array<float> m_data;
    bool m_storeable = true;
};

} // namespace vxGeom
