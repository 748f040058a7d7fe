#pragma once
// A parametric plane: an origin and two axis vectors; eval(u, v) = origin + u uAxis + v vAxis, so
// the unit parameter square spans the parallelogram of the two axes. The normal is the unit
// vector along uAxis x vAxis (invalid when the axes are parallel or zero).

#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"

namespace vxLinear {

struct ParamPlane {
    Point origin;
    Vector uAxis{1.0, 0.0, 0.0};
    Vector vAxis{0.0, 1.0, 0.0};

    ParamPlane() = default;
    ParamPlane(Point const& o, Vector const& u, Vector const& v) : origin(o), uAxis(u), vAxis(v) {}

    Point eval(double u, double v) const { return origin + uAxis * u + vAxis * v; }
    Normal normal() const { return Normal(cross(uAxis, vAxis)); }
    Plane toPlane() const { return Plane(origin, normal()); }
};

} // namespace vxLinear
