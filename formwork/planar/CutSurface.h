#pragma once
// Cutting a triangle mesh open into topological disks, so that it can be flattened.
//
// makeDisk chooses the cut edges with a breadth-first walk over the triangles of every connected
// component (the mesh's boundary edges, edges whose two triangles disagree on orientation, and
// every edge left over by the walk's spanning tree of the triangles), prunes the inner cut edges
// that end in a vertex of no other cut edge (they would only slit the disk open further; a closed
// genus-0 surface keeps one long slit), then
// gives each vertex on the cut one copy per wedge of triangles that the cut separates at it. Copies take every per-vertex
// value of the vertex they copy; triangles are re-pointed to the copies; the mesh announces one
// change of type 1 (no remap). Each component that was a connected orientable surface comes out as
// one disk: a closed surface of genus g has Euler characteristic 1 afterwards, and every inner cut
// edge appears twice on the new boundary, once from each side.
//
// Every step is a public member, so callers can run them one by one. Two further members cut along
// one open path of edges. All of them expect triangles whose corners lie inside the vertex range
// (makeDisk checks it and refuses such a mesh); adjacency tables passed in must be those of the
// mesh as it was when the cut was found.

#include <cstdint>

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshAdjacency.h"
#include "lattix/MeshSequence.h"

namespace vxGeom {

class MeshCache;

// One directed edge of a cut, seen from one of its triangles.
struct itineraryItem {
    std::int32_t neighbour = -1; // the triangle on the other side, -1 for a boundary edge
    std::int32_t triangle = -1;  // the triangle whose side of the edge this is
    std::int32_t from = -1;      // the edge's vertices in the direction the triangle lists them
    std::int32_t to = -1;
    std::int32_t newFrom = -1; // the vertices the triangle uses in place of from and to after the cut
    std::int32_t newTo = -1;

    itineraryItem() = default;
    itineraryItem(int n, int t, int f, int w) : neighbour(n), triangle(t), from(f), to(w), newFrom(f), newTo(w) {}
};

using Itinerary = vx::list<itineraryItem>;

// The directed edges (from, to) of a cut, for constant-time membership tests.
class GL_EXPORT CutEdgeSet {
  public:
    CutEdgeSet() = default;
    explicit CutEdgeSet(Itinerary const& cut);
    void insert(int from, int to) { m_edges.insert(key(from, to)); }
    bool contains(int from, int to) const { return m_edges.count(key(from, to)) != 0; }
    std::size_t size() const { return m_edges.size(); }

  private:
    static std::uint64_t key(int from, int to) {
        return (std::uint64_t(std::uint32_t(from)) << 32) | std::uint64_t(std::uint32_t(to));
    }
    vx::hash_set<std::uint64_t> m_edges;
};

class GL_EXPORT cutSurface {
  public:
    // Cuts every connected component of the mesh into a disk (see the file comment). False, the
    // mesh untouched and no notice sent, when a corner lies outside the vertex range; otherwise
    // true and one notice of type 1, also when nothing had to be cut.
    bool makeDisk(CompactMesh& mesh);

    // Appends the cut edges to `cut`. Every component is walked breadth-first, the first from the
    // triangles at vertex 0, the others from the triangles at the lowest vertex that still has an
    // unvisited triangle: the triangles at the start vertex are marked visited and examined in
    // table order, then the queue is worked off front first. An edge between two triangles is cut
    // (appended from both sides) unless it is inside a start fan or it is the edge by which the walk
    // first reached one of them; an edge without a consistently oriented neighbour is appended
    // once, with neighbour -1.
    void findUnresolvedBoundary(Itinerary& cut, MeshTriangle const* tris, int numTris, MeshAdjTris const& adj);
    // Removes dangling inner cut edges (both items of an edge whose end has no other cut edge),
    // repeatedly, so that only what a disk needs is cut: the boundary, the edges on reversed
    // neighbours and, of the spanning-tree leftovers, the cycles through the handles and the paths
    // joining them to each other and to the boundary. A connected part of the cut without boundary
    // edges whose inner edges form a tree (a closed genus-0 surface) keeps the longest path of that
    // tree instead, so that the surface opens along a slit across it. Linear in the item count;
    // returns the edges removed.
    int pruneCut(Itinerary& cut, int numVertices);
    // Finds the neighbours of triangle t across its edges 0 (corner 0 to 1), 1 and 2: the first
    // other triangle in table order that holds the edge in the opposite direction (edges 0 and 2
    // searched among the triangles at corner 0, edge 1 among those at corner 1). Found neighbours
    // go through pushNeighbor; each edge without one is appended to `cut` as (-1, t, corner k,
    // corner k + 1).
    void checkNeighborhood(int t, MeshAdjTris const& adj, MeshTriangle const* tris, bool* visited, Itinerary& work,
                           Itinerary& cut);
    // neighbours[k] = n; when n is not visited, queues (n, t, corners[k], corners[k + 1]).
    void pushNeighbor(int k, int n, int t, int const* corners, bool const* visited, int* neighbours, Itinerary& work);

    // Moves the items of `in` into `out`, ordered into walks: each walk continues with a remaining
    // item that starts where the current one ends (the only one; of two, the one that is not the
    // current item's mirror; otherwise the first met turning backwards through the fan at the
    // current end, starting at the triangle that holds the current start). A walk that cannot go on
    // stops and the next remaining item in input order starts a new one, so every item is moved
    // once and the work is bounded by the item count times the fan sizes.
    void sequenceEdges(Itinerary& in, Itinerary& out, MeshTriangle const* tris, MeshAdjTris const& adj);

    // Splits every vertex of the cut into one vertex per wedge: wedge 0 keeps the vertex, wedges 1,
    // 2 ... get new vertices numbered on from the vertex count in increasing order of the vertex
    // they copy, carrying all its per-vertex values; the triangles of those wedges are re-pointed.
    // Sends no notice. Returns the number of vertices made.
    int processCut(Itinerary const& cut, MeshTriangle* tris, MeshAdjTris const& adj, CompactMesh& mesh);
    // Inserts every item's from and to into `out`.
    void extractVertices(Itinerary const& cut, vx::set<int>& out);
    // The fan of v (its triangles in table order) sorted with sortFanTriangles and split into
    // wedges: a wedge ends where two consecutive triangles are not joined across an edge at v (the
    // ends of an open fan, a reversed or non-manifold edge) or are joined across a cut edge. A
    // closed fan with no cut edge, or with one, is one wedge. The wedges start at the first
    // separating position and follow the fan order; the triangles keep their order inside a wedge.
    void sortEdgePartitions(int v, CutEdgeSet const& cut, MeshTriangle const* tris, MeshAdjTris const& adj,
                            vx::vector<vx::vector<int>>& wedges);
    // Orders the n triangles `fan` at v in place: each is followed by the triangle that holds the
    // edge from v to the vertex preceding v in it (in that direction). The chain grows forward from
    // fan[0]; triangles it does not reach are ordered backwards from the end of the array by the
    // opposite rule; any still unplaced (non-manifold or reversed fans) stay between the two chains
    // in their given order.
    void sortFanTriangles(int v, int n, int* fan, MeshTriangle const* tris);
    // out.from = v, out.to = the vertex that fan[i] shares with fan[i - 1] (cyclic), looked for
    // among fan[i]'s other corners in its order starting at v; when neither is shared, the second.
    void getFirstCCEdge(MeshTriangle const* tris, int v, int const* fan, int i, int n, itineraryItem& out);
    // True when an item of l has the same from and to (direction matters). Linear in the list;
    // CutEdgeSet answers the same question in constant time.
    bool listContainsEdge(itineraryItem const& e, Itinerary const& l);
    // out = tri rotated so that v comes first (v absent: starting with tri[2]).
    void orientVertices(int v, int const* tri, int* out);
    // The three indices are equal in the same order.
    bool sameTriangle(int const* a, int const* b);
    // True when v occurs in one of the loops.
    bool boundaryVertex(MeshBoundaries const& boundaries, int v);
    // True when no fan triangle other than t holds the edge between t's second and third corners,
    // in either direction.
    bool boundaryTriangle(int t, MeshTriangle const* tris, int const* fan, int n, int v);

    // Gives every vertex met a second time as the start of an item along the itinerary a new
    // vertex (that item's newFrom and the previous item's newTo), copies all per-vertex values and
    // re-points the corners of the items' triangles. Sends no notice. Returns the vertices made.
    int updateVertReferences(Itinerary& path, MeshTriangle* tris, CompactMesh& mesh);
    // Cuts along one open path of items, each starting where the previous one ends: every inner
    // vertex d of the path gets a copy that takes the triangles on one side of the path (from the
    // first triangle of d's sorted fan that holds the previous vertex and whose successor does not,
    // up to the first that holds the next vertex); the path's two ends get a copy only when they lie
    // on a boundary loop of the mesh, the copy taking the triangles on the same side. A path whose
    // items do not join, or whose vertex fan does not hold its edges, is left alone from that
    // vertex on. Sends one notice of type 1 when a vertex was made; returns the vertices made.
    int processSingleCurveCut(Itinerary& path, MeshTriangle* tris, MeshAdjTris const& adj, CompactMesh& mesh,
                              MeshCache& cache);
    // Appends a path of up to four steps from vertex 0, each going to the first neighbour (in
    // adjacency order) of the previous vertex that the path has not visited; the items carry the
    // step's start vertex as triangle and neighbour 0.
    void makeSingleCurveCut(Itinerary& out, CompactMesh& mesh, MeshCache& cache);
};

} // namespace vxGeom
