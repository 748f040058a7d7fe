#pragma once
// Small planar helpers of the tessellation's passes over flat faces (namespace tess::plane):
// points in a face's plane, the orientation of three of them, whether two segments meet, and a
// frame for the plane of a face.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/TopoMesh.h"

namespace tess::plane {

// How far the corners of a flat face may lie off its plane, against the face's width.
constexpr double kFlatFaceDeviation = 0.02;

struct Point2 {
    double x;
    double y;
};

// Twice the signed area of the triangle o, a, b (positive when it turns counter-clockwise).
inline double cross2(Point2 const& o, Point2 const& a, Point2 const& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// True when the closed segments ab and cd meet (touching counts).
inline bool segmentsMeet(Point2 const& a, Point2 const& b, Point2 const& c, Point2 const& d) {
    double const d1 = cross2(a, b, c), d2 = cross2(a, b, d);
    double const d3 = cross2(c, d, a), d4 = cross2(c, d, b);
    if (((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) && ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0)))
        return true;
    auto within = [](Point2 const& p, Point2 const& q, Point2 const& r) {
        return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
               r.y <= std::max(p.y, q.y);
    };
    return (d1 == 0.0 && within(a, b, c)) || (d2 == 0.0 && within(a, b, d)) || (d3 == 0.0 && within(c, d, a)) ||
           (d4 == 0.0 && within(c, d, b));
}

// Some unit vector perpendicular to the unit vector n.
inline vxLinear::Vector perpendicularTo(vxLinear::Vector const& n) {
    vxLinear::Vector const axis = std::abs(n.x) < 0.6 ? vxLinear::Vector(1.0, 0.0, 0.0) : vxLinear::Vector(0.0, 1.0, 0.0);
    return vxLinear::cross(n, axis).normalized();
}

// The plane of a polygon: Newell's normal through the mean of its corners, with a frame in it.
struct Frame {
    vxLinear::Point centre;
    vxLinear::Vector normal; // unit
    vxLinear::Vector e1;
    vxLinear::Vector e2;
    double twiceArea = 0.0; // the length of Newell's normal

    Point2 project(vxLinear::Point const& p) const {
        vxLinear::Vector const d = p - centre;
        return {vxLinear::dot(d, e1), vxLinear::dot(d, e2)};
    }
    double offPlane(vxLinear::Point const& p) const { return std::abs(vxLinear::dot(p - centre, normal)); }
};

// False when the corners span no area (or not a finite one).
inline bool frameOf(vx::vector<vxLinear::Point> const& corners, Frame& frame) {
    std::size_t const m = corners.size();
    if (m < 3) return false;
    vxLinear::Vector normal;
    vxLinear::Vector sum;
    for (std::size_t k = 0; k < m; ++k) {
        vxLinear::Point const& p = corners[k];
        vxLinear::Point const& q = corners[(k + 1) % m];
        normal.x += (p.y - q.y) * (p.z + q.z);
        normal.y += (p.z - q.z) * (p.x + q.x);
        normal.z += (p.x - q.x) * (p.y + q.y);
        sum += p - vxLinear::Point();
    }
    double const twiceArea = normal.length();
    if (!(twiceArea > 0.0) || !std::isfinite(twiceArea)) return false;
    frame.normal = normal / twiceArea;
    frame.centre = vxLinear::Point() + sum / double(m);
    frame.e1 = perpendicularTo(frame.normal);
    frame.e2 = vxLinear::cross(frame.normal, frame.e1);
    frame.twiceArea = twiceArea;
    return true;
}

} // namespace tess::plane
