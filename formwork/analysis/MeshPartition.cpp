/*
 * Splits a triangle mesh into subsets in two separate ways. Growth takes one triangle at a time
 * from the table of triangles around each vertex until the vertex budget is reached, then packs
 * the result into a subset. The record of taken triangles lives in one implementation object that
 * outlasts each subset, so successive calls continue where the last one ended. The polygon pass
 * works on finished subsets: it moves triangles between plain index lists and, only if something
 * moved, rebuilds the subsets by a flood fill over triangle neighbours.
 */
#include "formwork/analysis/MeshPartition.h"

#include <algorithm>
#include <deque>

#include "bedrock/StopWatch.h"
#include "formwork/topology/MeshComponents.h"
#include "lattix/ArrayOfSets.h"
#include "lattix/BitVector.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

// Two kinds of state live here: assigned, seed and unassigned run on over the whole mesh, while
// vertices, triangles, frontier, front and inSubset describe the subset being grown and are
// emptied when it is handed out.
class MeshPartitionImpl : public vx::ImplBase {
  public:
    MeshPartitionImpl(CompactMesh const& mesh, MeshAdjTris const& adjacency, int size)
        : mesh(mesh), adjacency(adjacency), size(size), limit(size - 3), numTris(mesh.getNumTriangles()),
          numVerts(mesh.getNumVertices()), tris(mesh.getTriangles()), assigned(numTris), inSubset(numVerts),
          unassigned(numTris) {
        vertices.reserve(std::size_t(numVerts));
        triangles.reserve(std::size_t(numTris));
        frontier.reserve(std::size_t(numVerts));
    }

    // The next triangle to add, or -1.
    int pick() {
        // front moves on only once every triangle around its vertex is assigned, so the next call
        // looks at the same vertex again before turning to a later one.
        while (front < int(frontier.size())) {
            int const v = frontier[std::size_t(front)];
            int const n = v < adjacency.numVertices() ? adjacency.numTris(v) : 0;
            int const* ts = adjacency.triIndices(v);
            for (int k = 0; k < n; ++k)
                if (!assigned.testBit(ts[k])) return ts[k];
            ++front;
        }
        while (seed < numTris && assigned.testBit(seed)) ++seed;
        // Assigned bits are never cleared, so seed only moves forward and all seed searches
        // together pass over the triangles once.
        return seed < numTris ? seed : -1;
    }

    vx::Reference<MeshSubset> next() {
        if (limit <= 0 || unassigned == 0) return {};
        // The budget is tested before a triangle is added. With size 10 the limit is 7: at 6
        // vertices one more triangle may bring 3 new ones, giving 9, which is size - 1.
        while (int(vertices.size()) < limit) {
            int const t = pick();
            if (t < 0) break;
            assigned.setBit(t);
            triangles.push_back(t);
            for (int c : tris[t].v) {
                // testAndSetBit answers true when the bit was clear, so a vertex enters the lists
                // once per subset. Corners outside the mesh are passed over, but their triangle is
                // kept.
                if (c < 0 || c >= numVerts || !inSubset.testAndSetBit(c)) continue;
                vertices.push_back(c);
                frontier.push_back(c);
            }
            --unassigned;
        }
        // Reached with no vertices only when the triangles left had no corner inside the mesh.
        // They are all marked assigned by now, so later calls return null at once.
        if (vertices.empty()) return {};
        vx::Reference<MeshSubset> subset(new MeshSubset);
        subset->setVertices(vertices.data(), int(vertices.size()));
        subset->setTriangles(triangles.data(), int(triangles.size()));
        // Clearing just the bits that were set costs time by subset size, not mesh size, and lets
        // the next subset take the shared border vertices again.
        for (int v : vertices) inSubset.clearBit(v);
        vertices.clear();
        triangles.clear();
        frontier.clear();
        front = 0;
        return subset;
    }

    CompactMesh const& mesh;
    MeshAdjTris const& adjacency;
    int size;
    int limit;
    int numTris, numVerts;
    MeshTriangle const* tris;
    int seed = 0;
    vx::vector<int> vertices, triangles, frontier;
    int front = 0;
    BitVector assigned, inSubset;
    int unassigned;
};

MeshPartition::MeshPartition(CompactMesh const& mesh, MeshAdjTris const& adjacency, int size)
    : m_impl(new MeshPartitionImpl(mesh, adjacency, size)), m_owns(true) {}

// Both objects use the same growth state, so a subset taken through one is not given out again by
// the other.
MeshPartition::MeshPartition(MeshPartition const& o) : m_impl(o.m_impl), m_owns(false) {}

MeshPartition::~MeshPartition() {
    if (m_owns) delete m_impl;
}

bool MeshPartition::isValid() const { return m_impl->limit > 0; }

vx::Reference<MeshSubset> MeshPartition::nextSubMesh() { return m_impl->next(); }

vx::list<vx::Reference<MeshSubset>> MeshPartition::partition() {
    vx::list<vx::Reference<MeshSubset>> out;
    if (!isValid()) {
        debugChannel().print("MeshPartition: size %d leaves no room for a triangle\n", m_impl->size);
        return out;
    }
    vxOS::StopWatch watch;
    while (m_impl->unassigned > 0) {
        vx::Reference<MeshSubset> s = nextSubMesh();
        if (!s) break;
        out.push_back(s);
    }
    debugChannel().print("MeshPartition: computed %d subsets of size %d in %f s\n", int(out.size()), m_impl->size,
                         watch.stop());
    return out;
}

vx::list<vx::Reference<MeshSubset>> polygonalPartition(CompactMesh const& mesh, Remap const& polygonOf,
                                                       MeshTriAdjTris const& triAdj,
                                                       vx::list<vx::Reference<MeshSubset>> const& subsets) {
    int const numTris = mesh.getNumTriangles();
    Remap membership;
    meshTriSubsetMembership(mesh, subsets, membership);
    ArrayOfSets polygons;
    if (!invertRemap(polygonOf, polygons)) return subsets;

    // One editable triangle list per subset, in the order of `subsets`, because the membership
    // values are used as indices into it.
    vx::vector<vx::vector<int>> work;
    for (auto const& s : subsets) work.emplace_back(s->getTriangles(), s->getTriangles() + s->getNumTriangles());

    bool moved = false;
    int const numPolys = std::min(mesh.getNumPolygons(), polygons.numSets());
    for (int p = 0; p < numPolys; ++p) {
        int const n = polygons.setSize(p);
        int const* ts = polygons.members(p);
        int receiver = -1;
        // Triangles in no subset are skipped in the search. If a polygon's triangles 4, 5 and 6
        // are in subsets -1, 2 and 0, the receiver is 2: triangle 6 moves there from 0 and
        // triangle 4 stays out.
        for (int k = 0; k < n && receiver < 0; ++k)
            if (ts[k] < numTris) receiver = membership.get(ts[k]);
        if (receiver < 0) continue;
        for (int k = 0; k < n; ++k) {
            int const t = ts[k];
            if (t >= numTris) continue;
            int const from = membership.get(t);
            if (from < 0 || from == receiver) continue;
            vx::vector<int>& list = work[std::size_t(from)];
            auto it = std::find(list.begin(), list.end(), t);
            if (it == list.end()) continue;
            *it = list.back();
            // The last entry has taken the removed one's place, so nothing is shifted, but the
            // order of the list changes.
            list.pop_back();
            work[std::size_t(receiver)].push_back(t);
            membership.set(t, receiver);
            moved = true;
        }
    }
    if (!moved) return subsets;

    vx::list<vx::Reference<MeshSubset>> out;
    // These bit sets serve all lists. member is cleared after each list and corner after each
    // piece, while visited is kept, so a triangle goes into at most one piece.
    BitVector member(numTris), visited(numTris), corner(mesh.getNumVertices());
    MeshTriangle const* tris = mesh.getTriangles();
    for (vx::vector<int> const& list : work) {
        for (int t : list) member.setBit(t);
        for (int seed : list) {
            if (visited.testBit(seed)) continue;
            vx::vector<int> piece;
            std::deque<int> queue{seed};
            while (!queue.empty()) {
                int const t = queue.front();
                queue.pop_front();
                // Several neighbours can queue a triangle before its turn comes, and this test
                // drops the repeats.
                if (!visited.testAndSetBit(t)) continue;
                piece.push_back(t);
                for (int k = 0; k < triAdj.numTris(t); ++k) {
                    int const u = triAdj.triIndices(t)[k];
                    if (u >= 0 && u < numTris && member.testBit(u) && !visited.testBit(u)) queue.push_back(u);
                }
            }
            vx::vector<int> verts;
            for (int t : piece)
                for (int c : tris[t].v)
                    if (c >= 0 && c < mesh.getNumVertices() && corner.testAndSetBit(c)) verts.push_back(c);
            std::sort(verts.begin(), verts.end());
            // Neighbouring pieces may share vertices, so the marks must go before the next piece
            // collects its own.
            for (int c : verts) corner.clearBit(c);
            vx::Reference<MeshSubset> s(new MeshSubset);
            s->setVertices(verts.data(), int(verts.size()));
            s->setTriangles(piece.data(), int(piece.size()));
            out.push_back(s);
        }
        for (int t : list) member.clearBit(t);
    }
    return out;
}

} // namespace vxGeom
