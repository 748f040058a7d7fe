// Planar tests: point in polygon (three forms), point on a segment, segment against polygon,
// polygon against polygon with the traced common region, and the sector tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "formwork/planar/PlanarPolygon.h"

using namespace vxGeom;
using vxLinear::Point2;
using vxLinear::Vector2;

namespace {

// A closed polyline through the given corners (the first repeated at the end).
Polyline2d closedPolygon(std::initializer_list<Point2> corners) {
    Polyline2d p;
    for (Point2 const& c : corners) p.appendVertex(c);
    p.close();
    return p;
}

// With x0 < x1 and y0 < y1 the corners run counter-clockwise from the lower left, so side 0 is the
// bottom, 1 the right, 2 the top and 3 the left. The parameters expected in the segment tests
// depend on this numbering.
Polyline2d square(double x0, double y0, double x1, double y1) {
    return closedPolygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Signed area of a closed polyline (shoelace).
double area(Polyline2d const& p) {
    // Only stored sides are summed, so the closing vertex has to be present. Counter-clockwise
    // rings give a positive result, clockwise ones a negative one.
    double s = 0.0;
    for (int i = 0; i + 1 < p.numVertices(); ++i) s += vxLinear::cross(p.getVertex(i).asVector(), p.getVertex(i + 1).asVector());
    return 0.5 * s;
}

// Start vertex and direction count as well as the shape, and the repeated closing vertex must be
// listed. The size assertion leaves this helper before a vertex past the end could be read, but
// the calling test carries on.
void expectVertices(Polyline2d const& p, std::initializer_list<Point2> expected, double tol = 1e-12) {
    ASSERT_EQ(p.numVertices(), int(expected.size()));
    int i = 0;
    for (Point2 const& e : expected) {
        EXPECT_NEAR(p.getVertex(i).x, e.x, tol) << "vertex " << i;
        EXPECT_NEAR(p.getVertex(i).y, e.y, tol) << "vertex " << i;
        ++i;
    }
}

// Reference for convex polygons: the subject clipped by each side of the convex, counter-clockwise
// clip polygon in turn. Both are closed rings; so is the result (empty when nothing is left).
vx::vector<Point2> clipConvex(vx::vector<Point2> subject, vx::vector<Point2> const& clip) {
    // The repeated last point is dropped while clipping, because the inner loop wraps round by
    // itself; it would otherwise add a side of zero length. The subject must not be empty on
    // entry.
    subject.pop_back();
    for (std::size_t i = 0; i + 1 < clip.size() && !subject.empty(); ++i) {
        Point2 const a = clip[i], b = clip[i + 1];
        // Positive on the left of a->b, which is the inner side only because the clip polygon runs
        // counter-clockwise.
        auto side = [&](Point2 const& p) { return vxLinear::cross(b - a, p - a); };
        vx::vector<Point2> out;
        for (std::size_t j = 0; j < subject.size(); ++j) {
            Point2 const p = subject[j], q = subject[(j + 1) % subject.size()];
            double const sp = side(p), sq = side(q);
            if (sp >= 0) out.push_back(p);
            // A crossing is added when exactly one end is on the kept side, so sp - sq cannot be
            // zero. With sp = 1 and sq = -3 the point lies 1 / 4 of the way from p to q. If p is
            // on the line and q outside, p is added twice, which leaves the area unchanged.
            if ((sp >= 0) != (sq >= 0)) out.push_back(p + (q - p) * (sp / (sp - sq)));
        }
        subject = out;
    }
    if (!subject.empty()) subject.push_back(subject.front());
    return subject;
}

// An empty ring gives 0, since the loop tests i + 1 < size without subtracting from an unsigned
// zero. The comparison with disjoint pairs needs this.
double ringArea(vx::vector<Point2> const& ring) {
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) s += vxLinear::cross(ring[i].asVector(), ring[i + 1].asVector());
    return 0.5 * s;
}

// A convex counter-clockwise polygon: n points on a circle at random angles, as a closed ring.
vx::vector<Point2> randomConvex(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi), centre(-1.0, 1.0), radius(0.5, 1.5);
    double const cx = centre(rng), cy = centre(rng), r = radius(rng);
    vx::vector<double> a(std::size_t(n), 0.0);
    for (double& x : a) x = angle(rng);
    // Rising angles put the points in counter-clockwise order round the circle, which makes the
    // ring convex and fit to be the clip polygon of clipConvex.
    std::sort(a.begin(), a.end());
    vx::vector<Point2> ring;
    for (double t : a) ring.push_back(Point2(cx + r * std::cos(t), cy + r * std::sin(t)));
    ring.push_back(ring.front());
    return ring;
}

} // namespace

// ---------------------------------------------------------------------------------------------
TEST(PlanarPointInPolygon, EvenOddSinglePrecision) {
    // A right triangle (0,0), (4,0), (0,4) as a ring of 3 edges.
    float const tri[4][2] = {{0, 0}, {4, 0}, {0, 4}, {0, 0}};
    struct Case {
        char const* name;
        float x, y;
        bool inside;
    };
    Case const cases[] = {
        {"interior", 1, 1, true},
        {"outside", 3, 3, false},
        {"left of it", -1, 1, false},
        {"on the horizontal side", 2, 0, true},
        {"horizontal side's end", 4, 0, true},
        // Sloped sides are decided by the crossings: the hypotenuse counts one crossing, the
        // vertical side at x = 0 counts one more for a point on it.
        {"on the hypotenuse", 2, 2, true},
        {"on the vertical side", 0, 2, false},
    };
    for (Case const& c : cases) {
        float const p[2] = {c.x, c.y};
        EXPECT_EQ(pointPolygonIntersect2D(p, tri, 3), c.inside) << c.name;
    }
    // This point lies well inside the triangle, so the false result comes from the edge count of 2
    // alone.
    float const p[2] = {0.1f, 0.1f};
    EXPECT_FALSE(pointPolygonIntersect2D(p, tri, 2));  // fewer than three edges
}

TEST(PlanarPointInPolygon, PointOnEdge) {
    struct Case {
        char const* name;
        Point2 a, b, p;
        double tol;
        bool on;
    };
    // The tolerance applies beside the segment and beyond its ends alike: 5e-7 is accepted and
    // 2e-6 rejected at 1e-6. When a and b coincide, the distance between p and that single point
    // decides.
    Case const cases[] = {
        {"middle", {0, 0}, {2, 0}, {1, 0}, 1e-6, true},
        {"within the tolerance beside", {0, 0}, {2, 0}, {1, 5e-7}, 1e-6, true},
        {"too far beside", {0, 0}, {2, 0}, {1, 2e-6}, 1e-6, false},
        {"just beyond the end", {0, 0}, {2, 0}, {2 + 5e-7, 0}, 1e-6, true},
        {"beyond the end", {0, 0}, {2, 0}, {2.1, 0}, 1e-6, false},
        {"sloped", {0, 0}, {3, 4}, {1.5, 2}, 1e-9, true},
        {"a = b, p equivalent", {1, 1}, {1, 1}, {1 + 1e-7, 1}, 1e-6, true},
        {"a = b, p apart", {1, 1}, {1, 1}, {1.1, 1}, 1e-6, false},
    };
    for (Case const& c : cases) EXPECT_EQ(isPointOnEdge(c.a, c.b, c.p, c.tol), c.on) << c.name;
}

// The vector form and the polyline form must agree, and the polyline form must give the same
// answer without the closing vertex. The missing side from (0,4) to (0,0) is thus counted here,
// unlike in the segment test on an open polyline.
TEST(PlanarPointInPolygon, RingAndPolylineRelations) {
    vx::vector<Point2> const ring = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    Polyline2d const closed = square(0, 0, 4, 4);
    Polyline2d open;  // the same square without its closing vertex
    for (int i = 0; i < 4; ++i) open.appendVertex(ring[std::size_t(i)]);
    ASSERT_FALSE(open.getClosed());

    struct Case {
        char const* name;
        Point2 p;
        pointPolygonRelation r;
    };
    Case const cases[] = {
        {"inside", {1, 2}, ppInside},
        {"vertex", {4, 4}, ppOnBoundary},
        {"first vertex", {0, 0}, ppOnBoundary},
        {"on a vertical side", {4, 1}, ppOnBoundary},
        {"on a horizontal side", {2, 0}, ppOnBoundary},
        {"within tolerance of a side", {2, 4 + 1e-8}, ppOnBoundary},
        {"outside", {5, 2}, ppOutside},
        {"outside, level with a side", {6, 0}, ppOutside},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // r is reset before each call, so an expected boundary or outside result cannot be left
        // over from the previous form.
        pointPolygonRelation r = ppInside;
        isPointInPolygon(c.p, ring, r, 1e-6);
        EXPECT_EQ(r, c.r);
        r = ppInside;
        intersectPointWithPolygon(c.p, closed, r, 1e-6);
        EXPECT_EQ(r, c.r);
        r = ppInside;
        intersectPointWithPolygon(c.p, open, r, 1e-6);
        EXPECT_EQ(r, c.r);
    }
    // Rings without edges have nothing inside.
    pointPolygonRelation r = ppInside;
    isPointInPolygon(Point2(0, 0), {}, r, 1e-6);
    EXPECT_EQ(r, ppOutside);
    r = ppInside;
    intersectPointWithPolygon(Point2(0, 0), Polyline2d(), r, 1e-6);
    EXPECT_EQ(r, ppOutside);
}

// ---------------------------------------------------------------------------------------------
TEST(PlanarSegmentPolygon, Kinds) {
    // A parameter is the side's index plus the fraction along that side: (4,2) is halfway up side
    // 1, hence 1.5, and (0,1) is three quarters down side 3, hence 3.75.
    Polyline2d const sq = square(0, 0, 4, 4);
    struct Case {
        char const* name;
        Point2 a, b;
        ELineSegmentPolygonIntersection kind;
        vx::vector<Point2> points;
        vx::vector<double> params;
    };
    // Points come in the order of the polygon's sides, not along the segment, so the segment from
    // (-1,1) to (5,1) lists (4,1) before (0,1). A corner shared by two sides is reported once, as
    // (4,4) with 2.0. A run along an edge gives no point, only the parameter where it starts:
    // (1,0) is a quarter along side 0.
    Case const cases[] = {
        {"inside to outside", {2, 2}, {6, 2}, lspCrossing, {{4, 2}}, {1.5}},
        {"outside to inside", {6, 2}, {2, 2}, lspCrossing, {{4, 2}}, {1.5}},
        {"straight through", {-1, 1}, {5, 1}, lspCrossing, {{4, 1}, {0, 1}}, {1.25, 3.75}},
        {"along an edge", {1, 0}, {3, 0}, lspAlongEdge, {}, {0.25}},
        {"wholly outside", {5, 5}, {6, 7}, lspOutside, {}, {}},
        {"wholly inside", {1, 1}, {3, 2}, lspInside, {}, {}},
        {"touching a corner from outside", {3, 5}, {5, 3}, lspTouching, {{4, 4}}, {2.0}},
        {"ending on a side from outside", {6, 2}, {4, 2}, lspTouching, {{4, 2}}, {1.5}},
        {"from a side inwards", {4, 2}, {2, 2}, lspCrossing, {{4, 2}}, {1.5}},
        {"a point on a side", {0, 2}, {0, 2}, lspUndetermined, {{0, 2}}, {3.5}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ELineSegmentPolygonIntersection kind = lspUndetermined;
        // Both lists start with a stray entry, so the size checks below also show that the call
        // discards what it was handed.
        vx::vector<Point2> pts = {{9, 9}};
        vx::vector<double> params = {9};
        intersectLineSegmentWithPolygon(c.a, c.b, sq, kind, pts, params, 1e-6);
        EXPECT_EQ(kind, c.kind);
        // The size is asserted before the elements are compared, because the loop indexes the
        // expected list with the size of the actual one.
        ASSERT_EQ(pts.size(), c.points.size());
        for (std::size_t i = 0; i < pts.size(); ++i) {
            EXPECT_NEAR(pts[i].x, c.points[i].x, 1e-12);
            EXPECT_NEAR(pts[i].y, c.points[i].y, 1e-12);
        }
        ASSERT_EQ(params.size(), c.params.size());
        for (std::size_t i = 0; i < params.size(); ++i) EXPECT_NEAR(params[i], c.params[i], 1e-12);
    }
}

TEST(PlanarSegmentPolygon, TooManyPointsAreReported) {
    // A comb whose teeth a horizontal segment crosses four times.
    Polyline2d const comb = closedPolygon({{0, 0}, {5, 0}, {5, 2}, {4, 2}, {4, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    // Both ends of the segment lie inside a tooth, at x = 0.5 and x = 4.5, and the gaps between
    // the teeth cut it at x = 1, 2, 3 and 4. The kind starts as a crossing so that the
    // undetermined result has to be written by the call.
    ELineSegmentPolygonIntersection kind = lspCrossing;
    vx::vector<Point2> pts;
    vx::vector<double> params;
    testing::internal::CaptureStdout();
    intersectLineSegmentWithPolygon(Point2(0.5, 1.5), Point2(4.5, 1.5), comb, kind, pts, params, 1e-6);
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kind, lspUndetermined);
    ASSERT_EQ(pts.size(), 4u);
    // The message appears once when the third point is found and again at the fourth, each time
    // with the list so far. The points run from x = 4 down to 1 because the comb's outline is
    // followed from right to left along its top.
    EXPECT_EQ(out,
              "Too many intersection points!\npolygon:\n"
              "intersectionPoint[0]: (4.000000, 1.500000)\n"
              "intersectionPoint[1]: (3.000000, 1.500000)\n"
              "intersectionPoint[2]: (2.000000, 1.500000)\n"
              "Too many intersection points!\npolygon:\n"
              "intersectionPoint[0]: (4.000000, 1.500000)\n"
              "intersectionPoint[1]: (3.000000, 1.500000)\n"
              "intersectionPoint[2]: (2.000000, 1.500000)\n"
              "intersectionPoint[3]: (1.000000, 1.500000)\n");
}

// On the closed square this segment would meet side 3 at (0,2) and count as a crossing. Without
// the closing vertex that side is not intersected, so the two ends differ in relation with no
// point to explain it.
TEST(PlanarSegmentPolygon, OpenPolylineSkipsItsClosingSide) {
    Polyline2d open;
    open.appendVertex(Point2(0, 0));
    open.appendVertex(Point2(4, 0));
    open.appendVertex(Point2(4, 4));
    open.appendVertex(Point2(0, 4));
    ELineSegmentPolygonIntersection kind = lspUndetermined;
    vx::vector<Point2> pts;
    vx::vector<double> params;
    // Crossing only the missing side x = 0: no point found; a is outside, b inside.
    intersectLineSegmentWithPolygon(Point2(-1, 2), Point2(1, 2), open, kind, pts, params, 1e-6);
    EXPECT_TRUE(pts.empty());
    EXPECT_EQ(kind, lspUndetermined);
}

// ---------------------------------------------------------------------------------------------
TEST(PlanarPolygons, ContainmentAndDisjoint) {
    Polyline2d const big = square(0, 0, 4, 4);
    Polyline2d const small = square(1, 1, 2, 2);
    Polyline2d const far = square(10, 10, 12, 12);
    // This square touches none of the others, so a result still equal to it shows that common was
    // not written.
    Polyline2d const sentinel = square(-5, -5, -4, -4);

    EPolygonsIntersection rel = piUnusable;
    Polyline2d common = sentinel;
    intersectPolygons(big, square(0, 0, 4, 4), rel, common, 1e-6);
    EXPECT_EQ(rel, piEqual);
    EXPECT_EQ(common, big);

    // common still holds the big square from the call before, so finding the small one here proves
    // a fresh write.
    intersectPolygons(small, big, rel, common, 1e-6);
    EXPECT_EQ(rel, piFirstInSecond);
    EXPECT_EQ(common, small);

    common = sentinel;
    intersectPolygons(big, small, rel, common, 1e-6);
    EXPECT_EQ(rel, piSecondInFirst);
    EXPECT_EQ(common, small);

    common = sentinel;
    intersectPolygons(big, far, rel, common, 1e-6);
    EXPECT_EQ(rel, piDisjoint);
    // Disjoint is a valid answer and empties common; only unusable input leaves it as it was.
    EXPECT_EQ(common.numVertices(), 0);
}

TEST(PlanarPolygons, UnusableInputLeavesCommonAlone) {
    Polyline2d const sq = square(0, 0, 4, 4);
    Polyline2d open;
    for (Point2 p : {Point2(0, 0), Point2(4, 0), Point2(4, 4), Point2(0, 4)}) open.appendVertex(p);
    // The list in the loop below needs elements of one type. The address of the non-const open
    // would be a pointer to non-const and would not match &flat.
    Polyline2d const* const openPtr = &open;
    // All three corners lie on y = 0, so the ring is closed but encloses nothing.
    Polyline2d const flat = closedPolygon({{0, 0}, {4, 0}, {2, 0}});  // closed, no area
    Polyline2d const sentinel = square(-5, -5, -4, -4);
    // Each bad polygon is tried as the second and then as the first argument. The open one has the
    // same corners as sq, so only the missing closure makes it unusable.
    for (Polyline2d const* bad : {openPtr, &flat}) {
        EPolygonsIntersection rel = piOverlap;
        Polyline2d common = sentinel;
        intersectPolygons(sq, *bad, rel, common, 1e-6);
        EXPECT_EQ(rel, piUnusable);
        EXPECT_EQ(common, sentinel);
        intersectPolygons(*bad, sq, rel, common, 1e-6);
        EXPECT_EQ(rel, piUnusable);
    }
}

TEST(PlanarPolygons, OverlapTracesTheCommonRegion) {
    EPolygonsIntersection rel = piUnusable;
    Polyline2d common;

    // Corner overlap, the walk starting outside: the region is the unit square (2,1)-(3,2)...
    intersectPolygons(square(0, 0, 2, 2), square(1, 1, 3, 3), rel, common, 1e-6);
    EXPECT_EQ(rel, piOverlap);
    EXPECT_TRUE(common.getClosed());
    // The walk enters the second square at (2,1), follows the first through (2,2) to the exit at
    // (1,2), then changes to the second, whose left side leads down to (1,1) and back to the
    // entry. The region lies between (1,1) and (2,2).
    expectVertices(common, {{2, 1}, {2, 2}, {1, 2}, {1, 1}, {2, 1}});
    EXPECT_NEAR(area(common), 1.0, 1e-12);

    // ... and the other way round, the walk starting inside the other polygon.
    intersectPolygons(square(1, 1, 3, 3), square(0, 0, 2, 2), rel, common, 1e-6);
    EXPECT_EQ(rel, piOverlap);
    EXPECT_TRUE(common.getClosed());
    EXPECT_NEAR(area(common), 1.0, 1e-12);
    // The first polygon's own start vertex lies inside the other one, so the traced ring begins
    // there and not at a crossing.
    EXPECT_EQ(common.getFirstVertex(), Point2(1, 1));

    // A cross: every vertex of both outside the other; the walk cuts through and switches at
    // every crossing.
    intersectPolygons(square(0, 1, 6, 2), square(2, 0, 4, 3), rel, common, 1e-6);
    EXPECT_EQ(rel, piOverlap);
    // The bottom of the wide bar is followed from x = 2 to 4, then the right side of the tall bar,
    // the top of the wide one and the left side of the tall one. Each of the four corners is a
    // crossing.
    expectVertices(common, {{2, 1}, {4, 1}, {4, 2}, {2, 2}, {2, 1}});

    // An L-shaped overlap region of a rectangle over a notched square.
    Polyline2d const notched = closedPolygon({{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 2}, {0, 2}});
    intersectPolygons(square(1, 1, 3, 3), notched, rel, common, 1e-6);
    EXPECT_EQ(rel, piOverlap);
    EXPECT_TRUE(common.getClosed());
    // The notched square lacks its upper left quarter, which takes the unit square from (1,2) to
    // (2,3) out of the 2 by 2 rectangle: 4 - 1 = 3. The absolute value leaves the direction of the
    // trace open.
    EXPECT_NEAR(std::fabs(area(common)), 3.0, 1e-12);
}

TEST(PlanarPolygons, ConvexPairsMatchAClippingReference) {
    // Random convex pairs traced the same way round: the traced (or contained) common region
    // has the area of the clipped reference, and the relation agrees with it.
    std::mt19937 rng(31337u);
    // Three to seven corners are drawn for each polygon, from a fixed seed so that a failing case
    // number can be run again.
    std::uniform_int_distribution<int> corners(3, 7);
    int overlaps = 0, disjoint = 0;
    for (int n = 0; n < 1500; ++n) {
        vx::vector<Point2> const a = randomConvex(rng, corners(rng));
        vx::vector<Point2> const b = randomConvex(rng, corners(rng));
        EPolygonsIntersection rel = piUnusable;
        Polyline2d common;
        intersectPolygons(Polyline2d(a, {}), Polyline2d(b, {}), rel, common, 1e-9);
        vx::vector<Point2> const ref = clipConvex(a, b);
        double const refArea = ref.empty() ? 0.0 : ringArea(ref);
        ASSERT_NE(rel, piUnusable) << "case " << n;
        // One comparison serves the different relations: a contained polygon has its own area, a
        // disjoint pair has an empty ring and area 0 on both sides. The tolerance grows with the
        // reference area.
        ASSERT_NEAR(ringArea(common.getVertices()), refArea, 1e-9 * (1.0 + refArea)) << "case " << n << " relation " << rel;
        if (rel == piDisjoint) {
            ++disjoint;
            EXPECT_EQ(common.numVertices(), 0);
        }
        if (rel == piOverlap) {
            ++overlaps;
            EXPECT_TRUE(common.getClosed());
        }
    }
    // These minimum counts keep the test meaningful: if the generator yielded hardly any
    // overlapping or disjoint pairs, the loop could pass without exercising them.
    EXPECT_GT(overlaps, 300);
    EXPECT_GT(disjoint, 300);
}

// ---------------------------------------------------------------------------------------------
TEST(PlanarSector, PointRelations) {
    Point2 const q(1, 1);
    Vector2 const x(1, 0), y(0, 1), zero(0, 0);
    struct Case {
        char const* name;
        Point2 p;
        Vector2 d1, d2;
        EPointSectorIntersection r;
    };
    // The sector runs counter-clockwise from d1 to d2, so swapping x and y turns a quarter into
    // the other three quarters. Equal directions mean a single ray, not a full turn. A direction
    // of length 1e-10 counts as none at the tolerance of 1e-6.
    Case const cases[] = {
        {"no first direction", {2, 2}, zero, y, psDegenerate},
        {"no second direction", {2, 2}, x, {0, 1e-10}, psDegenerate},
        {"the apex", {1 + 1e-8, 1}, x, y, psOnBoundary},
        {"quarter, inside", {2, 3}, x, y, psInside},
        {"quarter, outside", {0, 2}, x, y, psOutside},
        {"quarter, on the first ray", {5, 1}, x, y, psOnBoundary},
        {"quarter, on the second ray", {1, 5}, x, y, psOnBoundary},
        {"quarter, behind the first ray", {-3, 1}, x, y, psOutside},
        {"three quarters (from y to x), inside", {0, 0}, y, x, psInside},
        {"three quarters, inside left", {0, 2}, y, x, psInside},
        {"three quarters, the missing quarter", {2, 2}, y, x, psOutside},
        {"three quarters, on a ray", {1, 4}, y, x, psOnBoundary},
        {"one ray, on it", {4, 1}, x, x, psOnBoundary},
        {"one ray, beside it", {4, 1.001}, x, x, psOutside},
        {"one ray, behind the apex", {-4, 1}, x, x, psOutside},
        {"half plane, left of d1", {3, 2}, x, {-1, 0}, psInside},
        {"half plane, right of d1", {3, 0}, x, {-1, 0}, psOutside},
        {"half plane, on its line", {-3, 1}, x, {-1, 0}, psOnBoundary},
    };
    for (Case const& c : cases) {
        EPointSectorIntersection r = psDegenerate;
        isPointInsideSector(c.p, q, c.d1, c.d2, r, 1e-6);
        EXPECT_EQ(r, c.r) << c.name;
    }
}

TEST(PlanarSector, SectorAgainstPolygon) {
    Polyline2d const sq = square(0, 0, 4, 4);
    Polyline2d const sentinel = square(-5, -5, -4, -4);
    ESectorPolygonIntersection rel = spDisjoint;
    Polyline2d common = sentinel;

    // Apex inside: the region runs from the first ray's exit round the corner to the second
    // ray's exit and back through the apex.
    isSectorPolygonIntersect(Point2(2, 2), Vector2(1, 0), Vector2(0, 1), sq, rel, common, 0.0);
    EXPECT_EQ(rel, spRegion);
    expectVertices(common, {{4, 2}, {4, 4}, {2, 4}, {2, 2}, {4, 2}});
    // The parameters are numbered afresh from 1, one for each vertex including the repeated
    // closing one, and do not refer to positions on the square.
    EXPECT_EQ(common.getParameters(), (vx::vector<double>{1, 2, 3, 4, 5}));

    // Apex outside, the sector swallowing the whole square: its four corners.
    common = sentinel;
    isSectorPolygonIntersect(Point2(-1, -1), Vector2(1, 0), Vector2(0, 1), sq, rel, common, 0.0);
    EXPECT_EQ(rel, spRegion);
    expectVertices(common, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}});

    // A single ray grazing one corner: one common point only.
    common = sentinel;
    isSectorPolygonIntersect(Point2(2, -2), Vector2(1, 1), Vector2(1, 1), sq, rel, common, 0.0);
    // The ray follows y = x - 4 and meets the square at (4,0) alone. A contact without area is
    // told by the relation only, and common keeps the sentinel.
    EXPECT_EQ(rel, spPoints);
    EXPECT_EQ(common, sentinel);

    // Pointing away.
    isSectorPolygonIntersect(Point2(6, 6), Vector2(1, 0), Vector2(0, 1), sq, rel, common, 0.0);
    EXPECT_EQ(rel, spDisjoint);
    // Unlike intersectPolygons, a disjoint result here does not empty common.
    EXPECT_EQ(common, sentinel);

    // Unusable input.
    isSectorPolygonIntersect(Point2(2, 2), Vector2(0, 0), Vector2(0, 1), sq, rel, common, 0.0);
    // A zero direction is refused even though the tolerance passed is 0.
    EXPECT_EQ(rel, spDegenerateSector);
    // Two vertices cannot enclose an area; the flat ring further down is closed but fails for the
    // same reason. The last check covers this whole group, since common is not reset in between.
    Polyline2d two;
    two.appendVertex(Point2(0, 0));
    two.appendVertex(Point2(1, 1));
    isSectorPolygonIntersect(Point2(2, 2), Vector2(1, 0), Vector2(0, 1), two, rel, common, 0.0);
    EXPECT_EQ(rel, spUnusablePolygon);
    isSectorPolygonIntersect(Point2(2, 2), Vector2(1, 0), Vector2(0, 1), closedPolygon({{0, 0}, {4, 0}, {2, 0}}), rel,
                             common, 0.0);
    EXPECT_EQ(rel, spUnusablePolygon);
    EXPECT_EQ(common, sentinel);
}
