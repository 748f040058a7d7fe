#include "formwork/analysis/MeshManifold.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/MeshDeleteSelected.h"
#include "formwork/analysis/VertexArrays.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

using Spoke = std::pair<int, int>;

Spoke spoke(int a, int b) { return a < b ? Spoke(a, b) : Spoke(b, a); }

// The triangles of vertex v, each once, in adjacency order.
void vertexTriangles(MeshAdjTris const& adjacency, int v, std::vector<int>& out) {
    out.clear();
    int const n = adjacency.numTris(v);
    int const* tris = adjacency.triIndices(v);
    for (int i = 0; i < n; ++i)
        if (std::find(out.begin(), out.end(), tris[i]) == out.end()) out.push_back(tris[i]);
}

// The two spokes of triangle t at vertex v (the triangle rotated so that v is its first corner).
std::pair<Spoke, Spoke> spokesOf(MeshTriangle const& t, int v) {
    int k = 0;
    while (k < 2 && t.v[k] != v) ++k;
    return {spoke(v, t.v[(k + 1) % 3]), spoke(v, t.v[(k + 2) % 3])};
}

// The spoke table of v: every distinct spoke with the number of v's triangles containing it, in
// order of first appearance.
void spokeTable(MeshTriangle const* tris, std::vector<int> const& vtris, int v, std::vector<std::pair<Spoke, int>>& out) {
    out.clear();
    for (int t : vtris) {
        auto const s = spokesOf(tris[t], v);
        Spoke const both[2] = {s.first, s.second};
        for (int k = 0; k < 2; ++k) {
            if (k == 1 && both[1] == both[0]) break; // a triangle counts once per spoke
            auto it = std::find_if(out.begin(), out.end(), [&](auto const& e) { return e.first == both[k]; });
            if (it == out.end()) out.emplace_back(both[k], 1);
            else ++it->second;
        }
    }
}

// Fan number of each of v's triangles (in vtris order) and the number of fans; fans are numbered in
// the order of their first triangle.
int fanPartition(MeshTriangle const* tris, std::vector<int> const& vtris, int v, std::vector<int>& fan) {
    int const n = static_cast<int>(vtris.size());
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int i) {
        while (parent[static_cast<std::size_t>(i)] != i) {
            parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
            i = parent[static_cast<std::size_t>(i)];
        }
        return i;
    };
    std::vector<std::pair<Spoke, int>> records;
    records.reserve(static_cast<std::size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
        auto const s = spokesOf(tris[vtris[static_cast<std::size_t>(i)]], v);
        records.emplace_back(s.first, i);
        records.emplace_back(s.second, i);
    }
    std::sort(records.begin(), records.end());
    for (std::size_t k = 1; k < records.size(); ++k)
        if (records[k].first == records[k - 1].first) {
            int const a = find(records[k].second), b = find(records[k - 1].second);
            if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
        }
    // Roots are the lowest member of each fan, so numbering roots in order numbers fans by their
    // first triangle.
    fan.assign(static_cast<std::size_t>(n), -1);
    int fans = 0;
    std::vector<int> number(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        int const r = find(i);
        if (number[static_cast<std::size_t>(r)] < 0) number[static_cast<std::size_t>(r)] = fans++;
        fan[static_cast<std::size_t>(i)] = number[static_cast<std::size_t>(r)];
    }
    return fans;
}

} // namespace

void meshManifold(CompactMesh const& mesh, MeshAdjTris const& adjacency, MeshManifoldResult& result) {
    vxOS::StopWatch watch;
    int const numVerts = mesh.getNumVertices();
    result.badVertexAdj.resize(numVerts);
    result.badVertexAdj.clearBits();
    result.badEdgeAdj.clear();
    MeshTriangle const* tris = mesh.getTriangles();
    int const n = std::min(numVerts, adjacency.numVertices());

    std::vector<int> vtris;
    std::vector<std::pair<Spoke, int>> table;
    for (int v = 0; v < n; ++v) {
        if (adjacency.numTris(v) < 2) continue;
        vertexTriangles(adjacency, v, vtris);
        spokeTable(tris, vtris, v, table);
        for (auto const& e : table)
            if (e.second > 2) result.badEdgeAdj.push_back(e.first);
    }
    std::sort(result.badEdgeAdj.begin(), result.badEdgeAdj.end());
    result.badEdgeAdj.erase(std::unique(result.badEdgeAdj.begin(), result.badEdgeAdj.end()), result.badEdgeAdj.end());

    if (result.badEdgeAdj.empty()) {
        std::vector<int> fan;
        for (int v = 0; v < n; ++v) {
            if (adjacency.numTris(v) < 2) continue;
            vertexTriangles(adjacency, v, vtris);
            if (fanPartition(tris, vtris, v, fan) >= 2) result.badVertexAdj.setBit(v);
        }
    }
    debugChannel().print("meshManifold:  vertices %d  triangles %d: %f s\n               badVertexAdj(%d) badEdgeAdj(%d)\n",
                         numVerts, mesh.getNumTriangles(), watch.stop(), result.badVertexAdj.count(),
                         static_cast<int>(result.badEdgeAdj.size()));
}

void meshMakeManifold(CompactMesh& mesh, MeshAdjTris const& adjacency, MeshManifoldResult const& result) {
    MeshTriangle* tris = mesh.getTriangles();
    int const numTris = mesh.getNumTriangles();
    int const numVerts = mesh.getNumVertices();
    std::vector<int> vtris;
    std::vector<std::pair<Spoke, int>> table;

    if (!result.badEdgeAdj.empty()) {
        BitVector surplus(numTris);
        for (auto const& edge : result.badEdgeAdj) {
            int const u = edge.first;
            if (u < 0 || u >= numVerts || u >= adjacency.numVertices()) continue;
            vertexTriangles(adjacency, u, vtris);
            spokeTable(tris, vtris, u, table);
            for (auto const& e : table) {
                if (e.second <= 2) continue;
                int const lo = e.first.first, hi = e.first.second;
                std::vector<int> onEdge;
                vertexTriangles(adjacency, lo, onEdge);
                onEdge.erase(std::remove_if(onEdge.begin(), onEdge.end(),
                                            [&](int t) {
                                                MeshTriangle const& tr = tris[t];
                                                return tr.v[0] != hi && tr.v[1] != hi && tr.v[2] != hi;
                                            }),
                             onEdge.end());
                auto opposite = [&](int t) {
                    for (int c : tris[t].v)
                        if (c != lo && c != hi) return adjacency.numTris(c);
                    return 0;
                };
                std::stable_sort(onEdge.begin(), onEdge.end(), [&](int a, int b) { return opposite(a) < opposite(b); });
                for (std::size_t k = 0; k + 2 < onEdge.size(); ++k) surplus.setBit(onEdge[k]);
            }
        }
        meshDeleteTriangles(mesh, surplus);
        return;
    }

    if (result.badVertexAdj.count() == 0) return;
    int const end = std::min({numVerts, result.badVertexAdj.size(), adjacency.numVertices()});
    // Count first, then grow once (the only allocation) before anything is rewritten.
    struct Split {
        int vertex;
        std::vector<int> tris;
        std::vector<int> fan;
        int fans;
    };
    std::vector<Split> splits;
    int added = 0;
    for (int v = 0; v < end; ++v) {
        if (!result.badVertexAdj.testBit(v)) continue;
        Split s{v, {}, {}, 0};
        vertexTriangles(adjacency, v, s.tris);
        spokeTable(tris, s.tris, v, table);
        if (std::any_of(table.begin(), table.end(), [](auto const& e) { return e.second > 2; })) continue;
        s.fans = fanPartition(tris, s.tris, v, s.fan);
        if (s.fans < 2) continue;
        added += s.fans - 1;
        splits.push_back(std::move(s));
    }
    if (added == 0) return;
    mesh.setNumVertices(numVerts + added);
    BitVector& vsel = mesh.getSelectedVertices();
    bool const carrySelection = vsel.count() > 0;
    if (carrySelection) vsel.resize(numVerts + added);
    tris = mesh.getTriangles();
    int next = numVerts;
    for (Split const& s : splits) {
        for (int f = 1; f < s.fans; ++f) {
            meshCopyVertexData(mesh, s.vertex, next + f - 1);
            if (carrySelection && s.vertex < vsel.size() && vsel.testBit(s.vertex)) vsel.setBit(next + f - 1);
        }
        for (std::size_t i = 0; i < s.tris.size(); ++i) {
            int const f = s.fan[i];
            if (f == 0) continue;
            for (int& c : tris[s.tris[i]].v)
                if (c == s.vertex) c = next + f - 1;
        }
        next += s.fans - 1;
    }
    MeshModification mod(mesh, MeshModification::IndicesChanged);
    mesh.modified(mod);
}

bool meshMakeManifold(CompactMesh& mesh) {
    for (;;) {
        MeshAdjTris adjacency;
        meshAdjTris(mesh, adjacency);
        MeshManifoldResult result;
        meshManifold(mesh, adjacency, result);
        if (result.isManifold()) return true;
        int const verts = mesh.getNumVertices(), numTris = mesh.getNumTriangles();
        meshMakeManifold(mesh, adjacency, result);
        if (mesh.getNumVertices() == verts && mesh.getNumTriangles() == numTris) return false;
    }
}

} // namespace vxGeom
