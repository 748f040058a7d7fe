// The direction and wave fields of whole runs: closed meshes handed to the engine as a host would,
// run through the wave solve, and the fields checked for what the later stages rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

constexpr double kPi = 3.14159265358979323846;

Interface::Phase phase(int p) { return static_cast<Interface::Phase>(p); }

PolyMesh icosphere(int levels) {
    PolyMesh m;
    double const t = (1.0 + std::sqrt(5.0)) / 2.0;
    m.positions = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                   {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    m.faces = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
               {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
               {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    auto unit = [](Point p) { Vector v(p.x, p.y, p.z); v.normalize(); return Point(v.x, v.y, v.z); };
    for (Point& p : m.positions) p = unit(p);
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            auto [it, added] = middle.try_emplace({std::min(a, b), std::max(a, b)}, int(m.positions.size()));
            if (added) {
                Point const& p = m.positions[std::size_t(a)];
                Point const& q = m.positions[std::size_t(b)];
                m.positions.push_back(unit(Point((p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2)));
            }
            return it->second;
        };
        std::vector<std::vector<int>> next;
        for (auto const& f : m.faces) {
            int const a = mid(f[0], f[1]), b = mid(f[1], f[2]), c = mid(f[2], f[0]);
            next.push_back({f[0], a, c});
            next.push_back({f[1], b, a});
            next.push_back({f[2], c, b});
            next.push_back({a, b, c});
        }
        m.faces.swap(next);
    }
    return m;
}

// A torus of tube radius r around a circle of radius R, nu cells around the axis and nv around
// the tube, as quads.
PolyMesh torus(int nu, int nv, double R = 3.0, double r = 1.0) {
    PolyMesh m;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            double const a = 2 * kPi * i / nu, b = 2 * kPi * j / nv;
            m.positions.push_back(Point((R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a),
                                        r * std::sin(b)));
        }
    auto at = [&](int i, int j) { return ((i + nu) % nu) * nv + (j + nv) % nv; };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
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

// The turning of the cross field around a triangle, in quarter turns: the three crosses projected
// into the triangle's plane and the matched rotations from corner to corner summed. Non-zero
// exactly on the triangles that hold a singularity of the field between their corners.
double faceIndex(TopoMeshFace f) {
    Normal const n = robustFaceNormal(f);
    double const period = 2 * kPi / 4;
    auto angle = [&](TopoMeshVertex v) {
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        return angleOf(toTangentPlane(kmax, n));
    };
    double sum = 0;
    TopoMeshEdge h = f->edge();
    for (int k = 0; k < 3; ++k, h = h->next()) {
        double r = angle(h->destination()) - angle(h->origin()) + 2 * kPi;
        r -= std::floor(r / period + 0.5) * period;
        sum += r;
    }
    return sum / (2 * kPi);
}

struct Indices {
    double vertexSum = 0.0; // of the stored vertex indices
    double faceSum = 0.0;   // of the triangle turnings
    std::vector<TopoMeshVertex> singular; // vertices whose index is beyond 0.1 either way
    int singularFaces = 0;
};

Indices indicesOf(TopoMesh& mesh) {
    computeSingularityIndices(&mesh, 4);
    Indices s;
    for (TopoMeshVertex v : mesh.vertices()) {
        float const index = getVertexSingularityIndex(v);
        s.vertexSum += index;
        if (std::fabs(index) > 0.1f) s.singular.push_back(v);
    }
    for (TopoMeshFace f : mesh.faces()) {
        double const index = faceIndex(f);
        s.faceSum += index;
        s.singularFaces += std::fabs(index) > 0.1;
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
    Case const cases[] = {{"sphere", icosphere(4), 2.0}, {"torus", torus(90, 30), 0.0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run(c.mesh, 1000);
        ASSERT_TRUE(run.to(10));
        EXPECT_LT(worstCross(run.mesh()), 1e-9);
        Indices const smoothed = indicesOf(run.mesh());
        EXPECT_NEAR(smoothed.vertexSum, c.euler, 1e-3);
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
        EXPECT_NEAR(s.vertexSum, 2.0, 1e-3);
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
