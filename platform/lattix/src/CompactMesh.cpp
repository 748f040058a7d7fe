/*
 * Adds faces to a PointMesh: triangles with optional normals, strips, fans, lines, polygons and a
 * triangle selection. While m_hasTriangleNormals is set, the resizing methods keep the normal
 * array as long as the triangle array. Assignment copies into a temporary and swaps. A new field
 * has to be handled in copyMeshData, swap and clear alike.
 */
#include "lattix/CompactMesh.h"

#include <climits>

namespace vxGeom {

CompactMesh::CompactMesh(int numVertices, int numTriangles) : PointMesh(numVertices) { setNumTriangles(numTriangles); }

CompactMesh::CompactMesh(CompactMesh const& o) : PointMesh(o) { copyMeshData(o); }

CompactMesh& CompactMesh::operator=(CompactMesh const& o) {
    if (this != &o) {
        // Copy into a temporary first so a failed allocation leaves this mesh whole.
        CompactMesh tmp(o);
        // PointMesh::swap leaves the signals where they are, so receivers connected to this mesh
        // stay connected.
        swap(tmp);
    }
    return *this;
}

CompactMesh::~CompactMesh() = default;

void CompactMesh::copyMeshData(CompactMesh const& o) {
    m_triangles = o.m_triangles;
    m_triangleNormals = o.m_triangleNormals;
    m_hasTriangleNormals = o.m_hasTriangleNormals;
    m_strips = o.m_strips;
    m_fans = o.m_fans;
    m_lineStrips = o.m_lineStrips;
    m_lines = o.m_lines;
    m_polygonCounts = o.m_polygonCounts;
    m_polygonCorners = o.m_polygonCorners;
    m_selectedTriangles = o.m_selectedTriangles;
}

// Normals are kept and resized along with the triangles, whereas both copyTriangles overloads drop
// them, since they belonged to the replaced triangles.
void CompactMesh::setNumTriangles(int n) {
    if (n < 0) n = 0;
    m_triangles.resize(n);
    if (m_hasTriangleNormals) m_triangleNormals.resize(n);
    // Only ever shrinks here, so the selection may be shorter than the triangle array.
    if (m_selectedTriangles.size() > n) m_selectedTriangles.resize(n);
}

void CompactMesh::copyTriangles(MeshTriangle const* triangles, int n) {
    if (n < 0 || !triangles) n = 0;
    m_triangles.assign(triangles, n);
    freeTriangleNormalArray();
    if (m_selectedTriangles.size() > n) m_selectedTriangles.resize(n);
}

// Reads three indices per triangle. They must not point into m_triangles, which is resized before
// they are read.
void CompactMesh::copyTriangles(int const* indices, int n) {
    if (n < 0 || !indices) n = 0;
    m_triangles.resize(n);
    MeshTriangle* t = m_triangles.data();
    for (int i = 0; i < n; ++i) t[i] = MeshTriangle(indices[3 * i], indices[3 * i + 1], indices[3 * i + 2]);
    freeTriangleNormalArray();
    if (m_selectedTriangles.size() > n) m_selectedTriangles.resize(n);
}

MeshNormal* CompactMesh::allocTriangleNormalArray() {
    // The flag, not the array size, tells whether normals exist, since a mesh with no triangles
    // can have them too.
    if (!m_hasTriangleNormals) {
        m_triangleNormals.resize(m_triangles.size());
        m_hasTriangleNormals = true;
    }
    return m_triangleNormals.data();
}

void CompactMesh::freeTriangleNormalArray() {
    m_triangleNormals.release();
    m_hasTriangleNormals = false;
}

// Checks the counts and pointers before changing anything, so a false return keeps the old
// polygons. Counts {3, 4} need seven corners; zero polygons empties both arrays and succeeds.
bool CompactMesh::setPolygons(int numPolygons, int const* counts, int const* corners) {
    if (numPolygons < 0 || (numPolygons > 0 && !counts)) return false;
    long long total = 0;
    for (int i = 0; i < numPolygons; ++i) {
        if (counts[i] < 0) return false;
        total += counts[i];
        // Tested after each addition because the corner array is sized with an int.
        if (total > INT_MAX) return false;
    }
    if (total > 0 && !corners) return false;
    Array<int> newCounts(counts, numPolygons);
    Array<int> newCorners(corners, static_cast<int>(total));
    m_polygonCounts.swap(newCounts);
    m_polygonCorners.swap(newCorners);
    return true;
}

void CompactMesh::clearPolygons() {
    m_polygonCounts.release();
    m_polygonCorners.release();
}

void CompactMesh::clearSelection() {
    getSelectedVertices().clearBits();
    m_selectedTriangles.clearBits();
}

void CompactMesh::clear() {
    PointMesh::clear();
    m_triangles.release();
    freeTriangleNormalArray();
    m_strips.clear();
    m_fans.clear();
    m_lineStrips.clear();
    m_lines.release();
    clearPolygons();
    m_selectedTriangles.resize(0);
}

void CompactMesh::swap(CompactMesh& o) noexcept {
    PointMesh::swap(o);
    m_triangles.swap(o.m_triangles);
    m_triangleNormals.swap(o.m_triangleNormals);
    std::swap(m_hasTriangleNormals, o.m_hasTriangleNormals);
    m_strips.swap(o.m_strips);
    m_fans.swap(o.m_fans);
    m_lineStrips.swap(o.m_lineStrips);
    m_strips.userData.swap(o.m_strips.userData);
    m_fans.userData.swap(o.m_fans.userData);
    m_lineStrips.userData.swap(o.m_lineStrips.userData);
    m_lines.swap(o.m_lines);
    m_polygonCounts.swap(o.m_polygonCounts);
    m_polygonCorners.swap(o.m_polygonCorners);
    m_selectedTriangles.swap(o.m_selectedTriangles);
}

} // namespace vxGeom
