/*
 * Represents points on a half-edge mesh, either at a vertex or inside a triangle or quad face, and
 * inverts the bilinear map of a quad. A coordinate holds barycentric weights or a (u, v) pair, and
 * whether its quad face is set decides how it is read. A point takes its position from that
 * coordinate or from its vertex when it is built. The inverse map flattens the quad to two
 * dimensions, then solves a linear or quadratic equation for the parameters.
 */
#include "FeatureCurvePoints.h"

#include <cmath>

#include "MeshUtilities.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace cc {

// =============================================================================================
// TopoCoord

TopoCoord::TopoCoord() { init(); }

TopoCoord::TopoCoord(TopoMeshFace const& f, float a, float b, float c) {
    init();
    triCoord = vxGeom::TopoMeshCoord(f, double(a), double(b), double(c));
}

// Setting quadFace is what switches the other methods to (u, v); triCoord stays empty.
TopoCoord::TopoCoord(TopoMeshFace const& f, float u_, float v_) {
    init();
    quadFace = f;
    u = u_;
    v = v_;
}

void TopoCoord::init() {
    triCoord = vxGeom::TopoMeshCoord();
    quadFace = TopoMeshFace();
    u = 0.0f;
    v = 0.0f;
}

TopoMeshFace TopoCoord::face() const { return quadFace ? quadFace : triCoord.face; }

TopoMeshFace TopoCoord::face(int& corners) const {
    corners = quadFace ? 4 : 3;
    return face();
}

// The meaning follows the face kind: (u, v, 0) on a quad, the three weights on a triangle.
Vector TopoCoord::bc() const {
    if (quadFace) return Vector(double(u), double(v), 0.0);
    return Vector(triCoord.weights[0], triCoord.weights[1], triCoord.weights[2]);
}

// On a quad, edge 2 runs from corner 3's opposite end back to corner 3, hence the minus sign: a
// and b both move in the direction of growing u, and v blends between them. At u = v = 1 this
// gives corner 2.
Point TopoCoord::evaluate() const {
    if (!quadFace) return triCoord.evaluate();
    Point const p0 = quadFaceVertex(quadFace, 0)->point();
    Point const p3 = quadFaceVertex(quadFace, 3)->point();
    Vector const e0 = quadFaceEdge(quadFace, 0)->vector();
    Vector const e2 = quadFaceEdge(quadFace, 2)->vector();
    double const du = double(u);
    double const dv = double(v);
    Point const a = p0 + e0 * du;
    Point const b = p3 + (-e2) * du;
    return a + (b - a) * dv;
}

// Edge k is open when it has no twin. On a quad, edges 0 to 3 lie at v = 0, u = 1, v = 1 and u =
// 0; on a triangle, edges 0, 1 and 2 lie where weights 2, 0 and 1 vanish.
bool TopoCoord::isOnBoundary() const {
    constexpr double kTol = 1e-5;
    if (quadFace) {
        auto open = [&](int k) { return !quadFaceEdge(quadFace, k)->twin(); };
        return (open(0) && std::fabs(double(v)) < kTol) || (open(1) && std::fabs(double(u - 1.0f)) < kTol) ||
               (open(2) && std::fabs(double(v - 1.0f)) < kTol) || (open(3) && std::fabs(double(u)) < kTol);
    }
    TopoMeshFace const f = triCoord.face;
    if (!f) return false;
    auto open = [&](int k) { return !triFaceEdge(f, k)->twin(); };
    double const* w = triCoord.weights;
    return (open(0) && std::fabs(w[2]) < kTol) || (open(1) && std::fabs(w[0]) < kTol) ||
           (open(2) && std::fabs(w[1]) < kTol);
}

// =============================================================================================
// TopoPoint

TopoPoint::TopoPoint() { init(); }

// The position is evaluated once, here, so it does not follow later moves of the face's vertices.
TopoPoint::TopoPoint(TopoMeshFace const& f, float a, float b, float c, Type t) {
    init();
    m_coord = TopoCoord(f, a, b, c);
    m_type = t;
    m_position = m_coord.evaluate();
}

TopoPoint::TopoPoint(TopoMeshFace const& f, float u, float v, Type t) {
    init();
    m_coord = TopoCoord(f, u, v);
    m_type = t;
    m_position = m_coord.evaluate();
}

// The coordinate stays empty, so it has no face; a null vertex leaves the default position.
TopoPoint::TopoPoint(TopoMeshVertex v) {
    init();
    m_vertex = v;
    m_type = ptVertex;
    if (v) m_position = v->point();
}

void TopoPoint::init() {
    initFacePoint();
    initVertexPoint();
    initOriginInfo();
}

void TopoPoint::initFacePoint() {
    m_coord = TopoCoord();
    m_type = ptUndefined;
    m_position = Point();
}

// Type and position are shared with the face form, so this also resets them on a face point.
void TopoPoint::initVertexPoint() {
    m_vertex = TopoMeshVertex();
    m_type = ptUndefined;
    m_position = Point();
}

// Face -1 marks an unset origin; getOriginInfo returns these values without any other sign.
void TopoPoint::initOriginInfo() {
    m_originFace = -1;
    m_originU = 999.0f;
    m_originV = 999.0f;
}

void TopoPoint::setOriginInfo(int face, float u, float v) {
    m_originFace = face;
    m_originU = u;
    m_originV = v;
}

void TopoPoint::getOriginInfo(int& face, float& u, float& v) const {
    face = m_originFace;
    u = m_originU;
    v = m_originV;
}

// =============================================================================================
// Building points

TopoPoint* makeQuadTopoPoint(TopoMeshFace f, float u, float v) {
    // A parameter pair at a corner becomes a vertex point, so it carries the mesh vertex rather
    // than a face coordinate. The caller receives the newly allocated object.
    if (TopoMeshVertex const corner = quadCornerVertex(f, u, v)) return new TopoPoint(corner);
    return new TopoPoint(f, u, v, TopoPoint::ptFace);
}

TopoPoint* makeTriTopoPoint(TopoMeshFace f, float a, float b, float c) {
    if (TopoMeshVertex const corner = triCornerVertex(f, a, b, c)) return new TopoPoint(corner);
    return new TopoPoint(f, a, b, c, TopoPoint::ptFace);
}

// =============================================================================================
// Inverse bilinear map

namespace {

struct Flat {
    double x = 0.0, y = 0.0;
};

// Solves c + u d + v e + u v g = 0 (both components) for (u, v); the division that gives v is by
// e.x, so the caller puts the larger first component in e.
void solveBilinear(Flat const& c, Flat const& d, Flat const& e, Flat const& g, float& u, float& v) {
    float const cx = float(c.x), cy = float(c.y), dx = float(d.x), dy = float(d.y);
    float const ex = float(e.x), ey = float(e.y), gx = float(g.x), gy = float(g.y);
    // With g zero the ratio is infinite, which selects the linear branch.
    float const r = (std::fabs(dx) + std::fabs(dy) + std::fabs(ex) + std::fabs(ey)) / (std::fabs(gx) + std::fabs(gy));
    if (r > 1000.0f) {
        // A parallelogram up to float precision: the linear system, in double.
        double const uu = (e.x * c.y - c.x * e.y) / (d.x * e.y - e.x * d.y);
        double const vv = -(uu * d.x + c.x) / e.x;
        u = float(uu);
        v = float(vv);
        return;
    }
    // Eliminating v from the two components leaves k2 u² + k1 u + k0 = 0.
    float const k0 = ex * cy - cx * ey;
    float const k1 = dy * ex - dx * ey + gx * cy - gy * cx;
    float const k2 = gx * dy - gy * dx;
    float uu;
    if (std::fabs(k2) > std::fabs(k0) * 1e-5f) {
        float disc = k1 * k1 - 4.0f * k2 * k0;
        // A slightly negative discriminant would make the square root NaN; zero gives the double
        // root instead.
        if (disc < 0.0f) disc = 0.0f;
        float const s = std::sqrt(disc);
        float const r1 = (s - k1) / (2.0f * k2);
        float const r2 = (-k1 - s) / (2.0f * k2);
        // Keeps the root nearer the middle of the unit range: of -0.2 and 0.9, it takes 0.9.
        uu = std::fabs(r1 - 0.5f) < std::fabs(r2 - 0.5f) ? r1 : r2;
    } else {
        uu = -k0 / k1;
    }
    u = uu;
    v = -(cx + uu * dx) / (ex + uu * gx);
}

} // namespace

// Corners are named by their (u, v), not listed around the loop. Dotting with the two diagonals
// drops the offset normal to them and leaves the parameters of a planar quad unchanged. The result
// is not clamped, so a point outside the quad can give values outside 0 to 1.
Vector quadInverseBilinear(Point const& c00, Point const& c10, Point const& c01, Point const& c11, Point const& q) {
    Vector const a = c11 - c00;
    Vector const b = c01 - c10;
    auto flat = [&](Point const& p) {
        Vector const pv = p.asVector();
        return Flat{vxLinear::dot(pv, a), vxLinear::dot(pv, b)};
    };
    Flat const p00 = flat(c00), p10 = flat(c10), p01 = flat(c01), p11 = flat(c11), pq = flat(q);
    Flat const c{p00.x - pq.x, p00.y - pq.y};
    Flat const d{p10.x - p00.x, p10.y - p00.y};
    Flat const e{p01.x - p00.x, p01.y - p00.y};
    Flat const g{p00.x - p10.x - p01.x + p11.x, p00.y - p10.y - p01.y + p11.y};

    float u = 0.0f, v = 0.0f;
    if (std::fabs(float(e.x)) > std::fabs(float(d.x))) {
        solveBilinear(c, d, e, g, u, v);
    } else {
        // Exchanging d and e exchanges the unknowns, so the results are swapped back. For the unit
        // square and q = (0.25, 0.5), both first components are 1, this branch runs, and the
        // solver's (0.5, 0.25) becomes u = 0.25, v = 0.5.
        float swappedU = 0.0f, swappedV = 0.0f;
        solveBilinear(c, e, d, g, swappedU, swappedV);
        u = swappedV;
        v = swappedU;
    }
    return Vector(double(u), double(v), 0.0);
}

} // namespace cc
