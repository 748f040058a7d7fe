#pragma once
// Small line queries: the distance from a point to a line, parallel directions, where a line
// crosses a plane or a cylinder, and the clamped foot of a point on a segment.

#include <optional>

#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"
#include "bedrock/Tolerance.h"

namespace vxLinear {

// Distance from p to the infinite line (to its origin when the direction is zero).
GL_EXPORT double distance(Point const& p, Line const& line);
GL_EXPORT double distance(Point const& p, ParamLine const& line);

// True when the squared sine of the angle between a and b is at most tol, or either is zero.
GL_EXPORT bool isParallel(Vector const& a, Vector const& b, double tol = perpendicular2Tol);

// Parameter t (of line.eval) where the line crosses the plane; nothing when the line runs
// parallel to it (squared sine of the angle between line and plane at most tol), has no
// direction, or the plane is not valid.
GL_EXPORT std::optional<double> intersect(ParamLine const& line, Plane const& plane, double tol = perpendicular2Tol);

// Where the line `ray` (unit direction) crosses the surface of the infinite cylinder of the given
// radius about `axis` (any non-zero direction):
//   0   the ray runs parallel to the axis (squared sine at most perpendicular2Tol): no crossing
//       is computed, t0 and t1 unchanged;
//   2   two crossings at distances t0 <= t1 along the ray (equal for a tangent ray);
//  -1   the ray misses the cylinder, or the axis has no direction.
GL_EXPORT int intersectCylinder(Line const& ray, Line const& axis, double radius, double& t0, double& t1);

// Parameter of the foot of p on the segment line, clamped to [0, 1].
GL_EXPORT double projectBounded(Point const& p, ParamLine const& segment);

} // namespace vxLinear
