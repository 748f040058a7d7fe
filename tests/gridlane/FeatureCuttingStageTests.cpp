// The feature cutting stage: the host's curve points turned into points on the working mesh, the
// curves dropped along the boundary, bad points skipped, and the cut through the engine's first
// phase.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FeatureCuttingFixtures.h"
#include "FeatureCutting.h"
#include "FrontEndFixtures.h"
#include "Interface.h"
#include "InterfaceImp.h"
#include "LogCapture.h"

using namespace cuttest;
using Gridlane::Interface;

namespace {

Interface::Phase phase(int p) { return static_cast<Interface::Phase>(p); }

// A grid of nx by ny unit cells: quads, triangles (lower (i,j) (i+1,j) (i+1,j+1), upper (i,j)
// (i+1,j+1) (i,j+1)), or quads on the cells with i + j even and triangles on the others.
PolyMesh makeGridMesh(int nx, int ny, CubeFaces style) {
    PolyMesh m;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) m.positions.push_back(Point(i, j, 0));
    auto at = [&](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            bool const quad = style == CubeFaces::Quads || (style == CubeFaces::Mixed && (i + j) % 2 == 0);
            if (quad) {
                m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            } else {
                m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                m.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        }
    return m;
}

// A host point record.
struct P {
    unsigned face;
    unsigned second;
    float a, b;
    float x, y, z;
};

void setCurve(Interface& engine, int c, std::vector<P> const& points, bool closed = false, int type = 2) {
    engine.setFeatureCurveSize(c, int(points.size()), closed, type);
    for (std::size_t k = 0; k < points.size(); ++k) {
        P const& p = points[k];
        engine.setFeatureCurvePoint(c, int(k), p.face, p.second, p.a, p.b, p.x, p.y, p.z);
    }
}

// The curve through the given vertices of the mesh, each placed on a face as the host does.
std::vector<P> vertexCurve(PolyMesh const& m, std::vector<int> const& vertices) {
    std::vector<P> out;
    for (int v : vertices) {
        HostPoint const h = placeOnVertex(m, v);
        Point const& x = m.positions[std::size_t(v)];
        out.push_back({h.face, h.second, h.a, h.b, float(x.x), float(x.y), float(x.z)});
    }
    return out;
}

vxGeom::TopoMesh& workingMesh(Interface& engine) { return *frontend_test::imp(engine).mesh; }

// Converts the engine's curves on its working mesh (built by a process call first).
void convert(Interface& engine, FeatureCurveConversion& out) {
    InterfaceImp& imp = frontend_test::imp(engine);
    vx::vector<TopoMeshFace> faces;
    for (TopoMeshFace f : imp.mesh->faces()) faces.push_back(f);
    convertFeatureCurves(imp.mesh, faces, imp.featureCurves, imp.curveClosed, imp.curveTypes, out);
}

} // namespace

TEST(FeatureCuttingStage, WithoutUsableCurvesOnlyFacesAreNumberedAndEdgesFrozen) {
    LogCapture log;
    Interface engine;
    PolyMesh const grid = makeGridMesh(3, 2, CubeFaces::Triangles);
    feed(engine, grid);
    engine.setNumFeatureCurves(2);
    setCurve(engine, 1, {{0, 0, 0.2f, 0.2f, 0.4f, 0.2f, 0.0f}}); // one point; curve 0 has none
    ASSERT_TRUE(engine.process(phase(1)));
    EXPECT_EQ(LogCapture::count("## Feature cutting - convertion, cost: "), 1);
    EXPECT_EQ(LogCapture::count("## Feature cutting - cut, cost: "), 1);
    EXPECT_EQ(LogCapture::count("## Feature cutting"), 3) << LogCapture::text(); // with the stage's own line
    EXPECT_FALSE(LogCapture::contains("curve#"));

    vxGeom::TopoMesh& mesh = workingMesh(engine);
    EXPECT_EQ(mesh.numVertices(), 12);
    EXPECT_EQ(mesh.numFaces(), 12);
    int i = 0;
    for (TopoMeshFace f : mesh.faces()) EXPECT_EQ(getFaceIndex(f), i++);
    for (TopoMeshEdge e : mesh.edges()) {
        EXPECT_FALSE(isEdgeSwappable(e));
        EXPECT_EQ(getEdgeCurveType(e), 0);
    }
}

TEST(FeatureCuttingStage, CurvesAlmostAllOnTheBoundaryAreDropped) {
    // Ten points on the bottom side of a strip of triangles; in the second curve the last one
    // lies inside: 9 of 10 on the boundary does not exceed 0.9.
    PolyMesh const strip = makeGridMesh(10, 2, CubeFaces::Triangles);
    for (bool lastInside : {false, true}) {
        Interface engine;
        feed(engine, strip);
        std::vector<P> points;
        for (unsigned i = 0; i < 10; ++i) points.push_back({2 * i, 0, 0.5f, 0.0f, float(i) + 0.5f, 0.0f, 0.0f});
        if (lastInside) points.back() = {18, 0, 0.2f, 0.3f, 9.5f, 0.3f, 0.0f};
        engine.setNumFeatureCurves(1);
        setCurve(engine, 0, points);
        FeatureCurveConversion converted;
        ASSERT_TRUE(engine.process(phase(0)));
        convert(engine, converted);
        EXPECT_EQ(converted.curves.size(), lastInside ? 1u : 0u);
        int const vertices = workingMesh(engine).numVertices();
        ASSERT_TRUE(engine.process(phase(1)));
        vxGeom::TopoMesh& mesh = workingMesh(engine);
        EXPECT_EQ(typedEdges(mesh, 2).empty(), !lastInside);
        EXPECT_EQ(mesh.numVertices() == vertices, !lastInside);
        EXPECT_TRUE(validMesh(mesh));
        EXPECT_TRUE(facesHaveArea(mesh));
    }
}

TEST(FeatureCuttingStage, QuadCornerCurveRunsThroughExistingVertices) {
    LogCapture log;
    Interface engine;
    PolyMesh const grid = makeGridMesh(4, 3, CubeFaces::Quads);
    feed(engine, grid);
    engine.setNumFeatureCurves(1);
    setCurve(engine, 0, vertexCurve(grid, {5, 6, 7, 8, 9})); // the row y = 1
    ASSERT_TRUE(engine.process(phase(1)));
    EXPECT_TRUE(LogCapture::contains("curve#0 has 5 face_corners.\n")) << LogCapture::text();
    vxGeom::TopoMesh& mesh = workingMesh(engine);
    EXPECT_EQ(mesh.numVertices(), 20);
    EXPECT_EQ(mesh.numFaces(), 12);
    auto const typed = typedEdges(mesh, 2);
    EXPECT_EQ(typed.size(), 4u);
    for (auto const& e : typed) {
        EXPECT_NE(e.first.find(" 1.000000 "), std::string::npos);
        EXPECT_NE(e.second.find(" 1.000000 "), std::string::npos);
    }
}

TEST(FeatureCuttingStage, MixedMeshSplitsEachTouchedQuadOnce) {
    // Quads on cells (0,0) and (1,1), triangles on the others; two curves through the vertex
    // (1,1) given on the two quads: each quad is split along its diagonal from corner 0 once.
    LogCapture log;
    Interface engine;
    PolyMesh const grid = makeGridMesh(2, 2, CubeFaces::Mixed);
    ASSERT_EQ(grid.faces[0].size(), 4u);
    ASSERT_EQ(grid.faces[5].size(), 4u);
    feed(engine, grid);
    engine.setNumFeatureCurves(2);
    // Along y = 1: corner 3 of the first quad (half 1), its corner 2 (half 0), corner 1 of the last.
    setCurve(engine, 0, {{0, 1, 0, 1, 0, 1, 0}, {0, 0, 0, 1, 1, 1, 0}, {5, 0, 1, 0, 2, 1, 0}}, false, 2);
    // Along x = 1: corner 1 of the first quad, corner 0 of the last (half 0), its corner 3 (half 1).
    setCurve(engine, 1, {{0, 0, 1, 0, 1, 0, 0}, {5, 0, 0, 0, 1, 1, 0}, {5, 1, 0, 1, 1, 2, 0}}, false, 3);
    ASSERT_TRUE(engine.process(phase(1)));
    EXPECT_FALSE(LogCapture::contains("skipped")) << LogCapture::text();
    EXPECT_FALSE(LogCapture::contains("not match")) << LogCapture::text();
    vxGeom::TopoMesh& mesh = workingMesh(engine);
    EXPECT_EQ(mesh.numVertices(), 9);
    EXPECT_EQ(mesh.numFaces(), 8);
    EXPECT_EQ(typedEdges(mesh, 2).size(), 2u);
    EXPECT_EQ(typedEdges(mesh, 3).size(), 2u);
    EXPECT_TRUE(validMesh(mesh));
}

TEST(FeatureCuttingStage, QuadPointsStandAtTheHostsPosition) {
    LogCapture log;
    Interface engine;
    feed(engine, makeGridMesh(2, 2, CubeFaces::Mixed));
    engine.setNumFeatureCurves(1);
    // Three points in the first quad: the first 0.002 off its coordinates, the second exact, the
    // third 0.003 off (a later point of the same run).
    setCurve(engine, 0,
             {{0, 0, 0.2f, 0.2f, 0.4f, 0.202f, 0.0f}, {0, 1, 0.3f, 0.4f, 0.3f, 0.7f, 0.0f},
              {0, 1, 0.2f, 0.6f, 0.2f, 0.803f, 0.0f}});
    ASSERT_TRUE(engine.process(phase(0)));
    FeatureCurveConversion converted;
    convert(engine, converted);
    EXPECT_TRUE(LogCapture::contains("## Feature cutting - convertion, position not match. cp 0, #p(0, 0), "
                                     "uv(0.2000, 0.2000), pos(0.4000, 0.2020, 0.0000).\n"))
        << LogCapture::text();
    EXPECT_TRUE(LogCapture::contains("## Feature cutting - convertion, position not match (2, 1).\n"));
    EXPECT_EQ(LogCapture::count("not match"), 2);

    ASSERT_EQ(converted.curves.size(), 1u);
    std::vector<cc::TopoPoint*> const points(converted.curves.front().begin(), converted.curves.front().end());
    ASSERT_EQ(points.size(), 3u);
    double const hostY[3] = {double(0.202f), 0.7, double(0.803f)};
    double const hostX[3] = {0.4, 0.3, 0.2};
    for (int k = 0; k < 3; ++k) {
        cc::TopoPoint const& p = *points[std::size_t(k)];
        EXPECT_EQ(p.type(), cc::TopoPoint::ptFace);
        EXPECT_NEAR(p.pos().x, hostX[k], 1e-6) << k;
        EXPECT_NEAR(p.pos().y, hostY[k], 1e-6) << k;
        // The face is the half of the split quad that holds the point.
        int corners = 0;
        TopoMeshFace const f = p.face(corners);
        EXPECT_EQ(f->numVertices(), 3);
        // Origin: the input quad and the quad coordinate of the position (the unit square here).
        int face = -1;
        float u = 0, v = 0;
        p.getOriginInfo(face, u, v);
        EXPECT_EQ(face, 0);
        EXPECT_NEAR(u, hostX[k], 1e-5);
        EXPECT_NEAR(v, hostY[k], 1e-5);
    }
    // One diagonal for the whole run.
    EXPECT_EQ(workingMesh(engine).numFaces(), 7);
}

TEST(FeatureCuttingStage, PointsNamingNoFaceAreSkippedAndLogged) {
    // A point the host sized but never set (face 0xFFFFFFFF), a face index one past the last face,
    // a half index above 1 and a coordinate that is not a number: each is skipped with a line, on
    // every kind of mesh, and the rest of the curve is cut.
    for (CubeFaces style : {CubeFaces::Triangles, CubeFaces::Quads, CubeFaces::Mixed}) {
        LogCapture log;
        Interface engine;
        PolyMesh const grid = makeGridMesh(2, 2, style);
        feed(engine, grid);
        unsigned const numFaces = unsigned(grid.faces.size());
        std::vector<P> points = vertexCurve(grid, {3, 4, 5});
        P const first = points[0];
        points.insert(points.begin() + 1, P{0, 0, 0, 0, 0, 0, 0}); // replaced by the never-set record below
        points.insert(points.begin() + 2, P{numFaces, 0, 0.1f, 0.1f, 0.5f, 0.5f, 0.0f});
        points.insert(points.begin() + 3, P{first.face, first.second, std::nanf(""), 0.0f, 0.0f, 1.0f, 0.0f});
        engine.setNumFeatureCurves(1);
        engine.setFeatureCurveSize(0, int(points.size()), false, 2);
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (k == 1) continue; // never set
            P const& p = points[k];
            engine.setFeatureCurvePoint(0, int(k), p.face, p.second, p.a, p.b, p.x, p.y, p.z);
        }
        if (style == CubeFaces::Mixed) {
            // One more: half 2 of the first quad.
            engine.setFeatureCurveSize(0, int(points.size()) + 1, false, 2);
            for (std::size_t k = 0; k < points.size(); ++k)
                if (k != 1)
                    engine.setFeatureCurvePoint(0, int(k), points[k].face, points[k].second, points[k].a, points[k].b,
                                                points[k].x, points[k].y, points[k].z);
            engine.setFeatureCurvePoint(0, int(points.size()), 0, 2, 0.1f, 0.1f, 0.2f, 0.1f, 0.0f);
        }
        ASSERT_TRUE(engine.process(phase(0)));
        FeatureCurveConversion converted;
        convert(engine, converted);
        ASSERT_EQ(converted.curves.size(), 1u);
        EXPECT_EQ(converted.curves.front().size(), 3u);
        EXPECT_TRUE(LogCapture::contains("## Feature cutting - convertion, curve 0 point 1 names face 4294967295, "
                                         "which the mesh does not have; the point is skipped.\n"))
            << LogCapture::text();
        EXPECT_TRUE(LogCapture::contains("## Feature cutting - convertion, curve 0 point 2 names face " +
                                         std::to_string(numFaces) + ", which the mesh does not have"));
        EXPECT_TRUE(LogCapture::contains("## Feature cutting - convertion, curve 0 point 3 has a coordinate that is "
                                         "not a finite number; the point is skipped.\n"));
        if (style == CubeFaces::Mixed) {
            EXPECT_TRUE(LogCapture::contains("curve 0 point 6 names half 2 of quad 0"));
        }

        ASSERT_TRUE(engine.process(phase(1)));
        vxGeom::TopoMesh& mesh = workingMesh(engine);
        EXPECT_EQ(typedEdges(mesh, 2).size(), 2u);
        EXPECT_TRUE(validMesh(mesh));
    }
}

TEST(FeatureCuttingStage, FloodsOfBadPointsAreCounted) {
    LogCapture log;
    Interface engine;
    feed(engine, makeGridMesh(2, 2, CubeFaces::Triangles));
    engine.setNumFeatureCurves(1);
    engine.setFeatureCurveSize(0, 100, false, 2);
    ASSERT_TRUE(engine.process(phase(1)));
    EXPECT_EQ(LogCapture::count("which the mesh does not have"), 10);
    EXPECT_TRUE(LogCapture::contains("## Feature cutting - convertion, curve 0: 90 more points skipped.\n"));
}

TEST(FeatureCuttingStage, CubeEdgesBecomeFeatureEdgeChains) {
    int const n = 2;
    for (CubeFaces style : {CubeFaces::Quads, CubeFaces::Triangles, CubeFaces::Mixed}) {
        LogCapture log;
        Interface engine;
        PolyMesh const cube = makeCube(n, style);
        feed(engine, cube);
        std::vector<std::vector<int>> const chains = cubeEdgeChains(cube, n);
        ASSERT_EQ(chains.size(), 12u);
        engine.setNumFeatureCurves(12);
        for (int c = 0; c < 12; ++c) setCurve(engine, c, vertexCurve(cube, chains[std::size_t(c)]), false, 2);
        ASSERT_TRUE(engine.process(phase(1)));
        vxGeom::TopoMesh& mesh = workingMesh(engine);
        EXPECT_TRUE(validMesh(mesh));
        EXPECT_TRUE(facesHaveArea(mesh));
        EXPECT_EQ(mesh.numVertices(), int(cube.positions.size()));
        // Every cube edge is a chain of n feature edges, and nothing else is.
        auto const typed = typedEdges(mesh, 2);
        EXPECT_EQ(typed.size(), std::size_t(12 * n));
        for (auto const& e : typed) {
            int extremes = 0;
            for (std::string const* end : {&e.first, &e.second}) {
                double x, y, z;
                ASSERT_EQ(std::sscanf(end->c_str(), "%lf %lf %lf", &x, &y, &z), 3);
                extremes += (std::fabs(std::fabs(x) - 1) < 1e-9) + (std::fabs(std::fabs(y) - 1) < 1e-9) +
                            (std::fabs(std::fabs(z) - 1) < 1e-9) >= 2;
            }
            EXPECT_EQ(extremes, 2) << e.first << " - " << e.second;
        }
        if (style == CubeFaces::Quads) {
            EXPECT_EQ(LogCapture::count("has 3 face_corners."), 12);
        }
        // A closed cube has no boundary: no curve is dropped.
        EXPECT_FALSE(LogCapture::contains("skipped"));
    }
}
