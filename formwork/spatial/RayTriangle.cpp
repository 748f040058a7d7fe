/*
 * Casts single rays in double precision against triangles and in single precision against boxes.
 * Both triangle entry points run one shared core, which rejects a miss before it divides by
 * anything and hands back u and v still scaled by the determinant; the entry points divide them,
 * and the two-sided one then applies the back-face distance. The ray object precomputes its
 * inverse direction and slab order for box tests, passes mesh corners to the two-sided test, and
 * keeps the nearest accepted hit in mutable members.
 */
#include "formwork/spatial/RayTriangle.h"

#include <algorithm>
#include <atomic>
#include <cfloat>

namespace vxGeom {

namespace {

// Relaxed atomic: the value is set before tracing starts; atomicity only keeps a concurrent
// change from being a data race.
std::atomic<double> g_backfaceCullDistance{1e-6};

// An absolute threshold: det scales with the length of the direction and of both edges. A unit
// direction head-on to a right triangle with legs 0.0005 gives 2.5e-7, which counts as a miss.
constexpr double kDetTol = 1e-6;

struct MtResult {
    double det;
    double u, v;  // not yet divided by det
    double t;     // already divided by det
};

// Shared core of both tests. `cull` keeps front faces only (det >= kDetTol).
inline bool mollerTrumbore(double const dir[3], float const origin[3], float const a[3], float const b[3],
                           float const c[3], bool cull, MtResult& r) {
    // Widening each coordinate before subtracting keeps low bits that a float subtraction could
    // round away.
    double const e1[3] = {double(b[0]) - double(a[0]), double(b[1]) - double(a[1]), double(b[2]) - double(a[2])};
    double const e2[3] = {double(c[0]) - double(a[0]), double(c[1]) - double(a[1]), double(c[2]) - double(a[2])};
    // p = dir x e2
    double const p[3] = {dir[1] * e2[2] - dir[2] * e2[1], dir[2] * e2[0] - dir[0] * e2[2],
                         dir[0] * e2[1] - dir[1] * e2[0]};
    // Example: a (0,0,0), b (1,0,0), c (0,1,0), origin (0.25,0.25,1), direction (0,0,-1). Then p =
    // (1,0,0), det = 1, u = 0.25, q = (0,1,-0.25), v = 0.25 and t = 1.
    double const det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];

    bool front;
    if (cull) {
        if (det < kDetTol) return false;
        front = true;
    } else if (det > kDetTol) {
        front = true;
    } else if (det < -kDetTol) {
        front = false;
    } else {
        // A NaN det also ends here, since it fails both comparisons above.
        return false;
    }

    double const s[3] = {double(origin[0]) - double(a[0]), double(origin[1]) - double(a[1]),
                         double(origin[2]) - double(a[2])};
    double const u = s[0] * p[0] + s[1] * p[1] + s[2] * p[2];
    if (front) {
        if (u < 0.0 || u > det) return false;
    } else {
        // With a negative det the scaled weights are negative too, so every bound flips. Seen from
        // behind, the example above has det = -1 and u = v = -0.25, and both pass.
        if (u > 0.0 || u < det) return false;
    }
    // q = s x e1
    double const q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    double const v = dir[0] * q[0] + dir[1] * q[1] + dir[2] * q[2];
    if (front) {
        // No separate v > det check is needed: u is already known to be non-negative, so u + v >
        // det covers it.
        if (v < 0.0 || u + v > det) return false;
    } else {
        if (v > 0.0 || u + v < det) return false;
    }
    r.det = det;
    r.u = u;
    r.v = v;
    // The only division, delayed until all rejections are done; det cannot be zero at this point.
    r.t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    return true;
}

} // namespace

bool intersectRayTriangle(double const dir[3], float const origin[3], float const a[3], float const b[3],
                          float const c[3], double& t, double& u, double& v) {
    MtResult r;
    if (!mollerTrumbore(dir, origin, a, b, c, false, r)) return false;
    t = r.t;
    u = r.u / r.det;
    v = r.v / r.det;
    if (r.det > 0.0) return true;
    // Back faces only. The outputs are already written by now, even if the distance turns the hit
    // down.
    return t >= g_backfaceCullDistance.load(std::memory_order_relaxed);
}

bool intersectRayTriangleCull(double const dir[3], float const origin[3], float const a[3], float const b[3],
                              float const c[3], double& t, double& u, double& v) {
    MtResult r;
    if (!mollerTrumbore(dir, origin, a, b, c, true, r)) return false;
    t = r.t;
    u = r.u / r.det;
    v = r.v / r.det;
    return true;
}

bool intersectRayTriangle(vxLinear::Vector const& dir, vxLinear::PointFlt const& origin, vxLinear::PointFlt const& a,
                          vxLinear::PointFlt const& b, vxLinear::PointFlt const& c, double& t, double& u, double& v) {
    double const d[3] = {dir.x, dir.y, dir.z};
    float const o[3] = {origin.x, origin.y, origin.z};
    float const pa[3] = {a.x, a.y, a.z};
    float const pb[3] = {b.x, b.y, b.z};
    float const pc[3] = {c.x, c.y, c.z};
    return intersectRayTriangle(d, o, pa, pb, pc, t, u, v) && t > vxLinear::epsilonTol;
}

void setBackfaceCullDistance(double distance) { g_backfaceCullDistance.store(distance, std::memory_order_relaxed); }

double getBackfaceCullDistance() { return g_backfaceCullDistance.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
Ray::Ray(vxLinear::PointFlt const& origin, vxLinear::Vector const& direction)
    : m_origin(origin), m_direction(direction), m_t(double(FLT_MAX)), m_u(0.0), m_v(0.0) {
    for (int i = 0; i < 3; ++i) m_inverse[i] = float(1.0 / direction[i]);
    // Box values: min x, y, z at 0 .. 2, max x, y, z at 3 .. 5. A negative inverse enters the
    // slab through its maximum.
    for (int i = 0; i < 3; ++i) {
        // Example: direction x = -2 gives inverse -0.5, so index 3 (max x) is near and 0 (min x)
        // far. For a box from 1 to 3 and origin 5, near is (3 - 5) * -0.5 = 1 and far is 2.
        bool const negative = m_inverse[i] < 0.0f;
        m_slab[2 * i] = negative ? i + 3 : i;
        m_slab[2 * i + 1] = negative ? i : i + 3;
    }
}

bool Ray::intersects(BoundingBox const& box, float t0, float t1) const {
    float const txNear = (box[m_slab[0]] - m_origin.x) * m_inverse[0];
    float const txFar = (box[m_slab[1]] - m_origin.x) * m_inverse[0];
    float const tyNear = (box[m_slab[2]] - m_origin.y) * m_inverse[1];
    float const tyFar = (box[m_slab[3]] - m_origin.y) * m_inverse[1];
    // Disjoint x and y spans mean a miss, found before any z work; spans that merely touch go on.
    if (txNear > tyFar || tyNear > txFar) return false;
    float tmin = std::max(txNear, tyNear);
    float tmax = std::min(txFar, tyFar);
    float const tzNear = (box[m_slab[4]] - m_origin.z) * m_inverse[2];
    float const tzFar = (box[m_slab[5]] - m_origin.z) * m_inverse[2];
    if (tmin > tzFar || tzNear > tmax) return false;
    tmin = std::max(tmin, tzNear);
    tmax = std::min(tmax, tzFar);
    // Both comparisons are strict: a span of 1 to 2 fails against t1 = 1.
    return tmin < t1 && tmax > t0;
}

bool Ray::intersects(MeshTriangle const& triangle, MeshVertex const* vertices) const {
    double const d[3] = {m_direction.x, m_direction.y, m_direction.z};
    float const o[3] = {m_origin.x, m_origin.y, m_origin.z};
    float corner[3][3];
    for (int k = 0; k < 3; ++k) {
        MeshVertex const& p = vertices[triangle[k]];
        corner[k][0] = p.x;
        corner[k][1] = p.y;
        corner[k][2] = p.z;
    }
    double t = 0.0, u = 0.0, v = 0.0;
    if (!intersectRayTriangle(d, o, corner[0], corner[1], corner[2], t, u, v)) return false;
    // Written as a negation so that a NaN t is rejected as well.
    if (!(t > double(vxLinear::epsilonTolFlt))) return false;
    // On equal t the triangle tested first keeps the record.
    if (t < m_t) {
        m_t = t;
        m_u = u;
        m_v = v;
    }
    return true;
}

} // namespace vxGeom
