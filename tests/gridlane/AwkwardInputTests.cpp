// Randomly built awkward meshes through the engine interface up to the triangulation (phase 4):
// noisy grids, fans and single polygons of 3 to 2,000 corners, at tiny and huge scales, with
// repeated positions and sides without length. Every run must end (no hang, no crash, nothing the
// sanitizers object to) either with a sound triangle mesh or with a reason for the failure.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Interface.h"
#include "Parameters.h"

namespace {

struct Mesh {
    std::string what;
    std::vector<std::array<double, 3>> positions;
    std::vector<std::vector<int>> faces;
};

class Maker {
  public:
    explicit Maker(unsigned seed) : m_rng(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

    // An nx by ny grid of quads or triangles, lifted and shaken by `noise` cells.
    Mesh grid(int nx, int ny, bool quads, double noise) {
        Mesh m{"grid " + std::to_string(nx) + "x" + std::to_string(ny), {}, {}};
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                m.positions.push_back({i + uniform(-noise, noise), j + uniform(-noise, noise), uniform(-noise, noise)});
        int const w = nx + 1;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                int const a = j * w + i, b = a + 1, c = a + w + 1, d = a + w;
                if (quads) {
                    m.faces.push_back({a, b, c, d});
                } else {
                    m.faces.push_back({a, b, c});
                    m.faces.push_back({a, c, d});
                }
            }
        return m;
    }

    // A fan of k triangles around a centre; closed all round, or a part of a disc.
    Mesh fan(int k, bool closed) {
        Mesh m{"fan of " + std::to_string(k), {{0.0, 0.0, uniform(-0.5, 0.5)}}, {}};
        int const rim = closed ? k : k + 1;
        for (int i = 0; i < rim; ++i) {
            double const a = (closed ? 2.0 : 1.5) * M_PI * i / k;
            double const r = uniform(0.5, 1.5);
            m.positions.push_back({r * std::cos(a), r * std::sin(a), uniform(-0.2, 0.2)});
        }
        for (int i = 0; i < k; ++i) m.faces.push_back({0, 1 + i, 1 + (i + 1) % rim});
        return m;
    }

    // One polygon of n corners around a wobbling star, flat or not.
    Mesh polygon(int n, bool flat) {
        Mesh m{"polygon of " + std::to_string(n), {}, {{}}};
        for (int i = 0; i < n; ++i) {
            double const a = 2.0 * M_PI * i / n, r = uniform(0.6, 1.4);
            m.positions.push_back({r * std::cos(a), r * std::sin(a), flat ? 0.0 : uniform(-0.3, 0.3)});
            m.faces[0].push_back(i);
        }
        return m;
    }

    // Moves some positions onto a neighbour in their face (sides without length, repeated
    // positions), then scales and moves the whole mesh.
    void spoil(Mesh& m, double repeatShare, double scale) {
        for (std::vector<int> const& face : m.faces)
            for (std::size_t k = 0; k < face.size(); ++k)
                if (chance(repeatShare))
                    m.positions[std::size_t(face[k])] = m.positions[std::size_t(face[(k + 1) % face.size()])];
        double const shift[3] = {uniform(-3, 3), uniform(-3, 3), uniform(-3, 3)};
        for (auto& p : m.positions)
            for (int axis = 0; axis < 3; ++axis) p[std::size_t(axis)] = scale * (p[std::size_t(axis)] + shift[axis]);
        m.what += " at scale " + std::to_string(scale) + (repeatShare > 0.0 ? " with repeated positions" : "");
    }

  private:
    std::mt19937 m_rng;
};

std::vector<Mesh> awkwardMeshes() {
    Maker make(20261218u);
    std::vector<Mesh> meshes;
    double const scales[] = {1e-6, 1.0, 1e6};
    int const polygonSizes[] = {3, 4, 5, 17, 64, 65, 200, 2000};
    for (int round = 0; round < 3; ++round) {
        for (double scale : scales) {
            double const repeats = round == 0 ? 0.0 : round == 1 ? 0.05 : 0.25;
            Mesh g = make.grid(make.pick(1, 8), make.pick(1, 8), make.chance(0.5), make.uniform(0.0, 0.4));
            make.spoil(g, repeats, scale);
            meshes.push_back(g);
            Mesh f = make.fan(make.pick(3, 40), make.chance(0.5));
            make.spoil(f, repeats, scale);
            meshes.push_back(f);
        }
    }
    for (int n : polygonSizes)
        for (bool flat : {true, false}) {
            Mesh p = make.polygon(n, flat);
            make.spoil(p, n < 100 ? 0.1 : 0.01, scales[std::size_t(make.pick(0, 2))]);
            meshes.push_back(p);
        }
    return meshes;
}

} // namespace

TEST(AwkwardInput, RandomMeshesRunToTheTriangulationOrSayWhyNot) {
    for (Mesh const& m : awkwardMeshes()) {
        SCOPED_TRACE(m.what);
        Gridlane::Interface engine;
        Gridlane::Parameters parameters;
        // A coarse tessellation keeps every run small (the default makes tens of thousands of
        // triangles of any input).
        parameters.edgeLengthRatio = 0.1f;
        engine.setParameters(parameters);
        engine.setNumVertices(int(m.positions.size()));
        for (std::size_t v = 0; v < m.positions.size(); ++v)
            engine.setVertexPosition(int(v), float(m.positions[v][0]), float(m.positions[v][1]),
                                     float(m.positions[v][2]));
        engine.setNumFaces(int(m.faces.size()));
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            engine.setFaceSize(int(f), int(m.faces[f].size()));
            for (std::size_t k = 0; k < m.faces[f].size(); ++k) engine.setFaceCorner(int(f), int(k), m.faces[f][k]);
        }
        if (!engine.process(Gridlane::Interface::eTriangulation)) {
            EXPECT_STRNE(engine.getFailureReason(), "");
            continue;
        }
        EXPECT_EQ(engine.currentPhase(), 4);
        int const numVertices = engine.getNumVertices();
        ASSERT_GT(engine.getNumFaces(), 0);
        for (int v = 0; v < numVertices; ++v)
            ASSERT_TRUE(std::isfinite(engine.getVertexPositionX(v)) && std::isfinite(engine.getVertexPositionY(v)) &&
                        std::isfinite(engine.getVertexPositionZ(v)))
                << "vertex " << v;
        for (int f = 0; f < engine.getNumFaces(); ++f) {
            ASSERT_EQ(engine.getFaceSize(f), 3) << "face " << f;
            for (int k = 0; k < 3; ++k) {
                int const c = engine.getFaceCorner(f, k);
                ASSERT_TRUE(c >= 0 && c < numVertices) << "face " << f << " corner " << k;
            }
        }
    }
}
