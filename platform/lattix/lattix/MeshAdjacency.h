#pragma once
// Adjacency tables of a triangle mesh. Formwork computes and fills them; they only store and read.
//
// - MeshAdjTris: for every vertex, the triangles that use it (one set per vertex).
// - MeshTriAdjTris: for every triangle, the triangles across its sides (one set per triangle).
// - MeshAdjVertices: for every vertex, its neighbour vertices, stored as one block of 1 + k ints per
//   vertex (the count k, then the k neighbours) in one data array, with the offset of each block.
//
// A filler builds a table in a temporary and swaps it into the caller's object, so the old content
// goes with the temporary. The tables are reference counted so caches can share them.

#include <memory>

#include "bedrock/Containers.h"
#include "lattix/ArrayOfSets.h"

namespace vxGeom {

class GL_EXPORT MeshAdjTris : public vx::RefCounted {
  public:
    MeshAdjTris() = default;
    // Takes the sets over (one per vertex); `sets` is left empty.
    explicit MeshAdjTris(ArrayOfSets& sets) { m_sets.swap(sets); }

    int numVertices() const { return m_sets.numSets(); }
    int numTris(int v) const { return m_sets.setSize(v); }
    int const* triIndices(int v) const { return m_sets.members(v); }
    ArrayOfSets const& getSets() const { return m_sets; }

    void swap(MeshAdjTris& o) noexcept { m_sets.swap(o.m_sets); }

  private:
    ArrayOfSets m_sets;
};

class GL_EXPORT MeshTriAdjTris : public vx::RefCounted {
  public:
    MeshTriAdjTris() = default;
    // Takes the sets over (one per triangle); `sets` is left empty.
    explicit MeshTriAdjTris(ArrayOfSets& sets) { m_sets.swap(sets); }

    int numTriangles() const { return m_sets.numSets(); }
    int numTris(int t) const { return m_sets.setSize(t); }
    int const* triIndices(int t) const { return m_sets.members(t); }
    ArrayOfSets const& getSets() const { return m_sets; }

    void swap(MeshTriAdjTris& o) noexcept { m_sets.swap(o.m_sets); }

  private:
    ArrayOfSets m_sets;
};

class GL_EXPORT MeshAdjVertices : public vx::RefCounted {
  public:
    MeshAdjVertices() = default;
    // Takes over both arrays, which must come from new[]: `offsets` holds numVertices entries (the
    // index of each vertex's block in `data`), `data` the blocks. maxCount is the largest neighbour
    // count of any vertex.
    MeshAdjVertices(int numVertices, int maxCount, int* offsets, int* data)
        : m_numVertices(numVertices > 0 ? numVertices : 0), m_maxCount(maxCount), m_offsets(offsets), m_data(data) {}
    MeshAdjVertices(MeshAdjVertices const&) = delete;
    MeshAdjVertices& operator=(MeshAdjVertices const&) = delete;

    int numVertices() const { return m_numVertices; }
    // The largest neighbour count over all vertices.
    int maxCount() const { return m_maxCount; }
    int numNeighbours(int v) const { return m_data[m_offsets[v]]; }
    int const* neighbours(int v) const { return m_data.get() + m_offsets[v] + 1; }
    // The block of vertex v: its count followed by its neighbours.
    int const* block(int v) const { return m_data.get() + m_offsets[v]; }
    int const* getOffsets() const { return m_offsets.get(); }
    int const* getData() const { return m_data.get(); }

    void swap(MeshAdjVertices& o) noexcept {
        std::swap(m_numVertices, o.m_numVertices);
        std::swap(m_maxCount, o.m_maxCount);
        m_offsets.swap(o.m_offsets);
        m_data.swap(o.m_data);
    }

  private:
    int m_numVertices = 0;
    int m_maxCount = 0;
    std::unique_ptr<int[]> m_offsets;
    std::unique_ptr<int[]> m_data;
};

} // namespace vxGeom
