#pragma once
// Planes fitted to point sets: the least-squares plane through the centroid, the same accepted
// only when every point lies within a tolerance, and a plane that contains the chord of a
// polyline and is turned about it to fit the points between.

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"
#include "lattix/PointMesh.h"

namespace vxGeom {

// The plane through the centroid of n > 0 points whose normal is the direction of least spread
// (the eigenvector of the smallest eigenvalue of the scatter matrix). Returns the number of
// independent directions the points span, counting a direction when its scatter eigenvalue is
// at least vxLinear::epsilonTol:
//   3  the points are not flat (the plane is still the best fit);
//   2  the points span a plane;
//   1  collinear points (the normal is a direction perpendicular to the line);
//   0  all points coincide (normal (0, 0, 1)).
// n <= 0 (or a null array) is refused: -1, plane unchanged.
GL_EXPORT int fit(int n, vxLinear::Point const* points, vxLinear::Plane& plane);
// The same over all vertex positions of the mesh.
GL_EXPORT int fit(PointMesh const& mesh, vxLinear::Plane& plane);

// True, with the plane assigned, when there are at least 3 points, the fitted plane is valid and
// every point lies within `tolerance` of it; false otherwise, the plane unchanged.
GL_EXPORT bool recognizePlane(vx::vector<vxLinear::Point> const& points, vxLinear::Plane& plane, double tolerance);
GL_EXPORT bool recognizePlane(PointMesh const& mesh, vxLinear::Plane& plane, double tolerance);

// A plane through points[0] that contains the chord points[0] -> points[n-1] and, turned about
// it, fits the inner points best (least spread about the chord). With n <= 2, coincident ends or
// a singular frame the plane becomes origin (0, 0, 0) with a zero (invalid) normal.
GL_EXPORT void fitWithEndsOnPlane(int n, vxLinear::Point const* points, vxLinear::Plane& plane);

} // namespace vxGeom
