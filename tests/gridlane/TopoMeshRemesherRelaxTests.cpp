// The remesher's edge swapping under the swapper's veto rules, relaxation sweeps, the exchange of
// positions with the first origin record, and the tangential smoothing target of one vertex.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "Tess/EdgeSubdivision.h"
#include "Tess/TopoMeshRemesher.h"
#include "TopoMeshRemesherTestMeshes.h"
#include "VertexOrigin.h"

using namespace remeshtest;

namespace {

::testing::AssertionResult samePoint(Point const& a, Point const& b, double tol = 1e-12) {
    if ((a - b).length() <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

Point weighted(std::vector<std::pair<double, Point>> const& terms) {
    Vector sum;
    double weight = 0.0;
    for (auto const& [w, p] : terms) {
        sum += w * p.asVector();
        weight += w;
    }
    return Point(sum / weight);
}

std::vector<Point> positions(TopoMesh const& m) {
    std::vector<Point> p;
    for (TopoMeshVertex v : m.vertices()) p.push_back(v->point());
    return p;
}

// A triangle grid whose edges may all be swapped.
topofix::Grid swappableTriangleGrid(TopoMesh& m, int nx, int ny) {
    topofix::Grid g = topofix::makeGrid(m, nx, ny, true);
    for (TopoMeshEdge e : m.edges()) initializeEdgeMetadata(e);
    return g;
}

// Moves every vertex (i, j) of the grid to (i + shear * j, j): the diagonals (i, j)-(i+1, j+1)
// become the long ones and want to be swapped.
void shear(TopoMesh& m, topofix::Grid const& g, double amount) {
    for (int j = 0; j <= g.ny; ++j)
        for (int i = 0; i <= g.nx; ++i) m.setPoint(g.at(i, j), Point(i + amount * j, j, 0));
}

// The number of grid cells whose diagonal runs (i+1, j)-(i, j+1).
int swappedCells(topofix::Grid const& g) {
    int n = 0;
    for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i)
            if (TopoMesh::findEdge(g.at(i + 1, j), g.at(i, j + 1)) || TopoMesh::findEdge(g.at(i, j + 1), g.at(i + 1, j)))
                ++n;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Relaxation

TEST(RemesherRelax, PushFactorTable) {
    struct Case {
        int k, q;
        double factor;
    };
    Case const cases[] = {{2, 1, -0.20505}, {3, 1, 0.80597}, {3, 2, 0.61539}, {4, 1, 0.34792}, {4, 2, 0.2138},
                          {4, 3, 0.1055},   {4, 4, 0.0},     {2, 2, 0.0},     {3, 3, 0.0},     {5, 1, 0.0},
                          {6, 0, 0.0},      {4, 0, 0.0}};
    for (Case const& c : cases) EXPECT_EQ(tess::relaxPushFactor(c.k, c.q), c.factor) << c.k << ", " << c.q;
}

TEST(RemesherRelax, InnerVertexOfQuadGridMovesToThePlainWeightedAverage) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 4, 4, false);
    Point const p(2.3, 1.9, 0.2);
    m.setPoint(g.at(2, 2), p);
    Point const expected = weighted({{1.0, p},
                                     {0.5, Point(1, 2, 0)},
                                     {0.5, Point(3, 2, 0)},
                                     {0.5, Point(2, 1, 0)},
                                     {0.5, Point(2, 3, 0)},
                                     {0.25, Point(1, 1, 0)},
                                     {0.25, Point(3, 1, 0)},
                                     {0.25, Point(3, 3, 0)},
                                     {0.25, Point(1, 3, 0)}});
    EXPECT_TRUE(samePoint(tess::relaxTarget(g.at(2, 2)), expected));
}

TEST(RemesherRelax, FewNeighboursAroundAQuadPushOrPullTheTarget) {
    {
        // Valence 3: one quad and two triangles; pushed beyond the average by 0.80597 of the move.
        TopoMesh m;
        Point const v(0, 0, 0.3), w0(1, 0, 0), x(1, 1, 0), w1(0, 1, 0), w2(-1, -1, 0);
        auto vs = buildMesh(m, {v, w0, x, w1, w2}, {{0, 1, 2, 3}, {0, 3, 4}, {0, 4, 1}});
        ASSERT_EQ(vs[0]->valence(), 3);
        ASSERT_FALSE(vs[0]->onBoundary());
        Point const t = weighted({{1.0, v}, {0.5, w0}, {0.5, w1}, {0.5, w2}, {0.25, x}});
        EXPECT_TRUE(samePoint(tess::relaxTarget(vs[0]), t + 0.80597 * (t - v)));
    }
    {
        // Valence 2: a quad and a triangle on the same two edges; pulled back by 0.20505.
        TopoMesh m;
        Point const v(0, 0, 0.2), a(1, 0, 0), x(1, 1, 0), b(0, 1, 0);
        auto vs = buildMesh(m, {v, a, x, b}, {{0, 1, 2, 3}, {0, 3, 1}});
        ASSERT_EQ(vs[0]->valence(), 2);
        ASSERT_FALSE(vs[0]->onBoundary());
        Point const t = weighted({{1.0, v}, {0.5, a}, {0.5, b}, {0.25, x}});
        EXPECT_TRUE(samePoint(tess::relaxTarget(vs[0]), t - 0.20505 * (t - v)));
    }
}

TEST(RemesherRelax, SweepMovesByWeightTimesStepFromPositionsBeforeTheSweep) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 4, 4, true);
    // Two neighbours move in the same sweep; each target comes from the positions before it.
    m.setPoint(g.at(2, 2), Point(2.4, 2.1, 0.3));
    m.setPoint(g.at(3, 2), Point(2.8, 1.7, -0.2));
    for (TopoMeshVertex v : m.vertices()) setVertexRelaxWeight(v, 0.0f);
    setVertexRelaxWeight(g.at(2, 2), 1.0f);
    setVertexRelaxWeight(g.at(3, 2), 0.5f);
    Point const p22 = g.at(2, 2)->point(), p32 = g.at(3, 2)->point(), p11 = g.at(1, 1)->point();
    Point const t22 = tess::relaxTarget(g.at(2, 2)), t32 = tess::relaxTarget(g.at(3, 2));

    tess::relax(m, 0.5f);
    EXPECT_TRUE(samePoint(g.at(2, 2)->point(), p22 + (t22 - p22) * 0.5));
    EXPECT_TRUE(samePoint(g.at(3, 2)->point(), p32 + (t32 - p32) * 0.25));
    EXPECT_EQ(g.at(1, 1)->point(), p11);
}

TEST(RemesherRelax, StepThatIsNotANumberMovesNothing) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 3, 3, true);
    m.setPoint(g.at(1, 1), Point(1.3, 1.2, 0.4));
    for (TopoMeshVertex v : m.vertices()) setVertexRelaxWeight(v, 1.0f);
    std::string const before = snapshot(m);
    for (float step : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        tess::relax(m, step);
        EXPECT_EQ(snapshot(m), before);
    }
    tess::relax(m, 1.0f);
    EXPECT_NE(snapshot(m), before);
}

TEST(RemesherRelax, AReachKeepsEveryRecordedVertexWithinItOfItsFirstRecord) {
    // The centre of a grid pulled 2 units up: its target lies far below, its neighbours' targets
    // near their records. A vertex without records moves as in the plain sweep.
    auto build = [](TopoMesh& m, topofix::Grid& g) {
        g = topofix::makeGrid(m, 4, 4, true);
        for (TopoMeshVertex v : m.vertices()) setVertexRelaxWeight(v, 1.0f);
    };
    TopoMesh plain, bounded;
    topofix::Grid gp, gb;
    build(plain, gp);
    build(bounded, gb);
    OriginRecords origins(bounded);
    freeVertexOriginList(gb.at(1, 3));
    for (TopoMesh* m : {&plain, &bounded}) {
        topofix::Grid const& g = m == &plain ? gp : gb;
        m->setPoint(g.at(2, 2), Point(2.0, 2.0, 2.0));
        m->setPoint(g.at(1, 3), Point(1.0, 3.0, 0.9));
    }
    double const reach = 0.25;
    tess::relax(plain, 1.0f);
    tess::relax(bounded, 1.0f, reach);

    int bound = 0;
    std::vector<Point> const freely = positions(plain);
    std::size_t i = 0;
    for (TopoMeshVertex v : bounded.vertices()) {
        Point const free = freely[i++];
        VertexOriginList const* list = getVertexOriginList(v);
        if (!list) {
            EXPECT_TRUE(samePoint(v->point(), free));
            continue;
        }
        Gridlane::SurfacePoint const& r = list->front().point;
        Point const origin(r.x, r.y, r.z);
        double const away = (free - origin).length();
        if (away <= reach) {
            EXPECT_TRUE(samePoint(v->point(), free));
        } else {
            // Cut back onto the sphere round the record, in the direction of the plain move.
            ++bound;
            EXPECT_NEAR((v->point() - origin).length(), reach, 1e-12);
            EXPECT_TRUE(samePoint(v->point(), origin + (free - origin) * (reach / away), 1e-12));
        }
    }
    EXPECT_GE(bound, 5); // the centre and the neighbours it drags up
    EXPECT_LT(bound, bounded.numVertices() - 1);

    // A reach that is not a positive finite number bounds nothing.
    for (double none : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        TopoMesh a, b;
        topofix::Grid ga, gb2;
        build(a, ga);
        build(b, gb2);
        OriginRecords ra(b);
        a.setPoint(ga.at(2, 2), Point(2.0, 2.0, 2.0));
        b.setPoint(gb2.at(2, 2), Point(2.0, 2.0, 2.0));
        tess::relax(a, 1.0f);
        tess::relax(b, 1.0f, none);
        EXPECT_EQ(positions(b), positions(a)) << none;
    }
}

TEST(RemesherRelax, UndoAndRedoExchangePositionsWithTheFirstOriginRecord) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 3, 3, true);
    OriginRecords origins(m);
    // A vertex without records keeps its place through both exchanges.
    freeVertexOriginList(g.at(0, 0));
    std::vector<Point> recorded, moved;
    for (TopoMeshVertex v : m.vertices()) {
        recorded.push_back(v->point());
        Point const p(v->point().x + 0.1 * v->point().y, v->point().y - 0.05, 0.01 * v->point().x);
        m.setPoint(v, p);
        moved.push_back(p);
    }
    tess::undoRelax(m);
    std::size_t i = 0;
    for (TopoMeshVertex v : m.vertices()) {
        if (v == g.at(0, 0)) {
            EXPECT_EQ(v->point(), moved[i]);
        } else {
            EXPECT_EQ(v->point(), recorded[i]);
            Gridlane::SurfacePoint const& r = getVertexOriginList(v)->front().point;
            EXPECT_EQ(Point(r.x, r.y, r.z), moved[i]);
        }
        ++i;
    }
    tess::redoRelax(m);
    i = 0;
    for (TopoMeshVertex v : m.vertices()) {
        EXPECT_EQ(v->point(), moved[i]);
        if (v != g.at(0, 0)) {
            Gridlane::SurfacePoint const& r = getVertexOriginList(v)->front().point;
            EXPECT_EQ(Point(r.x, r.y, r.z), recorded[i]);
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------
// Swapping

TEST(RemesherSwap, CandidatesLieBetweenTrianglesAtMost40DegreesApart) {
    struct Case {
        double degrees;
        bool candidate;
    };
    for (Case c : {Case{0.0, true}, Case{39.0, true}, Case{40.0, true}, Case{41.0, false}, Case{90.0, false}}) {
        TopoMesh m;
        double const phi = c.degrees * kPi / 180.0;
        auto v = buildMesh(m, {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -std::cos(phi), std::sin(phi)}},
                           {{0, 1, 2}, {1, 0, 3}});
        for (TopoMeshEdge e : m.edges()) initializeEdgeMetadata(e);
        TopoMeshEdge const inner = TopoMesh::findEdge(v[0], v[1]);
        ASSERT_NEAR(dihedralAngleInDeg(inner), c.degrees, 1e-9);
        vx::vector<TopoMeshEdge> candidates;
        tess::collectSwapCandidates(m, candidates);
        EXPECT_EQ(candidates.size(), c.candidate ? 1u : 0u) << c.degrees << " degrees";
        for (TopoMeshEdge e : m.edges()) EXPECT_EQ(getEdgeLabel(e), -1);
    }
}

TEST(RemesherSwap, CurveRecordLockedBoundaryAndQuadEdgesAreNoCandidates) {
    OriginMultiEdge record;
    enum Kind { plain, curve, multiEdge, locked, quad };
    for (Kind kind : {plain, curve, multiEdge, locked, quad}) {
        TopoMesh m;
        std::vector<TopoMeshVertex> v;
        if (kind == quad)
            v = buildMesh(m, {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}, {2, -1, 0}}, {{0, 1, 2}, {1, 0, 3, 4}});
        else
            v = buildMesh(m, {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}}, {{0, 1, 2}, {1, 0, 3}});
        for (TopoMeshEdge e : m.edges()) initializeEdgeMetadata(e);
        TopoMeshEdge const inner = TopoMesh::findEdge(v[0], v[1]);
        if (kind == curve) setEdgeCurveType(inner, 2);
        if (kind == multiEdge) setEdgeOriginMultiEdge(inner, &record);
        if (kind == locked) setEdgeSwappable(inner, false);
        vx::vector<TopoMeshEdge> candidates;
        tess::collectSwapCandidates(m, candidates);
        // Boundary edges never qualify; the inner edge only when nothing holds it.
        EXPECT_EQ(candidates.size(), kind == plain ? 1u : 0u) << kind;
        setEdgeOriginMultiEdge(inner, nullptr);
    }
}

TEST(RemesherSwap, OnePassTurnsLongDiagonalsExceptWhereTheRulesVeto) {
    TopoMesh m;
    topofix::Grid g = swappableTriangleGrid(m, 4, 4);
    shear(m, g, 0.8);
    // Diagonals the swap must leave alone: a curve edge, one with a chain record, a locked one.
    OriginMultiEdge record;
    setEdgeCurveType(TopoMesh::findEdge(g.at(1, 1), g.at(2, 2)), 1);
    setEdgeOriginMultiEdge(TopoMesh::findEdge(g.at(2, 1), g.at(3, 2)), &record);
    setEdgeSwappable(TopoMesh::findEdge(g.at(1, 2), g.at(2, 3)), false);

    tess::swapEdge(m);
    EXPECT_TRUE(soundMesh(m));
    // 16 cells; the boundary rule keeps the two corner cells whose far corners both lie on the
    // boundary and the two whose diagonal ends both do; three more are held by their attributes.
    EXPECT_EQ(swappedCells(g), 16 - 4 - 3);
    EXPECT_TRUE(TopoMesh::findEdge(g.at(1, 1), g.at(2, 2)));
    EXPECT_TRUE(TopoMesh::findEdge(g.at(2, 1), g.at(3, 2)));
    EXPECT_TRUE(TopoMesh::findEdge(g.at(1, 2), g.at(2, 3)));
    for (TopoMeshEdge e : m.edges()) EXPECT_EQ(getEdgeLabel(e), -1);
    setEdgeOriginMultiEdge(TopoMesh::findEdge(g.at(2, 1), g.at(3, 2)), nullptr);
}

TEST(RemesherSwap, SwapsSeeTheRecordedSurfaceWhileOriginsAreRecorded) {
    // The current positions form a square grid (no swap wanted), the recorded ones a sheared grid.
    for (bool recording : {false, true}) {
        TopoMesh m;
        topofix::Grid g = swappableTriangleGrid(m, 4, 4);
        OriginRecords origins(m, recording);
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i) {
                Gridlane::SurfacePoint& r = getVertexOriginList(g.at(i, j))->front().point;
                r.x = i + 0.8 * j;
            }
        std::vector<Point> before;
        for (TopoMeshVertex v : m.vertices()) before.push_back(v->point());

        tess::swapEdge(m);
        EXPECT_EQ(swappedCells(g), recording ? 12 : 0);
        std::size_t i = 0;
        for (TopoMeshVertex v : m.vertices()) EXPECT_EQ(v->point(), before[i++]);
        EXPECT_TRUE(soundMesh(m));
    }
}

// ---------------------------------------------------------------------------------------------
// Smoothing target of one vertex

namespace {

// A closed fan of n triangles around a centre vertex. The rim vertex met k-th when walking the
// centre's half-edges from its own edge lies at angle 2 pi (k - hinge) / n; the half below the x
// axis is turned about it by `fold` degrees, so the spokes k = hinge and hinge + n/2 are folds.
TopoMeshVertex foldedFan(TopoMesh& m, int n, int hinge, double fold) {
    std::vector<Point> points(static_cast<std::size_t>(n + 1));
    std::vector<std::vector<int>> faces;
    for (int k = 0; k < n; ++k) faces.push_back({0, 1 + k, 1 + (k + 1) % n});
    auto v = buildMesh(m, points, faces);
    TopoMeshVertex const c = v[0];
    double const phi = fold * kPi / 180.0;
    TopoMeshEdge h = c->edge();
    for (int k = 0; k < n; ++k, h = h->prev()->twin()) {
        double const a = 2.0 * kPi * (k - hinge) / n;
        double const x = std::cos(a), y = std::sin(a);
        m.setPoint(h->destination(), y < -1e-12 ? Point(x, y * std::cos(phi), y * std::sin(phi)) : Point(x, y, 0));
    }
    return c;
}

} // namespace

TEST(RemesherRelaxVertex, FlatInnerVertexGoesToTheCentroidInItsPlane) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 2, 2, true);
    m.setPoint(g.at(1, 1), Point(1.3, 0.8, 0));
    Point target;
    ASSERT_TRUE(tess::relaxVertex(g.at(1, 1), target));
    // Neighbours (0,1), (2,1), (1,0), (1,2), (0,0), (2,2).
    EXPECT_TRUE(samePoint(target, Point(1, 1, 0)));
    EXPECT_FALSE(tess::relaxVertex(g.at(0, 1), target));
}

TEST(RemesherRelaxVertex, SharpFoldsStopTheSmoothingUnlessTheyAreVerySharp) {
    struct Case {
        double fold;
        bool target;
    };
    for (Case c : {Case{20.0, true}, Case{60.0, false}, Case{135.0, false}, Case{150.0, true}}) {
        TopoMesh m;
        TopoMeshVertex const v = foldedFan(m, 8, 0, c.fold);
        Point target;
        EXPECT_EQ(tess::relaxVertex(v, target), c.target) << c.fold << " degrees";
        EXPECT_EQ(tess::hasVerySharpEdge(v), c.fold > 140.0);
    }
}

TEST(RemesherRelaxVertex, SharpEdgeTestLooksAtTheFirst21HalfEdges) {
    {
        TopoMesh m;
        TopoMeshVertex const v = foldedFan(m, 48, 5, 60.0);
        EXPECT_TRUE(tess::hasSharpEdge(v, 45.0));
        EXPECT_FALSE(tess::hasSharpEdge(v, 61.0));
    }
    {
        // Folds only at the 23rd and 47th half-edges.
        TopoMesh m;
        TopoMeshVertex const v = foldedFan(m, 48, 22, 60.0);
        EXPECT_FALSE(tess::hasSharpEdge(v, 45.0));
    }
}
