#pragma once
// The indexed triangle mesh: a point mesh plus per-triangle and connectivity arrays, packed in
// index order and written in place.
//
// - triangles (three vertex indices each) and optional triangle normals (one per triangle);
// - triangle strips and fans, and line strips (index sequences);
// - line segments (index pairs);
// - polygons: one corner count per polygon, then all corners one polygon after another;
// - the triangle selection.
// Counts are 32-bit signed; absent arrays are empty and read as null. Nothing here checks that
// indices lie below the vertex count: the readers and builders that fill a mesh do.

#include "lattix/Array.h"
#include "lattix/BitVector.h"
#include "lattix/MeshSequence.h"
#include "lattix/PointMesh.h"

namespace vxGeom {

class GL_EXPORT CompactMesh : public PointMesh {
  public:
    CompactMesh() = default;
    // numVertices positions at the origin and numTriangles triangles (0, 0, 0).
    CompactMesh(int numVertices, int numTriangles);
    CompactMesh(CompactMesh const& o);
    CompactMesh& operator=(CompactMesh const& o);
    // Moves take the data and leave an empty mesh behind; observers stay where they are.
    CompactMesh(CompactMesh&& o) : CompactMesh() { swap(o); }
    CompactMesh& operator=(CompactMesh&& o) {
        if (this != &o) {
            CompactMesh tmp(std::move(o));
            swap(tmp);
        }
        return *this;
    }
    ~CompactMesh() override;

    // ----- triangles
    int getNumTriangles() const { return m_triangles.size(); }
    MeshTriangle* getTriangles() { return m_triangles.data(); }
    MeshTriangle const* getTriangles() const { return m_triangles.data(); }
    // New triangle count (leading triangles kept, new ones (0, 0, 0)); triangle normals follow;
    // a larger triangle selection is cut to the new count.
    void setNumTriangles(int n);
    // Replaces the triangles by n copied ones (from records or from 3n packed indices). Triangle
    // normals no longer describe them and are dropped; the triangle selection is cut to n.
    void copyTriangles(MeshTriangle const* triangles, int n);
    void copyTriangles(int const* indices, int n);

    bool hasTriangleNormals() const { return m_hasTriangleNormals; }
    MeshNormal* getTriangleNormals() { return m_hasTriangleNormals ? m_triangleNormals.data() : nullptr; }
    MeshNormal const* getTriangleNormals() const { return m_hasTriangleNormals ? m_triangleNormals.data() : nullptr; }
    // Gives the mesh a triangle normal array (zero when new; an existing one is kept) and returns it.
    MeshNormal* allocTriangleNormalArray();
    void freeTriangleNormalArray();

    // ----- strips, fans, line strips (empty sequence = none)
    bool hasStripsOrFans() const { return !m_strips.empty() || !m_fans.empty(); }
    MeshSequence& getStrips() { return m_strips; }
    MeshSequence const& getStrips() const { return m_strips; }
    MeshSequence& getFans() { return m_fans; }
    MeshSequence const& getFans() const { return m_fans; }
    bool hasLineStrips() const { return !m_lineStrips.empty(); }
    MeshSequence& getLineStrips() { return m_lineStrips; }
    MeshSequence const& getLineStrips() const { return m_lineStrips; }

    // ----- line segments
    bool hasLines() const { return !m_lines.empty(); }
    int getNumLines() const { return m_lines.size(); }
    MeshLine* getLines() { return m_lines.data(); }
    MeshLine const* getLines() const { return m_lines.data(); }
    void setNumLines(int n) { m_lines.resize(n); }

    // ----- polygons
    bool hasPolygons() const { return !m_polygonCounts.empty(); }
    int getNumPolygons() const { return m_polygonCounts.size(); }
    // Total corner count over all polygons.
    int getNumPolygonCorners() const { return m_polygonCorners.size(); }
    int const* getPolygonCounts() const { return m_polygonCounts.data(); }
    int const* getPolygonCorners() const { return m_polygonCorners.data(); }
    int* getPolygonCounts() { return m_polygonCounts.data(); }
    int* getPolygonCorners() { return m_polygonCorners.data(); }
    // Replaces the polygon lists: numPolygons corner counts and, one polygon after another, as many
    // corners as the counts add up to. Returns false (nothing changed) when a count is negative or
    // the total overflows an int.
    bool setPolygons(int numPolygons, int const* counts, int const* corners);
    void clearPolygons();

    // ----- selection
    BitVector& getSelectedTriangles() { return m_selectedTriangles; }
    BitVector const& getSelectedTriangles() const { return m_selectedTriangles; }
    // Clears every vertex and triangle selection bit.
    void clearSelection();

    // Removes everything: vertices, attributes, triangles and every other array, the selections.
    void clear();
    // Exchanges the data of two meshes (not their observers).
    void swap(CompactMesh& o) noexcept;
    static void swap(CompactMesh& a, CompactMesh& b) noexcept { a.swap(b); }

  private:
    void copyMeshData(CompactMesh const& o);

    Array<MeshTriangle> m_triangles;
    Array<MeshNormal> m_triangleNormals;
    bool m_hasTriangleNormals = false;
    MeshSequence m_strips;
    MeshSequence m_fans;
    MeshSequence m_lineStrips;
    Array<MeshLine> m_lines;
    Array<int> m_polygonCounts;
    Array<int> m_polygonCorners;
    BitVector m_selectedTriangles;
};

} // namespace vxGeom
