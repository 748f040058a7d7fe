// Cutting the working mesh along whole curves: the walk of an isolated curve, the sorting into
// isolated and crossing curves, crossing curves in shared faces, and the continuity check.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "CutMeshAlongCurves.h"
#include "FeatureCuttingFixtures.h"
#include "formwork/TopoTestMeshes.h"

using namespace cuttest;
using cc::CCParameter;
using cc::TopoPoint;

namespace {

// A grid of triangles or quads with origin records.
struct Grid {
    OriginMesh m;
    topofix::Grid g;
    bool triangles;
    Grid(int nx, int ny, bool tris) : triangles(tris) {
        g = topofix::makeGrid(m.mesh, nx, ny, tris);
        giveOrigins(m.mesh);
    }
    // The face of the grid that holds the point (x, y) (the original faces only).
    TopoMeshFace faceAt(double x, double y) {
        int const i = static_cast<int>(std::floor(x));
        int const j = static_cast<int>(std::floor(y));
        if (!triangles) return faceWith(m.mesh, {g.at(i, j), g.at(i + 1, j), g.at(i + 1, j + 1), g.at(i, j + 1)});
        if (y - j < x - i) return faceWith(m.mesh, {g.at(i, j), g.at(i + 1, j), g.at(i + 1, j + 1)});
        return faceWith(m.mesh, {g.at(i, j), g.at(i + 1, j + 1), g.at(i, j + 1)});
    }
    TopoPoint at(double x, double y) { return facePointAt(faceAt(x, y), Point(x, y, 0)); }
};

// The cut edges as an undirected graph over vertices: the vertices of odd degree are the chain's
// ends; a closed chain has none.
struct EdgeGraph {
    std::map<TopoMeshVertex, int> degree;
    explicit EdgeGraph(vx::list<TopoMeshEdge> const& edges) {
        for (TopoMeshEdge e : edges) {
            ++degree[e->origin()];
            ++degree[e->destination()];
        }
    }
    std::vector<TopoMeshVertex> ends() const {
        std::vector<TopoMeshVertex> out;
        for (auto const& [v, d] : degree)
            if (d % 2) out.push_back(v);
        return out;
    }
    int maxDegree() const {
        int m = 0;
        for (auto const& [v, d] : degree) m = std::max(m, d);
        return m;
    }
};

bool at(TopoMeshVertex v, double x, double y, double tol = 1e-6) {
    return std::fabs(v->point().x - x) <= tol && std::fabs(v->point().y - y) <= tol;
}

// Lists of heap points, freed with the object.
struct CurveLists {
    vx::list<vx::list<TopoPoint*>> curves;
    ~CurveLists() {
        for (auto& c : curves)
            for (TopoPoint* p : c) delete p;
    }
    void add(std::vector<TopoPoint> const& points) {
        curves.emplace_back();
        for (TopoPoint const& p : points) curves.back().push_back(new TopoPoint(p));
    }
};

} // namespace

TEST(CutMeshAlongCurves, TooShortCurvesCutNothing) {
    Grid grid(2, 2, true);
    std::string const before = topotest::snapshot(grid.m.mesh);
    std::vector<TopoPoint> one = {grid.at(0.7, 0.2)};
    vx::list<TopoMeshEdge> edges;
    cc::cutMeshAlongIsolatedCurve(&grid.m.mesh, one, false, {0, 0.0, false}, edges);
    CurveLists lists;
    lists.add(one);
    vx::vector<bool> closed = {false};
    vx::vector<int> types = {2};
    cc::cutMeshUsingCurves(&grid.m.mesh, lists.curves, closed, types, {1, 0.1, false}, edges);
    vx::list<vx::list<TopoPoint*>> none;
    cc::cutMeshUsingCurves(&grid.m.mesh, none, closed, types, {1, 0.1, false}, edges);
    cc::cutMeshAlongIsolatedCurve(nullptr, one, false, {0, 0.0, false}, edges);
    EXPECT_TRUE(edges.empty());
    EXPECT_EQ(topotest::snapshot(grid.m.mesh), before);
}

TEST(CutMeshAlongCurves, CurveThroughInnerFacesBecomesAChain) {
    OriginSwitch on;
    // Along y = 1.5 through the middle row of a 4 x 3 grid: it begins and ends inside triangles
    // that touch no boundary, so both ends are joined to a corner, and those joins are not
    // reported.
    for (bool resample : {false, true}) {
        Grid grid(4, 3, true);
        std::vector<TopoPoint> points = {grid.at(1.2, 1.5), grid.at(1.4, 1.5), grid.at(1.6, 1.5), grid.at(2.3, 1.5),
                                         grid.at(2.8, 1.4)};
        vx::list<TopoMeshEdge> edges;
        CCParameter const parameter{resample ? 1 : 0, 0.1, false};
        cc::cutMeshAlongIsolatedCurve(&grid.m.mesh, points, false, parameter, edges);
        EXPECT_TRUE(validMesh(grid.m.mesh));
        EXPECT_TRUE(facesHaveArea(grid.m.mesh));
        EdgeGraph const graph(edges);
        std::vector<TopoMeshVertex> const ends = graph.ends();
        ASSERT_EQ(ends.size(), 2u) << (resample ? "resampled" : "plain");
        EXPECT_EQ(graph.maxDegree(), 2);
        // The chain runs from the first point to the last.
        bool const ordered = at(ends[0], 1.2, 1.5);
        TopoMeshVertex const first = ordered ? ends[0] : ends[1];
        TopoMeshVertex const last = ordered ? ends[1] : ends[0];
        EXPECT_TRUE(at(first, 1.2, 1.5));
        EXPECT_TRUE(at(last, 2.8, 1.4));
        if (!resample) {
            // The crossings of the three sides and the two ends.
            EXPECT_EQ(edges.size(), 4u);
            EXPECT_EQ(grid.m.mesh.numVertices(), 20 + 5);
        } else {
            EXPECT_GT(edges.size(), 12u);
        }
        // Every vertex of the chain got origin records where it stands.
        for (auto const& [v, d] : graph.degree) {
            EXPECT_NEAR(originUV(v).first, v->point().x, 1e-5);
            EXPECT_NEAR(originUV(v).second, v->point().y, 1e-5);
        }
    }
}

TEST(CutMeshAlongCurves, CurveEndingNextToTheBoundaryIsExtendedToIt) {
    OriginSwitch on;
    Grid grid(4, 3, true);
    std::vector<TopoPoint> points = {grid.at(2.3, 1.5), grid.at(2.8, 1.4), grid.at(3.6, 1.3)};
    vx::list<TopoMeshEdge> edges;
    cc::cutMeshAlongIsolatedCurve(&grid.m.mesh, points, false, {0, 0.0, false}, edges);
    EdgeGraph const graph(edges);
    bool reachesBoundary = false;
    for (TopoMeshVertex v : graph.ends()) reachesBoundary = reachesBoundary || at(v, 4.0, 1.3);
    EXPECT_TRUE(reachesBoundary);
    EXPECT_TRUE(validMesh(grid.m.mesh));
}

TEST(CutMeshAlongCurves, ClosedCurveStartsWhereItCloses) {
    OriginSwitch on;
    // A circle of radius 0.3 inside one cell; its first and last points lie in the cell's lower
    // triangle, so its walk starts where the circle crosses the diagonal on the way back.
    Grid grid(4, 3, true);
    std::vector<TopoPoint> points;
    for (int k = 0; k < 12; ++k) {
        double const a = (10.0 + 30.0 * k) * M_PI / 180.0;
        points.push_back(grid.at(2.5 + 0.3 * std::cos(a), 1.5 + 0.3 * std::sin(a)));
    }
    ASSERT_EQ(points.front().face(), points.back().face());
    vx::list<TopoMeshEdge> edges;
    cc::cutMeshAlongIsolatedCurve(&grid.m.mesh, points, true, {1, 0.1, false}, edges);
    EXPECT_TRUE(validMesh(grid.m.mesh));
    EXPECT_TRUE(facesHaveArea(grid.m.mesh));
    EdgeGraph const graph(edges);
    EXPECT_TRUE(graph.ends().empty());
    EXPECT_EQ(graph.maxDegree(), 2);
    EXPECT_GE(edges.size(), 16u);
    for (auto const& [v, d] : graph.degree) {
        double const r = std::hypot(v->point().x - 2.5, v->point().y - 1.5);
        EXPECT_GT(r, 0.28);
        EXPECT_LT(r, 0.3 + 1e-6);
    }
}

TEST(CutMeshAlongCurves, VertexPointsFollowEdgesAndBreakWhereNoneJoinsThem) {
    OriginSwitch on;
    Grid grid(4, 3, true);
    int const vertices = grid.m.mesh.numVertices();
    // (1,1) and (3,1) are not joined: the curve breaks there.
    std::vector<TopoPoint> points = {TopoPoint(grid.g.at(0, 1)), TopoPoint(grid.g.at(1, 1)), TopoPoint(grid.g.at(3, 1)),
                                     TopoPoint(grid.g.at(4, 1))};
    vx::list<TopoMeshEdge> edges;
    cc::cutMeshAlongIsolatedCurve(&grid.m.mesh, points, false, {1, 0.05, false}, edges);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_TRUE((at(edges.front()->origin(), 0, 1) && at(edges.front()->destination(), 1, 1)));
    EXPECT_TRUE((at(edges.back()->origin(), 3, 1) && at(edges.back()->destination(), 4, 1)));
    // Existing edges are the cut: nothing new, nothing degenerate.
    EXPECT_EQ(grid.m.mesh.numVertices(), vertices);
    EXPECT_TRUE(facesHaveArea(grid.m.mesh));
}

TEST(CutMeshAlongCurves, ClosedLoopOfVertexPointsRepeatingItsStart) {
    OriginSwitch on;
    Grid grid(4, 3, false);
    std::vector<TopoPoint> points;
    int const loop[][2] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {1, 1}};
    for (auto const& p : loop) points.push_back(TopoPoint(grid.g.at(p[0], p[1])));
    vx::list<TopoMeshEdge> edges;
    cc::cutMeshAlongIsolatedCurve(&grid.m.mesh, points, true, {1, 0.05, false}, edges);
    EXPECT_EQ(edges.size(), 6u);
    EdgeGraph const graph(edges);
    EXPECT_TRUE(graph.ends().empty());
    EXPECT_EQ(graph.degree.size(), 6u);
}

TEST(CutMeshAlongCurves, IsolatedAndCrossingCurves) {
    Grid grid(4, 3, true);
    CurveLists lists;
    // A and B run through the same cells, A in the lower triangles and B in the upper ones: their
    // boxes overlap, their faces do not. C shares a face with A.
    lists.add({grid.at(1.7, 1.2), grid.at(2.7, 1.2)});
    lists.add({grid.at(1.2, 1.7), grid.at(2.2, 1.7)});
    std::vector<bool> expected = {true, true};
    vx::vector<bool> isolated;
    cc::markIsolatedCurves(lists.curves, isolated);
    EXPECT_EQ(std::vector<bool>(isolated.begin(), isolated.end()), expected);

    lists.add({grid.at(2.8, 0.5), grid.at(2.8, 1.3)});
    cc::markIsolatedCurves(lists.curves, isolated);
    expected = {false, true, false};
    EXPECT_EQ(std::vector<bool>(isolated.begin(), isolated.end()), expected);

    // Curves that meet only at a mesh vertex are isolated.
    CurveLists touching;
    touching.add({TopoPoint(grid.g.at(1, 1)), TopoPoint(grid.g.at(2, 1))});
    touching.add({TopoPoint(grid.g.at(2, 1)), TopoPoint(grid.g.at(2, 2))});
    cc::markIsolatedCurves(touching.curves, isolated);
    EXPECT_TRUE(isolated[0] && isolated[1]);
}

TEST(CutMeshAlongCurves, CrossingCurvesMeetInAVertexWithBothTypes) {
    OriginSwitch on;
    Grid grid(4, 3, false);
    CurveLists lists;
    lists.add({grid.at(0.5, 1.5), grid.at(1.5, 1.5), grid.at(2.5, 1.5)}); // type 2
    lists.add({grid.at(1.6, 0.5), grid.at(1.6, 1.6), grid.at(1.6, 2.5)}); // type 3
    vx::vector<bool> closed = {false, false};
    vx::vector<int> types = {2, 3};
    vx::list<TopoMeshEdge> edges;
    cc::cutMeshUsingCurves(&grid.m.mesh, lists.curves, closed, types, {0, 0.0, false}, edges);
    EXPECT_TRUE(validMesh(grid.m.mesh));
    EXPECT_TRUE(facesHaveArea(grid.m.mesh));
    // The crossing vertex in the shared cell has two half-chords of each curve.
    TopoMeshVertex crossing;
    for (TopoMeshVertex v : grid.m.mesh.vertices())
        if (at(v, 1.6, 1.5)) crossing = v;
    ASSERT_TRUE(crossing);
    EXPECT_EQ(crossing->valence(), 4);
    int ofType[4] = {0, 0, 0, 0};
    vxGeom::TopoMeshEdgeVertexIterator it(crossing);
    for (TopoMeshEdge h = it.get(); h; h = it.next()) ++ofType[getEdgeCurveType(h) & 3];
    EXPECT_EQ(ofType[2], 2);
    EXPECT_EQ(ofType[3], 2);
    // Each curve is one chain: the horizontal one from the left boundary on.
    vx::list<TopoMeshEdge> typed2, typed3;
    for (TopoMeshEdge e : edges) (getEdgeCurveType(e) == 2 ? typed2 : typed3).push_back(e);
    EdgeGraph const g2(typed2), g3(typed3);
    EXPECT_EQ(g2.ends().size(), 2u);
    EXPECT_EQ(g3.ends().size(), 2u);
    EXPECT_EQ(g2.maxDegree(), 2);
    EXPECT_EQ(g3.maxDegree(), 2);
    bool fromLeft = false;
    for (TopoMeshVertex v : g2.ends()) fromLeft = fromLeft || at(v, 0.0, 1.5);
    EXPECT_TRUE(fromLeft);
    // The vertices the crossing curves got on the way are in their lists now.
    EXPECT_EQ(lists.curves.front().size(), 5u);
}

TEST(CutMeshAlongCurves, OpenCutReportsTheSidesOfTheOpening) {
    OriginSwitch on;
    Grid grid(4, 3, true);
    std::vector<TopoPoint> points;
    for (int i = 0; i <= 4; ++i) points.push_back(TopoPoint(grid.g.at(i, 1)));
    vx::list<TopoMeshEdge> edges;
    cc::cutMeshAlongIsolatedCurve(&grid.m.mesh, points, false, {0, 0.0, true}, edges);
    EXPECT_TRUE(validMesh(grid.m.mesh));
    EXPECT_FALSE(edges.empty());
    for (TopoMeshEdge e : edges) EXPECT_FALSE(e->twin());
    // The grid fell into two pieces along the line.
    int boundary = 0;
    for (TopoMeshEdge h : grid.m.mesh.edges()) boundary += !h->twin();
    EXPECT_EQ(boundary, 14 + 8);
}

TEST(CutMeshAlongCurves, ContinuityCheck) {
    Grid grid(3, 3, true);
    CurveLists lists;
    // Consecutive faces that share a vertex only: continuous.
    lists.add({grid.at(0.8, 0.2), grid.at(1.8, 0.2)});
    vx::list<TopoPoint*> gaps = {nullptr};
    EXPECT_TRUE(cc::checkContinuity(lists.curves.back(), gaps));
    EXPECT_TRUE(gaps.empty());
    // Faces with no corner in common: a gap at the earlier point.
    lists.add({grid.at(0.8, 0.2), grid.at(0.9, 0.95), grid.at(2.5, 2.2), grid.at(2.6, 2.3)});
    EXPECT_FALSE(cc::checkContinuity(lists.curves.back(), gaps));
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps.front(), *std::next(lists.curves.back().begin()));
}
