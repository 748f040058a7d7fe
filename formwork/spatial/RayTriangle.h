#pragma once
// Rays against triangles and boxes: the double-precision ray/triangle test every ray query of the
// library is built on, its front-face-only twin, the process-wide back-face cull distance, and
// `Ray`, a single ray prepared for fast box (slab) and triangle tests that remembers its nearest
// triangle hit.
//
// Conventions. A ray is origin + t * direction; the direction is not normalised, so t counts in
// units of the direction's length. For a triangle a, b, c the edges are e1 = b - a and
// e2 = c - a, and det = e1 . (direction x e2). det > 0 means the ray meets the side from which
// a, b, c run counter-clockwise (the front face). The barycentric u is the weight of b, v the
// weight of c; the hit point is (1 - u - v) a + u b + v c.

#include "bedrock/Linear.h"
#include "lattix/BoundingBox.h"
#include "lattix/MeshTypes.h"

namespace vxGeom {

// Moeller-Trumbore in double precision (float inputs are widened before any arithmetic).
// Fails when |det| <= 1e-6 (the ray runs parallel to the plane, or the triangle has no area) or
// when the crossing lies outside the triangle; points on an edge or a corner count as inside.
// On a hit t, u and v are written (u and v already divided by det); on a miss they are left as
// they were. A front-face hit is reported whatever t is, also behind the origin (t < 0); a
// back-face hit only when t is at least the back-face cull distance.
GL_EXPORT bool intersectRayTriangle(double const dir[3], float const origin[3], float const a[3], float const b[3],
                                    float const c[3], double& t, double& u, double& v);

// The same test for front faces only: fails when det < 1e-6 (det = 1e-6 itself passes). No cull
// distance is applied.
GL_EXPORT bool intersectRayTriangleCull(double const dir[3], float const origin[3], float const a[3], float const b[3],
                                        float const c[3], double& t, double& u, double& v);

// The first test with vector arguments; true only for a hit with t > vxLinear::epsilonTol, so
// hits at or behind the origin are rejected. t, u and v are written whenever the underlying test
// hits, even when the hit is then rejected.
GL_EXPORT bool intersectRayTriangle(vxLinear::Vector const& dir, vxLinear::PointFlt const& origin,
                                    vxLinear::PointFlt const& a, vxLinear::PointFlt const& b,
                                    vxLinear::PointFlt const& c, double& t, double& u, double& v);

// The process-wide back-face cull distance of intersectRayTriangle, 1e-6 until changed. Set it
// before ray casting starts: threads that cast rays read it without waiting for a change.
GL_EXPORT void setBackfaceCullDistance(double distance);
GL_EXPORT double getBackfaceCullDistance();

// A single ray with its inverse direction and slab order precomputed, and the record of the
// nearest triangle hit found so far (t starts at the largest float, u = v = 0). The triangle test
// updates that record although it is const, so one Ray serves one thread at a time.
class GL_EXPORT Ray {
  public:
    Ray(vxLinear::PointFlt const& origin, vxLinear::Vector const& direction);
    Ray(Ray const&) = default;
    Ray& operator=(Ray const&) = default;
    ~Ray() = default;

    vxLinear::PointFlt const& origin() const { return m_origin; }
    vxLinear::Vector const& direction() const { return m_direction; }

    // Slab test in single precision against a box (min x, y, z, max x, y, z): true when the part
    // of the ray inside the box overlaps the open span (t0, t1), that is tmin < t1 and tmax > t0.
    // A direction component of 0 gives an infinite inverse and the test relies on IEEE
    // comparisons of infinities (a NaN from 0 * inf fails the comparisons it takes part in).
    bool intersects(BoundingBox const& box, float t0, float t1) const;

    // The double-precision triangle test (with the cull distance) for the triangle's corners in
    // `vertices`; true for a hit with t > vxLinear::epsilonTolFlt. A hit nearer than the stored
    // one replaces the hit record; a farther hit still returns true and leaves it.
    bool intersects(MeshTriangle const& triangle, MeshVertex const* vertices) const;

    double triIntersectionRayParam() const { return m_t; }
    double triIntersectionBaryU() const { return m_u; }
    double triIntersectionBaryV() const { return m_v; }

  private:
    vxLinear::PointFlt m_origin;
    vxLinear::Vector m_direction;
    float m_inverse[3];
    // Indices into the box's six values: near x, far x, near y, far y, near z, far z.
    int m_slab[6];
    mutable double m_t;
    mutable double m_u;
    mutable double m_v;
};

} // namespace vxGeom
