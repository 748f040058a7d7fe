#include "MSC/MSCTraceBoundaryPaths.h"

#include <algorithm>
#include <map>
#include <memory>

#include "Cancel.h"
#include "Log.h"
#include "MSC/MSCClassifyVertices.h"
#include "MSC/MSCFindPaths.h"
#include "MSC/MSCFixBadSaddles.h"
#include "MeshUtilities.h"
#include "MeshWalks.h"
#include "WaveScalarField.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

namespace Gridlane {

namespace {

char const* const kRegionFunction = "Gridlane::BoundaryRegion::addArcsWithTwoVertices";

void clearEdgeVisited(MSCImp& c) {
    for (TopoMeshEdge e : c.mesh()->edges()) setEdgeVisited(e, false);
}

bool isCritical(MSCImp& c, TopoMeshVertex v) {
    int const t = c.getVertexType(v);
    return t == eMaximum || t == eMinimum || t == eSaddle;
}

// The boundary half-edge between two loop neighbours, or null.
TopoMeshEdge boundaryHalfEdge(TopoMeshVertex a, TopoMeshVertex b) {
    TopoMeshEdge const e = getEdge(a, b);
    if (!e) return {};
    if (!e->twin()) return e;
    return {};
}

// The edge between two loop neighbours carries an arc.
bool edgeCovered(MSCImp& c, TopoMeshVertex a, TopoMeshVertex b) {
    TopoMeshEdge const e = getEdge(a, b);
    return e && EdgeOnArc(c, e);
}

// ---- the loop walk

struct LoopWalk {
    MSCImp& c;
    vx::vector<TopoMeshVertex> L;
    int n() const { return int(L.size()); }
    TopoMeshVertex at(int k) const { return L[std::size_t(wrapIndex(k, n()))]; }

    // The loop index of v, searched outward from hint (a loop holds each vertex once, so this is
    // the vertex's only index); -1 when v is not on the loop. Costs the distance from the hint.
    int indexNear(TopoMeshVertex v, int hint) const {
        int const N = n();
        if (N == 0 || !v || !v->onBoundary()) return -1;
        hint = wrapIndex(hint, N);
        for (int d = 0; 2 * d <= N + 1; ++d) {
            if (L[std::size_t(wrapIndex(hint + d, N))] == v) return wrapIndex(hint + d, N);
            if (L[std::size_t(wrapIndex(hint - d, N))] == v) return wrapIndex(hint - d, N);
        }
        return -1;
    }

    // Covers the boundary from L[k] to L[a] in steps of b with an arc from the node on v (which
    // becomes a junction when it is an extremum). An arc that does not reach a node is deleted:
    // no open arc leaves the step.
    MSCArc* traceBoundaryArc(TopoMeshVertex v, int k, int a, int b, bool ascending) {
        MSCNode* node = c.getVertexNode(v);
        if (!node)
            throwAtVertex(c, v, "Gridlane::TraceBoundaryArc", mscfile::kTraceBoundaryPaths, __LINE__,
                          "A boundary arc must start at a node");
        if (node->type() != MSCNode::eJunction && node->type() != MSCNode::eSaddle) {
            node->m_type = MSCNode::eJunction;
            c.setVertexType(v, eRegular);
            FixSaddleDeepestsAtVertex(c, v);
        }
        MSCArc* arc = c.createArc(v, ascending, true);
        bool ended = false;
        k = wrapIndex(k, n());
        a = wrapIndex(a, n());
        for (int guard = 0; guard <= n(); ++guard) {
            TopoMeshVertex step = L[std::size_t(k)];
            ended = TraceSinglePathStep(c, step, arc, ascending, false, false);
            if (ended || k == a || !step) break;
            k = wrapIndex(k + b, n());
        }
        if (!arc->node(1)) {
            c.deleteArc(arc, false, true, false);
            return nullptr;
        }
        return arc;
    }

    // A saddle at the midpoint of an uncovered boundary edge between L[i] and L[j]; d receives the
    // loop index of the split edge's first vertex. Null when no edge qualifies.
    TopoMeshVertex insertBoundarySaddle(int i, int j, bool differentKinds, int& d) {
        int const N = n();
        int const a = MiddleLoopIndex(i, j, N);
        vx::vector<std::pair<int, int>> candidates; // loop indices of an edge's two ends
        for (int k = a, guard = 0; k != j && guard < N; k = wrapIndex(k + 1, N), ++guard)
            candidates.emplace_back(k, wrapIndex(k + 1, N));
        if (j != wrapIndex(i + 1, N))
            for (int k = a, guard = 0; k != i && guard < N; k = wrapIndex(k - 1, N), ++guard)
                candidates.emplace_back(wrapIndex(k - 1, N), k);
        bool const towardMaximum = c.isMaximum(at(j));
        for (auto const& [p, q] : candidates) {
            TopoMeshEdge h = boundaryHalfEdge(at(p), at(q));
            if (!h || c.getEdgeArc(h)) continue;
            TopoMeshVertex const o = h->origin(), t = h->destination();
            TopoMeshVertex x = h->prev()->origin();
            if (!differentKinds) {
                if (c.isSaddle(x)) continue;
                if ((towardMaximum && c.acceptsArcEnd(x, true)) || (c.isMinimum(at(j)) && c.acceptsArcEnd(x, false)))
                    x = splitFace(c, h->face());
                if (x->onBoundary()) continue;
            }
            d = indexNear(o, p);
            TopoMeshVertex m;
            splitEdge(m, c, h->face(), h, o->point() + 0.5 * (t->point() - o->point()));
            setVertexVisited(m, true);
            c.setVertexType(m, eSaddle);
            auto* star = new VertexStar(m);
            auto typeIfRegular = [&](TopoMeshVertex v, bool ascending) {
                if (c.isRegular(v)) c.setVertexType(v, ascending ? eAscendingSaddleDeepest : eDescendingSaddleDeepest);
            };
            if (!differentKinds) {
                star->m_wedges = {Wedge::single(towardMaximum, t), Wedge::single(!towardMaximum, x),
                                  Wedge::single(towardMaximum, o)};
                typeIfRegular(t, towardMaximum);
                typeIfRegular(o, towardMaximum);
                typeIfRegular(x, !towardMaximum);
            } else {
                bool const fromMaximum = c.isMaximum(at(i));
                star->m_wedges = {Wedge::single(towardMaximum, t), Wedge::single(fromMaximum, o)};
                typeIfRegular(t, towardMaximum);
                typeIfRegular(o, fromMaximum);
            }
            setVertexStar(m, star);
            return m;
        }
        return {};
    }

    void traceBoundarySaddlePaths(TopoMeshVertex s, int i, int j, int d) {
        bool const fromMaximum = c.isMaximum(at(i)), toMaximum = c.isMaximum(at(j));
        c.createNode(s, MSCNode::eSaddle, nullptr);
        traceBoundaryArc(s, d, i, -1, fromMaximum);
        traceBoundaryArc(s, d + 1, j, +1, toMaximum);
        VertexStar const* star = getVertexStar(s);
        if (star && star->wedges().size() == 3) TraceSinglePath(c, s, 1, !fromMaximum, true, false);
    }

    // Two extrema of one kind without room for a saddle between them; returns the new i.
    int mergeSameKindBoundaryExtrema(int i, int j) {
        TopoMeshVertex const vi = at(i), vj = at(j);
        if (!c.getVertexNode(vj)) {
            c.setVertexType(vj, eRegular);
            FixSaddleDeepestsAtVertex(c, vj);
            return i;
        }
        MSCNode* node = c.getVertexNode(vi);
        if (!node) {
            c.setVertexType(vi, eRegular);
            FixSaddleDeepestsAtVertex(c, vi);
            return j;
        }
        bool const ascending = node->type() == MSCNode::eMaximum;
        // The first uncovered edge from i, and the last covered one after it (j when none).
        int f = j, l = j;
        for (int k = i, guard = 0; k != j && guard < n(); k = wrapIndex(k + 1, n()), ++guard)
            if (f == j && !edgeCovered(c, at(k), at(k + 1))) f = k;
            else if (f != j && edgeCovered(c, at(k), at(k + 1))) l = k;
        if (f == j) return j; // nothing left to cover
        if (f != i) {
            TopoMeshVertex const vl = at(l);
            if (l != j) {
                MSCArc* remove = nullptr;
                if (c.getVertexNode(vl)) {
                    TopoMeshEdge const e = getEdge(vl, at(l + 1));
                    remove = e ? EdgeOnArc(c, e) : nullptr;
                } else {
                    c.createNode(vl, MSCNode::eJunction, nullptr);
                    remove = c.arcs().back();
                }
                if (remove) c.deleteArc(remove, false, true, false);
            }
            if (c.getVertexNode(vl)) traceBoundaryArc(vl, l - 1, f, -1, ascending);
            return i;
        }
        traceBoundaryArc(vi, i + 1, l, +1, ascending);
        return j;
    }

    // Paths from a boundary saddle at one end of the segment; d and e the part still to cover.
    void traceFromBoundarySaddle(int i, int j, int& d, int& e) {
        TopoMeshVertex const vi = at(i), vj = at(j);
        e = j;
        if (c.isSaddle(vi)) {
            if (edgeCovered(c, vi, at(i + 1))) {
                d = j;
                return;
            }
            VertexStar const* star = getVertexStar(vi);
            MSCArc* A = star && !star->wedges().empty()
                            ? TraceSinglePath(c, vi, 0, star->wedges()[0].ascending(), true, false)
                            : nullptr;
            if (!A || !A->node(1) || A->node(1)->type() == MSCNode::eJunction) {
                d = j;
                return;
            }
            int const end = indexNear(A->lastVertex(), i);
            d = end >= 0 ? end : j;
            return;
        }
        d = j;
        VertexStar const* star = getVertexStar(vj);
        if (!star || star->wedges().empty()) return;
        int const last = int(star->wedges().size()) - 1;
        Wedge const& w = star->wedges()[std::size_t(last)];
        TopoMeshEdge const toDeepest = getEdge(vj, w.deepest());
        if (toDeepest && EdgeOnArc(c, toDeepest)) return;
        MSCArc* A = TraceSinglePath(c, vj, last, w.ascending(), true, false);
        if (A && A->node(1) && A->node(1)->type() != MSCNode::eJunction && A->node(1) != c.getVertexNode(vi)) {
            int const end = indexNear(A->lastVertex(), j);
            if (end >= 0) {
                d = i;
                e = end;
            }
        }
    }

    // Covers the segment from L[i] to L[j]; returns the vertex the walk goes on from.
    TopoMeshVertex supplementSegment(int i, int j, int depth = 0) {
        int const ti = c.getVertexType(at(i)), tj = c.getVertexType(at(j));
        if (ti == eSaddle || tj == eSaddle) {
            int d = j, e = j;
            traceFromBoundarySaddle(i, j, d, e);
            if (depth < 4 && ((d == i && e != j) || (d != j && e == j))) {
                TopoMeshVertex const from = at(d);
                supplementSegment(d, e, depth + 1);
                return from;
            }
            return at(d);
        }
        int d = -1;
        TopoMeshVertex const s = insertBoundarySaddle(i, j, ti != tj, d);
        if (!s) {
            if (ti == tj) return at(mergeSameKindBoundaryExtrema(i, j));
            logMessage("## No room for a boundary saddle between two boundary extrema; segment left open\n");
            return at(j);
        }
        TopoMeshVertex const next = at(j);
        traceBoundarySaddlePaths(s, i, j, d);
        return next;
    }
};

} // namespace

int MiddleLoopIndex(int a, int b, int n) {
    if (a < b) return a + (b - a) / 2;
    return n > 0 ? (a + (b + n - a) / 2) % n : 0;
}

// ---------------------------------------------------------------------------------------------
// Regions

BoundaryRegion::BoundaryRegion(MSCImp* complex, TopoMeshFace seed) : m_msc(complex) {
    MSCImp& c = *complex;
    m_faces.push_back(seed);
    setFaceLabel(seed, 1);
    vx::vector<TopoMeshVertex> marked;
    vx::vector<TopoMeshEdge> labelled;
    for (std::size_t k = 0; k < m_faces.size(); ++k) {
        TopoMeshEdge const h = m_faces[k]->edge();
        for (TopoMeshEdge e : {h->prev(), h, h->next()}) {
            TopoMeshVertex const v = e->origin();
            if (getVertexIndex(v) == -1 && !VertexOnArc(c, v)) {
                setVertexIndex(v, 1);
                marked.push_back(v);
                (v->onBoundary() ? m_boundaryVertices : m_interiorVertices).push_back(v);
            }
        }
        for (TopoMeshEdge e : {h->prev(), h, h->next()}) {
            if (EdgeOnArc(c, e)) {
                if (c.getEdgeArcs(e).size() == 1) m_arcs.insert(c.getEdgeArc(e));
            } else if (!e->twin()) {
                setEdgeLabel(e, 1);
                setEdgeVisited(e, true);
                labelled.push_back(e);
                m_freeBoundaryEdges.push_back(e);
            } else if (getEdgeLabel(e) == -1 && getEdgeLabel(e->twin()) == -1) {
                m_innerEdges.push_back(e);
                setEdgeLabel(e, 1);
                labelled.push_back(e);
                TopoMeshFace const g = e->twin()->face();
                if (g && getFaceLabel(g) == -1) {
                    setFaceLabel(g, 1);
                    m_faces.push_back(g);
                }
            }
        }
    }
    for (TopoMeshVertex v : marked) setVertexIndex(v, -1);
    for (TopoMeshEdge e : labelled) setEdgeLabel(e, -1);
    for (TopoMeshFace f : m_faces) setFaceLabel(f, -1);
}

void BoundaryRegion::collectBoundaryEnds() {
    m_boundaryEnds.clear();
    for (MSCArc* a : m_arcs) {
        TopoMeshVertex const end = a->finalEnd(true);
        if (!end) continue;
        MSCNode* node = m_msc->getVertexNode(end);
        if (node && end->onBoundary()) m_boundaryEnds.insert(node);
    }
}

void BoundaryRegion::removeBoundaryExtremaByParity() {
    MSCImp& c = *m_msc;
    if (m_boundaryEnds.size() != 2) return;
    MSCNode const* n1 = *m_boundaryEnds.begin();
    MSCNode const* n2 = *std::next(m_boundaryEnds.begin());
    int k = 0;
    for (TopoMeshVertex v : m_boundaryVertices)
        if ((c.isMaximum(v) || c.isMinimum(v)) && !isVertexCorner(v)) ++k;
    bool const same = n1->type() == n2->type();
    if ((same && k % 2 == 1) || (!same && k % 2 == 0)) return;
    for (TopoMeshVertex v : m_boundaryVertices) {
        if (!c.isMaximum(v) && !c.isMinimum(v)) continue;
        setVertexWaveValue(v, meanRingWave(v));
        c.setVertexType(v, eRegular);
        FixSaddleDeepestsAtVertex(c, v);
    }
}

bool BoundaryRegion::addArcsWithTwoVertices() {
    MSCImp& c = *m_msc;
    bool added = false;
    for (TopoMeshVertex r : m_interiorVertices) {
        if (c.getVertexNode(r)) continue; // a saddle whose paths all failed: nothing to add here
        if (c.getVertexArc(r)) throwAtVertex(c, r, kRegionFunction, mscfile::kTraceBoundaryPaths, __LINE__, "## Error!\n");
        int const t = c.getVertexType(r);
        if (t != eAscendingSaddleDeepest && t != eDescendingSaddleDeepest) continue;
        bool const ascending = t == eAscendingSaddleDeepest;
        std::map<TopoMeshVertex, int> recorded;
        vx::vector<TopoMeshVertex> ring;
        vx::vector<TopoMeshEdge> spokes;
        oneRing(r, ring, spokes);
        for (TopoMeshVertex s : ring) {
            if (!c.isSaddle(s)) continue;
            VertexStar const* star = getVertexStar(s);
            if (!star) throwAtVertex(c, s, kRegionFunction, mscfile::kTraceBoundaryPaths, __LINE__, "## Error!\n");
            for (int w = 0; w < int(star->wedges().size()); ++w)
                if (star->wedges()[std::size_t(w)].deepest() == r) {
                    recorded.emplace(s, w);
                    break;
                }
        }
        if (recorded.size() < 2) continue;
        c.setVertexType(r, ascending ? eMaximum : eMinimum);
        for (auto const& [s, w] : recorded) {
            VertexStar const* star = getVertexStar(s);
            if (!star || std::size_t(w) >= star->wedges().size() || star->wedges()[std::size_t(w)].deepest() != r)
                throwAtVertex(c, s, kRegionFunction, mscfile::kTraceBoundaryPaths, __LINE__, "## Error!\n");
            c.createNode(s, MSCNode::eSaddle, nullptr);
            MSCArc* arc = c.createArc(s, ascending, true);
            arc->addVertex(c, r);
            c.createNode(r, ascending ? MSCNode::eMaximum : MSCNode::eMinimum, arc);
        }
        added = true;
    }
    return added;
}

void ProcessBoundaryRegions(MSCImp& c) {
    clearEdgeVisited(c);
    vx::vector<std::unique_ptr<BoundaryRegion>> regions;
    for (TopoMeshEdge e : c.mesh()->edges()) {
        if (e->twin() || isEdgeVisited(e) || EdgeOnArc(c, e) || !e->face()) continue;
        regions.emplace_back(new BoundaryRegion(&c, e->face()));
    }
    clearEdgeVisited(c);
    for (auto& r : regions) {
        r->collectBoundaryEnds();
        r->removeBoundaryExtremaByParity();
    }
    for (auto& r : regions) {
        r->collectBoundaryEnds();
        r->addArcsWithTwoVertices();
    }
    regions.clear();
    clearEdgeVisited(c);
}

// ---------------------------------------------------------------------------------------------
// Loops

namespace {

// The last vertex of the mesh's list; the vertices made after it follow it there.
TopoMeshVertex lastListedVertex(vxGeom::TopoMesh const& mesh) {
    TopoMeshVertex last;
    for (TopoMeshVertex v = mesh.firstVertex(); v; v = v->nextInList()) last = v;
    return last;
}

// The vertex a boundary walk goes on to from p (the end of p's own half-edge).
TopoMeshVertex loopSuccessor(TopoMeshVertex p) {
    vxGeom::TopoMeshEdgeVertexIterator it(p);
    it.resetFirstEdge();
    TopoMeshEdge const h = it.get();
    return h ? h->destination() : TopoMeshVertex();
}

// Brings the loop up to date with the vertices made since `tail` (the step removes none): each
// new vertex on the loop lies on a split loop edge, between two loop vertices that were
// neighbours before. The splits are found near `hint` first. False when the loop changed in any
// other way; the caller then collects it again.
bool insertSplitVertices(LoopWalk& walk, TopoMeshVertex& tail, int hint) {
    vx::vector<TopoMeshVertex> made;
    for (TopoMeshVertex w = tail ? tail->nextInList() : TopoMeshVertex(); w; w = w->nextInList()) {
        made.push_back(w);
        tail = w;
    }
    if (made.empty()) return true;
    std::uint64_t const newAfter = made.front().serial() - 1;
    auto isNew = [&](TopoMeshVertex v) { return v.serial() > newAfter; };
    int const limit = int(made.size()) + 1;
    vx::vector<TopoMeshVertex> chain, inserted;
    for (TopoMeshVertex w : made) {
        if (!w->onBoundary() || std::find(inserted.begin(), inserted.end(), w) != inserted.end()) continue;
        // The old loop vertex after w's run of new vertices, and the one before it.
        TopoMeshVertex q = w;
        for (int k = 0; k < limit && q && isNew(q); ++k) q = loopSuccessor(q);
        if (!q || isNew(q)) return false;
        int const at = walk.indexNear(q, hint);
        if (at < 0) continue; // a split on another loop
        int const before = wrapIndex(at - 1, walk.n());
        chain.clear();
        TopoMeshVertex r = loopSuccessor(walk.L[std::size_t(before)]);
        for (int k = 0; k < limit && r && isNew(r); ++k) {
            chain.push_back(r);
            r = loopSuccessor(r);
        }
        if (r != q || chain.empty()) return false;
        for (TopoMeshVertex u : chain) setVertexVisited(u, true);
        inserted.insert(inserted.end(), chain.begin(), chain.end());
        walk.L.insert(walk.L.begin() + (before + 1), chain.begin(), chain.end());
        if (before + 1 <= hint) hint += int(chain.size());
    }
    return true;
}

} // namespace

int SupplementBoundarySaddleAndPaths(MSCImp& c) {
    vxGeom::TopoMesh& mesh = *c.mesh();
    for (TopoMeshVertex v : mesh.vertices()) setVertexVisited(v, false);
    // The step removes no vertex and adds the ones it splits off at the end of the mesh's list, so
    // a loop is collected once and the splits that touch it are put into it where they happened.
    TopoMeshVertex tail = lastListedVertex(mesh);
    for (TopoMeshVertex v = mesh.firstVertex(); v; v = v->nextInList()) {
        if (!v->onBoundary() || isVertexVisited(v)) continue;
        if (cancelRequested()) break;
        LoopWalk walk{c, {}};
        CollectBoundaryLoopVertices(v, walk.L, TopoMeshVertex());
        for (TopoMeshVertex u : walk.L) setVertexVisited(u, true);
        // A walk that did not come back to its start (a broken loop) is collected whole each time.
        bool const closed = !walk.L.empty() && loopSuccessor(walk.L.back()) == walk.L.front();
        int firstIndex = -1;
        for (int k = 0; k < walk.n(); ++k)
            if (isCritical(c, walk.L[std::size_t(k)])) {
                firstIndex = k;
                break;
            }
        if (firstIndex < 0) {
            logMessage("## A boundary loop of %d vertices has no critical vertex: no boundary paths on it\n", walk.n());
            continue;
        }
        TopoMeshVertex const first = walk.L[std::size_t(firstIndex)];
        // The walk ends when it has gone once round the loop from its first critical vertex (the
        // vertex itself may lose its critical type on the way); each step is bounded as well.
        TopoMeshVertex current = first;
        int currentIndex = firstIndex;
        int travelled = 0;
        int const limit = 4 * walk.n() + 16;
        for (int round = 0; round < limit; ++round) {
            int const N = walk.n();
            int const i = walk.indexNear(current, currentIndex);
            if (i < 0) break;
            if (!isCritical(c, current))
                throwAtVertex(c, current, "Gridlane::SupplementBoundarySaddleAndPaths", mscfile::kTraceBoundaryPaths,
                              __LINE__, "Error!\n");
            int j = i;
            for (int k = 1; k <= N; ++k)
                if (isCritical(c, walk.at(i + k))) {
                    j = wrapIndex(i + k, N);
                    break;
                }
            if (j == i) logMessage("## Trace a boundary with only one Maximum or one Minimum or one Saddle!\n");
            int const span = j == i ? N : wrapIndex(j - i, N);
            bool needs = false;
            for (int k = 1; k <= span && !needs; ++k) {
                TopoMeshEdge const e = getEdge(walk.at(i + k - 1), walk.at(i + k));
                needs = e && !EdgeOnArc(c, e);
            }
            TopoMeshVertex next = walk.at(j);
            int nextIndex = j;
            if (needs) {
                next = walk.supplementSegment(i, j);
                // Covering a segment may split loop edges; the walk measures how far it got on the
                // loop as it is now.
                if (!closed || !insertSplitVertices(walk, tail, i)) {
                    walk.L.clear();
                    CollectBoundaryLoopVertices(first, walk.L, TopoMeshVertex());
                    for (TopoMeshVertex u : walk.L) setVertexVisited(u, true);
                    tail = lastListedVertex(mesh);
                }
                int const from = walk.indexNear(current, i);
                nextIndex = walk.indexNear(next, from >= 0 ? from : i);
                if (from >= 0 && nextIndex >= 0) travelled += wrapIndex(nextIndex - from, walk.n());
            } else {
                travelled += span;
            }
            current = next;
            if (nextIndex >= 0) currentIndex = nextIndex;
            if (travelled >= walk.n()) break;
        }
    }
    for (TopoMeshVertex v : mesh.vertices()) setVertexVisited(v, false);
    return mesh.numVertices();
}

void TraceBoundaryPaths(MSCImp& c) {
    ProcessBoundaryRegions(c);
    SupplementBoundarySaddleAndPaths(c);
}

} // namespace Gridlane
