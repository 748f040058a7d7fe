// What users judge a remesh by, through the command-line host as they run it: the quads follow the
// field (few irregular vertices, even corners, none folded), the face count meets the target, and
// the model's unit changes nothing but the scale of the result.
//
// Whole runs of the optimised build; the sanitizer build skips them (the same code paths run there
// in the engine's own tests on small inputs).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RemeshQuality.h"
#include "gridlane/HostRunner.h"

namespace {

using hosttest::HostRun;
using remeshquality::PolygonMesh;
using remeshquality::QualityReport;

constexpr double kTwoPi = 6.283185307179586;
constexpr int kPlateCells = 40;

std::string const kBunny = std::string(TEST_DATA_DIR) + "/bunny.obj";

// A closed torus of nu x nv quads (tube radius r about a circle of radius R) and an open tube of
// radius 0.5 and height 2 (two boundary loops): the shapes bench's MakeShape writes.
PolygonMesh torus(int nu, int nv, double R, double r) {
    PolygonMesh m;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            double const a = kTwoPi * i / nu, b = kTwoPi * j / nv, d = R + r * std::cos(b);
            m.positions.emplace_back(d * std::cos(a), d * std::sin(a), r * std::sin(b));
        }
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            int const i1 = (i + 1) % nu, j1 = (j + 1) % nv;
            m.faces.push_back({j * nu + i, j * nu + i1, j1 * nu + i1, j1 * nu + i});
        }
    return m;
}

PolygonMesh cylinder(int around, int along) {
    PolygonMesh m;
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i < around; ++i) {
            double const a = kTwoPi * i / around;
            m.positions.emplace_back(0.5 * std::cos(a), 0.5 * std::sin(a), -1.0 + 2.0 * j / along);
        }
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            int const i1 = (i + 1) % around;
            m.faces.push_back({j * around + i, j * around + i1, (j + 1) * around + i1, (j + 1) * around + i});
        }
    return m;
}

void writeObj(hosttest::fs::path const& path, PolygonMesh const& m, double scale = 1.0) {
    std::ofstream out(path);
    out.precision(17); // every double written as it is, so that a scale by a power of two stays exact
    for (vxLinear::Point const& p : m.positions) out << "v " << scale * p.x << ' ' << scale * p.y << ' ' << scale * p.z << '\n';
    for (std::vector<int> const& f : m.faces) {
        out << 'f';
        for (int v : f) out << ' ' << v + 1;
        out << '\n';
    }
}

class RemeshAcceptance : public hosttest::HostTest {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "whole remeshes are judged in the optimised build";
#endif
        HostTest::SetUp();
    }

    // Remeshes `input` for `target` faces and measures the result against it.
    QualityReport remesh(std::string const& input, int target, std::string const& name,
                         std::vector<std::string> const& options = {}) {
        std::string const out = (dir / (name + ".obj")).string();
        std::vector<std::string> args = {"-q", "--faces", std::to_string(target)};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {input, out});
        // A whole run at a high target takes minutes on a busy machine.
        HostRun const r = run(args, 1500.0);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        PolygonMesh original, result;
        std::string problem;
        EXPECT_TRUE(remeshquality::readPolygonMesh(input, original, problem)) << problem;
        EXPECT_TRUE(remeshquality::readPolygonMesh(out, result, problem)) << name << ": " << problem;
        QualityReport const q = remeshquality::measureRemesh(original, result, target, false);
        std::printf("[ quality  ] %s: %d faces for %d (%+.1f %%), %d folded, %d irregular, %.2f degrees, edge "
                    "spread %.3f\n",
                    name.c_str(), q.faces, target, q.faceDifferencePercent, q.foldedQuads, q.irregularVertices,
                    q.angleDeviation, q.edgeLengthCV);
        return q;
    }
};

// A torus and an open tube need no irregular vertex at all: a field-aligned quad mesh follows their
// circles, at the target count.
TEST_F(RemeshAcceptance, TorusAndTubeAreRegularGrids) {
    struct Case {
        char const* name;
        PolygonMesh mesh;
    } const cases[] = {{"torus", torus(96, 48, 1.0, 0.4)}, {"tube", cylinder(64, 40)}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        hosttest::fs::path const input = dir / (std::string(c.name) + "-in.obj");
        writeObj(input, c.mesh);
        QualityReport const q = remesh(input.string(), 1000, c.name);
        EXPECT_EQ(q.quadPercent, 100.0);
        EXPECT_LE(q.irregularVertices, 8);
        EXPECT_EQ(q.foldedQuads, 0);
        EXPECT_LE(std::fabs(q.faceDifferencePercent), 5.0);
        EXPECT_LE(q.angleDeviation, 6.0);
    }
}

// The bunny: few irregular vertices, even corners, no folded quad, at the target count.
TEST_F(RemeshAcceptance, BunnyFollowsItsFieldAtTheTargetCount) {
    QualityReport const q = remesh(kBunny, 1000, "bunny1000");
    EXPECT_EQ(q.quadPercent, 100.0);
    EXPECT_LE(q.irregularVertices, 60);
    EXPECT_LE(q.angleDeviation, 10.0);
    EXPECT_EQ(q.foldedQuads, 0);
    EXPECT_LE(std::fabs(q.faceDifferencePercent), 5.0);
}

// The count holds at a target eight times higher, where the working mesh must be finer, and the
// finer quads still follow a smooth field: few dislocations, no folded quad.
TEST_F(RemeshAcceptance, BunnyMeetsAHighTargetCount) {
    QualityReport const fine = remesh(kBunny, 8000, "bunny8000");
    EXPECT_EQ(fine.quadPercent, 100.0);
    EXPECT_LE(std::fabs(fine.faceDifferencePercent), 5.0);
    EXPECT_LE(fine.irregularVertices, 170);
    EXPECT_EQ(fine.foldedQuads, 0);
    EXPECT_LE(fine.angleDeviation, 8.0);
}

// A flat square plate [-1, 1]^2 of n x n cells, two triangles each, with three round holes of
// different sizes: the cells whose centre falls in a hole are left out, so every rim is a
// staircase of the grid that bends into the plate all round.
PolygonMesh plateWithHoles(int n) {
    struct Hole {
        double x, y, r;
    } const holes[] = {{-0.4, -0.3, 0.3}, {0.5, 0.4, 0.25}, {0.3, -0.5, 0.15}};
    auto inHole = [&](double x, double y) {
        for (Hole const& h : holes)
            if ((x - h.x) * (x - h.x) + (y - h.y) * (y - h.y) < h.r * h.r) return true;
        return false;
    };
    PolygonMesh m;
    std::vector<int> number((n + 1) * (n + 1), -1);
    auto vertex = [&](int i, int j) {
        int& k = number[std::size_t(j * (n + 1) + i)];
        if (k < 0) {
            k = int(m.positions.size());
            m.positions.emplace_back(-1.0 + 2.0 * i / n, -1.0 + 2.0 * j / n, 0.0);
        }
        return k;
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if (inHole(-1.0 + 2.0 * (i + 0.5) / n, -1.0 + 2.0 * (j + 0.5) / n)) continue;
            int const a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
            m.faces.push_back({a, b, c});
            m.faces.push_back({a, c, d});
        }
    return m;
}

// Where a hole's rim bends into the surface, a border node that only one quad has would give that
// quad a corner of more than half a turn: the layout gives every such node a second quad, so no
// quad folds at the rims (the plate, one run at a small target, folded one quad at a rim before).
TEST_F(RemeshAcceptance, HoleRimsThatBendIntoTheSurfaceFoldNoQuad) {
    hosttest::fs::path const input = dir / "plate-in.obj";
    writeObj(input, plateWithHoles(kPlateCells));
    std::string const log = (dir / "plate.log").string();
    QualityReport const q = remesh(input.string(), 100, "plate", {"--count-runs", "1", "-l", log});
    EXPECT_EQ(q.quadPercent, 100.0);
    EXPECT_EQ(q.foldedQuads, 0);
    std::ifstream in(log);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Reflex border corners:"), std::string::npos) << "the layout had no reflex border corner to mend";
}

// How many vertices have each valence (edges at the vertex), by valence.
std::vector<int> valenceHistogram(PolygonMesh const& m) {
    std::vector<std::pair<int, int>> edges;
    for (std::vector<int> const& f : m.faces)
        for (std::size_t i = 0; i < f.size(); ++i) edges.emplace_back(std::minmax(f[i], f[(i + 1) % f.size()]));
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<int> valence(m.positions.size(), 0);
    for (auto const& [a, b] : edges) ++valence[std::size_t(a)], ++valence[std::size_t(b)];
    std::vector<int> histogram;
    for (int v : valence) {
        if (std::size_t(v) >= histogram.size()) histogram.resize(std::size_t(v) + 1, 0);
        ++histogram[std::size_t(v)];
    }
    return histogram;
}

// The unit of the model does not matter: the same shape about a thousand times smaller or larger
// (by powers of two, so that the host hands the engine the very same numbers) gives the same
// quads, scaled.
TEST_F(RemeshAcceptance, TheModelsUnitChangesOnlyTheScale) {
    PolygonMesh const shape = torus(48, 24, 1.0, 0.4);
    std::vector<PolygonMesh> results;
    for (double scale : {1.0 / 1024.0, 1.0, 1024.0}) {
        hosttest::fs::path const input = dir / "in.obj";
        hosttest::fs::path const output = dir / "out.obj";
        writeObj(input, shape, scale);
        HostRun const r = run({"-q", "--faces", "300", input.string(), output.string()});
        ASSERT_EQ(r.status, 0) << scale << ": " << r.err;
        PolygonMesh m;
        std::string problem;
        ASSERT_TRUE(remeshquality::readPolygonMesh(output.string(), m, problem)) << problem;
        for (vxLinear::Point& p : m.positions) p = vxLinear::Point(p.x / scale, p.y / scale, p.z / scale);
        results.push_back(m);
    }
    for (std::size_t k = 1; k < results.size(); ++k) {
        SCOPED_TRACE(k == 1 ? "at 1" : "at 1024");
        EXPECT_EQ(results[k].faces.size(), results[0].faces.size());
        EXPECT_EQ(valenceHistogram(results[k]), valenceHistogram(results[0]));
        EXPECT_NEAR(remeshquality::boundingBoxDiagonal(results[k]), remeshquality::boundingBoxDiagonal(results[0]),
                    1e-6);
    }
}

} // namespace
