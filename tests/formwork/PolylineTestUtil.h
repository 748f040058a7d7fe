#pragma once
// Polylines built in code for the polyline query tests.

#include <initializer_list>

#include "lattix/Polyline.h"

namespace polylinetest {

// Vertices at the given points with parameters 0, 1, 2, ... (or t0, t0 + dt, ...).
inline vxGeom::Polyline polyline(std::initializer_list<vxLinear::Point> points, double t0 = 0.0, double dt = 1.0) {
    vxGeom::Polyline p;
    double t = t0;
    for (vxLinear::Point const& q : points) {
        p.appendVertex(q, t);
        t += dt;
    }
    return p;
}

} // namespace polylinetest
