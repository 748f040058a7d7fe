/*
 * Geometric predicates in the plane answer through enum results, and two builders on top of them
 * produce the common region of two polygons or of a sector and a polygon. Point tests come first:
 * a polyline is turned into a closed ring and tested by ray casting plus a distance check. The
 * segment test adds crossing points, with positions counted along the polygon's edges, to those
 * point relations. intersectPolygons then walks the two outlines by means of both, using the whole
 * part of a crossing's position to find the edge to continue on. The sector code keeps no such
 * walk; it gathers points edge by edge, so the order in which they are added is the vertex order
 * of the region. No state outlives a call.
 */
#include "formwork/planar/PlanarPolygon.h"

#include <cmath>
#include <cstdio>

#include "bedrock/Geometry.h"

namespace vxGeom {

using vxLinear::Point2;
using vxLinear::Vector2;

namespace {

// Used for segment crossings, repeated points and containment inside the polygon walk, and for
// points against a sector. The caller's tolerance does not reach these tests; in intersectPolygons
// it governs just the relations of the walked vertices.
constexpr double kSegmentTol = 1e-6;

// The boundary counts as inside, so a vertex lying on the other polygon's outline stays part of
// the common region.
bool insideOrOn(pointPolygonRelation r) { return r == ppInside || r == ppOnBoundary; }

pointPolygonRelation relationTo(Point2 const& p, Polyline2d const& polygon, double tolerance) {
    pointPolygonRelation r = ppOutside;
    intersectPointWithPolygon(p, polygon, r, tolerance);
    return r;
}

// Vertex k of a closed polygon, indices past the repeated last vertex wrapping round (the last
// vertex is vertex 0 again), so an index one past an edge's end never leaves the polygon.
Point2 closedVertex(Polyline2d const& polygon, int k) {
    int const n = polygon.numVertices();
    // Vertices 0 and n - 1 are the same point, so the cycle has n - 1 places. For a square stored
    // as 5 vertices, k = 4 is left alone and k = 5 becomes (4 % 4) + 1 = 1, the vertex after the
    // repeated corner.
    if (n >= 2 && k >= n) k = (k - 1) % (n - 1) + 1;
    return polygon.getVertex(k);
}

// points and params run in parallel, except for lspAlongEdge, where points is empty and params
// holds one entry. Code that handles that kind must therefore take its points from the polygon's
// vertices.
struct SegmentTest {
    ELineSegmentPolygonIntersection kind = lspUndetermined;
    vx::vector<Point2> points;
    vx::vector<double> params;
};

// The index of the meeting point nearer to `from` first, the other second.
void nearFar(SegmentTest const& x, Point2 const& from, int& nearIdx, int& farIdx) {
    // The meeting points arrive in the order of the polygon's edges, not along the segment, so
    // they are ranked by squared distance. With fewer than two points both indices stay 0, which
    // is valid to use only if there is a point; a tie keeps the stored order.
    nearIdx = 0;
    farIdx = 0;
    if (x.points.size() >= 2) {
        bool const firstNearer =
            (x.points[0] - from).length2() <= (x.points[1] - from).length2();
        nearIdx = firstNearer ? 0 : 1;
        farIdx = firstNearer ? 1 : 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
bool pointPolygonIntersect2D(float const* const point, float const (*const polygon)[2], int n) {
    if (n < 3) return false;
    float const x = point[0], y = point[1];
    int crossings = 0;
    for (int i = 0; i < n; ++i) {
        float const x0 = polygon[i][0], y0 = polygon[i][1];
        float const x1 = polygon[i + 1][0], y1 = polygon[i + 1][1];
        // The ray runs towards +x, so an edge wholly above, below or left of the point cannot meet
        // it. The comparisons are strict, which lets a horizontal edge at exactly the point's
        // height through to the branch below.
        if ((y < y0 && y < y1) || (y > y0 && y > y1) || (x > x0 && x > x1)) continue;
        if (y0 != y1) {
            float const s = (y - y0) / (y1 - y0);
            if (s >= 0.0f && s < 1.0f && x0 + s * (x1 - x0) >= x) ++crossings;
        } else if ((x0 <= x && x <= x1) || (x1 <= x && x <= x0)) {
            // After the rejection above, a horizontal edge that gets here has y0 equal to y, so a
            // matching x span means the point lies on it. Handling it apart also keeps y1 - y0
            // from being a zero divisor.
            return true;
        }
    }
    return (crossings & 1) != 0;
}

// Splits p - a into a distance across the edge and a length along it. For a = (0,0), b = (4,0), p
// = (5,0.1) these are 0.1 and 5, so p is off the edge unless the tolerance reaches the missing 1.
// The test across is strict: with a tolerance of 0 an edge that has length accepts no point.
bool isPointOnEdge(Point2 const& a, Point2 const& b, Point2 const& p, double tolerance) {
    Vector2 const e = b - a;
    double const length = e.length();
    // An edge without length has no direction to divide out, so it is compared as a point.
    if (length == 0.0) return vxLinear::equivalent(p, a, tolerance);
    Vector2 const u = e / length;
    Vector2 const w = p - a;
    double const off = w.x * u.y - w.y * u.x;  // w . (u.y, -u.x)
    return std::fabs(off) < tolerance && vxLinear::Range1d(0.0, length).contains(vxLinear::dot(w, u), tolerance);
}

void isPointInPolygon(Point2 const& p, vx::vector<Point2> const& ring, pointPolygonRelation& relation,
                      double tolerance) {
    // The size is made signed before the subtraction: an empty ring gives -1 and both loops are
    // skipped, where an unsigned count would wrap to a huge value.
    int const n = int(ring.size()) - 1;
    bool inside = false;
    for (int i = 0; i < n; ++i) {
        Point2 const& s = ring[std::size_t(i)];
        Point2 const& e = ring[std::size_t(i) + 1];
        // An end level with p counts as not above it, the same way for both edges that share it. A
        // ray through a corner thus toggles once where the outline passes through and zero or two
        // times at a peak. Horizontal edges drop out here, so the division below has a nonzero
        // divisor.
        if ((p.y < s.y) == (p.y < e.y)) continue;
        double const xc = s.x + (e.x - s.x) * (p.y - s.y) / (e.y - s.y);
        // This is the horizontal gap, which is at least as large as the true distance to the
        // edge's line, so stopping early accepts nothing too far away. For s = (0,0), e = (4,2)
        // and p.y = 1, xc is 2: p.x = 1 toggles, p.x = 3 does not.
        if (std::fabs(xc - p.x) < tolerance) {
            relation = ppOnBoundary;
            return;
        }
        if (p.x < xc) inside = !inside;
    }
    // The second pass finds boundary points the first cannot: those on horizontal edges, near
    // shallow edges, or just beyond an edge's end. It has to run before the parity is used, since
    // such points may have either parity.
    for (int i = 0; i < n; ++i) {
        Point2 const& s = ring[std::size_t(i)];
        Point2 const& e = ring[std::size_t(i) + 1];
        // Cheap rejection by the edge's box grown by the tolerance, ahead of the square root in
        // isPointOnEdge.
        if ((s.x < p.x - tolerance && e.x < p.x - tolerance) || (s.y < p.y - tolerance && e.y < p.y - tolerance) ||
            (s.x > p.x + tolerance && e.x > p.x + tolerance) || (s.y > p.y + tolerance && e.y > p.y + tolerance))
            continue;
        if (isPointOnEdge(s, e, p, tolerance)) {
            relation = ppOnBoundary;
            return;
        }
    }
    relation = inside ? ppInside : ppOutside;
}

void intersectPointWithPolygon(Point2 const& p, Polyline2d const& polygon, pointPolygonRelation& relation,
                               double tolerance) {
    if (!polygon.getBoundingBox().contains(p, tolerance)) {
        relation = ppOutside;
        return;
    }
    vx::vector<Point2> ring = polygon.getVertices();
    // The ring test sees only edges between successive points, so an open polyline needs its first
    // vertex again to get its closing side.
    if (!polygon.getClosed() && !ring.empty()) ring.push_back(ring.front());
    isPointInPolygon(p, ring, relation, tolerance);
}

// ---------------------------------------------------------------------------------------------
void intersectLineSegmentWithPolygon(Point2 const& a, Point2 const& b, Polyline2d const& polygon,
                                     ELineSegmentPolygonIntersection& kind, vx::vector<Point2>& crossings,
                                     vx::vector<double>& parameters, double tolerance) {
    crossings.clear();
    parameters.clear();
    int const n = polygon.numVertices();
    for (int i = 1; i < n; ++i) {
        double t = 0.0;
        Point2 q;
        bool single = true;
        if (!vxLinear::doLineSegmentsIntersect(polygon.getVertex(i - 1), polygon.getVertex(i), a, b, t, q, single,
                                               tolerance))
            continue;
        // An overlap has no single meeting point. Points found on earlier edges are dropped, and
        // the relations of a and b are not consulted.
        if (!single) {
            crossings.clear();
            parameters.clear();
            parameters.push_back(double(i - 1) + t);
            kind = lspAlongEdge;
            return;
        }
        bool known = false;
        // A segment through a corner meets both edges there. The first edge's parameter is kept,
        // so the corner between edges 1 and 2 is stored as 2.0, whose whole part is the corner's
        // own index.
        for (Point2 const& c : crossings)
            if (vxLinear::equivalent(c, q, tolerance)) {
                known = true;
                break;
            }
        if (known) continue;
        crossings.push_back(q);
        parameters.push_back(double(i - 1) + t);
        if (crossings.size() >= 3) {
            std::printf("Too many intersection points!\n");
            std::printf("polygon:\n");
            for (std::size_t k = 0; k < crossings.size(); ++k)
                std::printf("intersectionPoint[%d]: (%f, %f)\n", int(k), crossings[k].x, crossings[k].y);
        }
    }

    pointPolygonRelation const ra = relationTo(a, polygon, tolerance);
    pointPolygonRelation const rb = relationTo(b, polygon, tolerance);
    // With no crossing, differing ends or an end on the boundary give no clear answer. With one,
    // an end inside makes it a crossing even if the other end is on the boundary, and touching
    // needs an end outside and none inside. Two points are a crossing wherever the ends lie, as
    // for a chord between two sides.
    switch (crossings.size()) {
    case 0:
        if (ra == ppOutside && rb == ppOutside)
            kind = lspOutside;
        else if (ra == ppInside && rb == ppInside)
            kind = lspInside;
        else
            kind = lspUndetermined;
        break;
    case 1:
        if (ra == ppInside || rb == ppInside)
            kind = lspCrossing;
        else if (ra == ppOnBoundary && rb == ppOnBoundary)
            kind = lspUndetermined;
        else
            kind = lspTouching;
        break;
    case 2: kind = lspCrossing; break;
    default: kind = lspUndetermined; break;
    }
}

// ---------------------------------------------------------------------------------------------
void intersectPolygons(Polyline2d const& first, Polyline2d const& second, EPolygonsIntersection& relation,
                       Polyline2d& common, double tolerance) {
    // Four vertices are a triangle plus its repeated first corner.
    auto usable = [](Polyline2d const& p) {
        return p.getClosed() && p.numVertices() >= 4 && p.getBoundingBox().area() > 0.0;
    };
    if (!usable(first) || !usable(second)) {
        relation = piUnusable;
        return;
    }

    // The traced region. The walk meets each crossing twice (leaving one polygon, then entering
    // from the other): a point equal to the last one within the segment tolerance is not repeated.
    Polyline2d traced;
    auto append = [&](Point2 const& p) {
        if (!traced.empty() && vxLinear::equivalent(traced.getLastVertex(), p, kSegmentTol)) return;
        traced.appendVertex(p);
    };

    // Between steps, next is vertex k of walked, cur is the vertex before it, and rCur is cur's
    // relation to other. Both helpers below must restore all of this, because each step chooses
    // its branch from rCur and the relation of next.
    Polyline2d const* walked = &first;
    Polyline2d const* other = &second;
    Point2 cur = walked->getVertex(0);
    pointPolygonRelation rCur = relationTo(cur, *other, tolerance);
    if (insideOrOn(rCur)) append(cur);
    int k = 1;
    Point2 next = walked->getVertex(k);
    double o = 0.0;

    auto advance = [&](pointPolygonRelation rNext) {
        cur = next;
        rCur = rNext;
        // Wraps to 1, not 0: the last vertex already equals vertex 0, and going to 0 would make a
        // step without length.
        k = (k + 1 == walked->numVertices()) ? 1 : k + 1;
        next = walked->getVertex(k);
    };
    auto switchPolygons = [&]() {
        // k is the start of the edge to follow on the other polygon. A position at its last vertex
        // restarts at 0, the same point, so that k + 1 still names a vertex.
        if (k + 1 >= other->numVertices()) k = 0;
        cur = closedVertex(*other, k);
        // Taken before the swap, because the polygon being left becomes the one to test against.
        // cur is the start of the followed edge rather than the crossing, so the next step tests
        // that whole edge.
        rCur = relationTo(cur, *walked, tolerance);
        ++k;
        std::swap(walked, other);
        next = walked->getVertex(k);
    };

    // The limit is the total number of edges, 5 + 5 - 2 = 8 for two squares. For squares
    // (0,0)-(2,2) and (1,1)-(3,3), both counterclockwise from their lower left corners, the first
    // step adds nothing, the next adds (2,1) and (2,2), then (1,2) is the exit at position 3.5 of
    // the second square. The walk goes on from its vertex 3, adds (1,1) and is back at (2,1) after
    // five steps.
    int const maxSteps = first.numVertices() + second.numVertices() - 2;
    SegmentTest x;
    for (int step = 0; step < maxSteps && !traced.getClosed(); ++step) {
        pointPolygonRelation const rNext = relationTo(next, *other, tolerance);
        intersectLineSegmentWithPolygon(cur, next, *other, x.kind, x.points, x.params, kSegmentTol);
        int nearIdx = 0, farIdx = 0;
        nearFar(x, cur, nearIdx, farIdx);
        std::size_t const count = x.points.size();

        if (insideOrOn(rCur) && insideOrOn(rNext)) {
            append(next);
            advance(rNext);
        } else if (insideOrOn(rNext)) {
            // Entering the other polygon.
            if (x.kind == lspCrossing && count == 1) {
                // Entering does not switch polygons: the walked outline is now the inner one and
                // goes on bounding the common region.
                append(x.points[0]);
            } else if (x.kind == lspCrossing && count >= 2) {
                append(x.points[std::size_t(nearIdx)]);
                append(x.points[std::size_t(farIdx)]);
            } else if (x.kind == lspTouching && count >= 1) {
                append(x.points[0]);
            } else if (x.kind == lspAlongEdge) {
                append(closedVertex(*other, int(x.params[0])));
            }
            append(next);
            advance(rNext);
        } else if (!insideOrOn(rCur)) {
            // Both ends outside: pass by, or cut through the other polygon and follow it.
            if (x.kind == lspOutside) {
                advance(rNext);
            } else if (x.kind == lspCrossing && count >= 1) {
                append(x.points[std::size_t(nearIdx)]);
                if (count >= 2) append(x.points[std::size_t(farIdx)]);
                // The far crossing is where the segment leaves again, so the other outline is
                // taken up there. Position 2.25 gives k = 2, and switchPolygons then sets out from
                // vertex 2 towards vertex 3.
                k = int(x.params[std::size_t(count >= 2 ? farIdx : 0)]);
                switchPolygons();
            } else if (x.kind == lspTouching && count >= 1) {
                append(x.points[0]);
                k = int(x.params[0]);
                switchPolygons();
            } else if (x.kind == lspAlongEdge) {
                int const s = int(x.params[0]);
                append(closedVertex(*other, s));
                append(closedVertex(*other, s + 1));
                // The shared edge has just been added whole, so the walk resumes at its end.
                k = s + 1;
                switchPolygons();
            }
            // Any other answer repeats the same step (until the step limit).
        } else {
            // Leaving the other polygon: continue along it from the exit.
            if ((x.kind == lspCrossing && count == 1) || (x.kind == lspTouching && count >= 1)) {
                append(x.points[0]);
                o = x.params[0];
            } else if (x.kind == lspCrossing && count >= 2) {
                append(x.points[std::size_t(nearIdx)]);
                append(x.points[std::size_t(farIdx)]);
                o = x.params[std::size_t(farIdx)];
            } else if (x.kind == lspAlongEdge) {
                // One is added to reach the end of the shared edge, so that the other polygon is
                // followed from there and the edge is not walked again.
                o = x.params[0] + 1.0;
                append(closedVertex(*other, int(o)));
            }
            k = int(o);
            switchPolygons();
        }
    }

    // Containment from the vertices (the last one repeats the first).
    auto within = [](Polyline2d const& inner, Polyline2d const& outer) {
        for (int i = 0; i + 1 < inner.numVertices(); ++i)
            if (relationTo(inner.getVertex(i), outer, kSegmentTol) == ppOutside) return false;
        return true;
    };
    bool const firstInSecond = within(first, second);
    bool const secondInFirst = within(second, first);
    // Equality has to be asked first, since it satisfies both one-way tests as well. Whenever
    // containment holds, the traced outline is discarded and the input polygon is returned with
    // its own vertices.
    if (firstInSecond && secondInFirst) {
        relation = piEqual;
        common = first;
    } else if (firstInSecond) {
        relation = piFirstInSecond;
        common = first;
    } else if (secondInFirst) {
        relation = piSecondInFirst;
        common = second;
    } else if (traced.numVertices() > 2) {
        relation = piOverlap;
        traced.close();
        common = traced;
    } else {
        relation = piDisjoint;
        common = Polyline2d();
    }
}

// ---------------------------------------------------------------------------------------------
void isPointInsideSector(Point2 const& p, Point2 const& apex, Vector2 const& d1, Vector2 const& d2,
                         EPointSectorIntersection& relation, double tolerance) {
    double const eps = vxLinear::epsilonTol;
    if (d1.length() < eps || d2.length() < eps) {
        relation = psDegenerate;
        return;
    }
    if (vxLinear::equivalent(p, apex, tolerance)) {
        relation = psOnBoundary;
        return;
    }
    Vector2 const w = p - apex;
    // The cross products are not normalized, so the eps tests on them scale with the lengths of
    // d1, d2 and w. The signs tell on which side of each direction p lies.
    double const a = vxLinear::cross(d1, w);
    double const b = vxLinear::cross(w, d2);
    double const c = vxLinear::cross(d1, d2);
    if (std::fabs(c) >= eps) {
        // The dot product separates a ray from its extension behind the apex, where the cross
        // product is near zero too.
        if ((std::fabs(a) < eps && vxLinear::dot(d1, w) > 0.0) || (std::fabs(b) < eps && vxLinear::dot(d2, w) > 0.0)) {
            relation = psOnBoundary;
            return;
        }
        // A sector wider than a half plane is tested through its complement, the narrow wedge
        // where a and b are both negative. With d1 = (1,0) and d2 = (0,-1), c is -1: w = (1,-1)
        // gives a = b = -1 and is outside, while w = (-1,1) gives a = 1 and is inside.
        if ((c > 0.0 && a > 0.0 && b > 0.0) || (c < 0.0 && !(a < 0.0 && b < 0.0))) {
            relation = psInside;
            return;
        }
    } else if (vxLinear::dot(d1, d2) > 0.0) {
        // One ray.
        if (std::fabs(a) < eps && vxLinear::dot(d1, w) > 0.0) {
            relation = psOnBoundary;
            return;
        }
    } else {
        // A half plane.
        if (std::fabs(a) < eps || std::fabs(b) < eps) {
            relation = psOnBoundary;
            return;
        }
        if (a > 0.0 && b > 0.0) {
            relation = psInside;
            return;
        }
    }
    relation = psOutside;
}

void isSectorPolygonIntersect(Point2 const& apex, Vector2 const& d1, Vector2 const& d2, Polyline2d const& polygon,
                              ESectorPolygonIntersection& relation, Polyline2d& common, double) {
    double const eps = vxLinear::epsilonTol;
    if (d1.length() < eps || d2.length() < eps) {
        relation = spDegenerateSector;
        return;
    }
    int const n = polygon.numVertices();
    if (n < 3 || !(polygon.getBoundingBox().area() > 0.0)) {
        relation = spUnusablePolygon;
        return;
    }

    vx::vector<Point2> found;
    // A repeated point is ignored, so its first occurrence fixes its place in the outline. Corners
    // are offered by both edges that share them and depend on this.
    auto add = [&](Point2 const& p) {
        for (Point2 const& q : found)
            if (vxLinear::equivalent(q, p, eps)) return;
        found.push_back(p);
    };
    auto sectorRelation = [&](Point2 const& p) {
        EPointSectorIntersection r = psOutside;
        isPointInsideSector(p, apex, d1, d2, r, kSegmentTol);
        return r;
    };
    auto inSector = [](EPointSectorIntersection r) { return r == psInside || r == psOnBoundary; };

    bool const apexIn = insideOrOn(relationTo(apex, polygon, kSegmentTol));
    bool apexAdded = false;
    for (int i = 0; i + 1 < n; ++i) {
        Point2 const s = polygon.getVertex(i);
        Point2 const e = polygon.getVertex(i + 1);
        if (inSector(sectorRelation(s))) add(s);

        double t1 = 0.0, u1 = 0.0, t2 = 0.0, u2 = 0.0;
        bool single1 = false, single2 = false;
        bool const hit1 = vxLinear::doesRayIntersectLineSegment(apex, d1, s, e, t1, u1, single1, eps);
        bool const hit2 = vxLinear::doesRayIntersectLineSegment(apex, d2, s, e, t2, u2, single2, eps);
        Point2 const p1 = hit1 ? polygon.eval(double(i) + u1) : Point2();
        Point2 const p2 = hit2 ? polygon.eval(double(i) + u2) : Point2();
        if (hit1 && hit2) {
            if (single1 && single2) {
                // When both rays meet one edge, the points go in by their position along it, so
                // the outline keeps the polygon's direction: u1 = 0.75 and u2 = 0.25 add p2 first.
                if (u2 >= u1) {
                    add(p1);
                    add(p2);
                } else {
                    add(p2);
                    add(p1);
                }
            } else if (single1) {
                add(p1);
            } else if (single2) {
                add(p2);
            }
        } else if (hit1) {
            if (single1) add(p1);
        } else if (hit2) {
            if (single2) add(p2);
        }

        EPointSectorIntersection const re = sectorRelation(e);
        // Added after the ray points, since it comes last along the edge.
        if (inSector(re)) add(e);

        // The apex belongs between the ray the outline leaves by and the one it returns by. For
        // the square (0,0)-(4,4), apex (2,2), d1 = (1,0) and d2 = (0,1), the points are (4,2),
        // (4,4), (2,4) and then the apex, placed once the edge to (0,4) has left the sector.
        if (!apexAdded && apexIn && (re == psOutside || re == psOnBoundary) && (hit1 || hit2)) {
            add(apex);
            apexAdded = true;
        }
    }

    if (found.empty()) {
        relation = spDisjoint;
        return;
    }
    if (found.size() <= 2) {
        relation = spPoints;
        return;
    }
    vx::vector<double> params;
    params.reserve(found.size() + 1);
    // One parameter more than there are points, because the first point is appended again below to
    // close the outline: four points get 1 to 5.
    for (std::size_t i = 0; i <= found.size(); ++i) params.push_back(double(i + 1));
    found.push_back(found.front());
    common = Polyline2d(found, params);
    relation = spRegion;
}

} // namespace vxGeom
