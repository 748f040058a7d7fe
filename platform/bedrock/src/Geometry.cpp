/*
 * Answers projection, distance and intersection questions for points, lines, planes, segments and
 * axis-aligned ranges. Infinite lines are solved in closed form after a parallelism test. The two
 * planar segment queries first deal with degenerate and collinear input, then solve for a proper
 * crossing, and finally fall back to comparing end point distances. Their results are parameters
 * along the first argument's direction, and their outputs are written only when they return true.
 * Range intersection works one axis at a time.
 */
#include "bedrock/Geometry.h"

#include <algorithm>

namespace vxLinear {

namespace {

double clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// Parameter of the foot of p on a + t (b - a), not clamped; 0 for a zero-length segment.
double segmentParam(Point2 const& p, Point2 const& a, Vector2 const& d) {
    double l2 = d.length2();
    return l2 > 0.0 ? dot(p - a, d) / l2 : 0.0;
}

} // namespace

// Crossing with the axis of v's smallest component keeps the result well away from zero: its
// length is at least about 0.8 times that of v. It is not normalized, and a zero v gives a zero
// vector. For example, (0, 0, 5) gives (0, 5, 0).
Vector orthogonalVector(Vector const& v) {
    double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    Vector axis;
    if (ax <= ay && ax <= az)
        axis = Vector(1.0, 0.0, 0.0);
    else if (ay <= az)
        axis = Vector(0.0, 1.0, 0.0);
    else
        axis = Vector(0.0, 0.0, 1.0);
    return cross(v, axis);
}

// ---------------------------------------------------------------------------------------------
Plane::Plane(double a, double b, double c, double dd) {
    double l = std::sqrt(a * a + b * b + c * c);
    normal = Normal(a, b, c);
    // The offset is divided by the same length as the normal so both describe one plane: 2z - 6 =
    // 0 becomes d = -3 with point (0, 0, 3). Without a usable length, dd is kept unscaled.
    if (l > 0.0 && std::isfinite(l)) {
        d = dd / l;
        // Nearest point to the origin: -d * n.
        point = Point(-d * normal.x, -d * normal.y, -d * normal.z);
    } else {
        d = dd;
        point = Point();
    }
}

// ---------------------------------------------------------------------------------------------
Point project(Point const& p, Line const& line) {
    // There is no division by the squared length, so the line's direction must be a unit vector.
    return line.origin + line.direction * dot(p - line.origin, line.direction);
}

Point project(Point const& p, ParamLine const& line) { return line.eval(projectParam(p, line)); }

// The parameter counts in multiples of the direction, which need not be a unit vector. A zero
// direction gives 0, the line's origin.
double projectParam(Point const& p, ParamLine const& line) {
    double w2 = line.direction.length2();
    return w2 > 0.0 ? dot(p - line.origin, line.direction) / w2 : 0.0;
}

double projectParam(Point const& p, Line const& line) { return dot(p - line.origin, line.direction); }

std::optional<Line> intersect(Plane const& a, Plane const& b, double tol) {
    if (!a.normal.isValid() || !b.normal.isValid()) return std::nullopt;
    Vector n1 = a.normal.asVector(), n2 = b.normal.asVector();
    Vector u = cross(n1, n2);
    double u2 = u.length2();
    // For unit normals u2 is the squared sine of the angle between the planes, so tol is a squared
    // sine too. The separate zero test protects the division below even when tol is negative.
    if (!(u2 > tol) || u2 == 0.0) return std::nullopt;
    // Relative to a's point, a's plane is n1 . x = 0 and b's plane is n2 . x = h. The point
    // h (u x n1) / |u|^2 lies on both and is perpendicular to u, so it is the line's point nearest
    // a's point.
    double h = dot(n2, b.point - a.point);
    Point origin = a.point + cross(u, n1) * (h / u2);
    return Line(origin, u);
}

bool closestPoints(ParamLine const& a, ParamLine const& b, double& sa, double& sb) {
    Vector const& u = a.direction;
    Vector const& v = b.direction;
    double uu = dot(u, u), uv = dot(u, v), vv = dot(v, v);
    // This is the determinant of the two equations that make the connecting vector perpendicular
    // to both directions. Only an exact zero is refused here, so nearly parallel lines can give
    // huge parameters; callers wanting a margin test the angle first.
    double denom = uu * vv - uv * uv;
    if (!(uu > 0.0) || !(vv > 0.0) || denom == 0.0) return false;
    Vector w0 = a.origin - b.origin;
    double du = dot(u, w0), dv = dot(v, w0);
    sa = (uv * dv - vv * du) / denom;
    sb = (uu * dv - uv * du) / denom;
    return true;
}

std::optional<Point> intersect(ParamLine const& a, ParamLine const& b, double tol) {
    double la = a.direction.length(), lb = b.direction.length();
    if (!(la > 0.0) || !(lb > 0.0)) return std::nullopt;
    // Unit directions make the test independent of how long the direction vectors are. The same
    // tol then bounds the squared gap between the lines, so 1e-6 means a sine of 1e-3 and a gap of
    // 1e-3.
    double sin2 = cross(a.direction / la, b.direction / lb).length2();
    if (!(sin2 > tol)) return std::nullopt;
    double sa = 0.0, sb = 0.0;
    if (!closestPoints(a, b, sa, sb)) return std::nullopt;
    Point pa = a.eval(sa), pb = b.eval(sb);
    if ((pa - pb).length2() > tol) return std::nullopt;
    // Lines that narrowly miss each other meet halfway across the gap.
    return lerp(pa, pb, 0.5);
}

std::optional<Point> intersect(Line const& a, Line const& b, double tol) {
    return intersect(ParamLine(a), ParamLine(b), tol);
}

// ---------------------------------------------------------------------------------------------
double distanceToSegment(Point2 const& p, Point2 const& a, Point2 const& b) {
    Vector2 d = b - a;
    // Clamping turns a foot outside the segment into its nearer end: for (5, 3) and the segment
    // (0, 0) to (4, 0), 1.25 becomes 1. A zero-length segment gives the distance to a.
    double t = clamp01(segmentParam(p, a, d));
    return distance(p, a + d * t);
}

double distanceToSegment(Point const& p, Point const& a, Point const& b) {
    ParamLine l(a, b - a);
    return distance(p, l.eval(clamp01(projectParam(p, l))));
}

bool doLineSegmentsIntersect(Point2 const& p0, Point2 const& p1, Point2 const& a, Point2 const& b, double& t, Point2& q,
                             bool& single, double tol) {
    // Also turns a NaN tolerance into 0.
    if (!(tol > 0.0)) tol = 0.0;
    Vector2 const d1 = p1 - p0, d2 = b - a;
    double const l1 = d1.length(), l2 = d2.length();
    auto finish = [&](double tt, bool isSingle) {
        t = clamp01(tt);
        q = t == 1.0 ? p1 : p0 + d1 * t; // the end points exactly at t = 0 and t = 1
        single = isSingle;
        return true;
    };

    // End points near the other segment: the fallback for touching and for short segments.
    auto endPointMeeting = [&]() {
        double dist[4] = {distanceToSegment(p0, a, b), distanceToSegment(p1, a, b), distanceToSegment(a, p0, p1),
                          distanceToSegment(b, p0, p1)};
        int best = 0;
        // Strict comparison makes ties go to the earliest entry, so the ends of p0-p1 win over a
        // and b.
        for (int i = 1; i < 4; ++i)
            if (dist[i] < dist[best]) best = i;
        if (!(dist[best] <= tol)) return false;
        switch (best) {
        case 0: return finish(0.0, true);
        case 1: return finish(1.0, true);
        case 2: return finish(segmentParam(a, p0, d1), true);
        default: return finish(segmentParam(b, p0, d1), true);
        }
    };

    // Such short segments have no reliable direction, and the code below divides by a length.
    if (l1 <= tol || l2 <= tol) return endPointMeeting();

    // Collinear within tol: both ends of the shorter segment near the longer segment's line.
    bool firstLonger = l1 >= l2;
    // The longer segment serves as the reference line because extending a short one's direction
    // would magnify its error.
    Point2 const& r0 = firstLonger ? p0 : a;
    Vector2 const ur = (firstLonger ? d1 : d2) / (firstLonger ? l1 : l2);
    Point2 const& s0 = firstLonger ? a : p0;
    Point2 const& s1 = firstLonger ? b : p1;
    if (std::fabs(cross(ur, s0 - r0)) <= tol && std::fabs(cross(ur, s1 - r0)) <= tol) {
        double c0 = dot(p0 - r0, ur), c1 = dot(p1 - r0, ur);
        double ca = dot(a - r0, ur), cb = dot(b - r0, ur);
        // The overlap in distances along the reference line. For (0, 0) to (10, 0) against (12, 0)
        // to (4, 0), lo is 4 and hi is 10, so t is 0.4 and single is false.
        double lo = std::max(std::min(c0, c1), std::min(ca, cb));
        double hi = std::min(std::max(c0, c1), std::max(ca, cb));
        if (hi < lo - tol) return false;
        // Parameters on p0-p1 of points of the reference line, by projection (p0-p1 is longer than
        // tol, so this is defined even when it stands steeply on the line).
        auto paramAt = [&](double c) { return segmentParam(r0 + ur * c, p0, d1); };
        if (hi - lo <= tol) return finish(paramAt(0.5 * (lo + hi)), true);
        // The reference line may run against p0-p1, so the smaller parameter is the point met
        // first from p0.
        return finish(std::min(paramAt(lo), paramAt(hi)), false);
    }

    double denom = cross(d1, d2);
    if (denom != 0.0) {
        Vector2 r = a - p0;
        // Solves p0 + tt d1 = a + uu d2. For (0, 0) to (4, 0) and (1, -1) to (1, 3), denom is 16
        // and both parameters are 0.25.
        double tt = cross(r, d2) / denom;
        double uu = cross(r, d1) / denom;
        // Parameters are multiplied by the lengths so that tol is a distance at either end of both
        // segments.
        if (tt * l1 >= -tol && tt * l1 <= l1 + tol && uu * l2 >= -tol && uu * l2 <= l2 + tol) return finish(tt, true);
    }
    // At a shallow angle the computed crossing can lie far outside although an end is within tol,
    // so the ends still have to be tried.
    return endPointMeeting();
}

bool doesRayIntersectLineSegment(Point2 const& origin, Vector2 const& dir, Point2 const& s0, Point2 const& s1, double& t,
                                 double& u, bool& single, double eps) {
    if (!(eps > 0.0)) eps = 0.0;
    double const L = dir.length();
    if (!(L > 0.0)) return false;
    Vector2 const ud = dir / L;
    Vector2 const e = s1 - s0;
    double const le = e.length();

    auto finish = [&](double distAlong, double uu, bool isSingle) {
        // Distances are divided by the length of dir, so the meeting point is origin + dir * t
        // even when dir is not a unit vector.
        t = std::max(distAlong, 0.0) / L;
        u = clamp01(uu);
        single = isSingle;
        return true;
    };

    // Collinear within eps: both segment ends near the ray's line.
    double h0 = cross(ud, s0 - origin), h1 = cross(ud, s1 - origin);
    if (std::fabs(h0) <= eps && std::fabs(h1) <= eps) {
        double c0 = dot(s0 - origin, ud), c1 = dot(s1 - origin, ud);
        double lo = std::min(c0, c1), hi = std::max(c0, c1);
        // The whole segment lies behind the origin.
        if (hi < -eps) return false;
        // A segment that spans the origin is met at the origin itself: with dir (2, 0), the
        // segment (-4, 0) to (6, 0) gives t = 0 and u = 0.4.
        double first = std::max(lo, 0.0);
        auto paramAt = [&](double c) { return segmentParam(origin + ud * c, s0, e); };
        if (hi - first <= eps) {
            // Touching: a single point, the segment's end (or the origin) in front.
            double c = std::min(first, std::max(hi, 0.0));
            return finish(c, paramAt(c), true);
        }
        return finish(first, paramAt(first), false);
    }

    double denom = cross(dir, e);
    if (denom != 0.0 && le > 0.0) {
        Vector2 r = s0 - origin;
        double tt = cross(r, e) / denom;
        double uu = cross(r, dir) / denom;
        // The ray has no far end, so tt has only a lower bound. With dir (2, 0) from (0, 0) and
        // the segment (6, -1) to (6, 1), tt is 3 and uu is 0.5.
        if (tt * L >= -eps && uu * le >= -eps && uu * le <= le + eps) return finish(tt * L, uu, true);
    }

    // Fallback: segment ends near the ray, or the origin near the segment.
    auto distToRay = [&](Point2 const& p, double& along) {
        // Points behind the origin are measured from the origin.
        along = std::max(dot(p - origin, ud), 0.0);
        return distance(p, origin + ud * along);
    };
    double along0 = 0.0, along1 = 0.0;
    double dist[3] = {distToRay(s0, along0), distToRay(s1, along1), distanceToSegment(origin, s0, s1)};
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (dist[i] < dist[best]) best = i;
    if (!(dist[best] <= eps)) return false;
    switch (best) {
    case 0: return finish(along0, 0.0, true);
    case 1: return finish(along1, 1.0, true);
    default: return finish(0.0, segmentParam(origin, s0, e), true);
    }
}

// ---------------------------------------------------------------------------------------------
Range1d intersect(Range1d const& a, Range1d const& b, double tol) {
    if (a.isEmpty() || b.isEmpty()) return Range1d();
    if (!(tol > 0.0)) tol = 0.0;
    double lo = std::max(a.lo, b.lo), hi = std::min(a.hi, b.hi);
    if (hi < lo - tol) return Range1d();
    // A gap or an overlap no wider than tol collapses to its midpoint: [0, 1] and [1.5, 2] with
    // tol 0.5 meet at 1.25.
    if (std::fabs(hi - lo) <= tol) {
        double m = 0.5 * (lo + hi);
        return Range1d(m, m);
    }
    return Range1d(lo, hi);
}

double distance(Range1d const& a, Range1d const& b) {
    // An empty range is infinitely far from everything, so it cannot win a search for the nearest.
    if (a.isEmpty() || b.isEmpty()) return std::numeric_limits<double>::infinity();
    if (b.lo > a.hi) return b.lo - a.hi;
    if (a.lo > b.hi) return a.lo - b.hi;
    return 0.0;
}

Range2d intersect(Range2d const& a, Range2d const& b, double tol) {
    Range1d x = intersect(a.x(), b.x(), tol), y = intersect(a.y(), b.y(), tol);
    // One axis without overlap makes the whole result empty, whatever the others hold.
    if (x.isEmpty() || y.isEmpty()) return Range2d();
    return Range2d(x.lo, y.lo, x.hi, y.hi);
}

Range3d intersect(Range3d const& a, Range3d const& b, double tol) {
    Range1d x = intersect(a.x(), b.x(), tol), y = intersect(a.y(), b.y(), tol), z = intersect(a.z(), b.z(), tol);
    if (x.isEmpty() || y.isEmpty() || z.isEmpty()) return Range3d();
    return Range3d(Point(x.lo, y.lo, z.lo), Point(x.hi, y.hi, z.hi));
}

} // namespace vxLinear
