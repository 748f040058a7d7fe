// The refinement passes for long quads and big faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ElementAttributeSlots.h"
#include "LogCapture.h"
#include "MeshUtilities.h"
#include "Tess/EdgeSubdivision.h"
#include "Tess/TopoMeshRemesher.h"
#include "TopoMeshRemesherTestMeshes.h"
#include "VertexOrigin.h"

using namespace remeshtest;

namespace {

int countVerticesWithoutOrigins(TopoMesh const& m) {
    int n = 0;
    for (TopoMeshVertex v : m.vertices())
        if (!getVertexOriginList(v) || getVertexOriginList(v)->empty()) ++n;
    return n;
}

// The x coordinates of the vertices on the line y = y0 strictly between x = 0 and x = 5.
std::set<double> splitPointsOn(TopoMesh const& m, double y0) {
    std::set<double> out;
    for (TopoMeshVertex v : m.vertices())
        if (std::fabs(v->point().y - y0) < 1e-12 && v->point().x > 1e-9 && v->point().x < 5.0 - 1e-9)
            out.insert(std::round(v->point().x * 1e6) / 1e6);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Long quads

TEST(RemesherLongQuads, RectangleIsCutAcrossItsLongSidesOnlyWhenItsLoopStartsOnAShortSide) {
    {
        // Sides 1, 5, 1, 5: the fourth side (a long one) is taken as the longest; both long
        // sides get class 3 and level 1 and are joined at their middles.
        TopoMesh m;
        buildMesh(m, {{0, 0, 0}, {0, -1, 0}, {5, -1, 0}, {5, 0, 0}}, {{0, 1, 2, 3}});
        OriginRecords origins(m);
        tess::splitLongQuads(m);
        EXPECT_TRUE(soundMesh(m, false));
        EXPECT_EQ(m.numFaces(), 2);
        EXPECT_EQ(countFacesOfSize(m, 4), 2);
        TopoMeshVertex const a = vertexNear(m, Point(2.5, 0, 0)), b = vertexNear(m, Point(2.5, -1, 0));
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(TopoMesh::findEdge(a, b) || TopoMesh::findEdge(b, a));
        EXPECT_EQ(countVerticesWithoutOrigins(m), 0);
    }
    {
        // Sides 5, 1, 5, 1: no side among the first three is longer than all others, the fourth
        // (short) side is taken and nothing is split.
        TopoMesh m;
        buildMesh(m, {{0, 0, 0}, {5, 0, 0}, {5, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
        std::string const before = snapshot(m);
        tess::splitLongQuads(m);
        EXPECT_EQ(snapshot(m), before);
    }
}

TEST(RemesherLongQuads, QuadOfAspectBelowTwoIsNotTouched) {
    TopoMesh m;
    buildMesh(m, {{0, 0, 0}, {0, -1, 0}, {1.9, -1, 0}, {1.9, 0, 0}}, {{0, 1, 2, 3}});
    std::string const before = snapshot(m);
    tess::splitLongQuads(m);
    EXPECT_EQ(snapshot(m), before);
}

TEST(RemesherLongQuads, SharedSideAveragesTheProposalsOfBothQuads) {
    // Two 1 x 5 quads on top of each other, both loops starting on a short side. Each long outer
    // side gets floor(3 / 2) = 1 (one split point); the shared side floor(3 / 2) = 1 from the
    // first quad, then floor((1 + 3) / 2) = 2 from the second (split at 0.333 and 0.666).
    TopoMesh m;
    buildMesh(m, {{0, 1, 0}, {0, 0, 0}, {5, 0, 0}, {5, 1, 0}, {0, 2, 0}, {5, 2, 0}},
              {{0, 1, 2, 3}, {3, 5, 4, 0}});
    tess::splitLongQuads(m);
    EXPECT_TRUE(soundMesh(m, false));
    EXPECT_EQ(splitPointsOn(m, 0.0), (std::set<double>{2.5}));
    EXPECT_EQ(splitPointsOn(m, 2.0), (std::set<double>{2.5}));
    std::set<double> const shared = splitPointsOn(m, 1.0);
    EXPECT_TRUE(shared == (std::set<double>{1.665, 3.33}) || shared == (std::set<double>{5 - 3.33, 5 - 1.665}))
        << shared.size();
    // Every piece is joined across: no face is left above four corners.
    for (TopoMeshFace f : m.faces()) EXPECT_LE(f->numVertices(), 4);
}

TEST(RemesherLongQuads, EdgeEndingAtAnInnerValenceTwoVertexIsNotSplit) {
    // The quad (x, u, v, w) with long sides u -> v and w -> x; v is an inner vertex of valence 2
    // shared with an L-shaped face around it, so u -> v stays whole while w -> x is split.
    TopoMesh m;
    auto vs = buildMesh(m, {{0, 1, 0}, {0, 0, 0}, {5, 0, 0}, {5, 1, 0}, {0, -1, 0}, {6, -1, 0}, {6, 1, 0}},
                        {{0, 1, 2, 3}, {3, 2, 1, 4, 5, 6}});
    TopoMeshVertex const u = vs[1], v = vs[2];
    ASSERT_FALSE(v->onBoundary());
    ASSERT_EQ(v->valence(), 2);
    tess::splitLongQuads(m);
    EXPECT_TRUE(soundMesh(m, false));
    EXPECT_TRUE(TopoMesh::findEdge(u, v));
    EXPECT_TRUE(vertexNear(m, Point(2.5, 1, 0)));
    EXPECT_FALSE(vertexNear(m, Point(2.5, 0, 0)));
}

// ---------------------------------------------------------------------------------------------
// Big faces

TEST(RemesherBigFaces, LevelsComeFromTheMeanRatioUnlessAnEdgeIsVeryShort) {
    struct Case {
        std::vector<Point> corners;
        int faces;
    };
    // Sides 7, 7, 7 against L = 1: level 3, 64 triangles. Mean 7 with a side of 0.2: level 0.
    double const h = std::sqrt(10.4 * 10.4 - 0.1 * 0.1);
    for (Case const& c : {Case{{{0, 0, 0}, {7, 0, 0}, {3.5, 7 * std::sqrt(3.0) / 2, 0}}, 64},
                          Case{{{0, 0, 0}, {0.2, 0, 0}, {0.1, h, 0}}, 1}}) {
        TopoMesh m;
        buildMesh(m, c.corners, {{0, 1, 2}});
        OriginRecords origins(m);
        tess::subdivideBigFaces(m, 1.0f, false, 0.5f);
        EXPECT_EQ(m.numFaces(), c.faces);
        EXPECT_TRUE(soundMesh(m));
        EXPECT_EQ(countVerticesWithoutOrigins(m), 0);
    }
}

TEST(RemesherBigFaces, SquareWithAllSidesSplitBecomesFourQuadsAroundItsCentre) {
    TopoMesh m;
    buildMesh(m, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 1, 2, 3}});
    OriginRecords origins(m);
    // Ratio 2: level 1. One round splits the four sides and cuts four quads of level 0 around the
    // centre, which are then triangulated.
    tess::subdivideBigFaces(m, 1.0f, false, 0.5f);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(m.numVertices(), 9);
    EXPECT_EQ(m.numFaces(), 8);
    TopoMeshVertex const centre = vertexNear(m, Point(1, 1, 0));
    ASSERT_TRUE(centre);
    EXPECT_FALSE(centre->onBoundary());
    EXPECT_GE(centre->valence(), 4);
    EXPECT_EQ(countVerticesWithoutOrigins(m), 0);
}

TEST(RemesherBigFaces, TriangleCutIntoATriangleAndAQuadCountsThree) {
    // A triangle of level 2 whose third side is a curve edge: two sides are split, five corners,
    // (m0, m1) cuts it into a triangle and a quad, both of level 1, and the round counts 3.
    TopoMesh m;
    auto vs = buildMesh(m, {{0, 0, 0}, {4, 0, 0}, {2, 3, 0}}, {{0, 1, 2}});
    for (TopoMeshEdge e : m.edges()) initializeEdgeMetadata(e);
    setEdgeCurveType(TopoMesh::findEdge(vs[2], vs[0]), 2);
    setFaceSubdLevel(m.firstFace(), 2);
    EXPECT_EQ(tess::subdivideBigFacesOnce(m), 3);
    EXPECT_EQ(m.numFaces(), 2);
    EXPECT_EQ(countFacesOfSize(m, 3), 1);
    EXPECT_EQ(countFacesOfSize(m, 4), 1);
    for (TopoMeshFace f : m.faces()) EXPECT_EQ(getFaceSubdLevel(f), 1);
}

TEST(RemesherBigFaces, InnerValenceTwoEndsAreNotSplit) {
    // Two pentagons sharing the path (0, 1) - v - (5, 1): v is an inner vertex of valence 2.
    TopoMesh m;
    auto vs = buildMesh(m, {{0, 0, 0}, {5, 0, 0}, {5, 1, 0}, {2.5, 1, 0}, {0, 1, 0}, {5, 2, 0}, {0, 2, 0}},
                        {{0, 1, 2, 3, 4}, {4, 3, 2, 5, 6}});
    TopoMeshVertex const v = vs[3];
    ASSERT_FALSE(v->onBoundary());
    ASSERT_EQ(v->valence(), 2);
    for (TopoMeshFace f : m.faces()) setFaceSubdLevel(f, 2);
    tess::subdivideBigFacesOnce(m);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_TRUE(TopoMesh::findEdge(v, vs[2]) || TopoMesh::findEdge(vs[2], v));
    EXPECT_TRUE(TopoMesh::findEdge(v, vs[4]) || TopoMesh::findEdge(vs[4], v));
    EXPECT_TRUE(vertexNear(m, Point(2.5, 0, 0)));
}

TEST(RemesherBigFaces, LengthThatIsNotAPositiveNumberSubdividesNothing) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    for (float L : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
        TopoMesh m;
        topofix::makeGrid(m, 3, 3, false);
        LogCapture log;
        tess::subdivideBigFaces(m, L, true, 0.5f);
        // One round triangulates the quads and ends.
        EXPECT_EQ(m.numVertices(), 16) << L;
        EXPECT_EQ(m.numFaces(), 18) << L;
        EXPECT_TRUE(soundMesh(m));
        EXPECT_TRUE(LogCapture::contains("is not a positive number")) << L;
        EXPECT_FALSE(LogCapture::contains("stopped after")) << L;
    }
}

TEST(RemesherBigFaces, QuadWhoseDiagonalsBothExistStaysAQuadAndIsLogged) {
    // A torus of 4 x 4 cells in which the quad of cell (0, 0) is kept and the two strips of three
    // cells next to it (its column and its row) are each cut by one of its diagonals, so both
    // diagonals exist elsewhere.
    std::vector<Point> points;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double const a = 2.0 * kPi * i / 4, b = 2.0 * kPi * j / 4;
            points.emplace_back((3.0 + std::cos(b)) * std::cos(a), (3.0 + std::cos(b)) * std::sin(a), std::sin(b));
        }
    auto v = [](int i, int j) { return (j % 4) * 4 + (i % 4); };
    std::vector<std::vector<int>> faces{{v(0, 0), v(1, 0), v(1, 1), v(0, 1)},
                                        {v(1, 1), v(1, 2), v(1, 3), v(1, 0), v(0, 0)},
                                        {v(0, 0), v(0, 3), v(0, 2), v(0, 1), v(1, 1)},
                                        {v(1, 0), v(2, 0), v(3, 0), v(0, 0), v(0, 1)},
                                        {v(0, 1), v(3, 1), v(2, 1), v(1, 1), v(1, 0)}};
    for (int j = 1; j < 4; ++j)
        for (int i = 1; i < 4; ++i) faces.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)});
    TopoMesh m;
    auto vs = buildMesh(m, points, faces);
    ASSERT_TRUE(soundMesh(m, false));
    ASSERT_EQ(countTwinless(m), 0);
    ASSERT_TRUE(TopoMesh::findEdge(vs[0], vs[5]) && TopoMesh::findEdge(vs[1], vs[4]));

    LogCapture log;
    tess::subdivideBigFaces(m, 1000.0f, false, 0.5f);
    EXPECT_EQ(LogCapture::count("triangulate quad fail!\n"), 1);
    EXPECT_TRUE(soundMesh(m, false));
    TopoMeshFace const quad = TopoMesh::findEdge(vs[0], vs[1])->face();
    EXPECT_EQ(quad->numVertices(), 4);
    EXPECT_TRUE(quad->adjacent(vs[5]) && quad->adjacent(vs[4]));
}
