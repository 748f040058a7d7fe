#include "MSC/MSCFixMissingPaths.h"

#include <algorithm>
#include <cfloat>
#include <list>
#include <set>
#include <unordered_map>

#include "MSC/MSCCoarsenRegion.h"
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
    int const oppositeDeepest = ascending ? eDescendingSaddleDeepest : eAscendingSaddleDeepest;
    for (TopoMeshFace f : faces) {
        TopoMeshEdge const first = f->edge();
        for (TopoMeshEdge h : {first->prev(), first, first->next()}) {
            TopoMeshVertex const u = h->origin();
            if (!u->onBoundary() && !VertexOnArc(complex, u) &&
                (!excludeDeepest || complex.getVertexType(u) != oppositeDeepest) && getVertexIndex(u) == -1 &&
                (complex.isRegular(u) || complex.isSaddleDeepest(u))) {
                V.push_back(u);
                setVertexIndex(u, 1);
            }
            TopoMeshEdge const t = h->twin();
            if (t && !EdgeOnArc(complex, h) && getEdgeLabel(h) == -1 && getEdgeLabel(t) == -1) {
                E.push_back(h);
                setEdgeLabel(h, 1);
            }
        }
    }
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
    complex.addVertexArc(start, arc);
    return start;
}

bool allOnBoundary(vx::vector<TopoMeshVertex> const& vertices) {
    return std::all_of(vertices.begin(), vertices.end(), [](TopoMeshVertex v) { return v->onBoundary(); });
}

} // namespace

bool ConnectInRegion(MSCImp& complex, TopoMeshFace seed, vx::vector<TopoMeshEdge> const& keepEdges,
                     TopoMeshVertex start, TopoMeshVertex end, MSCArc* arc, vx::vector<TopoMeshVertex>& V,
                     vx::vector<TopoMeshFace>& F, vx::vector<TopoMeshEdge>& E, vx::vector<MSCArc*>& A, int mode,
                     VertexStar* star, int wedge) {
    if (F.empty()) {
        collectRegion(complex, seed, nullptr, V, F, E, false, false, 0);
        collectRegionArcs(complex, F, A);
    }
    V.push_back(end);
    V.push_back(start);
    {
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
        if (star) start = restartAtDeepest(complex, arc, star, wedge);
        vx::vector<TopoMeshVertex> candidates = refinedV;
        connected = ConnectAlongRegionPath(complex, seed, start, end, arc, candidates, {}, {}, A, mode);
        coarseV.swap(refinedV);
        coarseF.swap(refinedF);
        coarseE.swap(refinedE);
    }
    // Merge the refined triangles back; the faces' labels are clear already.
    coarsenRegion(complex, kept, coarseF, coarseV, coarseE, coarseF);
    F = coarseF;
    collectRegionElements(complex, F, V, E, true, refineAscending);
    return connected;
}

bool ConnectAlongRegionPath(MSCImp& complex, TopoMeshFace seed, TopoMeshVertex start, TopoMeshVertex end,
                            MSCArc* arc, vx::vector<TopoMeshVertex>& V,
                            vx::vector<TopoMeshVertex> const& blockedVertices,
                            vx::vector<TopoMeshEdge> const& blockedEdges, vx::vector<MSCArc*>& A, int mode) {
    if (start == end) {
        MSCNode* const node = complex.getVertexNode(end);
        if (!node) return false;
        complex.addVertexArc(start, arc);
        arc->setNode(1, node);
        node->addArcUnique(arc);
        return true;
    }
    for (TopoMeshEdge e : blockedEdges) setEdgeLabel(e, 1);
    vx::vector<TopoMeshVertex> const path =
        FindRegionPath(complex, seed, start, end, V, blockedVertices, A, arc->isAscending());
    for (TopoMeshEdge e : blockedEdges) setEdgeLabel(e, -1);
    if (path.empty()) return false;

    int const length = int(path.size());
    if (complex.getVertexNode(end)) {
        complex.extendArcAlongPath(arc, path, 1, length, false);
        return true;
    }
    if (length > 2) complex.extendArcAlongPath(arc, path, 1, length - 1, false);
    if (mode != 1) {
        arc->addVertex(complex, end);
        complex.createNode(end, MSCNode::eJunction, arc);
        return true;
    }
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

vx::vector<TopoMeshVertex> FindRegionPath(MSCImp& complex, TopoMeshFace /*seed*/, TopoMeshVertex start,
                                          TopoMeshVertex& end, vx::vector<TopoMeshVertex>& V,
                                          vx::vector<TopoMeshVertex> const& blockedVertices, vx::vector<MSCArc*>& A,
                                          bool ascending) {
    bool const boundaryOnly = start->onBoundary() && end->onBoundary() && allOnBoundary(V);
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

void CollectPathCandidates(MSCImp& complex, TopoMeshVertex start, TopoMeshVertex end, vx::vector<TopoMeshVertex>& V,
                           vx::vector<TopoMeshVertex> const& blockedVertices, vx::vector<MSCArc*> const& A,
                           vx::vector<MSCArc*>& usedArcs, vx::vector<TopoMeshVertex>& arcVertices, bool ascending,
                           bool boundaryOnly) {
    usedArcs.clear();
    arcVertices.clear();
    for (TopoMeshVertex v : blockedVertices) setVertexIndex(v, 1);
    std::set<TopoMeshVertex> candidates; // ordered by creation
    bool const endIsExtremum = complex.isMaximum(end) || complex.isMinimum(end);
    for (TopoMeshVertex v : V) {
        if (complex.isSaddle(v) || complex.isOppositeEndOrSaddle(v, ascending)) continue;
        if (endIsExtremum && v != end && (complex.isMaximum(v) || complex.isMinimum(v))) continue;
        candidates.insert(v);
    }
    MSCNode const* const endNode = complex.getVertexNode(end);
    bool const endIsJunction = endNode && endNode->type() == MSCNode::eJunction;
    int const pathType = ascending ? MSCArc::eAscending : MSCArc::eDescending;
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
            if (fromStartSaddle && k == 1) continue;
            candidates.insert(v);
            arcVertices.push_back(v);
        }
    }
    candidates.insert(start);
    candidates.insert(end);
    V.assign(candidates.begin(), candidates.end());
    for (TopoMeshVertex v : blockedVertices) setVertexIndex(v, -1);
}

vx::vector<TopoMeshVertex> ShortestRegionPath(MSCImp& complex, TopoMeshVertex start, TopoMeshVertex& end,
                                              vx::vector<TopoMeshVertex> const& candidates,
                                              vx::vector<TopoMeshVertex> const& arcVertices, bool boundaryOnly) {
    struct Entry {
        float distance = FLT_MAX;
        TopoMeshVertex pred;
    };
    constexpr float kUnreachable = FLT_MAX;
    constexpr float kSearchLimit = 1e7f;
    std::unordered_map<TopoMeshVertex, Entry> entries;
    for (TopoMeshVertex v : candidates) {
        setVertexIndex(v, 0);
        entries[v] = Entry();
    }
    entries[start].distance = 0.0f;
    setVertexIndex(start, 1);

    std::list<TopoMeshVertex> open;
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
            if (getVertexIndex(w) != 0 || getEdgeLabel(h) != -1) continue;
            if (boundaryOnly && h->twin()) continue;
            auto it = entries.find(w);
            if (it == entries.end()) continue; // marked by someone else, not a candidate
            float const d = du + float((w->point() - u->point()).length());
            Entry& ew = it->second;
            if (ew.distance >= kUnreachable) {
                ew.distance = d;
                ew.pred = u;
                open.push_front(w);
            } else if (d < ew.distance) {
                ew.distance = d;
                ew.pred = u;
            }
        }
        // The next vertex: least distance, the first in list order among equals.
        auto best = open.end();
        for (auto it = open.begin(); it != open.end(); ++it) {
            float const d = entries[*it].distance;
            if (d < kSearchLimit && (best == open.end() || d < entries[*best].distance)) best = it;
        }
        if (best == open.end()) break;
        u = *best;
        open.erase(best);
        setVertexIndex(u, 1);
    }
    for (TopoMeshVertex v : candidates) setVertexIndex(v, -1);
    setVertexIndex(start, -1);

    TopoMeshVertex last;
    if (reachedEnd) {
        last = end;
    } else {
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
    for (TopoMeshVertex v = last; v; v = v == start ? TopoMeshVertex() : entries[v].pred) path.push_back(v);
    return path;
}

} // namespace Gridlane
