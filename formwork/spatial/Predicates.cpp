/*
 * Tests whether points, segments, circles, planes, triangles and spheres meet, and constructs the
 * points where they do. The plane against triangle test sorts its cases by the signs of three
 * distances, the triangle against triangle test turns both triangles into spans on one shared line
 * and overlaps them, and the sphere test compares a distance taken from the closest point search.
 * Points and weights come back through reference or pointer arguments, which a failing test can
 * leave unwritten, so callers look at the return value first.
 */
#include "formwork/spatial/Predicates.h"

#include <algorithm>
#include <cmath>

#include "formwork/spatial/RayTriangle.h"

namespace vxGeom {

using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Point2Flt;
using vxLinear::PointFlt;
using vxLinear::Vector;

namespace {

// The frustum's faces as triangles over its corner indices, two per face, in test order.
constexpr int kFrustumTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}, {0, 5, 1}, {3, 7, 4}, {3, 4, 0},
                                          {2, 1, 5}, {2, 5, 6}, {3, 7, 6}, {3, 6, 2}, {6, 7, 4}, {6, 4, 5}};

Point widen(PointFlt const& p) { return Point(double(p.x), double(p.y), double(p.z)); }

int signOf(double f) { return f > 0.0 ? 1 : (f < 0.0 ? -1 : 0); }

// Closest point of the segment a-b to p (a for a segment without length).
Point closestOnSegment(Point const& p, Point const& a, Point const& b) {
    Vector const d = b - a;
    double const l2 = d.length2();
    if (!(l2 > 0.0)) return a;
    // The foot of p in units of the segment: a = (0, 0, 0), b = (4, 0, 0) and p = (1, 2, 0) give 4
    // / 16 = 0.25.
    double t = vxLinear::dot(p - a, d) / l2;
    if (t <= 0.0) return a;
    if (t >= 1.0) return b;
    return a + d * t;
}

// The segments pair (f_a, f_b) straddles zero: one strictly on one side, the other on or across.
bool straddles(double fa, double fb) {
    double const lo = std::min(fa, fb), hi = std::max(fa, fb);
    return (lo < 0.0 && 0.0 <= hi) || (lo <= 0.0 && 0.0 < hi);
}

// The span of a triangle on the line where the planes meet: pr are the corners' positions along
// the line, f their distances to the other triangle's plane.
vxLinear::Range1d lineSpan(double const pr[3], double const f[3]) {
    int lone;
    if (straddles(f[0], f[1]))
        lone = straddles(f[0], f[2]) ? 0 : 1;
    else
        lone = straddles(f[0], f[2]) ? 2 : 0;
    // Interpolates to the position where f reaches 0. With pr = (0, 4, 8) and f = (-1, 3, 1) the
    // lone corner is 0, at(0, 2) = 8 * -1 / -2 = 4 and at(0, 1) = 4 * -1 / -4 = 1, so the ends
    // come in no fixed order.
    auto at = [&](int i, int j) { return pr[i] + (pr[j] - pr[i]) * f[i] / (f[i] - f[j]); };
    double a = 0.0, b = 0.0;
    switch (lone) {
    case 0: a = at(0, 2); b = at(0, 1); break;
    case 1: a = at(1, 0); b = at(1, 2); break;
    default: a = at(1, 2); b = at(0, 2); break;
    }
    // A NaN end (a side lying in the other plane) leaves an empty span.
    return vxLinear::Range1d::spanning(a, b);
}

} // namespace

// ---------------------------------------------------------------------------------------------
bool pointFrustumIntersect(Point const& p, Frustum const& frustum) {
    vxLinear::Plane const* planes = frustum.getPlanes();
    for (int i = 0; i < 6; ++i)
        if (vxLinear::isAbove(p, planes[i], vxLinear::epsilonTol)) return false;
    return true;
}

bool lineFrustumIntersect(PointFlt const& a, PointFlt const& b, Frustum const& frustum, PointFlt& hit) {
    Point const pa = widen(a), pb = widen(b);
    vxLinear::Plane const* planes = frustum.getPlanes();
    // The flags can only be cleared, so they mean inside only after all six planes have been seen.
    bool aInside = true, bInside = true;
    for (int i = 0; i < 6; ++i) {
        bool const aOut = vxLinear::isAbove(pa, planes[i], vxLinear::epsilonTol);
        bool const bOut = vxLinear::isAbove(pb, planes[i], vxLinear::epsilonTol);
        if (aOut && bOut) return false;
        if (aOut) aInside = false;
        if (bOut) bInside = false;
    }
    if (aInside || bInside) {
        hit = a;
        return true;
    }

    // Both ends are outside, but no single plane excludes both, so the segment may cut through the
    // frustum or pass by a corner. Coinciding ends never get this far, since they pass or fail
    // each plane together, which keeps a zero vector away from the normalisation.
    Vector dir = pb - pa;
    double const length = dir.normalize();
    double const d[3] = {dir.x, dir.y, dir.z};
    float const origin[3] = {a.x, a.y, a.z};
    // The order of the table, not the distance along the segment, decides which crossing is
    // reported.
    for (auto const& tri : kFrustumTriangles) {
        float corner[3][3];
        for (int k = 0; k < 3; ++k) {
            Point const& c = frustum.corners[tri[k]];
            corner[k][0] = float(c.x);
            corner[k][1] = float(c.y);
            corner[k][2] = float(c.z);
        }
        double t = 0.0, u = 0.0, v = 0.0;
        // dir has unit length, so t is a distance and b lies at t = length.
        if (intersectRayTriangle(d, origin, corner[0], corner[1], corner[2], t, u, v) && t >= 0.0 && t <= length) {
            Point const q = pa + dir * t;
            hit = PointFlt(float(q.x), float(q.y), float(q.z));
            return true;
        }
    }
    return false;
}

bool lineFrustumIntersect(PointFlt const& a, PointFlt const& b, Frustum const& frustum) {
    PointFlt hit;
    return lineFrustumIntersect(a, b, frustum, hit);
}

// ---------------------------------------------------------------------------------------------
int circlePlaneIntersect(vxLinear::Plane const& circlePlane, double radius, vxLinear::Plane const& plane,
                         Point* const points) {
    std::optional<vxLinear::Line> line = vxLinear::intersect(circlePlane, plane);
    if (!line) return 0;
    Point const& centre = circlePlane.point;
    Point const m = vxLinear::project(centre, *line);
    double const h2 = vxLinear::distance2(centre, m);
    double const rest = radius * radius - h2;
    if (rest < 0.0) return 0;
    double const s = std::sqrt(rest);
    // Both entries are written even when the result is 1, so the array needs room for two points.
    points[0] = m + line->direction * s;
    points[1] = m - line->direction * s;
    return vxLinear::equivalent(points[0], points[1], vxLinear::epsilonTol) ? 1 : 2;
}

// ---------------------------------------------------------------------------------------------
int intersect(double const* const plane, Point const& p0, Point const& p1, Point const& p2, double tolerance,
              Point& q0, double& t0, int (&e0)[2], Point& q1, double& t1, int (&e1)[2]) {
    Point const* p[3] = {&p0, &p1, &p2};
    double f[3];
    int s[3];
    for (int k = 0; k < 3; ++k) {
        f[k] = plane[0] * p[k]->x + plane[1] * p[k]->y + plane[2] * p[k]->z + plane[3];
        // Snapping to exactly 0 makes the signs, the choice of case and the interpolation agree on
        // which corners are on the plane.
        if (std::fabs(f[k]) < tolerance) f[k] = 0.0;
        s[k] = signOf(f[k]);
    }
    int const sum = s[0] + s[1] + s[2];
    int const onPlane = (s[0] == 0) + (s[1] == 0) + (s[2] == 0);

    // The crossing on the side from corner i to corner j.
    auto crossing = [&](int i, int j, Point& q, double& t, int (&e)[2]) {
        // Used only between corners of opposite sign, so the divisor cannot be 0. Distances 2 at i
        // and -1 at j give t = 2 / 3, two thirds of the way from i to j.
        t = f[i] / (f[i] - f[j]);
        q = (1.0 - t) * *p[i] + t * *p[j];
        e[0] = j;
        e[1] = i;
    };
    // With t = 1 and both indices k, the mix (1 - t) * v[e[1]] + t * v[e[0]] yields the corner's
    // own value, so callers can interpolate attributes without a special case.
    auto corner = [&](int k, Point& q, double& t, int (&e)[2]) {
        q = *p[k];
        t = 1.0;
        e[0] = k;
        e[1] = k;
    };

    // Sums of 3 and 2 in magnitude each belong to one pattern of signs. Smaller sums are
    // ambiguous, as (1, 0, 0) and (1, 1, -1) both give 1, so the count of zeros decides the rest.
    if (std::abs(sum) == 3) return 0;
    if (std::abs(sum) == 2) {
        // One corner on the plane, the other two on one side.
        int const k = s[0] == 0 ? 0 : (s[1] == 0 ? 1 : 2);
        corner(k, q0, t0, e0);
        return 1;
    }
    if (onPlane == 3) return 3;
    if (onPlane == 2) {
        // One corner off the plane: the other two are the segment.
        if (s[0] != 0) {
            corner(1, q0, t0, e0);
            corner(2, q1, t1, e1);
        } else {
            corner(0, q0, t0, e0);
            if (s[1] == 0)
                corner(1, q1, t1, e1);
            else
                corner(2, q1, t1, e1);
        }
        return 2;
    }
    if (onPlane == 1) {
        // One corner on the plane, the other two on opposite sides.
        int const k = s[0] == 0 ? 0 : (s[1] == 0 ? 1 : 2);
        corner(k, q0, t0, e0);
        if (k == 0)
            crossing(1, 2, q1, t1, e1);
        else if (k == 2)
            crossing(0, 1, q1, t1, e1);
        else
            crossing(2, 0, q1, t1, e1);
        return 2;
    }
    // No corner on the plane; one corner alone on its side (the sign that occurs once).
    int lone;
    if (s[0] == s[1])
        lone = 2;
    else if (s[0] == s[2])
        lone = 1;
    else
        lone = 0;
    // The crossings lie on the two sides that meet at the lone corner, q0 on the side leading into
    // it in cyclic order and q1 on the side leading out. p holds addresses, so q0 must not be the
    // same object as a corner, or writing it would change the input of q1.
    if (lone == 2) {
        crossing(1, 2, q0, t0, e0);
        crossing(2, 0, q1, t1, e1);
    } else if (lone == 0) {
        crossing(2, 0, q0, t0, e0);
        crossing(0, 1, q1, t1, e1);
    } else {
        crossing(0, 1, q0, t0, e0);
        crossing(1, 2, q1, t1, e1);
    }
    return 2;
}

int intersect(double const* const plane, Point const& p0, Point const& p1, Point const& p2, double tolerance, Point& q0,
              Point& q1) {
    double t0 = 0.0, t1 = 0.0;
    int e0[2] = {0, 0}, e1[2] = {0, 0};
    return intersect(plane, p0, p1, p2, tolerance, q0, t0, e0, q1, t1, e1);
}

// ---------------------------------------------------------------------------------------------
Normal triNormal(Point const& a, Point const& b, Point const& c) {
    Normal n(vxLinear::cross(b - a, c - a));
    if (!n.isValid()) return Normal(0.0, 0.0, 1.0);
    return n;
}

// ---------------------------------------------------------------------------------------------
bool isPointInTriangleInclusive(Point const& p, Point const& a, Point const& b, Point const& c,
                                Vector const& areaVector) {
    // This length scales the edge tolerance, so areaVector must be the half cross product and not
    // a unit normal.
    double const area = areaVector.length();
    Normal const unitArea(areaVector);
    Vector const sub[3] = {0.5 * vxLinear::cross(b - p, c - p), 0.5 * vxLinear::cross(c - p, a - p),
                           0.5 * vxLinear::cross(a - p, b - p)};
    // A sub-triangle facing the wrong way is forgiven when its area is tiny against the whole. For
    // a right triangle with legs of 1, a point 1e-6 outside a leg has a ratio of 1e-6 and counts
    // as inside; at 1e-4 it does not.
    for (Vector const& n : sub) {
        bool const sameWay = vxLinear::dot(Normal(n), unitArea) > 0.0;
        if (sameWay) continue;
        // A triangle without area makes the ratio NaN or infinite: not inside.
        if (!(n.length() / area < 1e-5)) return false;
    }
    return true;
}

bool isPointInTriangleInclusive(Point const& p, Point const& a, Point const& b, Point const& c) {
    return isPointInTriangleInclusive(p, a, b, c, 0.5 * vxLinear::cross(b - a, c - a));
}

bool isPointInTriangleInclusive(Point2Flt const& p, Point2Flt const& a, Point2Flt const& b, Point2Flt const& c,
                                float& u, float& v) {
    vxLinear::Vector2Flt const d = p - a, e1 = b - a, e2 = c - a;
    // The general path ends in a division by e1.x, so a vertical e1 needs its own: there d.x = u *
    // e2.x gives u directly and the y row gives v.
    if (e1.x == 0.0f) {
        if (e2.x == 0.0f) return false;
        u = d.x / e2.x;
        if (u < 0.0f || u > 1.0f) return false;
        if (e1.y == 0.0f) return false;
        v = (d.y - u * e2.y) / e1.y;
    } else {
        float const det = e2.y * e1.x - e1.y * e2.x;
        if (det == 0.0f) return false;
        // With a = (0, 0), b = (4, 0), c = (0, 4) and p = (1, 2), det is 16, u = 8 / 16 = 0.5 and
        // v = 1 / 4 = 0.25, so the point is inside.
        u = (d.y * e1.x - d.x * e1.y) / det;
        if (u < 0.0f || u > 1.0f) return false;
        v = (d.x - u * e2.x) / e1.x;
    }
    return v >= 0.0f && u + v <= 1.0f;
}

// Finishes the solve before judging the range, so u and v are written on each path and hold the
// weights even for a point outside.
bool isPointInTriangleDefinitive(Point2Flt const& p, Point2Flt const& a, Point2Flt const& b, Point2Flt const& c,
                                 float& u, float& v) {
    float const tol = vxLinear::epsilonTolFlt;
    vxLinear::Vector2Flt const d = p - a, e1 = b - a, e2 = c - a;
    if (std::fabs(e1.x) < tol) {
        if (std::fabs(e2.x) < tol || std::fabs(e1.y) < tol) {
            u = v = 0.33333334f;
            return false;
        }
        u = d.x / e2.x;
        v = (d.y - u * e2.y) / e1.y;
    } else {
        float const det = e2.y * e1.x - e1.y * e2.x;
        if (std::fabs(det) < tol) {
            u = v = 0.33333334f;
            return false;
        }
        u = (d.y * e1.x - d.x * e1.y) / det;
        v = (d.x - u * e2.x) / e1.x;
    }
    return u >= 0.0f && u <= 1.0f && v >= 0.0f && u + v <= 1.0f;
}

// ---------------------------------------------------------------------------------------------
bool intersect(Point const& p0, Point const& p1, Point const& p2, Point const& q0, Point const& q1, Point const& q2,
               Point& s0, Point& s1) {
    Normal const n1 = triNormal(p0, p1, p2);
    Normal const n2 = triNormal(q0, q1, q2);
    if (vxLinear::equivalent(n1, n2, vxLinear::epsilonTol)) return false;

    vxLinear::Plane const plane1(p0, n1);
    vxLinear::Plane const plane2(q0, n2);

    Point const* const p[3] = {&p0, &p1, &p2};
    Point const* const q[3] = {&q0, &q1, &q2};
    double fp[3], fq[3];
    for (int k = 0; k < 3; ++k) {
        fp[k] = plane2.signedDistance(*p[k]);
        fq[k] = plane1.signedDistance(*q[k]);
    }
    auto oneSide = [](double const f[3]) {
        return (f[0] > 0.0 && f[1] > 0.0 && f[2] > 0.0) || (f[0] < 0.0 && f[1] < 0.0 && f[2] < 0.0);
    };
    if (oneSide(fp) || oneSide(fq)) return false;

    std::optional<vxLinear::Line> meet = vxLinear::intersect(plane1, plane2);
    // Planes facing opposite ways pass the comparison of normals above, so parallel ones can still
    // arrive here without a common line.
    if (!meet) return false;
    vxLinear::ParamLine const line(*meet);

    double prp[3], prq[3];
    for (int k = 0; k < 3; ++k) {
        // Positions along the shared line make the triangles comparable as intervals. They match
        // the parameter given to eval below only while the direction has unit length.
        prp[k] = vxLinear::dot(*p[k] - line.origin, line.direction);
        prq[k] = vxLinear::dot(*q[k] - line.origin, line.direction);
    }
    vxLinear::Range1d const common =
        vxLinear::intersect(lineSpan(prp, fp), lineSpan(prq, fq), vxLinear::epsilonTol);
    if (common.size() == 0.0) return false;
    s0 = line.eval(common.lower());
    s1 = line.eval(common.upper());
    return true;
}

// ---------------------------------------------------------------------------------------------
Point closestPointOnTriangle(Point const& p, Point const& a, Point const& b, Point const& c) {
    Vector const ab = b - a, ac = c - a;
    double const n2 = vxLinear::cross(ab, ac).length2();
    // n2 is |ab|^2 |ac|^2 times the squared sine of the angle at a, so the test asks for a sine
    // above about 1e-15 at any scale. The negated form also sends sides without length and NaN
    // here.
    if (!(n2 > 1e-30 * ab.length2() * ac.length2())) {
        // No area: the nearest of the three sides (some of which may be points).
        Point best = closestOnSegment(p, a, b);
        double bestD2 = vxLinear::distance2(p, best);
        for (Point const& q : {closestOnSegment(p, b, c), closestOnSegment(p, c, a)}) {
            double const d2 = vxLinear::distance2(p, q);
            if (d2 < bestD2) {
                bestD2 = d2;
                best = q;
            }
        }
        return best;
    }

    // Voronoi regions of the corners, then of the sides, then the inside.
    Vector const ap = p - a;
    double const d1 = vxLinear::dot(ab, ap), d2 = vxLinear::dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return a;

    Vector const bp = p - b;
    double const d3 = vxLinear::dot(ab, bp), d4 = vxLinear::dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return b;

    double const vc = d1 * d4 - d3 * d2;
    // d1 - d3 equals |ab|^2, which is not 0 after the area test, so the quotient is the foot's
    // place along the side: d1 = 4 and d3 = -12 give a quarter. The other two sides work alike.
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + ab * (d1 / (d1 - d3));

    Vector const cp = p - c;
    double const d5 = vxLinear::dot(ab, cp), d6 = vxLinear::dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return c;

    double const vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + ac * (d2 / (d2 - d6));

    double const va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));

    // The sum of the weights is the squared length of cross(ab, ac). For a = (0, 0, 0), b = (4, 0,
    // 0), c = (0, 4, 0) and p = (1, 1, 5), va = 128, vb = 64 and vc = 64 add up to 256, which
    // gives (1, 1, 0).
    double const denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

bool sphereTriIntersect(Sphere const& sphere, Point const& p0, Point const& p1, Point const& p2) {
    double const r = sphere.radius;
    // Needed before squaring: a radius of -2 would otherwise compare as 4.
    if (!(r > 0.0)) return false;
    Point const q = closestPointOnTriangle(sphere.center, p0, p1, p2);
    return vxLinear::distance2(sphere.center, q) < r * r;
}

} // namespace vxGeom
