/*
 * Cuts the mesh into the regions enclosed by arcs, finds those that are not four-cornered cells
 * and repairs them. FixMissingPaths floods and classifies the regions, traces missing wedges, then
 * lets RunRegionFixes call fix on what is left, which hands back newly cut regions and consumed
 * ones. New connections go through ConnectInRegion, a shortest-path search that refines the region
 * when the first try fails. A face's region pointer tells which region holds it, while vertex
 * indices, edge labels and face labels serve as passing marks that have to be back at -1 before
 * the next step starts.
 */
#include "MSC/MSCFixMissingPaths.h"

#include <algorithm>
#include <queue>
#include <cfloat>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "MSC/MSCCoarsenRegion.h"
#include "MSC/MSCFindPaths.h"
#include "Log.h"
#include "MeshWalks.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace Gridlane {

namespace {

// The free vertices and arc-free interior edges of a list of faces, by the rules collectRegion
// applies while it floods (boundaryMode 0: interior vertices only).
void collectRegionElements(MSCImp& complex, vx::vector<TopoMeshFace> const& faces, vx::vector<TopoMeshVertex>& V,
                           vx::vector<TopoMeshEdge>& E, bool excludeDeepest, bool ascending) {
    V.clear();
    E.clear();
    // With excludeDeepest set, deepests of the direction opposite to the given one are left out.
    int const oppositeDeepest = ascending ? eDescendingSaddleDeepest : eAscendingSaddleDeepest;
    for (TopoMeshFace f : faces) {
        TopoMeshEdge const first = f->edge();
        for (TopoMeshEdge h : {first->prev(), first, first->next()}) {
            TopoMeshVertex const u = h->origin();
            // The index doubles as a seen mark: a vertex shared by several faces is taken at the
            // first one and then fails the -1 test.
            if (!u->onBoundary() && !VertexOnArc(complex, u) &&
                (!excludeDeepest || complex.getVertexType(u) != oppositeDeepest) && getVertexIndex(u) == -1 &&
                (complex.isRegular(u) || complex.isSaddleDeepest(u))) {
                V.push_back(u);
                setVertexIndex(u, 1);
            }
            TopoMeshEdge const t = h->twin();
            // An edge between two listed faces turns up once from either side. Testing the labels
            // of both halves while marking one keeps a single half-edge per edge; boundary edges
            // have no twin and are left out.
            if (t && !EdgeOnArc(complex, h) && getEdgeLabel(h) == -1 && getEdgeLabel(t) == -1) {
                E.push_back(h);
                setEdgeLabel(h, 1);
            }
        }
    }
    // The marks are removed through the collected lists, so the cost follows the region and not
    // the mesh.
    for (TopoMeshVertex v : V) setVertexIndex(v, -1);
    for (TopoMeshEdge e : E) setEdgeLabel(e, -1);
}

// After a refinement with a star: the arc restarts at its saddle and goes to the deepest of the
// star's wedge, which the refinement may have moved onto a new vertex. The new start.
TopoMeshVertex restartAtDeepest(MSCImp& complex, MSCArc* arc, VertexStar const* star, int wedge) {
    if (wedge < 0 || std::size_t(wedge) >= star->wedges().size())
        throwAtVertex(complex, star->vertex(), "Gridlane::ConnectInRegion", mscfile::kFixMissingPaths, __LINE__,
                      "The wedge to connect is not a wedge of the star");
    complex.truncateArc(arc, 1, true);
    TopoMeshVertex const start = star->wedges()[std::size_t(wedge)].deepest();
    arc->addVertex(complex, start);
    // Registering the arc at the new start marks that vertex as taken for other searches.
    complex.addVertexArc(start, arc);
    return start;
}

bool allOnBoundary(vx::vector<TopoMeshVertex> const& vertices) {
    return std::all_of(vertices.begin(), vertices.end(), [](TopoMeshVertex v) { return v->onBoundary(); });
}

} // namespace

// Tries the triangles as they are, then refines up to two times and tries again after each
// refinement, and finally merges the refined triangles. With a star given, the arc is restarted at
// the wedge's deepest after a refinement. On failure the arc stays open and the caller has to deal
// with it.
bool ConnectInRegion(MSCImp& complex, TopoMeshFace seed, vx::vector<TopoMeshEdge> const& keepEdges,
                     TopoMeshVertex start, TopoMeshVertex end, MSCArc* arc, vx::vector<TopoMeshVertex>& V,
                     vx::vector<TopoMeshFace>& F, vx::vector<TopoMeshEdge>& E, vx::vector<MSCArc*>& A, int mode,
                     VertexStar* star, int wedge) {
    // An empty face list asks for the region to be flooded from seed; otherwise the caller's lists
    // must match the present mesh.
    if (F.empty()) {
        collectRegion(complex, seed, nullptr, V, F, E, false, false, 0);
        collectRegionArcs(complex, F, A);
    }
    // Both ends join V before kept is copied from it, so they are among the vertices that
    // coarsenRegion is told about.
    V.push_back(end);
    V.push_back(start);
    {
        // The search rewrites its candidate list, so it works on a copy and V stays as the
        // region's own list.
        vx::vector<TopoMeshVertex> candidates = V;
        if (ConnectAlongRegionPath(complex, seed, start, end, arc, candidates, {}, {}, A, mode)) return true;
    }

    // The refined region is gathered without the saddle deepests of the arc's own direction.
    bool const refineAscending = !arc->isAscending();
    vx::vector<TopoMeshVertex> const kept = V;
    vx::vector<TopoMeshVertex> coarseV = V, refinedV;
    vx::vector<TopoMeshFace> coarseF = F, refinedF;
    vx::vector<TopoMeshEdge> coarseE = E, refinedE;
    bool connected = false;
    for (int round = 0; round < 2 && !connected; ++round) {
        // An edge the arc runs along by now (its first edge after a restart) must not be split.
        coarseE.erase(std::remove_if(coarseE.begin(), coarseE.end(),
                                     [&](TopoMeshEdge e) { return EdgeOnArc(complex, e) != nullptr; }),
                      coarseE.end());
        refineRegion(complex, seed, nullptr, keepEdges, coarseV, coarseF, coarseE, refinedV, refinedF, refinedE, true,
                     refineAscending);
        // The start can change here: refinement may have put a new vertex between the saddle and
        // its old deepest.
        if (star) start = restartAtDeepest(complex, arc, star, wedge);
        vx::vector<TopoMeshVertex> candidates = refinedV;
        connected = ConnectAlongRegionPath(complex, seed, start, end, arc, candidates, {}, {}, A, mode);
        // After the swap the coarse lists describe the mesh as it is now, whether the round
        // connected or not. The second round refines them further, and the merge below starts from
        // them.
        coarseV.swap(refinedV);
        coarseF.swap(refinedF);
        coarseE.swap(refinedE);
    }
    // Merge the refined triangles back; the faces' labels are clear already.
    coarsenRegion(complex, kept, coarseF, coarseV, coarseE, coarseF);
    // Vertices and edges are gathered anew from the merged faces, as the lists from before the
    // refinement no longer fit the mesh.
    F = coarseF;
    collectRegionElements(complex, F, V, E, true, refineAscending);
    return connected;
}

// Turns a found path into arc vertices and closes the arc. The arc must already end at start,
// which is why paths are appended from index 1.
bool ConnectAlongRegionPath(MSCImp& complex, TopoMeshFace seed, TopoMeshVertex start, TopoMeshVertex end,
                            MSCArc* arc, vx::vector<TopoMeshVertex>& V,
                            vx::vector<TopoMeshVertex> const& blockedVertices,
                            vx::vector<TopoMeshEdge> const& blockedEdges, vx::vector<MSCArc*>& A, int mode) {
    // With start and end the same there is nothing to search: the arc is attached to the node
    // there, and without a node the connection fails.
    if (start == end) {
        MSCNode* const node = complex.getVertexNode(end);
        if (!node) return false;
        complex.addVertexArc(start, arc);
        arc->setNode(1, node);
        node->addArcUnique(arc);
        return true;
    }
    // ShortestRegionPath passes over edges whose label is not -1, so the label keeps the path off
    // these edges. It is taken back before the result is looked at.
    for (TopoMeshEdge e : blockedEdges) setEdgeLabel(e, 1);
    // The search can change end and A: end becomes the vertex where the path really stops, and A
    // keeps just the arcs that were usable for it.
    vx::vector<TopoMeshVertex> const path =
        FindRegionPath(complex, seed, start, end, V, blockedVertices, A, arc->isAscending());
    for (TopoMeshEdge e : blockedEdges) setEdgeLabel(e, -1);
    if (path.empty()) return false;

    int const length = int(path.size());
    if (complex.getVertexNode(end)) {
        complex.extendArcAlongPath(arc, path, 1, length, false);
        return true;
    }
    // The upper bound is exclusive. A path of five vertices adds indices 1 to 3 here and leaves
    // index 4, the end, to the code below; a path of two has no inner vertex to add.
    if (length > 2) complex.extendArcAlongPath(arc, path, 1, length - 1, false);
    // Outside mode 1 the arc stops where it meets the end, and a junction is made there.
    if (mode != 1) {
        arc->addVertex(complex, end);
        complex.createNode(end, MSCNode::eJunction, arc);
        return true;
    }
    // In mode 1 the arc does not stop at the arc it meets but runs on along that arc's vertices to
    // its last one.
    MSCArc* const along = complex.getVertexArc(end);
    int const from = along ? along->indexOf(end) : -1;
    if (from < 0)
        throwAtVertex(complex, end, "Gridlane::ConnectAlongRegionPath", mscfile::kFixMissingPaths, __LINE__,
                      "The path's end lies on no arc to follow");
    // A copy: extending the arc may register it where the followed arc's vertices are read.
    vx::vector<TopoMeshVertex> const rest = along->vertices();
    complex.extendArcAlongPath(arc, rest, from, int(rest.size()), false);
    return true;
}

// Gathers the candidates, runs the shortest-path search and cuts the result where it first touches
// something existing. An empty result means no path; on success end and A are updated for the
// caller.
vx::vector<TopoMeshVertex> FindRegionPath(MSCImp& complex, TopoMeshFace /*seed*/, TopoMeshVertex start,
                                          TopoMeshVertex& end, vx::vector<TopoMeshVertex>& V,
                                          vx::vector<TopoMeshVertex> const& blockedVertices, vx::vector<MSCArc*>& A,
                                          bool ascending) {
    // The search keeps to the boundary when both ends and the whole candidate list lie on it.
    bool const boundaryOnly = start->onBoundary() && end->onBoundary() && allOnBoundary(V);
    // A boundary start that is no saddle is not left through the interior: it takes the type of
    // the end, and the empty path tells the caller that nothing was connected.
    if (start->onBoundary() && !complex.isSaddle(start) && !boundaryOnly) {
        complex.setVertexType(start, complex.getVertexType(end));
        return {};
    }
    vx::vector<MSCArc*> used;
    vx::vector<TopoMeshVertex> arcVertices;
    CollectPathCandidates(complex, start, end, V, blockedVertices, A, used, arcVertices, ascending, boundaryOnly);
    vx::vector<TopoMeshVertex> const back = ShortestRegionPath(complex, start, end, V, arcVertices, boundaryOnly);
    if (back.empty()) return {};
    vx::vector<TopoMeshVertex> path(back.rbegin(), back.rend());
    // The path stops at the first vertex after the start that carries a node or an arc. From s, a,
    // b, c with b on an arc, s, a, b remain and b becomes the end.
    for (std::size_t i = 1; i < path.size(); ++i) {
        TopoMeshVertex const v = path[i];
        if (complex.getVertexNode(v) || complex.getVertexArc(v)) {
            path.resize(i + 1);
            break;
        }
    }
    end = path.back();
    A = used;
    return path;
}

// Builds the vertex set the search may walk on: the free vertices that suit the direction, plus
// the vertices of arcs that already lead to the same end. Through the latter a path can merge into
// an arc bound for its target.
void CollectPathCandidates(MSCImp& complex, TopoMeshVertex start, TopoMeshVertex end, vx::vector<TopoMeshVertex>& V,
                           vx::vector<TopoMeshVertex> const& blockedVertices, vx::vector<MSCArc*> const& A,
                           vx::vector<MSCArc*>& usedArcs, vx::vector<TopoMeshVertex>& arcVertices, bool ascending,
                           bool boundaryOnly) {
    usedArcs.clear();
    arcVertices.clear();
    // The mark is read in the arc loop below, where blocked vertices are passed over.
    for (TopoMeshVertex v : blockedVertices) setVertexIndex(v, 1);
    std::set<TopoMeshVertex> candidates; // ordered by creation
    bool const endIsExtremum = complex.isMaximum(end) || complex.isMinimum(end);
    for (TopoMeshVertex v : V) {
        if (complex.isSaddle(v) || complex.isOppositeEndOrSaddle(v, ascending)) continue;
        // On the way to an extremum, other extrema are no candidates, so the path cannot run
        // through one.
        if (endIsExtremum && v != end && (complex.isMaximum(v) || complex.isMinimum(v))) continue;
        candidates.insert(v);
    }
    MSCNode const* const endNode = complex.getVertexNode(end);
    bool const endIsJunction = endNode && endNode->type() == MSCNode::eJunction;
    int const pathType = ascending ? MSCArc::eAscending : MSCArc::eDescending;
    // An arc is usable if it has the path's direction, is closed, and leads to the end: it touches
    // the end itself when that is a junction, or finishes there when it is another kind of node.
    // If end has no node, no arc qualifies.
    for (MSCArc* a : A) {
        if (a->type() != pathType || !a->node(1)) continue;
        bool accepted = false;
        if (endIsJunction)
            accepted = a->firstVertex() == end || a->lastVertex() == end;
        else if (endNode)
            accepted = a->finalEnd(false) == end;
        if (!accepted) continue;
        usedArcs.push_back(a);
        bool const fromStartSaddle = a->firstVertex() == start && complex.isSaddle(start);
        vx::vector<TopoMeshVertex> const& vs = a->vertices();
        for (std::size_t k = vs.size(); k-- > 0;) {
            TopoMeshVertex const v = vs[k];
            if (complex.isSaddle(v) || getVertexIndex(v) != -1) continue;
            if (boundaryOnly && !v->onBoundary()) continue;
            // On an arc leaving the start saddle, index 1 is the vertex right after the saddle. It
            // is left out, so the new path does not use the first step of an arc the saddle
            // already has.
            if (fromStartSaddle && k == 1) continue;
            candidates.insert(v);
            arcVertices.push_back(v);
        }
    }
    candidates.insert(start);
    candidates.insert(end);
    // V is replaced by the sorted set without duplicates, with start and end put in whatever the
    // filters above decided.
    V.assign(candidates.begin(), candidates.end());
    for (TopoMeshVertex v : blockedVertices) setVertexIndex(v, -1);
}

// Dijkstra's search over edge lengths, limited to the candidates. If end is out of reach, it
// settles for a vertex of a usable arc and writes that vertex into end. The path comes back in
// reverse, from the end to the start.
vx::vector<TopoMeshVertex> ShortestRegionPath(MSCImp& complex, TopoMeshVertex start, TopoMeshVertex& end,
                                              vx::vector<TopoMeshVertex> const& candidates,
                                              vx::vector<TopoMeshVertex> const& arcVertices, bool boundaryOnly) {
    struct Entry {
        float distance = FLT_MAX;
        TopoMeshVertex pred;
        std::uint64_t found = 0; // when the vertex was first reached
    };
    constexpr float kUnreachable = FLT_MAX;
    constexpr float kSearchLimit = 1e7f;
    std::unordered_map<TopoMeshVertex, Entry> entries;
    for (TopoMeshVertex v : candidates) {
        // During the search the index is the state: 0 for a candidate not yet settled, 1 for a
        // settled one, and -1 for a vertex outside the candidates.
        setVertexIndex(v, 0);
        entries[v] = Entry();
    }
    entries[start].distance = 0.0f;
    setVertexIndex(start, 1);

    // The open vertices by least distance; among equal distances the one reached last comes first
    // (the order of a list that every newly reached vertex joins at the front). Entries whose
    // distance has fallen since are stale and skipped.
    struct Open {
        float distance;
        std::uint64_t found;
        TopoMeshVertex v;
        bool operator<(Open const& o) const {
            return distance > o.distance || (distance == o.distance && found < o.found);
        }
    };
    std::priority_queue<Open> open;
    std::uint64_t reached = 0;
    bool reachedEnd = false;
    TopoMeshVertex u = start;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    while (u) {
        if (u == end) {
            reachedEnd = true;
            break;
        }
        ring.clear();
        spokes.clear();
        oneRing(u, ring, spokes);
        float const du = entries[u].distance;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            TopoMeshVertex const w = ring[k];
            TopoMeshEdge const h = spokes[k];
            // Skips settled vertices, vertices outside the candidates and edges labelled as
            // blocked.
            if (getVertexIndex(w) != 0 || getEdgeLabel(h) != -1) continue;
            // An edge with a twin lies inside the mesh, so a search bound to the boundary does not
            // take it.
            if (boundaryOnly && h->twin()) continue;
            auto it = entries.find(w);
            if (it == entries.end()) continue; // marked by someone else, not a candidate
            float const d = du + float((w->point() - u->point()).length());
            Entry& ew = it->second;
            if (ew.distance >= kUnreachable) {
                ew.distance = d;
                ew.pred = u;
                ew.found = ++reached;
                open.push({d, ew.found, w});
            } else if (d < ew.distance) {
                // A shorter way keeps the number from the first reach, so the order among equals
                // stays the same; the older queue entry remains and goes stale.
                ew.distance = d;
                ew.pred = u;
                open.push({d, ew.found, w});
            }
        }
        // The next vertex: least distance, the first in list order among equals.
        u = TopoMeshVertex();
        while (!open.empty()) {
            Open const top = open.top();
            open.pop();
            // For a vertex queued at 5.0 and again at 3.0, the entry of 3.0 settles it, and the
            // entry of 5.0 is then dropped here because the index is 1.
            if (getVertexIndex(top.v) != 0 || top.distance != entries[top.v].distance) continue; // settled or stale
            // The queue yields the least distance first, so once it reaches the limit the
            // remaining entries cannot be nearer; u stays null and the search ends.
            if (top.distance >= kSearchLimit) break;
            u = top.v;
            break;
        }
        if (!u) break;
        setVertexIndex(u, 1);
    }
    // The indices return to -1 on success and on failure, as other collections treat -1 as free.
    for (TopoMeshVertex v : candidates) setVertexIndex(v, -1);
    setVertexIndex(start, -1);

    TopoMeshVertex last;
    if (reachedEnd) {
        last = end;
    } else {
        // Without a way to end, the first listed arc vertex is taken that was reached from the
        // start or from a vertex on no arc. That is a place where the path steps onto the arc from
        // outside.
        for (TopoMeshVertex x : arcVertices) {
            auto it = entries.find(x);
            if (it == entries.end() || x == start || !it->second.pred) continue;
            TopoMeshVertex const p = it->second.pred;
            if (p == start || !complex.getVertexArc(p)) {
                last = x;
                break;
            }
        }
        if (!last) return {};
        end = last;
    }
    vx::vector<TopoMeshVertex> path;
    // Follows the predecessors and stops once start itself has been added.
    for (TopoMeshVertex v = last; v; v = v == start ? TopoMeshVertex() : entries[v].pred) path.push_back(v);
    return path;
}

} // namespace Gridlane

// =============================================================================================
// The missing-path repair


namespace Gridlane {

namespace {

constexpr char const* kPhaseFile = mscfile::kFixMissingPaths;

// The node at the final end of a (through junctions); null for an open arc.
MSCNode* finalEndNode(MSCImp& complex, MSCArc* a) {
    TopoMeshVertex const v = a->finalEnd(false);
    return v ? complex.getVertexNode(v) : nullptr;
}

// True when the arc is the sole one at its end node, so it hangs loose in the region; an open arc
// does not count.
bool dangles(MSCArc const* a) { return a->node(1) && a->node(1)->arcs().size() == 1; }

// Meaningful while collectNodes has its faces labelled 1; outside that span the label says nothing
// about a region.
bool faceInRegion(TopoMeshFace f) { return f && getFaceLabel(f) == 1; }

TopoMeshFace anyFaceOf(TopoMeshEdge h) {
    if (h->face()) return h->face();
    return h->twin() ? h->twin()->face() : TopoMeshFace();
}

template <class T> void appendAll(vx::vector<T>& to, vx::vector<T> const& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Frees the regions of the list and empties it.
void freeRegions(FixRegion::RegionList& list) {
    for (FixRegion* r : list) FreeFixRegion(r);
    list.clear();
}

// Every face of the mesh loses its region and the regions of list are freed, also when the phase
// ends with a throw.
struct RegionListGuard {
    MSCImp& complex;
    FixRegion::RegionList& list;
    ~RegionListGuard() {
        for (TopoMeshFace f : complex.mesh()->faces()) setFaceFixRegion(f, nullptr);
        for (FixRegion* r : list) delete r;
        list.clear();
    }
};

void clearAllFaceRegions(MSCImp& complex) {
    for (TopoMeshFace f : complex.mesh()->faces()) setFaceFixRegion(f, nullptr);
}

[[noreturn]] void throwAt(MSCImp& complex, TopoMeshVertex v, char const* function, int line, char const* message) {
    throwAtVertex(complex, v, function, kPhaseFile, line, message);
}

// Removes a saddle node that has lost its last arc: the vertex loses node and star and is typed
// anew.
void dropSaddleNode(MSCImp& complex, MSCNode* S) {
    // The vertex is copied out first, since the node that names it is deleted at the end.
    TopoMeshVertex const v = S->vertex();
    complex.setVertexNode(v, nullptr);
    if (VertexStar* star = getVertexStar(v)) {
        delete star;
        setVertexStar(v, nullptr);
    }
    complex.setVertexType(v, eRegular);
    complex.addVertexArc(v, nullptr);
    complex.updateVertexType(v, TopoMeshEdge());
    // The node leaves the complex's list before it is deleted, so no dangling pointer stays behind
    // there.
    complex.unlistNode(S);
    delete S;
}

// The region a face belongs to; a region consumed by a repair counts as none (its faces may still
// point to it until the rounds end).
FixRegion* liveRegionOf(TopoMeshFace f) {
    FixRegion* const r = getFaceFixRegion(f);
    return r && !r->m_done ? r : nullptr;
}

bool isNodeOf(MSCImp& complex, MSCNode const* n) {
    return std::find(complex.nodes().begin(), complex.nodes().end(), n) != complex.nodes().end();
}

} // namespace

// Orders nodes by the table index of their vertices and not by address, so a container sorted this
// way is walked in an order that does not depend on memory layout.
bool NodeOrder::operator()(MSCNode const* a, MSCNode const* b) const {
    return getVertexTableIndex(a->vertex()) < getVertexTableIndex(b->vertex());
}

void FreeFixRegions(MSCImp& complex, FixRegion::RegionSet& regions) {
    if (regions.empty()) return;
    // Refinement and coarsening change faces behind the regions' lists: the whole mesh is swept.
    for (TopoMeshFace f : complex.mesh()->faces()) {
        FixRegion* const r = getFaceFixRegion(f);
        if (r && regions.count(r)) setFaceFixRegion(f, nullptr);
    }
    // The regions are deleted after the sweep, when no face of the mesh points to them any longer.
    for (FixRegion* r : regions) delete r;
    regions.clear();
}

// Uses the region's own face list, so it suits regions whose faces still exist. A face that has
// passed to another region keeps its new owner.
void FreeFixRegion(FixRegion* region) {
    if (!region) return;
    for (TopoMeshFace f : region->m_faces)
        if (getFaceFixRegion(f) == region) setFaceFixRegion(f, nullptr);
    delete region;
}

// ---------------------------------------------------------------------------------------------
// The phase

void FixMissingPaths(MSCImp& complex) {
    // Extrema without a node go first, so the floods and path searches below do not meet a vertex
    // that claims to be an extremum but ends no arc.
    DemoteLooseExtrema(complex);
    {
        FixRegion::RegionList list;
        // Being declared after list, the guard is destroyed before it and can still free the
        // regions. The inner block ends that ownership before saddles and nodes are removed below.
        RegionListGuard guard{complex, list};
        AddArcsOnlyHaveTwoVertices(complex);
        clearAllFaceRegions(complex);
        CollectFixRegions(complex, list);
        RemoveOneSaddleIncorrectRegions(complex, list);
        // The regions with missing paths get their wedges traced and are cut anew; the regions they
        // become are appended, so the walk runs over a snapshot.
        vx::vector<FixRegion*> const snapshot(list.begin(), list.end());
        FixRegion::RegionSet replaced;
        for (FixRegion* R : snapshot) {
            // Status 1 means a wedge without a path; statuses 2 and 3 are left to RunRegionFixes.
            if (R->m_status != 1 || R->m_done) continue;
            TraceUntouchedWedges(*R);
            SplitIntoFixRegions(complex, *R, list);
            replaced.insert(R);
        }
        // The replaced regions leave the list before they are freed; otherwise the guard would
        // delete them a second time.
        list.remove_if([&](FixRegion* r) { return replaced.count(r) != 0; });
        FreeFixRegions(complex, replaced);
        RunRegionFixes(complex, list);
    }
    RemoveUnrepairedSaddles(complex);
    RemoveIsolatedNodes(complex);
}

void RemoveUnrepairedSaddles(MSCImp& complex) {
    // The saddles are copied out because the removals below change the complex's node list.
    vx::vector<MSCNode*> saddles;
    for (MSCNode* n : complex.nodes())
        if (n->type() == MSCNode::eSaddle) saddles.push_back(n);
    vx::vector<MSCArc*> arcs;
    // The nodes still listed, for the test whether a saddle outlived the removals before it (it
    // may have been the end of an arc that went); taken again only after a removal, so that a
    // complex of a million working vertices is not walked once per saddle. Only asked whether a
    // node is in it, never walked.
    std::unordered_set<MSCNode const*> listed;
    bool stale = true;
    for (MSCNode* S : saddles) {
        if (stale) {
            listed.clear();
            listed.insert(complex.nodes().begin(), complex.nodes().end());
            stale = false;
        }
        if (!listed.count(S)) continue;
        // A saddle short of a separatrix cannot corner its cells, and the arcs it keeps can end at
        // extrema of valence one that no cancellation can take (no other extremum of their kind at
        // the saddle to reroute to): it goes with its arcs, as a non-alternating one does.
        if (!IsNonAlternatingSaddle(complex, S, arcs) && !IsIncompleteInteriorSaddle(complex, S, arcs)) continue;
        // A saddle stays if one of its arcs was started at another node, because the removal works
        // on arcs that begin at S.
        if (std::any_of(arcs.begin(), arcs.end(), [&](MSCArc* a) { return a->node(0) != S; })) continue;
        RemoveSaddleArcs(complex, arcs);
        stale = true;
    }
}

// Makes an extremum without a node regular first and then lets updateVertexType determine its type
// again.
void DemoteLooseExtrema(MSCImp& complex) {
    for (TopoMeshVertex v : complex.mesh()->vertices()) {
        if ((complex.isMaximum(v) || complex.isMinimum(v)) && !complex.getVertexNode(v)) {
            complex.setVertexType(v, eRegular);
            complex.updateVertexType(v, TopoMeshEdge());
        }
    }
}

// Closes wedges whose deepest already lies on an arc: the separatrix is then just the edge from
// the saddle to that deepest. Such a wedge needs no path search, and without its arc it would show
// up as untouched in the region.
void AddArcsOnlyHaveTwoVertices(MSCImp& complex) {
    // The list is a snapshot, since createNode can add junctions to the complex's nodes inside the
    // loop.
    vx::vector<MSCNode*> saddles;
    for (MSCNode* n : complex.nodes())
        if (n->type() == MSCNode::eSaddle) saddles.push_back(n);
    for (MSCNode* S : saddles) {
        TopoMeshVertex const s = S->vertex();
        VertexStar const* const star = getVertexStar(s);
        if (!star) continue;
        for (std::size_t j = 0; j < star->wedges().size(); ++j) {
            Wedge const& wedge = star->wedges()[j];
            TopoMeshVertex const d = wedge.deepest();
            if (!d) continue;
            TopoMeshEdge const e = edgeBetween(s, d);
            // Three things must hold: the deepest is still joined to the saddle, their edge
            // carries no arc yet, and the deepest is already on one.
            if (!e || EdgeOnArc(complex, e) || !VertexOnArc(complex, d)) continue;
            MSCArc const* const through = complex.getVertexArc(d);
            // An ascending arc may not join a descending one. On a boundary arc the wedge is
            // skipped with a message; elsewhere the conflict ends the phase with an error.
            if (through && through->isAscending() != wedge.ascending()) {
                if (through->isBoundaryArc()) {
                    logMessage("AddArcsOnlyHaveTwoVertices::deepest %d of saddle %d lies on a boundary arc of "
                               "the other kind; wedge skipped\n",
                               getVertexTableIndex(d), getVertexTableIndex(s));
                    continue;
                }
                complex.setProblemPoint(s->point());
                complex.setProblemEndPoint(d->point());
                throwGridlaneError("Gridlane::AddArcsOnlyHaveTwoVertices", kPhaseFile, __LINE__,
                                   "Conflicted saddle deepest and arc type!saddle index = %d, deepest index = %d\n",
                                   getVertexTableIndex(s), getVertexTableIndex(d));
            }
            MSCArc* const arc = complex.createArc(s, wedge.ascending(), true);
            arc->addVertex(complex, d);
            // An existing node takes the arc; otherwise a junction splits the arc through d.
            complex.createNode(d, MSCNode::eJunction, arc);
        }
    }
}

// Constructing a region floods it and stamps its faces, so later faces of the same region are
// skipped here. The pointers must be clear beforehand, or stale ones would hide faces.
void CollectFixRegions(MSCImp& complex, FixRegion::RegionList& list) {
    for (TopoMeshFace f : complex.mesh()->faces())
        if (!getFaceFixRegion(f)) list.push_back(new FixRegion(&complex, f));
}

FixRegion::FixRegion(MSCImp* msc, TopoMeshFace seed) : m_msc(msc) { searchRegion(*this, seed); }

// Takes over the content of another region without flooding. The faces are pointed to the new
// region before the old one is emptied; the old object itself still has to be freed by its owner.
FixRegion::FixRegion(MSCImp* msc, FixRegion& from) : m_msc(msc) {
    m_status = from.m_status;
    m_vertices.swap(from.m_vertices);
    m_edges.swap(from.m_edges);
    m_faces.swap(from.m_faces);
    m_arcs.swap(from.m_arcs);
    m_saddleArcs.swap(from.m_saddleArcs);
    m_untouchedWedges.swap(from.m_untouchedWedges);
    m_nodes.swap(from.m_nodes);
    for (TopoMeshFace f : m_faces) setFaceFixRegion(f, this);
    from.clear();
}

// Empties the lists but leaves the faces' region pointers and m_done as they are, so callers have
// to take care of those.
void FixRegion::clear() {
    m_status = 0;
    m_vertices.clear();
    m_edges.clear();
    m_faces.clear();
    m_arcs.clear();
    m_saddleArcs.clear();
    m_untouchedWedges.clear();
    m_nodes.clear();
}

// Rebuilds a region from one face. The order counts: the arcs come from the flooded faces, the
// saddles from the arcs, the untouched wedges from the saddles, and the status from all of these.
void searchRegion(FixRegion& R, TopoMeshFace seed) {
    MSCImp& complex = *R.m_msc;
    R.clear();
    collectRegion(complex, seed, nullptr, R.m_vertices, R.m_faces, R.m_edges, false, false, 0);
    for (TopoMeshFace f : R.m_faces) setFaceFixRegion(f, &R);
    collectRegionArcs(complex, R.m_faces, R.m_arcs);
    // With no more than one arc there are no corners to examine; the status stays 0 from clear, so
    // the region is treated as correct.
    if (R.m_arcs.size() <= 1) {
        logMessage("searchRegion::region boundary arcs.size <= 1\n");
        return;
    }
    // Arcs that start at something other than a saddle, such as a junction, border the region but
    // are not grouped.
    for (MSCArc* a : R.m_arcs) {
        MSCNode* const start = a->node(0);
        if (start && start->type() == MSCNode::eSaddle) R.m_saddleArcs[start].push_back(a);
    }
    R.collectUntouchedSaddleDeepest();
    R.checkCorrectness();
}

// Finds, for the region's saddles, the wedges whose first edge runs freely inside the region, and
// lists them in cyclic order around the saddle.
void FixRegion::collectUntouchedSaddleDeepest() {
    MSCImp& complex = *m_msc;
    for (TopoMeshEdge e : m_edges) {
        // Both halves get the label, so the lookup below works whichever half-edgeBetween returns.
        setEdgeLabel(e, 1);
        if (e->twin()) setEdgeLabel(e->twin(), 1);
    }
    // Resets the labels on leaving the function, including through the throws below.
    struct Unlabel {
        vx::vector<TopoMeshEdge> const& edges;
        ~Unlabel() {
            for (TopoMeshEdge e : edges) {
                setEdgeLabel(e, -1);
                if (e->twin()) setEdgeLabel(e->twin(), -1);
            }
        }
    } unlabel{m_edges};
    char const* const function = "Gridlane::FixRegion::collectUntouchedSaddleDeepest";
    for (auto& [S, arcs] : m_saddleArcs) {
        // The entry is made even if it stays empty, so users of the map have to test the wedge
        // list and not just its presence.
        vx::list<int>& entry = m_untouchedWedges[S];
        TopoMeshVertex const s = S->vertex();
        VertexStar const* const star = getVertexStar(s);
        // A saddle with as many arcs as wedges has no wedge left to trace.
        if (!star || S->arcs().size() == star->wedges().size()) continue;
        vx::vector<int> inside;
        for (std::size_t i = 0; i < star->wedges().size(); ++i) {
            TopoMeshEdge const e = edgeBetween(s, star->wedges()[i].deepest());
            if (e && getEdgeLabel(e) == 1) inside.push_back(int(i));
        }
        switch (inside.size()) {
        case 0: break;
        case 1: entry.push_back(inside[0]); break;
        case 2:
            // The wedge that comes first going round is put first: from 0 and 3 the result is 3,
            // 0, because 3 + 1 wraps to 0, whereas 1 and 2 stay as they are.
            if ((inside[1] + 1) % 4 == inside[0])
                entry = {inside[1], inside[0]};
            else
                entry = {inside[0], inside[1]};
            break;
        case 3: {
            // The ascending indices are packed into decimal digits. Wedges 0, 1 and 3 give 13, and
            // the gap at 2 makes 3 the first one, so the list is 3, 0, 1.
            int const key = inside[0] * 100 + inside[1] * 10 + inside[2];
            if (key == 12)
                entry = {0, 1, 2};
            else if (key == 13)
                entry = {3, 0, 1};
            else if (key == 23)
                entry = {2, 3, 0};
            else if (key == 123)
                entry = {1, 2, 3};
            else
                throwAt(complex, s, function, __LINE__, "case 3's wedgeDeepests is wrong");
            break;
        }
        default: throwAt(complex, s, function, __LINE__, "boundary case 0, and default happened");
        }
    }
}

// Sets the status that fix acts on: 0 for nothing to do, 1 for an untouched wedge, 2 for two
// saddles without exactly four corners, and 3 for three or more saddles or none.
void FixRegion::checkCorrectness() {
    for (auto const& [S, wedges] : m_untouchedWedges) {
        if (!wedges.empty()) {
            m_status = 1;
            return;
        }
    }
    std::size_t const n = m_saddleArcs.size();
    if (n == 1) {
        m_status = 0;
    } else if (n == 2) {
        MSCNode* problem = nullptr;
        // Two saddles whose corners cannot be listed are accepted with a message; the two-saddle
        // repair throws on such a region.
        if (collectNodes(problem) != 0) {
            m_status = 0;
            logMessage("checkCorrectness::one path is along one bridge!\n");
        } else {
            // Two saddles with two border arcs each add two nodes apiece, which makes four and a
            // proper cell. With three border arcs each they add four apiece, eight in all, and get
            // status 2.
            m_status = m_nodes.size() == 4 ? 0 : 2;
        }
    } else {
        m_status = 3;
    }
}

void RemoveOneSaddleIncorrectRegions(MSCImp& complex, FixRegion::RegionList& list) {
    // A merge re-reads only the merged region (which may qualify again) and consumes others, so one
    // walk in list order meets the regions in the order a fresh search from the front would. The
    // consumed regions have lost their faces already; they leave the list after the walk.
    auto qualifies = [](FixRegion const* r) { return r->m_status != 0 && !r->m_done && r->m_saddleArcs.size() == 1; };
    FixRegion::RegionSet merged;
    for (FixRegion* R : list) {
        if (merged.count(R)) continue;
        // The merged region is classified anew inside the call, so it can qualify again with
        // another saddle and is then merged further.
        while (qualifies(R)) {
            // The arcs are copied because the merge clears the map they are stored in.
            vx::vector<MSCArc*> const arcs = R->m_saddleArcs.begin()->second;
            FixRegion::RegionSet T;
            RemoveSaddleAndMergeRegions(complex, arcs, *R, T);
            merged.insert(T.begin(), T.end());
        }
    }
    if (!merged.empty()) {
        // The merged regions leave the list before they are deleted, so no later walk meets a
        // freed pointer.
        list.remove_if([&](FixRegion* r) { return merged.count(r) != 0; });
        for (FixRegion* t : merged) FreeFixRegion(t);
    }
    for (FixRegion* r : list) {
        if (r->m_status != 0 && !r->m_done && r->m_saddleArcs.empty()) {
            // Its border arcs all start at junctions: nothing here can be repaired.
            logMessage("RemoveOneSaddleIncorrectRegions::the region has less than two saddles; left as it is\n");
            r->m_done = true;
        }
    }
}

// Takes a saddle's arcs away and lets R grow over the faces they separated. The neighbours
// swallowed this way are returned in T; they keep outdated lists, and freeing them is up to the
// caller.
void RemoveSaddleAndMergeRegions(MSCImp& complex, vx::vector<MSCArc*> const& arcs, FixRegion& R,
                                 FixRegion::RegionSet& T) {
    FixRegion::RegionSet gathered;
    for (MSCArc* a : arcs) {
        // Looks at both sides of the arcs' edges to find the regions that will flow together once
        // the arcs are gone.
        for (TopoMeshEdge e : a->edges()) {
            for (TopoMeshEdge h : {e, e->twin()}) {
                if (!h || !h->face()) continue;
                if (FixRegion* r = liveRegionOf(h->face())) gathered.insert(r);
            }
        }
    }
    gathered.insert(&R);
    for (FixRegion* r : gathered) {
        if (r != &R) T.insert(r);
        // The faces are released while the lists still describe them; a face that already belongs
        // to another region is not touched.
        for (TopoMeshFace f : r->m_faces)
            if (getFaceFixRegion(f) == r) setFaceFixRegion(f, nullptr);
    }
    // The seed is taken now because searchRegion empties R's lists first. R must have at least one
    // face.
    TopoMeshFace const seed = R.m_faces.front();
    RemoveSaddleArcs(complex, arcs);
    // With the arcs gone the flood passes where they ran and stamps the joined area as R.
    searchRegion(R, seed);
}

// Refines the region once to give the paths room, traces the untouched wedges, and merges the
// triangles again. The region's classification is outdated afterwards, so the caller cuts it anew.
void TraceUntouchedWedges(FixRegion& R) {
    MSCImp& complex = *R.m_msc;
    if (R.m_faces.empty()) return;
    vx::vector<TopoMeshVertex> const kept = R.m_vertices;
    vx::vector<TopoMeshVertex> V;
    vx::vector<TopoMeshFace> F;
    vx::vector<TopoMeshEdge> E;
    refineRegion(complex, R.m_faces.front(), nullptr, {}, R.m_vertices, R.m_faces, R.m_edges, V, F, E, false, false);
    R.m_vertices.swap(V);
    R.m_faces.swap(F);
    R.m_edges.swap(E);
    for (auto const& [S, wedges] : R.m_untouchedWedges) {
        for (int w : wedges) {
            // The star is looked up for each wedge, and the index is checked against it, because
            // the traces before may have changed the complex.
            VertexStar const* const star = getVertexStar(S->vertex());
            if (!star || w < 0 || std::size_t(w) >= star->wedges().size()) continue;
            // A path that finds no way on has its arc deleted, so the wedge stays untouched and is
            // found again when the region is recut.
            TraceSinglePath(complex, S->vertex(), w, star->wedges()[std::size_t(w)].ascending(), true, false);
        }
    }
    coarsenRegion(complex, kept, R.m_faces, R.m_vertices, R.m_edges, R.m_faces);
}

// Clears the faces first, then starts a region at each face that has none yet. If a new arc
// divides ten faces into six and four, the first face claims six and the first of the other four
// starts the second region. R itself is not freed.
void SplitIntoFixRegions(MSCImp& complex, FixRegion& R, FixRegion::RegionList& list) {
    for (TopoMeshFace f : R.m_faces) setFaceFixRegion(f, nullptr);
    for (TopoMeshFace f : R.m_faces)
        if (!liveRegionOf(f)) list.push_back(new FixRegion(&complex, f));
}

void RunRegionFixes(MSCImp& complex, FixRegion::RegionList& list) {
    // Every repair consumes at least the region it repairs, and the regions before it in the list
    // were correct or consumed already: instead of starting a new round from the front after each
    // change, the walk goes on where it is, with the new regions at the end, and meets the regions
    // in the same order. A consumed region is emptied at once (refinement and coarsening may have
    // freed faces of its lists), stays where it is and is freed when the walk ends; its faces read
    // as none meanwhile. A repair that keeps undoing another would never end, so the changes are
    // bounded by the work the list can hold.
    std::size_t const limit = 100 + 10 * list.size();
    // Counts repairs that changed something. With 20 regions at the start the limit is 100 + 10 *
    // 20 = 300.
    std::size_t changes = 0;
    FixRegion::RegionSet consumed;
    // Frees listed and consumed regions on a normal end and on a throw alike, and leaves the list
    // empty for the guard in FixMissingPaths.
    struct Release {
        MSCImp& complex;
        FixRegion::RegionList& list;
        FixRegion::RegionSet& consumed;
        // Refinement and coarsening may have freed faces of any list: the mesh is swept once.
        ~Release() {
            for (TopoMeshFace f : complex.mesh()->faces()) setFaceFixRegion(f, nullptr);
            // A consumed region is usually still in the list. Going through a set makes sure that
            // it is deleted once.
            for (FixRegion* r : list) consumed.insert(r);
            list.clear();
            for (FixRegion* r : consumed) delete r;
        }
    } release{complex, list, consumed};
    for (FixRegion* R : list) { // new regions join the end of the list while it is walked
        if (R->m_status == 0 || R->m_done) continue;
        FixRegion::RegionList N;
        FixRegion::RegionSet D;
        try {
            R->fix(N, D);
        } catch (...) {
            // Regions in N have not joined the list yet, so nobody else would free them when the
            // repair throws.
            freeRegions(N);
            throw;
        }
        // The mark makes liveRegionOf and the walk pass over a consumed region, and emptying it
        // drops face handles that may have gone stale.
        for (FixRegion* d : D) {
            d->m_done = true;
            d->clear();
            consumed.insert(d);
        }
        bool const changed = !N.empty() || !D.empty();
        // Ownership of the new regions passes to the list here, where the walk will reach them
        // later.
        list.splice(list.end(), N);
        if (changed && ++changes >= limit) {
            logMessage("RunRegionFixes::stopped after %d rounds, %d regions left unrepaired\n", int(changes),
                       int(std::count_if(list.begin(), list.end(),
                                         [](FixRegion* r) { return r->m_status != 0 && !r->m_done; })));
            break;
        }
    }
}

// True when four arcs do not alternate between ascending and descending. In up, down, up, down the
// opposite pairs match; in up, up, down, down the arcs 0 and 2 differ. The sorted arcs are handed
// out either way, which RemoveUnrepairedSaddles relies on.
bool IsNonAlternatingSaddle(MSCImp& /*complex*/, MSCNode* S, vx::vector<MSCArc*>& arcs) {
    S->sortArcs();
    arcs.assign(S->arcs().begin(), S->arcs().end());
    return arcs.size() == 4 && (arcs[0]->type() != arcs[2]->type() || arcs[1]->type() != arcs[3]->type());
}

// Boundary saddles and saddles without a star are exempt. An interior saddle with four wedges and
// three arcs is reported.
bool IsIncompleteInteriorSaddle(MSCImp& /*complex*/, MSCNode* S, vx::vector<MSCArc*>& arcs) {
    S->sortArcs();
    arcs.assign(S->arcs().begin(), S->arcs().end());
    VertexStar const* const star = getVertexStar(S->vertex());
    return star && !S->vertex()->onBoundary() && arcs.size() < star->wedges().size();
}

// ---------------------------------------------------------------------------------------------
// Corner lists

FixRegion::ArcSide FixRegion::arcSide(MSCNode const* S, MSCArc const* a) const {
    // The arc's first edge decides: 1 means region on both sides, 0 means the stored half-edge's
    // face is in the region, and 2 covers the rest. The flag is true when the half-edge on the
    // region's side leaves S. Needs the face labels of collectNodes and an arc with at least one
    // edge.
    TopoMeshEdge const h = a->edges().front();
    TopoMeshEdge const t = h->twin();
    bool const hIn = faceInRegion(h->face());
    bool const tIn = t && faceInRegion(t->face());
    if (hIn && tIn) return {1, false};
    if (hIn) return {0, h->origin() == S->vertex()};
    return {2, t && t->origin() == S->vertex()};
}

// Lists the region's corners in walking order in m_nodes. Each saddle yields a short list running
// from end to end through itself, and the lists are then chained into a cycle. Returns 0 on
// success, otherwise a code with the saddle to blame in problem; m_nodes is left alone on failure.
int FixRegion::collectNodes(MSCNode*& problem) {
    MSCImp& complex = *m_msc;
    std::size_t const n = m_saddleArcs.size();
    if (n == 0) {
        logMessage("Can't deal with this case!\n");
        return 8;
    }
    if (n == 1) {
        problem = m_saddleArcs.begin()->first;
        logMessage("collectNodes::m_saddleArcs.size() == 1!\n");
        return 1;
    }
    // The case builders ask through these labels which side of an arc is inside. Failures
    // therefore run on to the reset below instead of returning from the loop.
    for (TopoMeshFace f : m_faces) setFaceLabel(f, 1);
    problem = nullptr;
    int result = 0;
    vx::vector<NodeList> lists;
    for (auto& [S, arcs] : m_saddleArcs) {
        NodeList list;
        // An open arc has no corner to give: its case fails.
        bool const open = std::any_of(arcs.begin(), arcs.end(), [&](MSCArc* a) {
            return a->edges().empty() || !finalEndNode(complex, a);
        });
        if (arcs.empty() || arcs.size() > 4) {
            logMessage("collectNodes::default!\n");
            result = 3;
            problem = S;
            continue;
        }
        // The case by the number of border arcs, with its failure code and line.
        struct Case {
            bool (FixRegion::*build)(MSCNode*, vx::vector<MSCArc*>&, NodeList&);
            int code;
            char const* message;
        };
        static Case const kCases[4] = {
            {&FixRegion::collectNodeLists_CaseOne, 5, "collectNodes::!collectNodeLists_CaseOne!\n"},
            {&FixRegion::collectNodeLists_CaseTwo, 4, "collectNodes::!collectNodeLists_CaseTwo!\n"},
            {&FixRegion::collectNodeLists_CaseThree, 2, "collectNodes::!collectNodeLists_CaseThree!\n"},
            {&FixRegion::collectNodeLists_CaseFour, 7, "collectNodes::!collectNodeLists_CaseFour!\n"},
        };
        // Indexed by the number of border arcs less one: two arcs take entry 1 and report code 4
        // on failure.
        Case const& k = kCases[arcs.size() - 1];
        // An open arc stops the builder from being called, as the builders read first edges and
        // end nodes without testing them.
        bool const ok = !open && (this->*k.build)(S, arcs, list);
        int const code = k.code;
        char const* const message = k.message;
        if (!ok) {
            logMessage("%s", message);
            problem = S;
            result = code;
        } else {
            lists.push_back(std::move(list));
        }
    }
    for (TopoMeshFace f : m_faces) setFaceLabel(f, -1);
    if (result != 0) return result;
    if (sortNodeLists(*this, lists)) {
        m_nodes.clear();
        // The first node of a list repeats the last of the list before it and is dropped. From a,
        // S, b and b, T, a come the corners S, b, T, a. Saddles thus stand at even positions and
        // their ends at odd ones.
        for (NodeList const& list : lists) m_nodes.insert(m_nodes.end(), list.begin() + 1, list.end());
        return 0;
    }
    // When the lists do not chain, the blame goes to the first saddle whose arcs do not alternate,
    // or else to the first saddle of the region.
    problem = m_saddleArcs.begin()->first;
    vx::vector<MSCArc*> scratch;
    for (auto const& entry : m_saddleArcs) {
        if (IsNonAlternatingSaddle(complex, entry.first, scratch)) {
            problem = entry.first;
            break;
        }
    }
    logMessage("collectNodes::!sortNodeLists!\n");
    return 6;
}

// A single border arc is walked out and back, so its end stands on both sides of the saddle.
bool FixRegion::collectNodeLists_CaseOne(MSCNode* S, vx::vector<MSCArc*>& arcs, NodeList& list) {
    MSCNode* const e = finalEndNode(*m_msc, arcs[0]);
    list = {e, S, e};
    return e != nullptr;
}

// Without loose arcs the region lies between the two arcs, and the walk comes in along one and
// leaves along the other. With one loose arc the walk goes out to its end and back, passing S
// twice. Two loose arcs fail.
bool FixRegion::collectNodeLists_CaseTwo(MSCNode* S, vx::vector<MSCArc*>& arcs, NodeList& list) {
    MSCImp& complex = *m_msc;
    int const d = int(dangles(arcs[0])) + int(dangles(arcs[1]));
    if (d == 0) {
        bool flags[2];
        for (int k = 0; k < 2; ++k) {
            TopoMeshEdge const h = arcs[std::size_t(k)]->edges().front();
            TopoMeshEdge const t = h->twin();
            bool const hIn = faceInRegion(h->face());
            bool const tIn = t && faceInRegion(t->face());
            if (hIn && tIn) logMessage("collectNodeLists_CaseTwo:Invalid case1!\n");
            if (!hIn && !tIn) logMessage("collectNodeLists_CaseTwo:Invalid case2!\n");
            flags[k] = hIn ? h->origin() == S->vertex() : (t && t->origin() == S->vertex());
        }
        // Equal flags would mean that the walk enters or leaves by both arcs, which gives no
        // order.
        if (flags[0] == flags[1]) return false;
        // Afterwards arcs[0] leads towards S and arcs[1] away from it. The swap acts on the
        // region's own arc list, so it outlasts this call.
        if (flags[0]) std::swap(arcs[0], arcs[1]);
        list = {finalEndNode(complex, arcs[0]), S, finalEndNode(complex, arcs[1])};
        return true;
    }
    if (d == 1) {
        logMessage("collectNodeLists_CaseTwo: 1\n");
        MSCArc* const D = dangles(arcs[0]) ? arcs[0] : arcs[1];
        MSCArc* const N = D == arcs[0] ? arcs[1] : arcs[0];
        MSCNode* const eN = finalEndNode(complex, N);
        list = {eN, S, finalEndNode(complex, D), S, eN};
        return true;
    }
    return false;
}

// Expects one arc with the region on both sides between one that leads in and one that leads out.
// Like the two-arc case it reorders the region's own list, and fixRegionWithNonQuadTwoSaddles
// relies on the inner arc ending up in the middle.
bool FixRegion::collectNodeLists_CaseThree(MSCNode* S, vx::vector<MSCArc*>& arcs, NodeList& list) {
    MSCImp& complex = *m_msc;
    int side[3];
    for (int k = 0; k < 3; ++k) {
        ArcSide const as = arcSide(S, arcs[std::size_t(k)]);
        side[k] = as.situation == 1 ? 0 : (as.left ? 1 : -1);
    }
    // The sides are -1, 0 or 1. Sum zero, product zero and not all zero leave just one
    // combination, namely one of each.
    if (side[0] + side[1] + side[2] != 0) {
        logMessage("collectNodeLists_CaseThree::anticlockwise[0]+anticlockwise[1]+anticlockwise[2] != 0\n");
        return false;
    }
    if (side[0] * side[1] * side[2] != 0) {
        logMessage("collectNodeLists_CaseThree::anticlockwise[0]*anticlockwise[1]*anticlockwise[2] != 0\n");
        return false;
    }
    if (side[0] == 0 && side[1] == 0 && side[2] == 0) {
        logMessage("collectNodeLists_CaseThree::anticlockwise[0] == 0 && anticlockwise[1] == 0 && "
                   "anticlockwise[2] == 0\n");
        return false;
    }
    // Two passes of neighbour swaps are enough for three values: 1, 0, -1 becomes 0, -1, 1 and
    // then -1, 0, 1. The arcs move along with their sides.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 2; ++k) {
            if (side[k] > side[k + 1]) {
                std::swap(side[k], side[k + 1]);
                std::swap(arcs[std::size_t(k)], arcs[std::size_t(k + 1)]);
            }
        }
    }
    if (side[0] != -1) {
        logMessage("collectNodeLists_CaseThree::anticlockwise[0] != -1\n");
        return false;
    }
    if (side[1] != 0) {
        logMessage("collectNodeLists_CaseThree::anticlockwise[1] != 0\n");
        return false;
    }
    if (side[2] != 1) {
        logMessage("collectNodeLists_CaseThree::anticlockwise[2] != 1\n");
        return false;
    }
    MSCNode* const e0 = finalEndNode(complex, arcs[0]);
    MSCNode* const e1 = finalEndNode(complex, arcs[1]);
    MSCNode* const e2 = finalEndNode(complex, arcs[2]);
    // A loose middle arc is walked out and back between the two outer ends.
    if (dangles(arcs[1])) {
        list = {e0, S, e1, S, e2};
        return true;
    }
    if (e0 != e2) {
        logMessage("collectNodeLists_CaseThree::endNode0 != endNode2\n");
        return false;
    }
    // If the middle arc is connected at its far end, the outer two must share their end; the list
    // then starts and finishes at the middle arc's end, with the shared end between.
    list = {e1, S, e0, S, e1};
    return true;
}

// Finds the arc at which the walk starts, i0, and the one at which it closes, i1, and lists the
// four ends with S between them. Two candidates for the same role, or a missing one, make the case
// fail.
bool FixRegion::collectNodeLists_CaseFour(MSCNode* S, vx::vector<MSCArc*>& arcs, NodeList& list) {
    MSCImp& complex = *m_msc;
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(S->vertex(), ring, spokes);
    // Ring order of the first steps gives the arcs their cyclic order around S, which the
    // neighbour test further down depends on.
    std::stable_sort(arcs.begin(), arcs.end(), [&](MSCArc* a, MSCArc* b) {
        return ringIndex(ring, a->vertices()[1]) < ringIndex(ring, b->vertices()[1]);
    });
    int i0 = -1, i1 = -1;
    for (int k = 0; k < 4; ++k) {
        MSCArc* const a = arcs[std::size_t(k)];
        ArcSide const as = arcSide(S, a);
        char const* failure = nullptr;
        if (as.situation == 1) {
            TopoMeshVertex const end = a->finalEnd(false);
            // An arc with the region on both sides counts as the start only if its final end
            // carries further arcs; a loose one is passed over.
            if (end && complex.getVertexArcs(end).size() > 1) {
                if (i0 != -1) failure = "Invalid case : indexBoundary0 != -1!3\n";
                i0 = k;
            }
        } else if (as.left) {
            if (i0 != -1) failure = as.situation == 0 ? "Invalid case : indexBoundary0 != -1!1\n"
                                                      : "Invalid case : indexBoundary0 != -1!4\n";
            i0 = k;
        } else {
            if (i1 != -1) failure = as.situation == 0 ? "Invalid case : indexBoundary1 != -1!2\n"
                                                      : "Invalid case : indexBoundary1 != -1!5\n";
            i1 = k;
        }
        if (failure) {
            logMessage("%s", failure);
            return false;
        }
    }
    if (i0 == -1) {
        logMessage("collectNodeLists_CaseFour::indexBoundary == -1!\n");
        return false;
    }
    if (i1 == -1) {
        // No arc closes the region on the right: there is no list to chain.
        logMessage("indexBoundary1 == -1!\n");
        return false;
    }
    // The starting arc must follow directly on the closing one, so i1 = 3 requires i0 = 0.
    if (i0 != (i1 + 1) % 4) {
        logMessage("collectNodeLists_CaseFour::(indexBoundary1+1)%%4 != indexBoundary0!\n");
        return false;
    }
    // With i0 = 2 the arcs are taken as 2, 3, 0, 1. The list gets seven entries, four ends and
    // three times S.
    list.clear();
    for (int k = 0; k < 4; ++k) {
        if (k > 0) list.push_back(S);
        list.push_back(finalEndNode(complex, arcs[std::size_t((i0 + k) % 4)]));
    }
    return true;
}

namespace {

// Greedy chaining from the list at position 0: each next list is the first later one that
// starts where the one before ends.
void chainFrom(vx::vector<FixRegion::NodeList>& lists) {
    // For lists running a to b, c to a and b to c, the third is swapped into second place and the
    // chain closes. If nothing fits, the order is left as it is and closesCycle detects the gap.
    for (std::size_t i = 1; i < lists.size(); ++i) {
        for (std::size_t k = i; k < lists.size(); ++k) {
            if (lists[k].front() == lists[i - 1].back()) {
                if (k != i) std::swap(lists[k], lists[i]);
                break;
            }
        }
    }
}

// Neighbours are taken modulo the count, so the last list must lead back to the first, and a
// single list must end where it begins.
bool closesCycle(vx::vector<FixRegion::NodeList> const& lists, bool log) {
    std::size_t const n = lists.size();
    for (std::size_t k = 0; k < n; ++k) {
        FixRegion::NodeList const& here = lists[k];
        FixRegion::NodeList const& next = lists[(k + 1) % n];
        FixRegion::NodeList const& prev = lists[(k + n - 1) % n];
        if (next.front() != here.back()) {
            if (log) logMessage("sortNodeLists fail1!%d, %d\n", int(here.size()), int(next.size()));
            return false;
        }
        if (prev.back() != here.front()) {
            if (log) logMessage("sortNodeLists fail2!%d, %d\n", int(prev.size()), int(here.size()));
            return false;
        }
    }
    return true;
}

} // namespace

bool sortNodeLists(FixRegion& /*region*/, vx::vector<FixRegion::NodeList>& lists) {
    if (lists.empty()) return true;
    // An empty list has no front or back to compare, so it is refused before the chaining.
    for (FixRegion::NodeList const& l : lists)
        if (l.empty()) return false;
    chainFrom(lists);
    if (closesCycle(lists, false)) return true;
    // A greedy chain can pick a wrong successor when an end node is shared by several lists: try
    // each list as the start of the chain.
    vx::vector<FixRegion::NodeList> const given = lists;
    for (std::size_t start = 1; start < given.size(); ++start) {
        // Each try starts from the given order, so swaps of a failed try do not carry over.
        vx::vector<FixRegion::NodeList> tried = given;
        std::swap(tried[0], tried[start]);
        chainFrom(tried);
        if (closesCycle(tried, false)) {
            lists.swap(tried);
            return true;
        }
    }
    // Runs once more with messages switched on, so the log shows the sizes of the two lists that
    // do not meet.
    chainFrom(lists);
    return closesCycle(lists, true);
}

// ---------------------------------------------------------------------------------------------
// Region fixes

bool FixRegion::fix(RegionList& N, RegionSet& D) {
    // N receives the regions cut anew and D the ones used up; the caller takes ownership of both.
    // The result tells a direct repair from a removed saddle, but RunRegionFixes goes by N and D.
    switch (m_status) {
    case 1: return fixRegionWithMissingPaths(N, D);
    case 2: return fixRegionWithNonQuadTwoSaddles(N, D);
    case 3: return fixRegionWithNonQuadMoreSaddles(N, D);
    default: return true;
    }
}

bool FixRegion::fixRegionWithMissingPaths(RegionList& N, RegionSet& D) {
    MSCNode* problem = nullptr;
    // With more than one saddle the corner list is needed to choose a target. If it cannot be
    // built, the saddle at fault is removed instead.
    if (m_saddleArcs.size() > 1 && collectNodes(problem) != 0) {
        fixRegionWithBridge(problem, N, D, false);
        logMessage("fixRegionWithMissingPaths::Fix region with bridge!\n");
        return false;
    }
    connectMissingPaths(N);
    if (N.empty()) logMessage("newFixRegions.size() == 0!\n");
    D.insert(this);
    clear();
    return true;
}

// Connects one untouched wedge per call and recuts the region; wedges still missing are found
// again in the new regions and handled when the walk reaches those.
void FixRegion::connectMissingPaths(RegionList& N) {
    MSCImp& complex = *m_msc;
    auto firstUntouched = [&](MSCNode*& S) -> int {
        for (auto const& [node, wedges] : m_untouchedWedges) {
            if (!wedges.empty()) {
                S = node;
                return wedges.front();
            }
        }
        return -1;
    };
    auto extremumAt = [&](MSCNode* S, int w) {
        VertexStar const* const star = getVertexStar(S->vertex());
        if (!star || w < 0 || std::size_t(w) >= star->wedges().size()) return;
        addExtremumAtDeepest(S->vertex(), w, star->wedges()[std::size_t(w)].ascending());
    };
    // A lone saddle has no corner list to pick an end from, so the wedge gets an extremum of its
    // own at its deepest.
    if (m_saddleArcs.size() == 1) {
        MSCNode* const S = m_saddleArcs.begin()->first;
        auto it = m_untouchedWedges.find(S);
        if (it != m_untouchedWedges.end() && !it->second.empty()) extremumAt(S, it->second.front());
        logMessage("connectMissingPaths::m_saddleArcs.size() == 1!\n");
        return;
    }
    // In this list saddles stand at even positions, so from a saddle two steps on is the next
    // saddle and three steps on is the end behind that one.
    vx::vector<MSCNode*> const C = m_nodes;
    std::size_t const n = C.size();
    MSCNode* lastSaddle = nullptr;
    int lastWedge = -1;
    bool connected = false;
    auto hasUntouched = [&](MSCNode* x) {
        auto it = m_untouchedWedges.find(x);
        return it != m_untouchedWedges.end() && !it->second.empty();
    };
    for (std::size_t j = 0; j < n && !connected; ++j) {
        MSCNode* const r = C[j];
        if (!hasUntouched(r)) continue;
        int const b = m_untouchedWedges[r].front();
        lastSaddle = r;
        lastWedge = b;
        VertexStar const* const star = getVertexStar(r->vertex());
        if (!star || std::size_t(b) >= star->wedges().size()) continue;
        bool const ascending = star->wedges()[std::size_t(b)].ascending();
        // The target lies past the next saddle, so the new arc can part the region between them.
        // With n = 8 and j = 6 the indices wrap to d = C[0] and e = C[1].
        MSCNode* const d = C[(j + 2) % n];
        MSCNode* const e = C[(j + 3) % n];
        // If the next saddle lacks a path as well, this corner is passed over in favour of a later
        // one.
        if (d != r && hasUntouched(d)) continue;
        // An extremum of the wrong kind rules this corner out quietly; what passes here but is
        // still not the wanted kind makes checkEnd throw.
        if ((ascending && e->type() == MSCNode::eMinimum) || (!ascending && e->type() == MSCNode::eMaximum)) continue;
        checkEnd(r, e, ascending);
        // Emptied lists make ConnectInRegion flood from the face beside the new arc and fill them
        // again.
        if (j > 0) {
            m_vertices.clear();
            m_edges.clear();
            m_faces.clear();
            m_arcs.clear();
        }
        // The region's faces before the search: the search may refine and coarsen them, and the
        // re-cut below must reach every face that still points here.
        fixByConnectToEnd(r->vertex(), b, e->vertex(), ascending);
        connected = true;
    }
    if (!connected) {
        // Without a corner list (or a usable corner) the first untouched wedge gets an extremum.
        if (!lastSaddle) lastWedge = firstUntouched(lastSaddle);
        // The last saddle considered in the walk gets a new extremum at its deepest, so the call
        // still adds an arc.
        if (lastSaddle) extremumAt(lastSaddle, lastWedge);
    }
    SplitIntoFixRegions(complex, *this, N);
}

// Starts an arc along the wedge's first edge and searches the rest of the way to t. A way that
// cannot be found ends in an error that carries both ends and the region's vertices for display.
MSCArc* FixRegion::fixByConnectToEnd(TopoMeshVertex s, int b, TopoMeshVertex t, bool ascending) {
    MSCImp& complex = *m_msc;
    VertexStar* const star = getVertexStar(s);
    if (!star || b < 0 || std::size_t(b) >= star->wedges().size())
        throwAt(complex, s, "Gridlane::FixRegion::fixByConnectToEnd", __LINE__, "The wedge to connect is not a wedge of the star");
    TopoMeshVertex const r = star->wedges()[std::size_t(b)].deepest();
    MSCArc* const arc = complex.createArc(s, ascending, true);
    arc->addVertex(complex, r);
    // If the deepest already belongs to a node or an arc, the new arc ends there and t is not
    // searched for.
    if (complex.getVertexNode(r) || complex.getVertexArc(r)) {
        complex.createNode(r, MSCNode::eJunction, arc);
        return arc;
    }
    // The deepest is registered before the search, so it counts as taken by this arc.
    complex.addVertexArc(r, arc);
    TopoMeshFace const seed = anyFaceOf(arc->edges().front());
    bool const ok = ConnectInRegion(complex, seed, {}, r, t, arc, m_vertices, m_faces, m_edges, m_arcs, 0, star, b);
    if (!ok) {
        complex.setProblemPoint(s->point());
        complex.setProblemEndPoint(t->point());
        for (TopoMeshVertex v : m_vertices) complex.appendProblemPath(v->point());
        throwGridlaneError("Gridlane::FixRegion::fixByConnectToEnd", kPhaseFile, __LINE__,
                           "## Can't find a path!saddle = %d, end = %d\n", getVertexTableIndex(s),
                           getVertexTableIndex(t));
    }
    return arc;
}

// Guards the direction: an ascending arc must end at a maximum and a descending one at a minimum,
// and a junction is refused as well. The corners are stored for display before the throw.
void FixRegion::checkEnd(MSCNode* S, MSCNode* E, bool ascending) {
    MSCImp& complex = *m_msc;
    int const wanted = ascending ? MSCNode::eMaximum : MSCNode::eMinimum;
    if (E->type() == wanted) return;
    complex.setProblemPoint(S->vertex()->point());
    complex.setProblemEndPoint(E->vertex()->point());
    for (MSCNode* n : m_nodes) complex.appendProblemPath(n->vertex()->point());
    throwGridlaneError("Gridlane::FixRegion::checkEnd", kPhaseFile, __LINE__, "%s",
                       ascending ? "end->type() != MSCNode::eMaximum" : "end->type() != MSCNode::eMinimum");
}

// Makes the wedge's deepest itself the extremum, a maximum for an ascending wedge and a minimum
// for a descending one, so the arc has just two vertices.
MSCArc* FixRegion::addExtremumAtDeepest(TopoMeshVertex s, int w, bool ascending) {
    MSCImp& complex = *m_msc;
    VertexStar const* const star = getVertexStar(s);
    if (!star || w < 0 || std::size_t(w) >= star->wedges().size())
        throwAt(complex, s, "Gridlane::FixRegion::addExtremumAtDeepest", __LINE__, "The wedge is not a wedge of the star");
    TopoMeshVertex const q = star->wedges()[std::size_t(w)].deepest();
    MSCArc* const arc = complex.createArc(s, ascending, true);
    arc->addVertex(complex, q);
    if (complex.getVertexNode(q) || complex.getVertexArc(q)) {
        // The deepest is taken already: the arc ends at what is there.
        complex.createNode(q, MSCNode::eJunction, arc);
        return arc;
    }
    // The type is set before the node, so that vertex and node agree on the kind of extremum.
    complex.setVertexType(q, ascending ? eMaximum : eMinimum);
    complex.createNode(q, ascending ? MSCNode::eMaximum : MSCNode::eMinimum, arc);
    return arc;
}

// Handles two saddles that each send a third arc into the region. The ends of those inner arcs are
// joined by a new arc, which divides the region.
bool FixRegion::fixRegionWithNonQuadTwoSaddles(RegionList& N, RegionSet& D) {
    MSCImp& complex = *m_msc;
    char const* const function = "Gridlane::FixRegion::fixRegionWithNonQuadTwoSaddles";
    MSCNode* problem = nullptr;
    // Called for its effect on the arc lists too: it puts the inner arc into the middle, where the
    // loop below reads it.
    if (collectNodes(problem) != 0)
        throwAt(complex, problem ? problem->vertex() : TopoMeshVertex(), function, __LINE__,
                "collectNodes has problem here!\n");
    vx::vector<MSCNode*> ends;
    for (auto const& [S, arcs] : m_saddleArcs) {
        if (arcs.size() != 3) {
            complex.setProblemPoint(S->vertex()->point());
            throwGridlaneError(function, kPhaseFile, __LINE__, "saddleArcs.size() != 3, = %d", int(arcs.size()));
        }
        // The case-three order puts the arc that runs into the region in the middle.
        MSCNode* const end = arcs[1]->node(1);
        if (!end) throwAt(complex, S->vertex(), function, __LINE__, "The middle arc has no end node");
        ends.push_back(end);
    }
    MSCNode* const p = ends[0];
    MSCNode* const q = ends[1];
    // The arc from p runs to q: of the kind that ends at q (descending to a minimum, ascending to a
    // maximum), so that the separatrix joined through p ends at an extremum of its own kind.
    if (q->type() != MSCNode::eMaximum && q->type() != MSCNode::eMinimum) {
        logMessage("fixRegionWithNonQuadTwoSaddles: the second middle arc ends at no extremum; region left as it is\n");
        D.insert(this);
        return true;
    }
    bool const ascending = q->type() == MSCNode::eMaximum;
    // The first end stops being an extremum and becomes a junction, as the separatrix now passes
    // through it to q.
    p->m_type = MSCNode::eJunction;
    MSCArc* const arc = complex.createArc(p->vertex(), ascending, true);
    TopoMeshFace const seed = m_faces.front();
    if (!ConnectInRegion(complex, seed, {}, p->vertex(), q->vertex(), arc, m_vertices, m_faces, m_edges, m_arcs, 0,
                         nullptr, -1)) {
        complex.setProblemPoint(p->vertex()->point());
        complex.setProblemEndPoint(q->vertex()->point());
        throwGridlaneError(function, kPhaseFile, __LINE__, "Can't find a path");
    }
    // The new arc should leave two regions; another number is logged, and the regions are kept as
    // they are.
    SplitIntoFixRegions(complex, *this, N);
    if (N.size() != 2) logMessage("fixRegionWithNonQuadTwoSaddles has problem!\n");
    D.insert(this);
    return true;
}

bool FixRegion::fixRegionWithNonQuadMoreSaddles(RegionList& N, RegionSet& D) {
    RegionList added;
    MSCNode* problem = nullptr;
    // An empty result means that no saddle could be added, and problem then names the saddle that
    // is removed instead.
    addNewSaddleAndFourArcs(added, problem);
    if (added.empty()) {
        fixRegionWithBridge(problem, N, D, true);
        logMessage("fixRegionWithNonQuadMoreSaddles::Fix region with bridge!\n");
        return false;
    }
    N.splice(N.end(), added);
    D.insert(this);
    return true;
}

// Brings the region's lists up to date after an edge split that made c. The faces around c are
// claimed for this region, which its later recut depends on.
void FixRegion::addRegionElementsAround(TopoMeshVertex c) {
    m_vertices.push_back(c);
    VertexFan const fan(c);
    for (TopoMeshFace f : fan.faces) {
        // The search through the list keeps faces that are already known from being added twice.
        if (std::find(m_faces.begin(), m_faces.end(), f) == m_faces.end()) m_faces.push_back(f);
        setFaceFixRegion(f, this);
    }
    for (TopoMeshEdge h : fan.spokes) {
        // Boundary edges and edges on arcs are no free edges of the region and stay out of the
        // list.
        if (!h->twin() || EdgeOnArc(*m_msc, h)) continue;
        m_edges.push_back(h);
    }
}

// Looks for a free vertex near S with four free neighbours, one for each arc of the new saddle. On
// success m is the vertex and f its neighbours in ring order after S; otherwise m stays null.
void FixRegion::findNewSaddlePosition(TopoMeshVertex& m, MSCNode* S, vx::vector<TopoMeshVertex>& f,
                                      vx::vector<TopoMeshFace>& faces) {
    MSCImp& complex = *m_msc;
    m = TopoMeshVertex();
    TopoMeshVertex const s = S->vertex();
    for (TopoMeshEdge e : m_edges) {
        setEdgeLabel(e, 1);
        if (e->twin()) setEdgeLabel(e->twin(), 1);
    }
    TopoMeshVertex c;
    VertexFan const around(s);
    for (std::size_t k = 0; k < around.ring.size(); ++k) {
        // An edge with the label is a free edge of this region, so the vertex is reached from S
        // without crossing into another region.
        if (getEdgeLabel(around.spokes[k]) == 1 && !VertexOnArc(complex, around.ring[k])) {
            c = around.ring[k];
            break;
        }
    }
    TopoMeshEdge split;
    if (!c) {
        // If no neighbour is free, an edge of the region opposite S is split later, and its new
        // vertex takes the role of c.
        for (TopoMeshEdge e : around.opposite) {
            if (getEdgeLabel(e) == 1) {
                split = e;
                break;
            }
        }
    }
    // The labels are removed before the return and before the split, since a split replaces edges
    // in the mesh.
    for (TopoMeshEdge e : m_edges) {
        setEdgeLabel(e, -1);
        if (e->twin()) setEdgeLabel(e->twin(), -1);
    }
    if (!c && !split) return;
    if (!c) {
        c = splitEdgeMovingDeepest(complex, split);
        addRegionElementsAround(c);
    }
    // Each round splits the free fan edges of c; a round that splits nothing ends the search.
    for (;;) {
        f.clear();
        faces.clear();
        VertexFan const fan(c);
        vx::vector<TopoMeshVertex> const& ring = fan.ring;
        vx::vector<TopoMeshEdge> const& spokes = fan.spokes;
        std::size_t const count = ring.size();
        int const at = ringIndex(ring, s);
        // The walk begins right after S and stops at four. With six neighbours and S at index 5, k
        // = 1 looks at index 0.
        for (std::size_t k = 1; k <= count && f.size() < 4; ++k) {
            std::size_t const i = (std::size_t(at < 0 ? 0 : at) + k) % count;
            TopoMeshVertex const v = ring[i];
            if (v == s || complex.isSaddle(v) || VertexOnArc(complex, v)) continue;
            TopoMeshFace const face = spokes[i]->face();
            if (!face) continue;
            f.push_back(v);
            faces.push_back(face);
        }
        if (f.size() == 4) {
            m = c;
            return;
        }
        int splits = 0;
        // Splitting the edges opposite c gives c new neighbours that lie on no arc, so the next
        // round finds more free ones. The fan was taken before the splits, so the loop does not
        // run over its own new edges.
        for (TopoMeshEdge e : fan.opposite) {
            if (EdgeOnArc(complex, e)) continue;
            TopoMeshVertex const w = splitEdgeMovingDeepest(complex, e);
            addRegionElementsAround(w);
            ++splits;
        }
        if (splits == 0) return;
    }
}

// Places a new saddle in the region and runs four arcs to corners around S, dividing a region with
// too many saddles. On failure N stays empty and problem names the saddle to remove.
void FixRegion::addNewSaddleAndFourArcs(RegionList& N, MSCNode*& problem) {
    MSCImp& complex = *m_msc;
    N.clear();
    MSCNode* S = nullptr;
    // A saddle with two border arcs in the interior is preferred; one on the boundary is taken if
    // there is no other.
    for (auto const& [node, arcs] : m_saddleArcs) {
        if (arcs.size() == 2 && !node->vertex()->onBoundary()) {
            S = node;
            break;
        }
    }
    if (!S) {
        for (auto const& [node, arcs] : m_saddleArcs) {
            if (arcs.size() == 2) {
                S = node;
                break;
            }
        }
    }
    if (!S) {
        logMessage("addNewSaddleAndFourArcs::saddle == NULL!\n");
        problem = m_saddleArcs.empty() ? nullptr : m_saddleArcs.begin()->first;
        return;
    }
    MSCNode* ignored = nullptr;
    if (collectNodes(ignored) != 0) {
        logMessage("addNewSaddleAndFourArcs::collectNodes( problemSaddle ) != 0!\n");
        problem = ignored;
        return;
    }
    vx::vector<MSCNode*> const C = m_nodes;
    int const n = int(C.size());
    // Takes the first place at which S occurs. S stands at an even position, so the odd offsets
    // used below land on ends.
    int const b = int(std::find(C.begin(), C.end(), S) - C.begin());
    if (b >= n) {
        problem = S;
        return;
    }
    // With n = 8 and b = 2 these are the corners 1, 3, 5 and 7: the end before S, the one after
    // it, and two further ones along the walk.
    MSCNode* const ends[4] = {C[std::size_t(wrapIndex(b - 1, n))], C[std::size_t(wrapIndex(b + 1, n))],
                              C[std::size_t(wrapIndex(b + 3, n))], C[std::size_t(wrapIndex(b + 5, n))]};
    // Opposite arcs of the new saddle have to reach different ends; otherwise S is reported and no
    // saddle is placed.
    if (ends[0] == ends[2] || ends[1] == ends[3]) {
        logMessage("addNewSaddleAndFourArcs:: end[0] == end[2] || end[1] == end[3]!\n");
        problem = S;
        return;
    }
    TopoMeshVertex m;
    vx::vector<TopoMeshVertex> f;
    vx::vector<TopoMeshFace> faces;
    findNewSaddlePosition(m, S, f, faces);
    if (!m) {
        logMessage("addNewSaddleAndFourArcs:: !newSaddle!\n");
        problem = S;
        return;
    }
    // The neighbours are shifted by one, so the first after S belongs to the end after S and the
    // last to the end before S. The order round m thus follows the order of the corners.
    TopoMeshVertex const deepests[4] = {f[3], f[0], f[1], f[2]};
    // The types are kept so that a failed attempt can be undone.
    int oldTypes[4];
    int const oldType = complex.getVertexType(m);
    complex.setVertexType(m, eSaddle);
    VertexStar* const star = new VertexStar(m);
    for (int i = 0; i < 4; ++i) {
        TopoMeshVertex const d = deepests[i];
        bool const ascending = ends[i]->type() == MSCNode::eMaximum;
        star->wedges().push_back(Wedge::single(ascending, d));
        oldTypes[i] = complex.getVertexType(d);
        // A neighbour that already is an extremum of the fitting kind keeps that type; the others
        // are typed as deepests.
        if (ends[i]->type() == MSCNode::eMaximum && !complex.isMaximum(d))
            complex.setVertexType(d, eAscendingSaddleDeepest);
        else if (ends[i]->type() == MSCNode::eMinimum && !complex.isMinimum(d))
            complex.setVertexType(d, eDescendingSaddleDeepest);
    }
    setVertexStar(m, star);
    MSCNode* const node = complex.createNode(m, MSCNode::eSaddle, nullptr);
    vx::vector<MSCArc*> made;
    for (int i = 0; i < 4; ++i) {
        // The searches of the arcs before may have refined around m and moved the deepest.
        TopoMeshVertex const d = star->wedges()[std::size_t(i)].deepest();
        MSCArc* const arc = complex.createArc(m, star->wedges()[std::size_t(i)].ascending(), true);
        made.push_back(arc);
        arc->addVertex(complex, d);
        // If the deepest has been taken meanwhile, the arc joins what is there and needs no
        // search.
        if (complex.getVertexNode(d) || complex.getVertexArc(d)) {
            complex.createNode(d, MSCNode::eJunction, arc);
            continue;
        }
        complex.addVertexArc(d, arc);
        // Empty lists for each arc make ConnectInRegion flood anew, because the arcs made before
        // have changed the regions around m.
        vx::vector<TopoMeshVertex> V;
        vx::vector<TopoMeshFace> F;
        vx::vector<TopoMeshEdge> E;
        vx::vector<MSCArc*> A;
        if (!ConnectInRegion(complex, anyFaceOf(arc->edges().front()), {}, d, ends[i]->vertex(), arc, V, F, E, A, 0,
                             star, i)) {
            logMessage("addNewSaddleAndFourArcs:: can't find path i = %d!\n", i);
            problem = S;
            // The new saddle goes again: its arcs, its node and star, and the types it gave.
            RemoveSaddleArcs(complex, made);
            // Removing the arcs may have taken the node with it, so it is looked up by address
            // before it is dropped.
            if (isNodeOf(complex, node)) dropSaddleNode(complex, node);
            complex.setVertexType(m, oldType == eSaddle ? eRegular : oldType);
            complex.updateVertexType(m, TopoMeshEdge());
            for (int k = 0; k < 4; ++k) {
                // A deepest that has a node by now keeps its type; resetting it would set vertex
                // and node at odds.
                if (complex.getVertexNode(deepests[k])) continue;
                complex.setVertexType(deepests[k], oldTypes[k]);
            }
            return;
        }
    }
    m_vertices.clear();
    m_edges.clear();
    m_faces.clear();
    for (MSCArc* arc : made) {
        TopoMeshEdge const h = arc->edges().front();
        // Picks the face beside the half-edge that leaves m. This is the same side for the four
        // arcs, so the floods reach the regions around m one after the other.
        TopoMeshFace const seed = h->origin() == m ? h->face() : (h->twin() ? h->twin()->face() : TopoMeshFace());
        if (!seed) continue;
        vx::vector<TopoMeshVertex> V;
        vx::vector<TopoMeshFace> F;
        vx::vector<TopoMeshEdge> E;
        collectRegion(complex, seed, nullptr, V, F, E, false, false, 0);
        // Floods that meet the same region add it twice. SplitIntoFixRegions copes with that,
        // because a face that already has a live region starts no new one.
        appendAll(m_vertices, V);
        appendAll(m_faces, F);
        appendAll(m_edges, E);
    }
    SplitIntoFixRegions(complex, *this, N);
}

// Reads the regions from the arc's first edge, one per side, so it has to be called while the arc
// still has its edges.
void CollectArcSideRegions(MSCImp& /*complex*/, MSCArc* arc, FixRegion::RegionSet& regions) {
    if (arc->edges().empty()) return;
    TopoMeshEdge const h = arc->edges().front();
    for (TopoMeshEdge e : {h, h->twin()}) {
        if (!e || !e->face()) continue;
        if (FixRegion* r = liveRegionOf(e->face())) regions.insert(r);
    }
}

// Last resort: removes the problem saddle with its arcs and merges the regions they separated.
// With moreSaddles it goes on to strip loose arcs from the merged region's border.
void FixRegion::fixRegionWithBridge(MSCNode* problem, RegionList& N, RegionSet& D, bool moreSaddles) {
    MSCImp& complex = *m_msc;
    // Without a saddle or faces nothing changes, but the region still counts as consumed, so the
    // walk does not try it again.
    if (!problem || m_faces.empty()) {
        logMessage("fixRegionWithBridge::no saddle to remove; region left as it is\n");
        D.insert(this);
        return;
    }
    // Arcs that start elsewhere and end at this saddle are left out of the removal.
    vx::vector<MSCArc*> arcs;
    for (MSCArc* a : problem->arcs())
        if (a->node(0) == problem) arcs.push_back(a);
    // The swallowed neighbours go into D, while this object now holds the merged and newly
    // classified region.
    RemoveSaddleAndMergeRegions(complex, arcs, *this, D);
    if (!moreSaddles) {
        // The merged region is one flood from its first face, just classified: cutting it anew
        // would flood and classify the same faces again (a large region over and over, one bridge
        // after the other), so its content moves into the new region as it is.
        N.push_back(new FixRegion(m_msc, *this));
        D.insert(this);
        return;
    }
    // The merged area has to come out as one region again; another count means that arcs still
    // divide it, and that is an error.
    SplitIntoFixRegions(complex, *this, N);
    D.insert(this);
    if (N.size() != 1)
        throwAt(complex, problem->vertex(), "Gridlane::FixRegion::fixRegionWithBridge", __LINE__, "Error!");
    vx::vector<MSCArc*> candidates;
    for (MSCArc* a : m_arcs)
        if (a->node(0) && a->node(0)->type() == MSCNode::eSaddle) candidates.push_back(a);
    // Taking one arc away can leave its saddle or end with a single arc, so the pass repeats until
    // it removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        for (MSCArc*& a : candidates) {
            if (!a) continue;
            MSCNode* const start = a->node(0);
            // A saddle whose sole arc is this one goes together with the arc. The regions on both
            // sides are noted before the arc is deleted.
            if (start->arcs().size() == 1) {
                CollectArcSideRegions(complex, a, D);
                complex.deleteArc(a, true, true, false);
                // Other candidates of this saddle are gone with it already.
                dropSaddleNode(complex, start);
                a = nullptr;
                removed = true;
                continue;
            }
            // An end reached by this arc alone makes the arc a dead end; it is deleted, but its
            // saddle stays while it has others.
            MSCNode* const end = finalEndNode(complex, a);
            if (end && end->arcs().size() == 1) {
                CollectArcSideRegions(complex, a, D);
                MSCArc* const gone = a;
                complex.deleteArc(gone, true, true, false);
                // The same arc can be listed more than once, so the entries that name it are
                // cleared before the loop goes on.
                for (MSCArc*& other : candidates)
                    if (other == gone) other = nullptr;
                removed = true;
            }
        }
    }
    // The regions just cut are dropped with the consumed ones (the rounds free them).
    for (FixRegion* r : N) D.insert(r);
    // The regions now belong to D; leaving them in N as well would put them into the list again.
    N.clear();
    D.insert(this);
}

} // namespace Gridlane
