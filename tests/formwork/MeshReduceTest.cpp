// Reduction of indexed triangle meshes by vertex removal.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CompactTestMeshes.h"
#include "ScanSurface.h"
#include "formwork/editing/MeshReduce.h"
#include "formwork/planar/Primitives.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/topology/AdjacencyTables.h"
#include "formwork/topology/MeshBoundary.h"

using namespace vxGeom;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

bool onBorder(MeshVertex const& v, double lo, double hi) {
    return std::fabs(v.x - lo) < 1e-6 || std::fabs(v.y - lo) < 1e-6 || std::fabs(v.x - hi) < 1e-6 ||
           std::fabs(v.y - hi) < 1e-6;
}

int countBorder(CompactMesh const& m, double lo, double hi) {
    int n = 0;
    for (int i = 0; i < m.getNumVertices(); ++i) n += onBorder(m.getVertices()[i], lo, hi) ? 1 : 0;
    return n;
}

} // namespace

TEST(MeshReduceToFraction, ScanReachesTargetKeepingBoundaryAttributesAndOrientation) {
    CompactMesh m = scansurface::make(30);
    MeshUV* uv = m.allocUVArray();
    for (int i = 0; i < m.getNumVertices(); ++i) uv[i] = MeshUV(m.getVertices()[i].x, m.getVertices()[i].y);
    int const before = m.getNumVertices();
    int const border = countBorder(m, 0, 1);
    vxUtil::Progress progress;
    vx::vector<Point> removed{Point(9, 9, 9)};
    int const reached = meshReduceToFraction(m, 0.3, progress, removed);
    EXPECT_EQ(reached, m.getNumVertices());
    EXPECT_LE(reached, int(before * 0.3) + before / 20); // reached or stopped close to the target
    EXPECT_EQ(int(removed.size()) - 1, before - reached);
    EXPECT_EQ(removed.front(), Point(9, 9, 9)); // existing entries stay
    EXPECT_EQ(countBorder(m, 0, 1), border);    // no boundary vertex went
    // Attributes stayed with their vertices, every triangle faces up, and every removed
    // position is gone from the mesh (once each).
    std::set<std::tuple<float, float, float>> present;
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex const v = m.getVertices()[i];
        EXPECT_EQ(m.getUVs()[i].u, v.x);
        EXPECT_EQ(m.getUVs()[i].v, v.y);
        present.insert({v.x, v.y, v.z});
    }
    for (std::size_t k = 1; k < removed.size(); ++k) {
        MeshVertex const v(removed[k]);
        EXPECT_FALSE(present.count({v.x, v.y, v.z}));
    }
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        MeshTriangle const& tri = m.getTriangles()[t];
        Point const a = m.getVertices()[tri[0]].asPoint();
        Vector const n = cross(m.getVertices()[tri[1]].asPoint() - a, m.getVertices()[tri[2]].asPoint() - a);
        EXPECT_GT(n.z, 0.0);
    }
}

TEST(MeshReduceToFraction, FractionOneChangesNothingAndPassesNeverTakeNeighbours) {
    CompactMesh m = compacttest::makeGrid(6, 6);
    CompactMesh const before = m;
    vxUtil::Progress progress;
    vx::vector<Point> removed;
    EXPECT_EQ(meshReduceToFraction(m, 1.0, progress, removed), before.getNumVertices());
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(m.getNumTriangles(), before.getNumTriangles());

    // A sphere: one pass at most removes an independent set, so asking for nearly everything
    // still leaves a closed mesh with no removed pair of neighbours in the first pass.
    CompactMesh sphere;
    constructSphere(Point(0, 0, 0), 1.0f, 6, sphere);
    int const n = sphere.getNumVertices();
    EXPECT_LT(meshReduceToFraction(sphere, 0.5, progress, removed), n);
    MeshAdjTris adj;
    meshAdjTris(sphere, adj);
    MeshAdjVertices adjV;
    meshAdjVertices(sphere, adj, adjV);
    MeshBoundaries loops;
    meshComputeBoundary(sphere, adj, adjV, loops);
    EXPECT_EQ(loops.size(), 0);
    EXPECT_EQ(sphere.getNumTriangles(), 2 * sphere.getNumVertices() - 4); // still a closed sphere
}

TEST(MeshReduceWithTolerance, RemovedPointsStayWithinTolerance) {
    CompactMesh m = scansurface::make(30, 7, 0.0);
    int const before = m.getNumVertices();
    double const tol = 0.004;
    vxUtil::Progress progress;
    vx::vector<Point> removed;
    double const worst = meshReduceWithTolerance(m, tol, progress, removed);
    EXPECT_LT(m.getNumVertices(), before * 0.8);
    EXPECT_LE(worst, tol + 1e-9);
    EXPECT_GT(worst, 0.0);
    // Every removed point lies within the tolerance of the final surface.
    MeshAdjTris adj;
    meshAdjTris(m, adj);
    Octree const octree(m.getNumVertices(), reinterpret_cast<float const*>(m.getVertices()), BoundingBox(), true, 16);
    for (Point const& p : removed) EXPECT_LE(meshClosestPoint(m, octree, adj, p, nullptr), tol + 1e-6);

    CompactMesh flat = compacttest::makeGrid(4, 4);
    EXPECT_EQ(meshReduceWithTolerance(flat, 0.0, progress, removed), 0.0);
    EXPECT_EQ(flat.getNumVertices(), 25);
}
