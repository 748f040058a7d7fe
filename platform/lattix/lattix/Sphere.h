#pragma once
// A sphere: centre and radius in double precision.

#include "bedrock/Linear.h"

namespace vxGeom {

struct Sphere {
    vxLinear::Point center;
    double radius = 0.0;

    Sphere() = default;
    Sphere(vxLinear::Point const& c, double r) : center(c), radius(r) {}
};

} // namespace vxGeom
