#include "MSC/MSCCoarsenRegion.h"

#include <algorithm>
#include <unordered_set>
#include <cfloat>

#include "VertexOrigin.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace Gridlane {

// ---------------------------------------------------------------------------------------------
// The heap

namespace {
bool lowerTableIndex(TopoMeshVertex a, TopoMeshVertex b) { return getVertexTableIndex(a) < getVertexTableIndex(b); }
} // namespace

VertexIndexHeap::VertexIndexHeap() { m_items.reserve(10); }

void VertexIndexHeap::push(TopoMeshVertex v) {
    if (m_items.size() == m_items.capacity()) m_items.reserve(2 * m_items.size() + 1);
    m_items.push_back(v);
    std::push_heap(m_items.begin(), m_items.end(), lowerTableIndex);
}

TopoMeshVertex VertexIndexHeap::pop() {
    if (m_items.empty()) return {};
    std::pop_heap(m_items.begin(), m_items.end(), lowerTableIndex);
    TopoMeshVertex const top = m_items.back();
    m_items.pop_back();
    return top;
}

// ---------------------------------------------------------------------------------------------
// Queries

bool shareOriginFace(TopoMeshVertex a, TopoMeshVertex b) {
    VertexOriginList const* la = a ? getVertexOriginList(a) : nullptr;
    VertexOriginList const* lb = b ? getVertexOriginList(b) : nullptr;
    if (!la || !lb) return false;
    for (VertexOrigin const& ra : *la)
        for (VertexOrigin const& rb : *lb)
            if (ra.point.face == rb.point.face) return true;
    return false;
}

namespace {

constexpr double kMinLength = 1e-6;

// The position of v in one of the two passes of the geometric tests: the working position (pass
// 0) or the position on the input surface given by v's first origin record (pass 1). False when v
// has no origin record.
bool placeOf(TopoMeshVertex v, int pass, Point& p) {
    if (pass == 0) {
        p = v->point();
        return true;
    }
    VertexOriginList const* list = getVertexOriginList(v);
    if (!list || list->empty()) return false;
    SurfacePoint const& s = list->front().point;
    p = Point(s.x, s.y, s.z);
    return true;
}

bool hasOrigin(TopoMeshVertex v) {
    VertexOriginList const* list = getVertexOriginList(v);
    return list && !list->empty();
}

// The unit vector from a to b; false when it is shorter than kMinLength.
bool unitFrom(Point const& a, Point const& b, Vector& u) {
    u = b - a;
    return u.normalize() >= kMinLength;
}

// The unit cross product of a and b; false when it is shorter than kMinLength.
bool unitCross(Vector const& a, Vector const& b, Vector& c) {
    c = cross(a, b);
    return c.normalize() >= kMinLength;
}

bool isTriangle(TopoMeshFace f) { return f && f->numVertices() == 3; }

int ringSize(TopoMeshVertex v) {
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, ring, spokes);
    return int(ring.size());
}

bool onArcInEither(MSCImp& complex, TopoMeshEdge e) {
    return EdgeOnArc(complex, e) || (complex.dual() && EdgeOnArc(*complex.dual(), e));
}

bool isDeepestOfNeighbour(TopoMeshVertex v, vx::vector<TopoMeshVertex> const& ring) {
    for (TopoMeshVertex n : ring) {
        VertexStar const* star = getVertexStar(n);
        if (!star) continue;
        for (Wedge const& w : star->wedges())
            if (w.deepest() == v) return true;
    }
    return false;
}

// The triangles (v, a, b) of v's fan other than the two at the spoke to ring[j] become (n, a, b):
// each must keep a usable shape and its orientation, in both passes. score receives the largest
// cosine of the angle at n. False refuses the spoke.
bool fanTrianglesStayValid(vx::vector<TopoMeshVertex> const& ring, int j, TopoMeshVertex v, TopoMeshVertex n,
                           double& score) {
    int const N = int(ring.size());
    for (int m = 1; m <= N - 2; ++m) {
        TopoMeshVertex const a = ring[std::size_t(wrapIndex(j + m, N))];
        TopoMeshVertex const b = ring[std::size_t(wrapIndex(j + m + 1, N))];
        if (!shareOriginFace(a, n)) return false;
        for (int pass = 0; pass < 2; ++pass) {
            Point pv, pn, pa, pb;
            if (!placeOf(v, pass, pv) || !placeOf(n, pass, pn) || !placeOf(a, pass, pa) || !placeOf(b, pass, pb))
                return false;
            Vector va, vb, na, nb, c1, c2;
            if (!unitFrom(pv, pa, va) || !unitFrom(pv, pb, vb) || !unitCross(va, vb, c1)) return false;
            if (!unitFrom(pn, pa, na) || !unitFrom(pn, pb, nb)) return false;
            double const d = dot(na, nb);
            if (1.0 - d < 0.0038) return false;
            score = std::max(score, d);
            if (!unitCross(na, nb, c2) || dot(c2, c1) < 0.001) return false;
        }
    }
    return true;
}

// The ring n will have after the collapse must not fold: at every vertex of it, the two
// triangles on either side must not turn against each other (their normals' cosine at least
// -0.8), in both passes. The new ring is n's ring with v replaced by v's ring from the vertex after
// x up to the vertex before y. A boundary n has an open ring, whose ends have a triangle on one
// side only and are not tested. False refuses the spoke.
bool newFanStaysValid(vx::vector<TopoMeshVertex> const& ringV, int j, TopoMeshVertex v, TopoMeshVertex n,
                      TopoMeshVertex x, TopoMeshVertex y) {
    vx::vector<TopoMeshVertex> ringN;
    vx::vector<TopoMeshEdge> spokesN;
    oneRing(n, ringN, spokesN);
    int const M = int(ringN.size());
    int const p = ringIndex(ringN, v);
    if (p < 0) return false;
    bool const open = n->onBoundary();
    if (open && (p == 0 || p == M - 1)) return false;
    if (ringN[std::size_t(wrapIndex(p - 1, M))] != x || ringN[std::size_t(wrapIndex(p + 1, M))] != y) return false;

    int const N = int(ringV.size());
    vx::vector<TopoMeshVertex> inner; // v's ring strictly between x and y, in fan order
    for (int m = 2; m <= N - 2; ++m) inner.push_back(ringV[std::size_t(wrapIndex(j + m, N))]);
    vx::vector<TopoMeshVertex> fresh;
    fresh.reserve(std::size_t(M + N));
    if (open) {
        fresh.insert(fresh.end(), ringN.begin(), ringN.begin() + p);
        fresh.insert(fresh.end(), inner.begin(), inner.end());
        fresh.insert(fresh.end(), ringN.begin() + p + 1, ringN.end());
    } else {
        for (int m = 1; m < M; ++m) fresh.push_back(ringN[std::size_t(wrapIndex(p + m, M))]); // y ... x
        fresh.insert(fresh.end(), inner.begin(), inner.end());
    }
    int const R = int(fresh.size());
    int const first = open ? 1 : 0;
    int const last = open ? R - 2 : R - 1;
    for (int i = first; i <= last; ++i) {
        TopoMeshVertex const P = fresh[std::size_t(i)];
        TopoMeshVertex const next = fresh[std::size_t(wrapIndex(i + 1, R))];
        TopoMeshVertex const prev = fresh[std::size_t(wrapIndex(i - 1, R))];
        for (int pass = 0; pass < 2; ++pass) {
            Point pn, pp, pnext, pprev;
            if (!placeOf(n, pass, pn) || !placeOf(P, pass, pp) || !placeOf(next, pass, pnext) ||
                !placeOf(prev, pass, pprev))
                return false;
            Vector up, unext, uprev, c1, c2;
            if (!unitFrom(pn, pp, up) || !unitFrom(pn, pnext, unext) || !unitFrom(pn, pprev, uprev)) return false;
            if (!unitCross(up, unext, c1) || !unitCross(uprev, up, c2)) return false;
            if (dot(c1, c2) < -0.8) return false;
        }
    }
    return true;
}

// The topological rules for the spoke e = v->n: both faces triangles with distinct third corners,
// valences that keep every vertex at three neighbours or more, twins on the four outer edges, no
// common neighbour of v and n besides x and y (the mesh's collapse refuses the rest), no feature
// or boundary on v-x and v-y, and origin records on every vertex the geometric tests read.
bool spokeQualifies(TopoMeshEdge e, vx::vector<TopoMeshVertex> const& ringV) {
    TopoMeshEdge const t = e->twin();
    if (!t || !isTriangle(e->face()) || !isTriangle(t->face())) return false;
    TopoMeshVertex const n = e->destination();
    TopoMeshVertex const x = e->prev()->origin();
    TopoMeshVertex const y = t->prev()->origin();
    if (x == y) return false;
    vx::vector<TopoMeshVertex> ringN;
    vx::vector<TopoMeshEdge> spokesN;
    oneRing(n, ringN, spokesN);
    int const valenceN = int(ringN.size());
    if (valenceN == 2 || valenceN == 3) return false;
    if (ringSize(x) < 4 || ringSize(y) < 4) return false;
    if (int(ringV.size()) + valenceN - 4 <= 2) return false;
    for (TopoMeshEdge h : {e->next(), e->prev(), t->next(), t->prev()})
        if (!h->twin()) return false;
    for (TopoMeshVertex w : ringV) {
        if (w == n || w == x || w == y) continue;
        if (ringIndex(ringN, w) >= 0) return false;
    }
    // The edges x->v and v->y survive the collapse as n's edges; they must not be feature edges.
    if (getEdgeCurveType(e->prev()) > 1 || getEdgeCurveType(t->next()) > 1) return false;
    for (TopoMeshVertex w : ringN)
        if (!hasOrigin(w)) return false;
    return true;
}

} // namespace

TopoMeshEdge chooseCollapseEdge(MSCImp& complex, TopoMeshVertex v) {
    if (!v || v->onBoundary() || !hasOrigin(v)) return {};
    vx::vector<TopoMeshVertex> ring;
    vx::vector<TopoMeshEdge> spokes;
    oneRing(v, ring, spokes);
    int const N = int(ring.size());
    if (N <= 2) return {};
    for (std::size_t k = 0; k < spokes.size(); ++k) {
        if (onArcInEither(complex, spokes[k])) return {};
        if (!hasOrigin(ring[k])) return {};
    }
    if (isDeepestOfNeighbour(v, ring)) return {};

    TopoMeshEdge best;
    double bestScore = FLT_MAX;
    for (int j = 0; j < N; ++j) {
        TopoMeshEdge const e = spokes[std::size_t(j)];
        if (!spokeQualifies(e, ring)) continue;
        TopoMeshVertex const n = ring[std::size_t(j)];
        TopoMeshVertex const x = e->prev()->origin();
        TopoMeshVertex const y = e->twin()->prev()->origin();
        double score = -FLT_MAX;
        if (!fanTrianglesStayValid(ring, j, v, n, score)) continue;
        if (!newFanStaysValid(ring, j, v, n, x, y)) continue;
        if (score < bestScore) {
            bestScore = score;
            best = e;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Arcs on the collapsed edges

namespace {

void moveArcsOffEdge(MSCImp& complex, TopoMeshEdge removed, TopoMeshEdge survivor, vx::vector<EdgeArcMove>* moves) {
    if (!removed || !survivor) return;
    if (!EdgeOnArc(complex, removed)) return;
    TopoMeshEdge const removedTwin = removed->twin();
    // Copy: registering on the survivor cannot change this vector (another index), but stay safe.
    vx::vector<MSCArc*> const arcs = complex.getEdgeArcs(removed);
    for (MSCArc* arc : arcs) {
        vx::vector<MSCArc*> const& onSurvivor = complex.getEdgeArcs(survivor);
        bool const registered = std::find(onSurvivor.begin(), onSurvivor.end(), arc) == onSurvivor.end();
        complex.addEdgeArc(survivor, arc);
        vx::vector<TopoMeshEdge>& edges = arc->edges();
        for (std::size_t k = 0; k < edges.size(); ++k) {
            if (edges[k] != removed && !(removedTwin && edges[k] == removedTwin)) continue;
            if (moves) moves->push_back({&complex, arc, k, edges[k], survivor, registered});
            edges[k] = survivor;
            break;
        }
    }
}

} // namespace

void moveEdgeArcsOnCollapse(MSCImp& complex, TopoMeshEdge e, vx::vector<EdgeArcMove>* moves) {
    if (!e) return;
    TopoMeshEdge const t = e->twin();
    TopoMeshEdge const nx = e->next(), survivorX = e->prev()->twin();
    TopoMeshEdge const yn = t ? t->prev() : TopoMeshEdge();
    TopoMeshEdge const survivorY = t ? t->next()->twin() : TopoMeshEdge();
    for (MSCImp* c : {&complex, complex.dual()}) {
        if (!c) continue;
        moveArcsOffEdge(*c, nx, survivorX, moves);
        moveArcsOffEdge(*c, yn, survivorY, moves);
    }
}

void undoEdgeArcMoves(vx::vector<EdgeArcMove> const& moves) {
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        it->arc->edges()[it->position] = it->removed;
        if (it->registered) it->complex->removeEdgeArc(it->survivor, it->arc);
    }
}

// ---------------------------------------------------------------------------------------------
// Coarsening

namespace {

template <class T> void eraseValue(vx::vector<T>& list, T value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

template <class T> bool contains(vx::vector<T> const& list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Handles hashed by their record's address: usable for handles whose records were freed since
// (nothing is allocated while a region is coarsened, so no address comes back).
struct RecordAddressHash {
    template <class H> std::size_t operator()(H h) const { return std::hash<void const*>()(h.get()); }
};
template <class H> using HandleSet = std::unordered_set<H, RecordAddressHash>;

// A list of the region's edges (in the order they came) with constant-time membership; erasing
// only drops the membership, the list is compacted at the end.
struct RegionEdges {
    vx::vector<TopoMeshEdge> order;
    HandleSet<TopoMeshEdge> members;
    explicit RegionEdges(vx::vector<TopoMeshEdge> const& edges) : order(edges), members(edges.begin(), edges.end()) {}
    bool contains(TopoMeshEdge h) const { return members.count(h) != 0; }
    void erase(TopoMeshEdge h) { members.erase(h); }
    void add(TopoMeshEdge h) {
        if (members.insert(h).second) order.push_back(h);
    }
    vx::vector<TopoMeshEdge> compacted() const {
        vx::vector<TopoMeshEdge> out;
        HandleSet<TopoMeshEdge> seen;
        for (TopoMeshEdge h : order)
            if (members.count(h) && seen.insert(h).second) out.push_back(h);
        return out;
    }
};

// Everything about one collapse that must be read before the mesh changes.
struct CollapsePlan {
    TopoMeshEdge e;
    TopoMeshVertex v, n;
    TopoMeshFace faceF, faceG;
    vx::vector<TopoMeshEdge> removedEdges;     // half-edges the collapse frees
    TopoMeshEdge survivorX, survivorY;         // the surviving halves of v-x and v-y
    vx::vector<TopoMeshEdge> mergedX, mergedY; // the removed halves of n-x and y-n
    bool featureX = false, featureY = false;   // n-x / y-n was a feature or boundary edge
    vx::vector<TopoMeshVertex> ring;           // v's ring
};

CollapsePlan planCollapse(TopoMeshEdge e) {
    CollapsePlan plan;
    plan.e = e;
    plan.v = e->origin();
    plan.n = e->destination();
    TopoMeshEdge const t = e->twin();
    TopoMeshEdge const nx = e->next(), xv = e->prev();
    TopoMeshEdge const vy = t->next(), yn = t->prev();
    plan.faceF = e->face();
    plan.faceG = t->face();
    plan.survivorX = xv->twin();
    plan.survivorY = vy->twin();
    plan.mergedX = {nx};
    plan.mergedY = {yn};
    if (nx->twin()) plan.mergedX.push_back(nx->twin());
    if (yn->twin()) plan.mergedY.push_back(yn->twin());
    plan.removedEdges = {e, t};
    plan.removedEdges.insert(plan.removedEdges.end(), plan.mergedX.begin(), plan.mergedX.end());
    plan.removedEdges.insert(plan.removedEdges.end(), plan.mergedY.begin(), plan.mergedY.end());
    // Where n-x (y-n) lies on the boundary, x->v (v->y) goes as well and its twin stays alone.
    if (!nx->twin()) plan.removedEdges.push_back(xv);
    if (!yn->twin()) plan.removedEdges.push_back(vy);
    plan.featureX = getEdgeCurveType(nx) > 1 || !nx->twin();
    plan.featureY = getEdgeCurveType(yn) > 1 || !yn->twin();
    vx::vector<TopoMeshEdge> spokes;
    oneRing(plan.v, plan.ring, spokes);
    return plan;
}

// The region's edge list after the collapse: removed half-edges go; a merged edge that the list
// held is represented by the surviving half unless the list holds that edge already.
void updateEdgeList(RegionEdges& edges, CollapsePlan const& plan) {
    auto listsAny = [&](vx::vector<TopoMeshEdge> const& halves) {
        return std::any_of(halves.begin(), halves.end(), [&](TopoMeshEdge h) { return edges.contains(h); });
    };
    bool const listedX = listsAny(plan.mergedX), listedY = listsAny(plan.mergedY);
    for (TopoMeshEdge h : plan.removedEdges) edges.erase(h);
    // Only live half-edges are read from here on.
    auto holdsEdge = [&](TopoMeshEdge h) { return edges.contains(h) || (h->twin() && edges.contains(h->twin())); };
    if (listedX && plan.survivorX && !holdsEdge(plan.survivorX)) edges.add(plan.survivorX);
    if (listedY && plan.survivorY && !holdsEdge(plan.survivorY)) edges.add(plan.survivorY);
}

// The stars of v's neighbours list v among their wedge vertices: n takes its place (or v just goes
// when the wedge lists n already), so no star keeps a vertex that no longer exists.
void replaceInNeighbourStars(CollapsePlan const& plan) {
    for (TopoMeshVertex w : plan.ring) {
        VertexStar* const star = getVertexStar(w);
        if (!star) continue;
        for (Wedge& wedge : star->wedges()) {
            vx::vector<TopoMeshVertex>& vs = wedge.vertices();
            auto it = std::find(vs.begin(), vs.end(), plan.v);
            if (it == vs.end()) continue;
            if (contains(vs, plan.n))
                vs.erase(it);
            else
                *it = plan.n;
        }
    }
}

// Collapses e and keeps the complex and the region's lists in step. False, with nothing changed,
// when the mesh refuses the collapse.
bool collapseInRegion(MSCImp& complex, TopoMeshEdge e, RegionEdges& scratchEdges,
                      HandleSet<TopoMeshFace>& removedFaces) {
    CollapsePlan const plan = planCollapse(e);
    // The cells (of both complexes) that list the two faces: read now, the faces' slots go with
    // the faces.
    vx::vector<MSCCell*> cells;
    for (MSCImp* c : {&complex, complex.dual()}) {
        if (!c) continue;
        for (TopoMeshFace f : {plan.faceF, plan.faceG})
            if (MSCCell* cell = c->getFaceCell(f)) cells.push_back(cell);
    }
    vx::vector<EdgeArcMove> moves;
    moveEdgeArcsOnCollapse(complex, e, &moves);
    // The origin list leaves v before the mesh frees v's record; it goes back on a refusal.
    VertexOriginList* const origins = getVertexOriginList(plan.v);
    setVertexOriginList(plan.v, nullptr);
    if (!complex.mesh()->collapseEdge(e)) {
        setVertexOriginList(plan.v, origins);
        undoEdgeArcMoves(moves);
        return false;
    }
    // From here on plan.v, plan.faceF and plan.faceG name freed records: they are compared only.
    replaceVertexOriginList(TopoMeshVertex(), origins); // frees the list
    if (plan.featureX) setEdgeCurveType(plan.survivorX, 2);
    if (plan.featureY) setEdgeCurveType(plan.survivorY, 2);
    updateEdgeList(scratchEdges, plan);
    removedFaces.insert(plan.faceF);
    removedFaces.insert(plan.faceG);
    for (MSCCell* cell : cells) {
        cell->faces().remove(plan.faceF);
        cell->faces().remove(plan.faceG);
        eraseValue(cell->vertices(), plan.v);
    }
    replaceInNeighbourStars(plan);
    return true;
}

} // namespace

int coarsenRegion(MSCImp& complex, vx::vector<TopoMeshVertex> const& kept, vx::vector<TopoMeshFace>& labelled,
                  vx::vector<TopoMeshVertex>& candidates, vx::vector<TopoMeshEdge>& edges,
                  vx::vector<TopoMeshFace>& faces) {
    for (TopoMeshVertex v : kept) setVertexIndex(v, 1);
    VertexIndexHeap heap;
    for (TopoMeshVertex v : candidates) {
        if (getVertexIndex(v) != -1) continue; // kept, or queued already
        setVertexIndex(v, 0);
        heap.push(v);
    }
    RegionEdges scratchEdges(edges);
    HandleSet<TopoMeshFace> removedFaces;
    HandleSet<TopoMeshVertex> removedVertices;
    MSCImp* const dual = complex.dual();

    while (!heap.empty()) {
        TopoMeshVertex const q = heap.pop();
        setVertexIndex(q, -1);
        if (q->onBoundary() || complex.getVertexArc(q) || (dual && dual->getVertexArc(q))) continue;
        if (getVertexStar(q) || complex.getVertexNode(q) || (dual && dual->getVertexNode(q))) continue;
        TopoMeshEdge const e = chooseCollapseEdge(complex, q);
        if (!e) continue;
        if (!collapseInRegion(complex, e, scratchEdges, removedFaces)) continue;
        // q names a freed record now: it is only compared (by address), never read.
        removedVertices.insert(q);
    }

    for (TopoMeshVertex v : kept) setVertexIndex(v, -1);
    auto removedFace = [&](TopoMeshFace f) { return removedFaces.count(f) != 0; };
    labelled.erase(std::remove_if(labelled.begin(), labelled.end(), removedFace), labelled.end());
    for (TopoMeshFace f : labelled) setFaceLabel(f, -1);
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](TopoMeshVertex v) { return removedVertices.count(v) != 0; }),
                     candidates.end());
    edges = scratchEdges.compacted();
    faces.erase(std::remove_if(faces.begin(), faces.end(), removedFace), faces.end());
    return int(removedVertices.size());
}

} // namespace Gridlane
