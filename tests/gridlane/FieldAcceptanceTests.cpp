// The direction and wave fields of whole runs: closed meshes handed to the engine as a host would,
// run through the wave solve, and the fields checked for what the later stages rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "FeatureCuttingFixtures.h"
#include "FrontEndFixtures.h"
#include "Interface.h"
#include "InterfaceImp.h"
#include "LogCapture.h"
#include "MeshWalks.h"
#include "SmoothDirectionFields.h"
#include "WaveFieldFixtures.h"

namespace {

using cuttest::feed;
using cuttest::PolyMesh;
using Gridlane::Interface;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

Interface::Phase phase(int p) { return static_cast<Interface::Phase>(p); }

// The positions and faces of a mesh, vertices numbered in list order, as a host hands them over.
PolyMesh polyMeshOf(TopoMesh const& mesh) {
    PolyMesh m;
    std::map<TopoMeshVertex, int> number;
    for (TopoMeshVertex v : mesh.vertices()) {
        number.emplace(v, int(m.positions.size()));
        m.positions.push_back(v->point());
    }
    for (TopoMeshFace f : mesh.faces()) {
        m.faces.emplace_back();
        forEachFaceEdge(f, [&](TopoMeshEdge h) { m.faces.back().push_back(number.at(h->origin())); });
    }
    return m;
}

// ---- measures of the fields on the working mesh

// Largest departure of the crosses from unit, tangent, orthogonal pairs.
double worstCross(TopoMesh& mesh) {
    double worst = 0.0;
    for (TopoMeshVertex v : mesh.vertices()) {
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        Normal const n = vertexNormal(v);
        worst = std::max({worst, std::fabs(kmax.length() - 1), std::fabs(kmin.length() - 1), std::fabs(dot(kmax, n)),
                          std::fabs(dot(kmin, n)), std::fabs(dot(kmax, kmin))});
    }
    return worst;
}

struct Indices {
    double sum = 0.0;
    std::vector<TopoMeshVertex> singular; // vertices whose index is beyond 0.1 either way
};

Indices indicesOf(TopoMesh& mesh) {
    computeSingularityIndices(&mesh, 4);
    Indices s;
    for (TopoMeshVertex v : mesh.vertices()) {
        float const index = getVertexSingularityIndex(v);
        s.sum += index;
        if (std::fabs(index) > 0.1f) s.singular.push_back(v);
    }
    return s;
}

struct Extremes {
    int maxima = 0, minima = 0;
    bool finite = true;
};

Extremes waveExtremes(TopoMesh& mesh) {
    Extremes e;
    for (TopoMeshVertex v : mesh.vertices()) {
        float const w = getVertexWaveValue(v);
        e.finite = e.finite && std::isfinite(w);
        bool above = true, below = true;
        forEachOutgoing(v, [&](TopoMeshEdge h) {
            float const u = getVertexWaveValue(h->destination());
            above = above && w > u;
            below = below && w < u;
        });
        e.maxima += above;
        e.minima += below;
    }
    return e;
}

// ---- a run of the engine

struct EngineRun {
    LogCapture log;
    Interface engine;
    float target = 0.0f;
    EngineRun(PolyMesh const& input, float targetFaces, bool featureWaves = false) : target(targetFaces) {
        feed(engine, input);
        Gridlane::Parameters p;
        p.targetFaceCount = targetFaces;
        p.edgeLengthRatio = 0.1f; // keeps the meshes of these tests at the size they are given
        p.waveSolveWithFeatures = featureWaves;
        engine.setParameters(p);
    }
    TopoMesh& mesh() { return *frontend_test::imp(engine).mesh; }
    ::testing::AssertionResult to(int p) {
        if (engine.process(phase(p))) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "phase " << p << " failed:\n" << LogCapture::text();
    }
};

// The cube [-1, 1]^3 of n x n quads per side with its twelve edges as feature curves.
void setCubeCurves(Interface& engine, PolyMesh const& cube, int n) {
    std::vector<std::vector<int>> const chains = cuttest::cubeEdgeChains(cube, n);
    engine.setNumFeatureCurves(int(chains.size()));
    for (std::size_t c = 0; c < chains.size(); ++c) {
        engine.setFeatureCurveSize(int(c), int(chains[c].size()), false, Interface::ctFeature);
        for (std::size_t k = 0; k < chains[c].size(); ++k) {
            int const v = chains[c][k];
            cuttest::HostPoint const h = cuttest::placeOnVertex(cube, v);
            Point const& x = cube.positions[std::size_t(v)];
            engine.setFeatureCurvePoint(int(c), int(k), h.face, h.second, h.a, h.b, float(x.x), float(x.y), float(x.z));
        }
    }
}

bool isCubeCorner(TopoMeshVertex v) {
    Point const p = v->point();
    return std::fabs(std::fabs(p.x) - 1) < 1e-6 && std::fabs(std::fabs(p.y) - 1) < 1e-6 &&
           std::fabs(std::fabs(p.z) - 1) < 1e-6;
}

// What every closed input must show after the wave solve.
void expectSoundWave(EngineRun& run) {
    Extremes const e = waveExtremes(run.mesh());
    EXPECT_TRUE(e.finite);
    int const extremes = e.maxima + e.minima;
    EXPECT_GE(extremes, run.target / 2) << e.maxima << " maxima, " << e.minima << " minima";
    EXPECT_LE(extremes, run.target * 2) << e.maxima << " maxima, " << e.minima << " minima";
    EXPECT_TRUE(LogCapture::contains("Wave checksum: "));
}

// The face count the wave-length stage estimated before its one correction, from its log line.
int loggedEstimate() {
    std::string const& text = LogCapture::text();
    std::size_t const at = text.find("actual face count ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 18);
}

// The wave lengths fit the target face count as the stage promises: its estimate was within 10%
// of the target, or the correction it then applied brought the wave lengths there.
void expectFittedWaveLengths(EngineRun& run) {
    int const logged = loggedEstimate();
    ASSERT_GE(logged, 0) << LogCapture::text();
    double const ratio = logged / double(run.target);
    if (ratio >= 0.9 && ratio <= 1.1) {
        EXPECT_FALSE(LogCapture::contains("Applying the target face count adjustment"));
    } else {
        EXPECT_TRUE(LogCapture::contains("Applying the target face count adjustment"));
        double const fitted = wavefix::estimatedFaceCount(run.mesh()) / run.target;
        EXPECT_NEAR(fitted, 1.0, 0.1);
    }
}

// Every index a whole number of quarter turns.
::testing::AssertionResult quarterTurns(TopoMesh& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) {
        double const quarters = 4.0 * getVertexSingularityIndex(v);
        if (std::fabs(quarters - std::round(quarters)) > 1e-3)
            return ::testing::AssertionFailure() << "index " << quarters / 4 << " at " << v->point().x << ' '
                                                 << v->point().y << ' ' << v->point().z;
    }
    return ::testing::AssertionSuccess();
}

TEST(FieldAcceptance, ClosedSurfacesThroughTheWaveSolve) {
    struct Case {
        char const* name;
        PolyMesh mesh;
        double euler;
    };
    Case const cases[] = {{"sphere", polyMeshOf(wavefix::IcoSphere(1.0, 4).mesh), 2.0},
                          {"torus", polyMeshOf(wavefix::Torus(90, 30).mesh), 0.0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run(c.mesh, 1000);
        ASSERT_TRUE(run.to(10));
        EXPECT_LT(worstCross(run.mesh()), 1e-9);
        Indices const smoothed = indicesOf(run.mesh());
        EXPECT_NEAR(smoothed.sum, c.euler, 1e-3);
        EXPECT_TRUE(quarterTurns(run.mesh()));

        ASSERT_TRUE(run.to(13));
        expectFittedWaveLengths(run);

        ASSERT_TRUE(run.to(26));
        expectSoundWave(run);
        // The wave solve measured the indices again on the refined mesh: still the surface's.
        double sum = 0.0;
        for (TopoMeshVertex v : run.mesh().vertices()) sum += getVertexSingularityIndex(v);
        EXPECT_NEAR(sum, c.euler, 1e-3);
    }
}

TEST(FieldAcceptance, CubeSingularitiesSitAtItsCorners) {
    int const n = 16;
    PolyMesh const cube = cuttest::makeCube(n, cuttest::CubeFaces::Quads);
    for (bool featureWaves : {false, true}) {
        SCOPED_TRACE(featureWaves ? "wave solve with features" : "wave solve");
        EngineRun run(cube, 1000, featureWaves);
        setCubeCurves(run.engine, cube, n);
        ASSERT_TRUE(run.to(10));
        EXPECT_LT(worstCross(run.mesh()), 1e-9);
        Indices const s = indicesOf(run.mesh());
        EXPECT_NEAR(s.sum, 2.0, 1e-3);
        ASSERT_EQ(s.singular.size(), 8u);
        for (TopoMeshVertex v : s.singular) {
            EXPECT_TRUE(isCubeCorner(v)) << v->point().x << ' ' << v->point().y << ' ' << v->point().z;
            EXPECT_NEAR(getVertexSingularityIndex(v), 0.25, 1e-3);
        }

        ASSERT_TRUE(run.to(13));
        expectFittedWaveLengths(run);
        ASSERT_TRUE(run.to(26));
        expectSoundWave(run);
    }
}

} // namespace
