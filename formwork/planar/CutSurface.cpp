/*
 * Opens a triangle mesh along chosen edges by duplicating vertices and re-pointing triangle
 * corners. makeDisk runs the full chain: a breadth-first walk over triangles collects directed
 * edge items, pruning drops dangling inner ones, sequencing orders the rest into walks, and
 * processCut splits each vertex on the cut into one copy per wedge of its fan. A second route,
 * processSingleCurveCut, splits the vertices along one given path instead. Both routes read fans
 * through an adjacency table built from the uncut triangles, so they only record re-pointings
 * while reading and hand them to applyCopies at the end.
 */
#include "formwork/planar/CutSurface.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "formwork/analysis/VertexArrays.h"
#include "formwork/spatial/MeshCache.h"
#include "formwork/topology/AdjacencyTables.h"

namespace vxGeom {

namespace {

bool holds(MeshTriangle const& t, int v) { return t[0] == v || t[1] == v || t[2] == v; }

// True when triangle t lists the directed edge a -> b.
bool holdsEdge(MeshTriangle const& t, int a, int b) {
    for (int c = 0; c < 3; ++c)
        if (t[c] == a && t[(c + 1) % 3] == b) return true;
    return false;
}

// Corners of t rotated so that v comes first: (v, following, preceding).
void rotated(MeshTriangle const& t, int v, int out[3]) {
    int const c = t[0] == v ? 0 : (t[1] == v ? 1 : (t[2] == v ? 2 : 2));
    for (int k = 0; k < 3; ++k) out[k] = t[(c + k) % 3];
}

// A re-pointing of one corner, applied once the whole cut is known, so that every fan is read
// with the indices the adjacency was built from.
struct Repoint {
    int triangle;
    int from;
    // Usually an index at or past the old vertex count, so the vertex need not exist yet when the
    // entry is recorded.
    int to;
};

// Makes `copies` new vertices after the existing ones, copy k of vertex origin[k], then applies
// the re-pointings.
void applyCopies(CompactMesh& mesh, MeshTriangle* tris, vx::vector<int> const& origin, vx::vector<Repoint> const& repoints) {
    // Without copies there is nothing to re-point, because each entry is recorded together with a
    // new vertex.
    if (origin.empty()) return;
    // The old count must be read before the resize: copy k lands at V + k, the same number the
    // callers wrote into Repoint::to while collecting.
    int const V = mesh.getNumVertices();
    mesh.setNumVertices(V + int(origin.size()));
    for (std::size_t k = 0; k < origin.size(); ++k) meshCopyVertexData(mesh, origin[k], V + int(k));
    // Corners are matched by value, so the first entry for a given triangle and vertex wins; a
    // later one for the same pair no longer finds `from`. New indices start at V and never match
    // the `from` of another entry, which is an old vertex.
    for (Repoint const& r : repoints)
        for (int c = 0; c < 3; ++c)
            if (tris[r.triangle][c] == r.from) tris[r.triangle][c] = r.to;
}

// Sorted fan of v: its triangles from the table, ordered by sortFanTriangles.
vx::vector<int> sortedFan(cutSurface& cs, int v, MeshTriangle const* tris, MeshAdjTris const& adj) {
    // Works on a private copy because sortFanTriangles reorders in place and the adjacency table
    // must keep its own order.
    vx::vector<int> fan(adj.triIndices(v), adj.triIndices(v) + adj.numTris(v));
    cs.sortFanTriangles(v, int(fan.size()), fan.data(), tris);
    return fan;
}

} // namespace

CutEdgeSet::CutEdgeSet(Itinerary const& cut) {
    m_edges.reserve(cut.size());
    for (itineraryItem const& e : cut) insert(e.from, e.to);
}

// The adjacency is built once and stays valid up to processCut, since none of the earlier steps
// changes a triangle. sequenceEdges empties `cut`, so the later step has to take `sequenced`.
bool cutSurface::makeDisk(CompactMesh& mesh) {
    int const V = mesh.getNumVertices(), T = mesh.getNumTriangles();
    MeshTriangle* tris = mesh.getTriangles();
    // Runs before anything uses a corner as an index, so a refused mesh is returned exactly as it
    // came.
    for (int t = 0; t < T; ++t)
        for (int c = 0; c < 3; ++c)
            if (tris[t][c] < 0 || tris[t][c] >= V) return false;
    MeshAdjTris adj;
    meshAdjTris(mesh, adj);
    Itinerary cut, sequenced;
    findUnresolvedBoundary(cut, tris, T, adj);
    pruneCut(cut, V);
    sequenceEdges(cut, sequenced, tris, adj);
    processCut(sequenced, tris, adj, mesh);
    // Sent after both the copies and the re-pointed corners are in place, so a listener sees the
    // finished mesh.
    mesh.modified(MeshModification(mesh, MeshModification::IndicesChanged));
    return true;
}

void cutSurface::findUnresolvedBoundary(Itinerary& cut, MeshTriangle const* tris, int numTris, MeshAdjTris const& adj) {
    if (numTris <= 0) return;
    vx::vector<char> visitedStore(std::size_t(numTris), 0);
    bool* visited = reinterpret_cast<bool*>(visitedStore.data());
    Itinerary work;
    for (int start = 0; start < adj.numVertices(); ++start) {
        int const n = adj.numTris(start);
        int const* fan = adj.triIndices(start);
        // All unvisited triangles at the start vertex are marked before the first one is examined.
        // Otherwise the edges between them would be queued and, with both sides already visited,
        // end up in the cut, slitting the fan that seeds the disk.
        vx::vector<int> roots;
        for (int i = 0; i < n; ++i)
            if (!visited[fan[i]]) {
                visited[fan[i]] = true;
                roots.push_back(fan[i]);
            }
        for (int t : roots) checkNeighborhood(t, adj, tris, visited, work, cut);
        while (!work.empty()) {
            itineraryItem const item = work.front();
            work.pop_front();
            // The neighbour was unvisited when this item was queued, so finding it visited now
            // means another edge reached it first, and this edge closes a loop among the
            // triangles. It goes into the cut from both sides, the second item being the reversed
            // mirror of the first.
            if (visited[item.neighbour]) {
                cut.push_back(item);
                cut.emplace_back(item.triangle, item.neighbour, item.to, item.from);
            } else {
                // This edge belongs to the spanning tree and stays uncut. Marking and examining
                // happen together, so an edge is not queued again from its other side.
                visited[item.neighbour] = true;
                checkNeighborhood(item.neighbour, adj, tris, visited, work, cut);
            }
        }
    }
}

// Works on the undirected graph of cut edges: it groups the edges into connected parts, reduces
// each boundaryless tree to its longest path, peels leaves off the other parts, and finally erases
// the list items of removed edges. Parts are computed once, as peeling a leaf never splits one.
int cutSurface::pruneCut(Itinerary& cut, int numVertices) {
    // Undirected cut edges: an inner one made of its two items, a boundary item alone.
    struct Edge {
        int a, b;
        bool inner;
        bool removed = false;
    };
    vx::vector<Edge> edges;
    vx::hash_map<std::uint64_t, int> innerEdge;
    // Orders the ends first, so both items of an inner edge share one key: 5 -> 2 and 2 -> 5 both
    // give (2, 5). CutEdgeSet::key, in contrast, keeps the direction.
    auto key = [](int a, int b) {
        if (a > b) std::swap(a, b);
        return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint64_t(std::uint32_t(b));
    };
    for (itineraryItem const& e : cut) {
        // An item outside the vertex range gives up before `cut` has been touched.
        if (e.from < 0 || e.to < 0 || e.from >= numVertices || e.to >= numVertices) return 0;
        if (e.neighbour < 0) {
            edges.push_back({e.from, e.to, false});
        } else if (innerEdge.emplace(key(e.from, e.to), int(edges.size())).second) {
            edges.push_back({e.from, e.to, true});
        }
    }
    int const V = numVertices, E = int(edges.size());
    // Edges by vertex, and the parts of the cut graph (union-find over its edges).
    vx::vector<int> start(std::size_t(V) + 1, 0), at(std::size_t(2 * E));
    for (Edge const& e : edges) {
        ++start[std::size_t(e.a) + 1];
        ++start[std::size_t(e.b) + 1];
    }
    // Turns the counts into offsets: the edges of v occupy at[start[v]] up to, but not including,
    // at[start[v + 1]]. Edges 0-1 and 1-2 on three vertices give start = 0, 1, 3, 4 and at = 0, 0,
    // 1, 1.
    for (int v = 0; v < V; ++v) start[std::size_t(v) + 1] += start[std::size_t(v)];
    vx::vector<int> degree(std::size_t(V), 0);
    // degree serves as the write cursor within each vertex's slots and ends up as the number of
    // cut edges there.
    for (int i = 0; i < E; ++i)
        for (int v : {edges[std::size_t(i)].a, edges[std::size_t(i)].b})
            at[std::size_t(start[std::size_t(v)] + degree[std::size_t(v)]++)] = i;
    vx::vector<int> part(static_cast<std::size_t>(V));
    for (int v = 0; v < V; ++v) part[std::size_t(v)] = v;
    // Each step also points the vertex at its grandparent, which keeps later lookups short.
    auto find = [&](int v) {
        while (part[std::size_t(v)] != v) v = part[std::size_t(v)] = part[std::size_t(part[std::size_t(v)])];
        return v;
    };
    for (Edge const& e : edges) part[std::size_t(find(e.a))] = find(e.b);
    // Inner edges and vertices per part, and whether the part holds a boundary item.
    vx::hash_map<int, int> innerLeft, partVertices;
    vx::hash_set<int> bounded;
    for (Edge const& e : edges) {
        if (e.inner) ++innerLeft[find(e.a)];
        else bounded.insert(find(e.a));
    }
    for (int v = 0; v < V; ++v)
        if (degree[std::size_t(v)] > 0) ++partVertices[find(v)];
    int removed = 0;
    // Keeps innerLeft and degree in step with the removed flag. The start/at tables are left as
    // built, so later scans over them have to skip removed edges themselves.
    auto remove = [&](Edge& e) {
        e.removed = true;
        --innerLeft[find(e.a)];
        --degree[std::size_t(e.a)];
        --degree[std::size_t(e.b)];
        ++removed;
    };

    // A part without boundary whose cut is a tree lies on a closed genus-0 surface: pruning would
    // leave a slit of two edges, and the flattening would crowd nearly all of the surface into a
    // tiny spot. It keeps the longest path of its tree (in edges) instead, a slit across the
    // surface.
    vx::vector<int> hops(std::size_t(V), -1), via(std::size_t(V), -1);
    // Breadth-first search over one part; returns the last vertex taken from the queue, which is
    // one with the most hops. via keeps the edge by which each vertex was reached, -1 at the root.
    auto farthest = [&](int from, vx::vector<int>& reached) {
        // Only entries touched by the previous search are reset, so the cost follows the size of
        // the part and not the vertex count of the mesh.
        for (int v : reached) hops[std::size_t(v)] = -1;
        reached.clear();
        std::deque<int> queue{from};
        hops[std::size_t(from)] = 0;
        via[std::size_t(from)] = -1;
        reached.push_back(from);
        int last = from;
        while (!queue.empty()) {
            int const v = last = queue.front();
            queue.pop_front();
            for (int k = start[std::size_t(v)]; k < start[std::size_t(v) + 1]; ++k) {
                Edge const& e = edges[std::size_t(at[std::size_t(k)])];
                int const w = e.a == v ? e.b : e.a;
                if (hops[std::size_t(w)] >= 0) continue;
                hops[std::size_t(w)] = hops[std::size_t(v)] + 1;
                via[std::size_t(w)] = at[std::size_t(k)];
                reached.push_back(w);
                queue.push_back(w);
            }
        }
        return last;
    };
    vx::hash_set<int> treeParts;
    vx::vector<int> reached;
    for (int v = 0; v < V; ++v) {
        int const p = find(v);
        // Handles each part once, at its union-find root. A connected graph is a tree exactly when
        // it has one edge fewer than vertices. On a tetrahedron the three triangles at vertex 0
        // are the seeds, one edge of the fourth triangle joins it to them, and its other two edges
        // are cut: 2 edges on 3 vertices, a tree.
        if (degree[std::size_t(v)] == 0 || p != v || bounded.count(p) || innerLeft[p] != partVertices[p] - 1) continue;
        treeParts.insert(p);
        // Two sweeps find a longest path in a tree: the vertex farthest from any start is one end
        // of such a path, and the vertex farthest from that end is the other.
        int const a = farthest(v, reached);
        int const b = farthest(a, reached);
        vx::hash_set<int> path;
        // via still describes the second search, so following it from b leads back to a, where it
        // is -1.
        for (int w = b; via[std::size_t(w)] >= 0;) {
            Edge const& e = edges[std::size_t(via[std::size_t(w)])];
            path.insert(via[std::size_t(w)]);
            w = e.a == w ? e.b : e.a;
        }
        for (int w : reached)
            for (int k = start[std::size_t(w)]; k < start[std::size_t(w) + 1]; ++k) {
                // An edge shows up at both of its ends; testing the flag keeps it from being
                // removed and counted twice.
                Edge& e = edges[std::size_t(at[std::size_t(k)])];
                if (!e.removed && !path.count(at[std::size_t(k)])) remove(e);
            }
    }

    // Every other part: leaf by leaf.
    std::deque<int> leaves;
    // Tree parts stay out of this queue, as the two ends of their kept path have degree 1 and
    // would be peeled away.
    for (int v = 0; v < V; ++v)
        if (degree[std::size_t(v)] == 1 && !treeParts.count(find(v))) leaves.push_back(v);
    while (!leaves.empty()) {
        int const v = leaves.front();
        leaves.pop_front();
        // The degree may have dropped to 0 since v was queued, when the edge was removed from its
        // other end.
        if (degree[std::size_t(v)] != 1) continue;
        int edge = -1;
        for (int k = start[std::size_t(v)]; k < start[std::size_t(v) + 1] && edge < 0; ++k)
            if (!edges[std::size_t(at[std::size_t(k)])].removed) edge = at[std::size_t(k)];
        Edge& e = edges[std::size_t(edge)];
        int const p = find(v);
        // A boundary edge is never peeled. In a part without boundary, peeling stops once two
        // inner edges are left, so such a part cannot lose its whole cut.
        if (!e.inner || (!bounded.count(p) && innerLeft[p] <= 2)) continue;
        remove(e);
        // v itself is now at 0, so only the other end can have become a leaf; this is how a long
        // dangling branch is eaten back edge by edge.
        for (int w : {e.a, e.b})
            if (degree[std::size_t(w)] == 1) leaves.push_back(w);
    }
    if (removed > 0)
        cut.remove_if([&](itineraryItem const& e) {
            // Boundary items have no entry in innerEdge and must be kept before the lookup.
            if (e.neighbour < 0) return false;
            return edges[std::size_t(innerEdge[key(e.from, e.to)])].removed;
        });
    return removed;
}

// A neighbour counts only if it lists the edge in the opposite direction. For t = (0, 1, 2), edge
// 0 -> 1 needs a triangle with 1 -> 0; (0, 1, 3) is passed over, and unless another triangle
// matches, each side records the edge as a boundary of its own.
void cutSurface::checkNeighborhood(int t, MeshAdjTris const& adj, MeshTriangle const* tris, bool* visited,
                                   Itinerary& work, Itinerary& cut) {
    int const corners[3] = {tris[t][0], tris[t][1], tris[t][2]};
    int neighbours[3] = {-1, -1, -1};
    // Edges 0 (a -> b) and 2 (c -> a) among the triangles at a, edge 1 (b -> c) among those at b.
    auto search = [&](int v, int k) {
        int const from = corners[k], to = corners[(k + 1) % 3];
        int const n = adj.numTris(v);
        int const* at = adj.triIndices(v);
        for (int i = 0; i < n; ++i)
            if (at[i] != t && holdsEdge(tris[at[i]], to, from)) return at[i];
        return -1;
    };
    int found[3] = {search(corners[0], 0), search(corners[1], 1), search(corners[0], 2)};
    for (int k = 0; k < 3; ++k)
        if (found[k] >= 0) pushNeighbor(k, found[k], t, corners, visited, neighbours, work);
    for (int k = 0; k < 3; ++k)
        if (neighbours[k] < 0) cut.emplace_back(-1, t, corners[k], corners[(k + 1) % 3]);
}

void cutSurface::pushNeighbor(int k, int n, int t, int const* corners, bool const* visited, int* neighbours,
                              Itinerary& work) {
    // Recorded even when n is already visited; otherwise checkNeighborhood would take the edge for
    // a boundary.
    neighbours[k] = n;
    if (!visited[n]) work.emplace_back(n, t, corners[k], corners[(k + 1) % 3]);
}

void cutSurface::sequenceEdges(Itinerary& in, Itinerary& out, MeshTriangle const* tris, MeshAdjTris const& adj) {
    // The items move to an array so they can be addressed by index; `in` is empty from here on,
    // also when there was nothing to sequence.
    vx::vector<itineraryItem> items(in.begin(), in.end());
    in.clear();
    int const N = int(items.size());
    if (N == 0) return;
    // Items by start vertex, in input order within one vertex.
    vx::vector<int> order(std::size_t(N), 0);
    for (int i = 0; i < N; ++i) order[std::size_t(i)] = i;
    // Sorting indices leaves the items in input order for nextStart, while startingAt can find all
    // items leaving a vertex by binary search.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return items[std::size_t(a)].from < items[std::size_t(b)].from; });
    auto startingAt = [&](int v) {
        auto lo = std::lower_bound(order.begin(), order.end(), v,
                                   [&](int i, int x) { return items[std::size_t(i)].from < x; });
        auto hi = lo;
        while (hi != order.end() && items[std::size_t(*hi)].from == v) ++hi;
        return std::make_pair(lo, hi);
    };
    vx::vector<char> taken(std::size_t(N), 0);
    int nextStart = 0;
    vx::vector<int> candidates;
    while (true) {
        while (nextStart < N && taken[std::size_t(nextStart)]) ++nextStart;
        if (nextStart == N) break;
        int current = nextStart;
        // One walk; each step takes an item, so it ends after at most N steps.
        while (current >= 0) {
            taken[std::size_t(current)] = 1;
            itineraryItem const cur = items[std::size_t(current)];
            out.push_back(cur);
            candidates.clear();
            auto range = startingAt(cur.to);
            for (auto it = range.first; it != range.second; ++it)
                if (!taken[std::size_t(*it)]) candidates.push_back(*it);
            current = -1;
            // A lone candidate is taken even if it is the mirror, which carries the walk around
            // the tip of a slit. For a slit a-b-c: after ab the choices are bc and ba, and ba is
            // the mirror, so bc follows; at c only cb remains; at b only ba. The walk is ab, bc,
            // cb, ba.
            if (candidates.size() == 1) {
                current = candidates[0];
            } else if (candidates.size() == 2) {
                auto isMirror = [&](int i) {
                    itineraryItem const& c = items[std::size_t(i)];
                    // A boundary item has neighbour -1 and therefore never mirrors anything.
                    return c.neighbour == cur.triangle && c.triangle == cur.neighbour;
                };
                if (isMirror(candidates[0])) current = candidates[1];
                else if (isMirror(candidates[1])) current = candidates[0];
            }
            // Reached with a value for the next step, or with no candidates, in which case current
            // is -1 and the walk ends.
            if (current >= 0 || candidates.empty()) continue;
            // Turn backwards through the fan at cur.to from the triangle that holds cur.from third.
            vx::vector<int> const fan = sortedFan(*this, cur.to, tris, adj);
            int const n = int(fan.size());
            int startPos = -1;
            int r[3];
            for (int i = 0; i < n && startPos < 0; ++i) {
                rotated(tris[fan[std::size_t(i)]], cur.to, r);
                if (r[2] == cur.from) startPos = i;
            }
            if (startPos < 0) continue;
            // Going one position back crosses the edge from cur.to to r[1], which happens only
            // when no candidate runs along that edge. The walk thus stays on its own side of the
            // cut and takes the first cut edge it meets.
            for (int s = 0; s < n && current < 0; ++s) {
                int const i = ((startPos - s) % n + n) % n;
                rotated(tris[fan[std::size_t(i)]], cur.to, r);
                for (int c : candidates)
                    if (items[std::size_t(c)].to == r[1]) {
                        current = c;
                        break;
                    }
            }
        }
    }
}

// The outcome does not depend on the order of the items, since the vertices go through a sorted
// set and the edges through a hash set. The middle vertex of a two-edge slit on a tetrahedron has
// two wedges and gets the new vertex 4; the slit's ends have one wedge each and get none.
int cutSurface::processCut(Itinerary const& cut, MeshTriangle* tris, MeshAdjTris const& adj, CompactMesh& mesh) {
    vx::set<int> vertices;
    extractVertices(cut, vertices);
    CutEdgeSet const cutSet(cut);
    int const V = mesh.getNumVertices();
    vx::vector<int> origin;
    vx::vector<Repoint> repoints;
    vx::vector<vx::vector<int>> wedges;
    for (int v : vertices) {
        if (v < 0 || v >= adj.numVertices()) continue;
        // Reads the old indices for every vertex, because two vertices of one triangle may both be
        // split.
        sortEdgePartitions(v, cutSet, tris, adj, wedges);
        for (std::size_t j = 1; j < wedges.size(); ++j) {
            int const copy = V + int(origin.size());
            origin.push_back(v);
            for (int t : wedges[j]) repoints.push_back({t, v, copy});
        }
    }
    applyCopies(mesh, tris, origin, repoints);
    return int(origin.size());
}

void cutSurface::extractVertices(Itinerary const& cut, vx::set<int>& out) {
    for (itineraryItem const& e : cut) {
        out.insert(e.from);
        out.insert(e.to);
    }
}

void cutSurface::sortEdgePartitions(int v, CutEdgeSet const& cut, MeshTriangle const* tris, MeshAdjTris const& adj,
                                    vx::vector<vx::vector<int>>& wedges) {
    wedges.clear();
    vx::vector<int> const fan = sortedFan(*this, v, tris, adj);
    int const n = int(fan.size());
    if (n == 0) return;
    // separates[i]: a wedge boundary lies between fan[i - 1] and fan[i] (cyclic).
    vx::vector<char> separates(std::size_t(n), 0);
    int first = -1;
    for (int i = 0; i < n; ++i) {
        int prev[3], here[3];
        rotated(tris[fan[std::size_t((i + n - 1) % n)]], v, prev);
        rotated(tris[fan[std::size_t(i)]], v, here);
        // In a sorted fan the vertex preceding v in one triangle follows v in the next. A single
        // triangle would be compared with itself, hence the test on n.
        bool const joined = n > 1 && here[1] == prev[2] && holds(tris[fan[std::size_t(i)]], v);
        // Both directions are asked because a boundary item exists in only one of them.
        bool const sep = !joined || cut.contains(v, here[1]) || cut.contains(here[1], v);
        separates[std::size_t(i)] = sep;
        if (sep && first < 0) first = i;
    }
    if (first < 0) {
        wedges.emplace_back(fan);
        return;
    }
    // Starting at a separator opens a wedge before the first push and keeps a wedge that wraps
    // past the array's end in one piece. With four triangles and separators at 1 and 3, the wedges
    // are positions 1, 2 and 3, 0.
    for (int s = 0; s < n; ++s) {
        int const i = (first + s) % n;
        if (separates[std::size_t(i)]) wedges.emplace_back();
        wedges.back().push_back(fan[std::size_t(i)]);
    }
}

// fan[0] keeps its place and the order is meant cyclically: the backward chain fills from the end,
// so its first triangle becomes the cyclic predecessor of fan[0]. An open fan may therefore have
// its gap in the middle of the array. Given (v,1,2), (v,3,4), (v,2,3), the forward chain yields
// positions 0, 2, 1.
void cutSurface::sortFanTriangles(int v, int n, int* fan, MeshTriangle const* tris) {
    if (n <= 1) return;
    // (following, position) and (preceding, position) of v in each triangle, sorted for lookups.
    vx::vector<std::pair<int, int>> byFollowing, byPreceding;
    byFollowing.reserve(std::size_t(n));
    byPreceding.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        int r[3];
        rotated(tris[fan[i]], v, r);
        byFollowing.emplace_back(r[1], i);
        byPreceding.emplace_back(r[2], i);
    }
    std::sort(byFollowing.begin(), byFollowing.end());
    std::sort(byPreceding.begin(), byPreceding.end());
    vx::vector<char> placed(std::size_t(n), 0);
    auto firstUnplaced = [&](vx::vector<std::pair<int, int>> const& table, int key) {
        // Positions start at 0, so pairing the key with -1 lands on its first entry.
        auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(key, -1));
        for (; it != table.end() && it->first == key; ++it)
            if (!placed[std::size_t(it->second)]) return it->second;
        return -1;
    };
    vx::vector<int> out(std::size_t(n), -1);
    // front is the last slot filled from the left and back the last free slot on the right; when
    // they meet, all n slots are taken.
    int front = 0, back = n - 1;
    out[0] = 0;
    placed[0] = 1;
    // Forward: after (v, a, b) comes the triangle holding v -> b, which has b following v.
    for (int cur = 0; front < back;) {
        int r[3];
        rotated(tris[fan[cur]], v, r);
        int const next = firstUnplaced(byFollowing, r[2]);
        if (next < 0) break;
        out[std::size_t(++front)] = next;
        placed[std::size_t(next)] = 1;
        cur = next;
    }
    // Backward from fan[0]: before (v, a, b) comes the triangle holding a -> v, which has a
    // preceding v.
    for (int cur = 0; back > front;) {
        int r[3];
        rotated(tris[fan[cur]], v, r);
        int const prev = firstUnplaced(byPreceding, r[1]);
        if (prev < 0) break;
        out[std::size_t(back--)] = prev;
        placed[std::size_t(prev)] = 1;
        cur = prev;
    }
    for (int i = 0; i < n; ++i)
        if (!placed[std::size_t(i)]) out[std::size_t(++front)] = i;
    // out holds positions in the old order, so that order must be saved before fan is overwritten.
    vx::vector<int> const original(fan, fan + n);
    for (int i = 0; i < n; ++i) fan[i] = original[std::size_t(out[std::size_t(i)])];
}

// Sets from and to only; the other fields of out keep their values.
void cutSurface::getFirstCCEdge(MeshTriangle const* tris, int v, int const* fan, int i, int n, itineraryItem& out) {
    int here[3];
    rotated(tris[fan[i]], v, here);
    MeshTriangle const& prev = tris[fan[(i + n - 1) % n]];
    out.from = v;
    out.to = holds(prev, here[1]) ? here[1] : here[2];
}

bool cutSurface::listContainsEdge(itineraryItem const& e, Itinerary const& l) {
    for (itineraryItem const& x : l)
        if (x.from == e.from && x.to == e.to) return true;
    return false;
}

void cutSurface::orientVertices(int v, int const* tri, int* out) {
    int const c = tri[0] == v ? 0 : (tri[1] == v ? 1 : 2);
    for (int k = 0; k < 3; ++k) out[k] = tri[(c + k) % 3];
}

// Rotations count as different: (0, 1, 2) does not equal (1, 2, 0).
bool cutSurface::sameTriangle(int const* a, int const* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

bool cutSurface::boundaryVertex(MeshBoundaries const& boundaries, int v) {
    for (int i = 0; i < boundaries.size(); ++i)
        if (std::find(boundaries.getStart(i), boundaries.getEnd(i), v) != boundaries.getEnd(i)) return true;
    return false;
}

// Takes the second and third corners as stored, without rotating, so the tested edge lies opposite
// the fan's vertex only when t lists that vertex first.
bool cutSurface::boundaryTriangle(int t, MeshTriangle const* tris, int const* fan, int n, int) {
    int const a = tris[t][1], b = tris[t][2];
    for (int i = 0; i < n; ++i)
        if (fan[i] != t && (holdsEdge(tris[fan[i]], a, b) || holdsEdge(tris[fan[i]], b, a))) return false;
    return true;
}

int cutSurface::updateVertReferences(Itinerary& path, MeshTriangle* tris, CompactMesh& mesh) {
    int const V = mesh.getNumVertices();
    vx::hash_set<int> met;
    vx::vector<int> origin;
    itineraryItem* previous = nullptr;
    for (itineraryItem& item : path) {
        // The first visit keeps the vertex and each later visit gets a fresh copy. With 4 vertices
        // and the items ab, bc, cb, ba, the second start at b becomes vertex 4, and cb ends at 4
        // as well.
        if (!met.insert(item.from).second) {
            item.newFrom = V + int(origin.size());
            origin.push_back(item.from);
            if (previous) previous->newTo = item.newFrom;
        }
        previous = &item;
    }
    vx::vector<Repoint> repoints;
    for (itineraryItem const& item : path) {
        if (item.triangle < 0 || item.triangle >= mesh.getNumTriangles()) continue;
        // Relies on newFrom and newTo starting out equal to from and to, as the item constructor
        // sets them; a difference means a copy was assigned.
        if (item.newFrom != item.from) repoints.push_back({item.triangle, item.from, item.newFrom});
        if (item.newTo != item.to) repoints.push_back({item.triangle, item.to, item.newTo});
    }
    applyCopies(mesh, tris, origin, repoints);
    return int(origin.size());
}

// Reads only from and to of the items, not their triangle or neighbour. All fans are read from the
// unchanged triangles, and the copies are applied once at the end, including those made before a
// path broke off.
int cutSurface::processSingleCurveCut(Itinerary& path, MeshTriangle* tris, MeshAdjTris const& adj, CompactMesh& mesh,
                                      MeshCache& cache) {
    if (path.empty()) return 0;
    vx::Reference<MeshBoundaries> const boundaries = cache.getBoundaries(mesh);
    int const V = mesh.getNumVertices();
    vx::vector<int> origin;
    vx::vector<Repoint> repoints;
    // Gives d a copy taking `count` fan positions from `first` on (cyclic).
    auto split = [&](int d, vx::vector<int> const& fan, int first, int count) {
        int const n = int(fan.size());
        int const copy = V + int(origin.size());
        origin.push_back(d);
        for (int s = 0; s < count; ++s) repoints.push_back({fan[std::size_t((first + s) % n)], d, copy});
        return copy;
    };
    // The number of fan positions from `first` on up to and including the first triangle that
    // holds `until`; 0 when none does.
    auto reach = [&](vx::vector<int> const& fan, int first, int until) {
        int const n = int(fan.size());
        for (int s = 0; s < n; ++s)
            if (holds(tris[fan[std::size_t((first + s) % n)]], until)) return s + 1;
        return 0;
    };
    // The first fan position holding e whose successor does not; -1 when there is none.
    auto leaving = [&](vx::vector<int> const& fan, int e) {
        int const n = int(fan.size());
        for (int i = 0; i < n; ++i)
            if (holds(tris[fan[std::size_t(i)]], e) && !holds(tris[fan[std::size_t((i + 1) % n)]], e)) return i;
        return -1;
    };
    auto inRange = [&](int v) { return v >= 0 && v < adj.numVertices(); };
    auto onBoundary = [&](int v) { return boundaries && boundaryVertex(*boundaries, v); };
    // The position after the open end of a sorted boundary fan: the first triangle not joined to
    // its predecessor (0 for a closed fan).
    auto openEnd = [&](int v, vx::vector<int> const& fan) {
        int const n = int(fan.size());
        for (int i = 0; i < n; ++i) {
            int prev[3], here[3];
            rotated(tris[fan[std::size_t((i + n - 1) % n)]], v, prev);
            rotated(tris[fan[std::size_t(i)]], v, here);
            if (here[1] != prev[2]) return i;
        }
        return 0;
    };

    itineraryItem& head = path.front();
    if (inRange(head.from) && onBoundary(head.from)) {
        vx::vector<int> const fan = sortedFan(*this, head.from, tris, adj);
        // On a boundary fan the copy takes the triangles from the open end up to the edge toward
        // head.to, the side the inner vertices use too.
        int const first = openEnd(head.from, fan), count = reach(fan, first, head.to);
        if (count > 0) head.newFrom = split(head.from, fan, first, count);
    }
    itineraryItem* previous = &head;
    for (auto it = std::next(path.begin()); it != path.end(); ++it) {
        itineraryItem& item = *it;
        int const d = item.from, e = previous->from;
        if (d != previous->to || !inRange(d)) break;
        vx::vector<int> const fan = sortedFan(*this, d, tris, adj);
        // Two triangles of a closed fan hold e, and leaving picks the second, just past the edge
        // d-e. With neighbours 1 to 6 around d and triangles (d,1,2), (d,2,3) and so on, a path
        // 1-d-4 gives j = 0 and count = 3: the copy takes the triangles between 1 and 4.
        int const j = leaving(fan, e);
        int const count = j < 0 ? 0 : reach(fan, j, item.to);
        if (count == 0) break;
        int const c = split(d, fan, j, count);
        item.newFrom = c;
        previous->newTo = c;
        previous = &item;
    }
    itineraryItem& tail = *previous;
    // If the loop broke off, previous is not the last item and the far end stays whole.
    if (previous == &path.back() && inRange(tail.to) && onBoundary(tail.to)) {
        vx::vector<int> const fan = sortedFan(*this, tail.to, tris, adj);
        // The same side as the inner copies: from the incoming edge on to the fan's open end.
        int const n = int(fan.size()), j = leaving(fan, tail.from);
        // Cyclic distance from j to the open end: with n = 4, j = 2 and the open end at 0 it is 2,
        // so positions 2 and 3 move to the copy.
        int const count = j < 0 ? 0 : (openEnd(tail.to, fan) - j + n) % n;
        if (count > 0) tail.newTo = split(tail.to, fan, j, count);
    }
    applyCopies(mesh, tris, origin, repoints);
    if (!origin.empty()) mesh.modified(MeshModification(mesh, MeshModification::IndicesChanged));
    return int(origin.size());
}

void cutSurface::makeSingleCurveCut(Itinerary& out, CompactMesh& mesh, MeshCache& cache) {
    if (mesh.getNumVertices() == 0) return;
    vx::Reference<MeshAdjVertices> const adjVertices = cache.getAdjVertices(mesh);
    if (!adjVertices || adjVertices->numVertices() == 0) return;
    // Vertex 0 counts as visited from the start, so the path cannot return to it or cross itself.
    vx::hash_set<int> visited{0};
    int v = 0;
    for (int step = 0; step < 4; ++step) {
        int const n = adjVertices->numNeighbours(v);
        int const* nb = adjVertices->neighbours(v);
        int next = -1;
        for (int i = 0; i < n && next < 0; ++i)
            if (!visited.count(nb[i])) next = nb[i];
        // A dead end leaves the path shorter, with the steps found so far kept in `out`.
        if (next < 0) return;
        // Each item starts where the one before it ended, as processSingleCurveCut requires.
        out.emplace_back(0, v, v, next);
        visited.insert(next);
        v = next;
    }
}

} // namespace vxGeom
