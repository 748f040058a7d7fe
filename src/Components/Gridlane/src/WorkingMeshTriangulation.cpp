#include "WorkingMeshTriangulation.h"

#include <cstdint>

#include "ElementAttributeSlots.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "formwork/topology/TriangulatePolygon.h"
#include "formwork/topology/TriangulatePolygonEars.h"

using vxGeom::BitVector;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshEdgeVertexIterator;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// x / |x|, or the fallback when |x| < 1e-10.
Vector unitOr(Vector const& x, Vector const& fallback) {
    double const length = x.length();
    if (length < 1e-10) return fallback;
    return x / length;
}

// The largest polygon whose n * n pair matrix a BitVector can index.
constexpr int kMaxForbiddenCorners = 46340;

} // namespace

// =============================================================================================
// One face

void markForbiddenFacePairs(vx::vector<Point> const& points, BitVector& forbidden) {
    int const n = int(points.size());
    forbidden.resize(0);
    if (n < 3 || n > kMaxForbiddenCorners) return;
    forbidden.resize(n * n);
    auto at = [&](int k) -> Point const& { return points[std::size_t(((k % n) + n) % n)]; };
    auto forbid = [&](int p, int q) { forbidden.setBit(((p % n + n) % n) * n + ((q % n + n) % n)); };

    // The turn of every corner, and the polygon's normal by Newell's rule.
    vx::vector<Vector> turn(static_cast<std::size_t>(n));
    Vector normal;
    for (int k = 0; k < n; ++k) {
        turn[std::size_t(k)] = unitOr(vxLinear::cross(at(k + 1) - at(k), at(k - 1) - at(k)), Vector());
        Point const& pk = at(k);
        Point const& pl = at(k + 1);
        normal.x += (pk.y - pl.y) * (pk.z + pl.z);
        normal.y += (pk.z - pl.z) * (pk.x + pl.x);
        normal.z += (pk.x - pl.x) * (pk.y + pl.y);
    }
    normal.normalize();

    // A corner without a turn (straight, or a side without length) takes the polygon's normal and
    // loses its ear: the pair (k+1, k-1) is forbidden in the direction the ear would use it.
    vx::vector<char> reflex(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
        Vector& c = turn[std::size_t(k)];
        if (c.length() < 1e-5) {
            c = normal;
            forbid(k + 1, k - 1);
        }
        reflex[std::size_t(k)] = vxLinear::dot(normal, c) < 0.0;
    }

    // A diagonal l-p is forbidden when it leaves the polygon's angle at l or at p: at a convex
    // corner it must turn the same way as both sides, at a reflex corner it must not lie in the
    // outer wedge between them.
    for (int l = 0; l < n; ++l) {
        Vector const& cl = turn[std::size_t(l)];
        bool const lReflex = reflex[std::size_t(l)];
        for (int step = 2; step <= n - 2; ++step) {
            int const p = (l + step) % n;
            Vector const& cp = turn[std::size_t(p)];
            bool const pReflex = reflex[std::size_t(p)];
            Vector const d = (at(p) - at(l)).normalized();
            Vector const a1 = unitOr(vxLinear::cross((at(l + 1) - at(l)).normalized(), d), normal);
            Vector const a2 = unitOr(vxLinear::cross(d, (at(l - 1) - at(l)).normalized()), normal);
            Vector const b1 = unitOr(vxLinear::cross((at(p + 1) - at(p)).normalized(), -d), normal);
            Vector const b2 = unitOr(vxLinear::cross(-d, (at(p - 1) - at(p)).normalized()), normal);
            double const al1 = vxLinear::dot(a1, cl), al2 = vxLinear::dot(a2, cl);
            double const bp1 = vxLinear::dot(b1, cp), bp2 = vxLinear::dot(b2, cp);
            bool const leaves = (!lReflex && (al1 < 0.0 || al2 < 0.0)) || (!pReflex && (bp1 < 0.0 || bp2 < 0.0)) ||
                                (lReflex && al1 > 0.0 && al2 > 0.0) || (pReflex && bp1 > 0.0 && bp2 > 0.0);
            if (leaves) forbid(l, p);
        }
    }
}

vx::vector<int> triangulateFacePoints(vx::vector<Point> const& points) {
    vx::vector<int> triples;
    if (int(points.size()) > kDynamicProgrammeCorners) {
        vxGeom::triangulatePolygonByEars(points, triples);
        return triples;
    }
    BitVector forbidden;
    markForbiddenFacePairs(points, forbidden);
    vxGeom::triangulatePolygon(points, triples, forbidden.empty() ? nullptr : &forbidden, nullptr);
    return triples;
}

namespace {

// Cuts the triangles of an ear triangulation (each triple three neighbours of the ring of corners
// left, in clipping order) off the face one by one, each along the half-edges that bound it: no
// walk around the face, so a face of n corners costs O(n) mesh work instead of O(n^2). Returns the
// index of the first triple it could not cut this way (a diagonal that joins two corners already
// joined elsewhere, or a triple that is no ear of the ring); the rest goes through addEdge.
std::size_t cutEars(TopoMesh& mesh, TopoMeshFace face, vx::vector<int> const& triples, vx::vector<TopoMeshEdge>& added) {
    std::size_t const n = std::size_t(face->numVertices());
    vx::vector<TopoMeshEdge> half(n); // half[k]: the half-edge of the face left that leaves corner k
    vx::vector<int> prev(n), next(n);
    TopoMeshEdge h = face->edge();
    for (std::size_t k = 0; k < n; ++k, h = h->next()) {
        half[k] = h;
        prev[k] = int((k + n - 1) % n);
        next[k] = int((k + 1) % n);
    }
    std::size_t left = n;
    std::size_t i = 0;
    for (; i + 2 < triples.size() && left > 3; i += 3) {
        int ear = -1;
        for (int j = 0; j < 3; ++j) {
            int const x = triples[i + std::size_t(j)];
            int const y = triples[i + std::size_t((j + 1) % 3)];
            int const z = triples[i + std::size_t((j + 2) % 3)];
            if (prev[std::size_t(x)] == z && next[std::size_t(x)] == y) ear = x;
        }
        if (ear < 0) break;
        int const p = prev[std::size_t(ear)], q = next[std::size_t(ear)];
        TopoMeshVertex const a = half[std::size_t(p)]->origin(), b = half[std::size_t(q)]->origin();
        if (TopoMesh::findEdge(a, b) || TopoMesh::findEdge(b, a)) break;
        // The ear goes to a new face; the face left keeps the new half-edge from p to q.
        TopoMeshEdge const e = mesh.splitFace(half[std::size_t(p)], half[std::size_t(q)]);
        if (!e) break;
        initializeEdgeMetadata(e);
        added.push_back(e);
        half[std::size_t(p)] = e;
        next[std::size_t(p)] = q;
        prev[std::size_t(q)] = p;
        --left;
    }
    return left <= 3 ? triples.size() : i;
}

} // namespace

vx::vector<TopoMeshEdge> triangulatePolygon(TopoMesh& mesh, TopoMeshFace face) {
    vx::vector<TopoMeshEdge> added;
    if (!face) return added;
    vx::vector<TopoMeshVertex> const corners = faceVertices(face);
    if (corners.size() <= 3) return added;
    vx::vector<Point> points;
    points.reserve(corners.size());
    for (TopoMeshVertex v : corners) points.push_back(v->point());

    vx::vector<int> const triples = triangulateFacePoints(points);
    // Ear triangulations come as ears in clipping order; the dynamic programme's do not.
    std::size_t const first = int(corners.size()) > kDynamicProgrammeCorners ? cutEars(mesh, face, triples, added) : 0;
    for (std::size_t i = first; i + 2 < triples.size(); i += 3) {
        int const t[3] = {triples[i], triples[i + 1], triples[i + 2]};
        for (int side = 0; side < 3; ++side) {
            TopoMeshVertex const u = corners[std::size_t(t[side])];
            TopoMeshVertex const v = corners[std::size_t(t[(side + 1) % 3])];
            int const before = mesh.numEdges();
            TopoMeshEdge const e = addEdge(mesh, u, v);
            if (e && mesh.numEdges() == before + 2) added.push_back(e);
        }
    }
    return added;
}

bool triangulateConvexPolygon(TopoMesh& mesh, TopoMeshFace face, vx::vector<TopoMeshEdge>& out) {
    if (!face || face->numVertices() <= 3) return true;
    out = triangulatePolygon(mesh, face);
    for (TopoMeshEdge e : out) setEdgeLabel(e, 1);

    vx::vector<TopoMeshEdge> queue;
    for (TopoMeshEdge e : out)
        if (flipImprovesMinAngle(mesh, e)) queue.push_back(e);

    // Every flip raises the smallest angle of its pair by a margin, so the flips end; the bound
    // only guards against a mesh operation that misbehaves.
    std::size_t const limit = 64 * (out.size() + 1) * (out.size() + 1);
    std::size_t i = 0;
    for (; i < queue.size() && i < limit; ++i) {
        TopoMeshEdge const e = queue[i];
        if (!flipImprovesMinAngle(mesh, e)) continue;
        if (!mesh.swapEdge(e)) continue;
        TopoMeshEdge const t = e->twin();
        for (TopoMeshEdge n : {e->prev(), e->next(), t->prev(), t->next()})
            if (n->twin() && getEdgeLabel(n) == 1 && flipImprovesMinAngle(mesh, n)) queue.push_back(n);
    }
    if (i < queue.size())
        logMessage("triangulateConvexPolygon: the edge flips stopped after %d steps with %d left\n", int(i),
                   int(queue.size() - i));

    for (TopoMeshEdge e : out) setEdgeLabel(e, -1);
    return true;
}

TopoMeshEdge triangulateQuad(TopoMesh& mesh, TopoMeshFace face) {
    if (!face || face->numVertices() != 4) return {};
    TopoMeshEdge const h = face->edge();
    TopoMeshVertex const c0 = h->origin();
    TopoMeshVertex const c1 = h->next()->origin();
    TopoMeshVertex const c2 = h->next()->next()->origin();
    TopoMeshVertex const c3 = h->prev()->origin();
    bool const has02 = TopoMesh::findEdge(c0, c2) || TopoMesh::findEdge(c2, c0);
    bool const has13 = TopoMesh::findEdge(c1, c3) || TopoMesh::findEdge(c3, c1);
    if (has02 && has13) return {};
    if (has02) return mesh.subdivideFace(face, c1, c3);
    if (has13) return mesh.subdivideFace(face, c0, c2);

    triangulatePolygon(mesh, face);
    if (TopoMeshEdge const e = TopoMesh::findEdge(c0, c2)) return e;
    if (TopoMeshEdge const e = TopoMesh::findEdge(c2, c0)) return e;
    if (TopoMeshEdge const e = TopoMesh::findEdge(c1, c3)) return e;
    return TopoMesh::findEdge(c3, c1);
}

// =============================================================================================
// The whole mesh

void triangulate(TopoMesh& mesh, vx::vector<TopoMeshEdge>& out) {
    // The face walks reach the faces that the splits append; every split leaves smaller faces, so
    // each walk ends.
    for (TopoMeshFace f : mesh.faces()) {
        int const n = f->numVertices();
        if (n <= 3) continue;
        if (n == 4) {
            if (TopoMeshEdge const e = triangulateQuad(mesh, f)) out.push_back(e);
        } else {
            vx::vector<TopoMeshEdge> const added = triangulatePolygon(mesh, f);
            out.insert(out.end(), added.begin(), added.end());
        }
    }
    for (TopoMeshFace f : mesh.faces()) {
        if (f->numVertices() <= 3) continue;
        vx::vector<TopoMeshEdge> const added = triangulatePolygon(mesh, f);
        out.insert(out.end(), added.begin(), added.end());
    }
    // What is left is cut into triangles at the first corner. Each cut takes one corner off the
    // face, so a face of n corners needs n - 3 of them; a refused cut ends the face's turn.
    for (TopoMeshFace f : mesh.faces()) {
        int const corners = f->numVertices();
        for (int cuts = 0; f->numVertices() > 3; ++cuts) {
            TopoMeshEdge const h = f->edge();
            if (cuts >= corners - 3 || !mesh.splitFace(h, h->next()->next())) {
                logMessage("triangulate: a face of %d corners could not be cut into triangles; %d corners remain\n",
                           corners, f->numVertices());
                break;
            }
            out.push_back(h->prev());
        }
    }
}

// =============================================================================================
// Cutting along edges

namespace {

// Cuts p (which has a twin) when it can be cut now, appending the sides of the cut to the list as
// tess::splitEdges describes; leaves it uncut otherwise.
void cutEdge(TopoMesh& mesh, TopoMeshEdge p, vx::set<TopoMeshEdge> const& cutSet, vx::list<TopoMeshEdge>& sides) {
    TopoMeshVertex const a = p->origin();
    TopoMeshVertex const b = p->destination();
    TopoMeshEdge const q = p->twin();
    TopoMeshEdge const r = p->prev();
    TopoMeshEdge const s = q->prev();
    bool const aOnBoundary = a->onBoundary();
    bool const bOnBoundary = b->onBoundary();

    if (aOnBoundary && bOnBoundary) {
        if (!mesh.splitEdge(p)) logMessage("splitEdges: an edge between two boundary vertices could not be cut\n");
        return;
    }
    if (aOnBoundary || bOnBoundary) {
        TopoMeshVertex const split = aOnBoundary ? mesh.splitVertex(a, p) : mesh.splitVertex(b, q);
        if (!split) {
            logMessage("splitEdges: an edge could not be cut from its boundary end\n");
            return;
        }
        sides.push_back(r->next());
        sides.push_back(s->next());
        return;
    }

    // An inner edge is cut together with a listed neighbour: first one leaving a (taken as the
    // half-edge arriving at a), else one leaving b.
    TopoMeshEdge t;
    TopoMeshEdgeVertexIterator around(a);
    for (TopoMeshEdge x = around.get(); x; x = around.next()) {
        if (x != p && x->twin() && !x->destination()->onBoundary() && cutSet.count(x)) {
            t = x->twin();
            break;
        }
    }
    if (!t) {
        around.reset(b);
        for (TopoMeshEdge y = around.get(); y; y = around.next()) {
            if (y->twin() && y->twin() != p && !y->destination()->onBoundary() && cutSet.count(y)) {
                t = y;
                break;
            }
        }
    }
    if (!t) return;

    TopoMeshEdge const u = t->prev();
    TopoMeshEdge const w = t->twin()->prev();
    TopoMeshVertex const split = t->origin() != b ? mesh.splitVertex(t, p) : mesh.splitVertex(p, t);
    if (!split) {
        logMessage("splitEdges: two neighbouring edges could not be cut at their shared vertex\n");
        return;
    }
    sides.push_back(r->next());
    sides.push_back(s->next());
    sides.push_back(u->next());
    sides.push_back(w->next());
}

} // namespace

namespace tess {

void splitEdges(TopoMesh& mesh, vx::list<TopoMeshEdge>& edges, vx::list<TopoMeshEdge>& out) {
    vx::set<TopoMeshEdge> cutSet;
    for (TopoMeshEdge e : edges)
        if (e) cutSet.insert(e);
    vx::list<TopoMeshEdge> sides;

    // Passes until one removes nothing. Every further pass removes at least one half-edge, so there
    // are at most as many passes as listed half-edges, plus one.
    for (bool removed = true; removed;) {
        removed = false;
        for (auto it = cutSet.begin(); it != cutSet.end();) {
            auto const current = it++;
            TopoMeshEdge const p = *current;
            if (p->twin()) cutEdge(mesh, p, cutSet, sides);
            if (!p->twin()) {
                cutSet.erase(current);
                removed = true;
            }
        }
    }
    out = std::move(sides);
}

} // namespace tess
