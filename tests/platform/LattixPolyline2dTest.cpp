// The planar polyline: parameters, closing, bounding box, evaluation and index clamping.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lattix/Polyline2d.h"

using vxGeom::Polyline2d;
using vxLinear::Point2;

// The constructor takes fewer parameters than vertices: the third vertex gets 7.5 + 1 = 8.5.
TEST(LattixPolyline2d, ConstructionAndParameters) {
    Polyline2d const p({{0, 0}, {2, 0}, {2, 1}}, {5.0, 7.5});
    ASSERT_EQ(p.numVertices(), 3);
    EXPECT_EQ(p.getParameter(0), 5.0);
    EXPECT_EQ(p.getParameter(1), 7.5);
    EXPECT_EQ(p.getParameter(2), 8.5);  // a missing parameter continues by one
    EXPECT_EQ(p.getFirstVertex(), Point2(0, 0));
    EXPECT_EQ(p.getLastVertex(), Point2(2, 1));

    Polyline2d q;
    EXPECT_TRUE(q.empty());
    q.appendVertex(Point2(1, 1));
    q.appendVertex(Point2(3, 1), 10.0);
    q.appendVertex(Point2(3, 4));
    // Without a parameter the first vertex gets 0. An explicit 10 restarts the count, so the next
    // vertex gets 10 + 1 = 11.
    EXPECT_EQ(q.getParameters(), (vx::vector<double>{0.0, 10.0, 11.0}));
}

// Closing is judged by position alone, and only from three vertices on. close() appends a copy of
// the first vertex unless the polyline is already closed or too short.
TEST(LattixPolyline2d, ClosedMeansTheFirstVertexRepeated) {
    Polyline2d p;
    p.appendVertex(Point2(0, 0));
    p.appendVertex(Point2(0, 0));
    EXPECT_FALSE(p.getClosed());  // two vertices are never closed
    p.clear();
    for (Point2 v : {Point2(0, 0), Point2(1, 0), Point2(1, 1)}) p.appendVertex(v);
    EXPECT_FALSE(p.getClosed());
    p.appendVertex(Point2(1e-10, -1e-10));  // back at the start within epsilonTol
    EXPECT_TRUE(p.getClosed());

    Polyline2d q({{0, 0}, {1, 0}, {1, 1}}, {});
    q.close();
    EXPECT_TRUE(q.getClosed());
    EXPECT_EQ(q.numVertices(), 4);
    // The empty parameter list numbers the vertices 0, 1, 2, so the appended closing vertex
    // continues with 3.
    EXPECT_EQ(q.getParameter(3), 3.0);
    q.close();  // already closed: nothing appended
    EXPECT_EQ(q.numVertices(), 4);

    Polyline2d single({{1, 1}}, {});
    single.close();  // too short to close
    EXPECT_EQ(single.numVertices(), 1);
}

// The box has to follow each append and become empty again on clear().
TEST(LattixPolyline2d, BoundingBox) {
    Polyline2d p;
    EXPECT_TRUE(p.getBoundingBox().isEmpty());
    EXPECT_EQ(p.getBoundingBox().area(), 0.0);
    p.appendVertex(Point2(1, 2));
    p.appendVertex(Point2(-1, 5));
    p.appendVertex(Point2(3, 3));
    EXPECT_EQ(p.getBoundingBox().lo, Point2(-1, 2));
    EXPECT_EQ(p.getBoundingBox().hi, Point2(3, 5));
    // x spans -1 to 3 and y spans 2 to 5, so the area is 4 * 3 = 12.
    EXPECT_EQ(p.getBoundingBox().area(), 12.0);
    EXPECT_TRUE(p.getBoundingBox().contains(Point2(3 + 1e-7, 5), 1e-6));
    p.clear();
    EXPECT_TRUE(p.getBoundingBox().isEmpty());
}

TEST(LattixPolyline2d, EvalByEdgeIndexAndFraction) {
    // Parameters are deliberately unrelated to the indices: eval goes by index.
    Polyline2d const p({{0, 0}, {2, 0}, {2, 4}}, {10, 20, 30});
    // The whole part of t picks the edge and the fraction goes along it: 1.25 is a quarter of the
    // way from (2, 0) to (2, 4), which is (2, 1). NaN fails every ordered comparison, yet has to
    // end at the first vertex.
    struct Case {
        double t;
        Point2 expected;
    };
    Case const cases[] = {
        {0.0, {0, 0}}, {0.5, {1, 0}}, {1.0, {2, 0}}, {1.25, {2, 1}}, {2.0, {2, 4}},
        // Clamped to the vertex range.
        {-3.0, {0, 0}}, {7.0, {2, 4}}, {std::numeric_limits<double>::quiet_NaN(), {0, 0}},
    };
    for (Case const& c : cases) EXPECT_EQ(p.eval(c.t), c.expected) << "t = " << c.t;

    // Without an edge there is nothing to interpolate: an empty polyline gives the origin, a
    // single vertex gives itself.
    EXPECT_EQ(Polyline2d().eval(0.5), Point2(0, 0));
    EXPECT_EQ(Polyline2d({{3, 3}}, {}).eval(0.5), Point2(3, 3));
}

// An index below the range reads the first vertex and one above it the last. An empty polyline has
// nothing to clamp to and gives the origin and parameter 0.
TEST(LattixPolyline2d, IndicesAreClamped) {
    Polyline2d const p({{0, 0}, {2, 0}}, {1, 2});
    EXPECT_EQ(p.getVertex(-1), Point2(0, 0));
    EXPECT_EQ(p.getVertex(5), Point2(2, 0));
    EXPECT_EQ(p.getParameter(5), 2.0);
    EXPECT_EQ(Polyline2d().getVertex(0), Point2(0, 0));
    EXPECT_EQ(Polyline2d().getFirstVertex(), Point2(0, 0));
    EXPECT_EQ(Polyline2d().getParameter(0), 0.0);
}
