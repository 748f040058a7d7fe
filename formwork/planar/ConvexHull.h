#pragma once
// Convex hull of points in the plane (a Graham scan) and the minimum-area rectangle that encloses
// a set of polylines (rotating calipers over their hull). Only x and y of the inputs are used.
//
// Orientation: orient(o, a, b) is +1, -1 or 0 by the sign of (a - o) x (b - o), evaluated with
// the lexicographically smaller of a and b first (sign flipped back) so that orient(o, a, b) is
// exactly -orient(o, b, a) in floating point.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/Polyline.h"
#include "lattix/Polyline2d.h"

namespace vxGeom {

// A rectangle: c0 -> c1 is one side, c0 -> c2 the other, c3 is opposite c0; the boundary runs
// c0, c1, c3, c2.
struct Rect2 {
    vxLinear::Point2 c0, c1, c2, c3;
};

GL_EXPORT int orient2d(vxLinear::Point2 const& o, vxLinear::Point2 const& a, vxLinear::Point2 const& b);

// Indices of the hull vertices, counter-clockwise from the pivot (the lowest point, the rightmost
// of the lowest on ties). Points between two hull vertices on a hull edge, and repeated points,
// are not hull vertices. Fewer than three points: all indices in order and true. Otherwise true
// when the hull has at least two vertices (all points equal gives one vertex and false).
GL_EXPORT bool convexHull2d(vx::vector<vxLinear::Point2> const& points, vx::vector<int>& hull);
// The same, returning the hull's points.
GL_EXPORT bool convexHull2d(vx::vector<vxLinear::Point2> const& points, vx::vector<vxLinear::Point2>& hull);
// The hull of all vertices of all polylines (in order), returned as points with z = 0.
GL_EXPORT bool convexHull2d(vx::vector<Polyline const*> const& polylines, vx::vector<vxLinear::Point>& hull);
GL_EXPORT bool convexHull2d(vx::vector<Polyline2d const*> const& polylines, vx::vector<vxLinear::Point>& hull);

// The minimum-area rectangle enclosing all polyline vertices, grown by `margin` on every side, and
// ratio = the largest over the smallest area of the rectangles aligned with the hull's edges.
// - no hull (failure or no points): ratio 0, rect unchanged;
// - one hull vertex: every corner that point, ratio 1;
// - two: c0 = c2 the point with the smaller x, c1 = c3 the other, ratio the largest float;
// - otherwise the best rectangle, its starting corner c0 the lowest-leftmost; a rectangle whose
//   four sides agree within 1e-6 is made an exact square about its centre.
GL_EXPORT void minAreaBound(vx::vector<Polyline const*> const& polylines, double margin, Rect2& rect, float& ratio);
GL_EXPORT void minAreaBound(vx::vector<Polyline2d const*> const& polylines, double margin, Rect2& rect, float& ratio);

} // namespace vxGeom
