// The tessellation stages: the value and level rules of the wave-length modes, the quad grid
// triangulation, phases 3 and 4 (also through the engine's driver, on the bundled mesh and on a
// mixed input), and the adaptive passes over a given field.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Cancel.h"
#include "Driver.h"
#include "ElementAttributeSlots.h"
#include "FeatureCuttingFixtures.h"
#include "FrontEndFixtures.h"
#include "GridlaneError.h"
#include "Interface.h"
#include "InterfaceImp.h"
#include "LogCapture.h"
#include "Parameters.h"
#include "Tesselate.h"
#include "VertexOrigin.h"
#include "platform/TopoMeshFixtures.h"

namespace {

using topofix::meshOk;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

Vector direction(double degrees) { return Vector(std::cos(degrees * kDeg), std::sin(degrees * kDeg), 0.0); }
// The result lies between -180 and 180, which is why expected angles below zero are written as -5
// and not 355.
double degreesOf(Vector const& v) { return std::atan2(v.y, v.x) / kDeg; }

// An empty mesh passes, so tests that depend on faces being there check the count as well.
bool allTriangles(TopoMesh const& m) {
    for (TopoMeshFace f : m.faces())
        if (f->numVertices() != 3) return false;
    return true;
}

// Every half-edge without a twin lies on the boundary: no half-edge runs the other way between
// its ends.
::testing::AssertionResult twinned(TopoMesh const& m) {
    for (TopoMeshEdge e : m.edges())
        if (!e->twin() && TopoMesh::findEdge(e->destination(), e->origin()))
            return ::testing::AssertionFailure() << "an untwinned half-edge has a partner";
    return meshOk(m);
}

// Catches a thrown error record and keeps it.
template <class F> std::unique_ptr<GridlaneError> caught(F&& f) {
    try {
        f();
    } catch (GridlaneError* e) {
        return std::unique_ptr<GridlaneError>(e);
    }
    return nullptr;
}

// A flat field on every vertex: kmax along x, kmin along y, both wave lengths w.
void giveFlatField(TopoMesh& m, float w) {
    for (TopoMeshVertex v : m.vertices()) {
        setVertexDirectionVectors(v, Vector(1, 0, 0), Vector(0, 1, 0));
        setVertexKmaxWaveLength(v, w);
        setVertexKminWaveLength(v, w);
        setVertexKmaxWaveLengthUpperBound(v, w);
        setVertexKminWaveLengthUpperBound(v, w);
    }
}

// The bundled mesh, or a mixed mesh, handed to an engine.
bool setObjInput(Gridlane::Interface& engine, std::string const& path) {
    // A mesh without positions is taken as a failed read and reported as false, so the caller
    // stops instead of running the engine on nothing.
    cuttest::PolyMesh const m = cuttest::readObj(path);
    if (m.positions.empty()) return false;
    cuttest::feed(engine, m);
    return true;
}

// A wavy nx by ny grid in which every third cell is two triangles and the others are quads.
void setMixedInput(Gridlane::Interface& engine, int nx, int ny) {
    // Vertices per row, one more than the cells, so the vertex at (i, j) has index j * w + i.
    int const w = nx + 1;
    engine.setNumVertices(w * (ny + 1));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            engine.setVertexPosition(j * w + i, float(i), float(j), float(0.3 * std::sin(0.7 * i) * std::cos(0.5 * j)));
    // The face count is announced before any face is set, so this rule must match the one in the
    // loop below, where j * nx + i is the same cell number. For 9 by 7 there are 63 cells, 21 of
    // them split: 42 triangles and 42 quads, 84 faces.
    int count = 0;
    for (int c = 0; c < nx * ny; ++c) count += c % 3 == 0 ? 2 : 1;
    engine.setNumFaces(count);
    int f = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // The corners go round the cell in one direction. The two triangles share the diagonal
            // from a to c and keep that direction, so their half-edges along it run opposite ways.
            int const a = j * w + i, b = a + 1, c = a + w + 1, d = a + w;
            if ((j * nx + i) % 3 == 0) {
                engine.setTriangleCorners(f++, a, b, c);
                engine.setTriangleCorners(f++, a, c, d);
            } else {
                engine.setQuadCorners(f++, a, b, c, d);
            }
        }
}

// Runs phases 1 to 4. Without this build's feature cutting the first phase is stood in for by a
// stage that leaves the mesh alone.
void runToPhase4(Gridlane::Interface& engine) {
    InterfaceImp& imp = frontend_test::imp(engine);
    // An empty hook tests as false. The generic lambda takes arguments of any type and number, so
    // it does not depend on the hook's signature.
    if (!imp.hooks.cutFeatureCurves) imp.hooks.cutFeatureCurves = [](auto&&...) {};
    ASSERT_TRUE(engine.process(static_cast<Gridlane::Interface::Phase>(4))) << LogCapture::text();
    ASSERT_EQ(engine.currentPhase(), 4);
}

} // namespace

// =============================================================================================
// Value rules

TEST(TessWaveRules, ValuesFollowThePlaceOnTheEdge) {
    struct Case {
        char const* name;
        Point a, b, v;
        float kmax, kmin;
    };
    // a carries (2, 4), b carries (6, 8).
    Case const cases[] = {
        {"midpoint", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, 4.0f, 6.0f},
        {"at b", {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, 6.0f, 8.0f},
        {"a quarter from b", {0, 0, 0}, {2, 0, 0}, {1.5, 0, 0}, 5.0f, 7.0f},
        {"beyond a", {0, 0, 0}, {2, 0, 0}, {-1, 0, 0}, 2.0f, 4.0f},
        {"ends coincide", {1, 1, 1}, {1, 1, 1}, {5, 5, 5}, 4.0f, 6.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh m;
        TopoMeshVertex const a = m.allocVertex(c.a), b = m.allocVertex(c.b), v = m.allocVertex(c.v);
        setVertexKmaxWaveLength(a, 2.0f);
        setVertexKminWaveLength(a, 4.0f);
        setVertexKmaxWaveLength(b, 6.0f);
        setVertexKminWaveLength(b, 8.0f);
        // The bounds are ten times the wave lengths, so the same table serves both functions, and
        // reading the wrong attribute would be off by a factor of ten.
        setVertexKmaxWaveLengthUpperBound(a, 20.0f);
        setVertexKminWaveLengthUpperBound(a, 40.0f);
        setVertexKmaxWaveLengthUpperBound(b, 60.0f);
        setVertexKminWaveLengthUpperBound(b, 80.0f);
        calculateWaveLengths(v, a, b);
        EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(v), c.kmax);
        EXPECT_FLOAT_EQ(getVertexKminWaveLength(v), c.kmin);
        calculateWaveLengthUpperBounds(v, a, b);
        EXPECT_FLOAT_EQ(getVertexKmaxWaveLengthUpperBound(v), 10.0f * c.kmax);
        EXPECT_FLOAT_EQ(getVertexKminWaveLengthUpperBound(v), 10.0f * c.kmin);
    }
}

TEST(TessWaveRules, AMissingWaveLengthIsAnError) {
    TopoMesh m;
    TopoMeshVertex const a = m.allocVertex(Point(0, 0, 0)), b = m.allocVertex(Point(1, 0, 0)),
                         v = m.allocVertex(Point(0.5, 0, 0));
    // One NaN is placed at b for the wave lengths and one at a for the bounds, so a check that
    // looked at just one end would miss one of the two.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    setVertexKminWaveLength(b, nan);
    setVertexKmaxWaveLengthUpperBound(a, nan);
    {
        // The capture covers the first call, which must both log the message and throw a record
        // carrying the same text.
        LogCapture log;
        auto const error = caught([&] { calculateWaveLengths(v, a, b); });
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->message, "Invalid wave length!\n");
        EXPECT_STREQ(error->function, "calculateWaveLengths");
        EXPECT_STREQ(error->file, "Tesselate.cpp");
        EXPECT_EQ(LogCapture::text(), "Invalid wave length!\n");
    }
    auto const error = caught([&] { calculateWaveLengthUpperBounds(v, a, b); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->function, "calculateWaveLengthUpperBounds");
}

TEST(TessWaveRules, EdgeLevelsFromWaveLengths) {
    struct Case {
        float w; // both wave lengths (or bounds) at both ends, along an edge of length 1
        int level;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The expected levels fit the logarithm to base 2 of 3 / w, rounded up and held between 0 and
    // 3. For w = 2.9 that is 0.05, so 1; for 1.0 it is 1.58, so 2; for 0.3 it is 3.32, so 4 before
    // the cap. At exactly 3.0 the logarithm is 0 and nothing is split.
    Case const cases[] = {
        {3.0f, 0}, {6.0f, 0}, {2.9f, 1}, {1.0f, 2}, {0.3f, 3} /* capped, not 4 */,
        {0.0f, 0}, {-1.0f, 0}, {nan, 0}, // no usable wave length: no split
    };
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 1, 1, true);
    // The edge runs along kmax; its tiny extent along kmin (raised to 1e-12) makes that quotient
    // huge, so kmax alone decides.
    TopoMeshEdge const e = TopoMesh::findEdge(g.at(0, 0), g.at(1, 0));
    for (Case const& c : cases) {
        giveFlatField(m, c.w);
        calculateEdgeSubdLevelByWaveInfo(e, 0);
        EXPECT_EQ(getEdgeSubdLevel(e), c.level) << "w = " << c.w;
        // Type 1 reads the upper bounds.
        giveFlatField(m, 100.0f);
        // The wave lengths are 100 by now and would give level 0, so a level above zero can come
        // just from the bounds set here.
        for (TopoMeshVertex v : m.vertices()) {
            setVertexKmaxWaveLengthUpperBound(v, c.w);
            setVertexKminWaveLengthUpperBound(v, c.w);
        }
        calculateEdgeSubdLevelByWaveInfo(e, 1);
        EXPECT_EQ(getEdgeSubdLevel(e), c.level) << "bound = " << c.w;
    }

    // Any other type is refused before the edge is touched, with nothing logged.
    LogCapture log;
    // Level 7 lies above the cap of 3, so no calculation could produce it, and finding it again
    // proves that the edge was left alone.
    setEdgeSubdLevel(e, 7);
    auto const error = caught([&] { calculateEdgeSubdLevelByWaveInfo(e, 2); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "Wrong type!\n");
    EXPECT_STREQ(error->function, "calculateEdgeSubdLevelByWaveInfo");
    EXPECT_EQ(getEdgeSubdLevel(e), 7);
    EXPECT_TRUE(LogCapture::text().empty());
}

TEST(TessWaveRules, AnEdgeWithoutNormalGetsLevelZero) {
    TopoMesh m;
    // The three corners lie on one line, so the face has no area and no normal.
    TopoMeshFace const f =
        m.allocTriangle(m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)), m.allocVertex(Point(2, 0, 0)));
    giveFlatField(m, 0.1f);
    // On an edge of length 1 a wave length of 0.1 would otherwise ask for the highest level. The
    // stale 5 shows that zero is really written, not just left over.
    setEdgeSubdLevel(f->edge(), 5);
    calculateEdgeSubdLevelByWaveInfo(f->edge(), 0);
    EXPECT_EQ(getEdgeSubdLevel(f->edge()), 0);
}

TEST(TessWaveRules, CrossDirectionsMeetHalfWayModuloAQuarterTurn) {
    struct Case {
        double a, b, expected; // degrees
    };
    // The difference is reduced modulo 90 to its smallest turn, and half of it is added to the
    // first angle. From 30 to 110 is 80, or -10, so the result is 30 - 5 = 25. At 45 both turns
    // are equally large, and the negative one is expected.
    Case const cases[] = {
        {0, 80, -5}, // 80 degrees apart is -10 modulo 90
        {0, 10, 5},
        {0, 100, 5},
        {30, 110, 25},
        {0, 45, -22.5},
    };
    Normal const N(0, 0, 1);
    for (Case const& c : cases) {
        // Directions off the plane are projected into it first.
        Normal const A(direction(c.a) + Vector(0, 0, 0.7));
        Normal const B(direction(c.b));
        Normal const r = interpolateCrossDirection(A, B, N, 4);
        EXPECT_NEAR(degreesOf(Vector(r)), c.expected, 1e-9) << c.a << " to " << c.b;
        EXPECT_NEAR(Vector(r).length(), 1.0, 1e-12);
    }
}

TEST(TessWaveRules, DirectionsOfANewVertex) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 2, 1, true);
    TopoMeshVertex const a = g.at(0, 0), v = g.at(1, 0), b = g.at(2, 0);
    // The crosses at the ends are 80 degrees apart, the first case of the table above. The new
    // kmin must be turned by the same -5 degrees, from 90 to 85, so the two directions stay at
    // right angles.
    setVertexDirectionVectors(a, direction(0), direction(90));
    setVertexDirectionVectors(b, direction(80), direction(170));
    calculateDirVectors(v, a, b, false, 4);
    Vector kmax, kmin;
    getVertexDirectionVectors(v, kmax, kmin);
    EXPECT_NEAR(degreesOf(kmax), -5.0, 1e-9);
    EXPECT_NEAR(degreesOf(kmin), 85.0, 1e-9);

    // On a feature the cross follows the edge.
    calculateDirVectors(v, a, b, true, 4);
    getVertexDirectionVectors(v, kmax, kmin);
    // The edge runs along x. Absolute values are compared because either sense of the direction is
    // acceptable.
    EXPECT_NEAR(std::fabs(kmax.x), 1.0, 1e-9);
    EXPECT_NEAR(kmin.x, 0.0, 1e-9);
    EXPECT_NEAR(kmin.length(), 1.0, 1e-9);

    // A vertex without faces takes its normal from a's cross; with none there it is an error.
    TopoMeshVertex const lone = m.allocVertex(Point(1, 5, 0));
    calculateDirVectors(lone, a, b, false, 4);
    getVertexDirectionVectors(lone, kmax, kmin);
    EXPECT_NEAR(degreesOf(kmax), -5.0, 1e-9);
    // With kmin zero the two directions at a no longer span a plane, so no normal can be derived
    // from them, and the vertex has no faces to supply one.
    setVertexDirectionVectors(a, direction(0), Vector(0, 0, 0));
    LogCapture log;
    auto const error = caught([&] { calculateDirVectors(lone, a, b, false, 4); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "Invalid vertex normal!\n");
    EXPECT_STREQ(error->function, "calculateDirVectors");
    EXPECT_TRUE(LogCapture::contains("Invalid vertex normal!\n"));
}

// =============================================================================================
// Triangulation (phase 4)

namespace {
// An nx by ny grid of quads whose loops start at a corner that turns with the cell.
topofix::Grid makeTurnedQuadGrid(TopoMesh& m, int nx, int ny) {
    topofix::Grid g{nx, ny, {}};
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) g.v.push_back(m.allocVertex(Point(i, j, 0)));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            TopoMeshVertex const c[4] = {g.at(i, j), g.at(i + 1, j), g.at(i + 1, j + 1), g.at(i, j + 1)};
            // The shift is cyclic, so the corners keep their order round the cell and just the
            // start moves. Cell (1, 1) has r = 3 and starts at its upper left corner.
            int const r = (i + 2 * j) % 4;
            m.allocQuad(c[r], c[(r + 1) % 4], c[(r + 2) % 4], c[(r + 3) % 4]);
        }
    // Twins are linked once all faces exist, since a half-edge can be paired only when both
    // neighbours are there.
    topofix::twinAll(m);
    return g;
}
} // namespace

TEST(TessQuadGrid, EntriesRunParallelAcrossTheGrid) {
    TopoMesh m;
    makeTurnedQuadGrid(m, 4, 4);
    int regular = 0;
    TopoMeshFace seed;
    for (TopoMeshFace f : m.faces()) {
        // The index is set to -1, meaning unlabelled, so the check for 0 or more below proves that
        // labelQuadGrid reached the face.
        setQuadEntryIndex(f, -1);
        if (isRegularQuad(f)) {
            ++regular;
            if (!seed) seed = f;
        }
    }
    EXPECT_EQ(regular, 4); // the inner 2 by 2 cells
    // Labelling starts from one regular quad and has to spread over all 16 cells, including those
    // on the border that are not regular themselves.
    labelQuadGrid(seed);
    Vector const along = seed->edge()->vector();
    for (TopoMeshFace f : m.faces()) {
        int const k = getQuadEntryIndex(f);
        ASSERT_GE(k, 0);
        // The label counts steps along the loop from the face's first half-edge. Cell sides have
        // length 1, so a dot product of 1 means the same direction as the seed's first edge; a
        // side running the other way would give -1 and fail.
        TopoMeshEdge h = f->edge();
        for (int i = 0; i < k; ++i) h = h->next();
        EXPECT_NEAR(vxLinear::dot(h->vector(), along), 1.0, 1e-12);
    }
}

TEST(TessQuadGrid, GridsWithoutARegularQuadAreLeftToThePolygonTriangulation) {
    TopoMesh m;
    // Two by two cells have a single inner vertex, so there is no seed and the call has to leave
    // the four quads and their labels as they are.
    makeTurnedQuadGrid(m, 2, 2); // no quad with four inner corners
    triangulateQuadGrid(m);
    EXPECT_EQ(m.numFaces(), 4);
    for (TopoMeshFace f : m.faces()) EXPECT_EQ(getQuadEntryIndex(f), -1);

    TopoMesh n;
    makeTurnedQuadGrid(n, 4, 4);
    triangulateQuadGrid(n);
    // Each of the 16 quads becomes two triangles, and the labels are back at -1 once the work is
    // done.
    EXPECT_EQ(n.numFaces(), 32);
    EXPECT_TRUE(allTriangles(n));
    for (TopoMeshFace f : n.faces()) EXPECT_EQ(getQuadEntryIndex(f), -1);
    EXPECT_TRUE(meshOk(n));
}

TEST(TessTriangulate, EveryFaceBecomesATriangle) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 4, 4, false);
    // A pentagon and a hexagon among the quads, triangles at a corner.
    TopoMeshEdge const e = TopoMesh::findEdge(g.at(1, 1), g.at(2, 1));
    m.subdivideEdge(e, Point(1.5, 1, 0));
    TopoMeshEdge const f = TopoMesh::findEdge(g.at(3, 3), g.at(3, 2));
    m.subdivideEdge(f, Point(3, 2.6, 0));
    m.subdivideEdge(f, Point(3, 2.8, 0));
    // The flag is cleared on the edges that exist already, so any swappable edge found afterwards
    // was made by the triangulation.
    for (TopoMeshEdge h : m.edges()) setEdgeSwappable(h, false);
    Triangulate(&m);
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(twinned(m));
    int swappable = 0;
    for (TopoMeshEdge h : m.edges()) swappable += isEdgeSwappable(h) ? 1 : 0;
    EXPECT_GT(swappable, 0); // the new edges
    Triangulate(nullptr);    // nothing to do
}

// =============================================================================================
// Phase 3

TEST(TessTesselate, GuidelineAndLogLines) {
    struct Case {
        float ratio, faceSize;
        char const* guideline;
    };
    // The guideline is the larger of ratio times the size argument and half the face size. The
    // size is 4.0 here, so the ratio gives 0.4: a face size of 1.0 raises that to 0.5, while 0.6
    // would give 0.3 and changes nothing.
    Case const cases[] = {
        {0.1f, 0.0f, "tessellation edge length guideline 0.400000\n"},
        {0.1f, 1.0f, "tessellation edge length guideline 0.500000\n"}, // half the face size is larger
        {0.1f, 0.6f, "tessellation edge length guideline 0.400000\n"},
    };
    for (Case const& c : cases) {
        LogCapture log;
        TopoMesh m;
        topofix::makeGrid(m, 2, 2, false);
        Gridlane::Parameters p;
        p.edgeLengthRatio = c.ratio;
        p.faceSize = c.faceSize;
        p.relax = false;
        tesselate(&m, 4.0f, &p);
        EXPECT_TRUE(LogCapture::contains(c.guideline)) << LogCapture::text();
        char faceSizeLine[64];
        std::snprintf(faceSizeLine, sizeof faceSizeLine, "face size input from user: %f\n", double(c.faceSize));
        EXPECT_TRUE(LogCapture::contains(faceSizeLine));
        // The count is read after the call, so the logged number must be that of the finished
        // mesh, not one from an earlier stage.
        char resultLine[64];
        std::snprintf(resultLine, sizeof resultLine, "##Tesselate result face count = %d\n", m.numFaces());
        EXPECT_TRUE(LogCapture::contains(resultLine));
        EXPECT_TRUE(allTriangles(m));
        EXPECT_TRUE(meshOk(m));
    }
}

TEST(TessTesselate, GuidelinesThatAreNotPositiveLengthsSplitNothing) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    // The host's ratio reaches the stage unclamped when it is not a number.
    for (float ratio : {0.0f, -1.0f, nan, inf}) {
        for (bool splitLongEdges : {true, false}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << (splitLongEdges ? ", long edges" : ", big faces"));
            LogCapture log;
            TopoMesh m;
            topofix::makeGrid(m, 3, 3, true);
            Gridlane::Parameters p;
            p.edgeLengthRatio = ratio;
            // With a face size of zero, half of it cannot lift the guideline to a usable length.
            p.faceSize = 0.0f;
            p.splitLongEdges = splitLongEdges;
            tesselate(&m, 3.0f, &p);
            // The text is checked for the zero ratio alone, because how NaN and infinity are
            // printed depends on the C library.
            if (ratio == 0.0f) {
                EXPECT_TRUE(LogCapture::contains("tessellation edge length guideline 0.000000\n"));
            }
            // These are the starting numbers: 4 * 4 vertices, and 3 * 3 cells of two triangles
            // each.
            EXPECT_EQ(m.numVertices(), 16);
            EXPECT_EQ(m.numFaces(), 18);
            EXPECT_TRUE(meshOk(m));
        }
    }
}

TEST(TessTesselate, BigFacesOrLongEdgesBothRefine) {
    for (bool splitLongEdges : {true, false}) {
        TopoMesh m;
        topofix::makeGrid(m, 2, 2, false);
        Gridlane::Parameters p;
        p.edgeLengthRatio = 0.1f;
        p.splitLongEdges = splitLongEdges;
        p.relax = true;
        tesselate(&m, 3.0f, &p); // guideline 0.3
        // The grid starts with 9 vertices and unit edges. At a guideline of 0.3 either way of
        // splitting must give more than four times as many, which a single timid round would not
        // reach.
        EXPECT_GT(m.numVertices(), 4 * 9) << splitLongEdges;
        EXPECT_TRUE(meshOk(m));
    }
}

TEST(TessTesselate, ACancelRequestStopsTheRounds) {
    for (bool splitLongEdges : {true, false}) {
        TopoMesh m;
        topofix::makeGrid(m, 2, 2, false);
        int const before = m.numVertices();
        Gridlane::Parameters p;
        p.edgeLengthRatio = 0.1f;
        p.splitLongEdges = splitLongEdges;
        // The request is made before the call, so the first check inside must already see it. It
        // is not tied to this mesh, so it is cleared straight after, before the checks; otherwise
        // it could stop later runs too.
        requestCancel();
        tesselate(&m, 3.0f, &p);
        clearCancelRequest();
        // No round ran, and what is left is a sound mesh.
        EXPECT_EQ(m.numVertices(), before) << splitLongEdges;
        EXPECT_TRUE(meshOk(m));
    }
}

TEST(TessTesselate, LongQuadsAreSplitFirstWhenAsked) {
    for (bool splitLongQuads : {true, false}) {
        TopoMesh m;
        // A 1 by 5 rectangle whose loop starts on a short side.
        m.allocQuad(m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)), m.allocVertex(Point(1, 5, 0)),
                    m.allocVertex(Point(0, 5, 0)));
        Gridlane::Parameters p;
        p.splitLongQuads = splitLongQuads;
        // The guideline becomes 100, far beyond the long side of 5, so extra vertices can come
        // just from the quad split. That cut puts one vertex on each long side: 4 + 2 = 6.
        p.edgeLengthRatio = 100.0f; // no length splits
        tesselate(&m, 1.0f, &p);
        EXPECT_EQ(m.numVertices(), splitLongQuads ? 6 : 4);
        EXPECT_TRUE(allTriangles(m));
    }
}

// =============================================================================================
// Phases 1 to 4 through the driver

TEST(TessPipeline, PhasesThreeAndFourAreInstalled) {
    StageHooks const hooks = builtInStageHooks();
    EXPECT_TRUE(hooks.tesselate);
    EXPECT_TRUE(hooks.triangulate);
}

TEST(TessPipeline, TheBundledMeshBecomesATwinnedTriangleMeshWithOrigins) {
    LogCapture log;
    Gridlane::Interface engine;
    ASSERT_TRUE(setObjInput(engine, std::string(TEST_DATA_DIR) + "/bunny.obj"));
    Gridlane::Parameters p;
    p.edgeLengthRatio = 0.02f;
    // Parameters are handed over before the phases run, as phase 3 takes its edge length ratio
    // from them.
    engine.setParameters(p);
    runToPhase4(engine);
    TopoMesh const& m = *frontend_test::imp(engine).mesh;
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(twinned(m));
    EXPECT_GT(m.numFaces(), 3674);
    for (TopoMeshVertex v : m.vertices()) {
        // Vertices inserted by the tessellation need an origin as much as the input ones. The list
        // is tested for null first, then for being empty.
        VertexOriginList const* list = getVertexOriginList(v);
        ASSERT_TRUE(list && !list->empty());
    }
    EXPECT_TRUE(LogCapture::contains("## Tessellation cost: "));
    EXPECT_TRUE(LogCapture::contains("## Triangulate cost: "));
    EXPECT_FALSE(LogCapture::contains("Still has OriginMultiEdge"));
    // The engine's public count has to agree with the mesh it holds after the last phase.
    EXPECT_EQ(engine.getNumFaces(), m.numFaces());
}

TEST(TessPipeline, AMixedInputBecomesATwinnedTriangleMesh) {
    for (bool tessellate : {true, false}) {
        LogCapture log;
        Gridlane::Interface engine;
        setMixedInput(engine, 9, 7);
        Gridlane::Parameters p;
        p.tessellate = tessellate;
        p.edgeLengthRatio = 0.05f;
        engine.setParameters(p);
        runToPhase4(engine);
        TopoMesh const& m = *frontend_test::imp(engine).mesh;
        EXPECT_TRUE(allTriangles(m)) << tessellate;
        EXPECT_TRUE(twinned(m));
        // With tessellation off the faces are cut along new edges without new vertices, so the (9
        // + 1) * (7 + 1) = 80 input vertices must remain.
        if (!tessellate) {
            EXPECT_EQ(m.numVertices(), 80);
        }
    }
}

// =============================================================================================
// The adaptive passes over a given field

TEST(TessAdaptive, NewVerticesTakeTheFieldOfTheirEdges) {
    LogCapture log;
    TopoMesh m;
    topofix::makeGrid(m, 3, 3, true);
    giveFlatField(m, 1.2f); // unit edges along the field: two halvings
    Gridlane::Parameters p;
    adaptiveTesselate(&m, 0.0f, &p);
    EXPECT_GT(m.numVertices(), 16);
    // Each pass logs one such line, so this puts an upper limit on the number of passes.
    EXPECT_LE(LogCapture::count("In tess subdivision level"), 4);
    EXPECT_TRUE(allTriangles(m));
    EXPECT_TRUE(meshOk(m));
    for (TopoMeshVertex v : m.vertices()) {
        // Between equal values interpolation gives the same value again, so a uniform field must
        // come through the refinement unchanged on old and new vertices.
        EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(v), 1.2f);
        EXPECT_FLOAT_EQ(getVertexKminWaveLength(v), 1.2f);
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        // A cross of the plane: kmax along x or y.
        EXPECT_NEAR(std::fabs(kmax.x) + std::fabs(kmax.y), 1.0, 1e-9);
        EXPECT_NEAR(kmax.z, 0.0, 1e-12);
    }
    for (TopoMeshEdge e : m.edges()) {
        double a = 0, b = 0;
        // The values on the edges must agree with those on the vertices, also for edges created by
        // the splits. The tolerance allows for 1.2 being stored as a float.
        getEdgeWaveLengths(e, a, b);
        EXPECT_NEAR(a, 1.2, 1e-6);
        EXPECT_NEAR(b, 1.2, 1e-6);
    }
}

TEST(TessAdaptive, RefinementMarksTheNewVerticesAndTheirEdgeEnds) {
    TopoMesh m;
    topofix::Grid const g = topofix::makeGrid(m, 3, 3, true);
    giveFlatField(m, 100.0f);
    // Only the edge from (1, 1) to (2, 1) asks for splits (its neighbours follow part of the way).
    for (TopoMeshVertex v : {g.at(1, 1), g.at(2, 1)}) {
        // Just the bounds are lowered; the wave lengths stay at 100 and would not ask for any
        // split.
        setVertexKmaxWaveLengthUpperBound(v, 0.5f);
        setVertexKminWaveLengthUpperBound(v, 0.5f);
    }
    Gridlane::Parameters p;
    refineByWaveLengthUpperBounds(&m, 5.0f, &p);
    EXPECT_GT(m.numVertices(), 16);
    // The end of a split edge gets marked too, while the far corner, which the refinement does not
    // reach, must stay unmarked.
    EXPECT_TRUE(isVertexVisited(g.at(1, 1)));
    EXPECT_FALSE(isVertexVisited(g.at(3, 3)));
    for (TopoMeshVertex v : m.vertices()) {
        // Serial numbers grow as vertices are allocated and (3, 3) is taken as the last one of the
        // grid, so a larger serial means that the refinement inserted the vertex.
        bool const inserted = v.serial() > g.at(3, 3).serial();
        if (inserted) {
            EXPECT_TRUE(isVertexVisited(v));
            // An interpolated bound must lie between the smallest and the largest value given to
            // the grid, 0.5 and 100.
            EXPECT_GE(getVertexKmaxWaveLengthUpperBound(v), 0.5f);
            EXPECT_LE(getVertexKmaxWaveLengthUpperBound(v), 100.0f);
        }
    }
    EXPECT_TRUE(meshOk(m));
}
