#pragma once
// Geometric tests and constructions in three dimensions: a point or a line segment against a view
// frustum, a circle against a plane, a plane against a triangle, a point against a triangle (in
// 3D and in the plane), a triangle against a triangle, a sphere against a triangle, a triangle's
// normal, and the small `Segment` record.
//
// Arithmetic is in double precision unless a signature says float. Tolerances are absolute and
// come from bedrock/Tolerance.h (vxLinear::epsilonTol, vxLinear::epsilonTolFlt) unless passed in.
// All functions are pure and may run on any thread.

#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"
#include "lattix/Frustum.h"
#include "lattix/Sphere.h"

namespace vxGeom {

// A line segment: start and end, three floats each. The default constructor leaves both at the
// origin (no meaningful segment).
struct GL_EXPORT Segment {
    vxLinear::PointFlt start;
    vxLinear::PointFlt end;

    Segment() = default;
    // Copies three floats from each array.
    Segment(float const* const a, float const* const b) : start(a), end(b) {}
    // Narrows three doubles of each array to float.
    Segment(double const* a, double const* b)
        : start(float(a[0]), float(a[1]), float(a[2])), end(float(b[0]), float(b[1]), float(b[2])) {}
};

// ---------------------------------------------------------------------------------------------
// Frustum tests. A point is outside a plane when vxLinear::isAbove(point, plane, epsilonTol)
// holds (the planes face outwards), so points on a plane or within epsilonTol of it are inside.

// True when p is outside none of the six planes.
GL_EXPORT bool pointFrustumIntersect(vxLinear::Point const& p, Frustum const& frustum);

// Does the segment a-b meet the frustum? False at once when both ends are outside one plane.
// When either end is inside, `hit` = a (the first end, even when only b is inside). Otherwise the
// segment is cast as a ray from a along unit(b - a) against the frustum's twelve side triangles
// (two per face: near, the four sides, far) with intersectRayTriangle; the first triangle hit at
// a distance 0 <= t <= |b - a| gives hit = a + t * unit(b - a). `hit` is written only on success.
GL_EXPORT bool lineFrustumIntersect(vxLinear::PointFlt const& a, vxLinear::PointFlt const& b, Frustum const& frustum,
                                    vxLinear::PointFlt& hit);
GL_EXPORT bool lineFrustumIntersect(vxLinear::PointFlt const& a, vxLinear::PointFlt const& b, Frustum const& frustum);

// ---------------------------------------------------------------------------------------------
// Where does a circle meet a plane? The circle lies in `circlePlane` with its centre at that
// plane's point. Returns 0 when the planes are parallel (no line where they meet) or the line
// misses the circle. Otherwise both points[0] and points[1] are written (m + s u and m - s u,
// with m the centre's foot on the line, u the line's unit direction and s the half chord) and the
// result is 1 when they are equivalent within epsilonTol (a tangent plane), else 2.
GL_EXPORT int circlePlaneIntersect(vxLinear::Plane const& circlePlane, double radius, vxLinear::Plane const& plane,
                                   vxLinear::Point* const points);

// ---------------------------------------------------------------------------------------------
// Plane against triangle. `plane` holds (A, B, C, D): the signed distance of a point is
// A x + B y + C z + D. Corner distances whose magnitude is below `tolerance` count as 0.
// Result:
//   0  all corners strictly on one side (nothing written);
//   1  one corner on the plane, the others on one side: q0 = that corner k, t0 = 1, e0 = (k, k);
//   2  a segment q0-q1. A corner k on the plane gives t = 1 and the pair (k, k); a crossing on
//      the side from corner i to corner j is (1 - t) p_i + t p_j with t = f_i / (f_i - f_j) and
//      the pair (j, i), end corner first;
//   3  the triangle lies in the plane (nothing written).
GL_EXPORT int intersect(double const* const plane, vxLinear::Point const& p0, vxLinear::Point const& p1,
                        vxLinear::Point const& p2, double tolerance, vxLinear::Point& q0, double& t0, int (&e0)[2],
                        vxLinear::Point& q1, double& t1, int (&e1)[2]);
// The same, points only.
GL_EXPORT int intersect(double const* const plane, vxLinear::Point const& p0, vxLinear::Point const& p1,
                        vxLinear::Point const& p2, double tolerance, vxLinear::Point& q0, vxLinear::Point& q1);

// Unit normal of the triangle, right-handed in corner order (cross(b - a, c - a) normalised);
// (0, 0, 1) for a degenerate triangle.
GL_EXPORT vxLinear::Normal triNormal(vxLinear::Point const& a, vxLinear::Point const& b, vxLinear::Point const& c);

// ---------------------------------------------------------------------------------------------
// Point in triangle, 3D: p (assumed in or near the triangle's plane) is inside when each of the
// three sub-triangles p-b-c, p-c-a, p-a-b faces the same way as `areaVector` (normally
// 0.5 cross(b - a, c - a)) or has an area below 1e-5 times the triangle's (p on or very near
// that side). Edges are included. A triangle without area contains nothing.
GL_EXPORT bool isPointInTriangleInclusive(vxLinear::Point const& p, vxLinear::Point const& a, vxLinear::Point const& b,
                                          vxLinear::Point const& c, vxLinear::Vector const& areaVector);
GL_EXPORT bool isPointInTriangleInclusive(vxLinear::Point const& p, vxLinear::Point const& a, vxLinear::Point const& b,
                                          vxLinear::Point const& c);

// Point in triangle, 2D, single precision: solves p - a = v (b - a) + u (c - a), so u is the
// weight of c and v the weight of b.
// Inclusive: exact zero tests; false when the system is singular. u and v are written as far as
// they were computed. True when 0 <= u <= 1, v >= 0 and u + v <= 1 (edges and corners included).
GL_EXPORT bool isPointInTriangleInclusive(vxLinear::Point2Flt const& p, vxLinear::Point2Flt const& a,
                                          vxLinear::Point2Flt const& b, vxLinear::Point2Flt const& c, float& u,
                                          float& v);
// Definitive: the zero tests use vxLinear::epsilonTolFlt; a degenerate system gives
// u = v = 0.33333334 and false. Otherwise true when 0 <= u <= 1, v >= 0 and u + v <= 1.
GL_EXPORT bool isPointInTriangleDefinitive(vxLinear::Point2Flt const& p, vxLinear::Point2Flt const& a,
                                           vxLinear::Point2Flt const& b, vxLinear::Point2Flt const& c, float& u,
                                           float& v);

// ---------------------------------------------------------------------------------------------
// Triangle against triangle. True when the triangles cross along a segment of positive length,
// written to s0 and s1 (on the line where their planes meet). False when the two normals are
// equivalent within epsilonTol (parallel planes facing the same way), when one triangle lies
// strictly on one side of the other's plane, when the planes do not meet, or when the triangles'
// spans on the line overlap in nothing or in a single point (within epsilonTol). s0 and s1 are
// written only on success.
GL_EXPORT bool intersect(vxLinear::Point const& p0, vxLinear::Point const& p1, vxLinear::Point const& p2,
                         vxLinear::Point const& q0, vxLinear::Point const& q1, vxLinear::Point const& q2,
                         vxLinear::Point& s0, vxLinear::Point& s1);

// Does the sphere meet the triangle? True exactly when the distance from the centre to the
// closest point of the (closed) triangle is below the radius; a touching sphere does not meet
// it. Degenerate triangles are handled as the segment or point they collapse to. A sphere whose
// radius is not positive (or NaN) meets nothing.
GL_EXPORT bool sphereTriIntersect(Sphere const& sphere, vxLinear::Point const& p0, vxLinear::Point const& p1,
                                  vxLinear::Point const& p2);

// The closest point of the closed triangle p0-p1-p2 to p (of the segment or point it collapses to
// when it has no area).
GL_EXPORT vxLinear::Point closestPointOnTriangle(vxLinear::Point const& p, vxLinear::Point const& p0,
                                                 vxLinear::Point const& p1, vxLinear::Point const& p2);

} // namespace vxGeom
