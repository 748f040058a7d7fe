/*
 * Finds the convex hull of planar points by sorting them around the lowest one and scanning them
 * with a stack, then finds the smallest enclosing rectangle by turning two perpendicular calipers
 * along the hull edges. The polyline functions first gather the vertices into one point list. The
 * calipers rely on the scan's counter-clockwise order, because their extreme vertices then move
 * only forward from edge to edge. The best rectangle is put into corner order, squared up if
 * nearly square, and finally widened by the margin.
 */
#include "formwork/planar/ConvexHull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "bedrock/Tolerance.h"

namespace vxGeom {

using vxLinear::Point2;
using vxLinear::Vector2;

namespace {

bool lexLess(Point2 const& a, Point2 const& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

double distance2(Point2 const& a, Point2 const& b) { return (a - b).length2(); }

template <class Poly> vx::vector<Point2> allVertices(vx::vector<Poly const*> const& polylines) {
    vx::vector<Point2> pts;
    for (Poly const* p : polylines) {
        if (!p) continue;
        for (int i = 0; i < p->numVertices(); ++i) {
            auto const v = p->getVertex(i);
            pts.emplace_back(v.x, v.y);
        }
    }
    return pts;
}

// A caliper: a line through a hull vertex with unit direction and the extreme projections of
// the hull on it.
struct Caliper {
    Point2 origin;
    Vector2 dir;
    double lo = std::numeric_limits<double>::max();
    double hi = -std::numeric_limits<double>::max();
    int loIndex = 0, hiIndex = 0;

    double project(Point2 const& p) const { return vxLinear::dot(p - origin, dir); }
    Point2 eval(double t) const { return origin + dir * t; }

    void initialize(vx::vector<Point2> const& hull) {
        for (int i = 0; i < int(hull.size()); ++i) {
            double const t = project(hull[i]);
            if (t < lo) { lo = t; loIndex = i; }
            if (t > hi) { hi = t; hiIndex = i; }
        }
    }
    // After the line moved: re-project the extremes, then advance them while the next vertex
    // lies further out.
    void advance(vx::vector<Point2> const& hull) {
        int const n = int(hull.size());
        // Origin and direction have changed, so the old lo and hi no longer apply and are measured
        // again for the same vertices.
        lo = project(hull[loIndex]);
        hi = project(hull[hiIndex]);
        // Line and hull both turn counter-clockwise, so the extreme moves forward or stays. The
        // walk stops at the first vertex that is no further out, and n caps it at one full turn.
        for (int k = 0; k < n; ++k) {
            int const next = (loIndex + 1) % n;
            double const t = project(hull[next]);
            if (!(t < lo)) break;
            lo = t;
            loIndex = next;
        }
        for (int k = 0; k < n; ++k) {
            int const next = (hiIndex + 1) % n;
            double const t = project(hull[next]);
            if (!(t > hi)) break;
            hi = t;
            hiIndex = next;
        }
    }
};

// a runs along the current edge, b at right angles to it, pointing into the hull. The state holds
// plain values, so a copy keeps a candidate while the calipers move on.
struct CaliperState {
    Caliper a, b;
    double area = 0.0;
};

Rect2 rectangleOf(CaliperState const& s) {
    Point2 p[4];
    p[0] = s.a.eval(s.a.lo);
    p[3] = s.a.eval(s.a.hi);
    // One side lies on the edge line, and w carries it across the hull to the opposite side; p
    // then runs clockwise.
    Vector2 const w = s.b.eval(s.b.hi) - s.b.eval(s.b.lo);
    p[1] = p[0] + w;
    p[2] = p[3] + w;
    int minX = 0, minY = 0;
    for (int i = 1; i < 4; ++i) {
        if (p[i].x < p[minX].x) minX = i;
        if (p[i].y < p[minY].y) minY = i;
    }
    int start = minX;
    if (minX != minY) {
        auto towardPredecessor = [&](int i) {
            Vector2 v = p[(i + 3) % 4] - p[i];
            v.normalize();
            return v.x;
        };
        // Takes the corner whose counter-clockwise side points more along +x. For a rectangle
        // tilted by 30 degrees the lowest corner's side has x part 0.87 and the leftmost's 0.5, so
        // the lowest wins.
        start = towardPredecessor(minY) > towardPredecessor(minX) ? minY : minX;
    }
    // Adding 3 steps counter-clockwise through p, so c2 lies left of c0 -> c1; grow relies on this
    // when it turns u left to get v.
    return Rect2{p[start], p[(start + 3) % 4], p[(start + 1) % 4], p[(start + 2) % 4]};
}

// A rectangle whose four sides agree within 1e-6 becomes an exact square of the mean side about
// its centre, the corner order kept.
void squareUp(Rect2& r) {
    double const sides[4] = {vxLinear::distance(r.c0, r.c1), vxLinear::distance(r.c1, r.c3), vxLinear::distance(r.c3, r.c2),
                             vxLinear::distance(r.c2, r.c0)};
    double const mean = 0.25 * (sides[0] + sides[1] + sides[2] + sides[3]);
    for (double s : sides)
        if (std::fabs(s - mean) > 1e-6) return;
    Vector2 u = r.c1 - r.c0, v = r.c2 - r.c0;
    if (u.normalize() == 0.0 || v.normalize() == 0.0) return;
    Point2 const centre = Point2((r.c0.x + r.c1.x + r.c2.x + r.c3.x) * 0.25, (r.c0.y + r.c1.y + r.c2.y + r.c3.y) * 0.25);
    double const h = 0.5 * mean;
    r.c0 = centre - u * h - v * h;
    r.c1 = centre + u * h - v * h;
    r.c2 = centre - u * h + v * h;
    r.c3 = centre + u * h + v * h;
}

void grow(Rect2& r, double m) {
    if (m == 0.0) return;
    Vector2 u, v;
    bool const noSide1 = vxLinear::equivalent(r.c0, r.c1), noSide2 = vxLinear::equivalent(r.c2, r.c0);
    if (noSide1 && noSide2) {
        u = Vector2(1, 0);
        v = Vector2(0, 1);
    } else if (!noSide1) {
        u = r.c1 - r.c0;
        u.normalize();
        // Deriving v also serves a segment, which has no second side: (0, 0) to (4, 0) with margin
        // 1 gets the corners (-1, -1), (5, -1), (5, 1) and (-1, 1).
        v = Vector2(-u.y, u.x);
    } else {
        v = r.c2 - r.c0;
        v.normalize();
        u = Vector2(v.y, -v.x);
    }
    r.c0 = r.c0 + u * (-m) + v * (-m);
    r.c1 = r.c1 + u * m + v * (-m);
    r.c3 = r.c3 + u * m + v * m;
    r.c2 = r.c2 + u * (-m) + v * m;
}

void minAreaBoundOfPoints(vx::vector<Point2> const& points, double margin, Rect2& rect, float& ratio) {
    vx::vector<Point2> hull;
    // Three or more copies of one point fail here and give ratio 0, whereas a single input point
    // reaches the n == 1 case. No margin is applied on this path.
    if (!convexHull2d(points, hull) || hull.empty()) {
        ratio = 0.0f;
        return;
    }
    int const n = int(hull.size());
    if (n == 1) {
        rect = Rect2{hull[0], hull[0], hull[0], hull[0]};
        ratio = 1.0f;
    } else if (n == 2) {
        int const first = hull[1].x <= hull[0].x ? 1 : 0;
        Point2 const a = hull[first], b = hull[1 - first];
        rect = Rect2{a, b, a, b};
        ratio = FLT_MAX;
    } else {
        CaliperState state, best, largest;
        best.area = std::numeric_limits<double>::max();
        largest.area = -1.0;
        // A smallest enclosing rectangle has a side along some hull edge, so trying the edges is
        // enough. The hull (4, 0), (5, 1), (0, 0) gives areas 12, 4 and 5, so best is 4 and the
        // ratio 12 / 4 = 3.
        for (int k = 0; k < n; ++k) {
            Vector2 d = hull[(k + 1) % n] - hull[k];
            if (d.normalize() > 0.0) {
                state.a.origin = state.b.origin = hull[k];
                state.a.dir = d;
                state.b.dir = Vector2(-d.y, d.x);
            }
            // The first edge needs a full scan; later edges start from the extremes of the edge
            // before.
            if (k == 0) {
                state.a.initialize(hull);
                state.b.initialize(hull);
            } else {
                state.a.advance(hull);
                state.b.advance(hull);
            }
            state.area = std::fabs(vxLinear::cross(state.a.dir * (state.a.hi - state.a.lo), state.b.dir * (state.b.hi - state.b.lo)));
            if (state.area > largest.area) largest = state;
            if (state.area < best.area) best = state;
        }
        rect = rectangleOf(best);
        ratio = best.area > 0.0 ? float(largest.area / best.area) : FLT_MAX;
        squareUp(rect);
    }
    grow(rect, margin);
}

template <class Poly> bool hullOfPolylines(vx::vector<Poly const*> const& polylines, vx::vector<vxLinear::Point>& hull) {
    vx::vector<Point2> h;
    bool const ok = convexHull2d(allVertices(polylines), h);
    hull.clear();
    for (Point2 const& p : h) hull.emplace_back(p.x, p.y, 0.0);
    return ok;
}

} // namespace

int orient2d(Point2 const& o, Point2 const& a, Point2 const& b) {
    // One fixed operand order makes rounding the same for (a, b) and (b, a), so the sort is not
    // told that two points each come before the other.
    bool const swapped = lexLess(b, a);
    Point2 const& p = swapped ? b : a;
    Point2 const& q = swapped ? a : b;
    double const c = vxLinear::cross(p - o, q - o);
    int const s = c > 0.0 ? 1 : (c < 0.0 ? -1 : 0);
    return swapped ? -s : s;
}

bool convexHull2d(vx::vector<Point2> const& points, vx::vector<int>& hull) {
    hull.clear();
    int const n = int(points.size());
    if (n < 3) {
        for (int i = 0; i < n; ++i) hull.push_back(i);
        return true;
    }
    // Choosing the rightmost of the lowest points puts the others, copies aside, at angles above 0
    // and up to 180 degrees, where the sign of a cross product can order them.
    int pivot = 0;
    for (int i = 1; i < n; ++i)
        if (points[i].y < points[pivot].y || (points[i].y == points[pivot].y && points[i].x > points[pivot].x)) pivot = i;
    Point2 const P = points[pivot];

    // Copies of the pivot are collinear with everything: keep them out of the angular sort.
    vx::vector<int> order;
    order.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        if (i != pivot && !(points[i] == P)) order.push_back(i);

    // By angle about the pivot, counter-clockwise; along one ray nearer first, equal points by
    // index. A merge sort: rounding in nearly collinear triples cannot make it read out of range.
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
        int const o = orient2d(P, points[i], points[j]);
        if (o != 0) return o > 0;
        double const di = distance2(P, points[i]), dj = distance2(P, points[j]);
        if (di != dj) return di < dj;
        return i < j;
    });

    hull.push_back(pivot);
    for (std::size_t k = 0; k < order.size(); ++k) {
        int const i = order[k];
        // Only the farthest point of each ray from the pivot (the last copy of it) is a candidate.
        if (k + 1 < order.size() && orient2d(P, points[i], points[order[k + 1]]) == 0) continue;
        // Drops the last vertex unless the turn through it to point i is strictly left. With (4,
        // 0), (4, 4) and (3, 2) stacked, point (0, 4) removes (3, 2), since (4, 0) x (3, -2) = -8,
        // and is then pushed after (4, 4).
        while (hull.size() > 1 && orient2d(points[i], points[hull[hull.size() - 2]], points[hull.back()]) != 1)
            hull.pop_back();
        hull.push_back(i);
    }
    return hull.size() > 1;
}

bool convexHull2d(vx::vector<Point2> const& points, vx::vector<Point2>& hull) {
    vx::vector<int> indices;
    bool const ok = convexHull2d(points, indices);
    // points and hull must be different vectors, or this would discard the points still to be
    // copied.
    hull.clear();
    for (int i : indices) hull.push_back(points[std::size_t(i)]);
    return ok;
}

bool convexHull2d(vx::vector<Polyline const*> const& polylines, vx::vector<vxLinear::Point>& hull) {
    return hullOfPolylines(polylines, hull);
}

bool convexHull2d(vx::vector<Polyline2d const*> const& polylines, vx::vector<vxLinear::Point>& hull) {
    return hullOfPolylines(polylines, hull);
}

// Null polylines are skipped. With no vertices at all rect keeps its old value, so check for ratio
// 0 before using it.
void minAreaBound(vx::vector<Polyline const*> const& polylines, double margin, Rect2& rect, float& ratio) {
    minAreaBoundOfPoints(allVertices(polylines), margin, rect, ratio);
}

void minAreaBound(vx::vector<Polyline2d const*> const& polylines, double margin, Rect2& rect, float& ratio) {
    minAreaBoundOfPoints(allVertices(polylines), margin, rect, ratio);
}

} // namespace vxGeom
