// The direction and wave fields of whole runs: closed meshes handed to the engine as a host would,
// run through the wave solve, and the fields checked for what the later stages rely on.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <map>
#include <memory>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "FeatureCuttingFixtures.h"
#include "FrontEndFixtures.h"
#include "Interface.h"
#include "InterfaceImp.h"
#include "LogCapture.h"
#include "MeshWalks.h"
#include "PatchLayoutFixtures.h"
#include "ProcessMSC.h"
#include "Parameters.h"
#include "SmoothDirectionFields.h"
#include "WaveFieldFixtures.h"
#include "WaveMeasures.h"
#include "msc/MSCFixtures.h"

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

void dumpWave(TopoMesh& mesh, std::string const& stem) {
    PolyMesh const m = polyMeshOf(mesh);
    std::ofstream(stem + ".obj") << m.obj();
    std::ofstream values(stem + ".values");
    std::ofstream crosses(stem + "-cross.obj");
    int written = 0;
    std::ofstream(stem + ".log") << LogCapture::text();
    for (TopoMeshVertex v : mesh.vertices()) {
        values << getVertexWaveValue(v) << '\n';
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        double const s = 0.3 * wavecheck::waveLengthsAt(v).shorter;
        for (Vector const& d : {kmax, kmin}) {
            Point const a = v->point() - d * s, b = v->point() + d * s;
            crosses << "v " << a.x << ' ' << a.y << ' ' << a.z << "\nv " << b.x << ' ' << b.y << ' ' << b.z << "\nl "
                    << written + 1 << ' ' << written + 2 << '\n';
            written += 2;
        }
    }
}

// What every input must show after the wave solve: a proper wave (WaveMeasures.h) and its
// checksum line in the log.
// To look at a field: GRIDLANE_WAVE_DUMP=DIR writes DIR/<name>.obj, the wave values as
// DIR/<name>.values, the vertex crosses as OBJ segments in DIR/<name>-cross.obj and the engine's
// log as DIR/<name>.log.
void expectProperWave(EngineRun& run, std::string const& name) {
    wavecheck::WaveReport const report = wavecheck::measureWave(run.mesh());
    EXPECT_TRUE(wavecheck::isProperWave(report));
    std::printf("[ wave     ] %s: %s\n", name.c_str(), report.describe().c_str());
    EXPECT_TRUE(LogCapture::contains("Wave checksum: "));
    if (char const* dir = std::getenv("GRIDLANE_WAVE_DUMP")) dumpWave(run.mesh(), std::string(dir) + "/" + name);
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

        // The wave itself is judged where the mesh samples it finely enough (WaveAcceptance below):
        // at this target a wave length spans about two edges.
        ASSERT_TRUE(run.to(26));
        EXPECT_TRUE(LogCapture::contains("Wave checksum: "));
        // The wave solve measured the indices again on the refined mesh: still the surface's.
        double sum = 0.0;
        for (TopoMeshVertex v : run.mesh().vertices()) sum += getVertexSingularityIndex(v);
        EXPECT_NEAR(sum, c.euler, 1e-3);
    }
}

// On the cube with its edges as feature curves the wave is laid out like the quads it stands for:
// every edge of the cube is a crest line along which the wave swings from crest to trough once per
// wave length (the quads' corners sit on the edge), and inside each side the lattice of extrema runs
// parallel to the cube's edges.
void expectWaveFollowsTheCubeEdges(TopoMesh& mesh) {
    // The vertices on each of the twelve edges, in order along it.
    std::map<std::array<int, 3>, std::vector<TopoMeshVertex>> edges;
    for (TopoMeshVertex v : mesh.vertices()) {
        Point const p = v->point();
        for (int a = 0; a < 3; ++a) {
            int const b = (a + 1) % 3, c = (a + 2) % 3;
            if (std::fabs(std::fabs(p[b]) - 1) < 1e-6 && std::fabs(std::fabs(p[c]) - 1) < 1e-6)
                edges[{a, p[b] > 0 ? 1 : -1, p[c] > 0 ? 1 : -1}].push_back(v);
        }
    }
    ASSERT_EQ(edges.size(), 12u);
    int allChanges = 0;
    double allHalfWaves = 0.0;
    for (auto& [key, chain] : edges) {
        int const a = key[0];
        std::sort(chain.begin(), chain.end(),
                  [a](TopoMeshVertex x, TopoMeshVertex y) { return x->point()[a] < y->point()[a]; });
        // Half waves the edge wave lengths ask for along the edge, and sign changes of the wave.
        double halfWaves = 0.0;
        int changes = 0;
        for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
            TopoMeshEdge const e = edgeBetween(chain[k], chain[k + 1]);
            ASSERT_TRUE(e);
            double e1[3], e2[3], l1 = 0.0, l2 = 0.0;
            getEdgeDirections(e, e1[0], e1[1], e1[2], e2[0], e2[1], e2[2]);
            getEdgeWaveLengths(e, l1, l2);
            Vector const ev = e->vector();
            double const d1 = std::fabs(ev.x * e1[0] + ev.y * e1[1] + ev.z * e1[2]);
            double const d2 = std::fabs(ev.x * e2[0] + ev.y * e2[1] + ev.z * e2[2]);
            halfWaves += d1 > d2 ? d1 / l1 : d2 / l2;
            float const w0 = getVertexWaveValue(chain[k]), w1 = getVertexWaveValue(chain[k + 1]);
            changes += (w0 > 0) != (w1 > 0);
        }
        // Every edge swings; over all twelve the count is the wave lengths' within 35%.
        EXPECT_GE(changes, 0.5 * halfWaves) << "edge along axis " << a << " at " << key[1] << ", " << key[2];
        allChanges += changes;
        allHalfWaves += halfWaves;
    }
    EXPECT_NEAR(allChanges, allHalfWaves, 0.35 * allHalfWaves);
    std::printf("[ wave     ] cube edges: the wave changes sign %d times for %.1f half waves\n", allChanges,
                allHalfWaves);

    // Inside the sides: the nearest extremum of the other kind lies along a cube axis.
    std::vector<TopoMeshVertex> maxima, minima;
    wavecheck::waveExtrema(mesh, maxima, minima);
    int inside = 0, alongAxes = 0;
    auto judge = [&](TopoMeshVertex v, std::vector<TopoMeshVertex> const& others) {
        Point const p = v->point();
        // Away from the cube's edges: at most one coordinate at +-1, the others well inside.
        int onSides = 0;
        for (int k = 0; k < 3; ++k) onSides += std::fabs(p[k]) > 0.8;
        if (onSides != 1) return;
        TopoMeshVertex const closest = wavecheck::nearestOf(v, others);
        if (!closest) return;
        Vector const d = closest->point() - p;
        double const largest = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
        ++inside;
        alongAxes += largest >= std::cos(20.0 * wavefix::kPi / 180.0) * d.length();
    };
    for (TopoMeshVertex v : maxima) judge(v, minima);
    for (TopoMeshVertex v : minima) judge(v, maxima);
    ASSERT_GT(inside, 20);
    EXPECT_GE(alongAxes, 0.8 * inside) << alongAxes << " of " << inside << " extrema inside the sides";
    std::printf("[ wave     ] cube sides: nearest opposite extremum along a cube axis for %d of %d extrema\n",
                alongAxes, inside);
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
        expectProperWave(run, featureWaves ? "cubeWithFeatureWaves" : "cube");
        expectWaveFollowsTheCubeEdges(run.mesh());
    }
}

// ---- more inputs: open, several components, higher genus, degenerate, scanned

// Offsets every position and appends the mesh's faces with shifted corner numbers.
void append(PolyMesh& to, PolyMesh const& m, Vector const& offset = Vector(0, 0, 0)) {
    int const base = int(to.positions.size());
    for (Point const& p : m.positions) to.positions.push_back(p + offset);
    for (auto const& f : m.faces) {
        to.faces.emplace_back();
        for (int v : f) to.faces.back().push_back(v + base);
    }
}

// The closed surface of a plate of nx x ny unit cells, one cell thick, with the listed cells cut
// out as holes (each hole adds one to the genus), every cell side made of k x k quads.
PolyMesh plateWithHoles(int nx, int ny, std::set<std::pair<int, int>> const& holes, int k) {
    auto solid = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= nx * k || y >= ny * k || z >= k) return false;
        return !holes.count({x / k, y / k});
    };
    PolyMesh m;
    std::map<std::array<int, 3>, int> index;
    auto vertex = [&](std::array<int, 3> g) {
        auto [it, inserted] = index.try_emplace(g, int(m.positions.size()));
        if (inserted) m.positions.push_back(Point(double(g[0]) / k, double(g[1]) / k, double(g[2]) / k));
        return it->second;
    };
    // Every side between a solid and an empty voxel, corners counter-clockwise seen from outside.
    for (int x = 0; x < nx * k; ++x)
        for (int y = 0; y < ny * k; ++y)
            for (int z = 0; z < k; ++z) {
                if (!solid(x, y, z)) continue;
                for (int a = 0; a < 3; ++a)
                    for (int dir : {-1, 1}) {
                        std::array<int, 3> n{x, y, z};
                        n[std::size_t(a)] += dir;
                        if (solid(n[0], n[1], n[2])) continue;
                        int const b = (a + 1) % 3, c = (a + 2) % 3;
                        std::array<int, 3> o{x, y, z};
                        if (dir > 0) o[std::size_t(a)] += 1;
                        auto at = [&](int db, int dc) {
                            std::array<int, 3> g = o;
                            g[std::size_t(b)] += db;
                            g[std::size_t(c)] += dc;
                            return vertex(g);
                        };
                        std::vector<int> q = {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
                        if (dir < 0) std::reverse(q.begin(), q.end());
                        m.faces.push_back(q);
                    }
            }
    return m;
}

// A flat strip of 120 x 12 squares (10 by 1) split into triangles, with zero-area slivers: every
// twelfth square of the lower rim has a vertex on its rim edge, and the rim edge itself closes a
// triangle whose three corners lie on one line.
PolyMesh flatStripWithSlivers() {
    PolyMesh m = polyMeshOf(wavefix::Grid(120, 12, 1.0 / 12.0).mesh);
    for (int i = 0; i < 120; i += 12) {
        int const a = i, b = i + 1;
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            auto& t = m.faces[f];
            if (t.size() != 3 || t[0] != a || t[1] != b) continue;
            int const mid = int(m.positions.size());
            m.positions.push_back((m.positions[std::size_t(a)] + m.positions[std::size_t(b)]) * 0.5);
            int const z = t[2];
            t = {a, mid, z};
            m.faces.push_back({mid, b, z});
            m.faces.push_back({b, mid, a});
            break;
        }
    }
    return m;
}

struct WaveInput {
    std::string name;
    std::function<PolyMesh()> mesh;
    float target;
    bool keepSize = true; // false: the default tessellation refines the input first
};

std::ostream& operator<<(std::ostream& out, WaveInput const& input) { return out << input.name; }

class WaveAcceptance : public ::testing::TestWithParam<WaveInput> {};

TEST_P(WaveAcceptance, TheWaveOscillatesAlongTheCrossField) {
    WaveInput const& input = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    // Tens of thousands of unknowns through fifty factorizations take many minutes without
    // optimisation: the sanitizer build runs the small input (the same code paths); the optimised
    // build judges them all.
    if (!input.keepSize || input.mesh().positions.size() > 3000) GTEST_SKIP() << "judged in the optimised build";
#endif
    PolyMesh const mesh = input.mesh();
    ASSERT_FALSE(mesh.faces.empty()) << input.name;
    EngineRun run(mesh, input.target);
    if (!input.keepSize) {
        // The default tessellation, a little coarser than the host's.
        Gridlane::Parameters p;
        p.targetFaceCount = input.target;
        p.edgeLengthRatio = 0.02f;
        run.engine.setParameters(p);
    }
    ASSERT_TRUE(run.to(26));
    expectProperWave(run, input.name);

    // The first steps of the Morse-Smale complex on the real wave: sound stars and deepests,
    // every path from a saddle to an extremum of its kind, boundary loops covered.
    ASSERT_TRUE(run.to(34));
    auto* complex = dynamic_cast<Gridlane::MSCImp*>(frontend_test::imp(run.engine).complex);
    ASSERT_TRUE(complex);
    EXPECT_TRUE(mscfix::deepestsAreSound(*complex, run.mesh())) << input.name;
    EXPECT_TRUE(mscfix::checkComplex(*complex, run.mesh())) << input.name;
    EXPECT_TRUE(mscfix::pathsAreSound(*complex)) << input.name;
    EXPECT_TRUE(mscfix::boundaryIsCovered(*complex, run.mesh())) << input.name;
    mscfix::TypeCounts const t = mscfix::countTypes(*complex, run.mesh());
    EXPECT_EQ(t.monkeys, 0) << input.name;
    EXPECT_GT(t.saddles, 0) << input.name;

    // The cells and the quasi-dual, straight after the boundary paths: every quasi-dual cell is a
    // four-sided patch with maxima and minima alternating at its corners.
    ASSERT_TRUE(complex->calculateTopology()) << input.name;
    ASSERT_TRUE(complex->computeQuasiDual()) << input.name;
    Gridlane::MSCImp* dual = complex->dual();
    ASSERT_TRUE(dual);
    EXPECT_GT(dual->cells().size(), 0u) << input.name;
    for (MSCCell* cell : dual->cells()) {
        ASSERT_EQ(cell->nodes().size(), 4u) << input.name;
        for (int j = 0; j < 4; ++j)
            EXPECT_NE(cell->nodes()[std::size_t(j)]->type(), cell->nodes()[std::size_t((j + 1) % 4)]->type()) << input.name;
        EXPECT_GE(cell->vertices().size(), 4u) << input.name;
    }
    EXPECT_TRUE(mscfix::checkComplex(*dual, run.mesh())) << input.name;

    // The patch layout made from it: complete, every side from its corner to the next, and where
    // the patches cover the surface, nodes - sides + patches is the surface's Euler characteristic.
    auto owner = std::make_unique<InterfaceImp>();
    owner->mesh = &run.mesh();
    Gridlane::MSCResult layout(owner.get(), dual);
    owner->mesh = nullptr; // the run owns the mesh
    ASSERT_EQ(layout.status, 0) << input.name;
    std::set<Gridlane::MSCArc const*> sides;
    for (int p = 0; p < layout.numPatches(); ++p)
        for (int s = 0; s < 4; ++s) {
            sides.insert(layout.patches[std::size_t(p)].sourceArc[s]);
            ASSERT_GE(layout.getPatchSideSize(p, s), 2);
            EXPECT_EQ(layout.getPatchSideVertex(p, s, 0), layout.getPatchCornerVertex(p, s));
        }
    bool covered = true;
    for (TopoMeshFace f : run.mesh().faces()) covered = covered && dual->getFaceCell(f) != nullptr;
    if (covered) {
        EXPECT_EQ(layout.numNodes() - int(sides.size()) + layout.numPatches(), mscfix::eulerCharacteristic(run.mesh()))
            << input.name;
    }
    std::printf("%s: layout of %d patches, %d nodes, %zu sides%s\n", input.name.c_str(), layout.numPatches(),
                layout.numNodes(), sides.size(), covered ? ", covering the surface" : "");
}

// The whole remesh: after the parameterization every vertex has a cell and a place in its square;
// the final quads are the patches, and the mapping takes points of every quad back onto the input
// surface, the corners of a quad next to its own corner vertices.
TEST(WholeRemesh, ParameterizedQuadsMapBackOntoTheInput) {
    struct Case {
        char const* name;
        PolyMesh mesh;
        float target;
        // The distance of a point from the input surface.
        double (*offSurface)(Point const&);
    };
    Case const cases[] = {
        {"sphere", polyMeshOf(wavefix::IcoSphere(1.0, 4).mesh), 150,
         [](Point const& p) { return std::fabs(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 1.0); }},
        {"disc", polyMeshOf(wavefix::Grid(60, 60, 1.0 / 60).mesh), 100, [](Point const& p) { return std::fabs(p.z); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run(c.mesh, c.target);
        ASSERT_TRUE(run.to(59));
        InterfaceImp& imp = frontend_test::imp(run.engine);
        ASSERT_TRUE(imp.layout);
        int const patches = imp.layout->numPatches();
        ASSERT_GT(patches, 0);
        for (TopoMeshVertex v : run.mesh().vertices()) {
            int cell = getVertexCell(v);
            if (cell < 0) cell = ~cell;
            ASSERT_LT(cell, patches);
            float const u = getVertexCellU(v), w = getVertexCellV(v);
            ASSERT_TRUE(u >= 0.0f && u <= 1.0f && w >= 0.0f && w <= 1.0f) << u << " " << w;
        }

        ASSERT_TRUE(run.to(60));
        ASSERT_EQ(run.engine.getNumFaces(), patches);
        std::unique_ptr<Gridlane::Mapping> mapping(run.engine.getMapping());
        ASSERT_TRUE(mapping);
        auto finalVertex = [&](int i) {
            return Point(run.engine.getVertexPositionX(i), run.engine.getVertexPositionY(i),
                         run.engine.getVertexPositionZ(i));
        };
        int centres = 0, corners = 0, cornersNear = 0;
        double worstOff = 0.0;
        for (int f = 0; f < patches; ++f) {
            ASSERT_EQ(run.engine.getFaceSize(f), 4);
            Point q[4];
            for (int k = 0; k < 4; ++k) q[k] = finalVertex(run.engine.getFaceCorner(f, k));
            double const size = std::max((q[0] - q[2]).length(), (q[1] - q[3]).length());
            Gridlane::SurfacePoint in, out;
            in.face = f;
            in.u = in.v = 0.5;
            if (mapping->mapLocation(in, out)) {
                ++centres;
                worstOff = std::max(worstOff, c.offSurface(Point(out.x, out.y, out.z)));
            }
            // Final corner k sits at the quad's own corner k of the unit square.
            double const at[4][2] = {{0.02, 0.02}, {0.98, 0.02}, {0.98, 0.98}, {0.02, 0.98}};
            for (int k = 0; k < 4; ++k) {
                in.u = at[k][0];
                in.v = at[k][1];
                if (!mapping->mapLocation(in, out)) continue;
                ++corners;
                if ((Point(out.x, out.y, out.z) - q[k]).length() < 0.25 * size) ++cornersNear;
            }
        }
        std::printf("%s: %d quads, centres mapped %d, corners mapped %d (%d near their vertex), farthest %.2g off "
                    "the surface\n",
                    c.name, patches, centres, corners, cornersNear, worstOff);
        EXPECT_EQ(centres, patches);
        EXPECT_GE(corners, 4 * patches * 95 / 100);
        EXPECT_GE(cornersNear, corners * 9 / 10); // the nodes moved by the parameterization excepted
        EXPECT_LT(worstOff, 1e-2);
    }
}

// Each mesh samples a wave length with about six or more edges, so that extrema and nodal lines
// can be told apart at the vertices.
std::vector<WaveInput> waveInputs() {
    return {
        WaveInput{"sphere", [] { return polyMeshOf(wavefix::IcoSphere(1.0, 5).mesh); }, 300},
        WaveInput{"torus", [] { return polyMeshOf(wavefix::Torus(180, 60).mesh); }, 200},
        WaveInput{"cylinder", [] { return polyMeshOf(wavefix::Cylinder(1.0, 60, 120, 0.05).mesh); }, 150},
        WaveInput{"disc", [] { return polyMeshOf(wavefix::Grid(100, 100, 0.01).mesh); }, 200},
        WaveInput{"threeOpenComponents",
                  [] {
                      PolyMesh m = polyMeshOf(wavefix::Grid(40, 40, 0.025).mesh);
                      append(m, polyMeshOf(wavefix::Grid(30, 45, 0.025).mesh), Vector(2, 0, 0.5));
                      append(m, polyMeshOf(wavefix::Cylinder(0.5, 30, 80, 0.05).mesh), Vector(0, 3, 0));
                      return m;
                  },
                  150},
        // The plates' targets are counts their walls' curvature bounds let the wave-length field
        // reach (at lower targets the bounds hold a few hundred quads anyway).
        WaveInput{"genus3Plate", [] { return plateWithHoles(7, 3, {{1, 1}, {3, 1}, {5, 1}}, 10); }, 400},
        WaveInput{"genus8Plate",
                  [] {
                      std::set<std::pair<int, int>> holes;
                      for (int i = 1; i < 9; i += 2)
                          for (int j = 1; j < 5; j += 2) holes.insert({i, j});
                      return plateWithHoles(9, 5, holes, 8);
                  },
                  500},
        WaveInput{"flatStripWithSlivers", flatStripWithSlivers, 40},
        WaveInput{"bunny", [] { return cuttest::readObj(TEST_DATA_DIR "/bunny.obj"); }, 500, false},
    };
}

std::string nameOf(::testing::TestParamInfo<WaveInput> const& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Inputs, WaveAcceptance, ::testing::ValuesIn(waveInputs()), nameOf);

// ---- the patch layout and the final mesh of whole runs

class LayoutAcceptance : public ::testing::TestWithParam<WaveInput> {};

// The whole pipeline through the driver up to the final mesh: after each layout phase the layout is
// complete and, where its patches cover the surface (every face in a quasi-dual cell), nodes -
// sides + patches is the surface's Euler characteristic; the logged checksum is the recomputed one;
// phase 51 either splits every patch in four (sub-patch 4e + k keeping coarse corner k, the centre
// opposite) or leaves the layout as it was; the final mesh is the layout, quad for patch.
TEST_P(LayoutAcceptance, ThePatchLayoutAndTheFinalMesh) {
    using namespace layouttest;
    WaveInput const& input = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (!input.keepSize || input.mesh().positions.size() > 3000) GTEST_SKIP() << "judged in the optimised build";
#endif
    EngineRun run(input.mesh(), input.target);
    Gridlane::Parameters p;
    p.targetFaceCount = input.target;
    p.edgeLengthRatio = input.keepSize ? 0.1f : 0.02f;
    run.engine.setParameters(p);
    InterfaceImp& imp = frontend_test::imp(run.engine);

    ASSERT_TRUE(run.to(48));
    auto const* complex = dynamic_cast<Gridlane::MSCImp const*>(imp.complex);
    ASSERT_TRUE(complex && complex->dual());
    bool covered = true;
    for (TopoMeshFace f : run.mesh().faces()) covered = covered && complex->dual()->getFaceCell(f) != nullptr;
    int const euler = mscfix::eulerCharacteristic(run.mesh());
    auto expectEuler = [&](MSCResult const& layout) {
        if (covered) {
            EXPECT_EQ(layoutEuler(layout), euler);
        }
    };

    ASSERT_TRUE(run.to(49));
    MSCResult const* r = &layoutOf(imp);
    expectComplete(*r);
    EXPECT_GT(r->numPatches(), 0);
    EXPECT_EQ(loggedLayoutChecksum(), r->checksum());
    expectEuler(*r);
    int const built = r->numPatches();

    ASSERT_TRUE(run.to(50));
    r = &layoutOf(imp);
    expectComplete(*r);
    int const coarseSum = r->checksum();
    auto const coarse = cornerVertices(*r);

    ASSERT_TRUE(run.to(51));
    r = &layoutOf(imp);
    bool const refined = r->numPatches() != int(coarse.size());
    expectComplete(*r, refined);
    if (refined)
        expectRefinementOf(coarse, *r);
    else
        EXPECT_EQ(r->checksum(), coarseSum);
    expectEuler(*r);

    ASSERT_TRUE(run.to(52));
    r = &layoutOf(imp);
    expectComplete(*r, refined);
    expectEuler(*r);
    // With the layout standing, the complex's element tables are gone before the cell coordinates;
    // its records stay.
    ASSERT_EQ(imp.complex, complex);
    for (Gridlane::MSCImp const* c : {complex, static_cast<Gridlane::MSCImp const*>(complex->dual())}) {
        EXPECT_EQ(c->m_vertexArcs.capacity() + c->m_edgeArcs.capacity() + c->m_faceCells.capacity(), 0u);
        EXPECT_EQ(c->m_vertexTypes.capacity() + c->m_vertexNodes.capacity(), 0u);
    }
    EXPECT_FALSE(complex->dual()->cells().empty());

    ASSERT_TRUE(run.to(60));
    expectFinalMeshOf(imp, *r);
    EXPECT_EQ(run.engine.getNumFaces(), r->numPatches());
    std::printf("[ layout   ] %s: %d patches built, %d after the clean-up%s, %d nodes%s\n", input.name.c_str(), built,
                r->numPatches(), refined ? " and the refinement" : "", r->numNodes(),
                covered ? ", covering the surface" : "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, LayoutAcceptance, ::testing::ValuesIn(waveInputs()), nameOf);

} // namespace
