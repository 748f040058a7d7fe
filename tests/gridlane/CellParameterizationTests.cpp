// The cell parameterization: the transforms between cell squares and the inverse bilinear map,
// the edge weights, the cells and their neighbours, the walk, and the coordinates of a grid of
// patches, whose exact answer is the grid itself; then the mapping built from it.

#include <gtest/gtest.h>

#include <limits>

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CellParameterization.h"
#include "ElementAttributeSlots.h"
#include "FailingSolver.h"
#include "FeatureCuttingFixtures.h"
#include "InterfaceImp.h"
#include "Log.h"
#include "LogCapture.h"
#include "ThreadCount.h"
#include "Mapping.h"
#include "Parameters.h"
#include "PatchLayoutFixtures.h"
#include "ProcessMSC.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Point2;
using Cell = CellParameterization::Cell;
using CellLocation = CellParameterization::CellLocation;

namespace {

CellTransform sideStep(int k, int f) {
    CellTransform t;
    setRotation(t, (k - f + 6) % 4);
    addOutwardStep(t, k);
    return t;
}

bool isIdentity(CellTransform const& t) {
    return std::fabs(t.m00 - 1) < 1e-12 && std::fabs(t.m01) < 1e-12 && std::fabs(t.t0) < 1e-12 &&
           std::fabs(t.m10) < 1e-12 && std::fabs(t.m11 - 1) < 1e-12 && std::fabs(t.t1) < 1e-12;
}

Point2 bilinear(Point2 const& a, Point2 const& b, Point2 const& c, Point2 const& d, double s, double t) {
    // a (0, 0), b (1, 0), c (1, 1), d (0, 1)
    Point2 const low = a + (b - a) * s;
    Point2 const high = d + (c - d) * s;
    return low + (high - low) * t;
}

// A 2 x 2 grid of patches of k x k squares over a flat mesh whose vertices carry origin records
// (input face 0, local coordinates = x, y), its layout installed in the engine object, and the
// parameterization of that object.
struct ParameterizedGrid {
    layouttest::PatchGrid grid;
    std::unique_ptr<CellParameterization> cells;
    ParameterizedGrid(int n, int k) : grid(n, k) {
        cuttest::giveOrigins(*grid.imp->mesh);
        grid.imp->layout = new Gridlane::MSCResult(grid.imp.get(), &grid.dual);
        cells = std::make_unique<CellParameterization>(grid.imp.get());
    }
    InterfaceImp& imp() { return *grid.imp; }
    Gridlane::Parameters& parameters() { return grid.imp->parameters; }
    void setUp() {
        cells->calculateEdgeWeights();
        cells->createCellMap();
        ASSERT_TRUE(cells->calculateCellAdjacency());
    }
    // The free vertices at their exact places in their cells, as the solve will put them.
    void placeFreeVerticesExactly() {
        for (TopoMeshVertex v : grid.imp->mesh->vertices()) {
            if (cells->isLocked(v)) continue;
            int const c = getVertexCell(v);
            int const i = c % grid.n, j = c / grid.n;
            setVertexCellU(v, float(v->point().x / grid.k - i));
            setVertexCellV(v, float(v->point().y / grid.k - j));
        }
    }
    // The coordinate phases as the driver runs them: solve, lock swap, solve, refinement.
    void parameterize() {
        setUp();
        ASSERT_TRUE(cells->calculateCellCoordinates());
        cells->swapUVLocks();
        ASSERT_TRUE(cells->calculateCellCoordinates());
        cells->refineCellCoordinates();
    }
    // Where the vertex's cell and (u, v) put it in the plane: patch (i, j) covers [i k, (i + 1) k] x
    // [j k, (j + 1) k] with its corners counter-clockwise from the lower left.
    Point2 placeOf(TopoMeshVertex v) const {
        int c = getVertexCell(v);
        if (c < 0) c = ~c;
        int const i = c % grid.n, j = c / grid.n;
        return {(i + double(getVertexCellU(v))) * grid.k, (j + double(getVertexCellV(v))) * grid.k};
    }
    // The largest distance of a vertex's parameter place from its position, and whether every
    // (u, v) is a finite point of the unit square.
    double worstPlace(bool& inSquare) const {
        double worst = 0.0;
        inSquare = true;
        for (TopoMeshVertex v : grid.imp->mesh->vertices()) {
            float const u = getVertexCellU(v), w = getVertexCellV(v);
            if (!(u >= 0.0f && u <= 1.0f && w >= 0.0f && w <= 1.0f)) inSquare = false;
            Point2 const p = placeOf(v);
            worst = std::max(worst, std::hypot(p.x - v->point().x, p.y - v->point().y));
        }
        return worst;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Transforms

TEST(CellTransforms, RotationsAndStepsAcrossASharedSideAreInverse) {
    for (int k = 0; k < 4; ++k)
        for (int f = 0; f < 4; ++f) {
            // Home side k is the neighbour's side f: the neighbour's transition is the step of side f
            // with the rotation the other way.
            EXPECT_TRUE(isIdentity(compose(sideStep(k, f), sideStep(f, k)))) << k << " " << f;
            EXPECT_TRUE(isIdentity(compose(sideStep(f, k), sideStep(k, f)))) << k << " " << f;
        }
    // An unrotated neighbour across side 1 sits at u + 1.
    double u = 0.2, v = 0.3;
    sideStep(1, 3).apply(u, v);
    EXPECT_DOUBLE_EQ(u, 1.2);
    EXPECT_DOUBLE_EQ(v, 0.3);
    // Rotation type 1 takes every corner to the next.
    for (int j = 0; j < 4; ++j) {
        CellTransform r;
        setRotation(r, 1);
        double cu = squareCorner(j).x, cv = squareCorner(j).y;
        r.apply(cu, cv);
        EXPECT_EQ(Point2(cu, cv), squareCorner(j + 1)) << j;
    }
}

TEST(CellTransforms, InverseBilinearInvertsBilinear) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3), inside(0.0, 1.0);
    for (int n = 0; n < 500; ++n) {
        // A convex quad near the unit square, scaled and moved.
        double const scale = 0.01 + 10.0 * inside(random);
        Point2 const shift(100.0 * jitter(random), 100.0 * jitter(random));
        auto corner = [&](double x, double y) {
            return Point2((x + jitter(random)) * scale + shift.x, (y + jitter(random)) * scale + shift.y);
        };
        Point2 const a = corner(0, 0), b = corner(1, 0), c = corner(1, 1), d = corner(0, 1);
        double const s = inside(random), t = inside(random);
        double rs = -1, rt = -1;
        ASSERT_TRUE(inverseBilinear2D(bilinear(a, b, c, d, s, t), a, b, d, c, rs, rt)) << n;
        EXPECT_NEAR(rs, s, 1e-6) << n;
        EXPECT_NEAR(rt, t, 1e-6) << n;

        // The same quad tilted into space.
        auto lift = [](Point2 const& p) { return Point(p.x, 0.6 * p.y, 0.8 * p.y + 3.0); };
        ASSERT_TRUE(inverseBilinear3D(lift(bilinear(a, b, c, d, s, t)), lift(a), lift(b), lift(d), lift(c), rs, rt));
        EXPECT_NEAR(rs, s, 1e-6) << n;
        EXPECT_NEAR(rt, t, 1e-6) << n;
    }

    Point2 const a(0, 0), b(1, 0), c(1, 1), d(0, 1);
    double s = -1, t = -1;
    ASSERT_TRUE(inverseBilinear2D(Point2(0.5, 0.5), a, b, d, c, s, t));
    EXPECT_NEAR(s, 0.5, 1e-12);
    EXPECT_NEAR(t, 0.5, 1e-12);
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(inverseBilinear2D(squareCorner(k), a, b, d, c, s, t));
        EXPECT_NEAR(s, squareCorner(k).x, 1e-12) << k;
        EXPECT_NEAR(t, squareCorner(k).y, 1e-12) << k;
    }

    // Degenerate quads: a triangle (two corners on one point) still has an answer; a quad on a line
    // or a point has none and says so.
    ASSERT_TRUE(inverseBilinear2D(Point2(0.25, 0.25), a, b, Point2(1, 1), Point2(1, 1), s, t));
    EXPECT_TRUE(std::isfinite(s) && std::isfinite(t));
    EXPECT_FALSE(inverseBilinear2D(Point2(0.5, 0.0), a, b, Point2(0, 0), Point2(1, 0), s, t));
    EXPECT_FALSE(inverseBilinear2D(Point2(0.5, 0.5), a, a, a, a, s, t));
}

// ---------------------------------------------------------------------------------------------
// Edge weights

namespace {

// Two equilateral triangles sharing the edge 0-1 (a rhombus), with origin records.
struct Rhombus {
    std::unique_ptr<InterfaceImp> imp = std::make_unique<InterfaceImp>();
    TopoMeshVertex v[4];
    Rhombus(double thin = 1.0) {
        imp->mesh = new TopoMesh;
        TopoMesh& m = *imp->mesh;
        double const h = std::sqrt(0.75) * thin;
        v[0] = m.allocVertex(Point(0, 0, 0));
        v[1] = m.allocVertex(Point(1, 0, 0));
        v[2] = m.allocVertex(Point(0.5, h, 0));
        v[3] = m.allocVertex(Point(0.5, -h, 0));
        m.allocTriangle(v[0], v[1], v[2]);
        m.allocTriangle(v[1], v[0], v[3]);
        topotest::twinByReference(m);
        cuttest::giveOrigins(m);
    }
    double weight(int a, int b) const { return getEdgeCellWeight(TopoMesh::findEdge(v[a], v[b])); }
};

} // namespace

TEST(CellEdgeWeights, CotangentsOfTheOppositeCorners) {
    Rhombus r;
    CellParameterization cells(r.imp.get());
    LogCapture log;
    cells.calculateEdgeWeights();
    double const cot60 = 1.0 / std::sqrt(3.0);
    EXPECT_NEAR(r.weight(0, 1), cot60, 1e-6); // inner edge: (cot 60 + cot 60) / 2
    EXPECT_NEAR(r.weight(1, 0), cot60, 1e-6); // both halves
    EXPECT_NEAR(r.weight(1, 2), cot60, 1e-6); // boundary edge: its one cotangent, not halved
    EXPECT_FALSE(LogCapture::contains("degenerated"));
}

TEST(CellEdgeWeights, HugeWeightsAreClampedAndReported) {
    // Opposite corners of nearly 180 degrees make the inner edge's cotangents huge and negative, the
    // nearly zero corners at its ends the outer edges' huge and positive: five degenerated edges.
    Rhombus r(1e-7);
    CellParameterization cells(r.imp.get());
    {
        LogCapture log;
        cells.calculateEdgeWeights();
        EXPECT_DOUBLE_EQ(r.weight(0, 1), -100000.0);
        EXPECT_DOUBLE_EQ(r.weight(1, 2), 100000.0);
        EXPECT_TRUE(LogCapture::contains("Number of degenerated edges: 5\n")) << LogCapture::text();
        EXPECT_TRUE(LogCapture::contains("Location: ")) << LogCapture::text();
        EXPECT_TRUE(LogCapture::contains("Worst weight with original positions: ")) << LogCapture::text();
    }
    // A negative limit clamps by its size.
    r.imp->parameters.edgeWeightLimit = -50.0f;
    cells.calculateEdgeWeights();
    EXPECT_DOUBLE_EQ(r.weight(0, 1), -50.0);
}

namespace {
// A surface callback that may be called from several threads: the stored position lifted a little.
void liftedSurface(Gridlane::SurfacePoint p, double& x, double& y, double& z) {
    x = p.x;
    y = p.y;
    z = p.z + 0.05 * std::sin(3.0 * p.x) * std::cos(2.0 * p.y);
}
} // namespace

TEST(CellEdgeWeights, TheSameAtAnyThreadCount) {
    ParameterizedGrid g(2, 12);
    // Uneven triangles, so that the weights differ and some are clamped.
    for (TopoMeshVertex v : g.imp().mesh->vertices()) {
        Point p = v->point();
        p.x += 0.3 * std::sin(7.0 * p.y + p.x);
        g.imp().mesh->setPoint(v, p);
    }
    cuttest::giveOrigins(*g.imp().mesh);
    g.imp().surfaceCallback = liftedSurface;
    g.parameters().edgeWeightLimit = 2.0f;

    auto run = [&] {
        g.cells->calculateEdgeWeights();
        std::vector<double> weights;
        for (TopoMeshEdge e : g.imp().mesh->edges()) weights.push_back(getEdgeCellWeight(e));
        return weights;
    };
    std::vector<double> const w1 = atOneAndEightThreads(run, [](auto const& a, auto const& b) { EXPECT_EQ(a, b); });
    for (double w : w1) {
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_LE(std::fabs(w), 2.0);
    }
    for (TopoMeshEdge e : g.imp().mesh->edges()) {
        if (!e->twin()) continue;
        EXPECT_EQ(getEdgeCellWeight(e), getEdgeCellWeight(e->twin()));
    }
}

// ---------------------------------------------------------------------------------------------
// Cells, neighbours, locks

TEST(CellAdjacency, AGridOfPatches) {
    ParameterizedGrid g(2, 4);
    g.setUp();
    auto const& cells = g.cells->getCells();
    ASSERT_EQ(cells.size(), 4u);
    // Patch 0 (lower left) meets patch 1 across its side 1 and patch 2 across its side 2; the two
    // transitions of a shared side are inverse.
    EXPECT_EQ(cells[0].side[0].neighbour, -1);
    EXPECT_EQ(cells[0].side[1].neighbour, 1);
    EXPECT_EQ(cells[0].side[2].neighbour, 2);
    EXPECT_EQ(cells[0].side[3].neighbour, -1);
    EXPECT_EQ(cells[1].side[3].neighbour, 0);
    EXPECT_TRUE(isIdentity(compose(cells[0].side[1].transition, cells[1].side[3].transition)));
    double u = 0.25, v = 0.5;
    cells[0].side[1].transition.apply(u, v);
    EXPECT_DOUBLE_EQ(u, 1.25);
    // The grid's own boundary: its chain vertices locked on the square's side, in arc-length order
    // (here even steps; the corner at x = 4 belongs to the next patch's chain, laid last).
    for (int x = 0; x < 4; ++x) {
        TopoMeshVertex const b = g.grid.at(x, 0);
        EXPECT_TRUE(g.cells->isLocked(b)) << x;
        EXPECT_EQ(getVertexCell(b), 0) << x;
        EXPECT_FLOAT_EQ(getVertexCellU(b), float(x) / 4.0f) << x;
        EXPECT_FLOAT_EQ(getVertexCellV(b), 0.0f) << x;
    }
    // Inner vertices are free; the inner corner node is locked at its corner.
    EXPECT_FALSE(g.cells->isLocked(g.grid.at(1, 1)));
    EXPECT_TRUE(g.cells->isLocked(g.grid.at(4, 4)));
    // Corners at the end of a boundary side count double: the grid's corner node (valence 1) 2, the
    // side midpoints (valence 2) 4, the centre 4.
    EXPECT_EQ(cells[0].cornerValence[0], 2);
    EXPECT_EQ(cells[0].cornerValence[1], 4);
    EXPECT_EQ(cells[0].cornerValence[2], 4);
}

TEST(CellAdjacency, OnlyIrregularCornersLockedWhenAsked) {
    ParameterizedGrid g(2, 4);
    g.parameters().lockIrregularCornersOnly = true;
    g.cells->createCellMap();
    EXPECT_GE(getVertexCell(g.grid.at(4, 4)), 0); // the centre node, valence 4
    EXPECT_LT(getVertexCell(g.grid.at(0, 0)), 0); // a grid corner, valence 1
    g.parameters().lockIrregularCornersOnly = false;
    g.parameters().noCornerLocks = true;
    g.cells->createCellMap();
    EXPECT_GE(getVertexCell(g.grid.at(0, 0)), 0);
}

TEST(CellAdjacency, ASideWithTwoNeighboursFails) {
    layouttest::PatchGrid grid(2, 4);
    // Patch 1 twice: patch 0's side 1 has two patches across it.
    grid.dual.cells.push_back(grid.dual.cells[1]);
    grid.imp->layout = new Gridlane::MSCResult(grid.imp.get(), &grid.dual);
    CellParameterization cells(grid.imp.get());
    cells.createCellMap();
    EXPECT_FALSE(cells.calculateCellAdjacency());
}

TEST(CellAdjacency, NoNodesGiveZeroStatisticsNotNaN) {
    layouttest::PatchGrid grid(1, 2);
    grid.dual.cells.clear();
    grid.dual.nodeVertices.clear();
    grid.imp->layout = new Gridlane::MSCResult(grid.imp.get(), &grid.dual);
    CellParameterization cells(grid.imp.get());
    LogCapture log;
    cells.createCellMap();
    EXPECT_TRUE(cells.calculateCellAdjacency());
    EXPECT_TRUE(LogCapture::contains("Number of extraordinary nodes: 0 (0.000000%)\n")) << LogCapture::text();
}

// Feature curves lock their vertices along the square: one from node to node along a patch side in
// arc-length proportion, one that stops inside towards the corner node in its direction.
TEST(CellAdjacency, FeatureCurvesLockTheirVerticesAlongTheSquare) {
    ParameterizedGrid g(2, 4);
    // A curve of uneven steps from the centre node (4, 4) to the node (8, 4): the vertex (5, 4) is
    // moved so that arc length and index differ.
    TopoMesh& m = *g.imp().mesh;
    m.setPoint(g.grid.at(5, 4), Point(4.5, 4.0, 0.0));
    for (int x = 4; x < 8; ++x) setEdgeCurveType(TopoMesh::findEdge(g.grid.at(x, 4), g.grid.at(x + 1, 4)), 2);
    // A curve from the centre to (2, 4), half way to the node (0, 4).
    for (int x = 4; x > 2; --x) setEdgeCurveType(TopoMesh::findEdge(g.grid.at(x, 4), g.grid.at(x - 1, 4)), 2);
    g.setUp();

    // Node to node: on side 0 of the upper right patch (3), where (4, 4) is corner 0 and (8, 4)
    // corner 1, at u = s / length (the centre node itself is on both curves).
    double const along[5] = {0.0, 0.5, 2.0, 3.0, 4.0};
    for (int x = 5; x <= 8; ++x) {
        TopoMeshVertex const v = g.grid.at(x, 4);
        EXPECT_TRUE(g.cells->isLocked(v)) << x;
        EXPECT_EQ(getVertexCell(v), 3) << x;
        EXPECT_NEAR(getVertexCellU(v), along[x - 4] / 4.0, 1e-6) << x;
        EXPECT_NEAR(getVertexCellV(v), 0.0, 1e-6) << x;
    }
    // The curve that stops: towards (0, 4), corner 0 of the upper left patch (2), whose corner 1 is
    // (4, 4); laid over the straight distance of the two nodes.
    for (int x = 2; x <= 3; ++x) {
        TopoMeshVertex const v = g.grid.at(x, 4);
        EXPECT_TRUE(g.cells->isLocked(v)) << x;
        EXPECT_EQ(getVertexCell(v), 2) << x;
        EXPECT_NEAR(getVertexCellU(v), 1.0 - (4.0 - x) / 4.0, 1e-6) << x;
    }
    EXPECT_FALSE(g.cells->isLocked(g.grid.at(1, 4)));
}

// ---------------------------------------------------------------------------------------------
// The walk

TEST(CellWalk, FindsVerticesOfTheHomeCellItsNeighboursAndBeyond) {
    ParameterizedGrid g(2, 4);
    g.setUp();
    auto const& cells = g.cells->getCells();
    g.placeFreeVerticesExactly();
    auto locate = [&](int home, TopoMeshVertex q, CellLocation& loc) {
        loc.vertex = q;
        return g.cells->locateNeighbour(cells[std::size_t(home)], loc, 0, -1);
    };
    CellLocation loc;
    EXPECT_EQ(locate(0, g.grid.at(1, 2), loc), 0);
    EXPECT_TRUE(isIdentity(loc.transform));
    EXPECT_DOUBLE_EQ(loc.u, 0.25);
    EXPECT_DOUBLE_EQ(loc.v, 0.5);

    EXPECT_EQ(locate(0, g.grid.at(5, 2), loc), 1);
    EXPECT_NEAR(loc.u, 1.25, 1e-6);
    EXPECT_NEAR(loc.v, 0.5, 1e-6);

    EXPECT_EQ(locate(0, g.grid.at(5, 5), loc), 2); // the diagonal cell, through a neighbour
    EXPECT_NEAR(loc.u, 1.25, 1e-6);
    EXPECT_NEAR(loc.v, 1.25, 1e-6);
    double u = 0.25, v = 0.25;
    loc.transform.apply(u, v);
    EXPECT_NEAR(u, 1.25, 1e-6);
    EXPECT_NEAR(v, 1.25, 1e-6);

    // A locked vertex comes as a constant.
    EXPECT_EQ(locate(0, g.grid.at(8, 2), loc), 1);
    EXPECT_EQ(loc.transform.m00, 0.0);
    EXPECT_NEAR(loc.transform.t0, 2.0, 1e-6);

    // Beyond the search depth.
    g.parameters().cellSearchDepth = 0;
    EXPECT_EQ(locate(0, g.grid.at(5, 5), loc), -1);
}

// The cell maps lay a vertex of the diagonal cell at an irregular node out by rigid crossings
// alone: from the home cell it lands where each neighbour's own walk puts it, carried over by the
// side between them, so that the two cells of a side agree on the triangles that straddle it. The
// walk whose farther crossings bend put it apart from both (at a border node of three patches,
// where the third cell's only way from the first leads through the middle one, the two cells of a
// side laid the triangles next to the node out apart).
TEST(CellWalk, ARigidWalkThroughANeighbourLandsWhereTheNeighboursOwnWalkDoes) {
    ParameterizedGrid g(2, 4);
    auto& layout = dynamic_cast<Gridlane::MSCResult&>(*g.imp().layout);
    layout.nodes[4].valence = 3; // the centre node, corner 2 of patch 0 and corner 0 of patch 3
    g.setUp();
    auto const& cells = g.cells->getCells();
    g.placeFreeVerticesExactly();
    using Crossing = CellParameterization::Crossing;
    auto locate = [&](int home, TopoMeshVertex q, Crossing crossing, CellLocation& loc) {
        loc.vertex = q;
        return g.cells->locateNeighbour(cells[std::size_t(home)], loc, 0, -1, crossing);
    };
    for (TopoMeshVertex q : {g.grid.at(5, 5), g.grid.at(6, 5), g.grid.at(5, 7)}) {
        ASSERT_EQ(getVertexCell(q), 3);
        CellLocation home, bent;
        ASSERT_EQ(locate(0, q, Crossing::eRigid, home), 2);
        ASSERT_EQ(locate(0, q, Crossing::eRigidIntoHome, bent), 2);
        for (int neighbour : {1, 2}) {
            SCOPED_TRACE(neighbour);
            int side = -1;
            for (int k = 0; k < 4; ++k)
                if (cells[0].side[k].neighbour == neighbour) side = k;
            ASSERT_GE(side, 0);
            CellLocation own;
            ASSERT_EQ(locate(neighbour, q, Crossing::eRigid, own), 1);
            double u = own.u, v = own.v;
            cells[0].side[side].transition.apply(u, v);
            EXPECT_NEAR(home.u, u, 1e-9);
            EXPECT_NEAR(home.v, v, 1e-9);
            EXPECT_GT(std::hypot(bent.u - u, bent.v - v), 0.01);
        }
    }
}

TEST(CellWalk, AValenceThreeCornerShearsTheTransition) {
    ParameterizedGrid g(2, 4);
    g.setUp();
    Cell home = g.cells->getCells()[0];
    home.cornerValence[1] = 3; // corner 1 (lower right) starts side 1
    home.cornerValence[2] = 4;
    TopoMesh& m = *g.imp().mesh;
    for (double d : {0.0, 0.25, 0.5, 1.0}) {
        // A point along side 1, at the fraction d from corner 1 to corner 2.
        TopoMeshVertex const q = m.allocVertex(home.cornerPoint[1] + (home.cornerPoint[2] - home.cornerPoint[1]) * d);
        CellTransform const t = g.cells->sideTransition(home, q, 1);
        CellTransform plain = home.side[1].transition;
        // The shear runs along the side (v) and grows with the distance from it: compare the
        // images of a point half a square into the neighbour.
        double u0 = 0.5, v0 = 0.5, u1 = 0.5, v1 = 0.5;
        plain.apply(u0, v0);
        t.apply(u1, v1);
        double const expected = 2.0 * std::sin((std::numbers::pi / 6.0) * (1.0 - d));
        EXPECT_NEAR(u1, u0, 1e-9) << d;
        EXPECT_NEAR(v1 - v0, -expected * (u0 - 1.0), 1e-6) << d;
        m.deleteVertex(q);
    }
}

// ---------------------------------------------------------------------------------------------
// Coordinates

// On a flat grid with corners and boundary locked, the harmonic coordinates are the grid itself:
// every vertex's cell and (u, v) give back its position, before and after the locks move to the
// centres and after the refinement; the thread count is what it was.
TEST(CellCoordinates, AGridOfPatchesIsParameterizedExactly) {
    ParameterizedGrid g(2, 6);
    g.setUp();
    LogCapture log;
    bool inSquare = false;
    ASSERT_TRUE(g.cells->calculateCellCoordinates()) << LogCapture::text();
    EXPECT_LT(g.worstPlace(inSquare), 1e-4);
    EXPECT_TRUE(inSquare);

    // After the swap, the locked vertices (the boundary's and the corners') keep their places
    // through the solve.
    g.cells->swapUVLocks();
    std::vector<std::array<float, 3>> lockedAt;
    for (TopoMeshVertex v : g.imp().mesh->vertices())
        if (g.cells->isLocked(v)) lockedAt.push_back({float(getVertexCell(v)), getVertexCellU(v), getVertexCellV(v)});
    ASSERT_TRUE(g.cells->calculateCellCoordinates());
    EXPECT_LT(g.worstPlace(inSquare), 1e-4);
    EXPECT_TRUE(inSquare);
    std::size_t i = 0;
    for (TopoMeshVertex v : g.imp().mesh->vertices()) {
        if (!g.cells->isLocked(v)) continue;
        ASSERT_LT(i, lockedAt.size());
        EXPECT_EQ(lockedAt[i], (std::array<float, 3>{float(getVertexCell(v)), getVertexCellU(v), getVertexCellV(v)}));
        ++i;
    }
    EXPECT_EQ(i, lockedAt.size());

    int const threads = omp_get_max_threads();
    g.cells->refineCellCoordinates();
    EXPECT_EQ(omp_get_max_threads(), threads);
    EXPECT_LT(g.worstPlace(inSquare), 1e-4);
    EXPECT_TRUE(inSquare);
    EXPECT_TRUE(LogCapture::contains("Parameterization instability: ")) << LogCapture::text();
    EXPECT_FALSE(LogCapture::contains("held by no locked vertex"));
}

TEST(CellCoordinates, TheSameAtAnyThreadCount) {
    // A grid of several hundred unknowns (more than one block of the threaded assembly) on uneven
    // triangles, so that the rounds move vertices between cells.
    auto run = [] {
        ParameterizedGrid g(3, 12);
        for (TopoMeshVertex v : g.imp().mesh->vertices()) {
            Point p = v->point();
            p.x += 0.25 * std::sin(5.0 * p.y + 0.3 * p.x);
            g.imp().mesh->setPoint(v, p);
        }
        cuttest::giveOrigins(*g.imp().mesh);
        g.setUp();
        bool const first = g.cells->calculateCellCoordinates();
        g.cells->swapUVLocks();
        bool const second = g.cells->calculateCellCoordinates();
        g.cells->refineCellCoordinates();
        EXPECT_TRUE(first && second) << LogCapture::text();
        std::vector<std::array<float, 3>> places;
        for (TopoMeshVertex v : g.imp().mesh->vertices())
            places.push_back({float(getVertexCell(v)), getVertexCellU(v), getVertexCellV(v)});
        return places;
    };
    auto const p1 = atOneAndEightThreads(run, [](auto const& a, auto const& b) { EXPECT_EQ(a, b); });
    EXPECT_GT(p1.size(), 600u);
}

// The solves after the first start from the present coordinates and iterate: the coordinates and
// cells are those of direct solves throughout (to well below the grid's spacing), at any thread count.
TEST(CellCoordinates, TheIterativeSolvesGiveTheDirectSolvesCoordinates) {
    auto run = [](bool iterative) {
        ParameterizedGrid g(3, 12);
        g.cells->setIterativeSolves(iterative);
        for (TopoMeshVertex v : g.imp().mesh->vertices()) {
            Point p = v->point();
            p.x += 0.25 * std::sin(5.0 * p.y + 0.3 * p.x);
            g.imp().mesh->setPoint(v, p);
        }
        cuttest::giveOrigins(*g.imp().mesh);
        LogCapture log;
        g.setUp();
        bool const first = g.cells->calculateCellCoordinates();
        g.cells->swapUVLocks();
        bool const second = g.cells->calculateCellCoordinates();
        EXPECT_TRUE(first && second) << LogCapture::text();
        EXPECT_EQ(LogCapture::contains("Cell coordinates solved from the present ones"), iterative) << LogCapture::text();
        EXPECT_FALSE(LogCapture::contains("no convergence")) << LogCapture::text();
        std::vector<std::array<float, 3>> places;
        for (TopoMeshVertex v : g.imp().mesh->vertices())
            places.push_back({float(getVertexCell(v)), getVertexCellU(v), getVertexCellV(v)});
        return places;
    };
    auto const direct = run(false);
    auto const iterated =
        atOneAndEightThreads([&] { return run(true); }, [](auto const& a, auto const& b) { EXPECT_EQ(a, b); });
    ASSERT_EQ(direct.size(), iterated.size());
    ASSERT_GT(direct.size(), 600u);
    for (std::size_t i = 0; i < direct.size(); ++i) {
        EXPECT_EQ(direct[i][0], iterated[i][0]) << i;
        EXPECT_NEAR(direct[i][1], iterated[i][1], 1e-5) << i;
        EXPECT_NEAR(direct[i][2], iterated[i][2], 1e-5) << i;
    }
}

TEST(CellCoordinates, EdgeCasesOfTheSolveAndTheRounds) {
    // One patch on four vertices: every vertex a locked corner, nothing to solve, success.
    {
        ParameterizedGrid g(1, 1);
        g.setUp();
        EXPECT_TRUE(g.cells->calculateCellCoordinates());
    }
    // Zero rounds still run one; zero refinement passes only log an instability of 0; mode 4 is
    // mode 0 from the refinement on.
    {
        ParameterizedGrid g(2, 4);
        g.setUp();
        g.parameters().coordinateIterations = 0;
        EXPECT_TRUE(g.cells->calculateCellCoordinates());
        bool inSquare = false;
        EXPECT_LT(g.worstPlace(inSquare), 1e-4);
        g.parameters().refinementIterations = 0;
        g.parameters().transitionMode = 4;
        LogCapture log;
        g.cells->refineCellCoordinates();
        EXPECT_TRUE(LogCapture::contains("Parameterization instability: 0.000000\n")) << LogCapture::text();
        EXPECT_EQ(g.parameters().transitionMode, 0);
    }
    // A vertex beyond its square moves into the neighbour (one step at the default limit), then is
    // clamped; coordinates that are not numbers go to the cell's centre.
    {
        ParameterizedGrid g(2, 4);
        g.setUp();
        TopoMeshVertex const a = g.grid.at(1, 1), b = g.grid.at(2, 1), c = g.grid.at(1, 2);
        setVertexCellU(a, 1.3f);
        setVertexCellV(a, 0.5f);
        setVertexCellU(b, 2.5f);
        setVertexCellV(b, 0.5f);
        setVertexCellU(c, std::nanf(""));
        LogCapture log;
        EXPECT_GE(g.cells->reassignCells(), 2);
        EXPECT_EQ(getVertexCell(a), 1);
        EXPECT_NEAR(getVertexCellU(a), 0.3f, 1e-6);
        EXPECT_EQ(getVertexCell(b), 1);
        EXPECT_FLOAT_EQ(getVertexCellU(b), 1.0f);
        EXPECT_EQ(getVertexCell(c), 0);
        EXPECT_FLOAT_EQ(getVertexCellU(c), 0.5f);
        EXPECT_FLOAT_EQ(getVertexCellV(c), 0.5f);
        EXPECT_TRUE(LogCapture::contains("not numbers")) << LogCapture::text();

        // A limit of 0 (or less) is reached at once: clamped where it is.
        g.parameters().cellTransitionLimit = 0;
        setVertexCell(a, 0);
        setVertexCellU(a, 1.3f);
        EXPECT_EQ(g.cells->reassignCells(), 0);
        EXPECT_EQ(getVertexCell(a), 0);
        EXPECT_FLOAT_EQ(getVertexCellU(a), 1.0f);
    }
}

// The relocation moves a node down the parameter distance to its corner, but never onto the vertex
// of another node: two nodes on one vertex made one point of the final mesh, a quad between them
// degenerate and a cell map that could not reach its corner there.
TEST(CellCoordinates, ANodeIsNotMovedOntoAnotherNodesVertex) {
    // Patches of one grid square each: every vertex is a node, each next to others.
    ParameterizedGrid g(3, 1);
    g.setUp();
    TopoMeshVertex const a = g.grid.at(1, 1), b = g.grid.at(2, 1);
    // a, corner 2 of patch 0 and corner 3 of patch 1, lies off its corner; b, the next node (corner
    // 2 of patch 1), reads as a's corner in patch 1, at (0, 1).
    setVertexCell(a, 0);
    setVertexCellU(a, 0.5f);
    setVertexCellV(a, 0.5f);
    setVertexCell(b, 1);
    setVertexCellU(b, 0.0f);
    setVertexCellV(b, 1.0f);
    g.cells->relocateNodes();
    auto const& cells = g.cells->getCells();
    EXPECT_EQ(cells[0].cornerVertex[2], a);
    EXPECT_EQ(cells[1].cornerVertex[3], a);
    EXPECT_EQ(cells[1].cornerVertex[2], b);
    // No two nodes share a vertex.
    std::set<int> seen;
    for (auto const& c : cells)
        for (int k = 0; k < 4; ++k) seen.insert(getVertexIndex(c.cornerVertex[k]));
    EXPECT_EQ(seen.size(), std::size_t(16));
}

// A node inside the surface whose one-ring misses one of its cells (the cells round it meet a
// vertex away) moves to a neighbour whose one-ring has them all: the triangle of its fan between the
// two cells beside the missing one spanned that cell's corner, and round a node of valence three
// the cells' maps laid it out apart.
TEST(CellCoordinates, ANodeMovesWhereAllItsCellsMeet) {
    ParameterizedGrid g(2, 4);
    g.setUp();
    TopoMeshVertex const node = g.grid.at(4, 4);
    auto const& cells = g.cells->getCells();
    ASSERT_EQ(cells[0].cornerVertex[2], node);
    auto homeCell = [](TopoMeshVertex v) {
        int const c = getVertexCell(v);
        return c < 0 ? ~c : c;
    };
    auto cellsRound = [&](TopoMeshVertex y) {
        std::set<int> touched{homeCell(y)};
        vxGeom::TopoMeshEdgeVertexIterator it(y);
        for (TopoMeshEdge h = it.get(); h; h = it.next()) touched.insert(homeCell(h->destination()));
        return touched;
    };
    g.placeFreeVerticesExactly();
    // The node's neighbours in patch 0 go to patch 1, just beyond its side 3.
    std::vector<TopoMeshVertex> ring;
    vxGeom::TopoMeshEdgeVertexIterator it(node);
    for (TopoMeshEdge h = it.get(); h; h = it.next()) ring.push_back(h->destination());
    for (TopoMeshVertex y : ring)
        if (homeCell(y) == 0) {
            setVertexCell(y, 1);
            setVertexCellU(y, float(y->point().x / 4.0 - 1.0));
            setVertexCellV(y, float(y->point().y / 4.0));
        }
    ASSERT_EQ(cellsRound(node).count(0), 0u);

    g.cells->relocateNodes();
    TopoMeshVertex const moved = cells[0].cornerVertex[2];
    EXPECT_NE(moved, node);
    EXPECT_EQ(std::count(ring.begin(), ring.end(), moved), 1);
    EXPECT_EQ(cellsRound(moved), (std::set<int>{0, 1, 2, 3}));
    for (int c = 1; c < 4; ++c) {
        bool corner = false;
        for (int k = 0; k < 4; ++k) corner |= cells[std::size_t(c)].cornerVertex[k] == moved;
        EXPECT_TRUE(corner) << c;
    }
}

// A back end that fails: the solve is tried again with equal weights, then as least squares held
// near the present coordinates, then the phase fails with a reason and the coordinates stay; an
// answer that is not a number is a failure of its own.
TEST(CellCoordinates, AFailedSolveIsTriedWithEqualWeightsThenReported) {
    ParameterizedGrid g(2, 4);
    // Every solve goes to the back end (the later ones would otherwise iterate from the first).
    g.cells->setIterativeSolves(false);
    g.setUp();
    ASSERT_TRUE(g.cells->calculateCellCoordinates());
    bool inSquare = false;
    double const before = g.worstPlace(inSquare);
    {
        FailingSparseSolver const failing(false);
        LogCapture log;
        clearFailureReason();
        EXPECT_FALSE(g.cells->calculateCellCoordinates());
        EXPECT_TRUE(LogCapture::contains("Cell coordinates solved again with equal edge weights\n")) << LogCapture::text();
        EXPECT_TRUE(LogCapture::contains("Cell coordinates solved as least squares held near their present values\n"))
            << LogCapture::text();
        EXPECT_EQ(LogCapture::count("The cell coordinate solve failed"), 3) << LogCapture::text();
        EXPECT_NE(std::string(failureReason()).find("the cell coordinate solve failed"), std::string::npos);
    }
    EXPECT_EQ(g.worstPlace(inSquare), before);
    {
        FailingSparseSolver const notANumber(true);
        LogCapture log;
        EXPECT_FALSE(g.cells->calculateCellCoordinates());
        EXPECT_TRUE(LogCapture::contains("not a number")) << LogCapture::text();
        EXPECT_FALSE(LogCapture::contains("equal edge weights")) << LogCapture::text();
    }
    EXPECT_EQ(g.worstPlace(inSquare), before);
}

// Square solves that fail, as a singular system's do, leave the least-squares solve held near the
// present coordinates. Its normal equations and their factor are bounded: within the bound it
// factorizes; with a factor over it, conjugate gradients from the present coordinates give the same
// coordinates without making the factor; with normal equations over it, the phase fails with its
// reason and the coordinates stay.
TEST(CellCoordinates, TheLeastSquaresFallbackStaysWithinItsBound) {
    using Method = Gridlane::SolverMKL_PARDISO::Method;
    struct Case {
        double limit;
        bool solved;
        Method method;
        char const* logged;
    };
    Case const cases[] = {
        {CellParameterization::kHeldFactorLimit, true, Method::Cholesky, "Cell coordinates as least squares"},
        {5e4, true, Method::ConjugateGradients, "Conjugate gradients:"},
        {1e4, false, Method::None, "more than the bound"},
    };
    std::vector<Point2> direct;
    struct RestoreThreads {
        int count;
        ~RestoreThreads() { omp_set_num_threads(count); }
    } const restore{omp_get_max_threads()};
    for (Case const& c : cases) {
        // At one thread, then at four: the same bits.
        std::vector<std::array<float, 3>> atOne;
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(c.limit) + " at " + std::to_string(threads) + " threads");
            omp_set_num_threads(threads);
            ParameterizedGrid g(3, 12);
            g.cells->setIterativeSolves(false);
            g.setUp();
            // The present coordinates a little off the answer, as a round's are.
            g.placeFreeVerticesExactly();
            for (TopoMeshVertex v : g.imp().mesh->vertices())
                if (!g.cells->isLocked(v))
                    setVertexCellU(v, getVertexCellU(v) + 0.02f * std::sin(7.0f * getVertexCellV(v)));
            std::vector<std::array<float, 3>> before;
            for (TopoMeshVertex v : g.imp().mesh->vertices())
                before.push_back({float(getVertexCell(v)), getVertexCellU(v), getVertexCellV(v)});
            g.cells->setHeldFactorLimit(c.limit);
            g.parameters().coordinateIterations = 1;
            SquareFailingSparseSolver const squareFails;
            SquareFailingSparseSolver::methods().clear();
            LogCapture log;
            clearFailureReason();
            EXPECT_EQ(g.cells->calculateCellCoordinates(), c.solved) << LogCapture::text();
            EXPECT_TRUE(LogCapture::contains("Cell coordinates solved as least squares held near their present values\n"))
                << LogCapture::text();
            EXPECT_TRUE(LogCapture::contains(c.logged)) << LogCapture::text();
            ASSERT_EQ(SquareFailingSparseSolver::methods().size(), 1u);
            EXPECT_EQ(SquareFailingSparseSolver::methods()[0], c.method);
            std::vector<std::array<float, 3>> after;
            for (TopoMeshVertex v : g.imp().mesh->vertices())
                after.push_back({float(getVertexCell(v)), getVertexCellU(v), getVertexCellV(v)});
            if (threads > 1) {
                EXPECT_EQ(after, atOne);
                continue;
            }
            atOne = after;
            if (!c.solved) {
                EXPECT_EQ(after, before);
                EXPECT_NE(std::string(failureReason()).find("the cell coordinate solve failed"), std::string::npos);
                continue;
            }
            // Sane coordinates: every vertex in its square, near where the grid puts it.
            bool inSquare = false;
            EXPECT_LT(g.worstPlace(inSquare), 0.05) << LogCapture::text();
            EXPECT_TRUE(inSquare);
            // The iteration's places are the factorization's (a vertex on a side may take either cell).
            std::vector<Point2> places;
            for (TopoMeshVertex v : g.imp().mesh->vertices()) places.push_back(g.placeOf(v));
            if (direct.empty()) {
                direct = places;
                continue;
            }
            ASSERT_EQ(places.size(), direct.size());
            for (std::size_t i = 0; i < places.size(); ++i)
                EXPECT_LT(std::hypot(places[i].x - direct[i].x, places[i].y - direct[i].y), 1e-4) << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The mapping of a parameterized grid

TEST(CellMapping, QuadPointsMapToTheirPlaceOnTheInput) {
    ParameterizedGrid g(2, 6);
    g.parameterize();
    std::unique_ptr<Gridlane::Mapping> mapping(new Gridlane::MappingImp(g.cells->mappingSource()));
    for (int patch = 0; patch < 4; ++patch)
        for (double qu : {0.5, 0.1, 0.9})
            for (double qv : {0.5, 0.2, 0.8}) {
                Gridlane::SurfacePoint in, out;
                in.face = patch;
                in.u = qu;
                in.v = qv;
                ASSERT_TRUE(mapping->mapLocation(in, out)) << patch << " " << qu << " " << qv;
                // The mapping's v runs the other way from the cell's.
                double const x = (patch % 2 + qu) * 6.0, y = (patch / 2 + (1.0 - qv)) * 6.0;
                EXPECT_EQ(out.face, 0);
                EXPECT_NEAR(out.x, x, 1e-4) << patch << " " << qu << " " << qv;
                EXPECT_NEAR(out.y, y, 1e-4) << patch << " " << qu << " " << qv;
            }
}

// A locked corner of a cell (a corner on the layout's boundary keeps its lock after the swap, its
// cell that of the last patch at it) maps to the cell's square corner even where the walk from the
// cell does not reach the vertex's own cell: here the grid's far corner, handed to the diagonal
// patch, two steps away, with a walk of depth 0.
TEST(CellMapping, ALockedCornerIsItsCellsSquareCornerBeyondTheWalk) {
    ParameterizedGrid g(2, 6);
    g.parameterize();
    TopoMeshVertex const corner = g.grid.at(12, 12); // corner 2 of patch 3 alone
    ASSERT_TRUE(g.cells->isLocked(corner));
    setVertexCell(corner, 0);
    g.parameters().cellSearchDepth = 0;
    std::unique_ptr<Gridlane::Mapping> mapping(new Gridlane::MappingImp(g.cells->mappingSource()));
    Gridlane::SurfacePoint in, out;
    in.face = 3;
    in.u = 1.0;
    in.v = 0.0; // the cell's (1, 1): the mapping's v runs the other way
    ASSERT_TRUE(mapping->mapLocation(in, out));
    EXPECT_NEAR(out.x, 12.0, 1e-4);
    EXPECT_NEAR(out.y, 12.0, 1e-4);
}

// The cell maps of a parameterized 2 x 2 grid of 6 x 6 working quads, asked in grid units.
struct GridMapping {
    explicit GridMapping(CellParameterization const& cells)
        : mapping(new Gridlane::MappingImp(cells.mappingSource())) {}

    // The point (x, y) of the grid asked of patch p (the mapping's v runs against the cell's).
    bool ask(int patch, double x, double y, Point& at) const {
        Gridlane::SurfacePoint in, out;
        in.face = patch;
        in.u = x / 6.0 - patch % 2;
        in.v = 1.0 - (y / 6.0 - patch / 2);
        if (!mapping->mapLocation(in, out)) return false;
        at = Point(out.x, out.y, out.z);
        return true;
    }

    // Round the grid's centre node: the corner maps to the node's vertex from all four patches,
    // every point of the quarter of each patch at the node maps, and the points of the four inner
    // sides (sampled at 1 / stepsPerQuad of a working quad out to 3) map alike from both patches.
    void expectContinuousRound(TopoMeshVertex node, int stepsPerQuad) const {
        for (int patch = 0; patch < 4; ++patch) {
            SCOPED_TRACE(patch);
            Point at;
            ASSERT_TRUE(ask(patch, 6.0, 6.0, at));
            EXPECT_LT((at - node->point()).length(), 1e-6);
            double const x0 = patch % 2 == 0 ? 3.0 : 6.0, y0 = patch / 2 == 0 ? 3.0 : 6.0;
            for (int i = 0; i <= 12; ++i)
                for (int j = 0; j <= 12; ++j) EXPECT_TRUE(ask(patch, x0 + i / 4.0, y0 + j / 4.0, at)) << i << " " << j;
        }
        struct Side {
            int a, b;
            double dx, dy; // from the node along the side
        };
        for (Side const s : {Side{0, 1, 0.0, -1.0}, Side{2, 3, 0.0, 1.0}, Side{0, 2, -1.0, 0.0}, Side{1, 3, 1.0, 0.0}})
            for (int i = 0; i <= 3 * stepsPerQuad; ++i) {
                double const t = double(i) / stepsPerQuad;
                Point fromA, fromB;
                ASSERT_TRUE(ask(s.a, 6.0 + t * s.dx, 6.0 + t * s.dy, fromA)) << s.a << " " << t;
                ASSERT_TRUE(ask(s.b, 6.0 + t * s.dx, 6.0 + t * s.dy, fromB)) << s.b << " " << t;
                EXPECT_LT((fromA - fromB).length(), 1e-3 * 6.0) << s.a << " " << s.b << " " << t;
            }
    }

    std::unique_ptr<Gridlane::Mapping> mapping;
};

// The mapping takes a corner vertex of a cell to the square's corner, where the coordinates may
// put it a good part of a quad away. Here the coordinates round the 2 x 2 grid's centre node are
// pushed by a bump up to (0.4, 0.3) of a cell in every cell alike: taken to the corner alone, the
// node's vertex would fold its fan over the corner (its ring of neighbours a third of a cell off),
// and the ring's triangles would answer there. Its neighbours follow it instead: the corner maps to
// the node's vertex from all four cells, every point round it maps, and the points of the four
// sides at the node map alike from both cells of the side.
TEST(CellMapping, TheVerticesRoundACornerVertexFollowItToTheCorner) {
    ParameterizedGrid g(2, 6);
    g.parameterize();
    TopoMeshVertex const node = g.grid.at(6, 6);
    ASSERT_FALSE(g.cells->isLocked(node));
    for (TopoMeshVertex v : g.imp().mesh->vertices()) {
        if (g.cells->isLocked(v)) continue;
        double const r = (v->point() - node->point()).length() / 6.0;
        double const w = std::max(0.0, 1.0 - r);
        setVertexCellU(v, getVertexCellU(v) + float(0.4 * w));
        setVertexCellV(v, getVertexCellV(v) + float(0.3 * w));
    }
    GridMapping const probe(*g.cells);
    probe.expectContinuousRound(node, 4);
}

// The cell maps take a corner vertex to the square's corner and its neighbours follow it. A
// neighbour that lies closer to the corner vertex than the vertex's way to the corner is long, in
// the direction of that way, was reached or passed by it when it followed by its ring alone (two
// thirds of the way for the first ring): the triangles between them turned over, and the points
// round the corner mapped into them from one cell and past them from the next. Here the 2 x 2
// grid's centre vertex has its own coordinates a quarter of a cell off the corner along the
// diagonal into its cell, past its first ring, whose diagonal neighbour came onto the corner
// itself, so that the corner answered with that neighbour. Every point round the node maps, the
// corner to the node's vertex, and the points of the four sides at the node to the same place from
// both cells of the side.
TEST(CellMapping, AVertexNearerTheCornerThanTheCornerVertexsWayIsNotPassedByIt) {
    ParameterizedGrid g(2, 6);
    g.parameterize();
    TopoMeshVertex const node = g.grid.at(6, 6);
    ASSERT_FALSE(g.cells->isLocked(node));
    int const home = getVertexHomeCell(node);
    ASSERT_GE(home, 0);
    ASSERT_LT(home, 4);
    // The corner of the home cell at the node, and the way into the cell from it.
    double const cu = home % 2 == 0 ? 1.0 : 0.0, cv = home / 2 == 0 ? 1.0 : 0.0;
    double const off = 0.25;
    setVertexCellU(node, float(cu + (cu > 0.5 ? -off : off)));
    setVertexCellV(node, float(cv + (cv > 0.5 ? -off : off)));
    GridMapping const probe(*g.cells);
    probe.expectContinuousRound(node, 8);
}

// A vertex squashed against a side, a hair beyond it, is handed to the cell across that side and
// clamped onto it, while its whole ring stays in the cell it came from. The cell maps laid it on
// the side's line, between the two vertices of the side next to it: its fan folded over the edge
// that joins them, and the points of the side there mapped into that fan from the vertex's old
// cell and onto the edge from the other, apart. Here the inner vertices of the 2 x 2 grid's side
// between patches 0 and 2 are patch 2's, and its vertex (3, 7), next to that side with its whole
// ring in patch 2, is given to patch 0 at (0.55, 1), on the side between (3, 6) and (4, 6): every
// point of that side maps, to the same place from both patches.
TEST(CellMapping, AVertexHandedAcrossASideWithoutItsRingIsLaidWithinItsRing) {
    ParameterizedGrid g(2, 6);
    g.parameterize();
    // The side's inner vertices in patch 2, at its cell v = 0 (where they were in patch 0).
    for (int x = 1; x < 6; ++x) {
        TopoMeshVertex const side = g.grid.at(x, 6);
        ASSERT_FALSE(g.cells->isLocked(side));
        setVertexCell(side, 2);
        setVertexCellU(side, float(x / 6.0));
        setVertexCellV(side, 0.0f);
    }
    TopoMeshVertex const stray = g.grid.at(3, 7);
    ASSERT_FALSE(g.cells->isLocked(stray));
    ASSERT_EQ(getVertexCell(stray), 2);
    setVertexCell(stray, 0);
    setVertexCellU(stray, 0.55f);
    setVertexCellV(stray, 1.0f);
    GridMapping const probe(*g.cells);
    for (int i = 0; i <= 48; ++i) {
        double const x = i / 8.0;
        Point below, above;
        ASSERT_TRUE(probe.ask(0, x, 6.0, below)) << x;
        ASSERT_TRUE(probe.ask(2, x, 6.0, above)) << x;
        EXPECT_LT((below - above).length(), 1e-3 * 6.0) << x;
    }
}

// Around a node of valence other than 4 the walk's bent transfer across a side (towards the corner
// angles) is no rigid motion, so the cell maps on either side of the side laid its straddling
// triangles out differently and took the side's points to places up to a few hundredths of a quad
// apart; and the corner, where the coordinates of each cell put it, went to a different place from
// every cell. Here the 2 x 2 grid's centre node is taken for one of valence 3: every point of the
// four inner sides maps to the same place from both cells, and the centre corner to the node's
// vertex from all four.
TEST(CellMapping, BothCellsOfASideTakeItsPointsToTheSamePlaceAtAnIrregularNode) {
    ParameterizedGrid g(2, 6);
    auto& layout = dynamic_cast<Gridlane::MSCResult&>(*g.imp().layout);
    int const centre = 4; // node (1, 1) of the 3 x 3 nodes
    ASSERT_EQ(layout.getNodeVertex(centre), g.grid.at(6, 6));
    layout.nodes[std::size_t(centre)].valence = 3;
    g.parameterize();
    std::unique_ptr<Gridlane::Mapping> mapping(new Gridlane::MappingImp(g.cells->mappingSource()));
    auto map = [&](int patch, double u, double v) {
        Gridlane::SurfacePoint in, out;
        in.face = patch;
        in.u = u;
        in.v = v;
        EXPECT_TRUE(mapping->mapLocation(in, out)) << patch << " " << u << " " << v;
        return Point(out.x, out.y, out.z);
    };
    // The mapping's v runs against the cell's: cell side 1 (u = 1) of patch 0 is side 3 of patch 1,
    // cell side 2 (cell v = 1, mapping v = 0) of patch 0 is side 0 of patch 2, and so on.
    struct Side {
        int a, b;
        bool alongU; // the side runs along u (a's mapping v = 0, b's v = 1), else along v (a's u = 1, b's u = 0)
    } const sides[] = {{0, 1, false}, {2, 3, false}, {0, 2, true}, {1, 3, true}};
    double const quad = 6.0;
    for (Side const& side : sides)
        for (int i = 0; i <= 12; ++i) {
            double const t = i / 12.0;
            Point const fromA = side.alongU ? map(side.a, t, 0.0) : map(side.a, 1.0, t);
            Point const fromB = side.alongU ? map(side.b, t, 1.0) : map(side.b, 0.0, t);
            EXPECT_LT((fromA - fromB).length(), 1e-5 * quad) << side.a << " " << side.b << " " << t;
        }
    Point const node = g.grid.at(6, 6)->point();
    Point const corners[4] = {map(0, 1.0, 0.0), map(1, 0.0, 0.0), map(2, 1.0, 1.0), map(3, 0.0, 1.0)};
    TopoMeshVertex const cornerVertex = g.cells->getCells()[0].cornerVertex[2];
    for (Point const& c : corners) EXPECT_LT((c - cornerVertex->point()).length(), 1e-5 * quad);
    EXPECT_LT((cornerVertex->point() - node).length(), 0.5 * quad);
}

// A cell whose coordinates turn triangles over (here a free vertex of patch 0, (2, 2) in the grid,
// thrown to (0.8, 0.8) of its cell, across its ring: its fan folds over its neighbours and leaves
// the square round its place bare) is laid out again from positive weights, its other vertices
// held: every point of the cell maps to its place on the input again, and so do the other cells'.
TEST(CellMapping, ACellWhoseCoordinatesTurnTrianglesOverIsLaidOutAgain) {
    for (Point2 const thrown : {Point2(0.8, 0.8), Point2(0.05, 0.6), Point2(1.0 / 3.0, 1.0 / 3.0)}) {
        SCOPED_TRACE(::testing::Message() << thrown.x << " " << thrown.y);
        ParameterizedGrid g(2, 6);
        g.parameterize();
        TopoMeshVertex const folded = g.grid.at(2, 2);
        ASSERT_FALSE(g.cells->isLocked(folded));
        ASSERT_EQ(getVertexCell(folded), 0);
        setVertexCellU(folded, float(thrown.x));
        setVertexCellV(folded, float(thrown.y));
        GridMapping const probe(*g.cells);
        for (int patch = 0; patch < 4; ++patch)
            for (int i = 0; i <= 24; ++i)
                for (int j = 0; j <= 24; ++j) {
                    double const x = (patch % 2 + i / 24.0) * 6.0, y = (patch / 2 + j / 24.0) * 6.0;
                    Point at;
                    ASSERT_TRUE(probe.ask(patch, x, y, at)) << patch << " " << x << " " << y;
                    EXPECT_LT(std::hypot(at.x - x, at.y - y), 1e-4) << patch << " " << x << " " << y;
                }
    }
}

// Two working vertices that began at one input point keep records there until the mapping follows
// them, also after the smoothing has spread them apart: weighted by those records, the edge between
// them weighed without bound, and the mended layout put the free one onto its neighbour (round a
// node, onto the square's corner, where the whole corner of the quad then mapped a third of a quad
// away), and the fans round it saw it where it was not. Here the thrown vertex (2, 2) of patch 0
// keeps its first record a millionth of a grid step from a neighbour's: the cell map lays the
// vertex at its place, and every point of the cells beyond the vertex's fan (whose own record is
// off) maps to its place.
TEST(CellMapping, AVertexWhoseRecordSitsOnItsNeighboursIsLaidOutWhereItIs) {
    struct Case {
        int i, j; // the neighbour whose record the thrown vertex's first record sits on
    } const cases[] = {{2, 1}, {1, 2}, {3, 2}};
    for (Case const& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.i << " " << k.j);
        ParameterizedGrid g(2, 6);
        g.parameterize();
        TopoMeshVertex const thrown = g.grid.at(2, 2), neighbour = g.grid.at(k.i, k.j);
        ASSERT_FALSE(g.cells->isLocked(thrown));
        ASSERT_EQ(getVertexCell(thrown), 0);
        setVertexCellU(thrown, 0.8f);
        setVertexCellV(thrown, 0.8f);
        VertexOriginList const* own = getVertexOriginList(neighbour);
        ASSERT_TRUE(own && !own->empty());
        VertexOrigin o = own->front();
        o.point.y += 1e-6;
        o.point.v += 1e-6;
        replaceVertexOriginList(thrown, new VertexOriginList(1, o));

        Gridlane::MappingImp const mapping(g.cells->mappingSource());
        ASSERT_GT(mapping.numCellMaps(), 0);
        int laid = 0;
        for (Gridlane::MappingImp::MapVertex const& m : mapping.cellMap(0).vertices) {
            if (Point(m.x, m.y, m.z) != thrown->point()) continue;
            ++laid;
            EXPECT_NEAR(m.u, 2.0 / 6.0, 1e-3);
            EXPECT_NEAR(1.0 - m.v, 2.0 / 6.0, 1e-3);
        }
        EXPECT_GT(laid, 0);
        GridMapping const probe(*g.cells);
        for (int patch = 0; patch < 4; ++patch)
            for (int i = 0; i <= 24; ++i)
                for (int j = 0; j <= 24; ++j) {
                    double const x = (patch % 2 + i / 24.0) * 6.0, y = (patch / 2 + j / 24.0) * 6.0;
                    if (std::max(std::fabs(x - 2.0), std::fabs(y - 2.0)) < 1.0) continue;
                    Point at;
                    ASSERT_TRUE(probe.ask(patch, x, y, at)) << patch << " " << x << " " << y;
                    EXPECT_LT(std::hypot(at.x - x, at.y - y), 1e-4) << patch << " " << x << " " << y;
                }
    }
}

// Cotangent weights go negative on obtuse triangles, and the coordinates they solve for can turn
// triangles over even inside a square of locked sides. Here two edges of the free vertex (2, 2) of
// patch 0 weigh -0.5, as two obtuse triangles would make them: the solve throws the vertex onto its
// cell's corner and the triangles round it turn over, leaving a good part of the cell's square
// bare. The cell is laid out again from positive weights: every point of every cell maps, and the
// points of the four inner sides map to the same place from both cells of the side.
TEST(CellMapping, ACellWhoseCotangentCoordinatesTurnOverIsLaidOutAgain) {
    ParameterizedGrid g(2, 6);
    TopoMeshVertex const x = g.grid.at(2, 2);
    g.setUp();
    vxGeom::TopoMeshEdgeVertexIterator it(x);
    for (TopoMeshEdge h = it.get(); h; h = it.next())
        if (h->destination() == g.grid.at(3, 2) || h->destination() == g.grid.at(2, 3)) setEdgeCellWeight(h, -0.5);
    ASSERT_TRUE(g.cells->calculateCellCoordinates());
    g.cells->swapUVLocks();
    ASSERT_TRUE(g.cells->calculateCellCoordinates());
    g.cells->refineCellCoordinates();
    GridMapping const probe(*g.cells);
    for (int patch = 0; patch < 4; ++patch)
        for (int i = 0; i <= 24; ++i)
            for (int j = 0; j <= 24; ++j) {
                double const px = (patch % 2 + i / 24.0) * 6.0, py = (patch / 2 + j / 24.0) * 6.0;
                Point at;
                EXPECT_TRUE(probe.ask(patch, px, py, at)) << patch << " " << px << " " << py;
            }
    struct Side {
        int a, b;
        bool alongX; // the side is the line y = 6 (a below, b above), else x = 6 (a left, b right)
    };
    for (Side const s : {Side{0, 2, true}, Side{1, 3, true}, Side{0, 1, false}, Side{2, 3, false}})
        for (int i = 0; i <= 24; ++i) {
            double const t = (s.alongX ? s.a % 2 : s.a / 2) * 6.0 + i / 4.0;
            double const px = s.alongX ? t : 6.0, py = s.alongX ? 6.0 : t;
            Point fromA, fromB;
            ASSERT_TRUE(probe.ask(s.a, px, py, fromA)) << s.a << " " << t;
            ASSERT_TRUE(probe.ask(s.b, px, py, fromB)) << s.b << " " << t;
            EXPECT_LT((fromA - fromB).length(), 1e-3 * 6.0) << s.a << " " << s.b << " " << t;
        }
}

namespace {

// The cell parameterization's steps on a fixture's layout, in the pipeline's order.
void runCellSteps(CellParameterization& cells) {
    cells.calculateEdgeWeights();
    cells.createCellMap();
    ASSERT_TRUE(cells.calculateCellAdjacency());
    ASSERT_TRUE(cells.calculateCellCoordinates());
    cells.swapUVLocks();
    ASSERT_TRUE(cells.calculateCellCoordinates());
    cells.refineCellCoordinates();
}

} // namespace

namespace {

// Three patches round a node of valence 3: a regular hexagon split from its centre into three
// rhombi, patch p spanned by the unit vectors a_p and a_{p+1} (120 degrees apart) as a k x k grid
// (two triangles per grid square), the rhombi sharing the grid lines of the three spokes. Patch p
// has its corner 0 at the centre, corner 1 at k a_p, corner 3 at k a_{p+1}; its side 3 is the
// spoke along a_{p+1}, side 0 of patch p + 1. Every vertex carries one origin record at its place.
struct ParameterizedTripod : layouttest::DualOnMesh {
    int k;
    std::map<std::pair<int, int>, TopoMeshVertex> lattice; // by the coordinates over a_0 and a_1
    std::unique_ptr<CellParameterization> cells;

    explicit ParameterizedTripod(int k_) : k(k_) {
        imp->mesh = new TopoMesh();
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    imp->mesh->allocTriangle(at(p, i, j), at(p, i + 1, j), at(p, i + 1, j + 1));
                    imp->mesh->allocTriangle(at(p, i, j), at(p, i + 1, j + 1), at(p, i, j + 1));
                }
        topotest::twinByReference(*imp->mesh);
        cuttest::giveOrigins(*imp->mesh);
        for (int p = 0; p < 3; ++p) {
            std::array<vx::vector<TopoMeshVertex>, 4> sides;
            for (int t = 0; t <= k; ++t) {
                sides[0].push_back(at(p, t, 0));
                sides[1].push_back(at(p, k, t));
                sides[2].push_back(at(p, k - t, k));
                sides[3].push_back(at(p, 0, k - t));
            }
            vx::vector<TopoMeshVertex> region;
            for (int i = 1; i < k; ++i)
                for (int j = 1; j < k; ++j) region.push_back(at(p, i, j));
            dual.addCell(sides, region);
        }
        imp->layout = new Gridlane::MSCResult(imp.get(), &dual);
        cells = std::make_unique<CellParameterization>(imp.get());
    }
    // The vertex i a_p + j a_{p+1}, made the first time it is asked for (a_2 = -a_0 - a_1).
    TopoMeshVertex at(int p, int i, int j) {
        std::pair<int, int> const key = p == 0 ? std::pair{i, j} : p == 1 ? std::pair{-j, i - j} : std::pair{j - i, -i};
        if (auto const found = lattice.find(key); found != lattice.end()) return found->second;
        double const x = key.first - 0.5 * key.second, y = std::sqrt(3.0) / 2.0 * key.second;
        return lattice[key] = imp->mesh->allocVertex(Point(x, y, 0.0));
    }
    void parameterize() { runCellSteps(*cells); }
};

} // namespace

namespace {

// A flat star of `valence` rhombic patches of k x k grid squares (two triangles each) round a node
// inside the surface, its spokes a_p at angles 2 pi p / valence: patch p has its corner 0 at the
// centre, corner 1 at k a_p, corner 3 at k a_{p+1}; its side 3 is the spoke along a_{p+1}, side 0
// of patch p + 1. With an outer spoke s, patch `valence` fills the angle outside patches s - 1 and
// s at the end k a_s of spoke s (along a_{s-1} and a_{s+1}, valence 5 or more), which becomes a
// node of valence 3 inside the surface. Every vertex carries one origin record at its place.
struct ParameterizedStar : layouttest::DualOnMesh {
    int valence, k;
    std::map<std::pair<long long, long long>, TopoMeshVertex> lattice; // by place, in millionths
    std::unique_ptr<CellParameterization> cells;

    ParameterizedStar(int valence_, int k_, int outerSpoke = -1) : valence(valence_), k(k_) {
        imp->mesh = new TopoMesh();
        std::vector<std::array<Point, 3>> patches; // origin and the two axes
        for (int p = 0; p < valence; ++p) patches.push_back({Point(0.0, 0.0, 0.0), spoke(p), spoke(p + 1)});
        if (outerSpoke >= 0)
            patches.push_back({spoke(outerSpoke) * double(k), spoke(outerSpoke - 1), spoke(outerSpoke + 1)});
        for (auto const& [o, a, b] : patches)
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    imp->mesh->allocTriangle(at(o, a, b, i, j), at(o, a, b, i + 1, j), at(o, a, b, i + 1, j + 1));
                    imp->mesh->allocTriangle(at(o, a, b, i, j), at(o, a, b, i + 1, j + 1), at(o, a, b, i, j + 1));
                }
        topotest::twinByReference(*imp->mesh);
        cuttest::giveOrigins(*imp->mesh);
        for (auto const& [o, a, b] : patches) {
            std::array<vx::vector<TopoMeshVertex>, 4> sides;
            for (int t = 0; t <= k; ++t) {
                sides[0].push_back(at(o, a, b, t, 0));
                sides[1].push_back(at(o, a, b, k, t));
                sides[2].push_back(at(o, a, b, k - t, k));
                sides[3].push_back(at(o, a, b, 0, k - t));
            }
            vx::vector<TopoMeshVertex> region;
            for (int i = 1; i < k; ++i)
                for (int j = 1; j < k; ++j) region.push_back(at(o, a, b, i, j));
            dual.addCell(sides, region);
        }
        imp->layout = new Gridlane::MSCResult(imp.get(), &dual);
        cells = std::make_unique<CellParameterization>(imp.get());
    }
    Point spoke(int p) const {
        double const angle = 2.0 * std::numbers::pi * double(p) / double(valence);
        return Point(std::cos(angle), std::sin(angle), 0.0);
    }
    // The vertex o + i a + j b, made the first time it is asked for.
    TopoMeshVertex at(Point const& o, Point const& a, Point const& b, int i, int j) {
        Point const x = o + a * double(i) + b * double(j);
        std::pair<long long, long long> const key{std::llround(x.x * 1e6), std::llround(x.y * 1e6)};
        if (auto const found = lattice.find(key); found != lattice.end()) return found->second;
        return lattice[key] = imp->mesh->allocVertex(x);
    }
    // Vertex (i, j) of star patch p.
    TopoMeshVertex at(int p, int i, int j) { return at(Point(0.0, 0.0, 0.0), spoke(p), spoke(p + 1), i, j); }
    void parameterize() { runCellSteps(*cells); }
};

} // namespace

// The rigid walk of the cell maps goes round a node the short way only and not past the second
// cell, so that a vertex it reaches through a neighbour lands where that neighbour's own walk lays
// it. Round the star's centre (valence 7) patch 3 lies three steps from patch 0 the short way, and
// the walk does not go there. Kept from it, the walk went round the node of valence 3 where
// patches 1 and 2 meet the outer patch 7 the long way instead, 0 - 1 - 7 - 2 - 3, patch 2 laid a
// quarter turn from its place beside patch 1, and the vertices of patch 3 landed over a quad from
// where patch 1's walk lays them (on a remesh the triangles that straddle the side of patches 0
// and 1 were then laid, in patch 1's cell map, as patch 0's walk lays them, and answered for points
// of patch 1's side with patch 2 from a quad and a half away). Patches 2 and 7 are still reached
// through patch 1, where patch 1's walk lays them.
TEST(CellWalk, ARigidWalkGoesRoundANodeTheShortWayOnly) {
    using Crossing = CellParameterization::Crossing;
    ParameterizedStar star(7, 4, 2);
    star.parameterize();
    auto const& cells = star.cells->getCells();
    ASSERT_EQ(cells.size(), 8u);
    ASSERT_EQ(cells[0].cornerCells[0], 7);
    ASSERT_EQ(cells[1].cornerCells[3], 3);
    ASSERT_EQ(cells[2].cornerCells[1], 3);
    ASSERT_EQ(cells[0].side[3].neighbour, 1);
    auto locate = [&](int home, TopoMeshVertex q, CellLocation& loc) {
        loc.vertex = q;
        return star.cells->locateNeighbour(cells[std::size_t(home)], loc, 0, -1, Crossing::eRigid);
    };
    Point const m = star.spoke(2) * 4.0; // the node of valence 3
    struct Case {
        TopoMeshVertex q;
        int cell;
        bool reached;
    };
    Case const cases[] = {{star.at(2, 1, 1), 2, true},
                          {star.at(2, 3, 2), 2, true},
                          {star.at(m, star.spoke(1), star.spoke(3), 1, 1), 7, true},
                          {star.at(m, star.spoke(1), star.spoke(3), 2, 3), 7, true},
                          {star.at(3, 1, 1), 3, false},
                          {star.at(3, 3, 1), 3, false},
                          {star.at(3, 1, 3), 3, false},
                          {star.at(3, 3, 3), 3, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "patch " << c.cell << " at " << c.q->point().x << " " << c.q->point().y);
        ASSERT_EQ(getVertexCell(c.q), c.cell);
        CellLocation own, fromHome;
        ASSERT_EQ(locate(1, c.q, own), c.reached ? 1 : 2);
        int const steps = locate(0, c.q, fromHome);
        if (!c.reached) {
            EXPECT_EQ(steps, -1) << fromHome.u << " " << fromHome.v;
            continue;
        }
        ASSERT_EQ(steps, 2);
        double u = own.u, v = own.v;
        cells[0].side[3].transition.apply(u, v);
        EXPECT_NEAR(fromHome.u, u, 1e-9);
        EXPECT_NEAR(fromHome.v, v, 1e-9);
    }
}

// Round a node of valence 3 the three cells are each other's neighbours, and the walk brings a
// vertex of the third cell straight into each of the two cells of a side, a quarter turn apart.
// Where the node's vertex stands off the point where its cells meet (its own coordinates away from
// its cell's corner), the cell maps take it to the corner and its ring follows, and a triangle of
// its fan with corners in two cells came to straddle the side of one of them with the third, laid
// out by that third cell as it brings each corner in straight: from the two cells of the side, its
// points mapped up to a tenth of a quad apart. Here the tripod's centre is put 0.3 of a cell off
// its corner along either side of its cell, and every point of the three spokes maps, to the same
// place from both cells of the spoke.
TEST(CellMapping, BothCellsOfASideAgreeRoundANodeOfValenceThree) {
    for (Point2 const off : {Point2(0.0, 0.0), Point2(0.3, 0.0), Point2(0.0, 0.3)}) {
        SCOPED_TRACE(::testing::Message() << off.x << " " << off.y);
        ParameterizedTripod t(6);
        t.parameterize();
        TopoMeshVertex const centre = t.at(0, 0, 0);
        ASSERT_EQ(t.cells->getCells()[0].cornerVertex[0], centre);
        ASSERT_FALSE(t.cells->isLocked(centre));
        // The centre's cell has it at its corner 0, as every patch of the tripod does.
        setVertexCellU(centre, float(off.x));
        setVertexCellV(centre, float(off.y));
        std::unique_ptr<Gridlane::Mapping> mapping(new Gridlane::MappingImp(t.cells->mappingSource()));
        auto map = [&](int patch, double u, double v, Point& at) {
            Gridlane::SurfacePoint in, out;
            in.face = patch;
            in.u = u;
            in.v = v;
            if (!mapping->mapLocation(in, out)) return false;
            at = Point(out.x, out.y, out.z);
            return true;
        };
        double const quad = t.k;
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i <= 24; ++i) {
                double const s = i / 24.0;
                // Cell side 3 of patch p at cell v = s (the mapping's v runs against the cell's) is
                // cell side 0 of patch p + 1 at cell u = s.
                Point fromP, fromNext;
                ASSERT_TRUE(map(p, 0.0, 1.0 - s, fromP)) << p << " " << s;
                ASSERT_TRUE(map((p + 1) % 3, s, 1.0, fromNext)) << p << " " << s;
                EXPECT_LT((fromP - fromNext).length(), 1e-3 * quad) << p << " " << s;
            }
    }
}

// Until the first solve the coordinate slots hold what earlier stages left in them (on the engine's
// way here, half of a cross field component's bits, read as any float, not-a-number among them):
// the coordinates must not depend on that. Round the tripod's node of valence 3 the walk carries
// a neighbour's coordinates across a side, and one it cannot carry drops out of the stencil.
TEST(CellCoordinates, TheFirstSolveDoesNotReadWhatTheSlotsHeldBefore) {
    auto run = [](float leftU, float leftV) {
        ParameterizedTripod t(6);
        for (TopoMeshVertex v : t.imp->mesh->vertices()) {
            setVertexCellU(v, leftU);
            setVertexCellV(v, leftV);
        }
        t.cells->calculateEdgeWeights();
        t.cells->createCellMap();
        EXPECT_TRUE(t.cells->calculateCellAdjacency());
        EXPECT_TRUE(t.cells->calculateCellCoordinates()) << LogCapture::text();
        std::vector<std::array<float, 3>> places;
        for (TopoMeshVertex v : t.imp->mesh->vertices())
            places.push_back({float(getVertexCell(v)), getVertexCellU(v), getVertexCellV(v)});
        return places;
    };
    auto const reference = run(0.5f, 0.5f);
    for (auto const& left : {std::array<float, 2>{0.0f, 0.0f}, {-0.8f, 0.6f}, {9e31f, -9e31f},
                             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()}}) {
        SCOPED_TRACE(left[0]);
        EXPECT_EQ(run(left[0], left[1]), reference);
    }
}

namespace {

// The surface of the cube [0, 2k]^3 as a grid of unit squares (two triangles each), every face
// split into 2 x 2 patches of k x k squares. Every patch has one corner at a corner of the cube,
// a node of valence 3, and no side on a boundary: no patch has four regular corners, and nothing
// holds the coordinates once the lock swap has set the corners free. Patch 4f + 2J + I is (I, J) of face f.
struct ParameterizedCube : layouttest::DualOnMesh {
    int k, m;
    std::map<std::array<int, 3>, TopoMeshVertex> lattice;
    std::unique_ptr<CellParameterization> cells;

    explicit ParameterizedCube(int k_) : k(k_), m(2 * k_) {
        imp->mesh = new TopoMesh();
        for (int f = 0; f < 6; ++f)
            for (int s = 0; s < m; ++s)
                for (int t = 0; t < m; ++t) {
                    imp->mesh->allocTriangle(at(f, s, t), at(f, s + 1, t), at(f, s + 1, t + 1));
                    imp->mesh->allocTriangle(at(f, s, t), at(f, s + 1, t + 1), at(f, s, t + 1));
                }
        topotest::twinByReference(*imp->mesh);
        cuttest::giveOrigins(*imp->mesh);
        for (int f = 0; f < 6; ++f)
            for (int J = 0; J < 2; ++J)
                for (int I = 0; I < 2; ++I) {
                    int const s0 = I * k, t0 = J * k;
                    std::array<vx::vector<TopoMeshVertex>, 4> sides;
                    for (int q = 0; q <= k; ++q) {
                        sides[0].push_back(at(f, s0 + q, t0));
                        sides[1].push_back(at(f, s0 + k, t0 + q));
                        sides[2].push_back(at(f, s0 + k - q, t0 + k));
                        sides[3].push_back(at(f, s0, t0 + k - q));
                    }
                    vx::vector<TopoMeshVertex> region;
                    for (int t = t0 + 1; t < t0 + k; ++t)
                        for (int s = s0 + 1; s < s0 + k; ++s) region.push_back(at(f, s, t));
                    dual.addCell(sides, region);
                }
        imp->layout = new Gridlane::MSCResult(imp.get(), &dual);
        cells = std::make_unique<CellParameterization>(imp.get());
    }
    // Point (s, t) of face f, over the face's two axes (their cross product points out of the cube);
    // made the first time it is asked for.
    TopoMeshVertex at(int f, int s, int t) {
        static constexpr int origin[6][3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}};
        static constexpr int axisA[6] = {1, 0, 2, 1, 0, 2}, axisB[6] = {0, 1, 1, 2, 2, 0};
        std::array<int, 3> key{origin[f][0] * m, origin[f][1] * m, origin[f][2] * m};
        key[std::size_t(axisA[f])] += s;
        key[std::size_t(axisB[f])] += t;
        if (auto const found = lattice.find(key); found != lattice.end()) return found->second;
        return lattice[key] = imp->mesh->allocVertex(Point(key[0], key[1], key[2]));
    }
};

} // namespace

// The regions of cells that the lock swap leaves without any locked vertex. Before the swap every
// cell has its corners locked. On the cube no cell has four regular corners, so with the default
// count limit none locks its centre and all 24 make one region; a limit of one irregular corner
// locks every centre. The patch grid's cells lock their centres or sit on the boundary, whose
// corners stay locked; so do the tripod's, round their corner of valence 3.
TEST(CellCoordinates, TheRegionsTheLockSwapLeavesWithoutALock) {
    struct Case {
        char const* name;
        int countLimit;
        std::size_t regions, firstRegion;
    };
    for (Case const& c : {Case{"cube", 0, 1, 24}, Case{"cube, limit 1", 1, 0, 0}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ParameterizedCube cube(3);
        cube.imp->parameters.uvLockCountLimit = c.countLimit;
        cube.cells->calculateEdgeWeights();
        cube.cells->createCellMap();
        ASSERT_TRUE(cube.cells->calculateCellAdjacency());
        ASSERT_TRUE(cube.cells->calculateCellCoordinates());
        EXPECT_TRUE(cube.cells->lockFreeRegions().empty());
        cube.cells->swapUVLocks();
        auto const regions = cube.cells->lockFreeRegions();
        ASSERT_EQ(regions.size(), c.regions);
        if (c.regions > 0) {
            EXPECT_EQ(regions.front().size(), c.firstRegion);
            EXPECT_TRUE(std::is_sorted(regions.front().begin(), regions.front().end()));
        }
        std::string const line = "Cells without a lock after the lock swap: " + std::to_string(c.firstRegion) + " in " +
                                 std::to_string(c.regions) + " regions (largest " + std::to_string(c.firstRegion) + ")";
        EXPECT_NE(LogCapture::text().find(line), std::string::npos) << LogCapture::text();
    }
    {
        SCOPED_TRACE("grid");
        ParameterizedGrid g(4, 3);
        g.setUp();
        ASSERT_TRUE(g.cells->calculateCellCoordinates());
        g.cells->swapUVLocks();
        EXPECT_TRUE(g.cells->lockFreeRegions().empty());
    }
    {
        SCOPED_TRACE("tripod");
        ParameterizedTripod t(4);
        t.cells->calculateEdgeWeights();
        t.cells->createCellMap();
        ASSERT_TRUE(t.cells->calculateCellAdjacency());
        ASSERT_TRUE(t.cells->calculateCellCoordinates());
        t.cells->swapUVLocks();
        EXPECT_TRUE(t.cells->lockFreeRegions().empty());
    }
}

// Nothing but its rim holds a region that the lock swap leaves without a lock: where the step after
// the swap strands one of its nodes more than a side of the square off the node's corner, the cells
// of the region round nodes of high valence lock their centres and the step is solved again. On the
// cube all 24 cells make one such region round nodes of valence 3. A node whose vertex lies at the
// far corner of its cell selects them once valence 3 counts as high, and none at the default; a node
// within a side of its corner selects none. The count of stranded nodes, by which the step judges
// whether the held solve did better than the one without, counts that node whatever the valence. The
// step after the swap strands no node on the cube and holds nothing: its region stays without a lock.
TEST(CellCoordinates, ARegionWithoutALockIsHeldWhereANodeIsStrandedOffItsCorner) {
    struct Case {
        char const* name;
        int valence;
        float u, v; // where the node of cell 0's corner 0 is put, in cell 0
        std::size_t held;
        int stranded;
    };
    for (Case const& c : {Case{"stranded, valence 3 high", 3, 1.0f, 1.0f, 24, 1},
                          Case{"stranded, default", 0, 1.0f, 1.0f, 0, 1},
                          Case{"within a side, valence 3 high", 3, 0.6f, 0.7f, 0, 0}}) {
        SCOPED_TRACE(c.name);
        ParameterizedCube cube(3);
        if (c.valence > 0) cube.cells->setHeldRegionValence(c.valence);
        cube.cells->calculateEdgeWeights();
        cube.cells->createCellMap();
        ASSERT_TRUE(cube.cells->calculateCellAdjacency());
        ASSERT_TRUE(cube.cells->calculateCellCoordinates());
        cube.cells->swapUVLocks();
        ASSERT_EQ(cube.cells->lockFreeRegions().size(), 1u);
        EXPECT_TRUE(cube.cells->cellsToHoldAfterSwap().empty());
        EXPECT_EQ(cube.cells->nodesStrandedAfterSwap(), 0);
        TopoMeshVertex const node = cube.cells->getCells()[0].cornerVertex[0];
        ASSERT_FALSE(cube.cells->isLocked(node));
        setVertexCell(node, 0);
        setVertexCellU(node, c.u);
        setVertexCellV(node, c.v);
        auto const held = cube.cells->cellsToHoldAfterSwap();
        EXPECT_EQ(held.size(), c.held);
        EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));
        EXPECT_EQ(cube.cells->nodesStrandedAfterSwap(), c.stranded);
    }
    ParameterizedCube cube(3);
    cube.cells->setHeldRegionValence(3);
    cube.cells->calculateEdgeWeights();
    cube.cells->createCellMap();
    ASSERT_TRUE(cube.cells->calculateCellAdjacency());
    ASSERT_TRUE(cube.cells->calculateCellCoordinates());
    cube.cells->swapUVLocks();
    LogCapture log;
    ASSERT_TRUE(cube.cells->calculateCellCoordinates());
    EXPECT_TRUE(cube.cells->cellsToHoldAfterSwap().empty());
    EXPECT_EQ(LogCapture::text().find("more than a side off its corner"), std::string::npos) << LogCapture::text();
    EXPECT_EQ(cube.cells->lockFreeRegions().size(), 1u);
}

// A degenerate triangle's cotangents are huge and of both signs and are clamped at the weight
// limit: then one neighbour takes all but a hundred-thousandth of a row, and two vertices joined by
// such an edge are held by the rest of the mesh with next to nothing. Next to a node of valence 3
// the crossing between two cells is sheared by an amount that depends on where the vertex lies
// along the side: with the two vertices in the two cells, each brought into the other's frame,
// their rows all but repeat each other, and the first solve put such vertices hundreds of squares
// off their cells. Here two neighbours a row of the grid away from a spoke of the tripod are
// joined so, the one handed over to the cell beyond the spoke; every solved coordinate stays
// within a square of its cell.
TEST(CellCoordinates, AnEdgeAtTheWeightLimitAcrossASideAtAValenceThreeNodeKeepsTheCoordinatesBounded) {
    for (int along : {1, 2, 3}) {
        SCOPED_TRACE(along);
        ParameterizedTripod t(6);
        t.cells->calculateEdgeWeights();
        t.cells->createCellMap();
        ASSERT_TRUE(t.cells->calculateCellAdjacency());
        TopoMeshVertex const a = t.at(0, 1, along), b = t.at(0, 1, along + 1);
        ASSERT_EQ(getVertexCell(a), 0);
        ASSERT_EQ(getVertexCell(b), 0);
        setVertexCell(b, 1);
        bool joined = false;
        vxGeom::TopoMeshEdgeVertexIterator it(a);
        for (TopoMeshEdge h = it.get(); h; h = it.next())
            if (h->destination() == b) {
                setEdgeCellWeight(h, t.imp->parameters.edgeWeightLimit);
                if (h->twin()) setEdgeCellWeight(h->twin(), t.imp->parameters.edgeWeightLimit);
                joined = true;
            }
        ASSERT_TRUE(joined);
        LogCapture log;
        ASSERT_TRUE(t.cells->solveCellCoordinates()) << LogCapture::text();
        float worst = 0.0f;
        for (TopoMeshVertex v : t.imp->mesh->vertices())
            worst = std::max({worst, std::fabs(getVertexCellU(v) - 0.5f), std::fabs(getVertexCellV(v) - 0.5f)});
        EXPECT_LT(worst, 1.5f);
    }
}
