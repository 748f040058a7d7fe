// Blending two surface locations into one on a triangle both touch.
#include <gtest/gtest.h>

#include "formwork/CompactTestMeshes.h"
#include "formwork/spatial/MeshCoordInterpolate.h"
#include "formwork/topology/AdjacencyTables.h"

using namespace vxGeom;
using vxLinear::Point;

namespace {

// A 4 by 4 grid of unit cells; triangle 2 (4 j + i) is (i,j) (i+1,j) (i+1,j+1), the next one
// (i,j) (i+1,j+1) (i,j+1).
struct InterpolationGrid : ::testing::Test {
    CompactMesh m = compacttest::makeGrid(4, 4);
    MeshAdjTris adj;
    InterpolationGrid() { meshAdjTris(m, adj); }
    static int lower(int i, int j) { return 2 * (4 * j + i); }
    static int upper(int i, int j) { return lower(i, j) + 1; }
    Point at(MeshCoord const& c) const { return c.evaluate(m); }
};

TEST_F(InterpolationGrid, TheBlendLiesOnATriangleBothLocationsTouch) {
    struct Case {
        char const* name;
        MeshCoord c1, c2;
        int triangle;  // the triangle expected, or -1 for any triangle holding both
    };
    std::vector<Case> const cases{
        {"same triangle", MeshCoord(lower(1, 1), 0.6, 0.3, 0.1), MeshCoord(lower(1, 1), 0.2, 0.2, 0.6), lower(1, 1)},
        // The second location lies on the diagonal both triangles of the cell share.
        {"across an edge", MeshCoord(lower(1, 1), 0.5, 0.4, 0.1), MeshCoord(upper(1, 1), 0.5, 0.5, 0.0), lower(1, 1)},
        // The first location is the vertex (2, 2), the corner of six triangles.
        {"through a vertex", MeshCoord(lower(1, 1), 0.0, 0.0, 1.0), MeshCoord(upper(2, 2), 0.2, 0.3, 0.5), upper(2, 2)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MeshCoord const r = meshCoordInterpolate(m, adj, 0.5, c.c1, 0.5, c.c2, 1e-6);
        ASSERT_TRUE(r.valid());
        EXPECT_EQ(r.triangle, c.triangle);
        Point const p1 = at(c.c1), p2 = at(c.c2);
        EXPECT_TRUE(vxLinear::equivalent(at(r), Point((p1.x + p2.x) / 2, (p1.y + p2.y) / 2, 0), 1e-9));
    }
    MeshCoord const same = meshCoordInterpolate(m, adj, 0.5, cases[0].c1, 0.5, cases[0].c2, 1e-6);
    EXPECT_NEAR(same.weights[0], 0.4, 1e-12);
    EXPECT_NEAR(same.weights[1], 0.25, 1e-12);
    EXPECT_NEAR(same.weights[2], 0.35, 1e-12);
}

TEST_F(InterpolationGrid, WeightsAreUsedAsGiven) {
    // a + b = 2 puts r at p1 + p2, far off the triangle but in its plane.
    MeshCoord const c1(lower(1, 1), 0.6, 0.3, 0.1), c2(lower(1, 1), 0.2, 0.2, 0.6);
    MeshCoord const r = meshCoordInterpolate(m, adj, 1.0, c1, 1.0, c2, 1e-6);
    ASSERT_EQ(r.triangle, lower(1, 1));
    Point const p1 = at(c1), p2 = at(c2);
    EXPECT_TRUE(vxLinear::equivalent(at(r), Point(p1.x + p2.x, p1.y + p2.y, 0), 1e-9));
    EXPECT_LT(std::min({r.weights[0], r.weights[1], r.weights[2]}), 0.0);
}

TEST_F(InterpolationGrid, NoSharedTriangleOrABadLocationGivesTheInvalidCoordinate) {
    MeshCoord const inside(lower(1, 1), 0.5, 0.4, 0.1);
    struct Case {
        char const* name;
        MeshCoord c1, c2;
    };
    std::vector<Case> const cases{
        {"far apart", inside, MeshCoord(upper(3, 3), 0.3, 0.3, 0.4)},
        {"first invalid", MeshCoord(), inside},
        {"second invalid", inside, MeshCoord(-5, 1, 0, 0)},
        {"beyond the mesh", MeshCoord(m.getNumTriangles(), 1, 0, 0), inside},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MeshCoord const r = meshCoordInterpolate(m, adj, 0.5, c.c1, 0.5, c.c2, 1e-6);
        EXPECT_FALSE(r.valid());
        EXPECT_EQ(r, MeshCoord());
    }
}

} // namespace
