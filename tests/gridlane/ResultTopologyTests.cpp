// The final mesh keeps the input's topology, and the same input gives the same result every time:
// the host's topology measure and check, and repeated runs in one process and through the host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HostRunner.h"
#include "Interface.h"
#include "LogCapture.h"
#include "MappingFixtures.h"
#include "RemeshTopology.h"

using namespace hosttest;

namespace {

using Faces = std::vector<std::vector<int>>;

// An nx by ny grid of quads over (nx + 1)(ny + 1) vertices; with wrap, both directions close up
// into a torus (nx by ny vertices).
Faces gridFaces(int nx, int ny, bool wrap, std::vector<std::pair<int, int>> const& holes = {}) {
    int const w = wrap ? nx : nx + 1;
    auto at = [&](int i, int j) { return (j % (wrap ? ny : ny + 1)) * w + i % w; };
    Faces faces;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            if (std::find(holes.begin(), holes.end(), std::pair<int, int>{i, j}) != holes.end()) continue;
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return faces;
}

Faces octahedronFaces(int offset = 0) {
    Faces faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (auto& f : faces)
        for (int& v : f) v += offset;
    return faces;
}

Faces joined(Faces a, Faces const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two regular tetrahedra a hundred units apart, as OBJ text and as engine input.
double const kTetrahedra[8][3] = {{1, 1, 1},     {1, -1, -1},   {-1, 1, -1},   {-1, -1, 1},
                                  {101, 1, 1},   {101, -1, -1}, {99, 1, -1},   {99, -1, 1}};
int const kTetrahedraFaces[8][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2},
                                    {4, 5, 6}, {4, 7, 5}, {4, 6, 7}, {5, 7, 6}};

std::string tetrahedraObj() {
    std::string text;
    char line[96];
    for (auto const& p : kTetrahedra) {
        std::snprintf(line, sizeof line, "v %g %g %g\n", p[0], p[1], p[2]);
        text += line;
    }
    for (auto const& f : kTetrahedraFaces) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", f[0] + 1, f[1] + 1, f[2] + 1);
        text += line;
    }
    return text;
}

// Everything a run leaves: the final mesh (positions bit for bit, faces) and the mapping's bytes.
struct RunResult {
    std::vector<float> positions;
    Faces faces;
    std::string mapping;
    bool operator==(RunResult const&) const = default;
};

RunResult remeshTetrahedra(float targetFaces) {
    Gridlane::Interface engine;
    Gridlane::Parameters parameters;
    parameters.targetFaceCount = targetFaces;
    engine.setParameters(parameters);
    // The host's unit-diagonal frame: the tetrahedra span about 102.04 units.
    engine.setNumVertices(8);
    for (int v = 0; v < 8; ++v)
        engine.setVertexPosition(v, float((kTetrahedra[v][0] - 50.0) / 102.04), float(kTetrahedra[v][1] / 102.04),
                                 float(kTetrahedra[v][2] / 102.04));
    engine.setNumFaces(8);
    for (int f = 0; f < 8; ++f)
        engine.setTriangleCorners(f, kTetrahedraFaces[f][0], kTetrahedraFaces[f][1], kTetrahedraFaces[f][2]);
    RunResult r;
    if (!engine.process(Gridlane::Interface::eFinalMesh)) return r;
    for (int v = 0; v < engine.getNumVertices(); ++v)
        for (float c : {engine.getVertexPositionX(v), engine.getVertexPositionY(v), engine.getVertexPositionZ(v)})
            r.positions.push_back(c);
    for (int f = 0; f < engine.getNumFaces(); ++f) {
        r.faces.emplace_back();
        for (int k = 0; k < engine.getFaceSize(f); ++k) r.faces.back().push_back(engine.getFaceCorner(f, k));
    }
    if (std::unique_ptr<Gridlane::Mapping> const m{engine.getMapping()}) r.mapping = mapfix::streamOf(*m);
    return r;
}

} // namespace

TEST(ResultTopology, MeasuresClosedOpenHoledAndSeparateSurfaces) {
    struct Case {
        char const* name;
        Faces faces;
        int vertices;
        long chi;
        long loops;
    };
    Case const cases[] = {
        {"octahedron", octahedronFaces(), 6, 2, 0},
        {"torus", gridFaces(6, 4, true), 24, 0, 0},
        {"square", gridFaces(4, 3, false), 20, 1, 1},
        {"square with two holes", gridFaces(5, 5, false, {{1, 1}, {3, 3}}), 36, -1, 3},
        {"octahedron and square", joined(octahedronFaces(), gridFaces(2, 2, false)), 15, 3, 1},
        {"unused vertices", octahedronFaces(), 9, 2, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The square's vertices follow the octahedron's in the joined case.
        Faces faces = c.faces;
        if (std::string(c.name) == "octahedron and square")
            for (std::size_t f = 8; f < faces.size(); ++f)
                for (int& v : faces[f]) v += 6;
        MeshTopology const t = measureTopology(faces, c.vertices);
        EXPECT_TRUE(t.manifold()) << t.nonManifold;
        EXPECT_EQ(t.eulerCharacteristic(), c.chi);
        EXPECT_EQ(t.boundaryLoops, c.loops);
    }
}

TEST(ResultTopology, FindsWhatIsNotAManifold) {
    struct Case {
        char const* name;
        Faces faces;
        char const* says;
    };
    Case const cases[] = {
        {"two triangles at one vertex", {{0, 1, 2}, {0, 3, 4}}, "boundary gaps"},
        // The second octahedron's first vertex is the first one's last.
        {"two closed fans at one vertex", joined(octahedronFaces(), octahedronFaces(5)), "separate fans"},
        {"an edge of three faces", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, "both run along the edge"},
        {"a flipped neighbour", {{0, 1, 2}, {0, 1, 3}}, "both run along the edge"},
        {"a face using a vertex twice", {{0, 1, 0}}, "twice"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MeshTopology const t = measureTopology(c.faces, 12);
        EXPECT_FALSE(t.manifold());
        EXPECT_NE(t.nonManifold.find(c.says), std::string::npos) << t.nonManifold;
    }
}

TEST(ResultTopology, AResultMustKeepChiAndLoopsAndBeAManifold) {
    MeshTopology const sphere = measureTopology(octahedronFaces(), 6);
    std::string error;
    EXPECT_TRUE(keepsTopology(sphere, measureTopology(gridFaces(3, 3, true), 9), error) == false);
    EXPECT_EQ(error, "the result does not keep the input's topology: Euler characteristic 0 and 0 boundary loops, "
                     "the input has 2 and 0");
    // A sphere with a hole.
    Faces holed = octahedronFaces();
    holed.pop_back();
    EXPECT_FALSE(keepsTopology(sphere, measureTopology(holed, 6), error));
    EXPECT_EQ(error, "the result does not keep the input's topology: Euler characteristic 1 and 1 boundary loops, "
                     "the input has 2 and 0");
    EXPECT_FALSE(keepsTopology(sphere, measureTopology({{0, 1, 2}, {0, 3, 4}}, 5), error));
    EXPECT_EQ(error.rfind("the result is not a manifold surface: ", 0), 0u) << error;
    error.clear();
    EXPECT_TRUE(keepsTopology(sphere, measureTopology(octahedronFaces(2), 8), error));
    EXPECT_TRUE(error.empty());
}

TEST(ResultDeterminism, TheSameInputTwiceInOneProcessGivesTheSameMeshAndMapping) {
    RunResult const first = remeshTetrahedra(2000.0f);
    ASSERT_FALSE(first.faces.empty());
    RunResult const second = remeshTetrahedra(2000.0f);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(first.mapping, second.mapping);
}

// On the two tetrahedra at 1000 faces the lock swap leaves nearly every cell of each without a lock
// (one region of 133 of its 144 cells, every corner of the layout irregular), and the step after the
// swap leaves dozens of their nodes more than a side off their corners. Held at the centres round
// its nodes of valence 6, the step strands three times as many and the final mesh folds 161 quads
// instead of 91: the step keeps its solve without the hold.
TEST(CellCoordinates, OnTwoTetrahedraTheHoldIsDroppedForStrandingMoreNodes) {
    LogCapture log;
    RunResult const r = remeshTetrahedra(1000.0f);
    ASSERT_FALSE(r.faces.empty());
    EXPECT_EQ(LogCapture::count("more than a side off its corner: the centres of"), 1) << LogCapture::text();
    EXPECT_EQ(LogCapture::count("the coordinates without it kept"), 1) << LogCapture::text();
}

// The allocator hands out other addresses when the heap holds other blocks: a complex that keys
// what it visits (or what it takes as freed) by address then gives another result. Each case
// runs the remesh on a plain heap and then beside a different one: blocks of the complex's record
// sizes held, or freed just before so that the next records reuse them, in another order. One
// test per heap, so that the runs go side by side.
namespace {

struct HeapLayout {
    char const* name;
    std::size_t blocks;   // blocks allocated before the run
    std::size_t size;     // their size in bytes (a multiple of 16 steps through the bins)
    bool freeBeforeRun;   // freed again before the run starts (the free lists hold them)
    bool reversed;        // freed in reverse order
};

void PrintTo(HeapLayout const& layout, std::ostream* os) { *os << layout.name; }

class AllocatorDeterminism : public ::testing::TestWithParam<HeapLayout> {};

} // namespace

TEST_P(AllocatorDeterminism, TheResultDoesNotDependOnWhereTheAllocatorPutsTheRecords) {
    HeapLayout const& c = GetParam();
    float const faces = 1000.0f; // the tetrahedra's complex is rerouted many times at this count
    RunResult const reference = remeshTetrahedra(faces);
    ASSERT_FALSE(reference.faces.empty());
    std::vector<std::unique_ptr<char[]>> held;
    for (std::size_t k = 0; k < c.blocks; ++k) {
        // Every other block one step larger, so that freed blocks of two sizes interleave.
        held.emplace_back(new char[c.size + (k % 2) * 16]);
        held.back()[0] = char(k);
    }
    if (c.freeBeforeRun) {
        if (c.reversed) std::reverse(held.begin(), held.end());
        held.clear();
    }
    RunResult const r = remeshTetrahedra(faces);
    ASSERT_FALSE(r.faces.empty());
    EXPECT_TRUE(r == reference) << r.faces.size() << " faces against " << reference.faces.size();
    EXPECT_EQ(r.mapping, reference.mapping);
}

INSTANTIATE_TEST_SUITE_P(Heaps, AllocatorDeterminism,
                         ::testing::Values(HeapLayout{"small_blocks_held", 5000, 48, false, false},
                                           HeapLayout{"record_sized_blocks_held", 3000, 160, false, false},
                                           HeapLayout{"record_sized_blocks_freed", 3000, 160, true, false},
                                           HeapLayout{"mixed_blocks_freed_backwards", 4000, 96, true, true}),
                         [](::testing::TestParamInfo<HeapLayout> const& info) { return std::string(info.param.name); });

using ResultDeterminismHost = HostTest;

TEST_F(ResultDeterminismHost, TwoHostRunsAtOneAndFourThreadsWriteTheSameBytes) {
    fs::path const in = write("tetrahedra.obj", tetrahedraObj());
    std::string outputs[2];
    char const* const threads[2] = {"1", "4"};
    char const* const previous = std::getenv("OMP_NUM_THREADS");
    std::string const saved = previous ? previous : "";
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(threads[k]);
        ::setenv("OMP_NUM_THREADS", threads[k], 1);
        fs::path const out = dir / ("out" + std::to_string(k) + ".obj");
        fs::path const mapping = dir / ("out" + std::to_string(k) + ".map");
        HostRun const r = run({"-q", "-n", "300", in.string(), out.string(), "--mapping", mapping.string()});
        if (r.err.find("this build has no cell parameterization") != std::string::npos) {
            previous ? ::setenv("OMP_NUM_THREADS", saved.c_str(), 1) : ::unsetenv("OMP_NUM_THREADS");
            GTEST_SKIP() << "this build has no cell parameterization, so no mapping";
        }
        EXPECT_EQ(r.status, 0) << r.err;
        outputs[k] = readText(out) + readText(mapping);
    }
    previous ? ::setenv("OMP_NUM_THREADS", saved.c_str(), 1) : ::unsetenv("OMP_NUM_THREADS");
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

namespace {

// One regular tetrahedron (the first of the two above) as OBJ text.
std::string tetrahedronObj() {
    std::string text;
    char line[96];
    for (int v = 0; v < 4; ++v) {
        std::snprintf(line, sizeof line, "v %g %g %g\n", kTetrahedra[v][0], kTetrahedra[v][1], kTetrahedra[v][2]);
        text += line;
    }
    for (int f = 0; f < 4; ++f) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", kTetrahedraFaces[f][0] + 1, kTetrahedraFaces[f][1] + 1,
                      kTetrahedraFaces[f][2] + 1);
        text += line;
    }
    return text;
}

} // namespace

namespace {

// The faces of an OBJ file (corners zero-based) and its vertex count.
Faces readObjFaces(std::string const& text, int& numVertices) {
    Faces faces;
    numVertices = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("v ", 0) == 0) ++numVertices;
        if (line.rfind("f ", 0) != 0) continue;
        std::istringstream corners(line.substr(2));
        faces.emplace_back();
        for (std::string c; corners >> c;) faces.back().push_back(std::stoi(c) - 1);
    }
    return faces;
}

// The real meshes of the acceptance runs: a folder named by GRIDLANE_TEST_MESHES, else the shared
// data folder when it is there.
std::string testMeshFolder() {
    if (char const* named = std::getenv("GRIDLANE_TEST_MESHES")) return named;
    return fs::exists("/work/shared/data/bunny.obj") ? "/work/shared/data" : "";
}

// A real mesh and the host's face options for it.
struct AcceptanceRun {
    char const* file;
    std::vector<std::string> faces;
};
void PrintTo(AcceptanceRun const& run, std::ostream* out) { *out << run.file; }

class TopologyAcceptance : public HostTest, public ::testing::WithParamInterface<AcceptanceRun> {};

} // namespace

// Whole remeshes of real meshes keep the Euler characteristic and the boundary loops of their
// input; the host refuses a result that does not, so a run that exits 0 has kept them, and the
// written mesh is measured again here.
TEST_P(TopologyAcceptance, RealMeshesKeepTheirTopology) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "whole remeshes are judged in the optimised build";
#endif
    std::string const file = GetParam().file;
    std::string folder = testMeshFolder();
    if (folder.empty()) {
        if (file != "bunny.obj") GTEST_SKIP() << "no folder of real meshes (GRIDLANE_TEST_MESHES)";
        folder = TEST_DATA_DIR;
    }
    std::string const input = folder + "/" + file;
    fs::path const out = dir / "out.obj";
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), GetParam().faces.begin(), GetParam().faces.end());
    args.push_back(input);
    args.push_back(out.string());
    HostRun const r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    int inputVertices = 0, outputVertices = 0;
    Faces const inputFaces = readObjFaces(readText(input), inputVertices);
    Faces const outputFaces = readObjFaces(readText(out), outputVertices);
    MeshTopology const before = measureTopology(inputFaces, inputVertices);
    MeshTopology const after = measureTopology(outputFaces, outputVertices);
    std::string error;
    EXPECT_TRUE(keepsTopology(before, after, error)) << error;
    EXPECT_GT(after.faces, 1000);
}

// couplingdown (closed, genus 9) at 2000 makes further runs for its face count, at 1715 and about
// 1850, which once lost cells of many saddles in the final cell build and were refused; the three
// runs together take longer than one host run may, so its row is the run at 1715 alone.
std::vector<AcceptanceRun> acceptanceRuns() {
    std::vector<AcceptanceRun> runs;
    for (char const* file : {"bunny.obj", "hand.obj", "triceratops.obj", "knot1.obj", "rotor_small.obj", "fandisk.obj"})
        runs.push_back({file, {"--faces", "2000"}});
    runs.push_back({"couplingdown.obj", {"--faces", "1715", "--count-runs", "1"}});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Meshes, TopologyAcceptance, ::testing::ValuesIn(acceptanceRuns()),
                         [](::testing::TestParamInfo<AcceptanceRun> const& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

using GeneratedTopology = HostTest;

// Small generated surfaces whose patch layout once came out with cells removed or a hole covered:
// each run, one engine run with no further runs for the face count, exits 0 with the input's
// topology (the host would refuse a result that breaks it) and the written mesh measures so.
TEST_F(GeneratedTopology, SmallSurfacesKeepTheirTopologyInOneRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "whole remeshes are judged in the optimised build";
#endif
    struct Case {
        char const* name;
        std::string obj; // empty: the shape of that name from the benchmarks' shape generator
        char const* faces;
    };
    Case const cases[] = {
        // Its layout has folded and T-shaped cells, and removing them would open the surface.
        {"tetrahedron", tetrahedronObj(), "50"},
        // A hundred holes: the boundary repair once left one of them with two layout corners,
        // and the patches beside it closed over it.
        {"perforated", "", "2000"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (c.obj.empty()) {
            // Without the benchmarks (and their shape generator) in this build, no such case.
            c.obj = generatedShape(c.name);
            if (c.obj.empty()) continue;
        }
        fs::path const in = write(std::string(c.name) + ".obj", c.obj);
        fs::path const out = dir / (std::string(c.name) + "_out.obj");
        HostRun const r = run({"-q", "-n", c.faces, "--count-runs", "1", in.string(), out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        int inputVertices = 0, outputVertices = 0;
        Faces const inputFaces = readObjFaces(c.obj, inputVertices);
        Faces const outputFaces = readObjFaces(readText(out), outputVertices);
        MeshTopology const before = measureTopology(inputFaces, inputVertices);
        MeshTopology const after = measureTopology(outputFaces, outputVertices);
        std::string error;
        EXPECT_TRUE(keepsTopology(before, after, error)) << error;
    }
}
