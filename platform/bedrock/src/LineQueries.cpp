/*
 * Measures point-to-line distances and intersects lines with planes and cylinders, building on the
 * projection functions. Results along a line are parameters in multiples of its direction, and
 * apart from projectBounded they are not limited to a segment, so they can be negative.
 */
#include "bedrock/LineQueries.h"

#include <algorithm>
#include <cmath>

namespace vxLinear {

double distance(Point const& p, Line const& line) {
    if (!line.isValid()) return distance(p, line.origin);
    return distance(p, project(p, line));
}

double distance(Point const& p, ParamLine const& line) { return distance(p, project(p, line)); }

bool isParallel(Vector const& a, Vector const& b, double tol) {
    double const la = a.length(), lb = b.length();
    // A zero vector counts as parallel to everything, as do opposite directions.
    if (!(la > 0.0) || !(lb > 0.0)) return true;
    return cross(a / la, b / lb).length2() <= tol;
}

std::optional<double> intersect(ParamLine const& line, Plane const& plane, double tol) {
    double const l = line.direction.length();
    if (!(l > 0.0) || !plane.isValid()) return std::nullopt;
    double const along = dot(plane.normal, line.direction);
    // The sine of the angle between line and plane; tol bounds its square.
    double const sine = along / l;
    if (sine * sine <= tol) return std::nullopt;
    return -plane.signedDistance(line.origin) / along;
}

int intersectCylinder(Line const& ray, Line const& axis, double radius, double& t0, double& t1) {
    Vector a = axis.direction;
    // The axis must be a unit vector for the subtractions below to remove exactly the part along
    // it.
    if (a.normalize() == 0.0) return -1;
    Vector const d = ray.direction;
    // A parallel line gives 0 whether it runs inside or outside, and t0 and t1 stay unset.
    if (isParallel(d, a)) return 0;
    // Components perpendicular to the axis: |w + t v|^2 = r^2.
    Vector const w0 = ray.origin - axis.origin;
    Vector const v = d - a * dot(d, a);
    Vector const w = w0 - a * dot(w0, a);
    double const A = v.length2(), B = 2.0 * dot(v, w), C = w.length2() - radius * radius;
    double const disc = B * B - 4.0 * A * C;
    if (disc < 0.0 || !(A > 0.0)) return -1;
    double const root = std::sqrt(disc);
    // A is positive, so t0 <= t1, and they are equal for a tangent. With radius 1 around z, a line
    // from (-3, 0, 0) along x gives 2 and 4.
    t0 = (-B - root) / (2.0 * A);
    t1 = (-B + root) / (2.0 * A);
    return 2;
}

double projectBounded(Point const& p, ParamLine const& segment) { return std::clamp(projectParam(p, segment), 0.0, 1.0); }

} // namespace vxLinear
