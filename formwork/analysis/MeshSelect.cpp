/*
 * Edits triangle and vertex selections held as bit sets, either the mesh's own or a pair given by
 * the caller. Vertices can be picked by a screen outline, and selections can be passed from
 * vertices to triangles and back, spread over neighbours through the vertex-to-triangle table, or
 * inverted. The accessors fit each bit set to the current mesh before use, so the methods reach
 * the selections through them. Conversions between vertices and triangles replace the target
 * selection, while the outline, the spreading and the point-based selection only add to it. Free
 * functions collect corners and turn selections into subsets.
 */
#include "formwork/analysis/MeshSelect.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "bedrock/StopWatch.h"
#include "formwork/planar/PlanarPolygon.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

// The indices below `limit` whose bit is set, ascending.
std::vector<int> setBits(BitVector const& bits, int limit) {
    std::vector<int> out;
    int const end = std::min(limit, bits.size());
    // Bits may be set at or beyond the limit, so the count alone could reserve more than can be
    // stored.
    out.reserve(static_cast<std::size_t>(std::min(bits.count(), std::max(end, 0))));
    for (int i = 0; i < end; ++i)
        if (bits.testBit(i)) out.push_back(i);
    return out;
}

} // namespace

// Selects directly into the mesh's own bit sets, so changes show there at once.
MeshSelect::MeshSelect(CompactMesh& mesh, MeshAdjTris const& adjacency)
    : MeshSelect(mesh, adjacency, mesh.getSelectedTriangles(), mesh.getSelectedVertices()) {}

// Both bit sets are held by reference and must outlive this object, as must the mesh and the
// table.
MeshSelect::MeshSelect(CompactMesh const& mesh, MeshAdjTris const& adjacency, BitVector& triangles,
                       BitVector& vertices)
    : m_mesh(mesh), m_adjacency(adjacency), m_triangles(triangles), m_vertices(vertices) {}

BitVector& MeshSelect::getSelectedTriangles() {
    // The size is compared on each call, so a mesh that gained or lost triangles since the last
    // one is matched before any bit is read.
    if (m_triangles.size() != m_mesh.getNumTriangles()) m_triangles.resize(m_mesh.getNumTriangles());
    return m_triangles;
}

BitVector& MeshSelect::getSelectedVertices() {
    if (m_vertices.size() != m_mesh.getNumVertices()) m_vertices.resize(m_mesh.getNumVertices());
    return m_vertices;
}

// Projects each vertex and tests it against the outline. Vertices already selected stay selected,
// and an outline of fewer than three points adds none. The lasso must be in the coordinates the
// projection yields after the division by w.
void MeshSelect::selectVertices(vxLinear::ProjMatrix const& projection, vx::vector<vxLinear::Point> const& lasso) {
    int const numVerts = m_mesh.getNumVertices();
    debugChannel().print("MeshSelect::selectVertices: vertices(%d) triangles(%d)\n", numVerts,
                         m_mesh.getNumTriangles());
    vxLinear::ProjMatrixFlt const m(projection);
    float const* e = m.e;
    // The outline closed by repeating the first point.
    int const n = static_cast<int>(lasso.size());
    // One extra slot holds the repeated first point: an outline of 4 points is stored as 5, while
    // the count passed to the test stays 4.
    std::unique_ptr<float[][2]> polygon(new float[static_cast<std::size_t>(n) + 1][2]);
    for (int i = 0; i < n; ++i) {
        polygon[i][0] = float(lasso[static_cast<std::size_t>(i)].x);
        polygon[i][1] = float(lasso[static_cast<std::size_t>(i)].y);
    }
    if (n > 0) {
        polygon[n][0] = polygon[0][0];
        polygon[n][1] = polygon[0][1];
    }

    vxOS::StopWatch watch;
    BitVector& selected = getSelectedVertices();
    MeshVertex const* v = m_mesh.getVertices();
    if (n >= 3) {
        for (int i = 0; i < numVerts; ++i) {
            float const x = v[i].x, y = v[i].y, z = v[i].z;
            // The matrix is read with its columns stored one after another, so a row takes every
            // fourth element and the translation sits at 12 to 15. The negated comparison below
            // also turns away a w that is not a number.
            float const w = e[3] * x + e[7] * y + e[11] * z + e[15];
            // At or behind the eye the division mirrors the point into the view: never selected.
            if (!(w > 0.0f)) continue;
            float const screen[2] = {(e[0] * x + e[4] * y + e[8] * z + e[12]) / w,
                                     (e[1] * x + e[5] * y + e[9] * z + e[13]) / w};
            if (pointPolygonIntersect2D(screen, polygon.get(), n)) selected.setBit(i);
        }
    }
    debugChannel().print("  selected vertices(%d): %f s\n", selected.count(), watch.stop());
}

void MeshSelect::selectTrianglesFromVertices(int n) {
    debugChannel().print("MeshSelect::selectedTrianglesFromVertices()\n");
    selectTrianglesWithCorners(n);
}

// One selected corner is enough for a triangle to be taken.
void MeshSelect::selectAllTrianglesFromVertices() {
    debugChannel().print("MeshSelect::selectAllTrianglesFromVertices()\n");
    selectTrianglesWithCorners(1);
}

// Replaces the triangle selection by the triangles with at least n selected corners. With corners
// 1, 2 and 3, of which 1 and 3 are selected, the count is 2: n = 2 takes the triangle and n = 3
// does not. Zero or less takes every triangle.
void MeshSelect::selectTrianglesWithCorners(int n) {
    vxOS::StopWatch watch;
    BitVector& tsel = getSelectedTriangles();
    BitVector const& vsel = getSelectedVertices();
    tsel.clearBits();
    int const numTris = m_mesh.getNumTriangles();
    int const numVerts = m_mesh.getNumVertices();
    MeshTriangle const* tris = m_mesh.getTriangles();
    for (int t = 0; t < numTris; ++t) {
        int count = 0;
        for (int c : tris[t].v)
            if (c >= 0 && c < numVerts && vsel.testBit(c)) ++count;
        if (count >= n) tsel.setBit(t);
    }
    debugChannel().print("  selected triangles(%d): %f s\n", tsel.count(), watch.stop());
}

void MeshSelect::selectVerticesFromTriangles() {
    debugChannel().print("MeshSelect::selectVerticesFromTriangles()\n");
    vxOS::StopWatch watch;
    BitVector& vsel = getSelectedVertices();
    // meshSelectCorners() only sets bits, so the old vertex selection has to be cleared first.
    vsel.clearBits();
    meshSelectCorners(m_mesh, getSelectedTriangles(), vsel);
    debugChannel().print("  selected vertices(%d): %f s\n", vsel.count(), watch.stop());
}

// Spreads the selection to triangles sharing at least one vertex. In a strip whose triangle t has
// corners t, t + 1 and t + 2, starting from triangle 0 with oneRing selects 1 and 2 and stops;
// without it the selection goes on to the end of the strip.
void MeshSelect::selectTrianglesRecursive(bool oneRing) {
    debugChannel().print("MeshSelect::selectTrianglesRecursive()\n");
    vxOS::StopWatch watch;
    BitVector& tsel = getSelectedTriangles();
    int const numTris = m_mesh.getNumTriangles();
    int const numVerts = m_mesh.getNumVertices();
    MeshTriangle const* tris = m_mesh.getTriangles();
    // Every triangle enters the stack at most once: when it is found selected at the start or when
    // it becomes selected.
    std::vector<int> stack = setBits(tsel, numTris);
    stack.reserve(static_cast<std::size_t>(numTris));
    while (!stack.empty()) {
        int const t = stack.back();
        stack.pop_back();
        for (int c : tris[t].v) {
            // The table may cover fewer vertices than the mesh, and a corner beyond it has no
            // neighbours to offer.
            if (c < 0 || c >= numVerts || c >= m_adjacency.numVertices()) continue;
            int const k = m_adjacency.numTris(c);
            int const* around = m_adjacency.triIndices(c);
            for (int j = 0; j < k; ++j) {
                int const u = around[j];
                // The selection doubles as the visited mark, which is why the bit is set before
                // the triangle is pushed; without it the spreading would not end.
                if (u < 0 || u >= numTris || tsel.testBit(u)) continue;
                tsel.setBit(u);
                // With oneRing only the triangles selected at the start are expanded, because
                // newly found ones never reach the stack.
                if (!oneRing) stack.push_back(u);
            }
        }
    }
    debugChannel().print("   %f s\n", watch.stop());
}

void MeshSelect::invertTriangleSelection() {
    BitVector& tsel = getSelectedTriangles();
    for (int t = 0; t < tsel.size(); ++t) tsel.setBit(t, !tsel.testBit(t));
}

// Adds the triangles around each point, with the reach depending on where in its triangle the
// point lies. Points that are invalid, or whose triangle is outside the mesh or has a corner
// outside it, are skipped.
void MeshSelect::selectAffectedTriangles(std::deque<MeshCoord> const& points, double tolerance) {
    BitVector& tsel = getSelectedTriangles();
    int const numTris = m_mesh.getNumTriangles();
    int const numVerts = m_mesh.getNumVertices();
    MeshVertex const* v = m_mesh.getVertices();
    MeshTriangle const* tris = m_mesh.getTriangles();
    for (MeshCoord const& p : points) {
        if (!p.valid() || p.triangle >= numTris) continue;
        MeshTriangle const& t = tris[p.triangle];
        if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= numVerts || t[1] >= numVerts || t[2] >= numVerts) continue;
        int k = -1;
        // The vertex test goes first because a point at a corner also lies on two edges, and the
        // edge case would select around a second corner as well.
        if (p.onVertex(v, tris, tolerance, k)) {
            selectTrisAdjacentToVert(t[k], tsel);
        } else if (p.onEdge(v, tris, tolerance, k)) {
            // Edge k joins corners k and (k + 1) % 3, so edge 2 runs from corner 2 back to corner
            // 0.
            selectTrisAdjacentToVert(t[k], tsel);
            selectTrisAdjacentToVert(t[(k + 1) % 3], tsel);
        } else {
            // A point inside the triangle affects the surroundings of all three corners.
            for (int c : t.v) selectTrisAdjacentToVert(c, tsel);
        }
    }
}

// Adds to the given bits and never grows them: triangle indices beyond their size are ignored, as
// is a vertex the table does not cover.
void MeshSelect::selectTrisAdjacentToVert(int v, BitVector& triangles) {
    if (v < 0 || v >= m_adjacency.numVertices()) return;
    int const k = m_adjacency.numTris(v);
    int const* around = m_adjacency.triIndices(v);
    for (int j = 0; j < k; ++j)
        if (around[j] >= 0 && around[j] < triangles.size()) triangles.setBit(around[j]);
}

// Adds the corners of the selected triangles to `vertices`, after fitting it to the mesh. Bits
// already set there remain, so a caller wanting only these corners clears it first.
void meshSelectCorners(CompactMesh const& mesh, BitVector const& triangles, BitVector& vertices) {
    int const numVerts = mesh.getNumVertices();
    vertices.resize(numVerts);
    MeshTriangle const* tris = mesh.getTriangles();
    // The bit set may be shorter or longer than the triangle list, and only the common part is
    // read.
    int const end = std::min(mesh.getNumTriangles(), triangles.size());
    for (int t = 0; t < end; ++t) {
        if (!triangles.testBit(t)) continue;
        for (int c : tris[t].v)
            if (c >= 0 && c < numVerts) vertices.setBit(c);
    }
}

// Both index lists come out ascending and free of repeats. They are taken independently, so the
// vertices need not be the corners of the triangles.
vx::Reference<MeshSubset> meshSubsetFromSelection(CompactMesh const& mesh, BitVector const& triangles,
                                                  BitVector const& vertices) {
    std::vector<int> const v = setBits(vertices, mesh.getNumVertices());
    std::vector<int> const t = setBits(triangles, mesh.getNumTriangles());
    auto subset = vx::makeReference<MeshSubset>();
    subset->setVertices(v.data(), static_cast<int>(v.size()));
    subset->setTriangles(t.data(), static_cast<int>(t.size()));
    return subset;
}

vx::Reference<MeshSubset> meshSubsetFromSelection(CompactMesh const& mesh) {
    return meshSubsetFromSelection(mesh, mesh.getSelectedTriangles(), mesh.getSelectedVertices());
}

} // namespace vxGeom
