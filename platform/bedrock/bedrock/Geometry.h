#pragma once
// Planes, lines, ranges and the small intersection helpers the geometry code builds on.
//
// Everything here is double precision. Tolerances are absolute lengths unless a comment says the
// value is squared; the defaults come from Tolerance.h. The rules every helper follows where a
// tolerance makes a difference are written next to it: callers depend on them, so change them
// only together with the callers' tests.

#include <cmath>
#include <limits>
#include <optional>

#include "bedrock/Linear.h"
#include "bedrock/Tolerance.h"

namespace vxLinear {

// A vector perpendicular to v (not normalised): v crossed with the coordinate axis along which v
// has its smallest absolute component (x before y before z on ties). Zero for a zero vector.
GL_EXPORT Vector orthogonalVector(Vector const& v);

// ---------------------------------------------------------------------------------------------
// Plane through `point` with unit normal `normal`; `d` is the offset that makes
// A x + B y + C z + D = 0 hold on the plane, with (A, B, C) = normal and D = d.
// After changing `point` or `normal` directly, call calculateD. A plane whose normal is not valid
// (built from a zero vector) gives every point the signed distance d (0 for a plane built from a
// point), so nothing counts as above it.
struct GL_EXPORT Plane {
    Point point;
    Normal normal;
    double d = 0.0;

    // The plane z = 0.
    Plane() : normal(0.0, 0.0, 1.0) {}
    Plane(Point const& p, Normal const& n) : point(p), normal(n) { calculateD(); }
    // From the coefficients of a x + b y + c z + d = 0. The normal is (a, b, c) normalised and d is
    // scaled with it; the plane's point is the point of the plane nearest the origin.
    Plane(double a, double b, double c, double d);

    // d = -(normal . point).
    void calculateD() { d = -(normal.x * point.x + normal.y * point.y + normal.z * point.z); }
    void set(Point const& p, Normal const& n) { point = p; normal = n; calculateD(); }

    double A() const { return normal.x; }
    double B() const { return normal.y; }
    double C() const { return normal.z; }
    double D() const { return d; }
    // (A, B, C, D) into out[0..3].
    void getCoefficients(double out[4]) const { out[0] = normal.x; out[1] = normal.y; out[2] = normal.z; out[3] = d; }

    bool isValid() const { return normal.isValid(); }
    // Positive on the side the normal points to: normal . p + d.
    double signedDistance(Point const& p) const { return normal.x * p.x + normal.y * p.y + normal.z * p.z + d; }
    double distance(Point const& p) const { return std::fabs(signedDistance(p)); }
    // Foot of the perpendicular from p.
    Point project(Point const& p) const { return p - normal * signedDistance(p); }
};

// True when p lies on the normal's side farther than tol from the plane. A point within tol of
// the plane is not above it (for outward-facing planes: "outside" excludes the surface).
inline bool isAbove(Point const& p, Plane const& plane, double tol = epsilonTol) {
    return plane.signedDistance(p) > tol;
}

// ---------------------------------------------------------------------------------------------
// Infinite line through `origin` along the unit vector `direction` (normalised on construction;
// a zero direction stays zero and the line is not valid). eval(t) is the point at distance t.
struct GL_EXPORT Line {
    Point origin;
    Vector direction{1.0, 0.0, 0.0};

    Line() = default;
    Line(Point const& o, Vector const& dir) : origin(o), direction(dir) { direction.normalize(); }
    static Line through(Point const& a, Point const& b) { return Line(a, b - a); }

    bool isValid() const { return direction.length2() > 0.0; }
    Point eval(double t) const { return origin + direction * t; }
};

// Parametric line origin + t * direction; the direction keeps its length, so t = 0 is the origin
// and t = 1 the point origin + direction (a segment from a to b is ParamLine(a, b - a)).
struct GL_EXPORT ParamLine {
    Point origin;
    Vector direction{1.0, 0.0, 0.0};

    ParamLine() = default;
    ParamLine(Point const& o, Vector const& dir) : origin(o), direction(dir) {}
    explicit ParamLine(Line const& l) : origin(l.origin), direction(l.direction) {}
    static ParamLine through(Point const& a, Point const& b) { return ParamLine(a, b - a); }

    Point eval(double t) const { return origin + direction * t; }
    // The infinite line it runs along (unit direction).
    Line toLine() const { return Line(origin, direction); }
};

// Foot of the perpendicular from p onto the line; the origin for an invalid line.
GL_EXPORT Point project(Point const& p, Line const& line);
GL_EXPORT Point project(Point const& p, ParamLine const& line);
// Parameter of the foot of p on the line: ((p - o) . w) / (w . w), so 0 at the origin and 1 at
// origin + direction. 0 for a zero direction.
GL_EXPORT double projectParam(Point const& p, ParamLine const& line);
// Signed distance along a unit-direction line from its origin to the foot of p.
GL_EXPORT double projectParam(Point const& p, Line const& line);

// Line where two planes meet, or nothing when they are parallel: when the squared length of the
// cross product of the unit normals (the squared sine of their angle) is at most tol, or either
// normal is not valid. The direction is the unit vector along n1 x n2; the origin is the point of
// the line nearest to the first plane's point.
GL_EXPORT std::optional<Line> intersect(Plane const& a, Plane const& b, double tol = epsilon2Tol);

// Point where two infinite lines meet, or nothing. tol is a squared quantity used twice:
// - the lines are parallel (no point) when the squared sine of the angle between their directions
//   is at most tol (or a direction is zero);
// - otherwise the lines are skew (no point) when the squared distance between their nearest points
//   exceeds tol. That distance is absolute, so callers work in coordinates of order one (they
//   scale their points into a unit box first).
// The point returned is the midpoint of the two nearest points.
GL_EXPORT std::optional<Point> intersect(Line const& a, Line const& b, double tol = perpendicular2Tol);
GL_EXPORT std::optional<Point> intersect(ParamLine const& a, ParamLine const& b, double tol = perpendicular2Tol);

// Nearest points of two infinite lines: sets sa, sb (parameters of the lines' own eval) and
// returns false, leaving them unchanged, when the directions are parallel (exactly) or zero.
GL_EXPORT bool closestPoints(ParamLine const& a, ParamLine const& b, double& sa, double& sb);

// ---------------------------------------------------------------------------------------------
// Segment tests in the plane. Both take the tolerance as a length (negative values act as 0).
//
// doLineSegmentsIntersect(p0, p1, a, b, t, q, single, tol): do segments p0-p1 and a-b meet?
// The segments meet when some point of one lies within tol of the other.
// - Overlap (single = false): the segments run along one another. Both ends of the shorter segment
//   lie within tol of the longer segment's line and the shared stretch is longer than tol.
//   t is the smallest parameter of the shared stretch on p0-p1 and q the point there.
// - Single point (single = true): otherwise. When the two lines cross at parameters that lie on
//   both segments (each widened by tol at either end), q is that crossing. Failing that, the
//   segments meet when an end point lies within tol of the other segment; the end nearest the
//   other segment decides (p0, p1, a, b in that order on ties) and q is that end, or its foot on
//   p0-p1 for a or b.
// In every case t is on p0-p1, clamped to [0, 1], and q = p0 + t (p1 - p0), exactly p0 or p1 at
// t = 0 or 1 (so a crossing at a shared polygon corner gives the same q from both edges). A
// segment no longer than tol is treated as a point. When the segments do not meet, false is
// returned and t, q and single are left as they were.
GL_EXPORT bool doLineSegmentsIntersect(Point2 const& p0, Point2 const& p1, Point2 const& a, Point2 const& b,
                                       double& t, Point2& q, bool& single, double tol);

// doesRayIntersectLineSegment(origin, dir, s0, s1, t, u, single, eps): does the ray origin + t dir,
// t >= 0, meet the segment s0-s1 (u = 0 at s0, 1 at s1)?
// - Overlap (single = false): both segment ends lie within eps of the ray's line and the part of
//   the segment in front of the origin is longer than eps. t and u are those of the first point the
//   ray reaches (the origin itself when it lies on the segment).
// - Single point (single = true): the crossing of the ray's line with the segment when it lies in
//   front of the origin and on the segment, each widened by eps; failing that, an end of the
//   segment within eps of the ray, or the origin within eps of the segment (s0, s1, origin in that
//   order on ties).
// t is clamped to t >= 0 and u to [0, 1]. A zero dir never hits. When there is no meeting, false
// is returned and t, u and single are left as they were.
GL_EXPORT bool doesRayIntersectLineSegment(Point2 const& origin, Vector2 const& dir, Point2 const& s0, Point2 const& s1,
                                           double& t, double& u, bool& single, double eps);

// Distance from p to the segment a-b (to a when the segment has no length).
GL_EXPORT double distanceToSegment(Point2 const& p, Point2 const& a, Point2 const& b);
GL_EXPORT double distanceToSegment(Point const& p, Point const& a, Point const& b);

// ---------------------------------------------------------------------------------------------
// Closed interval [lo, hi]. Default-constructed it is empty ("unset": lo = +inf, hi = -inf), so
// extending it by a value makes it that single value. An interval with lo > hi (or a NaN end) is
// empty; an empty interval has size 0, contains nothing and meets nothing.
struct GL_EXPORT Range1d {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();

    Range1d() = default;
    Range1d(double l, double h) : lo(l), hi(h) {}
    // The interval from the smaller to the larger of a and b.
    static Range1d spanning(double a, double b) { return a <= b ? Range1d(a, b) : Range1d(b, a); }

    bool isEmpty() const { return !(lo <= hi); }
    bool isSet() const { return !isEmpty(); }
    void clear() { *this = Range1d(); }
    void set(double x) { lo = hi = x; }
    void include(double x) {
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
    void include(Range1d const& r) { if (!r.isEmpty()) { include(r.lo); include(r.hi); } }
    void extend(double x) { include(x); }
    void extend(Range1d const& r) { include(r); }

    double lower() const { return lo; }
    double upper() const { return hi; }
    double size() const { return isEmpty() ? 0.0 : hi - lo; }
    double middle() const { return isEmpty() ? 0.0 : 0.5 * (lo + hi); }
    // lo - tol <= x <= hi + tol.
    bool contains(double x, double tol = 0.0) const { return !isEmpty() && x >= lo - tol && x <= hi + tol; }
    bool contains(Range1d const& r, double tol = 0.0) const {
        return !isEmpty() && !r.isEmpty() && r.lo >= lo - tol && r.hi <= hi + tol;
    }
    // The two intervals overlap or lie within tol of each other.
    bool intersects(Range1d const& r, double tol = 0.0) const {
        return !isEmpty() && !r.isEmpty() && r.lo <= hi + tol && lo <= r.hi + tol;
    }
    bool operator==(Range1d const& o) const { return (isEmpty() && o.isEmpty()) || (lo == o.lo && hi == o.hi); }
};

// Intersection at a tolerance. With lo = max of the lower ends and hi = min of the upper ends:
// - hi < lo - tol (apart by more than tol), or either input empty: the empty interval;
// - |hi - lo| <= tol (they only touch, or overlap by at most tol): the single value (lo + hi) / 2,
//   whose size is exactly 0;
// - otherwise [lo, hi].
// So "size() != 0" tells a real overlap from a touching point.
GL_EXPORT Range1d intersect(Range1d const& a, Range1d const& b, double tol = epsilonTol);
// Gap between two intervals: 0 when they overlap or touch, +inf when either is empty.
GL_EXPORT double distance(Range1d const& a, Range1d const& b);

// ---------------------------------------------------------------------------------------------
// Axis-aligned rectangle [lo, hi]; empty by default (same rules as Range1d, per axis).
struct GL_EXPORT Range2d {
    Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Point2 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

    Range2d() = default;
    Range2d(Point2 const& l, Point2 const& h) : lo(l), hi(h) {}
    Range2d(double x0, double y0, double x1, double y1) : lo(x0, y0), hi(x1, y1) {}
    static Range2d unitSquare() { return Range2d(0.0, 0.0, 1.0, 1.0); }

    Range1d x() const { return Range1d(lo.x, hi.x); }
    Range1d y() const { return Range1d(lo.y, hi.y); }
    bool isEmpty() const { return !(lo.x <= hi.x && lo.y <= hi.y); }
    void clear() { *this = Range2d(); }
    void set(Point2 const& p) { lo = hi = p; }
    void include(Point2 const& p) {
        lo.x = std::fmin(lo.x, p.x);
        lo.y = std::fmin(lo.y, p.y);
        hi.x = std::fmax(hi.x, p.x);
        hi.y = std::fmax(hi.y, p.y);
    }
    void include(Range2d const& r) { if (!r.isEmpty()) { include(r.lo); include(r.hi); } }
    void extend(Point2 const& p) { include(p); }
    void extend(Range2d const& r) { include(r); }

    // Width and height; zero for an empty rectangle.
    Vector2 size() const { return isEmpty() ? Vector2() : hi - lo; }
    double area() const { Vector2 s = size(); return s.x * s.y; }
    Point2 middle() const { return isEmpty() ? Point2() : Point2(0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y)); }
    double diagonal() const { return size().length(); }
    // Inside the rectangle grown by tol on every side.
    bool contains(Point2 const& p, double tol = 0.0) const {
        return !isEmpty() && p.x >= lo.x - tol && p.x <= hi.x + tol && p.y >= lo.y - tol && p.y <= hi.y + tol;
    }
    bool contains(Range2d const& r, double tol = 0.0) const { return !r.isEmpty() && contains(r.lo, tol) && contains(r.hi, tol); }
    bool intersects(Range2d const& r, double tol = 0.0) const { return x().intersects(r.x(), tol) && y().intersects(r.y(), tol); }
    bool operator==(Range2d const& o) const { return (isEmpty() && o.isEmpty()) || (lo == o.lo && hi == o.hi); }
};

// Per-axis Range1d intersection at a tolerance; empty when either axis is.
GL_EXPORT Range2d intersect(Range2d const& a, Range2d const& b, double tol = epsilonTol);

// ---------------------------------------------------------------------------------------------
// Axis-aligned box [lo, hi]; empty by default (same rules as Range1d, per axis).
struct GL_EXPORT Range3d {
    Point lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
    Point hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()};

    Range3d() = default;
    Range3d(Point const& l, Point const& h) : lo(l), hi(h) {}

    Range1d x() const { return Range1d(lo.x, hi.x); }
    Range1d y() const { return Range1d(lo.y, hi.y); }
    Range1d z() const { return Range1d(lo.z, hi.z); }
    bool isEmpty() const { return !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z); }
    void clear() { *this = Range3d(); }
    void set(Point const& p) { lo = hi = p; }
    void include(Point const& p) {
        lo.x = std::fmin(lo.x, p.x);
        lo.y = std::fmin(lo.y, p.y);
        lo.z = std::fmin(lo.z, p.z);
        hi.x = std::fmax(hi.x, p.x);
        hi.y = std::fmax(hi.y, p.y);
        hi.z = std::fmax(hi.z, p.z);
    }
    void include(Range3d const& r) { if (!r.isEmpty()) { include(r.lo); include(r.hi); } }
    void extend(Point const& p) { include(p); }
    void extend(Range3d const& r) { include(r); }

    // Extent along each axis; zero for an empty box.
    Vector size() const { return isEmpty() ? Vector() : hi - lo; }
    double volume() const { Vector s = size(); return s.x * s.y * s.z; }
    // Centre of the box; the origin for an empty box.
    Point middle() const {
        return isEmpty() ? Point() : Point(0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z));
    }
    // Length of the box's diagonal; 0 for an empty box.
    double diagonal() const { return size().length(); }
    bool contains(Point const& p, double tol = 0.0) const {
        return !isEmpty() && p.x >= lo.x - tol && p.x <= hi.x + tol && p.y >= lo.y - tol && p.y <= hi.y + tol &&
               p.z >= lo.z - tol && p.z <= hi.z + tol;
    }
    bool contains(Range3d const& r, double tol = 0.0) const { return !r.isEmpty() && contains(r.lo, tol) && contains(r.hi, tol); }
    bool intersects(Range3d const& r, double tol = 0.0) const {
        return x().intersects(r.x(), tol) && y().intersects(r.y(), tol) && z().intersects(r.z(), tol);
    }
    bool operator==(Range3d const& o) const { return (isEmpty() && o.isEmpty()) || (lo == o.lo && hi == o.hi); }
};

GL_EXPORT Range3d intersect(Range3d const& a, Range3d const& b, double tol = epsilonTol);

} // namespace vxLinear
