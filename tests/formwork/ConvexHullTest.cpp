// Convex hull against a brute-force hull on random integer point sets with duplicates and
// collinear runs, and the minimum-area rectangle against a brute-force search over rotations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <utility>

#include "formwork/planar/ConvexHull.h"

using namespace vxGeom;
using vxLinear::Point2;

namespace {

// Hull vertices by brute force (exact for integer coordinates): p is a vertex when some edge p-q
// has every point on its left or on the closed segment, and p is not strictly inside any such
// segment.
std::set<std::pair<double, double>> bruteHull(vx::vector<Point2> const& pts) {
    std::set<std::pair<double, double>> unique;
    for (Point2 const& p : pts) unique.insert({p.x, p.y});
    std::vector<Point2> u;
    for (auto const& [x, y] : unique) u.emplace_back(x, y);
    std::set<std::pair<double, double>> out;
    if (u.size() == 1) {
        out.insert({u[0].x, u[0].y});
        return out;
    }
    for (std::size_t i = 0; i < u.size(); ++i) {
        for (std::size_t j = 0; j < u.size(); ++j) {
            if (i == j) continue;
            bool edge = true;
            for (std::size_t k = 0; k < u.size() && edge; ++k) {
                double const c = vxLinear::cross(u[j] - u[i], u[k] - u[i]);
                if (c < 0) edge = false;
                if (c == 0 && k != i && k != j) {
                    double const t = vxLinear::dot(u[k] - u[i], u[j] - u[i]);
                    if (t < 0 || t > (u[j] - u[i]).length2()) edge = false;   // beyond an end: not this edge
                }
            }
            if (edge) {
                out.insert({u[i].x, u[i].y});
                out.insert({u[j].x, u[j].y});
            }
        }
    }
    return out;
}

vx::vector<Point2> randomPoints(std::mt19937& rng, int n, int range) {
    std::uniform_int_distribution<int> coord(0, range);
    vx::vector<Point2> pts;
    for (int i = 0; i < n; ++i) pts.emplace_back(coord(rng), coord(rng));
    // A collinear run and duplicates.
    int const a = coord(rng);
    for (int k = 0; k < 5; ++k) pts.emplace_back(a + k, 2 * k);
    pts.push_back(pts[0]);
    pts.push_back(pts[0]);
    std::shuffle(pts.begin(), pts.end(), rng);
    return pts;
}

Polyline2d polygon(std::initializer_list<Point2> corners) {
    Polyline2d p;
    for (Point2 const& c : corners) p.appendVertex(c);
    p.close();
    return p;
}

// Smallest area of an axis-aligned box after rotating the points, over a fine sweep of angles.
double bruteMinArea(vx::vector<Point2> const& pts) {
    double best = DBL_MAX;
    for (int s = 0; s < 20000; ++s) {
        double const a = s * (std::numbers::pi / 2) / 20000;
        double const c = std::cos(a), sn = std::sin(a);
        double x0 = DBL_MAX, x1 = -DBL_MAX, y0 = DBL_MAX, y1 = -DBL_MAX;
        for (Point2 const& p : pts) {
            double const x = c * p.x - sn * p.y, y = sn * p.x + c * p.y;
            x0 = std::min(x0, x); x1 = std::max(x1, x); y0 = std::min(y0, y); y1 = std::max(y1, y);
        }
        best = std::min(best, (x1 - x0) * (y1 - y0));
    }
    return best;
}

void expectPoint(Point2 const& p, double x, double y, double tol = 1e-9) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

} // namespace

TEST(ConvexHull, MatchesBruteForceOnRandomSetsWithDuplicatesAndCollinearRuns) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        int const range = trial % 3 == 0 ? 4 : 30;   // small ranges: many duplicates and collinear points
        auto pts = randomPoints(rng, 5 + trial % 40, range);
        vx::vector<int> hull;
        ASSERT_TRUE(convexHull2d(pts, hull));
        std::set<std::pair<double, double>> got;
        for (int i : hull) got.insert({pts[i].x, pts[i].y});
        EXPECT_EQ(got.size(), hull.size()) << "a point repeated on the hull";
        EXPECT_EQ(got, bruteHull(pts)) << "trial " << trial;
        // Counter-clockwise and strictly convex, starting at the lowest-rightmost point.
        int const n = int(hull.size());
        for (int k = 0; k < n && n >= 3; ++k)
            EXPECT_EQ(orient2d(pts[hull[k]], pts[hull[(k + 1) % n]], pts[hull[(k + 2) % n]]), 1);
        for (Point2 const& p : pts) {
            Point2 const& pivot = pts[hull[0]];
            EXPECT_TRUE(p.y > pivot.y || (p.y == pivot.y && p.x <= pivot.x));
        }
    }
}

TEST(ConvexHull, DocumentedCases) {
    // Square corners, its centre and two copies of a corner (one equal to the pivot).
    vx::vector<Point2> pts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {1, 0}, {1, 1}};
    vx::vector<Point2> hull;
    ASSERT_TRUE(convexHull2d(pts, hull));
    ASSERT_EQ(hull.size(), 4u);
    expectPoint(hull[0], 1, 0);
    expectPoint(hull[1], 1, 1);
    expectPoint(hull[2], 0, 1);
    expectPoint(hull[3], 0, 0);

    // Points on a line: the pivot and the farthest point.
    vx::vector<Point2> line = {{0, 0}, {1, 1}, {3, 3}, {2, 2}};
    ASSERT_TRUE(convexHull2d(line, hull));
    ASSERT_EQ(hull.size(), 2u);
    expectPoint(hull[0], 0, 0);
    expectPoint(hull[1], 3, 3);

    // Fewer than three points: all of them; all points equal: one vertex, false.
    vx::vector<int> idx;
    EXPECT_TRUE(convexHull2d(vx::vector<Point2>{{5, 5}, {1, 1}}, idx));
    EXPECT_EQ(idx, (vx::vector<int>{0, 1}));
    EXPECT_FALSE(convexHull2d(vx::vector<Point2>{{2, 2}, {2, 2}, {2, 2}}, idx));
    EXPECT_EQ(idx.size(), 1u);

    // Polyline inputs: all vertices of all polylines, z = 0.
    Polyline a;
    a.appendVertex({0, 0, 5});
    a.appendVertex({2, 0, 5});
    Polyline b;
    b.appendVertex({1, 3, -1});
    vx::vector<vxLinear::Point> hull3;
    ASSERT_TRUE(convexHull2d(vx::vector<Polyline const*>{&a, &b}, hull3));
    ASSERT_EQ(hull3.size(), 3u);
    EXPECT_EQ(hull3[0], vxLinear::Point(2, 0, 0));
}

TEST(MinAreaBound, AxisAlignedRectangleAndMargin) {
    Polyline2d r = polygon({{0, 0}, {2, 0}, {2, 1}, {0, 1}});
    Rect2 rect;
    float ratio = 0;
    minAreaBound(vx::vector<Polyline2d const*>{&r}, 0.0, rect, ratio);
    EXPECT_FLOAT_EQ(ratio, 1.0f);
    expectPoint(rect.c0, 0, 0);
    expectPoint(rect.c1, 2, 0);
    expectPoint(rect.c2, 0, 1);
    expectPoint(rect.c3, 2, 1);

    minAreaBound(vx::vector<Polyline2d const*>{&r}, 0.5, rect, ratio);
    expectPoint(rect.c0, -0.5, -0.5);
    expectPoint(rect.c1, 2.5, -0.5);
    expectPoint(rect.c2, -0.5, 1.5);
    expectPoint(rect.c3, 2.5, 1.5);
}

TEST(MinAreaBound, RotatedSquareIsASquareWithRatioOne) {
    double const h = std::sqrt(0.5);
    Polyline2d sq = polygon({{0, -h}, {h, 0}, {0, h}, {-h, 0}});
    Rect2 rect;
    float ratio = 0;
    minAreaBound(vx::vector<Polyline2d const*>{&sq}, 0.0, rect, ratio);
    EXPECT_NEAR(ratio, 1.0f, 1e-6);
    double const side = 1.0;
    EXPECT_NEAR(vxLinear::distance(rect.c0, rect.c1), side, 1e-12);
    EXPECT_NEAR(vxLinear::distance(rect.c0, rect.c2), side, 1e-12);
    EXPECT_NEAR(vxLinear::distance(rect.c0, rect.c3), std::sqrt(2.0), 1e-12);
    // The start corner is the leftmost or the lowest one.
    EXPECT_TRUE(vxLinear::equivalent(rect.c0, Point2(-h, 0)) || vxLinear::equivalent(rect.c0, Point2(0, -h)));
}

TEST(MinAreaBound, MatchesBruteForceRotationAndEnclosesEveryPoint) {
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        Polyline2d p;
        double const sx = 1.0 + trial % 4, angle = 0.3 * trial;
        for (int i = 0; i < 30; ++i) {
            double const x = sx * g(rng), y = g(rng);
            p.appendVertex({std::cos(angle) * x - std::sin(angle) * y, std::sin(angle) * x + std::cos(angle) * y});
        }
        Rect2 rect;
        float ratio = 0;
        minAreaBound(vx::vector<Polyline2d const*>{&p}, 0.0, rect, ratio);
        vxLinear::Vector2 const u = rect.c1 - rect.c0, v = rect.c2 - rect.c0;
        EXPECT_NEAR(vxLinear::dot(u, v), 0.0, 1e-9 * u.length() * v.length());
        expectPoint(rect.c0 + u + v, rect.c3.x, rect.c3.y, 1e-9);
        double const area = u.length() * v.length();
        double const brute = bruteMinArea(p.getVertices());
        EXPECT_LE(area, brute * (1 + 1e-9));
        EXPECT_GE(area, brute * (1 - 1e-3));   // the sweep's step bounds how far below it can lie
        EXPECT_GE(ratio, 1.0f);
        for (Point2 const& q : p.getVertices()) {
            double const a = vxLinear::dot(q - rect.c0, u) / u.length2(), b = vxLinear::dot(q - rect.c0, v) / v.length2();
            EXPECT_GE(a, -1e-9);
            EXPECT_LE(a, 1 + 1e-9);
            EXPECT_GE(b, -1e-9);
            EXPECT_LE(b, 1 + 1e-9);
        }
    }
}

TEST(MinAreaBound, DegenerateHulls) {
    Rect2 rect{{9, 9}, {9, 9}, {9, 9}, {9, 9}};
    float ratio = -1;
    minAreaBound(vx::vector<Polyline2d const*>{}, 0.0, rect, ratio);
    EXPECT_EQ(ratio, 0.0f);
    expectPoint(rect.c0, 9, 9);

    Polyline2d one;
    one.appendVertex({1, 2});
    minAreaBound(vx::vector<Polyline2d const*>{&one}, 0.0, rect, ratio);
    EXPECT_EQ(ratio, 1.0f);
    expectPoint(rect.c3, 1, 2);
    // A point grown by a margin: a square about it.
    minAreaBound(vx::vector<Polyline2d const*>{&one}, 1.0, rect, ratio);
    expectPoint(rect.c0, 0, 1);
    expectPoint(rect.c3, 2, 3);

    Polyline2d two;
    two.appendVertex({3, 0});
    two.appendVertex({1, 1});
    minAreaBound(vx::vector<Polyline2d const*>{&two}, 0.0, rect, ratio);
    EXPECT_EQ(ratio, FLT_MAX);
    expectPoint(rect.c0, 1, 1);
    expectPoint(rect.c2, 1, 1);
    expectPoint(rect.c1, 3, 0);
}
