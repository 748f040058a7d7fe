// Locations on a half-edge mesh: triangle corner weights and classified mesh points.

#include "lattix/TopoMeshCoord.h"

#include <algorithm>
#include <cmath>

#include "bedrock/Tolerance.h"

namespace vxGeom {

using vxLinear::Point;
using vxLinear::Vector;

namespace {

// A triangle whose two sides from p0 make an angle with a sine below 1e-12 (or a side of length
// zero) has no area for the weight computations.
bool hasArea(double d00, double d11, double d01) {
    // This equals d00 * d11 times the squared sine of the angle, which is why the limit is 1e-24
    // for a sine of 1e-12. Being relative, the test does not depend on the size of the triangle.
    double const denom = d00 * d11 - d01 * d01;
    return d00 > 0.0 && d11 > 0.0 && denom > 1e-24 * d00 * d11;
}

// The parameter of the point of segment [a, b] nearest to q, in [0, 1]; 0 for a zero segment.
double segmentParam(Point const& a, Point const& b, Point const& q) {
    Vector const ab = b - a;
    double const l2 = ab.length2();
    // Written as a negation so that a NaN length returns 0 as well.
    if (!(l2 > 0.0)) return 0.0;
    // With a at 0, b at 4 and q at 5 on a line, 20 / 16 = 1.25 is clamped to 1.
    return std::clamp(dot(q - a, ab) / l2, 0.0, 1.0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MeshCoordBase

bool MeshCoordBase::setFromPointBase(Point const& p0, Point const& p1, Point const& p2, Point const& q) {
    // Solves q - p0 = w1 * v0 + w2 * v1 in the least-squares sense, so a point off the plane gets
    // the weights of its foot on it. Outside the triangle some weights are negative; projectBase
    // is the variant that stays inside. On failure the weights are untouched.
    Vector const v0 = p1 - p0;
    Vector const v1 = p2 - p0;
    Vector const v2 = q - p0;
    double const d00 = dot(v0, v0);
    double const d01 = dot(v0, v1);
    double const d11 = dot(v1, v1);
    if (!hasArea(d00, d11, d01)) return false;
    double const d20 = dot(v2, v0);
    double const d21 = dot(v2, v1);
    double const denom = d00 * d11 - d01 * d01;
    // For p0 = (0,0,0), p1 = (4,0,0), p2 = (0,2,0) and q = (1,1,0): d00 = 16, d01 = 0, d11 = 4,
    // d20 = 4, d21 = 2, denom = 64. That gives w1 = 16 / 64 = 0.25, w2 = 32 / 64 = 0.5 and 0.25
    // for p0.
    double const w1 = (d11 * d20 - d01 * d21) / denom;
    double const w2 = (d00 * d21 - d01 * d20) / denom;
    weights[0] = 1.0 - w1 - w2;
    weights[1] = w1;
    weights[2] = w2;
    return true;
}

// Finds the weights of the triangle point nearest to p. The order of the tests matters: each side
// test assumes that the corners tested before it have been ruled out. Without area the weights
// stay as they were.
bool MeshCoordBase::projectBase(Point const& a, Point const& b, Point const& c, Point const& p) {
    Vector const ab = b - a;
    Vector const ac = c - a;
    if (!hasArea(dot(ab, ab), dot(ac, ac), dot(ab, ac))) return false;
    auto set = [this](double w0, double w1, double w2) {
        weights[0] = w0;
        weights[1] = w1;
        weights[2] = w2;
        return true;
    };
    // Voronoi regions of the corners, then of the sides, else the inside.
    Vector const ap = p - a;
    double const d1 = dot(ab, ap);
    double const d2 = dot(ac, ap);
    // p lies behind a as seen along both sides, so nothing is nearer than a.
    if (d1 <= 0.0 && d2 <= 0.0) return set(1.0, 0.0, 0.0);
    Vector const bp = p - b;
    double const d3 = dot(ab, bp);
    double const d4 = dot(ac, bp);
    // p is past b along ab, and d4 <= d3 says that moving from b toward c does not get nearer
    // either.
    if (d3 >= 0.0 && d4 <= d3) return set(0.0, 1.0, 0.0);
    double const vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        // d1 - d3 is the squared length of ab, which hasArea has shown to be positive. With ab of
        // length 4 and the foot 1 away from a, d1 = 4 and d3 = -12 give v = 0.25.
        double const v = d1 / (d1 - d3);
        return set(1.0 - v, v, 0.0);
    }
    Vector const cp = p - c;
    double const d5 = dot(ab, cp);
    double const d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return set(0.0, 0.0, 1.0);
    double const vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        double const w = d2 / (d2 - d6);
        return set(1.0 - w, 0.0, w);
    }
    double const va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
        // d4 - d3 is bp along b->c and d5 - d6 is cp along c->b; their sum is the squared length
        // of that side.
        double const w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return set(0.0, 1.0 - w, w);
    }
    // va, vb and vc are proportional to the weights of a, b and c; dividing by their sum scales
    // them to a total of 1.
    double const denom = 1.0 / (va + vb + vc);
    double const v = vb * denom;
    double const w = vc * denom;
    return set(1.0 - v - w, v, w);
}

Point MeshCoordBase::evaluateBase(Point const& p0, Point const& p1, Point const& p2) const {
    return {weights[0] * p0.x + weights[1] * p1.x + weights[2] * p2.x,
            weights[0] * p0.y + weights[1] * p1.y + weights[2] * p2.y,
            weights[0] * p0.z + weights[1] * p1.z + weights[2] * p2.z};
}

// ---------------------------------------------------------------------------------------------
// TopoMeshCoord

bool TopoMeshCoord::cornerPoints(TopoMeshFace f, Point& p0, Point& p1, Point& p2) {
    // Corner k is the origin of the k-th half-edge from f->edge(), so weights are tied to the
    // face's first half-edge and lose their meaning if an edit changes it. Of a larger face only
    // the first three corners count.
    if (!f) return false;
    TopoMeshEdge const h = f->edge();
    p0 = h->origin()->point();
    p1 = h->next()->origin()->point();
    p2 = h->next()->next()->origin()->point();
    return true;
}

Point TopoMeshCoord::evaluate() const {
    Point p0, p1, p2;
    if (!cornerPoints(face, p0, p1, p2)) return {};
    return evaluateBase(p0, p1, p2);
}

bool TopoMeshCoord::setFromPoint(TopoMeshFace f, Point const& q) {
    Point p0, p1, p2;
    // The face is stored only after the weights were computed, so a failure leaves the whole
    // coordinate as it was.
    if (!cornerPoints(f, p0, p1, p2) || !setFromPointBase(p0, p1, p2, q)) return false;
    face = f;
    return true;
}

bool TopoMeshCoord::project(TopoMeshFace f, Point const& q) {
    Point p0, p1, p2;
    if (!cornerPoints(f, p0, p1, p2) || !projectBase(p0, p1, p2, q)) return false;
    face = f;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TopoMeshPoint

TopoMeshPoint::TopoMeshPoint(TopoMeshVertex v) {
    if (v) setVertex(v);
}

TopoMeshPoint::TopoMeshPoint(TopoMeshEdge e, double t, double tolerance) {
    if (!e) return;
    double const length = e->vector().length();
    // The parameter is turned into a length before comparing: on an edge of length 10 with
    // tolerance 0.5, t = 0.04 is 0.4 from the origin and becomes the vertex. With tolerance 0 even
    // t = 0 stays on the edge.
    if (tolerance > 0.0 && t * length <= tolerance)
        setVertex(e->origin());
    else if (tolerance > 0.0 && (1.0 - t) * length <= tolerance)
        setVertex(e->destination());
    else
        setEdge(e, t);
}

TopoMeshPoint::TopoMeshPoint(TopoMeshCoord const& c, double tolerance) {
    TopoMeshFace const f = c.face;
    if (!f) return;
    // A negative tolerance counts as 0, which here still snaps exact hits, because the comparisons
    // below use <=.
    tolerance = std::max(tolerance, 0.0);
    Point const q = c.evaluate();
    TopoMeshEdge sides[3];
    sides[0] = f->edge();
    sides[1] = sides[0]->next();
    sides[2] = sides[1]->next();

    int nearestCorner = -1;
    // Starting from the tolerance means that a corner farther away is never chosen. Corners are
    // tried before sides, since a point near a corner is near two sides as well.
    double bestCorner = tolerance;
    for (int k = 0; k < 3; ++k) {
        double const d = vxLinear::distance(q, sides[k]->origin()->point());
        if (d <= bestCorner) {
            bestCorner = d;
            nearestCorner = k;
        }
    }
    if (nearestCorner >= 0) {
        setVertex(sides[nearestCorner]->origin());
        return;
    }
    // Only the sides that are half-edges of the face (all three on a triangle).
    int nearestSide = -1;
    double bestSide = tolerance;
    double bestT = 0.0;
    for (int k = 0; k < 3; ++k) {
        TopoMeshEdge const s = sides[k];
        // On a quad a, b, c, d the third half-edge ends at d, not at a, so it is skipped; the line
        // c-a is no edge at all.
        if (s->destination() != sides[(k + 1) % 3]->origin()) continue;
        Point const a = s->origin()->point();
        Point const b = s->destination()->point();
        double const t = segmentParam(a, b, q);
        double const d = vxLinear::distance(q, vxLinear::lerp(a, b, t));
        if (d <= bestSide) {
            bestSide = d;
            nearestSide = k;
            bestT = t;
        }
    }
    if (nearestSide >= 0) {
        setEdge(sides[nearestSide], bestT);
        return;
    }
    m_kind = InFace;
    m_coord = c;
    m_position = q;
}

void TopoMeshPoint::setVertex(TopoMeshVertex v) {
    m_kind = AtVertex;
    m_vertex = v;
    m_edge = {};
    m_t = 0.0;
    m_position = v->point();
    // The reset matters because the search below writes just one weight.
    m_coord = TopoMeshCoord();
    // An isolated vertex has no face, so its coordinate stays without one.
    if (TopoMeshEdge const own = v->edge()) {
        TopoMeshFace const f = own->face();
        TopoMeshEdge h = f->edge();
        for (int k = 0; k < 3; ++k, h = h->next()) {
            if (h->origin() == v) {
                m_coord.face = f;
                m_coord.weights[k] = 1.0;
                break;
            }
        }
        // v is beyond the first three corners of a larger face. For the corner (0,1) of the square
        // (0,0), (1,0), (1,1), (0,1) the weights are 1, -1 and 1.
        if (!m_coord.face) m_coord.setFromPoint(f, m_position);
    }
}

void TopoMeshPoint::setEdge(TopoMeshEdge e, double t) {
    m_kind = OnEdge;
    m_vertex = {};
    m_edge = e;
    m_t = t;
    m_position = vxLinear::lerp(e->origin()->point(), e->destination()->point(), t);
    m_coord = TopoMeshCoord();
    TopoMeshFace const f = e->face();
    // Side k runs from corner k to corner k + 1, so the weights follow from t directly: t = 0.25
    // on side 2 gives 0.75 to corner 2 and 0.25 to corner 0.
    if (f->numVertices() == 3) {
        TopoMeshEdge h = f->edge();
        for (int k = 0; k < 3; ++k, h = h->next()) {
            if (h == e) {
                m_coord.face = f;
                m_coord.weights[k] = 1.0 - t;
                m_coord.weights[(k + 1) % 3] = t;
                break;
            }
        }
    } else {
        m_coord.setFromPoint(f, m_position);
    }
}

void TopoMeshPoint::getEdgeWeights(double& originWeight, double& destinationWeight) const {
    if (m_kind == OnEdge) {
        originWeight = 1.0 - m_t;
        destinationWeight = m_t;
    } else {
        // At a vertex both weights are 0 too, so a caller has to look at the kind first.
        originWeight = destinationWeight = 0.0;
    }
}

void TopoMeshPoint::facesAround(vx::vector<TopoMeshFace>& out) const {
    out.clear();
    switch (m_kind) {
    case AtVertex: {
        TopoMeshEdgeVertexIterator it(m_vertex);
        it.resetFirstEdge();
        for (; it.valid(); it.next()) out.push_back(it.get()->face());
        break;
    }
    case OnEdge:
        out.push_back(m_edge->face());
        // A boundary edge has just the one face.
        if (m_edge->twin()) out.push_back(m_edge->twin()->face());
        break;
    case InFace:
        out.push_back(m_coord.face);
        break;
    case Undefined:
        break;
    }
}

TopoMeshFace TopoMeshPoint::adjacent(TopoMeshPoint const& other) const {
    vx::vector<TopoMeshFace> mine, theirs;
    facesAround(mine);
    other.facesAround(theirs);
    // The first common face in this point's order wins. An undefined point has no faces and is
    // therefore adjacent to nothing.
    for (TopoMeshFace f : mine)
        if (std::find(theirs.begin(), theirs.end(), f) != theirs.end()) return f;
    return {};
}

bool TopoMeshPoint::equivalent(TopoMeshPoint const& o) const {
    // Points of different kinds never match, even at the same position, such as a vertex and t = 0
    // on an edge leaving it.
    if (m_kind != o.m_kind) return false;
    double const tol = vxLinear::epsilonTol;
    switch (m_kind) {
    case AtVertex:
        return m_vertex == o.m_vertex;
    case OnEdge:
        if (m_edge == o.m_edge) return std::fabs(m_t - o.m_t) <= tol;
        // The twin runs the other way, so t = 0.3 here matches 0.7 there. The tolerance applies to
        // the parameter, not to a length.
        if (m_edge->twin() == o.m_edge) return std::fabs(m_t - (1.0 - o.m_t)) <= tol;
        return false;
    case InFace:
        // Weights can be compared one by one only because the same face gives the same corner
        // order.
        return m_coord.face == o.m_coord.face && std::fabs(m_coord.weights[0] - o.m_coord.weights[0]) <= tol &&
               std::fabs(m_coord.weights[1] - o.m_coord.weights[1]) <= tol &&
               std::fabs(m_coord.weights[2] - o.m_coord.weights[2]) <= tol;
    case Undefined:
        return true;
    }
    return false;
}

bool TopoMeshPoint::onBoundary() const {
    switch (m_kind) {
    case AtVertex:
        return m_vertex->onBoundary();
    case OnEdge:
        return !m_edge->twin();
    default:
        return false;
    }
}

} // namespace vxGeom
