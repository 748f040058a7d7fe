#pragma once
// Construction of simple geometry: rectangles, squares, an L-shaped corner, cubes and cuboids,
// box edges, line segments, arcs, circles, disks, annular arcs, spheres, line strips, convex
// polygons, an infinite line and a subdivided octahedron.
//
// The builders that fill a CompactMesh resize its vertex, triangle, line and strip arrays to
// exactly what the primitive needs (arrays the primitive does not use are emptied). The vertex
// order and the corner order of every element are part of the interface: callers address
// vertices by index. Positions and normals are single precision.
//
// Planar primitives take an axis (0, 1, 2 for x, y, z): the coordinate that is constant. The two
// in-plane coordinates are a1 = (axis + 1) mod 3 and a2 = (axis + 2) mod 3. Ranges are pairs of
// floats (minimum, maximum).
//
// Counts that would divide by zero are refused: the builders with a count return false and leave
// an empty mesh (circle, disk and sphere with n < 1, an arc of no segment) or the mesh as it was
// (annular arc with n < 2).

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"
#include "bedrock/Linear.h"
#include "bedrock/ParamPlane.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/Polyline2d.h"
#include "lattix/TopoMesh.h"

namespace vxGeom {

// Four vertices, vertex i at a1 = r1[i & 1], a2 = r2[(i >> 1) & 1], axis = value, normal along
// +axis; with uvs, texture coordinate (us[i & 1], vs[(i >> 1) & 1]). Triangles (0, 1, 2), (3, 2, 1).
GL_EXPORT void constructRectangle(float const r1[2], float const r2[2], float value, int axis, CompactMesh& mesh,
                                  bool uvs, float const us[2], float const vs[2]);
// The same with us = vs = (0, 1).
GL_EXPORT void constructRectangle(float const r1[2], float const r2[2], float value, int axis, CompactMesh& mesh,
                                  bool uvs);
GL_EXPORT void constructSquare(float const r[2], float value, int axis, CompactMesh& mesh, bool uvs);
// The same four vertices (double precision) added to a half-edge mesh with one quad (0, 1, 3, 2);
// one connectivity notice.
GL_EXPORT void constructRectangle(float const r1[2], float const r2[2], float value, int axis, TopoMesh& mesh);
GL_EXPORT void constructSquare(float const r[2], float value, int axis, TopoMesh& mesh);
// Vertices eval(0, 0), eval(1, 0), eval(1, 1), eval(0, 1) with those texture coordinates, every
// normal the plane's normal, triangles (0, 1, 2), (2, 3, 0).
GL_EXPORT void constructRectangle(vxLinear::ParamPlane const& plane, CompactMesh& mesh);

// L-shaped region in z = 0 with inner corner c: vertices (c0, y0), (x1, y0), (x1, y1), (x0, y1),
// (x0, c1), (c0, c1), normals (0, 0, 1), a fan of 4 triangles about vertex 5. With uvs, x maps
// linearly from x to us and y from y to vs.
GL_EXPORT void constructRectangularCorner(float const x[2], float const y[2], float const c[2], CompactMesh& mesh,
                                          bool uvs, float const us[2], float const vs[2]);
GL_EXPORT void constructRectangularCorner(float const x[2], float const y[2], float const c[2], CompactMesh& mesh,
                                          bool uvs);

// 24 vertices, 4 per face in the order +x, -x, +y, -y, +z, -z with face normals, 12 outward
// triangles.
GL_EXPORT void constructCuboid(float const ranges[3][2], CompactMesh& mesh);
GL_EXPORT void constructCube(float const r[2], CompactMesh& mesh);
// 8 vertices (bit 0 of the index selects max x, bit 1 max y, bit 2 max z) and 6 outward quads
// added to a half-edge mesh; one connectivity notice.
GL_EXPORT void constructQuadCube(float const r[2], TopoMesh& mesh);

// 8 box corners (same bit rule) and 4 line strips of 4 points covering the 12 edges.
GL_EXPORT void constructBoxEdgeLineStrips(BoundingBox const& box, CompactMesh& mesh);
// 2 vertices, 1 line.
GL_EXPORT void constructLineSegment(vxLinear::Point const& a, vxLinear::Point const& b, CompactMesh& mesh);
// The segment from the line's origin to origin + direction, with a one-float attribute "T" holding
// (t0, t1).
GL_EXPORT void constructLineSegment(vxLinear::ParamLine const& line, CompactMesh& mesh, float t0, float t1);

// An arc of s = int(perHalfTurn (end - start) / pi) segments: s + 1 vertices (the last exactly at
// `end`), lines (i, i + 1), no normals. False (empty mesh) when s < 1.
GL_EXPORT bool constructArc(vxLinear::Point const& centre, float radius, float start, float end, int axis,
                            int perHalfTurn, CompactMesh& mesh);
// A closed line strip of n + 1 points (the last repeats the first) with texture coordinates.
// False (empty mesh) for n < 1.
GL_EXPORT bool constructCircle(vxLinear::Point const& centre, float radius, int axis, int n, CompactMesh& mesh);
// The centre (vertex 0) and n rim vertices, n triangles (0, i, i + 1), the last (0, n, 1); normals
// along the axis and texture coordinates. False (empty mesh) for n < 1.
GL_EXPORT bool constructDisk(vxLinear::Point const& centre, float radius, int axis, int n, CompactMesh& mesh);
// A ring sector of 2n vertices (inner and outer at the same angle) and 2n - 2 triangles in z = 0.
// False, the mesh unchanged, for n < 2 (one pair spans no angle).
GL_EXPORT bool constructAnnularArc(float r0, float r1, double angle, int n, CompactMesh& mesh);
// Re-places the vertices of a ring sector built by constructAnnularArc for new radii and angle,
// with a positions notice marked normals-modified. Does nothing unless the vertex count d is even
// and equals the triangle count + 2.
GL_EXPORT void updateAnnularArc(float r0, float r1, double angle, CompactMesh& mesh);
// Latitude-longitude sphere: s = 4n segments, R = 2n - 1 rings, s R + 2 vertices (north pole 0,
// south pole 1, then the rings), 2 s R triangles, unit normals. False (empty mesh) for n < 1.
GL_EXPORT bool constructSphere(vxLinear::Point const& centre, float radius, int n, CompactMesh& mesh);

// Gives every vertex the unit normal of v.
GL_EXPORT void addUniformNormals(CompactMesh& mesh, vxLinear::Vector const& v);

// A new mesh with one vertex per point (z = 0 for 2D points) and one line strip 0, 1, ...; closed
// adds a copy of the first vertex and the strip ends with one more entry, 0. Null for fewer than
// two points.
GL_EXPORT vx::Reference<CompactMesh> constructLineStrip(vx::vector<vxLinear::Point2> const& points, bool closed);
GL_EXPORT vx::Reference<CompactMesh> constructLineStrip(vx::vector<vxLinear::Point2Flt> const& points, bool closed);
GL_EXPORT vx::Reference<CompactMesh> constructLineStrip(vx::vector<vxLinear::Point> const& points, bool closed);
// A new mesh of the polygon's corners (z = 0) triangulated as the fan (0, 1, 2), (0, 2, 3), ...
// A closed polyline's repeated last vertex is not a corner. Null for fewer than 3 corners.
GL_EXPORT vx::Reference<CompactMesh> constructPolygonFromConvexBoundary(Polyline2d const& boundary);
// Vertices -d, o, d (o the origin, d the direction, as coordinates) with attribute "W" = (0, 1, 0)
// and lines (0, 1), (1, 2): two rays to the points at infinity.
GL_EXPORT vx::Reference<CompactMesh> constructInfiniteLine(vxLinear::Line const& line);
// A sphere of radius r about the plane's origin from the octahedron along the plane's normal and
// axes; each level splits every n-sided face into n quads and pushes the new vertices onto the
// sphere. Level 0 is the triangle octahedron. Owned by the caller; null for a negative level.
GL_EXPORT TopoMesh* constructSubdividedOctahedron(vxLinear::ParamPlane const& plane, int levels, double radius);

} // namespace vxGeom
