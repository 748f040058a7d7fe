/*
 * Computes vertex and triangle normals, tests and repairs the winding agreement of edge
 * neighbours, and reverses the winding of a whole mesh, a selection or a connected piece.
 * Agreement rests on directed edges: two triangles clash when both run a shared edge from a to b.
 * MeshOrient tests this on construction; orient then floods the mesh from seed triangles, flipping
 * in place and listing the flips so that a failure can be undone. Modification notices go out
 * after the arrays have been edited.
 */
#include "formwork/analysis/MeshOrient.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bedrock/StopWatch.h"
#include "bedrock/Tolerance.h"
#include "formwork/analysis/MeshVertexUtilities.h"
#include "formwork/editing/TriangleUtilities.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

namespace {

bool hasDirectedEdge(MeshTriangle const& t, int a, int b) {
    return (t.v[0] == a && t.v[1] == b) || (t.v[1] == a && t.v[2] == b) || (t.v[2] == a && t.v[0] == b);
}

bool hasEdge(MeshTriangle const& t, int a, int b) { return hasDirectedEdge(t, a, b) || hasDirectedEdge(t, b, a); }

MeshNormal unitNormal(MeshVertex const* vertices, MeshTriangle const& t) {
    vxLinear::Normal const n = meshTriNormal(reinterpret_cast<float const*>(vertices), t.v);
    return {float(n.x), float(n.y), float(n.z)};
}

// Exchanging the last two corners keeps the corner set and is its own inverse, which lets orient
// undo a flip by applying it again.
void flip(MeshTriangle& t) { std::swap(t.v[1], t.v[2]); }

// Reverses the triangles of `selected` (a bit set over the triangles) and negates the normals.
void reverseTriangles(CompactMesh& mesh, BitVector const& selected) {
    MeshTriangle* tris = mesh.getTriangles();
    int const numTris = mesh.getNumTriangles();
    int const numVerts = mesh.getNumVertices();
    MeshNormal* normals = mesh.getNormals();
    MeshNormal* triNormals = mesh.getTriangleNormals();
    BitVector negated(normals ? numVerts : 0);
    // The bit set may be shorter or longer than the triangle list, so the loop stops at the
    // smaller size.
    int const end = std::min(numTris, selected.size());
    for (int t = 0; t < end; ++t) {
        if (!selected.testBit(t)) continue;
        std::swap(tris[t].v[0], tris[t].v[1]);
        // A vertex shared by two selected triangles would be negated twice and end up unchanged,
        // so the bit set lets each vertex through once. A vertex that an unselected triangle also
        // uses is still negated.
        if (normals)
            for (int c : tris[t].v)
                if (c >= 0 && c < numVerts && negated.testAndSetBit(c)) {
                    normals[c].x = -normals[c].x;
                    normals[c].y = -normals[c].y;
                    normals[c].z = -normals[c].z;
                }
        if (triNormals) {
            triNormals[t].x = -triNormals[t].x;
            triNormals[t].y = -triNormals[t].y;
            triNormals[t].z = -triNormals[t].z;
        }
    }
}

} // namespace

// ----- normals

void meshComputeNormals(CompactMesh const& mesh, MeshNormal* normals) {
    int const numVerts = mesh.getNumVertices();
    int const numTris = mesh.getNumTriangles();
    std::fill(normals, normals + numVerts, MeshNormal(0.0f, 0.0f, 0.0f));
    MeshVertex const* v = mesh.getVertices();
    MeshTriangle const* tris = mesh.getTriangles();
    for (int t = 0; t < numTris; ++t) {
        // Unit normals are summed, so area has no weight: a vertex with one triangle facing (0, 0,
        // 1) and one facing (1, 0, 0) gets about (0.71, 0, 0.71), whatever their sizes.
        MeshNormal const n = unitNormal(v, tris[t]);
        for (int c : tris[t].v) {
            if (c < 0 || c >= numVerts) continue;
            normals[c].x += n.x;
            normals[c].y += n.y;
            normals[c].z += n.z;
        }
    }
    meshNormalize(reinterpret_cast<float*>(normals), numVerts);
}

void meshComputeNormals(CompactMesh& mesh) {
    int const numVerts = mesh.getNumVertices();
    if (numVerts <= 0) return;
    debugChannel().print("meshComputeNormals:  vertices %d  triangles %d\n", numVerts, mesh.getNumTriangles());
    meshComputeNormals(mesh, mesh.allocNormalArray());
    mesh.setNormalsComputed(true);
    MeshModification mod(mesh, MeshModification::AttributesChanged);
    mod.normalsModified();
    mesh.modified(mod);
}

void meshComputeTriangleNormals(CompactMesh& mesh) {
    int const numTris = mesh.getNumTriangles();
    if (numTris <= 0) return;
    debugChannel().print("meshComputeTriangleNormals:  vertices %d  triangles %d\n", mesh.getNumVertices(), numTris);
    vxOS::StopWatch watch;
    MeshNormal* out = mesh.allocTriangleNormalArray();
    MeshVertex const* v = mesh.getVertices();
    MeshTriangle const* tris = mesh.getTriangles();
    for (int t = 0; t < numTris; ++t) out[t] = unitNormal(v, tris[t]);
    debugChannel().print("  normalized: %f s\n", watch.stop());
    MeshModification mod(mesh, MeshModification::AttributesChanged);
    mod.triangleNormalsModified();
    mesh.modified(mod);
}

// ----- orientation

bool meshOriented(CompactMesh const& mesh, MeshAdjTris const& adjacency) {
    MeshTriangle const* tris = mesh.getTriangles();
    int const numTris = mesh.getNumTriangles();
    int const numAdj = adjacency.numVertices();
    for (int t = 0; t < numTris; ++t)
        for (int k = 0; k < 3; ++k) {
            int const a = tris[t].v[k], b = tris[t].v[(k + 1) % 3];
            if (a < 0 || a >= numAdj) continue;
            // A triangle that runs a to b contains a, so the list of a is enough and b's is not
            // needed. (0, 1, 2) and (1, 2, 3) both run 1 to 2 and fail; (0, 1, 2) and (2, 1, 3)
            // pass.
            int const n = adjacency.numTris(a);
            int const* around = adjacency.triIndices(a);
            for (int i = 0; i < n; ++i)
                if (around[i] != t && hasDirectedEdge(tris[around[i]], a, b)) return false;
        }
    return true;
}

MeshOrient::MeshOrient(CompactMesh& mesh, MeshAdjTris const& adjacency)
    : m_mesh(mesh), m_adjacency(adjacency), m_queue(std::make_shared<std::vector<int>>()) {
    m_oriented = meshOriented(mesh, adjacency);
    m_orientable = m_oriented;
}

// Spreads the seed's winding across shared edges, breadth first. A set bit in m_affected means
// that triangle's winding is settled: an unmarked neighbour may be flipped before it is marked, a
// marked one may not. On a clash it returns false and leaves the flips made so far in place,
// listed in flipped.
bool MeshOrient::search(int seed, std::vector<int>& flipped) {
    MeshTriangle* tris = m_mesh.getTriangles();
    int const numAdj = m_adjacency.numVertices();
    std::vector<int>& queue = *m_queue;
    queue.clear();
    m_affected.setBit(seed);
    queue.push_back(seed);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        int const t = queue[head];
        for (int k = 0; k < 3; ++k) {
            int const a = tris[t].v[k], b = tris[t].v[(k + 1) % 3];
            if (a < 0 || a >= numAdj) continue;
            int const n = m_adjacency.numTris(a);
            int const* around = m_adjacency.triIndices(a);
            for (int i = 0; i < n; ++i) {
                int const u = around[i];
                if (u == t || !hasEdge(tris[u], a, b)) continue;
                // Both run the edge the same way. For t (0, 1, 2) and u (1, 2, 3) that edge is 1
                // to 2; flipping u to (1, 3, 2) makes it run 2 to 1. If u is already settled,
                // another flip would break the agreement that settled it.
                if (hasDirectedEdge(tris[u], a, b)) {
                    if (m_affected.testBit(u)) {
                        m_conflictTriangle = u;
                        return false;
                    }
                    flip(tris[u]);
                    flipped.push_back(u);
                }
                if (m_affected.testAndSetBit(u)) queue.push_back(u);
            }
        }
    }
    return true;
}

bool MeshOrient::orient() {
    if (m_oriented) return true;
    int const numTris = m_mesh.getNumTriangles();
    m_affected.resize(numTris);
    m_queue->reserve(static_cast<std::size_t>(numTris));
    std::vector<int> flipped;
    bool ok = true;
    // Marks carry over between searches, so a finished piece is not searched again, and ascending
    // seeds make the lowest-numbered triangle of a piece the one that keeps its winding.
    for (int i = 0; i < numTris && ok; ++i)
        if (!m_affected.testBit(i)) ok = search(i, flipped);

    if (!ok) {
        // Mark the region reached from the conflict for the caller, then put every triangle back.
        m_affected.clearBits();
        // This search may flip more triangles or hit another conflict, which then replaces
        // m_conflictTriangle. Its flips go into the same list, so a triangle flipped in both
        // searches is listed twice and turned back twice below.
        search(m_conflictTriangle, flipped);
        MeshTriangle* tris = m_mesh.getTriangles();
        for (auto it = flipped.rbegin(); it != flipped.rend(); ++it) flip(tris[*it]);
        return false;
    }
    m_oriented = m_orientable = true;
    if (!flipped.empty()) {
        MeshModification mod(m_mesh, MeshModification::IndicesChanged);
        mod.uvsValid().colorsValid();
        m_mesh.modified(mod);
    }
    return true;
}

bool meshMakeOriented(CompactMesh& mesh, MeshAdjTris const& adjacency) {
    MeshOrient orient(mesh, adjacency);
    return orient.orient();
}

// ----- winding

void meshReverseWinding(CompactMesh& mesh, bool reverseNormals) {
    int const numTris = mesh.getNumTriangles();
    debugChannel().print("meshReverseWinding: %d triangles\n", numTris);
    vxOS::StopWatch watch;
    MeshTriangle* tris = mesh.getTriangles();
    for (int t = 0; t < numTris; ++t) std::swap(tris[t].v[0], tris[t].v[1]);

    MeshSequence& strips = mesh.getStrips();
    // Triangles of a strip alternate in winding, so reading it backwards reverses them for an odd
    // point count but not for an even one. Four points need just a swap: p0 p1 p2 p3 becomes p0 p2
    // p1 p3. Longer even strips need an extra sequence, which forces the list to be rebuilt.
    bool split = false;
    for (int s = 0; s < strips.size(); ++s) {
        int const c = strips.getLength(s);
        if (c >= 3 && c % 2 == 0 && c != 4) split = true;
    }
    if (split) {
        std::vector<std::vector<int>> lists;
        for (int s = 0; s < strips.size(); ++s) {
            int const c = strips.getLength(s);
            int const* p = strips.getSequence(s);
            std::vector<int> pts(p, p + c);
            if (c >= 3 && c % 2 == 0 && c != 4) {
                // Six points become p2 p1 p0 and p1 to p5. Starting the second sequence one point
                // later shifts its triangles to the opposite place in the alternation, which
                // reverses them.
                lists.push_back({pts[2], pts[1], pts[0]});
                lists.emplace_back(pts.begin() + 1, pts.end());
                continue;
            }
            if (c == 4) std::swap(pts[1], pts[2]);
            else if (c >= 3) std::reverse(pts.begin(), pts.end());
            lists.push_back(std::move(pts));
        }
        strips.assign(lists);
    } else {
        for (int s = 0; s < strips.size(); ++s) {
            int const c = strips.getLength(s);
            int* p = strips.getSequence(s);
            if (c == 4) std::swap(p[1], p[2]);
            else if (c >= 3) std::reverse(p, p + c);
        }
    }
    MeshSequence& fans = mesh.getFans();
    for (int f = 0; f < fans.size(); ++f) {
        int const c = fans.getLength(f);
        int* p = fans.getSequence(f);
        // Fan (c, 1, 2, 3) becomes (c, 3, 2, 1), so its triangle (c, 1, 2) turns into (c, 2, 1).
        if (c > 2) std::reverse(p + 1, p + c);
    }

    if (reverseNormals && mesh.hasNormals()) {
        MeshNormal* n = mesh.getNormals();
        for (int i = 0; i < mesh.getNumVertices(); ++i) n[i] = MeshNormal(-n[i].x, -n[i].y, -n[i].z);
    }
    if (MeshNormal* n = mesh.getTriangleNormals())
        for (int t = 0; t < numTris; ++t) n[t] = MeshNormal(-n[t].x, -n[t].y, -n[t].z);

    MeshModification mod(mesh, MeshModification::IndicesChanged);
    if (reverseNormals) mod.normalsModified();
    else mod.normalsValid();
    mod.triangleNormalsModified().uvsValid().stripsAndFansModified();
    mesh.modified(mod);
    debugChannel().print("  remapped triangle indices: %f s\n", watch.stop());
}

// Swapping corners and negating normals both undo themselves, so a second call with the same
// selection restores the mesh's corners and normals.
void meshReverseSelectedWinding(CompactMesh& mesh) {
    BitVector const& selected = mesh.getSelectedTriangles();
    debugChannel().print("meshReverseSelectedWinding: %d triangles\n", selected.size());
    vxOS::StopWatch watch;
    reverseTriangles(mesh, selected);
    MeshModification mod(mesh, MeshModification::IndicesChanged);
    mod.normalsModified().triangleNormalsModified().uvsValid();
    mesh.modified(mod);
    debugChannel().print("  mesh reverse selected winding: %f s\n", watch.stop());
}

bool meshReverseWinding(CompactMesh& mesh, MeshAdjTris const& adjacency, int seedTriangle) {
    int const numTris = mesh.getNumTriangles();
    int const numVerts = mesh.getNumVertices();
    if (seedTriangle < 0 || seedTriangle >= numTris || adjacency.numVertices() != numVerts) return false;
    // The piece of the seed: triangles reached across shared vertices.
    MeshTriangle const* tris = mesh.getTriangles();
    BitVector piece(numTris);
    // Marking vertices as seen walks each adjacency list once. One common vertex is enough to
    // join, so two cones touching at their tips form one piece here, whereas MeshOrient's search
    // needs a shared edge.
    BitVector seen(numVerts);
    std::vector<int> queue{seedTriangle};
    piece.setBit(seedTriangle);
    for (std::size_t head = 0; head < queue.size(); ++head)
        for (int c : tris[queue[head]].v) {
            if (c < 0 || c >= numVerts || !seen.testAndSetBit(c)) continue;
            int const n = adjacency.numTris(c);
            int const* around = adjacency.triIndices(c);
            for (int i = 0; i < n; ++i)
                if (piece.testAndSetBit(around[i])) queue.push_back(around[i]);
        }
    debugChannel().print("meshReverseSelectedWinding: %d triangles\n", numTris);
    vxOS::StopWatch watch;
    // The walk has taken in the triangles around each vertex it reached, so a vertex normal
    // negated here is not shared with a triangle outside the piece.
    reverseTriangles(mesh, piece);
    MeshModification mod(mesh, MeshModification::IndicesChanged);
    mod.normalsModified().triangleNormalsModified().uvsValid();
    mesh.modified(mod);
    debugChannel().print("  mesh reverse selected winding: %f s\n", watch.stop());
    return true;
}

} // namespace vxGeom
