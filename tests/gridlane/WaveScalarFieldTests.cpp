// The wave scalar field: boundary loops, transition rows, both solve variants and the wave laid
// along feature chains.

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "ElementAttributeSlots.h"
#include "LogCapture.h"
#include "Parameters.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "WaveFieldFixtures.h"
#include "WaveScalarField.h"

using namespace wavefix;

namespace {

// What the earlier field stages leave behind: a tangent cross at every vertex, wave lengths, the
// edge copies of both, and singularity indices (all zero unless the test sets some).
void prepareFields(TopoMesh& mesh, float waveLength) {
    seedCross(mesh, Vector(1, 0.3, 0.2), Vector(0, 1, 0));
    setWaveLengthsEverywhere(mesh, waveLength, waveLength);
    for (TopoMeshVertex v : mesh.vertices()) {
        setVertexSingularityIndex(v, 0.0f);
        setVertexCorner(v, false);
    }
    populateDirectionFieldToEdge(&mesh, 4);
    populateWaveLengthsToEdge(&mesh);
}

void prepareFlat(Grid& g, float waveLength) {
    setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    setWaveLengthsEverywhere(g.mesh, waveLength, waveLength);
    for (TopoMeshVertex v : g.mesh.vertices()) {
        setVertexSingularityIndex(v, 0.0f);
        setVertexCorner(v, false);
    }
    populateDirectionFieldToEdge(&g.mesh, 4);
    populateWaveLengthsToEdge(&g.mesh);
}

std::vector<float> waveValues(TopoMesh const& mesh) {
    std::vector<float> out;
    for (TopoMeshVertex v : mesh.vertices()) out.push_back(getVertexWaveValue(v));
    return out;
}

void expectFinite(TopoMesh const& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) {
        ASSERT_TRUE(std::isfinite(getVertexWaveValue(v)));
        ASSERT_TRUE(std::isfinite(getVertexTransitionResidual(v)));
    }
}

// Per vertex number, as the driver counts them before the feature variant runs.
vx::vector<int> featureEdgeCounts(TopoMesh& mesh) {
    vx::vector<int> counts;
    int index = 0;
    for (TopoMeshVertex v : mesh.vertices()) setVertexIndex(v, index++);
    for (TopoMeshVertex v : mesh.vertices()) {
        vx::vector<TopoMeshVertex> n;
        vx::vector<TopoMeshEdge> e;
        oneRing(v, n, e);
        int c = 0;
        for (TopoMeshEdge h : e)
            if (!h->twin() || getEdgeCurveType(h) > 1) ++c;
        counts.push_back(c > 0 ? c : -1);
    }
    return counts;
}

Gridlane::Parameters defaultParameters() {
    Gridlane::Parameters p;
    p.FixIllegalParameters();
    return p;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Boundary loops

TEST(WaveScalarField, BoundaryLoopListsEveryBoundaryVertexOnceAlongTheBoundaryHalfEdges) {
    Grid g(4, 3);
    vx::vector<TopoMeshVertex> loop;
    Gridlane::CollectBoundaryLoopVertices(g.at(2, 0), loop, TopoMeshVertex());
    ASSERT_EQ(loop.size(), 14u);
    EXPECT_EQ(loop.front(), g.at(2, 0));
    for (std::size_t i = 0; i < loop.size(); ++i) {
        TopoMeshEdge h = TopoMesh::findEdge(loop[i], loop[(i + 1) % loop.size()]);
        ASSERT_TRUE(h) << i;
        EXPECT_FALSE(h->twin()) << i;
    }
    // With a stop vertex the walk ends once it has appended it.
    vx::vector<TopoMeshVertex> part;
    Gridlane::CollectBoundaryLoopVertices(g.at(2, 0), part, loop[3]);
    ASSERT_EQ(part.size(), 4u);
    EXPECT_EQ(part.back(), loop[3]);
    // An interior vertex yields itself and whatever its first edges reach, never running forever.
    vx::vector<TopoMeshVertex> inner;
    Gridlane::CollectBoundaryLoopVertices(g.at(2, 1), inner, TopoMeshVertex());
    EXPECT_LE(inner.size(), static_cast<std::size_t>(g.mesh.numVertices()));
}

// ---------------------------------------------------------------------------------------------
// Transition rows

TEST(WaveScalarField, ArrangeTransitionRowBySignsAndMatch) {
    struct Case {
        int match;
        double a, b, c, d;
        double expected[4];
    } const cases[] = {
        {0, 1, 1, 1, 1, {1, -2, -3, 4}},
        {0, -1, 1, 1, 1, {1, -2, 3, -4}},
        {2, -1, -1, 1, 1, {1, 2, 3, 4}},
        {1, 1, 1, 1, 1, {1, -3, -2, 4}},
        {3, 1, -1, 1, 1, {1, 3, -2, -4}},
    };
    for (Case const& k : cases) {
        double row[5] = {0, 0, 0, 0, 9};
        arrangeTransitionRow(k.match, k.a, k.b, k.c, k.d, 1, 2, 3, 4, row);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(row[i], k.expected[i]) << "match " << k.match << " i " << i;
        EXPECT_EQ(row[4], 9.0);
    }
    double row[5] = {7, 7, 7, 7, 7};
    arrangeTransitionRow(5, 1, 1, 1, 1, 1, 2, 3, 4, row);
    for (double v : row) EXPECT_EQ(v, 7.0);
}

TEST(WaveScalarField, OneWaveLengthAlongTheEdgeFlipsTheSign) {
    Grid g(2, 2);
    prepareFlat(g, 1.0f); // the grid's edges are one unit long: one wave length
    TopoMeshEdge e = TopoMesh::findEdge(g.at(0, 1), g.at(1, 1));
    ASSERT_TRUE(e);
    vx::vector<bool> smooth(static_cast<std::size_t>(g.mesh.numVertices()), false);
    for (bool normalise : {false, true}) {
        double p[5], q[5];
        CalculateWaveTransitionVectorGeneral(e, p, q, smooth, false, normalise);
        for (double const* row : {p, q}) {
            EXPECT_NEAR(row[0], -1.0, 1e-12);
            for (int i = 1; i < 4; ++i) EXPECT_NEAR(row[i], 0.0, 1e-12);
            EXPECT_NEAR(row[4], -1.0, 1e-12);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Start values

namespace {
double rowValue(double const row[5], double const from[4], double to) {
    return row[0] * from[0] + row[1] * from[1] + row[2] * from[2] + row[3] * from[3] + row[4] * to;
}
void unknownsOf(double u, double v, double out[4]) {
    out[0] = std::cos(u) * std::cos(v);
    out[1] = std::cos(u) * std::sin(v);
    out[2] = std::sin(u) * std::cos(v);
    out[3] = std::sin(u) * std::sin(v);
}
} // namespace

// Phases carried across an edge satisfy both of its transition rows, whatever the cross match
// and the signs at either end (the sphere's crosses turn from vertex to vertex).
TEST(WaveScalarField, CarriedPhasesSatisfyBothTransitionRows) {
    IcoSphere sphere(1.0, 2);
    prepareFields(sphere.mesh, 0.37f);
    markFeatureVertices(&sphere.mesh);
    vx::vector<bool> smooth(static_cast<std::size_t>(sphere.mesh.numVertices()), false);
    std::set<int> matches;
    int edges = 0;
    for (TopoMeshEdge e : sphere.mesh.edges()) {
        double const u = 0.3 + 0.7 * (edges % 5), v = -1.1 + 0.9 * (edges % 7);
        double uOut = 0.0, vOut = 0.0;
        carryWavePhases(e, u, v, uOut, vOut);
        double p[5], q[5];
        CalculateWaveTransitionVectorGeneral(e, p, q, smooth, false, false);
        double xo[4], xt[4];
        unknownsOf(u, v, xo);
        unknownsOf(uOut, vOut, xt);
        ASSERT_NEAR(rowValue(p, xo, xt[0]), 0.0, 1e-12) << edges;
        ASSERT_NEAR(rowValue(q, xt, xo[0]), 0.0, 1e-12) << edges;
        matches.insert(getEdgeVertexDirectionMatch(e, 1));
        ++edges;
    }
    EXPECT_GE(matches.size(), 2u); // the rows were tried with more than one cross match
}

// On a flat grid with a constant cross the start values already are the wave: the product of two
// cosines advancing by half a period per wave length, a crest at the first ordinary vertex;
// feature vertices (the border) are not touched.
TEST(WaveScalarField, StartValuesFollowTheCrossFieldFromTheFirstVertex) {
    Grid g(12, 8, 0.1);
    prepareFlat(g, 0.4f);
    markFeatureVertices(&g.mesh);
    vx::vector<bool> smooth;
    markSmoothFeatureVertices(&g.mesh, smooth);
    WaveOffsetMap offsets;
    int const n = assignUnknownOffsets(&g.mesh, offsets, smooth);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    propagateWavePhases(&g.mesh, offsets, x.data());
    double const k = std::numbers::pi / 0.4; // the wave lengths are stored in single precision
    Point const origin = g.at(1, 1)->point(); // the first vertex off the border
    for (int j = 0; j <= g.ny; ++j)
        for (int i = 0; i <= g.nx; ++i) {
            TopoMeshVertex const v = g.at(i, j);
            double const dx = v->point().x - origin.x, dy = v->point().y - origin.y;
            double const first = x[static_cast<std::size_t>(offsets[v])];
            if (!isVertexVisited(v)) {
                EXPECT_NEAR(first, std::cos(k * dx) * std::cos(k * dy), 1e-6) << i << ", " << j;
            } else {
                // The border: feature vertices are left as they were.
                EXPECT_EQ(first, 0.0) << i << ", " << j;
            }
        }
}

// ---------------------------------------------------------------------------------------------
// The solve without features held fixed

TEST(WaveScalarField, ClosedMeshesGiveFiniteWaves) {
    IcoSphere sphere(1.0, 2);
    Torus torus(16, 8);
    for (TopoMesh* mesh : {&sphere.mesh, &torus.mesh}) {
        prepareFields(*mesh, 0.6f);
        Gridlane::Parameters p = defaultParameters();
        LogCapture log;
        ASSERT_TRUE(solveWaveScalarField(mesh, &p));
        EXPECT_EQ(LogCapture::count("weight17_18 "), 1);
        expectFinite(*mesh);
        // The wave oscillates: values of both signs.
        float lo = 0, hi = 0;
        for (float w : waveValues(*mesh)) {
            lo = std::min(lo, w);
            hi = std::max(hi, w);
        }
        EXPECT_LT(lo, 0.0f);
        EXPECT_GT(hi, 0.0f);
    }
}

// The ordering of the step matrices is found ahead, from the terms' pattern forecast by the
// mesh; a forecast that missed would be logged, and the solve would analyse its own pattern. Every
// form of term: ordinary vertices only, boundary vertices and corners, an interior curve.
TEST(WaveScalarField, TheAnalysisMadeAheadFitsTheTerms) {
    struct Case {
        char const* what;
        std::function<void(Grid&)> mark;
    };
    IcoSphere sphere(1.0, 2);
    prepareFields(sphere.mesh, 0.6f);
    Gridlane::Parameters p = defaultParameters();
    {
        LogCapture log;
        ASSERT_TRUE(solveWaveScalarField(&sphere.mesh, &p));
        EXPECT_FALSE(LogCapture::contains("The analysis made ahead does not fit")) << "closed sphere";
    }
    for (Case const& c : {Case{"boundary", [](Grid&) {}},
                          Case{"corners",
                               [](Grid& g) {
                                   for (TopoMeshVertex v : {g.at(0, 0), g.at(6, 0), g.at(0, 4), g.at(6, 4)})
                                       setVertexCorner(v, true);
                               }},
                          Case{"interior curve", [](Grid& g) {
                                   for (int i = 0; i < 6; ++i) markCurve(g.at(i, 2), g.at(i + 1, 2));
                                   setVertexCorner(g.at(3, 0), true);
                               }}}) {
        Grid g(6, 4);
        prepareFlat(g, 2.5f);
        c.mark(g);
        LogCapture log;
        ASSERT_TRUE(solveWaveScalarField(&g.mesh, &p)) << c.what << "\n" << LogCapture::text();
        EXPECT_FALSE(LogCapture::contains("The analysis made ahead does not fit")) << c.what;
        expectFinite(g.mesh);
    }
}

// The analysis started stages before the solve, from the mesh alone: the stages in between
// renumber the vertices and reuse the marks, which the forecast does not read, and the solve takes
// it and gives the wave it gives without it. A feature edge added after the start changes the
// pattern: the solve then makes its own analysis, with the same wave as without one.
TEST(WaveScalarField, TheAnalysisStartedEarlierIsTakenWhenThePatternStands) {
    struct Case {
        char const* what;
        std::function<void(Grid&)> mark;
        std::function<void(Grid&)> afterStart; // what changes between the start and the solve
        bool taken;
    };
    auto scrambleMarks = [](Grid& g) {
        int k = 0;
        for (TopoMeshVertex v : g.mesh.vertices()) {
            setVertexVisited(v, k % 3 == 0);
            setVertexIndex(v, 1000 - k++);
        }
        for (TopoMeshEdge e : g.mesh.edges()) setEdgeVisited(e, true);
    };
    auto corners = [](Grid& g) {
        for (TopoMeshVertex v : {g.at(0, 0), g.at(6, 0), g.at(0, 4), g.at(6, 4)}) setVertexCorner(v, true);
    };
    auto curve = [](Grid& g) {
        for (int i = 0; i < 6; ++i) markCurve(g.at(i, 2), g.at(i + 1, 2));
        setVertexCorner(g.at(3, 0), true);
    };
    for (Case const& c : {Case{"boundary, marks reused", [](Grid&) {}, scrambleMarks, true},
                          Case{"corners, marks reused", corners, scrambleMarks, true},
                          Case{"interior curve, marks reused", curve, scrambleMarks, true},
                          Case{"a curve added after the start", corners,
                               [](Grid& g) { markCurve(g.at(2, 1), g.at(3, 1)); }, false},
                          Case{"a corner added after the start", curve,
                               [](Grid& g) { setVertexCorner(g.at(5, 2), true); }, false}}) {
        Gridlane::Parameters p = defaultParameters();
        Grid plain(6, 4);
        prepareFlat(plain, 2.5f);
        c.mark(plain);
        c.afterStart(plain);
        ASSERT_TRUE(solveWaveScalarField(&plain.mesh, &p)) << c.what;

        Grid g(6, 4);
        prepareFlat(g, 2.5f);
        c.mark(g);
        WaveAnalysisAhead ahead;
        ahead.start(g.mesh);
        ASSERT_TRUE(ahead.holds());
        c.afterStart(g);
        {
            // What the solve asks for: taken only where the pattern stands; nothing held after.
            Grid q(6, 4);
            prepareFlat(q, 2.5f);
            c.mark(q);
            WaveAnalysisAhead probe;
            probe.start(q.mesh);
            c.afterStart(q);
            std::vector<int> rowStarts, columns;
            int const n = waveJacobianPattern(q.mesh, rowStarts, columns);
            EXPECT_EQ(bool(probe.take(n, rowStarts, columns)), c.taken) << c.what;
            EXPECT_FALSE(probe.holds()) << c.what;
        }
        LogCapture log;
        ASSERT_TRUE(solveWaveScalarField(&g.mesh, &p, {}, &ahead)) << c.what << "\n" << LogCapture::text();
        EXPECT_FALSE(ahead.holds()) << c.what;
        EXPECT_FALSE(LogCapture::contains("The analysis made ahead does not fit")) << c.what;
        EXPECT_EQ(waveValues(g.mesh), waveValues(plain.mesh)) << c.what;
    }
}

// A strip one cell high: every vertex lies on the boundary, so each diagonal is a non-feature edge
// between two feature vertices; the strip's last vertex in list order is a corner, so a diagonal
// ends at the corner that owns the very last unknown.
TEST(WaveScalarField, DiagonalToACornerUsesTheCornerForm) {
    Grid g(4, 1);
    prepareFlat(g, 2.5f);
    for (TopoMeshVertex c : {g.at(0, 0), g.at(4, 0), g.at(0, 1), g.at(4, 1)}) setVertexCorner(c, true);
    Gridlane::Parameters p = defaultParameters();
    LogCapture log;
    ASSERT_TRUE(solveWaveScalarField(&g.mesh, &p)) << LogCapture::text();
    expectFinite(g.mesh);
    // Corners are crests or troughs, seeded +2, -2, ... along the loop.
    for (TopoMeshVertex c : {g.at(0, 0), g.at(4, 0), g.at(0, 1), g.at(4, 1)})
        EXPECT_NEAR(std::fabs(getVertexWaveValue(c)), 2.0, 0.5);
}

// The mean weight finds every ring's lengths once; it is the mean of the vertices' own weights to
// the last bit, added in list order, on a closed mesh and on one with a boundary and uneven wave
// lengths.
TEST(WaveScalarField, TheMeanWeightIsTheMeanOfTheVerticesWeights) {
    Torus torus(64, 32); // enough vertices for the threads
    int const threads = omp_get_max_threads();
    omp_set_num_threads(3);
    prepareFields(torus.mesh, 0.6f);
    Grid g(7, 5, 0.3);
    prepareFlat(g, 1.1f);
    // Uneven wave lengths: every ratio differs.
    int k = 0;
    for (TopoMeshEdge e : g.mesh.edges()) {
        setEdgeWaveLengths(e, 0.9 + 0.01 * (k % 7), 1.3 - 0.02 * (k % 5));
        ++k;
    }
    for (TopoMesh* mesh : {&torus.mesh, &g.mesh}) {
        double sum = 0.0;
        for (TopoMeshVertex v : mesh->vertices()) sum += GetWight17_18(mesh, v);
        EXPECT_EQ(meanWeight17_18(mesh), sum / mesh->numVertices());
    }
    omp_set_num_threads(threads);
}

TEST(WaveScalarField, FailuresKeepThePreviousValues) {
    // A wave length that is not a number: the weight error is logged and nothing written.
    Torus torus(12, 8);
    prepareFields(torus.mesh, 0.8f);
    for (TopoMeshVertex v : torus.mesh.vertices()) setVertexWaveValue(v, 0.25f);
    TopoMeshEdge e = *torus.mesh.edges().begin();
    setEdgeWaveLengths(e, std::nan(""), std::nan(""));
    Gridlane::Parameters p = defaultParameters();
    {
        LogCapture log;
        EXPECT_FALSE(solveWaveScalarField(&torus.mesh, &p));
        EXPECT_TRUE(LogCapture::contains("Error: CalculateWaveEdgeRatio's result is invalid value!\n"));
    }
    for (float w : waveValues(torus.mesh)) EXPECT_EQ(w, 0.25f);
}

// ---------------------------------------------------------------------------------------------
// The wave laid along features

TEST(WaveScalarField, RandomStartValuesRepeatOnEveryPlatform) {
    WaveRandom r(1);
    EXPECT_EQ(r.next(), 16838);
    EXPECT_EQ(r.next(), 5758);
    EXPECT_EQ(r.next(), 10113);
    WaveRandom s(12345);
    for (int i = 0; i < 1000; ++i) {
        int const v = s.next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, WaveRandom::kMax);
    }
}

TEST(WaveScalarField, BoundaryLoopWithoutJunctionCarriesWholeHalfWaves) {
    Grid g(6, 6);
    prepareFlat(g, 2.0f);
    Gridlane::Parameters p = defaultParameters();
    vx::vector<int> counts = featureEdgeCounts(g.mesh);
    ASSERT_TRUE(initializeWaveOnFeatures(&g.mesh, &p, counts));
    // Every boundary vertex got a wave value on the unit circle with its sine.
    for (TopoMeshVertex v : g.mesh.vertices()) {
        if (!v->onBoundary()) continue;
        ASSERT_TRUE(isVertexVisited(v));
        float const c = getVertexWaveValue(v), s = getVertexWaveSine(v);
        EXPECT_NEAR(c * c + s * s, 1.0f, 1e-4f);
    }
    std::vector<float> const before = waveValues(g.mesh);
    ASSERT_TRUE(solveWaveScalarFieldWithFeatures(&g.mesh, &p));
    std::vector<float> const first = waveValues(g.mesh);
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_TRUE(std::isfinite(first[i]));
        ASSERT_LE(std::fabs(first[i]), 1.0f);
    }
    // Fixed vertices keep their values; a second run repeats the first exactly.
    std::size_t i = 0;
    for (TopoMeshVertex v : g.mesh.vertices()) {
        if (v->onBoundary()) {
            EXPECT_EQ(first[i], before[i]);
        }
        ++i;
    }
    counts = featureEdgeCounts(g.mesh);
    ASSERT_TRUE(initializeWaveOnFeatures(&g.mesh, &p, counts));
    ASSERT_TRUE(solveWaveScalarFieldWithFeatures(&g.mesh, &p));
    EXPECT_EQ(waveValues(g.mesh), first);
}

// A curve from the boundary to a dead end inside, and a curve type on a boundary half-edge (which
// has no twin): the chains are laid without following a missing twin.
TEST(WaveScalarField, CurveToADeadEndAndACurveTypeOnTheBoundary) {
    for (bool unrounded : {true, false}) {
        Grid g(6, 6);
        prepareFlat(g, 1.5f);
        markCurve(g.at(3, 0), g.at(3, 1));
        markCurve(g.at(3, 1), g.at(3, 2));
        markCurve(g.at(3, 2), g.at(3, 3));
        setEdgeCurveType(TopoMesh::findEdge(g.at(0, 0), g.at(1, 0)), 2);
        Gridlane::Parameters p = defaultParameters();
        p.unroundedCrossingChains = unrounded;
        vx::vector<int> counts = featureEdgeCounts(g.mesh);
        ASSERT_TRUE(initializeWaveOnFeatures(&g.mesh, &p, counts));
        for (TopoMeshVertex v : {g.at(3, 1), g.at(3, 2), g.at(3, 3)}) {
            EXPECT_TRUE(isVertexVisited(v));
            EXPECT_TRUE(std::isfinite(getVertexWaveValue(v)));
        }
        ASSERT_TRUE(solveWaveScalarFieldWithFeatures(&g.mesh, &p));
        for (float w : waveValues(g.mesh)) ASSERT_TRUE(std::isfinite(w));
    }
}

TEST(WaveScalarField, FeatureSolveOnClosedMeshesAndItsFailure) {
    Torus torus(16, 8);
    prepareFields(torus.mesh, 0.6f);
    Gridlane::Parameters p = defaultParameters();
    vx::vector<int> counts = featureEdgeCounts(torus.mesh);
    ASSERT_TRUE(initializeWaveOnFeatures(&torus.mesh, &p, counts));
    ASSERT_TRUE(solveWaveScalarFieldWithFeatures(&torus.mesh, &p));
    for (float w : waveValues(torus.mesh)) {
        ASSERT_TRUE(std::isfinite(w));
        ASSERT_LT(std::fabs(w), 1.0f);
    }

    // A fixed value that is not a number makes the solve fail: the free vertices keep their
    // previous values and the result is false.
    Grid g(5, 5);
    prepareFlat(g, 2.0f);
    counts = featureEdgeCounts(g.mesh);
    ASSERT_TRUE(initializeWaveOnFeatures(&g.mesh, &p, counts));
    for (TopoMeshVertex v : g.mesh.vertices()) {
        if (v->onBoundary())
            setVertexWaveSine(v, std::nanf(""));
        else
            setVertexWaveValue(v, 0.25f);
    }
    std::vector<float> const before = waveValues(g.mesh);
    {
        LogCapture log;
        EXPECT_FALSE(solveWaveScalarFieldWithFeatures(&g.mesh, &p));
    }
    std::vector<float> const after = waveValues(g.mesh);
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
}

TEST(WaveScalarField, SingularVerticesStartAtCrestsAndTroughs) {
    IcoSphere sphere(1.0, 2);
    prepareFields(sphere.mesh, 0.6f);
    auto it = sphere.mesh.vertices().begin();
    setVertexSingularityIndex(*it, 1.0f);
    ++it;
    setVertexSingularityIndex(*it, -1.0f);
    std::size_t const points = DiagnosticRecord::instance()->regionPoints.size();
    Gridlane::Parameters p = defaultParameters();
    LogCapture log;
    ASSERT_TRUE(solveWaveScalarField(&sphere.mesh, &p));
    EXPECT_EQ(DiagnosticRecord::instance()->regionPoints.size(), points + 2);
    expectFinite(sphere.mesh);
    // The mean weight line, with six decimals.
    std::string const& text = LogCapture::text();
    std::size_t const at = text.find("weight17_18 ");
    ASSERT_NE(at, std::string::npos);
    std::size_t const end = text.find('\n', at);
    std::string const number = text.substr(at + 12, end - at - 12);
    ASSERT_NE(number.find('.'), std::string::npos);
    EXPECT_EQ(number.size() - number.find('.') - 1, 6u) << number;
}
