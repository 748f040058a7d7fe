#pragma once
// A subset of a mesh: a list of vertex indices and a list of triangle indices, in the order the
// creator chose. Reference counted; subsets travel as vx::Reference<MeshSubset>.

#include "bedrock/Containers.h"
#include "lattix/Array.h"

namespace vxGeom {

class MeshSubset : public vx::RefCounted {
  public:
    MeshSubset() = default;

    int getNumVertices() const { return m_vertices.size(); }
    int const* getVertices() const { return m_vertices.data(); }
    int getVertex(int i) const { return m_vertices[i]; }
    Array<int>& getVertexArray() { return m_vertices; }
    Array<int> const& getVertexArray() const { return m_vertices; }
    void setVertices(int const* indices, int n) { m_vertices.assign(indices, n); }

    int getNumTriangles() const { return m_triangles.size(); }
    int const* getTriangles() const { return m_triangles.data(); }
    int getTriangle(int i) const { return m_triangles[i]; }
    Array<int>& getTriangleArray() { return m_triangles; }
    Array<int> const& getTriangleArray() const { return m_triangles; }
    void setTriangles(int const* indices, int n) { m_triangles.assign(indices, n); }

    void swap(MeshSubset& o) noexcept {
        m_vertices.swap(o.m_vertices);
        m_triangles.swap(o.m_triangles);
    }

  private:
    Array<int> m_vertices;
    Array<int> m_triangles;
};

} // namespace vxGeom
