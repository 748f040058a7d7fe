// Boundary loops and index sequences.

#include "formwork/topology/MeshBoundary.h"

#include <cstdint>

#include "lattix/BitVector.h"

namespace vxGeom {

namespace {

// Traces boundary loops by stepping from vertex to vertex along directed triangle sides that have
// no opposite side, and converts index sequences between int and 16-bit storage. The whole-mesh
// and subset computations share one loop walker and differ in their start vertices and in the side
// test they pass to it. Loops collect in a local sequence, with one visited set spanning all of
// them, and are swapped into the caller's object at the end. The range test casts to unsigned, so
// a negative index becomes a huge value and fails the same single comparison as one that is too
// large.
inline bool inRange(int v, int n) { return static_cast<unsigned>(v) < static_cast<unsigned>(n); }

// The triangles of vertex v in table order (none for a vertex the table does not cover).
struct TriList {
    int const* tris = nullptr;
    int count = 0;
};

// An uncovered vertex yields a count of 0, so callers loop zero times and never read the null
// pointer.
inline TriList trianglesOf(MeshAdjTris const& adjTris, int v) {
    if (!inRange(v, adjTris.numVertices())) return {};
    return {adjTris.triIndices(v), adjTris.numTris(v)};
}

// Direction matters: (4, 7, 9) has 4 -> 7, 7 -> 9 and 9 -> 4, but not 7 -> 4. Neighbours of equal
// orientation run along their common side in opposite directions, which is why the walks look for
// the reversed side.
inline bool hasDirectedSide(MeshTriangle const& t, int a, int b) {
    return (t[0] == a && t[1] == b) || (t[1] == a && t[2] == b) || (t[2] == a && t[0] == b);
}

// A closed fan of 6 triangles has 6 neighbours, so the counts agree; an open fan of 3 triangles
// has 4 neighbours, so they differ. A vertex without triangles compares 0 with 0 and does not
// count as boundary.
inline bool isMeshBoundaryVertex(int v, MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices) {
    if (!inRange(v, adjTris.numVertices()) || !inRange(v, adjVertices.numVertices())) return false;
    return adjVertices.numNeighbours(v) != adjTris.numTris(v);
}

// Some triangle of a in the subset has the directed side a -> b.
bool subsetHasEdge(CompactMesh const& mesh, MeshAdjTris const& adjTris, Remap const& triangleSubset, int subsetIndex,
                   int a, int b) {
    int const numTriangles = mesh.getNumTriangles();
    int const domain = triangleSubset.getDomainSize();
    MeshTriangle const* triangles = mesh.getTriangles();
    TriList const around = trianglesOf(adjTris, a);
    for (int k = 0; k < around.count; ++k) {
        int const t = around.tris[k];
        // The range tests must come first: they short-circuit before the subset map and the
        // triangle array are indexed with t.
        if (!inRange(t, numTriangles) || !inRange(t, domain) || triangleSubset(t) != subsetIndex) continue;
        if (hasDirectedSide(triangles[t], a, b)) return true;
    }
    return false;
}

bool walkSubsetBoundary(int a, int& next, CompactMesh const& mesh, int subsetIndex, MeshAdjTris const& adjTris,
                        MeshAdjVertices const& adjVertices, ArrayOfSets const& vertexSubsets,
                        Remap const& triangleSubset) {
    int const numVertices = mesh.getNumVertices();
    int const numTriangles = mesh.getNumTriangles();
    int const domain = triangleSubset.getDomainSize();
    MeshTriangle const* triangles = mesh.getTriangles();
    TriList const around = trianglesOf(adjTris, a);
    for (int k = 0; k < around.count; ++k) {
        int const t = around.tris[k];
        if (!inRange(t, numTriangles) || !inRange(t, domain) || triangleSubset(t) != subsetIndex) continue;
        int const c = Boundary::findEdge(a, triangles[t]);
        next = c;
        if (!inRange(c, numVertices)) continue;
        // A vertex on a seam between subsets may be interior to the mesh, so membership in several
        // subsets also qualifies it. This only admits the candidate; the opposite-side test below
        // decides.
        bool const shared = inRange(c, vertexSubsets.numSets()) && vertexSubsets.setSize(c) > 1;
        if (!shared && !isMeshBoundaryVertex(c, adjTris, adjVertices)) continue;
        // Only triangles of the same subset can cancel the side, so one whose other triangle
        // belongs to a different subset remains a boundary side.
        if (subsetHasEdge(mesh, adjTris, triangleSubset, subsetIndex, c, a)) continue;
        return true;
    }
    return false;
}

// Appends to `loops` the loop walked from s (when the walk finds a side), marking its vertices.
template <class Walk> void walkLoop(int s, int numVertices, BitVector& visited, MeshSequence& loops, Walk&& walk) {
    // Marking the start first lets the walk stop on returning to it. For a lone triangle (0, 1, 2)
    // the walk appends 0, 1, 2, then meets 0 again and records length 3.
    visited.setBit(s);
    int const begin = loops.indices.size();
    int v = s;
    int next = -1;
    while (walk(v, next)) {
        // A vertex is appended only after a side leaving it was found, so a start without one adds
        // no index and no length.
        loops.indices.push_back(v);
        v = next;
        if (!inRange(v, numVertices) || visited.testBit(v)) break;
        visited.setBit(v);
    }
    int const length = loops.indices.size() - begin;
    if (length > 0) loops.lengths.push_back(length);
}

// The loops replace the sequence's lists; its user data stays.
void store(MeshSequence& loops, MeshBoundaries& boundaries) {
    // The lengths were appended directly, so the starts are reset before the sequence is handed
    // over.
    loops.resetStarts();
    boundaries.sequence.swap(loops);
}

// The lengths are non-negative and add up to the index count.
template <class T> bool consistentLengths(MeshSequenceBase<T> const& s) {
    // The 64-bit total keeps large int lengths from overflowing. Negative entries are refused
    // separately, since 5 and -2 would otherwise match three indices.
    long long total = 0;
    for (int i = 0; i < s.lengths.size(); ++i) {
        if (s.lengths[i] < 0) return false;
        total += s.lengths[i];
    }
    return total == s.indices.size();
}

} // namespace

namespace Boundary {

int findEdge(int v, MeshTriangle const& t) {
    if (t[0] == v) return t[1];
    if (t[1] == v) return t[2];
    if (t[2] == v) return t[0];
    return -1;
}

// Searching the triangles of a is enough, because any triangle with the side a -> b has a as a
// corner.
bool hasEdge(CompactMesh const& mesh, MeshAdjTris const& adjTris, int a, int b) {
    int const numTriangles = mesh.getNumTriangles();
    MeshTriangle const* triangles = mesh.getTriangles();
    TriList const around = trianglesOf(adjTris, a);
    for (int k = 0; k < around.count; ++k) {
        int const t = around.tris[k];
        if (inRange(t, numTriangles) && hasDirectedSide(triangles[t], a, b)) return true;
    }
    return false;
}

bool walkBoundary(int a, int& next, CompactMesh const& mesh, MeshAdjTris const& adjTris,
                  MeshAdjVertices const& adjVertices) {
    int const numVertices = mesh.getNumVertices();
    int const numTriangles = mesh.getNumTriangles();
    MeshTriangle const* triangles = mesh.getTriangles();
    TriList const around = trianglesOf(adjTris, a);
    for (int k = 0; k < around.count; ++k) {
        int const t = around.tris[k];
        if (!inRange(t, numTriangles)) continue;
        int const b = findEdge(a, triangles[t]);
        next = b;
        if (!inRange(b, numVertices) || !isMeshBoundaryVertex(b, adjTris, adjVertices)) continue;
        // Both ends of an inner side can be boundary vertices. With triangles (0, 1, 2) and (0, 2,
        // 3), the walk from 2 first tries 0, drops it because the second triangle has 0 -> 2, and
        // then takes 3.
        if (hasEdge(mesh, adjTris, b, a)) continue;
        return true;
    }
    return false;
}

} // namespace Boundary

void meshComputeBoundary(CompactMesh const& mesh, MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices,
                         MeshBoundaries& boundaries) {
    int const numVertices = mesh.getNumVertices();
    BitVector visited(numVertices);
    MeshSequence loops;
    auto const walk = [&](int v, int& next) { return Boundary::walkBoundary(v, next, mesh, adjTris, adjVertices); };
    for (int s = 0; s < numVertices; ++s) {
        if (!visited.testBit(s)) walkLoop(s, numVertices, visited, loops, walk);
    }
    store(loops, boundaries);
}

void meshComputeSubsetBoundary(CompactMesh const& mesh, MeshSubset const& subset, int subsetIndex,
                               MeshAdjTris const& adjTris, MeshAdjVertices const& adjVertices,
                               ArrayOfSets const& vertexSubsets, Remap const& triangleSubset,
                               MeshBoundaries& boundaries) {
    int const numVertices = mesh.getNumVertices();
    BitVector visited(numVertices);
    MeshSequence loops;
    auto const walk = [&](int v, int& next) {
        return walkSubsetBoundary(v, next, mesh, subsetIndex, adjTris, adjVertices, vertexSubsets, triangleSubset);
    };
    int const n = subset.getNumVertices();
    int const* starts = subset.getVertices();
    for (int i = 0; i < n; ++i) {
        int const s = starts[i];
        // The range test guards the bit lookup, and the visited test also skips vertices listed
        // twice.
        if (inRange(s, numVertices) && !visited.testBit(s)) walkLoop(s, numVertices, visited, loops, walk);
    }
    store(loops, boundaries);
}

bool sequenceToShort(MeshSequenceBase<int> const& in, MeshSequenceShort& out) {
    if (!consistentLengths(in)) return false;
    int const n = in.indices.size();
    for (int i = 0; i < n; ++i) {
        // Checked before narrowing, as the cast would turn 65536 into 0 and -1 into 65535. Nothing
        // has been written to the output yet.
        if (!inRange(in.indices[i], 65536)) return false;
    }
    Array<std::uint16_t> indices(n);
    for (int i = 0; i < n; ++i) indices[i] = static_cast<std::uint16_t>(in.indices[i]);
    out.indices.swap(indices);
    out.lengths = in.lengths;
    out.userData = in.userData;
    out.resetStarts();
    return true;
}

// Widening 16-bit indices to int cannot lose a value, so only the lengths need checking.
bool sequenceFromShort(MeshSequenceShort const& in, MeshSequenceBase<int>& out) {
    if (!consistentLengths(in)) return false;
    int const n = in.indices.size();
    Array<int> indices(n);
    for (int i = 0; i < n; ++i) indices[i] = in.indices[i];
    out.indices.swap(indices);
    out.lengths = in.lengths;
    out.userData = in.userData;
    out.resetStarts();
    return true;
}

} // namespace vxGeom
