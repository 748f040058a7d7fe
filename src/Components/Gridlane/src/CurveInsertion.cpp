/*
 * Places a curve, given as points on faces or at vertices, onto mesh vertices, and splits edges
 * where it needs a new one. findRunExit takes one run of points in a face and gives the exit
 * vertex and the index where the next run starts; the corner functions then choose a vertex for a
 * curve that starts or stops inside a face. closingVertex and snapToFaceBoundary settle the ends
 * of closed curves and of curves at the border. Single splits go through splitEdgeWithOrigin, so
 * they record origins alike. No state is kept between calls, but functions taking a mesh pointer
 * may change the mesh, and failure comes back as a null vertex, false or -1.
 */
#include "CurveInsertion.h"

#include <cmath>

#include "MeshUtilities.h"
#include "VertexOrigin.h"
#include "bedrock/Geometry.h"
#include "bedrock/Tolerance.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace cc {

// =============================================================================================
// Segment crossing

bool intersectSegments3d(Point const& p1, Point const& p2, Point const& q1, Point const& q2, Point& crossing,
                         double& s, double& t) {
    vxLinear::Range3d box;
    box.include(p1);
    box.include(p2);
    box.include(q1);
    box.include(q2);
    Point const m = box.middle();
    double const half = box.diagonal() * 0.5;
    // Written as a negation so that a NaN size is refused along with zero; dividing by either
    // would spoil every scaled point.
    if (!(half > 0.0) || !std::isfinite(half)) return false;

    // After this every point lies within distance 1 of the origin, so the fixed tolerances below
    // mean the same relative size for a tiny model and a huge one.
    auto scaled = [&](Point const& p) { return Point((p - m) / half); };
    auto lengthened = [](Point const& a, Point const& b) {
        Vector n = b - a;
        n.normalize();
        double const eps = vxLinear::epsilonTol;
        // The line starts eps before a and its direction is longer by 2 eps, so parameters 0 and 1
        // fall just outside the real ends. Segments that only touch at an end therefore still pass
        // the strict test on s and t.
        return vxLinear::ParamLine(a - n * eps, (b - a) + n * (2.0 * eps));
    };
    vxLinear::ParamLine const lp = lengthened(scaled(p1), scaled(p2));
    vxLinear::ParamLine const lq = lengthened(scaled(q1), scaled(q2));
    std::optional<Point> const meet = vxLinear::intersect(lp.toLine(), lq.toLine(), vxLinear::perpendicular2Tol);
    if (!meet) return false;
    s = vxLinear::projectParam(*meet, lp);
    t = vxLinear::projectParam(*meet, lq);
    if (!(s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0)) return false;
    crossing = m + meet->asVector() * half;
    return true;
}

bool segmentsCross(Point const& p1, Point const& p2, Point const& q1, Point const& q2, Point& crossing) {
    double s = 0.0, t = 0.0;
    return intersectSegments3d(p1, p2, q1, q2, crossing, s, t);
}

// =============================================================================================
// Edge splitting

TopoMeshVertex splitEdgeWithOrigin(TopoMesh* mesh, TopoMeshEdge h, Point const& x) {
    if (!mesh || !h) return {};
    TopoMeshVertex const a = h->origin();
    TopoMeshVertex const b = h->destination();
    TopoMeshVertex const v = mesh->subdivideEdge(h, x);
    if (v) setVertexOriginIfEnabled(v, a, b);
    return v;
}

TopoMeshVertex splitEdgeAtCrossing(TopoMesh* mesh, TopoMeshEdge h, Point const& c, Point const& d) {
    if (!mesh || !h) return {};
    Point const a = h->origin()->point();
    Point const b = h->destination()->point();
    // The parameter is a fraction of a-b and is not clamped: with a at 0, b at 4 and t = 0.25 the
    // new vertex lands at 1, but t = 1.5 would put it at 6, beyond the edge.
    double const t = intersectParameter(a, b, c, d);
    return splitEdgeWithOrigin(mesh, h, a + (b - a) * t);
}

TopoMeshVertex splitEdgeAtProjection(TopoMesh* mesh, TopoMeshEdge h, Point const& x) {
    if (!mesh || !h) return {};
    Point const a = h->origin()->point();
    Point const b = h->destination()->point();
    double t = 0.0, distance = 0.0;
    projectPointToLine(x, a, b, t, distance);
    // A foot at or beyond an end gives null rather than a vertex on top of an existing one;
    // snapToFaceBoundary relies on that null to fall back to an end of the side.
    if (!(t > 0.0 && t < 1.0)) return {};
    return splitEdgeWithOrigin(mesh, h, a + (b - a) * t);
}

void subdivideEdgeChain(TopoMesh* mesh, TopoMeshEdge h, vx::vector<Point> const& positions, int from, int count,
                        bool setOrigin, vx::vector<TopoMeshEdge>& chain) {
    if (!mesh || !h) return;
    // The ends are read once, before the loop, so each new vertex gets its origin from the whole
    // original edge and not from the shorter piece being split at that moment.
    TopoMeshVertex const a = h->origin();
    TopoMeshVertex const b = h->destination();
    if (count > static_cast<int>(positions.size())) count = static_cast<int>(positions.size());
    for (int k = from < 0 ? 0 : from; k < count; ++k) {
        TopoMeshVertex const v = mesh->subdivideEdge(h, positions[std::size_t(k)]);
        if (!v) break;
        if (setOrigin) setVertexOriginIfEnabled(v, a, b);
        chain.push_back(h);
        // Moves on to the piece that begins at the new vertex, because the next position lies
        // further towards b. The piece left after the last split is appended after the loop, so
        // three splits add four half-edges to the chain.
        if (h->next()->origin() == v) h = h->next();
    }
    chain.push_back(h);
}

// =============================================================================================
// Walking a curve

namespace {

Point const& positionOf(CurvePoints const& points, int i) { return points[std::size_t(i)].pos(); }

// The corner of a face loop: the origin of the half-edge k steps after h.
TopoMeshEdge stepsAfter(TopoMeshEdge h, int k) {
    for (int i = 0; i < k; ++i) h = h->next();
    return h;
}

} // namespace

TopoMeshVertex findRunExit(TopoMesh* mesh, CurvePoints const& points, int n, int c, int& next) {
    if (n > static_cast<int>(points.size())) n = static_cast<int>(points.size());
    next = c + 1;
    if (c < 0 || c >= n) return {};
    // The run is skipped whole, so only its last segment is tested for the exit. With points on
    // faces F, F, F, G and c = 0, next becomes 3 and the segment from point 2 to point 3 leaves F.
    TopoMeshFace const f = points[std::size_t(c)].face();
    while (next < n && isFacePointIn(points[std::size_t(next)], f)) ++next;
    if (next >= n || !f) return {};

    TopoPoint const& p = points[std::size_t(next)];
    if (p.type() == TopoPoint::ptFace) {
        TopoMeshFace const g = p.face();
        if (!g) return {};
        Point const& a = positionOf(points, next - 1);
        Point const& b = p.pos();
        vx::vector<TopoMeshEdge> const shared = sharedEdges(f, g);
        if (shared.empty()) {
            // Faces without a common side can still touch at a corner, and the curve then passes
            // through that vertex; if they do not touch at all there is no exit.
            TopoMeshEdge const corner = sharedVertex(f, g);
            return corner ? corner->origin() : TopoMeshVertex();
        }
        TopoMeshEdge selected;
        for (TopoMeshEdge h : shared) {
            double const t = intersectParameter(h->origin()->point(), h->destination()->point(), a, b);
            // The ends are tested before the range, so a crossing at t = -0.0000005 still counts
            // as the origin, and a crossing very near an end reuses that vertex instead of cutting
            // off a tiny edge.
            if (nearZero(t)) return h->origin();
            if (nearZero(t - 1.0)) return h->destination();
            if (t >= 0.0 && t <= 1.0) {
                selected = h;
                break;
            }
        }
        if (!selected) return {};
        Point const o = selected->origin()->point();
        Point const d = selected->destination()->point();
        double const t = intersectParameter(o, d, a, b);
        if (nearZero(t)) return selected->origin();
        if (nearZero(t - 1.0)) return selected->destination();
        return splitEdgeWithOrigin(mesh, selected, o + (d - o) * t);
    }
    if (p.type() == TopoPoint::ptVertex) {
        return TopoMeshFace::adjacent(f, p.vertex()) ? p.vertex() : TopoMeshVertex();
    }
    return {};
}

int nextPointInFace(CurvePoints const& points, int from, TopoMeshFace q) {
    // A null q must be refused here, since a face point that has no face would compare equal to it
    // and be returned as a match.
    if (!q) return -1;
    for (int i = from < 0 ? 0 : from; i < static_cast<int>(points.size()); ++i) {
        TopoPoint const& p = points[std::size_t(i)];
        if (p.type() == TopoPoint::ptFace && p.face() == q) return i;
        if (p.type() == TopoPoint::ptVertex && p.vertex() && outgingEdge(p.vertex(), q)) return i;
    }
    return -1;
}

TopoMeshVertex startCornerForExit(CurvePoints const& points, int i, TopoMeshVertex e) {
    if (i < 0 || i >= static_cast<int>(points.size()) || !e) return {};
    TopoMeshFace const f = points[std::size_t(i)].face();
    if (!f) return {};
    TopoMeshEdge const h = outgingEdge(e, f);
    if (!h) return {};
    // With corners v0 to v3 and e = v0, two steps lead to v2, the opposite corner of a quad. In a
    // triangle they lead to the last corner and a third step returns to e.
    TopoMeshEdge const k = stepsAfter(h, 2);
    if (f->numVertices() == 4) return k->origin();
    TopoMeshVertex const first = k->origin();
    TopoMeshVertex const second = k->next()->origin();
    Point const& x = positionOf(points, i);
    return vxLinear::distance(second->point(), x) < vxLinear::distance(first->point(), x) ? second : first;
}

// For a face point the corner lies two steps after r: in a triangle that is the corner before r,
// otherwise it competes with the corner three steps after r. The distance is measured to the last
// point of the curve, not to point i, so the corner suits where the curve really stops. A vertex
// point that ends the curve is its own answer; an earlier one looks for a corner across the last
// point's face.
TopoMeshVertex endCornerForEntry(CurvePoints const& points, int i, TopoMeshVertex r) {
    int const n = static_cast<int>(points.size());
    if (i < 0 || i >= n) return {};
    TopoPoint const& p = points[std::size_t(i)];
    if (p.type() == TopoPoint::ptFace) {
        TopoMeshFace const f = p.face();
        if (!f || !r) return {};
        TopoMeshEdge const h = outgingEdge(r, f);
        if (!h) return {};
        TopoMeshEdge const k = stepsAfter(h, 2);
        if (f->numVertices() == 3) return k->origin();
        TopoMeshVertex const first = k->origin();
        TopoMeshVertex const second = k->next()->origin();
        Point const& last = positionOf(points, n - 1);
        return vxLinear::distance(second->point(), last) < vxLinear::distance(first->point(), last) ? second : first;
    }
    if (p.type() == TopoPoint::ptVertex) {
        if (i == n - 1) return p.vertex();
        TopoMeshFace const lastFace = points[std::size_t(n - 1)].face();
        TopoMeshVertex const v = p.vertex();
        if (!lastFace || !v) return {};
        TopoMeshEdge const out = outgingEdge(v, lastFace);
        if (!out) return {};
        // The corners that are neither v nor its two neighbours in the face.
        TopoMeshVertex const before = out->prev()->origin();
        TopoMeshVertex const after = out->next()->origin();
        // In a quad just the opposite corner qualifies; in a triangle none does and the result
        // stays null. With more corners the one nearest to v wins, and the test for a null best
        // lets the first candidate in although bestDistance starts at 0.
        TopoMeshVertex best;
        double bestDistance = 0.0;
        TopoMeshEdge const first = lastFace->edge();
        TopoMeshEdge h = first;
        do {
            TopoMeshVertex const c = h->origin();
            if (c != v && c != before && c != after) {
                double const d = vxLinear::distance(c->point(), v->point());
                if (!best || d < bestDistance) {
                    best = c;
                    bestDistance = d;
                }
            }
            h = h->next();
        } while (h != first);
        return best;
    }
    return {};
}

TopoMeshVertex snapToFaceBoundary(TopoMesh* mesh, TopoMeshFace f, Point const& x) {
    if (!f) return {};
    if (TopoMeshEdge const h = faceBoundaryEdge(f)) {
        if (TopoMeshVertex const v = splitEdgeAtProjection(mesh, h, x)) return v;
        TopoMeshVertex const o = h->origin();
        TopoMeshVertex const d = h->destination();
        // Reached when the foot of x is not strictly inside the side or the split was refused.
        // Equal distances give the origin.
        return vxLinear::distance(o->point(), x) > vxLinear::distance(d->point(), x) ? d : o;
    }
    return faceBoundaryVertex(f);
}

TopoMeshVertex closingVertex(TopoMesh* mesh, CurvePoints const& points, int n, bool closed, int& tailStart) {
    tailStart = -1;
    if (n > static_cast<int>(points.size())) n = static_cast<int>(points.size());
    if (!closed || n < 2) return {};
    TopoPoint const& first = points.front();
    TopoPoint const& last = points[std::size_t(n - 1)];
    bool const firstFace = first.type() == TopoPoint::ptFace;
    bool const lastFace = last.type() == TopoPoint::ptFace;

    if (firstFace && lastFace) {
        TopoMeshFace const f = first.face();
        if (!f || last.face() != f) return {};
        // Walks back over the tail lying in the start face to the last point outside it. For faces
        // F, G, H, F, F the index c stops at 2, so the segment from point 2 to point 3 is the one
        // that re-enters F. If c falls below 0 the curve never left the face and there is nothing
        // to close.
        int c = n - 1;
        while (c >= 0 && isFacePointIn(points[std::size_t(c)], f)) --c;
        if (c < 0) return {};
        TopoPoint const& p = points[std::size_t(c)];
        if (p.type() == TopoPoint::ptVertex) {
            tailStart = c;
            return p.vertex();
        }
        if (p.type() != TopoPoint::ptFace || !p.face()) return {};
        TopoMeshFace const g = p.face();
        TopoMeshVertex found;
        if (TopoMeshEdge const h = sharedEdge(f, g)) {
            // The crossing of the tail's first segment with the shared side; a crossing at (or
            // beyond) an end of the side is that end, so the side is never split outside itself.
            Point const a = h->origin()->point();
            Point const b = h->destination()->point();
            double const t = intersectParameter(a, b, p.pos(), positionOf(points, c + 1));
            if (t < 1e-6)
                found = h->origin();
            else if (t > 1.0 - 1e-6)
                found = h->destination();
            else
                found = splitEdgeWithOrigin(mesh, h, a + (b - a) * t);
        } else if (TopoMeshEdge const corner = sharedVertex(f, g)) {
            found = corner->origin();
        }
        // Set only once a vertex is found, so a null result always comes with tailStart = -1, even
        // when the edge split was refused.
        if (found) tailStart = c;
        return found;
    }
    if (firstFace && last.type() == TopoPoint::ptVertex) {
        if (n < 3 || !last.vertex() || !TopoMeshFace::adjacent(first.face(), last.vertex())) return {};
        // Some point between the ends must have left the first face, or the curve would close
        // without going round anything. For faces F, F, G and then a corner of F, point 2
        // qualifies and tailStart is 3.
        for (int k = 1; k < n - 1; ++k) {
            TopoPoint const& p = points[std::size_t(k)];
            if (p.type() == TopoPoint::ptVertex || (p.type() == TopoPoint::ptFace && p.face() != first.face())) {
                tailStart = n - 1;
                return last.vertex();
            }
        }
        return {};
    }
    if (first.type() == TopoPoint::ptVertex && last.type() == TopoPoint::ptVertex && first.vertex() &&
        first.vertex() == last.vertex()) {
        tailStart = n - 1;
        return last.vertex();
    }
    return {};
}

// =============================================================================================
// Small predicates

int faceIndexIn(vx::vector<TopoMeshFace> const& faces, TopoMeshFace f) {
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (faces[i] == f) return static_cast<int>(i);
    // The size serves as the not-found value; containsFace compares against it, so the two must
    // change together.
    return static_cast<int>(faces.size());
}

} // namespace cc
