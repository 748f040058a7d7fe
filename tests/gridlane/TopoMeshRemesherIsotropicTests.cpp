// The remeshing operations for triangle meshes: isotropic remeshing, face levels and their
// subdivision, the curvature and wave-length driven subdivision, slim triangles, and the
// tessellation record array.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "LogCapture.h"
#include "MeshUtilities.h"
#include "Tess/EdgeSubdivision.h"
#include "Tess/TopoMeshRemesher.h"
#include "TopoMeshRemesherTestMeshes.h"
#include "VertexOrigin.h"
#include "formwork/TopoTestMeshes.h"

using namespace remeshtest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Half-edge lengths, each edge once.
std::vector<double> edgeLengths(TopoMesh const& m) {
    std::vector<double> out;
    for (TopoMeshEdge e : m.edges())
        if (!e->twin() || e.serial() < e->twin().serial()) out.push_back(e->vector().length());
    return out;
}

int countVerticesWithoutOrigins(TopoMesh const& m) {
    int n = 0;
    for (TopoMeshVertex v : m.vertices())
        if (!getVertexOriginList(v) || getVertexOriginList(v)->empty()) ++n;
    return n;
}

// A triangle grid whose vertex (4, 4) sits `gap` away from (5, 4) on the segment between them:
// the one edge shorter than 1 in the grid.
topofix::Grid gridWithShortEdge(TopoMesh& m, double gap) {
    topofix::Grid g = topofix::makeGrid(m, 9, 9, true);
    m.setPoint(g.at(4, 4), Point(5.0 - gap, 4, 0));
    return g;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Isotropic remeshing

TEST(RemesherIsotropic, AllStepsOffLeaveTheMeshAlone) {
    TopoMesh m;
    topofix::makeGrid(m, 4, 4, true);
    std::string const before = snapshot(m);
    vx::vector<tess::NewVertex> added;
    tess::triangleIsotropicRemesh(m, 0.3f, false, true, 0, false, false, false, added);
    EXPECT_EQ(snapshot(m), before);
    EXPECT_TRUE(added.empty());
}

TEST(RemesherIsotropic, SplitsOnlyEdgesStrictlyLongerThanFourThirdsOfTheTarget) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 3, 3, true);
    OriginRecords origins(m);
    setEdgeCurveType(TopoMesh::findEdge(g.at(1, 1), g.at(2, 2)), 2);
    vx::vector<tess::NewVertex> added;
    // L = 0.75: the unit edges are exactly 4/3 L long and stay; the nine diagonals are split.
    tess::triangleIsotropicRemesh(m, 0.75f, true, true, 0, false, false, false, added);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(m.numVertices(), 16 + 9);
    EXPECT_EQ(m.numFaces(), 18 * 2);
    EXPECT_EQ(countTwinless(m), 12);
    EXPECT_EQ(countVerticesWithoutOrigins(m), 0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(vertexNear(m, Point(i + 0.5, j + 0.5, 0)));
    // Both pieces of the curve edge keep its curve type.
    TopoMeshVertex const mid = vertexNear(m, Point(1.5, 1.5, 0));
    EXPECT_EQ(getEdgeCurveType(TopoMesh::findEdge(g.at(1, 1), mid)), 2);
    EXPECT_EQ(getEdgeCurveType(TopoMesh::findEdge(mid, g.at(2, 2))), 2);
}

TEST(RemesherIsotropic, BoundaryEdgesAreSplitOnlyWhenAsked) {
    for (bool splitBoundary : {false, true}) {
        TopoMesh m;
        buildMesh(m, {{0, 0, 0}, {3, 0, 0}, {1.5, 2.6, 0}}, {{0, 1, 2}});
        vx::vector<tess::NewVertex> added;
        tess::triangleIsotropicRemesh(m, 1.0f, true, splitBoundary, 0, false, false, false, added);
        EXPECT_TRUE(soundMesh(m));
        EXPECT_EQ(m.numVertices(), splitBoundary ? 6 : 3);
    }
}

TEST(RemesherIsotropic, CollapsesOnlyEdgesStrictlyShorterThanTheLimit) {
    struct Case {
        double gap;
        double lMin;
        int collapses;
    };
    // An edge of exactly the limit stays, as does one below 1e-4.
    for (Case c : {Case{0.25, 0.25, 0}, Case{0.25, 0.2500001, 1}, Case{0.25, 0.2, 0}, Case{5e-5, 1.0, 0},
                   Case{2e-4, 1.0, 1}}) {
        TopoMesh m;
        gridWithShortEdge(m, c.gap);
        int const vertices = m.numVertices();
        EXPECT_EQ(tess::collapseShortEdges(m, c.lMin), c.collapses) << c.gap << " against " << c.lMin;
        EXPECT_EQ(m.numVertices(), vertices - c.collapses);
        EXPECT_TRUE(soundMesh(m));
    }
    // Through the remesher the limit is L / 2.
    for (float L : {0.5f, 0.52f}) {
        TopoMesh m;
        gridWithShortEdge(m, 0.25);
        vx::vector<tess::NewVertex> added;
        tess::triangleIsotropicRemesh(m, L, false, false, 0, true, false, false, added);
        EXPECT_EQ(m.numVertices(), L == 0.5f ? 100 : 99);
    }
}

TEST(RemesherIsotropic, CollapseWalkGoesOnPastTheRecordsTheCollapseRemoves) {
    // Two short edges; the half-edge after each in the list is the next one of its face, which the
    // collapse removes. Both collapse in one pass.
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 9, 9, true);
    m.setPoint(g.at(2, 2), Point(2.8, 2, 0));
    m.setPoint(g.at(6, 6), Point(6.8, 6, 0));
    for (auto [a, b] : {std::pair{g.at(2, 2), g.at(3, 2)}, std::pair{g.at(6, 6), g.at(7, 6)}})
        for (TopoMeshEdge h : {TopoMesh::findEdge(a, b), TopoMesh::findEdge(b, a)}) ASSERT_EQ(h->nextInList(), h->next());
    OriginRecords origins(m);
    EXPECT_EQ(tess::collapseShortEdges(m, 0.5), 2);
    EXPECT_EQ(m.numVertices(), 98);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(countTwinless(m), 36);
}

TEST(RemesherIsotropic, CollapseCarriesACurveThroughTheRemovedVertexOntoTheSurvivingEdge) {
    // The curve c -> a -> b with a = (4, 4) next to b = (5, 4) and c = (5, 5), the third corner of
    // the triangle of a -> b. Collapsing a into b leaves the curve on c - b.
    TopoMesh m;
    topofix::Grid g = gridWithShortEdge(m, 0.25);
    TopoMeshVertex const a = g.at(4, 4), b = g.at(5, 4), c = g.at(5, 5);
    ASSERT_EQ(TopoMesh::findEdge(a, b)->prev()->origin(), c);
    std::uint64_t const removed = a.serial();
    setEdgeCurveType(TopoMesh::findEdge(c, a), 3);
    setEdgeCurveType(TopoMesh::findEdge(a, b), 3);
    EXPECT_EQ(tess::collapseShortEdges(m, 0.5), 1);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_FALSE(topofix::hasVertexSerial(m, removed));
    TopoMeshEdge const cb = TopoMesh::findEdge(c, b);
    ASSERT_TRUE(cb);
    EXPECT_EQ(getEdgeCurveType(cb), 3);
    EXPECT_EQ(getEdgeCurveType(cb->twin()), 3);
}

TEST(RemesherIsotropic, CollapseLeavesCurveVerticesAlone) {
    // a carries a curve that does not run along the short edge: two curve half-edges, the edge
    // itself plain.
    TopoMesh m;
    topofix::Grid g = gridWithShortEdge(m, 0.25);
    setEdgeCurveType(TopoMesh::findEdge(g.at(4, 4), g.at(4, 5)), 2);
    setEdgeCurveType(TopoMesh::findEdge(g.at(4, 4), g.at(4, 3)), 2);
    EXPECT_EQ(tess::collapseShortEdges(m, 0.5), 0);
    // With one curve half-edge a is the end of a curve and stays where it is; the plain vertex b
    // is collapsed into it instead.
    setEdgeCurveType(TopoMesh::findEdge(g.at(4, 4), g.at(4, 3)), 0);
    std::uint64_t const b = g.at(5, 4).serial();
    Point const a = g.at(4, 4)->point();
    EXPECT_EQ(tess::collapseShortEdges(m, 0.5), 1);
    EXPECT_FALSE(topofix::hasVertexSerial(m, b));
    EXPECT_EQ(g.at(4, 4)->point(), a);
    EXPECT_TRUE(soundMesh(m));
}

TEST(RemesherIsotropic, ValenceSwapTurnsBackAnEdgeThatSpoiledFourValences) {
    for (bool curve : {false, true}) {
        TopoMesh m;
        topofix::Grid g = topofix::makeGrid(m, 6, 6, true);
        TopoMeshEdge const e = TopoMesh::findEdge(g.at(2, 2), g.at(3, 3));
        ASSERT_TRUE(m.swapEdge(e));
        if (curve) setEdgeCurveType(e, 1);
        EXPECT_EQ(e->origin()->valence(), 7);
        EXPECT_EQ(tess::swapForValence(m), curve ? 0 : 1);
        EXPECT_EQ(bool(TopoMesh::findEdge(g.at(2, 2), g.at(3, 3)) || TopoMesh::findEdge(g.at(3, 3), g.at(2, 2))),
                  !curve);
        EXPECT_TRUE(soundMesh(m));
    }
}

TEST(RemesherIsotropic, RelaxationStaysInTheTangentPlaneAndOnCurves) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 6, 6, true);
    // A plain vertex off its place, and a curve along the row y = 3 with a vertex moved along it
    // and off it.
    m.setPoint(g.at(2, 2), Point(2.3, 1.8, 0));
    for (int i = 3; i < 5; ++i) setEdgeCurveType(TopoMesh::findEdge(g.at(i, 3), g.at(i + 1, 3)), 2);
    m.setPoint(g.at(4, 3), Point(4.3, 3.1, 0));
    std::vector<Point> boundary;
    for (TopoMeshVertex v : m.vertices())
        if (v->onBoundary()) boundary.push_back(v->point());

    tess::isotropicRelax(m);
    for (TopoMeshVertex v : m.vertices()) EXPECT_EQ(v->point().z, 0.0);
    std::size_t i = 0;
    for (TopoMeshVertex v : m.vertices()) {
        if (v->onBoundary()) {
            EXPECT_EQ(v->point(), boundary[i++]);
        }
    }
    EXPECT_LT((g.at(2, 2)->point() - Point(2, 2, 0)).length(), 0.3);
    // The inner curve vertex keeps its distance from the line through its curve neighbours (3, 3)
    // and (5, 3), which end the curve and stay, and moves along it to their middle.
    EXPECT_NEAR(g.at(4, 3)->point().x, 4.0, 1e-12);
    EXPECT_NEAR(g.at(4, 3)->point().y, 3.1, 1e-12);
    EXPECT_EQ(g.at(3, 3)->point(), Point(3, 3, 0));
    EXPECT_EQ(g.at(5, 3)->point(), Point(5, 3, 0));
}

// ---------------------------------------------------------------------------------------------
// Face levels

TEST(RemesherLevels, LevelModeNeedsMoreThanOneLongEdgeForLevelOne) {
    struct Case {
        std::vector<Point> corners;
        int faces;
    };
    // All sides 2 L: level 1, four triangles. One side 2 L, the others short: level 0.
    for (Case const& c : {Case{{{0, 0, 0}, {2, 0, 0}, {1, std::sqrt(3.0), 0}}, 4},
                          Case{{{0, 0, 0}, {2, 0, 0}, {1, 0.663, 0}}, 1}}) {
        TopoMesh m;
        buildMesh(m, c.corners, {{0, 1, 2}});
        vx::vector<tess::NewVertex> added;
        tess::triangleIsotropicRemesh(m, 1.0f, true, true, 1, false, false, false, added);
        EXPECT_EQ(m.numFaces(), c.faces);
        EXPECT_EQ(static_cast<int>(added.size()), m.numVertices() - 3);
        EXPECT_TRUE(soundMesh(m));
    }
}

TEST(RemesherLevels, SmoothingRoundsTheMeanOfNeighbouringLevels) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 4, 4, true);
    for (TopoMeshFace f : m.faces()) setFaceSubdLevel(f, 0);
    TopoMeshFace const centre = TopoMesh::findEdge(g.at(2, 2), g.at(3, 2))->face();
    setFaceSubdLevel(centre, 3);
    tess::smoothFaceSubdLevels(m);
    // (3 + 0 + 0 + 0) / 4 + 0.5 rounds down to 1 for the face and each of its three neighbours.
    int ones = 0;
    for (TopoMeshFace f : m.faces()) {
        EXPECT_LE(getFaceSubdLevel(f), 1);
        ones += getFaceSubdLevel(f);
    }
    EXPECT_EQ(getFaceSubdLevel(centre), 1);
    EXPECT_EQ(ones, 4);
}

TEST(RemesherLevels, LevelTwoFaceBecomesFourLevelOneFacesThenSixteen) {
    TopoMesh m;
    topofix::Grid g = topofix::makeGrid(m, 4, 4, true);
    OriginRecords origins(m);
    for (TopoMeshFace f : m.faces()) setFaceSubdLevel(f, 0);
    // The lower triangle (1, 1) (2, 1) (2, 2).
    TopoMeshFace const face = TopoMesh::findEdge(g.at(1, 1), g.at(2, 1))->face();
    setFaceSubdLevel(face, 2);
    auto inside = [&](TopoMeshFace f) {
        Point const p = f->centroid();
        return p.y > 1.0 && p.x < 2.0 && p.y < p.x;
    };
    vx::vector<tess::NewVertex> added;
    EXPECT_EQ(tess::subdivideFacesByLevel(m, added), 2);
    EXPECT_TRUE(soundMesh(m));
    int pieces = 0;
    for (TopoMeshFace f : m.faces())
        if (inside(f)) ++pieces;
    EXPECT_EQ(pieces, 16);
    EXPECT_EQ(static_cast<int>(added.size()), m.numVertices() - 25);
    for (tess::NewVertex const& nv : added) {
        EXPECT_TRUE((nv.vertex->point() - vxLinear::lerp(nv.start->point(), nv.end->point(), 0.5)).length() < 1e-12);
        EXPECT_FALSE(nv.onFeature);
    }
    EXPECT_EQ(countVerticesWithoutOrigins(m), 0);
}

// ---------------------------------------------------------------------------------------------
// A generated mesh remeshed to a target length

TEST(RemesherIsotropic, RemeshedTorusIsATwinnedTriangleMeshNearTheTargetLength) {
    TopoMesh m;
    topotest::addTorus(m, 24, 8);
    topofix::twinAll(m);
    for (TopoMeshEdge e : m.edges()) initializeEdgeMetadata(e);
    float const L = 0.35f;
    vx::vector<tess::NewVertex> added;
    for (int pass = 0; pass < 6; ++pass) tess::triangleIsotropicRemesh(m, L, true, false, 0, true, true, true, added);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(countTwinless(m), 0);
    std::vector<double> lengths = edgeLengths(m);
    double mean = 0.0;
    int near = 0;
    for (double l : lengths) {
        mean += l;
        if (l > 0.5 * L && l < 1.5 * L) ++near;
    }
    mean /= static_cast<double>(lengths.size());
    EXPECT_NEAR(mean, L, 0.2 * L);
    EXPECT_GT(near, 0.9 * static_cast<double>(lengths.size()));
    // Euler characteristic of a torus.
    EXPECT_EQ(m.numVertices() - m.numEdges() / 2 + m.numFaces(), 0);
}

TEST(RemesherIsotropic, ReportsOfVerticesTheCollapseRemovedAreDropped) {
    // Level-mode splits next to a short edge leave pieces below L / 2, and the collapse removes
    // some of the vertices just reported.
    auto run = [](bool collapse, TopoMesh& m, vx::vector<tess::NewVertex>& added) {
        topofix::Grid g = topofix::makeGrid(m, 6, 6, true);
        for (int k = 1; k < 5; ++k) m.setPoint(g.at(k, 3), Point(k + 0.7, 3, 0));
        tess::triangleIsotropicRemesh(m, 0.55f, true, false, 1, collapse, false, false, added);
    };
    TopoMesh reference;
    vx::vector<tess::NewVertex> all;
    run(false, reference, all);
    TopoMesh m;
    vx::vector<tess::NewVertex> added;
    run(true, m, added);
    EXPECT_TRUE(soundMesh(m));
    std::set<void const*> live;
    for (TopoMeshVertex v : m.vertices()) live.insert(v.get());
    int newAlive = 0;
    for (TopoMeshVertex v : m.vertices())
        if (v.serial() > 49) ++newAlive;
    // Some reported vertices were collapsed; the others are all still reported.
    ASSERT_LT(newAlive, static_cast<int>(all.size()));
    EXPECT_EQ(static_cast<int>(added.size()), newAlive);
    for (tess::NewVertex const& r : added) {
        EXPECT_TRUE(live.count(r.vertex.get()) && live.count(r.end.get()) && live.count(r.start.get()));
        EXPECT_TRUE(std::isfinite(r.vertex->point().x));
    }
}

TEST(RemesherIsotropic, TargetLengthThatIsNotAPositiveNumberSplitsAndCollapsesNothing) {
    for (float L : {0.0f, -1.0f, kNaN, kInf}) {
        TopoMesh m;
        gridWithShortEdge(m, 0.25);
        std::string const before = snapshot(m);
        LogCapture log;
        vx::vector<tess::NewVertex> added;
        for (int splitMode : {0, 1}) tess::triangleIsotropicRemesh(m, L, true, true, splitMode, true, false, false, added);
        EXPECT_EQ(snapshot(m), before) << L;
        EXPECT_TRUE(LogCapture::contains("is not a positive number")) << L;
    }
}

// ---------------------------------------------------------------------------------------------
// Curvature

TEST(RemesherCurvature, SphereHasMaximumCurvatureNearOneOverItsRadius) {
    TopoMesh m;
    buildIcosphere(m, 3, 2.0);
    tess::computeCurvatureAttributes(m);
    for (TopoMeshVertex v : m.vertices()) {
        EXPECT_NEAR(tess::maxCurvature(v), 0.5, 0.05);
        vxLinear::Vector S;
        double A = 0.0;
        EXPECT_TRUE(tess::vertexMeanCurvatureNormal(v, S, A));
        EXPECT_EQ(v->data(4).asDouble(), A);
    }
}

TEST(RemesherCurvature, FlatRegionsAndTheBorderKeepLevelZero) {
    {
        // The computed curvature of a flat grid is zero inside (the border corners' angle defects
        // are no curvature of the surface, but the rule takes them as they are).
        TopoMesh m;
        topofix::makeGrid(m, 6, 6, true);
        tess::computeCurvatureAttributes(m);
        for (TopoMeshVertex v : m.vertices()) {
            if (!v->onBoundary()) {
                EXPECT_LT(tess::maxCurvature(v), 1e-5);
            }
        }
    }
    {
        // Zero curvature everywhere: nothing is subdivided.
        TopoMesh m;
        topofix::makeGrid(m, 6, 6, true);
        std::string const before = snapshot(m);
        vx::vector<float> curvature(49, 0.0f), copy(49, 0.0f);
        vx::vector<tess::NewVertex> added;
        tess::adaptiveTessHighCurvatureRegion(m, curvature, copy, false, 1.0f, added);
        EXPECT_EQ(snapshot(m), before);
        EXPECT_TRUE(added.empty());
    }
    {
        // High curvature everywhere: inner faces get level 2, faces at the border none of their
        // own (only the raise of level-2 neighbours to 1).
        TopoMesh m;
        topofix::makeGrid(m, 6, 6, true);
        vx::vector<float> high(49, 100.0f);
        tess::faceLevelsFromCurvature(m, high, 1.0f);
        for (TopoMeshFace f : m.faces()) {
            bool border = false;
            TopoMeshEdge h = f->edge();
            do {
                if (!h->twin() || h->origin()->onBoundary()) border = true;
                h = h->next();
            } while (h != f->edge());
            if (!border) {
                EXPECT_EQ(getFaceSubdLevel(f), 2);
            } else {
                EXPECT_LE(getFaceSubdLevel(f), 1);
            }
        }
    }
}

TEST(RemesherCurvature, ComputedCurvatureFillsBothArraysWithFiniteValues) {
    TopoMesh m;
    topofix::makeGrid(m, 4, 4, true);
    vx::vector<float> curvature, copy;
    vx::vector<tess::NewVertex> added;
    tess::adaptiveTessHighCurvatureRegion(m, curvature, copy, false, 1.0f, added);
    ASSERT_EQ(curvature.size(), 25u);
    EXPECT_EQ(curvature, copy);
    for (float k : curvature) {
        EXPECT_TRUE(std::isfinite(k));
        EXPECT_GE(k, 0.0f);
    }
    EXPECT_TRUE(soundMesh(m));
}

TEST(RemesherCurvature, CurvedSphereIsSubdividedOnceWhereEdgesAreLongAgainstTheCurvature) {
    TopoMesh m;
    buildIcosphere(m, 2, 2.0);
    OriginRecords origins(m);
    int const faces = m.numFaces();
    vx::vector<float> curvature, copy;
    vx::vector<tess::NewVertex> added;
    // Edges about 0.6 long, curvature 0.5: with ratio 2.5 the limit f = 2 pi / 16 / (0.5 * 2.5)
    // lies between half an edge and an edge: level 1 everywhere.
    tess::adaptiveTessHighCurvatureRegion(m, curvature, copy, false, 2.5f, added);
    EXPECT_EQ(curvature.size(), 162u);
    EXPECT_EQ(m.numFaces(), 4 * faces);
    EXPECT_EQ(static_cast<int>(added.size()), m.numVertices() - 162);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(countTwinless(m), 0);
    EXPECT_EQ(countVerticesWithoutOrigins(m), 0);
}

TEST(RemesherCurvature, RatioThatIsNotAPositiveNumberSubdividesNothing) {
    for (float ratio : {0.0f, -2.0f, kNaN, kInf}) {
        TopoMesh m;
        buildIcosphere(m, 1, 2.0);
        std::string const before = snapshot(m);
        vx::vector<float> curvature, copy;
        vx::vector<tess::NewVertex> added;
        LogCapture log;
        tess::adaptiveTessHighCurvatureRegion(m, curvature, copy, false, ratio, added);
        EXPECT_EQ(snapshot(m), before) << ratio;
        EXPECT_TRUE(LogCapture::contains("is not a positive number")) << ratio;
    }
}

TEST(RemesherCurvature, ShortCurvatureArraysCountTheMissingValuesAsZero) {
    TopoMesh m;
    buildIcosphere(m, 1, 2.0);
    vx::vector<float> curvature(5, 100.0f), copy(5, 100.0f);
    vx::vector<tess::NewVertex> added;
    LogCapture log;
    tess::adaptiveTessHighCurvatureRegion(m, curvature, copy, false, 1.0f, added);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_TRUE(LogCapture::contains("5 curvature values for 42 vertices"));
}

// ---------------------------------------------------------------------------------------------
// Wave lengths

namespace {

// The triangle (0, 0) (1, 0) (0, 1) with the directions along x and y and both wave lengths w.
TopoMeshFace waveTriangle(TopoMesh& m, float w) {
    buildMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    for (TopoMeshVertex v : m.vertices()) {
        setVertexDirectionVectors(v, Vector(1, 0, 0), Vector(0, 1, 0));
        setVertexKmaxWaveLength(v, w);
        setVertexKminWaveLength(v, w);
        setVertexKmaxWaveLengthUpperBound(v, 2 * w);
        setVertexKminWaveLengthUpperBound(v, 2 * w);
    }
    return m.firstFace();
}

} // namespace

TEST(RemesherWave, FaceLevelDoublesTheSmallestRatioUpToThree) {
    struct Case {
        float wave;
        bool upperBounds;
        int level;
        char const* log;
    };
    Case const cases[] = {
        {3.0f, false, 0, "Adaptive tesselation target triangle count: 1\n"},
        {2.9f, false, 1, "Adaptive tesselation target triangle count: 4\n"},
        {1.0f, false, 2, "Adaptive tesselation target triangle count: 16\n"},
        {1.0f, true, 1, "Adaptive tesselation target triangle count: 4\n"},
        {0.3f, false, 3, "Adaptive tesselation target triangle count: 64\n"},
        {0.0f, false, 0, "Adaptive tesselation target triangle count: 1\n"},
        {-1.0f, false, 0, "Adaptive tesselation target triangle count: 1\n"},
        {kNaN, false, 0, "Adaptive tesselation target triangle count: 1\n"},
        {kInf, false, 0, "Adaptive tesselation target triangle count: 1\n"},
    };
    for (Case const& c : cases) {
        TopoMesh m;
        TopoMeshFace const f = waveTriangle(m, c.wave);
        LogCapture log;
        tess::faceLevelsFromWaveInfo(m, c.upperBounds);
        EXPECT_EQ(getFaceSubdLevel(f), c.level) << c.wave;
        EXPECT_TRUE(LogCapture::contains(c.log)) << c.wave << ": " << LogCapture::text();
        // 0.3 would want a fourth doubling; the level stops at three and says so.
        EXPECT_EQ(LogCapture::contains("would need more than 3 levels"), c.wave == 0.3f) << c.wave;
        EXPECT_EQ(LogCapture::contains("without a positive wave length"), !(c.wave > 0.0f && c.wave < kInf)) << c.wave;
    }
}

TEST(RemesherWave, SubdividesAndReportsEveryNewVertex) {
    TopoMesh m;
    waveTriangle(m, 1.0f);
    OriginRecords origins(m);
    vx::vector<tess::NewVertex> added;
    tess::adaptiveTessForWaveLength(m, false, 0.5f, false, added);
    EXPECT_EQ(m.numFaces(), 16);
    EXPECT_EQ(static_cast<int>(added.size()), m.numVertices() - 3);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(countVerticesWithoutOrigins(m), 0);
}

TEST(RemesherWave, AListThatIsNotEmptyOnEntryRaisesTheMissingVerticesError) {
    TopoMesh m;
    waveTriangle(m, 1.0f);
    vx::vector<tess::NewVertex> added(1);
    LogCapture log;
    GridlaneError* error = nullptr;
    try {
        tess::adaptiveTessForWaveLength(m, false, 0.5f, false, added);
    } catch (GridlaneError* e) {
        error = e;
    }
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "Some vertices are not collected in adaptiveTessForWaveLength!\n");
    EXPECT_STREQ(error->function, "tess::adaptiveTessForWaveLength");
    EXPECT_NE(std::strstr(error->file, "TopoMeshRemesher"), nullptr);
    EXPECT_GT(error->line, 0);
    delete error;
    EXPECT_TRUE(LogCapture::contains("Some vertices are not collected in adaptiveTessForWaveLength!\n"));
    // The subdivision itself took place.
    EXPECT_EQ(m.numFaces(), 16);
}

// ---------------------------------------------------------------------------------------------
// Slim triangles

namespace {

// A triangle with the given corner angles (degrees) at corners 0, 1, 2, corner 0 at the origin.
void triangleWithAngles(TopoMesh& m, double a0, double a1) {
    double const r0 = a0 * kPi / 180.0, r1 = a1 * kPi / 180.0;
    double const side = 10.0;
    // Corner 1 at (side, 0); corner 2 where the rays from both meet.
    double const t = side * std::sin(r1) / std::sin(r0 + r1);
    buildMesh(m, {{0, 0, 0}, {side, 0, 0}, {t * std::cos(r0), t * std::sin(r0), 0}}, {{0, 1, 2}});
}

} // namespace

TEST(RemesherSlim, OneSharpCornerIsCutOffAtTheMiddlesOfItsSides) {
    TopoMesh m;
    triangleWithAngles(m, 5.0, 87.5);
    TopoMeshVertex const sharp = m.firstVertex();
    Point const p1 = sharp->nextInList()->point(), p2 = sharp->nextInList()->nextInList()->point();
    OriginRecords origins(m);
    tess::reduceBunchOfSlimTriangles(m, false, 0.5f);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(m.numVertices(), 5);
    EXPECT_EQ(m.numFaces(), 3);
    TopoMeshVertex const m1 = vertexNear(m, vxLinear::lerp(sharp->point(), p1, 0.5));
    TopoMeshVertex const m2 = vertexNear(m, vxLinear::lerp(sharp->point(), p2, 0.5));
    ASSERT_TRUE(m1 && m2);
    EXPECT_TRUE(isVertexCorner(m1) && isVertexCorner(m2));
    // The corner triangle (sharp, m1, m2).
    EXPECT_TRUE(TopoMesh::findEdge(m1, m2) || TopoMesh::findEdge(m2, m1));
    TopoMeshFace const corner = sharp->edge()->face();
    EXPECT_EQ(corner->numVertices(), 3);
    EXPECT_TRUE(corner->adjacent(m1) && corner->adjacent(m2));
    EXPECT_EQ(countVerticesWithoutOrigins(m), 0);
}

TEST(RemesherSlim, ACornerOfExactlyFifteenDegreesIsNotSharp) {
    // Corners of 1, 15 and 164 degrees: only the 1 degree corner is sharp, so only its two sides
    // are split; a sharp 15 degree corner would have all three split.
    TopoMesh m;
    triangleWithAngles(m, 1.0, 15.0);
    ASSERT_TRUE(isSlimTriangle(m.firstFace()));
    tess::reduceBunchOfSlimTriangles(m, false, 0.5f);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(m.numVertices(), 5);
}

TEST(RemesherSlim, TriangleWithoutASingleSharpCornerIsSplitOnAllSides) {
    // A flat sliver (angles 2, 2, 176): two sharp corners, so all three sides are split and the
    // face is cut into four.
    TopoMesh m;
    triangleWithAngles(m, 2.0, 2.0);
    tess::reduceBunchOfSlimTriangles(m, false, 0.5f);
    EXPECT_TRUE(soundMesh(m));
    EXPECT_EQ(m.numVertices(), 6);
    EXPECT_EQ(m.numFaces(), 4);
}

// ---------------------------------------------------------------------------------------------

TEST(RemesherRecords, TessellationRecordArrayIsOneProcessWideArray) {
    static_assert(sizeof(FTessInfo) == 80);
    vx::vector<FTessInfo>& records = getArrFTessInfo();
    EXPECT_EQ(&records, &getArrFTessInfo());
    EXPECT_TRUE(records.empty());
    FTessInfo r{};
    r.bytes[79] = 7;
    records.push_back(r);
    EXPECT_EQ(getArrFTessInfo().back().bytes[79], 7);
    records.clear();
}
