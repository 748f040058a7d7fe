/*
 * Finds edges where a surface folds back sharply and triangles that are duplicated or degenerate,
 * and deletes the latter. In the fold search each thread walks a slice of triangles, looks up
 * neighbours through the vertex adjacency and collects edges in a list of its own; the lists are
 * then joined. The duplicate search sorts vertex triples so that equal ones become neighbours, and
 * the removal turns its lists into one bit set for `meshDeleteTriangles`. The adjacency must
 * describe the mesh as it is, since its triangle numbers index the mesh directly.
 */
#include "formwork/analysis/MeshDuplicateTris.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <vector>

#include "bedrock/Linear.h"
#include "bedrock/StopWatch.h"
#include "formwork/analysis/MeshDeleteSelected.h"
#include "formwork/analysis/SMPSort.h"
#include "formwork/editing/TriangleUtilities.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

constexpr double Pi = 3.141592653589793;

// Follows the winding: (4, 7, 9) has the edges 4-7, 7-9 and 9-4, but not 7-4.
bool hasDirectedEdge(MeshTriangle const& t, int a, int b) {
    return (t.v[0] == a && t.v[1] == b) || (t.v[1] == a && t.v[2] == b) || (t.v[2] == a && t.v[0] == b);
}

bool hasCorner(MeshTriangle const& t, int c) { return t.v[0] == c || t.v[1] == c || t.v[2] == c; }

// Reads the vertex array as plain floats, so it relies on MeshVertex being packed coordinates; t
// and its corners must be valid indices.
vxLinear::Normal normalOf(CompactMesh const& mesh, int t) {
    return meshTriNormal(reinterpret_cast<float const*>(mesh.getVertices()), mesh.getTriangles()[t].v);
}

class MeshFindAnglesLessThan : public vxUtil::ThreadedAlg {
  public:
    MeshFindAnglesLessThan(CompactMesh const& mesh, MeshAdjTris const& adjacency, double threshold)
        : m_mesh(mesh), m_adjacency(adjacency), m_threshold(threshold) {}

    void initialize(int numThreads) override { m_edges.assign(static_cast<std::size_t>(numThreads), {}); }
    void run(int thread, int numThreads) override {
        int const n = m_mesh.getNumTriangles();
        int const begin = getBeginIndex(thread, numThreads, n), end = getEndIndex(thread, numThreads, n);
        // Each thread appends only to its own list, so no lock is needed.
        auto& out = m_edges[static_cast<std::size_t>(thread)];
        out.reserve(static_cast<std::size_t>(3 * (end - begin)));
        MeshTriangle const* tris = m_mesh.getTriangles();
        int const numAdj = m_adjacency.numVertices();
        for (int t = begin; t < end; ++t) {
            vxLinear::Normal const nt = normalOf(m_mesh, t);
            for (int k = 0; k < 3; ++k) {
                int const a = tris[t].v[k], b = tris[t].v[(k + 1) % 3];
                if (a < 0 || a >= numAdj) continue;
                int const count = m_adjacency.numTris(a);
                int const* around = m_adjacency.triIndices(a);
                for (int i = 0; i < count; ++i) {
                    int const u = around[i];
                    // Consistently wound neighbours run along a shared edge in opposite
                    // directions: for edge 4-7 of (4, 7, 9), the triangle (7, 4, 2) matches and
                    // (4, 7, 2) does not. Asking for u > t reports the edge from the
                    // lower-numbered triangle only.
                    if (u <= t || !hasDirectedEdge(tris[u], b, a)) continue;
                    if (vxLinear::angle(nt, normalOf(m_mesh, u)) >= m_threshold) out.emplace_back(a, b);
                }
            }
        }
    }
    // Slices follow one another, so joining the lists in thread order keeps the edges ascending by
    // triangle whatever the number of threads.
    void collect(vx::vector<std::pair<std::int32_t, std::int32_t>>& result) {
        result.clear();
        for (auto& part : m_edges) result.insert(result.end(), part.begin(), part.end());
    }

  private:
    CompactMesh const& m_mesh;
    MeshAdjTris const& m_adjacency;
    double m_threshold;
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> m_edges;
};

bool samePosition(MeshVertex const& a, MeshVertex const& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

void MeshDihedralAnglesResult::getAdjacentTriangles(CompactMesh const& mesh, MeshAdjTris const& adjacency,
                                                    vx::vector<int>& triangles) const {
    triangles.clear();
    int const numTris = mesh.getNumTriangles();
    // A triangle can touch several folded edges; the bit set keeps it once and the scan at the end
    // gives ascending order.
    BitVector marked(numTris);
    MeshTriangle const* tris = mesh.getTriangles();
    for (auto const& e : foldedEdges) {
        if (e.first < 0 || e.first >= adjacency.numVertices()) continue;
        // A triangle that uses both ends is also in the list of the first one, so searching that
        // list is enough.
        int const n = adjacency.numTris(e.first);
        int const* around = adjacency.triIndices(e.first);
        for (int i = 0; i < n; ++i)
            if (around[i] >= 0 && around[i] < numTris && hasCorner(tris[around[i]], e.second)) marked.setBit(around[i]);
    }
    for (int t = 0; t < numTris; ++t)
        if (marked.testBit(t)) triangles.push_back(t);
}

void meshFindAnglesLessThan(CompactMesh const& mesh, MeshAdjTris const& adjacency, double angle,
                            MeshDihedralAnglesResult& result) {
    meshFindAnglesLessThan(mesh, adjacency, angle, result, vxUtil::ThreadPool::get());
}

void meshFindAnglesLessThan(CompactMesh const& mesh, MeshAdjTris const& adjacency, double angle,
                            MeshDihedralAnglesResult& result, vxUtil::ThreadPool& pool) {
    vxOS::StopWatch watch;
    result.foldedEdges.clear();
    // Turns the dihedral limit into a limit on the angle between normals. For 30 degrees it is pi
    // - 0.5236 = 2.618 radians, so normals 160 degrees apart (2.793) are reported and normals 140
    // degrees apart (2.443) are not.
    MeshFindAnglesLessThan alg(mesh, adjacency, Pi - angle * Pi / 180.0);
    pool.run(alg);
    alg.collect(result.foldedEdges);
    debugChannel().print("   meshFindAnglesLessThan: %f s\n", watch.stop());
}

double meshMaxDihedralAngle(CompactMesh const& mesh, MeshAdjTris const& adjacency) {
    double best = 0.0;
    MeshTriangle const* tris = mesh.getTriangles();
    int const numAdj = adjacency.numVertices();
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        vxLinear::Normal const nt = normalOf(mesh, t);
        for (int k = 0; k < 3; ++k) {
            // p and q are the other two corners, so a triangle around c that also holds p or q
            // shares an edge ending at c. The edge p-q is covered when the loop reaches those
            // corners; meeting an edge twice does not change a maximum.
            int const c = tris[t].v[k], p = tris[t].v[(k + 1) % 3], q = tris[t].v[(k + 2) % 3];
            if (c < 0 || c >= numAdj) continue;
            int const n = adjacency.numTris(c);
            int const* around = adjacency.triIndices(c);
            for (int i = 0; i < n; ++i) {
                int const u = around[i];
                if (u <= t) continue;
                MeshTriangle const& tu = tris[u];
                // Corners equal to c are passed over, so that a degenerate triangle whose p or q
                // is c itself does not count one common vertex as a shared edge.
                bool shares = false;
                for (int j = 0; j < 3; ++j)
                    if (tu.v[j] != c && (tu.v[j] == p || tu.v[j] == q)) shares = true;
                if (shares) best = std::max(best, vxLinear::angle(nt, normalOf(mesh, u)));
            }
        }
    }
    return best;
}

void MeshDuplicateTrisResult::getBadTriangles(CompactMesh const& mesh, vx::vector<int>& triangles) const {
    triangles.clear();
    if (!*this) return;
    int const n = mesh.getNumTriangles();
    BitVector bad(n);
    for (auto const* list : {&duplicateTris, &topoDegenerateTris, &geomDegenerateTris})
        for (int t : *list)
            if (t >= 0 && t < n) bad.setBit(t);
    for (int t = 0; t < n; ++t)
        if (bad.testBit(t)) triangles.push_back(t);
}

bool meshDuplicateTris(CompactMesh const& mesh, MeshDuplicateTrisResult& result) {
    vxOS::StopWatch watch;
    result.duplicateTris.clear();
    result.topoDegenerateTris.clear();
    result.geomDegenerateTris.clear();
    int const n = mesh.getNumTriangles();
    int const numVerts = mesh.getNumVertices();
    MeshTriangle const* tris = mesh.getTriangles();
    MeshVertex const* v = mesh.getVertices();
    std::vector<std::array<int, 3>> sorted(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        int const a = tris[i].v[0], b = tris[i].v[1], c = tris[i].v[2];
        // Repeated indices are found without touching the vertices; positions are read only once
        // all three corners are known to be in range.
        if (a == b || a == c || b == c) {
            result.topoDegenerateTris.push_back(i);
        } else if (a >= 0 && b >= 0 && c >= 0 && a < numVerts && b < numVerts && c < numVerts &&
                   (samePosition(v[a], v[b]) || samePosition(v[a], v[c]) || samePosition(v[b], v[c]))) {
            result.geomDegenerateTris.push_back(i);
        }
        // Sorting the corners makes order and winding irrelevant: (7, 2, 5) and (5, 7, 2) both
        // become (2, 5, 7). Degenerate triangles take part too, so a second (5, 5, 8) is listed as
        // degenerate and as duplicate.
        std::array<int, 3>& s = sorted[static_cast<std::size_t>(i)];
        s = {a, b, c};
        std::sort(s.begin(), s.end());
    }
    // Ties broken by index, so each group's lowest triangle comes first and is the one kept.
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    vxUtil::SMPSort(order.data(), order.data() + n, [&sorted](std::int32_t i, std::int32_t j) {
        auto const& a = sorted[static_cast<std::size_t>(i)];
        auto const& b = sorted[static_cast<std::size_t>(j)];
        return a != b ? a < b : i < j;
    });
    // Equal triples are now adjacent: if triangles 3, 8 and 11 have the same vertices, 8 and 11
    // each match the one before them and are listed, while 3 is kept.
    for (std::size_t k = 1; k < order.size(); ++k)
        if (sorted[static_cast<std::size_t>(order[k])] == sorted[static_cast<std::size_t>(order[k - 1])])
            result.duplicateTris.push_back(order[k]);
    debugChannel().print("meshDuplicateTris:  verts(%d) tris(%d) dup(%d) degenerate(%d) %f s\n", numVerts, n,
                         static_cast<int>(result.duplicateTris.size()),
                         static_cast<int>(result.topoDegenerateTris.size() + result.geomDegenerateTris.size()),
                         watch.stop());
    return static_cast<bool>(result);
}

void meshRemoveDuplicateTris(CompactMesh& mesh, MeshAdjTris const& /*adjacency*/, MeshDuplicateTrisResult const& result) {
    if (!result) return;
    debugChannel().print("vxGeom::meshRemoveDuplicateTris\n");
    debugChannel().print("           vertices(%d) triangles(%d)\n", mesh.getNumVertices(), mesh.getNumTriangles());
    vxOS::StopWatch watch;
    int const n = mesh.getNumTriangles();
    // One bit per triangle, so a triangle found in two lists is counted and deleted once.
    BitVector bad(n);
    for (auto const* list : {&result.duplicateTris, &result.topoDegenerateTris, &result.geomDegenerateTris})
        for (int t : *list)
            if (t >= 0 && t < n) bad.setBit(t);
    debugChannel().print("  selected %d duplicate/degenerate tris: %f s\n", bad.count(), watch.stop());
    // Renumbers the remaining triangles, so the indices in `result` must not be used with this
    // mesh afterwards.
    meshDeleteTriangles(mesh, bad);
}

void meshRemoveDuplicateTris(CompactMesh& mesh, MeshAdjTris const& adjacency) {
    MeshDuplicateTrisResult result;
    if (meshDuplicateTris(mesh, result)) meshRemoveDuplicateTris(mesh, adjacency, result);
}

} // namespace vxGeom
