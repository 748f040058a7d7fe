// The curl-energy stage: edge numbering, the rows of its least-squares system, the solve, the
// clamp by the vertices' upper bounds and its failure handling.

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "CrossFieldCurl.h"
#include "CurlEnergy.h"
#include "Driver.h"
#include "ElementAttributeSlots.h"
#include "LogCapture.h"
#include "Parameters.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "WaveFieldFixtures.h"
#include "WaveLengthField.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Vector;

namespace {

Gridlane::Parameters defaults() {
    Gridlane::Parameters p;
    return p;
}

void setEdgeCrossEverywhere(TopoMesh& mesh, Vector const& kmax, Vector const& kmin) {
    for (TopoMeshEdge e : mesh.edges()) setEdgeDirections(e, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
}
void setEdgeWaveLengthsEverywhere(TopoMesh& mesh, double kmax, double kmin) {
    for (TopoMeshEdge e : mesh.edges()) setEdgeWaveLengths(e, kmax, kmin);
}

// A flat grid whose vertices and edges all carry the axis cross and the given wave lengths, with
// generous upper bounds: every row of the curl system holds exactly for these values.
struct UniformGrid : wavefix::Grid {
    UniformGrid(int n, double kmax, double kmin) : wavefix::Grid(n, n, 1.0) {
        wavefix::setCrossEverywhere(mesh, Vector(1, 0, 0), Vector(0, 1, 0));
        setEdgeCrossEverywhere(mesh, Vector(1, 0, 0), Vector(0, 1, 0));
        wavefix::setWaveLengthsEverywhere(mesh, static_cast<float>(kmax), static_cast<float>(kmin));
        setEdgeWaveLengthsEverywhere(mesh, kmax, kmin);
        wavefix::setBoundsEverywhere(mesh, 10.0f, 10.0f);
    }
};

int countEdges(TopoMesh& mesh, int* boundary = nullptr) {
    std::set<vxGeom::TopoMeshEdgeRecord const*> seen;
    int n = 0, b = 0;
    for (TopoMeshEdge e : mesh.edges()) {
        if (seen.count(e.get()) != 0) continue;
        seen.insert(e.get());
        if (e->twin()) seen.insert(e->twin().get());
        else ++b;
        ++n;
    }
    if (boundary) *boundary = b;
    return n;
}

int rowLength(CurlEnergySystem const& s, int row) { return s.rowStarts[row + 1] - s.rowStarts[row]; }

} // namespace

TEST(CurlEnergyNumbering, EveryEdgeGetsOneLabelOnBothHalves) {
    wavefix::Grid g(3, 2);
    for (TopoMeshEdge e : g.mesh.edges()) setEdgeLabel(e, 77); // stale labels are replaced
    int const m = numberEdges(&g.mesh);
    EXPECT_EQ(m, countEdges(g.mesh));
    std::set<int> labels;
    for (TopoMeshEdge e : g.mesh.edges()) {
        int const L = getEdgeLabel(e);
        EXPECT_GE(L, 0);
        EXPECT_LT(L, m);
        if (e->twin()) {
            EXPECT_EQ(getEdgeLabel(e->twin()), L);
        }
        labels.insert(L);
    }
    EXPECT_EQ(static_cast<int>(labels.size()), m);
}

TEST(CurlEnergySystemRows, RowCountsAndSmoothnessRowShapes) {
    UniformGrid g(3, 0.4, 0.2);
    int boundary = 0;
    int const m = countEdges(g.mesh, &boundary);
    int const faces = 18;
    Gridlane::Parameters p = defaults();

    CurlEnergySystem with, without;
    buildCurlEnergySystem(&g.mesh, 5.0, &p, with);
    p.curlEdgeTerms = false;
    buildCurlEnergySystem(&g.mesh, 5.0, &p, without);

    EXPECT_EQ(with.numVariables, 2 * m);
    // Ratio m, data 2m, smoothness 2m, curl 2 per face (every face here can be analysed).
    EXPECT_EQ(with.numRows(), m + 2 * m + 2 * m + 2 * faces);
    EXPECT_EQ(without.numRows(), with.numRows() - m);
    EXPECT_EQ(static_cast<int>(with.rowStarts.size()), with.numRows() + 1);
    EXPECT_EQ(with.rowStarts.back(), static_cast<int>(with.values.size()));

    int three = 0, five = 0;
    for (int row = 2 * m; row < 4 * m; ++row) { // the smoothness rows of the run without ratio rows
        int const n = rowLength(without, row);
        EXPECT_TRUE(n == 3 || n == 5) << row;
        (n == 3 ? three : five)++;
        EXPECT_DOUBLE_EQ(without.values[without.rowStarts[row]], 5.0);
        double sum = 0.0;
        for (int k = without.rowStarts[row] + 1; k < without.rowStarts[row + 1]; ++k) sum += without.values[k];
        EXPECT_NEAR(sum, -5.0, 1e-9) << row; // the neighbours' weights sum to one
        EXPECT_EQ(without.rhs[row], 0.0);
    }
    EXPECT_EQ(three, 2 * boundary);
    EXPECT_EQ(five, 2 * (m - boundary));
}

TEST(CurlEnergySystemRows, FaceWeightFollowsTheCurlWeight) {
    // Faces whose crosses are not unit get four equalisation rows with coefficients +w and -w.
    struct Case {
        float curlWeight;
        double expected; // with a diagonal of 100
    };
    Case const cases[] = {{0.0f, 2.0}, {1.0f, 20.0}, {0.5f, 11.0}, {3.0f, 20.0}, {-1.0f, 2.0}};
    for (Case const& c : cases) {
        UniformGrid g(2, 0.4, 0.2);
        setEdgeCrossEverywhere(g.mesh, Vector(0, 0, 0), Vector(0, 0, 0));
        Gridlane::Parameters p = defaults();
        p.curlWeight = c.curlWeight;
        CurlEnergySystem s;
        buildCurlEnergySystem(&g.mesh, 100.0, &p, s);
        int const m = countEdges(g.mesh);
        ASSERT_EQ(s.numRows(), 5 * m + 4 * 8);
        int const last = s.numRows() - 1;
        ASSERT_EQ(rowLength(s, last), 2);
        EXPECT_DOUBLE_EQ(s.values[s.rowStarts[last]], c.expected) << c.curlWeight;
        EXPECT_DOUBLE_EQ(s.values[s.rowStarts[last] + 1], -c.expected) << c.curlWeight;
    }
}

TEST(CurlEnergySystemRows, TheSameRowsOnAnyThreadCountAsAppendedFaceByFace) {
    // Large enough for the threaded assembly (20,000 edges and more), with a varied cross and wave
    // lengths, and a band of faces whose crosses are not unit (four equalisation rows each) among
    // those that get two curl rows.
    wavefix::Grid g(90, 90, 0.5);
    double const pi = std::acos(-1.0);
    for (TopoMeshEdge e : g.mesh.edges()) {
        vxLinear::Point const& a = e->origin()->point();
        double const angle = 0.3 * std::sin(0.2 * a.x) + 0.2 * std::cos(0.15 * a.y) + (a.x > 20.0 ? pi / 2 : 0.0);
        double const scale = (a.y >= 10.0 && a.y < 12.0) ? 0.0 : 1.0;
        setEdgeDirections(e, scale * std::cos(angle), scale * std::sin(angle), 0.0, -scale * std::sin(angle),
                          scale * std::cos(angle), 0.0);
        setEdgeWaveLengths(e, 0.3 + 0.01 * a.x, 0.2 + 0.005 * a.y);
    }
    Gridlane::Parameters p = defaults();
    int const threadsBefore = omp_get_max_threads();
    omp_set_num_threads(1);
    CurlEnergySystem one;
    buildCurlEnergySystem(&g.mesh, 40.0, &p, one);
    omp_set_num_threads(4);
    CurlEnergySystem four;
    buildCurlEnergySystem(&g.mesh, 40.0, &p, four);
    omp_set_num_threads(threadsBefore);
    EXPECT_EQ(one.rowStarts, four.rowStarts);
    EXPECT_EQ(one.columns, four.columns);
    EXPECT_EQ(one.values, four.values);
    EXPECT_EQ(one.rhs, four.rhs);

    // The curl rows come last, face by face in list order, as addFaceCurlRows appends them.
    int const m = countEdges(g.mesh);
    ASSERT_GE(m, 20000);
    CurlEnergySystem faces;
    faces.rowStarts.assign(1, one.rowStarts[std::size_t(5 * m)]);
    faces.columns.assign(one.columns.begin(), one.columns.begin() + one.rowStarts[std::size_t(5 * m)]);
    faces.values.assign(one.values.begin(), one.values.begin() + one.rowStarts[std::size_t(5 * m)]);
    int failed = 0;
    double const w = 40.0 / 50.0 + 0.5 * (40.0 / 5.0 - 40.0 / 50.0);
    for (TopoMeshFace f : g.mesh.faces()) {
        CurlFaceRows const rows = curlFaceRows(f, w);
        failed += rows.rows == 4 ? 1 : 0;
        EXPECT_TRUE(rows.rows == 2 || rows.rows == 4);
        addFaceCurlRows(f, w, faces);
    }
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, g.mesh.numFaces());
    ASSERT_EQ(one.numRows(), 5 * m + faces.numRows());
    for (int r = 0; r < faces.numRows(); ++r) {
        int const row = 5 * m + r;
        EXPECT_EQ(one.rhs[std::size_t(row)], faces.rhs[std::size_t(r)]) << r;
        ASSERT_EQ(one.rowStarts[std::size_t(row) + 1], faces.rowStarts[std::size_t(r) + 1]) << r;
    }
    EXPECT_EQ(one.columns, faces.columns);
    EXPECT_EQ(one.values, faces.values);
}

TEST(MinimizeCurlEnergy, ConsistentWaveLengthsAreKept) {
    UniformGrid g(4, 0.3, 0.2);
    Gridlane::Parameters p = defaults();
    LogCapture log;
    ASSERT_TRUE(minimizeCurlEnergy(&g.mesh, wavefix::diagonalOf(g.mesh), &p));
    for (TopoMeshEdge e : g.mesh.edges()) {
        double kmax, kmin;
        getEdgeWaveLengths(e, kmax, kmin);
        EXPECT_NEAR(kmax, 0.3, 1e-6);
        EXPECT_NEAR(kmin, 0.2, 1e-6);
        EXPECT_EQ(kmax, static_cast<double>(static_cast<float>(kmax))); // stored in single precision
    }
    for (TopoMeshVertex v : g.mesh.vertices()) {
        EXPECT_NEAR(getVertexKmaxWaveLength(v), 0.3f, 1e-6f);
        EXPECT_NEAR(getVertexKminWaveLength(v), 0.2f, 1e-6f);
    }
    EXPECT_TRUE(LogCapture::contains("miu = ( "));
    EXPECT_TRUE(LogCapture::contains("average face size = "));
    EXPECT_TRUE(LogCapture::contains("curl vertex count 25\n"));
    for (TopoMeshEdge e : g.mesh.edges()) EXPECT_TRUE(isEdgeVisited(e));
}

TEST(MinimizeCurlEnergy, EdgeWaveLengthsNeverExceedTheUpperBounds) {
    UniformGrid g(4, 0.3, 0.2);
    wavefix::setBoundsEverywhere(g.mesh, 0.25f, 0.1f);
    Gridlane::Parameters p = defaults();
    LogCapture log;
    ASSERT_TRUE(minimizeCurlEnergy(&g.mesh, wavefix::diagonalOf(g.mesh), &p));
    for (TopoMeshEdge e : g.mesh.edges()) {
        double kmax, kmin;
        getEdgeWaveLengths(e, kmax, kmin);
        EXPECT_LE(kmax, static_cast<double>(0.25f)); // the bounds are floats
        EXPECT_LE(kmin, static_cast<double>(0.1f));
    }
}

TEST(MinimizeCurlEnergy, CurvedSurfacesGiveFinitePositiveBoundedValues) {
    wavefix::IcoSphere sphere(1.0, 2);
    wavefix::Torus torus(24, 12);
    for (TopoMesh* mesh : {&sphere.mesh, &torus.mesh}) {
        wavefix::seedCross(*mesh, Vector(1, 0, 0), Vector(0, 1, 0));
        wavefix::setWaveLengthsEverywhere(*mesh, 0.3f, 0.2f);
        wavefix::setBoundsEverywhere(*mesh, 0.5f, 0.5f);
        populateDirectionFieldToEdge(mesh, 4);
        populateWaveLengthsToEdge(mesh);
        Gridlane::Parameters p = defaults();
        LogCapture log;
        ASSERT_TRUE(minimizeCurlEnergy(mesh, wavefix::diagonalOf(*mesh), &p));
        for (TopoMeshEdge e : mesh->edges()) {
            double kmax, kmin;
            getEdgeWaveLengths(e, kmax, kmin);
            EXPECT_TRUE(std::isfinite(kmax) && kmax > 0.0 && kmax <= 0.5) << kmax;
            EXPECT_TRUE(std::isfinite(kmin) && kmin > 0.0 && kmin <= 0.5) << kmin;
        }
        for (TopoMeshVertex v : mesh->vertices()) {
            EXPECT_GT(getVertexKmaxWaveLength(v), 0.0f);
            EXPECT_LE(getVertexKmaxWaveLength(v), 0.5f);
        }
    }
}

TEST(MinimizeCurlEnergy, UnusableSolutionKeepsEveryValueAndReportsFalse) {
    // A wave length that is not a number poisons the solution: nothing may be written.
    UniformGrid g(3, 0.3, 0.2);
    TopoMeshEdge const bad = g.mesh.firstEdge();
    setEdgeWaveLengths(bad, std::numeric_limits<double>::quiet_NaN(), 0.2);
    for (TopoMeshVertex v : g.mesh.vertices()) setVertexKmaxWaveLength(v, 0.7f);
    Gridlane::Parameters p = defaults();
    LogCapture log;
    EXPECT_FALSE(minimizeCurlEnergy(&g.mesh, wavefix::diagonalOf(g.mesh), &p));
    for (TopoMeshEdge e : g.mesh.edges()) {
        double kmax, kmin;
        getEdgeWaveLengths(e, kmax, kmin);
        if (e == bad || e == bad->twin()) {
            EXPECT_TRUE(std::isnan(kmax));
        } else {
            EXPECT_EQ(kmax, 0.3);
        }
        EXPECT_EQ(kmin, 0.2);
    }
    for (TopoMeshVertex v : g.mesh.vertices()) EXPECT_EQ(getVertexKmaxWaveLength(v), 0.7f);
    EXPECT_FALSE(LogCapture::contains("curl vertex count"));
}

TEST(EdgeSmoothnessWeights, BoundaryAndInteriorWeightsSumToOne) {
    wavefix::Grid g(2, 2);
    for (TopoMeshEdge e : g.mesh.edges()) {
        double w[4];
        edgeSmoothnessWeights(e, w);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-12);
        if (!e->twin()) {
            EXPECT_EQ(w[2], 0.0);
            EXPECT_EQ(w[3], 0.0);
        }
    }
}

TEST(MinimizeCurlEnergy, PhaseTwentyAndTheWaveCurlViewAreInstalled) {
    StageHooks const hooks = builtInStageHooks();
    EXPECT_TRUE(hooks.minimizeCurlEnergy);
    EXPECT_TRUE(hooks.faceWaveCurl);
}

// The fit after the curl energy: a uniform grid of 100 unit squares (200 triangles) with wave
// lengths of 1 asks for about 100 quads; the wave lengths are scaled until the count meets the
// goal, unless the upper bounds hold them.
TEST(RefitAfterCurl, WaveLengthsFollowTheGoalUntilTheBoundsHoldThem) {
    {
        UniformGrid g(10, 1.0, 1.0);
        double const start = estimateFaceCount(&g.mesh);
        EXPECT_NEAR(start, 100.0, 1.0);
        EXPECT_GE(refitWaveLengthsToFaceCount(&g.mesh, 400.0), 1);
        EXPECT_NEAR(estimateFaceCount(&g.mesh), 400.0, 4.0);
        // Halved wave lengths, on the edges and on the vertices alike.
        for (TopoMeshEdge e : g.mesh.edges()) {
            double kmax, kmin;
            getEdgeWaveLengths(e, kmax, kmin);
            EXPECT_NEAR(kmax, 0.5, 0.01);
            EXPECT_NEAR(kmin, 0.5, 0.01);
        }
        EXPECT_EQ(refitWaveLengthsToFaceCount(&g.mesh, 400.0), 0); // already there
    }
    {
        // Bounds of 1 everywhere: fewer faces would need longer waves, which the bounds forbid.
        UniformGrid g(10, 1.0, 1.0);
        wavefix::setBoundsEverywhere(g.mesh, 1.0f, 1.0f);
        EXPECT_EQ(refitWaveLengthsToFaceCount(&g.mesh, 25.0), 1);
        EXPECT_NEAR(estimateFaceCount(&g.mesh), 100.0, 1.0);
    }
}

TEST(RefitAfterCurl, TheGoalIsTheTargetWhereTheWaveLengthFieldReachedIt) {
    struct Case {
        double target, before, goal;
    } const cases[] = {
        {1000.0, 1000.0, 1000.0}, {1000.9, 700.0, 1000.0}, {1000.0, 1450.0, 1000.0}, // within 2/3 .. 1.5
        {150.0, 420.0, 420.0},    {1000.0, 600.0, 600.0},                            // held by the bounds
        {1000.0, 0.0, 1000.0},    {0.5, 100.0, 0.0},                                 // no estimate, no target
    };
    for (Case const& c : cases) EXPECT_EQ(faceCountGoalAfterCurl(c.target, c.before), c.goal) << c.target << ' ' << c.before;
}
