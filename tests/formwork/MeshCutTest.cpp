// Cutting half-edge meshes open along curve networks.
#include <gtest/gtest.h>

#include "CutTestSupport.h"
#include "TopoTestMeshes.h"
#include "bedrock/DebugChannel.h"
#include "formwork/editing/MeshCut.h"
#include "formwork/topology/MeshComponents.h"
#include "lattix/DebugChannel.h"

using namespace curvecut;
using vxGeom::TopoMeshCutResult;

namespace {

// Used both for placing curve points on the mesh and for building the network; the checks on
// positions and areas below mostly use a tighter 1e-9.
constexpr double tol = 1e-6;

// Gives each test a fresh grid of 4 by 4 unit cells, so area and perimeter are both 16. Tests fill
// curves, call cut() and then inspect the mesh, the returned result and the positions logged by
// the signal handler.
struct CutGrid : ::testing::Test {
    TopoMesh mesh;
    CurveList curves;
    vxRTB::SignalArg<TopoMeshVertex> removed;
    std::vector<Point> removedAt;
    std::vector<Point> removedOnBoundary;

    CutGrid() {
        topofix::makeGrid(mesh, 4, 4, true);
        removed.connect(this, &CutGrid::onRemoved);
    }
    // Called before the vertex is freed: it is still whole here.
    void onRemoved(TopoMeshVertex v) {
        removedAt.push_back(v->point());
        // Whether the vertex lies on the boundary has to be asked here, while it is still
        // connected; only the copied position is kept for after the call.
        if (v->onBoundary()) removedOnBoundary.push_back(v->point());
    }
    void add(std::vector<Point> const& corners) { curves.push_back(curveThrough(mesh, corners, tol)); }
    // The network is built over the fixture's own curves and edits them in place, so a test that
    // reads curves afterwards sees the points as the cut left them. The network itself ends with
    // this call.
    TopoMeshCutResult cut() {
        MeshCurveTopology net(mesh, curves, tol);
        return vxGeom::meshCut(mesh, net, &removed);
    }
    // Every face has all its corners on one closed side of the line y = c (or x = c).
    bool facesOnOneSide(bool alongX, double c) const {
        // A corner within 1e-9 of the line counts for neither side. With c = 1.3, corners at 1.3,
        // 1.3 and 2 set only above and pass, while 1, 1.3 and 2 set both flags and fail.
        for (TopoMeshFace f : mesh.faces()) {
            bool below = false, above = false;
            TopoMeshEdge h = f->edge();
            do {
                double const v = alongX ? h->origin()->point().y : h->origin()->point().x;
                below |= v < c - 1e-9;
                above |= v > c + 1e-9;
                h = h->next();
            } while (h != f->edge());
            if (below && above) return false;
        }
        return true;
    }
};

TEST_F(CutGrid, NothingToCutLeavesTheMeshAlone) {
    std::string const before = topotest::snapshot(mesh);
    for (bool onePoint : {false, true}) {
        curves.clear();
        // A single point has no segment to cut along, so it must give the same answer as an empty
        // list.
        if (onePoint) curves.push_back({pointAt(mesh, Point(1.5, 1.2, 0), tol)});
        // A new capture for each round keeps the text of the first out of the second. The message
        // about the curves must appear, but nothing containing "after", since no cut takes place.
        vxOS::DebugCapture capture(vxGeom::debugChannel());
        TopoMeshCutResult const r = cut();
        EXPECT_EQ(r.getStatus(), TopoMeshCutResult::eNothingToCut);
        EXPECT_FALSE(r.getProblemPoint().face);
        EXPECT_NE(capture.text().find("meshCut:  curves("), std::string::npos);
        EXPECT_EQ(capture.text().find("after"), std::string::npos);
    }
    EXPECT_EQ(topotest::snapshot(mesh), before);
}

TEST_F(CutGrid, ADanglingEndOrAPieceInsideOneFaceIsReportedBeforeAnyChange) {
    std::string const before = topotest::snapshot(mesh);
    // Starts on the boundary x = 0 but stops inside a face of cell (1, 1); that loose end is the
    // place reported.
    add({{0, 1.3, 0}, {1.6, 1.3, 0}});
    TopoMeshCutResult r = cut();
    EXPECT_EQ(r.getStatus(), TopoMeshCutResult::eDanglingEnd);
    EXPECT_TRUE(vxLinear::equivalent(r.getProblemPoint().evaluate(), Point(1.6, 1.3, 0), 1e-9));
    EXPECT_EQ(topotest::snapshot(mesh), before);

    curves.clear();
    // All corners lie below the diagonal of cell (1, 1), so the loop is closed, has no loose end
    // and never leaves one face. The result names that face by its centroid, hence three weights
    // of 1/3.
    add({{1.5, 1.1, 0}, {1.9, 1.1, 0}, {1.9, 1.5, 0}, {1.5, 1.1, 0}});
    r = cut();
    EXPECT_EQ(r.getStatus(), TopoMeshCutResult::eInsideFace);
    EXPECT_EQ(r.getProblemPoint().face, locate(mesh, Point(1.7, 1.2, 0)).face);
    for (double w : r.getProblemPoint().weights) EXPECT_DOUBLE_EQ(w, 1.0 / 3.0);
    EXPECT_EQ(topotest::snapshot(mesh), before);
}

TEST_F(CutGrid, CurvesFromBoundaryToBoundarySplitTheMeshIntoPieces) {
    struct Case {
        std::vector<std::vector<Point>> curves;
        int pieces;
    };
    std::vector<Case> const cases{
        {{{{0, 1.3, 0}, {4, 1.3, 0}}}, 2},
        {{{{0, 1.3, 0}, {4, 1.3, 0}}, {{1.6, 0, 0}, {1.6, 4, 0}}}, 4},
        {{{{0, 2, 0}, {4, 2, 0}}}, 2},  // along mesh edges, through vertices
    };
    for (Case const& c : cases) {
        TopoMesh fresh;
        // The previous round's mesh moves into fresh and lives until the end of this round, so the
        // old curve points are cleared while their mesh still exists.
        std::swap(mesh, fresh);
        topofix::makeGrid(mesh, 4, 4, true);
        curves.clear();
        for (auto const& corners : c.curves) add(corners);
        TopoMeshCutResult const r = cut();
        ASSERT_EQ(r.getStatus(), TopoMeshCutResult::eSuccess);
        EXPECT_TRUE(topotest::valid(mesh));
        EXPECT_TRUE(allTriangles(mesh));
        EXPECT_EQ(vxGeom::meshComponents(mesh), c.pieces);
        // Each piece is a region without holes, so there must be as many boundary loops as pieces.
        EXPECT_EQ(static_cast<int>(boundaryLoopLengths(mesh).size()), c.pieces);
        EXPECT_NEAR(area(mesh), 16.0, 1e-9);
        // In every case the first curve is horizontal and, where there are two, the last is
        // vertical; their first points therefore give the y and x of the cut lines.
        EXPECT_TRUE(facesOnOneSide(true, c.curves.front().front().y));
        if (c.curves.size() > 1) {
            EXPECT_TRUE(facesOnOneSide(false, c.curves.back().front().x));
        }
        // Every curve point now lies at a mesh vertex.
        for (Curve const& curve : curves)
            for (PointRef const& p : curve) EXPECT_EQ(p->kind(), TopoMeshPoint::AtVertex);
    }
}

TEST_F(CutGrid, TwoPointsOnOneEdgeGivenFromEitherSideBecomeVerticesInOrder) {
    // Two cuts cross the diagonal of cell (1, 1); the upper crossing is given on the other
    // half-edge of that diagonal than the lower one.
    add({{0, 1.3, 0}, {4, 1.3, 0}});
    add({{0, 1.7, 0}, {4, 1.7, 0}});
    TopoMeshEdge lowerEdge;
    for (PointRef const& p : curves.front())
        if (vxLinear::equivalent(p->position(), Point(1.3, 1.3, 0), 1e-9)) lowerEdge = p->edge();
    ASSERT_TRUE(lowerEdge && lowerEdge->twin());
    int replaced = 0;
    for (PointRef& p : curves.back())
        if (vxLinear::equivalent(p->position(), Point(1.7, 1.7, 0), 1e-9)) {
            // The parameter counts from the twin's origin. If that is (2, 2), the point (1.7, 1.7)
            // is 0.3 of the diagonal away; if it is (1, 1), 0.7.
            double const t = vxLinear::distance(p->position(), lowerEdge->twin()->origin()->point()) /
                             lowerEdge->vector().length();
            p = PointRef(new TopoMeshPoint(lowerEdge->twin(), t, tol));
            ASSERT_TRUE(vxLinear::equivalent(p->position(), Point(1.7, 1.7, 0), 1e-9));
            ++replaced;
        }
    // Without this check the test could pass with both points still on the same half-edge, proving
    // nothing about order.
    ASSERT_EQ(replaced, 1);
    ASSERT_EQ(cut().getStatus(), TopoMeshCutResult::eSuccess);
    EXPECT_TRUE(topotest::valid(mesh));
    EXPECT_EQ(vxGeom::meshComponents(mesh), 3);
    EXPECT_NEAR(area(mesh), 16.0, 1e-9);
    EXPECT_TRUE(facesOnOneSide(true, 1.3));
    EXPECT_TRUE(facesOnOneSide(true, 1.7));
}

TEST_F(CutGrid, AClosedCurveCutsOutADiscWithTwoMatchingBoundaries) {
    // The square has side 3.3 - 0.6 = 2.7 and perimeter 10.8. Opening it leaves that length twice,
    // once around the disc and once around the hole, beside the outer loop of 16; sorting puts the
    // equal pair first.
    add({{0.6, 0.7, 0}, {3.3, 0.7, 0}, {3.3, 3.4, 0}, {0.6, 3.4, 0}, {0.6, 0.7, 0}});
    TopoMeshCutResult const r = cut();
    ASSERT_EQ(r.getStatus(), TopoMeshCutResult::eSuccess);
    EXPECT_TRUE(topotest::valid(mesh));
    EXPECT_TRUE(allTriangles(mesh));
    EXPECT_EQ(vxGeom::meshComponents(mesh), 2);
    std::vector<double> loops = boundaryLoopLengths(mesh);
    std::sort(loops.begin(), loops.end());
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_NEAR(loops[0], 10.8, 1e-9);
    EXPECT_NEAR(loops[1], 10.8, 1e-9);
    EXPECT_NEAR(loops[2], 16.0, 1e-9);
    // The disc holds exactly the square's area.
    TopoMeshFace inner = locate(mesh, Point(2, 2.2, 0)).face;
    ASSERT_TRUE(inner);
    double discArea = 0;
    // Summing only the faces connected to inner also shows that the disc is fully separated: a
    // remaining link would bring in faces from outside and exceed 2.7 * 2.7 = 7.29.
    for (TopoMeshFace f : componentOf(inner)) {
        Point p[3];
        TopoMeshCoord::cornerPoints(f, p[0], p[1], p[2]);
        discArea += vxLinear::cross(p[1] - p[0], p[2] - p[0]).length() / 2;
    }
    EXPECT_NEAR(discArea, 2.7 * 2.7, 1e-9);
}

TEST_F(CutGrid, APartThatCannotBeCutIsReportedWithItsPlace) {
    struct Case {
        char const* name;
        std::vector<Point> curve;
        Point problem;
    };
    std::vector<Case> const cases{
        // One edge between two inner vertices: no side of it reaches the boundary to open from.
        {"inner edge", {{1, 1, 0}, {2, 2, 0}}, {1.5, 1.5, 0}},
        // A loop from a vertex through one face back to it: the face cannot be split from a
        // vertex to itself.
        {"teardrop", {{2, 2, 0}, {2.6, 2.2, 0}, {2.8, 2.5, 0}, {2, 2, 0}}, {2.6, 2.2, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh fresh;
        std::swap(mesh, fresh);
        topofix::makeGrid(mesh, 4, 4, true);
        curves.clear();
        add(c.curve);
        TopoMeshCutResult const r = cut();
        // Unlike the refusals that compare snapshots, this failure is not required to leave the
        // mesh untouched, only valid, triangulated and of the same area. The place is the middle
        // of the inner edge, or the teardrop's second point.
        EXPECT_EQ(r.getStatus(), TopoMeshCutResult::eNotOpened);
        EXPECT_FALSE(r);
        ASSERT_TRUE(r.getProblemPoint().face);
        EXPECT_TRUE(vxLinear::equivalent(r.getProblemPoint().evaluate(), c.problem, 1e-9));
        EXPECT_TRUE(topotest::valid(mesh));
        EXPECT_TRUE(allTriangles(mesh));
        EXPECT_NEAR(area(mesh), 16.0, 1e-9);
    }
}

TEST_F(CutGrid, SliverVerticesAlongTheCutAreReportedThenDeleted) {
    // The cut runs a thousandth above a row of vertices: the new boundary vertices next to them
    // carry needle triangles and lie on the straight cut.
    add({{0, 1.001, 0}, {4, 1.001, 0}});
    TopoMeshCutResult const r = cut();
    ASSERT_EQ(r.getStatus(), TopoMeshCutResult::eSuccess);
    EXPECT_FALSE(removedOnBoundary.empty());
    for (Point const& p : removedOnBoundary) EXPECT_NEAR(p.y, 1.001, 1e-9);
    EXPECT_TRUE(topotest::valid(mesh));
    EXPECT_TRUE(allTriangles(mesh));
    EXPECT_EQ(vxGeom::meshComponents(mesh), 2);
    EXPECT_NEAR(area(mesh), 16.0, 1e-6);
    std::vector<double> loops = boundaryLoopLengths(mesh);
    ASSERT_EQ(loops.size(), 2u);
    // The outline of 16 plus the cut of length 4 counted on both sides: the pieces measure 10.002
    // and 13.998. The sum does not depend on the order of the loops.
    EXPECT_NEAR(loops[0] + loops[1], 16.0 + 8.0, 1e-6);
}

} // namespace
