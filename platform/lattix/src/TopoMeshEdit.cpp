// Half-edge mesh: the editing operations. Each one checks everything it needs before it changes
// a link, so a refusal leaves the mesh untouched, and restores the own-edge rule at every vertex
// whose fan it changed.

#include <algorithm>
#include <vector>

#include "TopoMeshKernel.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

using K = TopoMeshKernel;
using V = TopoMeshKernel::V;
using E = TopoMeshKernel::E;
using F = TopoMeshKernel::F;

namespace {

// The surviving half-edge of the first list that is not in `removed`, or null.
E* firstSurvivor(std::vector<E*> const& candidates, std::vector<E*> const& removed) {
    for (E* h : candidates)
        if (!K::contains(removed, h)) return h;
    return nullptr;
}

// Scratch lists of the collapse, kept per thread so that long runs of collapses do not allocate.
struct CollapseScratch {
    std::vector<E*> fanV, fanN, fanX, fanY, removed;
    std::vector<V*> ringV, ringN, common;
};
CollapseScratch& collapseScratch() {
    thread_local CollapseScratch scratch;
    return scratch;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared steps

// Cuts f between the origins s of ha and t of hb by a path s -> v1 -> ... -> vk -> t through
// new vertices at `points`: a new face takes ha ... prev(hb) closed by the path back from t to s;
// f keeps hb ... prev(ha) closed by the path from s to t, whose first half-edge is returned. The
// path's half-edges are appended segment by segment, each forward one before its twin; the new
// vertices (appended in path order) go to newVertices when given. The caller has checked that
// ha != hb and, for an empty path, that s and t are not neighbours on the loop.
E* TopoMeshKernel::splitLoop(TopoMesh& m, F* f, E* ha, E* hb, vxLinear::Point const* points, std::size_t count,
                             std::vector<TopoMeshVertex>* newVertices) {
    V* s = ha->m_origin;
    V* t = hb->m_origin;
    E* haPrev = ha->m_prev;
    E* hbPrev = hb->m_prev;

    std::vector<V*> path{s};
    for (std::size_t i = 0; i < count; ++i) {
        path.push_back(newVertex(m, points[i]));
        if (newVertices) newVertices->push_back(TopoMeshVertex(path.back()));
    }
    path.push_back(t);
    F* g = newFace(m);
    std::vector<E*> forward, backward; // forward[i] = path[i] -> path[i+1], backward[i] its twin
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        forward.push_back(newEdge(m, path[i], f));
        backward.push_back(newEdge(m, path[i + 1], g));
        pairTwins(forward.back(), backward.back());
    }

    bool firstMoved = false;
    for (E* h = ha;; h = h->m_next) {
        if (h == f->m_edge) firstMoved = true;
        h->m_face = g;
        if (h == hbPrev) break;
    }
    // g: ha ... prev(hb), then back along the path from t to s.
    E* last = hbPrev;
    for (std::size_t i = backward.size(); i-- > 0;) {
        link(last, backward[i]);
        last = backward[i];
    }
    link(last, ha);
    // f: hb ... prev(ha), then along the path from s to t.
    last = haPrev;
    for (E* h : forward) {
        link(last, h);
        last = h;
    }
    link(last, hb);
    for (std::size_t i = 1; i + 1 < path.size(); ++i) path[i]->m_edge = forward[i];

    g->m_edge = ha;
    if (firstMoved) f->m_edge = forward.front();
    fixOwnEdge(s);
    fixOwnEdge(t);
    return forward.front();
}

// After a cut has unlinked twins at v: v keeps the fan holding its own edge, every other fan of
// `fanBefore` (v's outgoing half-edges before the cut) goes to a new vertex at v's position.
// Returns the first new vertex, or null when v's fan held together.
V* TopoMeshKernel::splitFans(TopoMesh& m, V* v, std::vector<E*> const& fanBefore) {
    std::vector<char> taken(fanBefore.size(), 0);
    auto takeFan = [&](E* start, V* owner) {
        E* h = start;
        do {
            auto it = std::find(fanBefore.begin(), fanBefore.end(), h);
            if (it != fanBefore.end()) taken[static_cast<std::size_t>(it - fanBefore.begin())] = 1;
            h->m_origin = owner;
            h = h->m_prev->m_twin;
        } while (h && h != start);
    };
    fixOwnEdge(v);
    if (v->m_edge) takeFan(v->m_edge, v);
    V* first = nullptr;
    for (std::size_t i = 0; i < fanBefore.size(); ++i) {
        if (taken[i]) continue;
        // A piece cut off at v is open: rotate backward to its first edge.
        E* start = fanBefore[i];
        while (start->m_twin && start->m_twin->m_next != fanBefore[i]) start = start->m_twin->m_next;
        V* w = newVertex(m, v->m_point);
        w->m_edge = start;
        takeFan(start, w);
        if (!first) first = w;
    }
    return first;
}

// ---------------------------------------------------------------------------------------------
// Splitting edges and faces

TopoMeshVertex TopoMesh::subdivideEdge(TopoMeshEdge edge, vxLinear::Point const& p) {
    E* e = edge.get();
    if (!e) return {};
    E* t = e->m_twin;
    V* v = K::newVertex(*this, p);
    // e keeps its origin and ends at v; v->b follows it.
    E* vb = K::newEdge(*this, v, e->m_face);
    K::link(vb, e->m_next);
    K::link(e, vb);
    v->m_edge = vb;
    if (t) {
        E* va = K::newEdge(*this, v, t->m_face);
        K::link(va, t->m_next);
        K::link(t, va);
        K::pairTwins(e, va);
        K::pairTwins(vb, t);
    }
    return TopoMeshVertex(v);
}

TopoMeshEdge TopoMesh::subdivideFace(TopoMeshFace face, TopoMeshVertex a, TopoMeshVertex b) {
    F* f = face.get();
    if (!f || !a || !b || a == b) return {};
    E* ha = nullptr;
    E* hb = nullptr;
    E* h = f->m_edge;
    do {
        if (!ha && h->m_origin == a.get()) ha = h;
        if (!hb && h->m_origin == b.get()) hb = h;
        h = h->m_next;
    } while (h != f->m_edge);
    if (!ha || !hb || hb == ha->m_next || ha == hb->m_next) return {};
    return TopoMeshEdge(K::splitLoop(*this, f, ha, hb, nullptr, 0, nullptr));
}

TopoMeshEdge TopoMesh::subdivideFace(TopoMeshFace face, TopoMeshVertex s, TopoMeshVertex t,
                                     vx::vector<vxLinear::Point> const& path, vx::vector<TopoMeshVertex>* newVertices) {
    F* f = face.get();
    if (!f || !s || !t || s == t) return {};
    E* hs = nullptr;
    E* ht = nullptr;
    E* h = f->m_edge;
    do {
        if (!hs && h->m_origin == s.get()) hs = h;
        if (!ht && h->m_origin == t.get()) ht = h;
        h = h->m_next;
    } while (h != f->m_edge);
    if (!hs || !ht) return {};
    if (path.empty() && (ht == hs->m_next || hs == ht->m_next)) return {};
    return TopoMeshEdge(K::splitLoop(*this, f, hs, ht, path.data(), path.size(), newVertices));
}

TopoMeshEdge TopoMesh::splitFace(TopoMeshEdge h1, TopoMeshEdge h2) {
    E* ha = h1.get();
    E* hb = h2.get();
    if (!ha || !hb || ha == hb || ha->m_face != hb->m_face) return {};
    if (hb == ha->m_next || ha == hb->m_next) return {};
    return TopoMeshEdge(K::splitLoop(*this, ha->m_face, ha, hb, nullptr, 0, nullptr));
}

TopoMeshVertex TopoMesh::subdivideFace(TopoMeshFace face, TopoMeshEdge edge, vxLinear::Point const& p) {
    F* f = face.get();
    E* e = edge.get();
    if (!f || !e || e->m_face != f) return {};
    V* A = e->m_origin;
    V* B = K::dest(e);
    E* ePrev = e->m_prev;
    E* eNext = e->m_next;
    V* v = K::newVertex(*this, p);
    E* Av = K::newEdge(*this, A, f);
    E* vB = K::newEdge(*this, v, f);
    F* g = K::newFace(*this);
    E* Bv = K::newEdge(*this, B, g);
    E* vA = K::newEdge(*this, v, g);
    // f: ... -> A->v -> v->B -> ...
    K::link(ePrev, Av);
    K::link(Av, vB);
    K::link(vB, eNext);
    // g: e, B->v, v->A
    K::link(e, Bv);
    K::link(Bv, vA);
    K::link(vA, e);
    e->m_face = g;
    g->m_edge = e;
    if (f->m_edge == e) f->m_edge = Av;
    K::pairTwins(Av, vA);
    K::pairTwins(vB, Bv);
    v->m_edge = vB;
    return TopoMeshVertex(v);
}

TopoMeshVertex TopoMesh::subdivideFace(TopoMeshFace face, vxLinear::Point const& p) {
    F* f = face.get();
    if (!f) return {};
    std::vector<E*> sides;
    E* h = f->m_edge;
    do {
        sides.push_back(h);
        h = h->m_next;
    } while (h != f->m_edge);
    std::size_t const n = sides.size();

    V* v = K::newVertex(*this, p);
    std::vector<F*> faces(n, f);
    for (std::size_t k = 1; k < n; ++k) faces[k] = K::newFace(*this);
    // Spoke i joins corner i: in[i] = ci->v lies in the triangle of side i-1, out[i] = v->ci in
    // the triangle of side i.
    std::vector<E*> in(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
        in[i] = K::newEdge(*this, sides[i]->m_origin, faces[(i + n - 1) % n]);
        out[i] = K::newEdge(*this, v, faces[i]);
        K::pairTwins(in[i], out[i]);
    }
    for (std::size_t k = 0; k < n; ++k) {
        E* side = sides[k];
        E* spokeIn = in[(k + 1) % n];
        K::link(side, spokeIn);
        K::link(spokeIn, out[k]);
        K::link(out[k], side);
        side->m_face = faces[k];
        faces[k]->m_edge = side;
    }
    v->m_edge = out[0];
    return TopoMeshVertex(v);
}

// ---------------------------------------------------------------------------------------------
// Collapse and swap

TopoMeshVertex TopoMesh::collapseEdge(TopoMeshEdge edge) {
    E* e = edge.get();
    if (!e) return {};
    F* fF = e->m_face;
    if (!K::isTriangle(fF)) return {};
    E* t = e->m_twin;
    F* fG = t ? t->m_face : nullptr;
    if (t && (fG == fF || !K::isTriangle(fG))) return {};

    V* v = e->m_origin;
    V* n = K::dest(e);
    E* a = e->m_next; // n->x
    E* b = e->m_prev; // x->v
    V* x = b->m_origin;
    E* c = t ? t->m_next : nullptr; // v->y
    E* d = t ? t->m_prev : nullptr; // y->n
    V* y = d ? d->m_origin : nullptr;
    if (x == y) return {};

    CollapseScratch& s = collapseScratch();
    std::vector<E*>& fanV = s.fanV;
    std::vector<E*>& fanN = s.fanN;
    std::vector<E*>& fanX = s.fanX;
    std::vector<E*>& fanY = s.fanY;
    K::collectFan(v, fanV);
    K::collectFan(n, fanN);
    K::collectFan(x, fanX);
    fanY.clear();
    if (y) K::collectFan(y, fanY);
    // e must lie in the fans the collapse rewires (not in a second fan of a pinched vertex).
    if (!K::contains(fanV, e) || (t && !K::contains(fanN, t))) return {};

    // An inner edge between two boundary vertices would pinch the surface, unless a triangle
    // hanging by this edge alone (x or y a tip) closes the gap between them.
    bool const vOnBoundary = !fanV.front()->m_twin;
    bool const nOnBoundary = !fanN.front()->m_twin;
    if (t && vOnBoundary && nOnBoundary) {
        bool const tipX = !a->m_twin && !b->m_twin;
        bool const tipY = !c->m_twin && !d->m_twin;
        if (!tipX && !tipY) return {};
    }

    // Link condition: the only common neighbours of v and n are x and y.
    std::vector<V*>& ringV = s.ringV;
    std::vector<V*>& ringN = s.ringN;
    std::vector<V*>& common = s.common;
    K::collectNeighbours(v, ringV);
    K::collectNeighbours(n, ringN);
    std::sort(ringV.begin(), ringV.end());
    std::sort(ringN.begin(), ringN.end());
    common.clear();
    std::set_intersection(ringV.begin(), ringV.end(), ringN.begin(), ringN.end(), std::back_inserter(common));
    for (V* z : common)
        if (z != x && z != y) return {};
    // No other face may hold both v and n.
    if (K::faceAroundHasCorner(fanV, fF, fG, n)) return {};
    // The triangles (v, x, y) and (n, x, y) would fold onto each other.
    if (y) {
        auto hasTriangleXY = [&](std::vector<E*> const& fan, F const* skip1, F const* skip2) {
            for (E* h : fan) {
                F const* f = h->m_face;
                if (f != skip1 && f != skip2 && K::isTriangle(f) && K::hasCorner(f, x) && K::hasCorner(f, y))
                    return true;
            }
            return false;
        };
        if (hasTriangleXY(fanV, fF, fG) && hasTriangleXY(fanN, fF, fG)) return {};
    }

    // ---- rewiring
    std::vector<E*>& removed = s.removed;
    removed.assign({e, a});
    if (E* ta = a->m_twin) {
        K::replaceInLoop(b, ta); // x->v takes the place of x->n and keeps its twin v->x
        removed.push_back(ta);
    } else {
        if (b->m_twin) b->m_twin->m_twin = nullptr;
        removed.push_back(b);
    }
    if (t) {
        removed.push_back(t);
        removed.push_back(d);
        if (E* td = d->m_twin) {
            K::replaceInLoop(c, td); // v->y takes the place of n->y and keeps its twin y->v
            removed.push_back(td);
        } else {
            if (c->m_twin) c->m_twin->m_twin = nullptr;
            removed.push_back(c);
        }
    }
    for (E* h : fanV)
        if (!K::contains(removed, h)) h->m_origin = n;

    if (K::contains(removed, n->m_edge)) {
        n->m_edge = firstSurvivor(fanN, removed);
        if (!n->m_edge) n->m_edge = firstSurvivor(fanV, removed);
    }
    if (K::contains(removed, x->m_edge)) x->m_edge = firstSurvivor(fanX, removed);
    if (y && K::contains(removed, y->m_edge)) y->m_edge = firstSurvivor(fanY, removed);

    for (E* h : removed) K::freeEdge(*this, h);
    K::freeFace(*this, fF);
    if (fG) K::freeFace(*this, fG);
    K::freeVertex(*this, v);

    K::fixOwnEdge(n);
    K::fixOwnEdge(x);
    K::fixOwnEdge(y);
    return TopoMeshVertex(n);
}

bool TopoMesh::swapEdge(TopoMeshEdge edge) {
    E* e = edge.get();
    if (!e || !e->m_twin) return false;
    E* t = e->m_twin;
    F* fF = e->m_face;
    F* fG = t->m_face;
    if (fF == fG || !K::isTriangle(fF) || !K::isTriangle(fG)) return false;
    E* e1 = e->m_next; // b->c
    E* e2 = e->m_prev; // c->a
    E* t1 = t->m_next; // a->d
    E* t2 = t->m_prev; // d->b
    V* a = e->m_origin;
    V* b = t->m_origin;
    V* c = e2->m_origin;
    V* d = t2->m_origin;
    if (c == d || K::joined(c, d)) return false;

    e->m_origin = d;
    t->m_origin = c;
    // F = (d->c, c->a, a->d), G = (c->d, d->b, b->c)
    K::link(e, e2);
    K::link(e2, t1);
    K::link(t1, e);
    t1->m_face = fF;
    K::link(t, t2);
    K::link(t2, e1);
    K::link(e1, t);
    e1->m_face = fG;
    fF->m_edge = e;
    fG->m_edge = t;
    if (a->m_edge == e) a->m_edge = t1;
    if (b->m_edge == t) b->m_edge = e1;
    K::fixOwnEdge(a);
    K::fixOwnEdge(b);
    K::fixOwnEdge(c);
    K::fixOwnEdge(d);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Removing vertices and faces

bool TopoMesh::deleteValenceTwoVertex(TopoMeshVertex vertex) {
    V* v = vertex.get();
    if (!v || !v->m_edge) return false;
    E* h = v->m_edge; // v->w
    E* p = h->m_prev; // u->v, same face
    V* w = K::dest(h);
    V* u = p->m_origin;
    if (u == w) return false;
    F* A = h->m_face;

    if (!h->m_twin) {
        // Boundary vertex of one face.
        if (p->m_twin) return false;
        if (A->numVertices() < 4 || K::joined(u, w)) return false;
        K::link(p, h->m_next);
        if (A->m_edge == h) A->m_edge = p;
        K::freeEdge(*this, h);
        K::freeVertex(*this, v);
        K::fixOwnEdge(u);
        K::fixOwnEdge(w);
        return true;
    }

    // Inner vertex of two faces: its fan is h and h2 = v->u.
    E* h2 = p->m_twin;
    if (!h2 || h2->m_prev->m_twin != h) return false;
    E* q = h->m_twin; // w->v, in the other face, right before h2
    F* B = h2->m_face;
    if (A == B || q->m_next != h2 || K::dest(h2) != u) return false;
    if (A->numVertices() < 4 || B->numVertices() < 4 || K::joined(u, w)) return false;

    K::link(p, h->m_next); // u->v now runs u->w
    if (A->m_edge == h) A->m_edge = p;
    K::link(q, h2->m_next); // w->v now runs w->u
    if (B->m_edge == h2) B->m_edge = q;
    K::pairTwins(p, q);
    K::freeEdge(*this, h);
    K::freeEdge(*this, h2);
    K::freeVertex(*this, v);
    K::fixOwnEdge(u);
    K::fixOwnEdge(w);
    return true;
}

bool TopoMesh::deleteFace(TopoMeshFace face) {
    F* f = face.get();
    if (!f) return false;
    std::vector<E*> loop;
    std::vector<V*> corners;
    E* h = f->m_edge;
    do {
        loop.push_back(h);
        corners.push_back(h->m_origin);
        h = h->m_next;
    } while (h != f->m_edge);

    // A corner whose own edge goes takes a neighbouring outgoing half-edge outside f (null when
    // it has none left).
    std::vector<std::pair<V*, E*>> replacement;
    for (E* s : loop) {
        V* c = s->m_origin;
        if (c->m_edge != s) continue;
        E* r = s->m_prev->m_twin; // rotating forward
        if (!r || r->m_face == f) r = s->m_twin ? s->m_twin->m_next : nullptr; // rotating backward
        if (r && r->m_face == f) r = nullptr;
        replacement.emplace_back(c, r);
    }
    for (E* s : loop)
        if (s->m_twin) s->m_twin->m_twin = nullptr;
    for (auto const& [c, r] : replacement) c->m_edge = r;
    for (E* s : loop) K::freeEdge(*this, s);
    K::freeFace(*this, f);
    // Every corner's fan lost a face; its first edge may have changed.
    for (V* c : corners) K::fixOwnEdge(c);
    return true;
}

bool TopoMesh::deleteVertex(TopoMeshVertex vertex) {
    V* v = vertex.get();
    if (!v) return false;
    E* h0 = v->m_edge;
    if (!h0) {
        K::freeVertex(*this, v);
        return true;
    }
    if (!h0->m_twin) {
        // The tip of a single triangle: its only outgoing half-edge and the one arriving are
        // boundary half-edges.
        if (h0->m_prev->m_twin || !K::isTriangle(h0->m_face)) return false;
        deleteFace(TopoMeshFace(h0->m_face));
        K::freeVertex(*this, v);
        return true;
    }

    // An inner vertex of valence 3 in three triangles.
    E* h1 = h0->m_prev->m_twin;
    if (!h1 || h1 == h0) return false;
    E* h2 = h1->m_prev->m_twin;
    if (!h2 || h2 == h0 || h2->m_prev->m_twin != h0) return false;
    E* spokes[3] = {h0, h1, h2};
    E* outer[3];
    for (int k = 0; k < 3; ++k) {
        if (!K::isTriangle(spokes[k]->m_face)) return false;
        outer[k] = spokes[k]->m_next;
    }
    V* corners[3] = {K::dest(h0), K::dest(h1), K::dest(h2)};
    if (corners[0] == corners[1] || corners[1] == corners[2] || corners[2] == corners[0]) return false;

    F* oldFaces[3] = {h0->m_face, h1->m_face, h2->m_face};
    F* g = K::newFace(*this);
    for (int k = 0; k < 3; ++k) {
        K::link(outer[k], outer[(k + 1) % 3]);
        outer[k]->m_face = g;
    }
    g->m_edge = outer[0];
    // Spokes arriving at v are the twins of the outgoing ones.
    E* removedEdges[6] = {h0, h1, h2, h0->m_twin, h1->m_twin, h2->m_twin};
    for (int k = 0; k < 3; ++k) {
        V* c = corners[k];
        if (c->m_edge == spokes[k]->m_twin) c->m_edge = outer[k];
    }
    for (E* r : removedEdges) K::freeEdge(*this, r);
    for (F* f : oldFaces) K::freeFace(*this, f);
    K::freeVertex(*this, v);
    for (V* c : corners) K::fixOwnEdge(c);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cutting

bool TopoMesh::splitEdge(TopoMeshEdge edge) {
    E* p = edge.get();
    if (!p || !p->m_twin) return false;
    E* q = p->m_twin;
    V* A = p->m_origin;
    V* B = q->m_origin;
    std::vector<E*> fanA, fanB;
    K::collectFan(A, fanA);
    K::collectFan(B, fanB);
    p->m_twin = q->m_twin = nullptr;
    K::splitFans(*this, A, fanA);
    K::splitFans(*this, B, fanB);
    return true;
}

TopoMeshVertex TopoMesh::splitVertex(TopoMeshVertex vertex, TopoMeshEdge edge) {
    V* A = vertex.get();
    E* p = edge.get();
    if (!A || !p || p->m_origin != A || !p->m_twin) return {};
    std::vector<E*> fanA, fanB;
    K::collectFan(A, fanA);
    if (fanA.empty() || fanA.front()->m_twin || !K::contains(fanA, p)) return {};
    E* q = p->m_twin;
    V* B = q->m_origin;
    K::collectFan(B, fanB);
    p->m_twin = q->m_twin = nullptr;
    V* w = K::splitFans(*this, A, fanA);
    K::splitFans(*this, B, fanB);
    return TopoMeshVertex(w);
}

TopoMeshVertex TopoMesh::splitVertex(TopoMeshEdge inEdge, TopoMeshEdge outEdge) {
    E* in = inEdge.get();
    E* out = outEdge.get();
    if (!in || !out || !in->m_twin || !out->m_twin || out == in->m_twin || K::dest(in) != out->m_origin) return {};
    V* V0 = out->m_origin;
    V* X = in->m_origin;
    V* Y = K::dest(out);
    std::vector<E*> fanV, fanX, fanY;
    K::collectFan(V0, fanV);
    if (!K::contains(fanV, out) || !K::contains(fanV, in->m_twin)) return {};
    K::collectFan(X, fanX);
    if (Y != X) K::collectFan(Y, fanY);
    E* inTwin = in->m_twin;
    E* outTwin = out->m_twin;
    in->m_twin = inTwin->m_twin = nullptr;
    out->m_twin = outTwin->m_twin = nullptr;
    V* w = K::splitFans(*this, V0, fanV);
    K::splitFans(*this, X, fanX);
    if (Y != X) K::splitFans(*this, Y, fanY);
    return TopoMeshVertex(w);
}

// ---------------------------------------------------------------------------------------------
// Gluing

bool TopoMesh::mergeVertices(TopoMeshEdge keepEdge, TopoMeshEdge otherEdge) {
    E* e1 = keepEdge.get();
    E* e2 = otherEdge.get();
    if (!e1 || !e2 || e1 == e2 || e1->m_twin || e2->m_twin) return false;
    V* u = e1->m_origin;
    V* u2 = K::dest(e1);
    V* w = K::dest(e2);
    V* w2 = e2->m_origin;
    // Merging w into u2 or w2 into u would join the two ends of keep.
    if (w == u2 || w2 == u) return false;

    // Where a merged vertex's neighbours land after the merge.
    auto mapped = [&](V* z) { return z == w ? u : (z == w2 ? u2 : z); };
    // Boundary half-edges that the merge closes up as well: where `from` and `into` already have
    // a common neighbour z through boundary half-edges running opposite ways (from -> z and
    // z -> into, or z -> from and into -> z), the two become twins.
    std::vector<std::pair<E*, E*>> closing;
    auto closes = [&](V* from, V* into, V* z) {
        V* const zi = mapped(z);
        E* const fromOut = K::findEdge(from, z);
        E* const fromIn = K::findEdge(z, from);
        E* const intoOut = K::findEdge(into, zi);
        E* const intoIn = K::findEdge(zi, into);
        if (fromOut && !fromIn && intoIn && !intoOut && !fromOut->m_twin && !intoIn->m_twin) {
            closing.emplace_back(fromOut, intoIn);
            return true;
        }
        if (fromIn && !fromOut && intoOut && !intoIn && !fromIn->m_twin && !intoOut->m_twin) {
            closing.emplace_back(fromIn, intoOut);
            return true;
        }
        return false;
    };
    // Checks the merge of `from` into `into`, whose glued partner edge runs to `partner`
    // (from's side) and `intoPartner` (into's side).
    std::vector<E*> fanW, fanW2;
    auto mergeAllowed = [&](V* from, V* into, V* partner, std::vector<E*>& fanFrom) {
        K::collectFan(from, fanFrom);
        std::vector<V*> ringFrom, ringInto;
        K::collectNeighbours(from, ringFrom);
        K::collectNeighbours(into, ringInto);
        if (K::contains(ringInto, from)) return false;
        for (V* z : ringFrom) {
            if (z == partner) continue; // the glued edge itself
            if (K::contains(ringInto, mapped(z)) && !closes(from, into, z)) return false;
        }
        return !K::faceAroundHasCorner(fanFrom, nullptr, nullptr, into);
    };
    if (w != u && !mergeAllowed(w, u, w2, fanW)) return false;
    if (w2 != u2 && !mergeAllowed(w2, u2, w, fanW2)) return false;

    for (E* h : fanW) h->m_origin = u;
    for (E* h : fanW2) h->m_origin = u2;
    K::pairTwins(e1, e2);
    for (auto const& [a, b] : closing) {
        K::pairTwins(a, b);
        K::fixOwnEdge(a->m_origin);
        K::fixOwnEdge(b->m_origin);
    }
    if (w != u) K::freeVertex(*this, w);
    if (w2 != u2) K::freeVertex(*this, w2);
    K::fixOwnEdge(u);
    K::fixOwnEdge(u2);
    return true;
}

} // namespace vxGeom
