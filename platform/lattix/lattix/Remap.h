#pragma once
// Index maps. A Remap sends every index of its domain 0 .. D-1 to an index of its range 0 .. R-1,
// or to a negative value (-1) when the index has no image. A MeshRemap pairs the vertex map and
// the triangle map of one change to a mesh.

#include <cassert>

#include "bedrock/Containers.h"
#include "lattix/Array.h"

namespace vxGeom {

class BitVector;

class GL_EXPORT Remap : public vx::RefCounted {
  public:
    Remap() = default;
    Remap(int domainSize, int rangeSize) { resize(domainSize, rangeSize); }

    int getDomainSize() const { return m_map.size(); }
    int getRangeSize() const { return m_rangeSize; }
    void setRangeSize(int rangeSize) { m_rangeSize = rangeSize > 0 ? rangeSize : 0; }

    // New sizes; entries below the old domain size keep their values, new entries are -1.
    void resize(int domainSize, int rangeSize);

    void set(int i, int value) { m_map[i] = value; }
    int operator()(int i) const { return m_map[i]; }
    int get(int i) const { return m_map[i]; }
    // True when index i has an image.
    bool isMapped(int i) const { return m_map[i] >= 0; }

    // Every index to itself; the range size becomes the domain size.
    void setSequential();
    // Map of a deletion: the domain is the bit vector's size, set bits (deleted) go to -1 and every
    // clear bit to the number of clear bits before it, so the survivors keep their order. The range
    // size becomes the number of clear bits.
    void setDeleteMap(BitVector const& deleted);

    int* data() { return m_map.data(); }
    int const* data() const { return m_map.data(); }

    void swap(Remap& o) noexcept {
        m_map.swap(o.m_map);
        std::swap(m_rangeSize, o.m_rangeSize);
    }

  private:
    Array<int> m_map;
    int m_rangeSize = 0;
};

// The index maps of one change to a mesh; either may be null (that index kind was not renumbered).
struct MeshRemap {
    vx::Reference<Remap> vertexMap;
    vx::Reference<Remap> triangleMap;

    MeshRemap() = default;
    MeshRemap(vx::Reference<Remap> vertices, vx::Reference<Remap> triangles)
        : vertexMap(std::move(vertices)), triangleMap(std::move(triangles)) {}
    Remap const* getVertexMap() const { return vertexMap.get(); }
    Remap const* getTriangleMap() const { return triangleMap.get(); }
};

} // namespace vxGeom
