// Circle crossings against brute force over every triangle, and the closest point on lines along
// mesh edges against brute force over every segment.

#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "bedrock/LineQueries.h"
#include "formwork/spatial/MeshCircleIntersect.h"
#include "formwork/spatial/MeshClosestPtOnLine.h"
#include "formwork/spatial/Predicates.h"
#include "formwork/topology/AdjacencyTables.h"
#include "SpatialFixture.h"

using namespace vxGeom;
using namespace spatialtest;

namespace {

// The crossings over every triangle, by the same acceptance rule.
std::vector<Point> bruteCrossings(CompactMesh const& mesh, vxLinear::Plane const& circle, double radius, double tol) {
    std::vector<Point> out;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        Point const a = corner(mesh, t, 0), b = corner(mesh, t, 1), c = corner(mesh, t, 2);
        Point x[2];
        int const n = circlePlaneIntersect(circle, radius, vxLinear::Plane(a, triNormal(a, b, c)), x);
        for (int k = 0; k < n; ++k) {
            MeshCoord coord;
            if (coord.project(mesh.getVertices(), mesh.getTriangles(), t, x[k]) &&
                vxLinear::equivalent(coord.evaluate(mesh), x[k], tol))
                out.push_back(x[k]);
        }
    }
    return out;
}

bool samePoints(std::vector<Point> a, std::vector<Point> b) {
    auto less = [](Point const& p, Point const& q) { return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

} // namespace

TEST(CircleIntersect, FlatGridAndSphereAgainstBruteForce) {
    Indexed const grid(makeFlatGrid(10));
    MeshCircleIntersect query(grid.mesh, *grid.octree, grid.tris, 1e-6);
    // A vertical circle through the grid crosses it at (0.5, 0.23, 0) and (0.5, 0.77, 0).
    vxLinear::Plane const vertical(Point(0.5, 0.5, 0.0), vxLinear::Normal(1.0, 0.0, 0.0));
    vx::vector<Point> out = {Point(9, 9, 9)};
    query(vertical, 0.27, out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.front(), Point(9, 9, 9)) << "appended, not cleared";
    for (std::size_t k = 1; k < out.size(); ++k) {
        EXPECT_NEAR(out[k].x, 0.5, 1e-9);
        EXPECT_NEAR(out[k].z, 0.0, 1e-9);
        EXPECT_NEAR(std::fabs(out[k].y - 0.5), 0.27, 1e-9);
    }
    // A circle that misses the mesh leaves the output alone.
    vx::vector<Point> none;
    query(vxLinear::Plane(Point(5, 5, 5), vxLinear::Normal(0.0, 0.0, 1.0)), 0.5, none);
    EXPECT_TRUE(none.empty());

    Indexed const sphere(makeSphere(40, 21, 1.0));
    MeshCircleIntersect onSphere(sphere.mesh, *sphere.octree, sphere.tris, 1e-6);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int found = 0;
    for (int i = 0; i < 40; ++i) {
        vxLinear::Plane const circle(Point(u(rng), u(rng), u(rng)), vxLinear::Normal(u(rng), u(rng), u(rng) + 0.01));
        double const radius = 0.2 + 0.5 * std::fabs(u(rng));
        vx::vector<Point> got;
        onSphere(circle, radius, got);
        EXPECT_TRUE(samePoints(std::vector<Point>(got.begin(), got.end()), bruteCrossings(sphere.mesh, circle, radius, 1e-6)))
            << "circle " << i;
        found += static_cast<int>(got.size());
    }
    EXPECT_GT(found, 20);
}

TEST(ClosestPtOnLine, AgainstBruteForceAndOnVerticesAndSegments) {
    int const n = 10;
    CompactMesh const mesh = makeFlatGrid(n);
    MeshAdjTris adjacency;
    meshAdjTris(mesh, adjacency);
    // A row across the middle (y = 0.5) and an L-shaped line up the right side.
    std::vector<int> row, ell;
    for (int i = 0; i <= n; ++i) row.push_back(5 * (n + 1) + i);
    for (int i = 2; i <= 8; ++i) ell.push_back(2 * (n + 1) + i);
    for (int j = 3; j <= 9; ++j) ell.push_back(j * (n + 1) + 8);
    MeshSequence const lines({row, ell});
    MeshClosestPtOnLine query(mesh, adjacency, lines);

    // Beside the middle of a segment: the foot of the perpendicular, weights 0.5 and 0.5.
    MeshCoord const c = query(Point(0.35, 0.52, 0.01));
    ASSERT_TRUE(c.valid());
    EXPECT_LT(vxLinear::distance(c.evaluate(mesh), Point(0.35, 0.5, 0.0)), 1e-6);
    std::vector<double> w(c.weights, c.weights + 3);
    std::sort(w.begin(), w.end());
    EXPECT_NEAR(w[1], 0.5, 1e-6);
    EXPECT_NEAR(w[2], 0.5, 1e-6);

    // Exactly on a line vertex: weight 1 on that vertex.
    int const v = 5 * (n + 1) + 3;
    MeshCoord const onVertex = query(mesh.getVertices()[v].asPoint());
    ASSERT_TRUE(onVertex.valid());
    EXPECT_EQ(vxLinear::distance(onVertex.evaluate(mesh), mesh.getVertices()[v].asPoint()), 0.0);
    // Exactly on a segment, and on the band beside a line: the nearest line point, not a corner
    // of the band triangle there.
    EXPECT_LT(vxLinear::distance(query(Point(0.35, 0.5, 0.0)).evaluate(mesh), Point(0.35, 0.5, 0.0)), 1e-6);
    EXPECT_LT(vxLinear::distance(query(Point(0.33, 0.56, 0.0)).evaluate(mesh), Point(0.33, 0.5, 0.0)), 1e-6);

    // Random points near the lines: the distance of the answer is the brute-force distance.
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0.0, 1.0), h(-0.05, 0.05);
    for (int i = 0; i < 300; ++i) {
        Point const p(u(rng), u(rng), h(rng));
        double best = DBL_MAX;
        for (int l = 0; l < lines.size(); ++l)
            for (int k = 0; k + 1 < lines.getLength(l); ++k) {
                Point const a = mesh.getVertices()[lines.getSequence(l)[k]].asPoint();
                Point const b = mesh.getVertices()[lines.getSequence(l)[k + 1]].asPoint();
                vxLinear::ParamLine const s = vxLinear::ParamLine::through(a, b);
                best = std::min(best, vxLinear::distance(p, s.eval(vxLinear::projectBounded(p, s))));
            }
        MeshCoord const got = query(p);
        ASSERT_TRUE(got.valid()) << i;
        EXPECT_NEAR(vxLinear::distance(p, got.evaluate(mesh)), best, 1e-6) << i;
    }
}

TEST(ClosestPtOnLine, NoLineEdgeGivesTheInvalidCoordinate) {
    CompactMesh const mesh = makeFlatGrid(4);
    MeshAdjTris adjacency;
    meshAdjTris(mesh, adjacency);
    // Two one-vertex lines on neighbouring vertices: a band of triangles but no segment.
    MeshClosestPtOnLine adjacentSingles(mesh, adjacency, MeshSequence({{6}, {7}}));
    EXPECT_FALSE(adjacentSingles(Point(0.4, 0.3, 0.2)).valid());
    // Lines whose vertices share no triangle: no band at all.
    MeshClosestPtOnLine apart(mesh, adjacency, MeshSequence({{0}, {24}, {99}}));
    EXPECT_FALSE(apart(Point(0.5, 0.5, 0.0)).valid());
    MeshClosestPtOnLine alias(apart);
    EXPECT_FALSE(alias(Point(0.0, 0.0, 0.0)).valid());
}
