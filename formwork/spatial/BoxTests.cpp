/*
 * The frustum, triangle and segment tests look for an axis or plane that parts the two shapes;
 * they return false at the first one found and true when none is. Boxes are read as six floats,
 * minima at index 0 to 2 and maxima at 3 to 5, so axis a pairs box[a] with box[a + 3]. The
 * triangle and segment tests move their first point to the origin and share the projection
 * helpers. SceneBoundingBox keeps two boxes that grow together on every add, while only the
 * tracking box reacts to removals, and comparing them tells whether the bounds still hold.
 */
#include "formwork/spatial/BoxTests.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vxGeom {

bool intersects(BoundingBox const& box, Frustum const& frustum) {
    // Frustum corners beyond one face of the box.
    int below[3] = {0, 0, 0}, above[3] = {0, 0, 0};
    for (vxLinear::Point const& c : frustum.corners) {
        bool counted = false;
        for (int a = 0; a < 3; ++a) {
            if (double(box[a]) > c[a]) { ++below[a]; counted = true; }
            else if (c[a] > double(box[a + 3])) { ++above[a]; counted = true; }
        }
        // With one corner uncounted no counter can reach 8, so the remaining corners need no look;
        // the plane loop below still decides.
        if (!counted) break; // a frustum corner inside the box
    }
    for (int a = 0; a < 3; ++a)
        if (below[a] == 8 || above[a] == 8) return false;
    // Box corners outside one frustum plane.
    for (int f = 0; f < 6; ++f) {
        vxLinear::Plane const& plane = frustum.getPlane(f);
        bool allOutside = true;
        for (int k = 0; k < 8 && allOutside; ++k) {
            // The three bits of k choose minimum or maximum per axis: k = 5 takes box[3], box[1]
            // and box[5], the corner at max x, min y, max z.
            vxLinear::Point const c(box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]);
            // Plane normals point out of the frustum. A corner exactly on the plane gives 0 and
            // counts as inside, so a touching box is not rejected.
            if (vxLinear::dot(c - plane.point, plane.normal) <= 0.0) allOutside = false;
        }
        if (allOutside) return false;
    }
    return true;
}

bool intersects(BoundingBox const& box, Sphere const& sphere) {
    vxLinear::PointFlt const c(float(sphere.center.x), float(sphere.center.y), float(sphere.center.z));
    return sphere.radius >= double(box.distance(c));
}

namespace {

// Interval of the box (relative to origin o) projected on axis n.
inline void boxInterval(float const lo[3], float const hi[3], float const n[3], float& bmin, float& bmax) {
    // Each axis adds its own smallest and largest product, which gives the extremes over all eight
    // corners without visiting them. For lo (0,0,0), hi (1,1,1) and n (1,-2,0) the interval is
    // [-2, 1]; min and max take care of negative components.
    bmin = 0.0f;
    bmax = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float const x = n[k] * lo[k], y = n[k] * hi[k];
        bmin += std::min(x, y);
        bmax += std::max(x, y);
    }
}

inline float dot3(float const a[3], float const b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void cross3(float const a[3], float const b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

bool intersects(BoundingBox const& box, float const* a, float const* b, float const* c) {
    // Everything relative to a: the triangle is (0, v1, v2).
    float const lo[3] = {box[0] - a[0], box[1] - a[1], box[2] - a[2]};
    float const hi[3] = {box[3] - a[0], box[4] - a[1], box[5] - a[2]};
    float const v1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float const v2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float const e[3][3] = {{v1[0], v1[1], v1[2]},
                           {v2[0] - v1[0], v2[1] - v1[1], v2[2] - v1[2]},
                           {-v2[0], -v2[1], -v2[2]}};
    float const zero[3] = {0.0f, 0.0f, 0.0f};
    float const* corners[3] = {zero, v1, v2};
    // Edge x coordinate axis.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float const unit[3] = {j == 0 ? 1.0f : 0.0f, j == 1 ? 1.0f : 0.0f, j == 2 ? 1.0f : 0.0f};
            float n[3];
            // An edge parallel to the axis gives n = 0; both intervals are then [0, 0] and nothing
            // is rejected, so degenerate edges are harmless here.
            cross3(e[i], unit, n);
            float tmin = FLT_MAX, tmax = -FLT_MAX;
            for (float const* p : corners) {
                float const d = dot3(n, p);
                tmin = std::min(tmin, d);
                tmax = std::max(tmax, d);
            }
            float bmin, bmax;
            boxInterval(lo, hi, n, bmin, bmax);
            if (tmin > bmax || tmax < bmin) return false;
        }
    // Coordinate axes.
    for (int k = 0; k < 3; ++k) {
        // The 0 stands for vertex a, which the shift moved to the origin.
        float const tmin = std::min(0.0f, std::min(v1[k], v2[k]));
        float const tmax = std::max(0.0f, std::max(v1[k], v2[k]));
        if (tmax < lo[k] || tmin > hi[k]) return false;
    }
    // The triangle's plane, through 0.
    float n[3];
    cross3(v1, v2, n);
    float bmin, bmax;
    boxInterval(lo, hi, n, bmin, bmax);
    // The plane satisfies n . x = 0, so the box meets it exactly when its interval contains 0. A
    // triangle without area has n = 0 and passes, which leaves the decision to the axes tested
    // before.
    return bmin <= 0.0f && bmax >= 0.0f;
}

bool intersects(BoundingBox const& box, float const* p, float const* q) {
    for (int k = 0; k < 3; ++k) {
        // Both ends must lie strictly beyond the same face; an end on the face keeps the segment
        // in play.
        if (p[k] < box[k] && q[k] < box[k]) return false;
        if (p[k] > box[k + 3] && q[k] > box[k + 3]) return false;
    }
    float const d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    float const lo[3] = {box[0] - p[0], box[1] - p[1], box[2] - p[2]};
    float const hi[3] = {box[3] - p[0], box[4] - p[1], box[5] - p[2]};
    for (int j = 0; j < 3; ++j) {
        float const unit[3] = {j == 0 ? 1.0f : 0.0f, j == 1 ? 1.0f : 0.0f, j == 2 ? 1.0f : 0.0f};
        float n[3];
        cross3(d, unit, n);
        float bmin, bmax;
        boxInterval(lo, hi, n, bmin, bmax);
        // n is perpendicular to d and p is the origin, so the whole segment projects to 0 and only
        // the box needs an interval. When p equals q every n is 0 and the face tests above have
        // already decided.
        if (bmin > 0.0f || bmax < 0.0f) return false;
    }
    return true;
}

int intersects(BoundingBox const& box, vxLinear::Plane const& plane) {
    vxLinear::PointFlt const c = box.center();
    vxLinear::VectorFlt const h = box.halfDiagonal();
    double const g = plane.signedDistance(vxLinear::Point(c.x, c.y, c.z));
    // r is how far the box reaches from its centre along the normal. With normal (0,0,1) and half
    // diagonal (1,1,1), r is 1: a centre at distance 3 gives 1, one at 0.5 gives 0.
    double const r = std::fabs(plane.normal.x) * h.x + std::fabs(plane.normal.y) * h.y + std::fabs(plane.normal.z) * h.z;
    if (g - r > 0.0) return 1;
    if (g + r < 0.0) return -1;
    return 0;
}

bool contains(Frustum const& frustum, vxLinear::Point const& p) {
    for (int f = 0; f < 6; ++f) {
        vxLinear::Plane const& plane = frustum.getPlane(f);
        if (vxLinear::dot(p - plane.point, plane.normal) > 0.0) return false;
    }
    return true;
}

bool contains(BoundingBox const& box, vxLinear::PointFlt const& p) { return box.contains(p); }

// Works on the box's own coordinates, not shifted ones, and does not normalise direction, so the
// range scales with its length.
void project(BoundingBox const& box, vxLinear::VectorFlt const& direction, float& low, float& high) {
    low = 0.0f;
    high = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float const x = direction[k] * box[k], y = direction[k] * box[k + 3];
        low += std::min(x, y);
        high += std::max(x, y);
    }
}

// ---------------------------------------------------------------------------------------------
void SceneBoundingBox::reset() {
    // Both boxes restart together; resetting one alone would make known compare bounds of
    // different item sets.
    m_trackingBox.setInvalid();
    m_sceneBox.setInvalid();
}

void SceneBoundingBox::addItemBox(BoundingBox const& b) {
    for (int k = 0; k < 3; ++k) {
        m_trackingBox[k] = std::min(m_trackingBox[k], b[k]);
        m_trackingBox[k + 3] = std::max(m_trackingBox[k + 3], b[k + 3]);
        m_sceneBox[k] = std::min(m_sceneBox[k], b[k]);
        m_sceneBox[k + 3] = std::max(m_sceneBox[k + 3], b[k + 3]);
    }
}

// Works per axis and keeps no list of items, so it can only guess what remains. Removing [0, 3]
// from a tracked [0, 10] collapses the axis to [10, 10], which then differs from the scene box;
// adding [0, 4] afterwards restores [0, 10].
void SceneBoundingBox::removeItemBox(BoundingBox const& b) {
    for (int k = 0; k < 3; ++k) {
        float& lo = m_trackingBox[k];
        float& hi = m_trackingBox[k + 3];
        if (lo > hi) continue;                    // empty on this axis
        if (b[k + 3] < lo || b[k] > hi) continue; // wholly outside
        // Exact comparison works because the bounds are copies of item values; pass the same box
        // that was added, since a recomputed one may miss the match.
        bool const atMin = b[k] == lo, atMax = b[k + 3] == hi;
        if (atMin && atMax) {
            lo = FLT_MAX;
            hi = -FLT_MAX;
        } else if (atMin) {
            lo = hi;
        } else if (atMax) {
            hi = lo;
        }
    }
}

bool SceneBoundingBox::known() const { return equivalent(m_trackingBox, m_sceneBox, vxLinear::epsilonTolFlt); }

} // namespace vxGeom
