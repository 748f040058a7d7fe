#pragma once
// Triangulation of a closed 3D polygon of many corners by ear clipping, in near n log n time
// instead of the n^3 of the dynamic programme.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"

namespace vxGeom {

// Splits the closed polygon P0 ... P(n-1) (the last corner joined to the first) into n - 2
// triangles whose corners are polygon corners, by clipping ears in the plane of the polygon's
// Newell normal: a convex corner whose triangle holds no other corner is cut off, the ear of the
// best shape first (the largest ratio of area to squared side lengths), and the neighbours are
// looked at again.
//
// triangles is cleared, then holds n - 2 index triples (i, h, j) with i < h < j, so every triangle
// keeps the polygon's turning sense, as triangulatePolygon gives them. For a simple polygon whose
// projection is simple, the triangles cover it without overlap. Otherwise (a projection that
// crosses itself, corners without a turn, a polygon without area) the clipping goes on with the
// best convex corner, or the first corner left, where no proper ear is found: the result still
// has n - 2 triangles of the polygon's corners, some of which may overlap or have no area. A
// polygon of fewer than three corners has no triangle.
//
// Memory grows with n; time with n log n for the ear order plus, per ear looked at, the corners
// that are not convex in the grid cells its box covers (about one per cell at the start): near
// n log n for polygons whose reflex corners spread over the polygon, n * r at worst (r the corners
// that are not convex).
GL_EXPORT void triangulatePolygonByEars(vx::vector<vxLinear::Point> const& polygon, vx::vector<int>& triangles);

} // namespace vxGeom
