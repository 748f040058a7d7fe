#pragma once
// Tests in the plane: a point against a polygon (three forms), a point on a line segment, a line
// segment against a polygon, two polygons against each other with their common region, and a
// sector (an apex with two directions) against a point and against a polygon.
//
// Points and vectors are double precision unless a signature says float. A ring is a list of
// points whose last point repeats the first: n + 1 points describe n edges. Polygons given as
// Polyline2d are closed the same way (see lattix/Polyline2d.h).
//
// A sector with apex q and directions d1, d2 covers the directions turning counterclockwise from
// d1 to d2: w = p - q is inside when cross(d1, w) > 0 and cross(w, d2) > 0, with
// cross(x, y) = x.x y.y - x.y y.x. When cross(d1, d2) < 0 the sector is wider than a half plane.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
#include "lattix/Polyline2d.h"

namespace vxGeom {

enum pointPolygonRelation {
    ppInside = 0,
    ppOnBoundary = 1,
    ppOutside = 2,
};

enum ELineSegmentPolygonIntersection {
    lspUndetermined = 0,   // no consistent answer (e.g. both ends on the boundary, or 3+ points)
    lspOutside = 1,        // no crossing, both ends outside
    lspInside = 2,         // no crossing, both ends inside
    lspCrossing = 3,       // the segment crosses the boundary: an end inside, or two crossings
    lspTouching = 4,       // one meeting point, the segment otherwise outside or ending on it
    lspAlongEdge = 5,      // the segment runs along an edge
};

enum EPolygonsIntersection {
    piUnusable = 0,        // open, too few vertices or no area
    piDisjoint = 1,
    piSecondInFirst = 2,
    piFirstInSecond = 3,
    piEqual = 4,           // each lies within the other
    piOverlap = 5,
};

enum EPointSectorIntersection {
    psDegenerate = 0,      // a sector direction without length
    psOutside = 1,
    psInside = 2,
    psOnBoundary = 3,      // the apex or one of the sector's rays
};

enum ESectorPolygonIntersection {
    spDegenerateSector = 1,
    spUnusablePolygon = 2,
    spDisjoint = 3,
    spRegion = 4,          // a common region was built
    spPoints = 5,          // one or two common points only
};

// Even-odd test in single precision. `polygon` holds n + 1 (x, y) corners, the last repeating the
// first. A point on a horizontal edge is inside; on other edges the crossing count decides.
// Fewer than 3 edges: false.
GL_EXPORT bool pointPolygonIntersect2D(float const* const point, float const (*const polygon)[2], int n);

// p lies within `tolerance` of the segment a-b (its line, and the span [0, |b - a|] along it
// widened by tolerance). For a = b: p equivalent to a within tolerance.
GL_EXPORT bool isPointOnEdge(vxLinear::Point2 const& a, vxLinear::Point2 const& b, vxLinear::Point2 const& p,
                             double tolerance);

// Relation of p to the ring (inside, on the boundary within tolerance, outside). A ring of fewer
// than two points has no edges: everything is outside.
GL_EXPORT void isPointInPolygon(vxLinear::Point2 const& p, vx::vector<vxLinear::Point2> const& ring,
                                pointPolygonRelation& relation, double tolerance);

// The same for a polyline: outside when its bounding box grown by tolerance does not hold p;
// otherwise its vertices as a ring (closed by vertex 0 when the polyline is open).
GL_EXPORT void intersectPointWithPolygon(vxLinear::Point2 const& p, Polyline2d const& polygon,
                                         pointPolygonRelation& relation, double tolerance);

// Segment a-b against the polygon's edges (vertex i-1 to vertex i, i = 1 .. N-1; an open
// polyline's closing side is not tested). `crossings` gets the distinct meeting points (within
// tolerance) and `parameters` their positions on the polygon as (edge start index) + fraction.
// A segment running along an edge clears both, stores that edge's parameter alone and gives
// lspAlongEdge at once. Three or more meeting points are reported on standard output
// ("Too many intersection points!", ...) and give lspUndetermined. Otherwise the kind follows
// from the number of points and the relations of a and b to the polygon.
GL_EXPORT void intersectLineSegmentWithPolygon(vxLinear::Point2 const& a, vxLinear::Point2 const& b,
                                               Polyline2d const& polygon, ELineSegmentPolygonIntersection& kind,
                                               vx::vector<vxLinear::Point2>& crossings,
                                               vx::vector<double>& parameters, double tolerance);

// Two closed polygons (both traced the same way round) and their common region. Unusable input
// (open, fewer than 4 vertices, or a bounding box without area) gives piUnusable and leaves
// `common` alone. Otherwise the boundary of the common region is traced by walking one polygon
// while inside the other and switching polygons at each crossing, for at most
// (vertices of first + vertices of second - 2) steps. Containment is decided from the vertices
// (none outside, tolerance 1e-6): each within the other gives piEqual and common = first; first
// within second piFirstInSecond and common = first; second within first piSecondInFirst and
// common = second; else piOverlap with the traced region (closed) when it has more than 2
// vertices, or piDisjoint with an empty `common`.
GL_EXPORT void intersectPolygons(Polyline2d const& first, Polyline2d const& second, EPolygonsIntersection& relation,
                                 Polyline2d& common, double tolerance);

// Relation of p to the sector (apex, d1, d2). `tolerance` decides only whether p is the apex;
// the ray and side tests use vxLinear::epsilonTol on the cross products. For d1 = d2 the sector
// is the ray itself; for d2 = -d1 it is the half plane left of d1.
GL_EXPORT void isPointInsideSector(vxLinear::Point2 const& p, vxLinear::Point2 const& apex,
                                   vxLinear::Vector2 const& d1, vxLinear::Vector2 const& d2,
                                   EPointSectorIntersection& relation, double tolerance);

// The sector against a polygon: collects, edge by edge, the polygon vertices inside the sector or
// on its boundary, the points where the sector's rays meet the edges and, once, the apex when it
// lies in the polygon and a ray leaves it. With three or more distinct points `common` becomes
// the closed polygon through them (parameters 1, 2, ...) and the relation spRegion; one or two
// give spPoints, none spDisjoint. `common` is changed only for spRegion. The last argument is not
// used.
GL_EXPORT void isSectorPolygonIntersect(vxLinear::Point2 const& apex, vxLinear::Vector2 const& d1,
                                        vxLinear::Vector2 const& d2, Polyline2d const& polygon,
                                        ESectorPolygonIntersection& relation, Polyline2d& common, double unused);

} // namespace vxGeom
