#pragma once
// Internal helpers of the half-edge mesh: raw-pointer link surgery shared by the storage and the
// editing code. Everything here trusts its caller; the public operations check first.

#include <algorithm>
#include <vector>

#include "lattix/TopoMesh.h"

namespace vxGeom {

struct TopoMeshKernel {
    using V = TopoMeshVertexRecord;
    using E = TopoMeshEdgeRecord;
    using F = TopoMeshFaceRecord;

    static V* dest(E const* h) { return h->m_next->m_origin; }

    // ---- allocation
    static V* newVertex(TopoMesh& m, vxLinear::Point const& p) {
        V* v = m.m_vertices.allocate();
        v->m_point = p;
        return v;
    }
    static E* newEdge(TopoMesh& m, V* origin, F* face) {
        E* h = m.m_edges.allocate();
        h->m_origin = origin;
        h->m_face = face;
        return h;
    }
    static F* newFace(TopoMesh& m) { return m.m_faces.allocate(); }
    static void freeVertex(TopoMesh& m, V* v) { m.m_vertices.release(v); }
    static void freeEdge(TopoMesh& m, E* h) { m.m_edges.release(h); }
    static void freeFace(TopoMesh& m, F* f) { m.m_faces.release(f); }

    // ---- loops
    static void link(E* a, E* b) {
        a->m_next = b;
        b->m_prev = a;
    }
    static void pairTwins(E* a, E* b) {
        a->m_twin = b;
        b->m_twin = a;
    }
    static bool isTriangle(F const* f) { return f->m_edge->m_next->m_next->m_next == f->m_edge; }
    // r takes s's place in s's loop (links and face); s is left dangling for removal.
    static void replaceInLoop(E* r, E* s) {
        E* p = s->m_prev;
        E* n = s->m_next;
        link(p, r);
        link(r, n);
        r->m_face = s->m_face;
        if (s->m_face->m_edge == s) s->m_face->m_edge = r;
    }

    // ---- fans
    // The first edge of v's fan: its own edge rotated backward to a half-edge without twin, or
    // the own edge itself when the fan is closed. Null for an isolated vertex.
    static E* fanStart(V const* v) {
        E* start = v->m_edge;
        if (!start) return nullptr;
        E* h = start;
        while (h->m_twin) {
            E* b = h->m_twin->m_next;
            if (b == start) return start;
            h = b;
        }
        return h;
    }
    // Restores the own-edge rule at v.
    static void fixOwnEdge(V* v) {
        if (v && v->m_edge) v->m_edge = fanStart(v);
    }
    // The outgoing half-edges of v's fan, rotating forward from its first edge.
    static void collectFan(V const* v, std::vector<E*>& out) {
        out.clear();
        E* start = fanStart(v);
        if (!start) return;
        E* h = start;
        do {
            out.push_back(h);
            h = h->m_prev->m_twin;
        } while (h && h != start);
    }
    // The neighbours of v in fan order (for an open fan, the far end of the arriving boundary
    // half-edge last).
    static void collectNeighbours(V const* v, std::vector<V*>& out) {
        out.clear();
        E* start = fanStart(v);
        if (!start) return;
        E* h = start;
        E* last = start;
        do {
            out.push_back(dest(h));
            last = h;
            h = h->m_prev->m_twin;
        } while (h && h != start);
        if (!h) out.push_back(last->m_prev->m_origin);
    }
    static bool contains(std::vector<E*> const& v, E const* h) { return std::find(v.begin(), v.end(), h) != v.end(); }
    static bool contains(std::vector<V*> const& v, V const* x) { return std::find(v.begin(), v.end(), x) != v.end(); }
    // True when f has c among its corners.
    static bool hasCorner(F const* f, V const* c) {
        E const* h = f->m_edge;
        do {
            if (h->m_origin == c) return true;
            h = h->m_next;
        } while (h != f->m_edge);
        return false;
    }
    // True when some face around v other than skip1 and skip2 has c as a corner. Every face
    // around v holds one of v's outgoing half-edges, so the fan sees them all.
    static bool faceAroundHasCorner(std::vector<E*> const& fanOfV, F const* skip1, F const* skip2, V const* c) {
        for (E* h : fanOfV) {
            F const* f = h->m_face;
            if (f != skip1 && f != skip2 && hasCorner(f, c)) return true;
        }
        return false;
    }

    static E* findEdge(V const* a, V const* b) {
        if (!a || !b || !a->m_edge) return nullptr;
        E* start = a->m_edge;
        E* h = start;
        do {
            if (dest(h) == b) return h;
            h = h->m_prev->m_twin;
        } while (h && h != start);
        if (h) return nullptr;
        // The fan is open: look at the part behind the own edge as well.
        for (h = start->m_twin ? start->m_twin->m_next : nullptr; h; h = h->m_twin ? h->m_twin->m_next : nullptr) {
            if (dest(h) == b) return h;
        }
        return nullptr;
    }
    static bool joined(V const* a, V const* b) { return findEdge(a, b) || findEdge(b, a); }

    // ---- operations with several steps, shared by the editing code
    static E* splitLoop(TopoMesh& m, F* f, E* ha, E* hb, vxLinear::Point const* points, std::size_t count,
                        std::vector<TopoMeshVertex>* newVertices);
    static V* splitFans(TopoMesh& m, V* v, std::vector<E*> const& fanBefore);
};

} // namespace vxGeom
