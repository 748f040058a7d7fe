// Tests of the direction-field smoothing: the smoothed cross is a unit, tangent, orthogonal frame
// on closed surfaces; constraints, weights and log texts; the failure paths (errors, a failing
// linear back end) leave the field as it was and report false.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "FailingSolver.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "LogCapture.h"
#include "Parameters.h"
#include "PrincipalDirections.h"
#include "SmoothDirectionFields.h"
#include "ThreadCount.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "Solver.h"
#include "WaveFieldFixtures.h"

using namespace wavefix;

namespace {

struct Frame {
    Vector kmax, kmin;
};

std::vector<Frame> framesOf(TopoMesh& mesh) {
    std::vector<Frame> frames;
    for (TopoMeshVertex v : mesh.vertices()) {
        Frame f;
        getVertexDirectionVectors(v, f.kmax, f.kmin);
        frames.push_back(f);
    }
    return frames;
}

void expectSameFrames(std::vector<Frame> const& a, std::vector<Frame> const& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].kmax, b[i].kmax) << "vertex " << i;
        EXPECT_EQ(a[i].kmin, b[i].kmin) << "vertex " << i;
    }
}

// Every cross is a right-handed orthonormal tangent frame of the vertex normal.
void expectUnitTangentCrosses(TopoMesh& mesh) {
    int bad = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        Vector const n = vertexNormal(v).asVector();
        bool const ok = std::fabs(kmax.length() - 1.0) < 1e-9 && std::fabs(kmin.length() - 1.0) < 1e-9 &&
                        std::fabs(dot(kmax, kmin)) < 1e-9 && std::fabs(dot(kmax, n)) < 1e-9 &&
                        std::fabs(dot(kmin, n)) < 1e-9 && dot(cross(kmax, kmin), n) > 0.0;
        if (!ok && ++bad <= 5)
            ADD_FAILURE() << "vertex " << getVertexIndex(v) << ": kmax (" << kmax.x << ", " << kmax.y << ", "
                          << kmax.z << ") kmin (" << kmin.x << ", " << kmin.y << ", " << kmin.z << ")";
    }
    EXPECT_EQ(bad, 0);
}

// Phase 9 on the mesh, then the cross is turned away from it by an angle that depends on the
// position, so that there is something to smooth.
void seedFromPrincipalDirections(TopoMesh& mesh) {
    Gridlane::Parameters parameters;
    calculatePrincipalDirections(&mesh, static_cast<float>(diagonalOf(mesh)), &parameters, false, false, true);
    for (TopoMeshVertex v : mesh.vertices()) {
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        Point const p = v->point();
        double const t = 0.7 * std::sin(3.0 * p.x + 2.0 * p.y + p.z);
        setVertexDirectionVectors(v, std::cos(t) * kmax + std::sin(t) * kmin, std::cos(t) * kmin - std::sin(t) * kmax);
    }
}

bool runStage(TopoMesh& mesh, Gridlane::Parameters const& parameters, float characteristicSize = 0.1f,
              vx::vector<Vector> directions = {}, vx::vector<float> weights = {}) {
    vx::vector<float> limits;
    return smoothDirectionFields(&mesh, characteristicSize, &parameters, directions, weights, limits);
}

} // namespace

// ---- closed surfaces: unit tangent crosses

struct ClosedCase {
    char const* name;
    std::function<TopoMesh*()> make;
    double characteristicSize;
};

TEST(SmoothDirectionFields, ClosedSurfacesGiveUnitTangentCrosses) {
    IcoSphere sphere(1.0, 3);
    Torus torus(48, 24);
    ClosedCase const cases[] = {
        {"sphere", [&] { return &sphere.mesh; }, 0.2},
        {"torus", [&] { return &torus.mesh; }, 0.5},
    };
    for (ClosedCase const& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMesh& mesh = *c.make();
        seedFromPrincipalDirections(mesh);
        std::vector<Frame> const seeded = framesOf(mesh);
        Gridlane::Parameters parameters;
        LogCapture log;
        ASSERT_TRUE(runStage(mesh, parameters, static_cast<float>(c.characteristicSize))) << LogCapture::text();
        expectUnitTangentCrosses(mesh);

        // The field moved: the perturbation was smoothed away at least somewhere.
        std::vector<Frame> const smoothed = framesOf(mesh);
        double largestTurn = 0.0;
        for (std::size_t i = 0; i < seeded.size(); ++i)
            largestTurn = std::max(largestTurn, 1.0 - std::fabs(dot(seeded[i].kmax, smoothed[i].kmax)));
        EXPECT_GT(largestTurn, 1e-3);

    }
}

// ---- threads

TEST(SmoothDirectionFields, TheSameCrossesAndEdgeCrossesAtAnyThreadCount) {
    // The smoothing (its normals and the later passes' right-hand sides are formed on the threads)
    // and the crosses carried to the edges, at one thread and at eight.
    auto run = [] {
        Torus torus(48, 24);
        seedFromPrincipalDirections(torus.mesh);
        Gridlane::Parameters parameters;
        EXPECT_TRUE(runStage(torus.mesh, parameters, 0.5f));
        populateDirectionFieldToEdge(&torus.mesh, 4);
        std::vector<Frame> frames = framesOf(torus.mesh);
        for (TopoMeshEdge e : torus.mesh.edges()) {
            Frame f;
            getEdgeDirections(e, f.kmax.x, f.kmax.y, f.kmax.z, f.kmin.x, f.kmin.y, f.kmin.z);
            EXPECT_NEAR(f.kmax.length(), 1.0, 1e-9);
            frames.push_back(f);
        }
        return frames;
    };
    atOneAndEightThreads(run, expectSameFrames);
}

// ---- log texts

TEST(SmoothDirectionFields, LogsWeightsAndVertexCount) {
    // Equal curvatures everywhere: every weight is exactly 1 (and the field follows its edges).
    IcoSphere sphere(1.0, 2);
    seedCross(sphere.mesh, Vector(1, 0.3, 0.2));
    setCurvaturesEverywhere(sphere.mesh, 1.0f, 0.5f);
    for (TopoMeshVertex v : sphere.mesh.vertices())
        if (v->point().z > 0.0) setVertexCurvatures(v, 1.0f, 1.0f);
    Gridlane::Parameters parameters;
    LogCapture log;
    ASSERT_TRUE(runStage(sphere.mesh, parameters));
    std::string const& text = LogCapture::text();
    std::size_t const head = text.find("Analysing smooth weight distribution:\nAverage smooth weight: ");
    ASSERT_NE(head, std::string::npos) << text;
    EXPECT_NE(text.find("smooth vertex count 162\n"), std::string::npos) << text;
    EXPECT_LT(head, text.find("smooth vertex count 162\n"));

    // The weights stored on the vertices are the ones averaged in the log.
    float sum = 0.0f;
    for (TopoMeshVertex v : sphere.mesh.vertices()) {
        float const w = getVertexSmoothWeight(v);
        if (v->point().z > 0.0) {
            EXPECT_EQ(w, 1.0f);
        }
        sum += w;
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "Average smooth weight: %f\n", sum / 162.0f);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST(SmoothDirectionFields, NullMeshIsLoggedAndReportedFalse) {
    Gridlane::Parameters parameters;
    vx::vector<Vector> directions;
    vx::vector<float> weights, limits;
    LogCapture log;
    EXPECT_FALSE(smoothDirectionFields(nullptr, 1.0f, &parameters, directions, weights, limits));
    EXPECT_TRUE(LogCapture::contains("Error: Invalid mesh pointer!. in line ")) << LogCapture::text();
    EXPECT_TRUE(LogCapture::contains("function DirectionFieldSmoother::DirectionFieldSmoother, in file "))
        << LogCapture::text();
    EXPECT_FALSE(LogCapture::contains("smooth vertex count"));
}

// ---- constraints (flat grid, no solve)

TEST(SmoothDirectionFields, ConstraintFramesWeightsAndNoSolveAtZeroIterations) {
    Grid grid(6, 6, 1.0);
    setCrossEverywhere(grid.mesh, Vector(0, -1, 0), Vector(1, 0, 0));
    setCurvaturesEverywhere(grid.mesh, 0.0f, 0.0f);
    std::size_t const n = static_cast<std::size_t>(grid.mesh.numVertices());
    vx::vector<Vector> directions(n);
    vx::vector<float> weights(n, 0.0f);
    // An inner vertex constrained along x with weight 1; its kmax (0, -1, 0) is closest to -p.
    TopoMeshVertex const constrained = grid.at(3, 3);
    directions[3 * 7 + 3] = Vector(2, 0, 0);
    weights[3 * 7 + 3] = 1.0f;
    // A half-weight constraint on another inner vertex, whose kmax is closest to c itself.
    TopoMeshVertex const half = grid.at(2, 4);
    setVertexDirectionVectors(half, Vector(0.1, 1, 0).normalized(), Vector(-1, 0.1, 0).normalized());
    directions[4 * 7 + 2] = Vector(0, 3, 0);
    weights[4 * 7 + 2] = 0.5f;

    Gridlane::Parameters parameters;
    parameters.smoothingIterations = 0;
    ASSERT_TRUE(runStage(grid.mesh, parameters, 1.0f, directions, weights));

    Vector kmax, kmin;
    getVertexDirectionVectors(constrained, kmax, kmin);
    EXPECT_EQ(kmin, Vector(1, 0, 0));
    EXPECT_EQ(kmax, Vector(0, -1, 0)); // c x n
    getVertexDirectionVectors(half, kmax, kmin);
    EXPECT_EQ(kmax, Vector(0, 1, 0));
    EXPECT_EQ(kmin, Vector(-1, 0, 0));

    // Weights: 1 - W on constrained vertices, 0 on the boundary, 1 where the curvatures agree.
    EXPECT_EQ(getVertexSmoothWeight(constrained), 0.0f);
    EXPECT_EQ(getVertexSmoothWeight(half), 0.5f);
    EXPECT_EQ(getVertexSmoothWeight(grid.at(0, 3)), 0.0f);
    EXPECT_EQ(getVertexSmoothWeight(grid.at(4, 2)), 1.0f);
    // No solve: an unconstrained vertex keeps its cross.
    getVertexDirectionVectors(grid.at(4, 2), kmax, kmin);
    EXPECT_EQ(kmax, Vector(0, -1, 0));
}

TEST(SmoothDirectionFields, ConstraintAlongTheNormalFailsWithItsPosition) {
    Grid grid(4, 4, 1.0);
    setCrossEverywhere(grid.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
    setCurvaturesEverywhere(grid.mesh, 0.0f, 0.0f);
    std::size_t const n = static_cast<std::size_t>(grid.mesh.numVertices());
    vx::vector<Vector> directions(n);
    vx::vector<float> weights(n, 0.0f);
    directions[2 * 5 + 1] = Vector(0, 0, 1);
    weights[2 * 5 + 1] = 1.0f;
    std::vector<Frame> const before = framesOf(grid.mesh);

    Gridlane::Parameters parameters;
    LogCapture log;
    EXPECT_FALSE(runStage(grid.mesh, parameters, 1.0f, directions, weights));
    EXPECT_TRUE(LogCapture::contains(
        "Error:  fabs( vDir.length() - 1.0 ) > 1.0e-4 || fabs( vDir_Kmin.length() - 1.0 ) > 1.0e-4 \n. in line "))
        << LogCapture::text();
    EXPECT_TRUE(LogCapture::contains("function DirectionFieldSmoother::smooth, in file ")) << LogCapture::text();
    Point const p = DiagnosticRecord::instance()->problemPoint;
    EXPECT_EQ(p, grid.at(1, 2)->point());
    // The constrained vertex was not given a cross without a second direction.
    expectSameFrames(framesOf(grid.mesh), before);
}

// ---- a failing linear back end

TEST(SmoothDirectionFields, FailedSolveKeepsTheFieldAndReportsFalse) {
    for (bool backEndAnswer : {false, true}) {
        SCOPED_TRACE(backEndAnswer ? "back end claims success with non-finite values" : "back end fails");
        Torus torus(24, 12);
        torus.setCurvatures();
        seedCross(torus.mesh, Vector(0.3, 1, 0.5));
        std::vector<Frame> const before = framesOf(torus.mesh);
        Gridlane::Parameters parameters;
        LogCapture log;
        {
            FailingSparseSolver failing(backEndAnswer);
            EXPECT_FALSE(runStage(torus.mesh, parameters, 1.0f));
        }
        expectSameFrames(framesOf(torus.mesh), before);
        EXPECT_EQ(LogCapture::count("Direction field smoothing: the linear solve failed; the field keeps its "
                                    "previous directions\n"),
                  1)
            << LogCapture::text();
        // The weights are still stored and reported.
        EXPECT_TRUE(LogCapture::contains("Analysing smooth weight distribution:\n"));
        EXPECT_TRUE(LogCapture::contains("smooth vertex count 288\n"));
    }
    // With the real back end back in place the same stage succeeds.
    Torus torus(24, 12);
    torus.setCurvatures();
    seedCross(torus.mesh, Vector(0.3, 1, 0.5));
    Gridlane::Parameters parameters;
    EXPECT_TRUE(runStage(torus.mesh, parameters, 1.0f));
    expectUnitTangentCrosses(torus.mesh);
}

// ---- singularity indices on a flat grid

TEST(SmoothDirectionFields, SingularityIndicesAreTheSameAtAnyThreadCount) {
    // Enough vertices for the threaded loop; a field with two singular vertices of either sign.
    Grid grid(48, 48, 1.0);
    Point const plus = grid.at(15, 20)->point(), minus = grid.at(33, 27)->point();
    for (TopoMeshVertex v : grid.mesh.vertices()) {
        Vector const a = v->point() - plus, b = v->point() - minus;
        double const angle = 0.25 * std::atan2(a.y, a.x) - 0.25 * std::atan2(b.y, b.x);
        setVertexDirectionVectors(v, Vector(std::cos(angle), std::sin(angle), 0),
                                  Vector(-std::sin(angle), std::cos(angle), 0));
    }
    auto indices = [&] {
        computeSingularityIndices(&grid.mesh, 4);
        std::vector<float> out;
        for (TopoMeshVertex v : grid.mesh.vertices()) out.push_back(getVertexSingularityIndex(v));
        return out;
    };
    std::vector<float> const one = atOneAndEightThreads(indices, [](std::vector<float> const& a, std::vector<float> const& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "vertex " << i;
    });
    EXPECT_NEAR(getVertexSingularityIndex(grid.at(15, 20)), 0.25f, 1e-5);
    EXPECT_NEAR(getVertexSingularityIndex(grid.at(33, 27)), -0.25f, 1e-5);
    int singular = 0;
    for (float const index : one) singular += std::fabs(index) > 0.1f;
    EXPECT_EQ(singular, 2);
}

TEST(SmoothDirectionFields, SingularityIndicesOnAFlatGrid) {
    Grid grid(8, 8, 1.0);
    Point const vertex = grid.at(4, 4)->point();
    Point const inTriangle(4.7, 4.3, 0.0); // inside the triangle (4,4) (5,4) (5,5)
    struct Case {
        char const* name;
        Point centre;
        double turns; // the cross turns by this fraction of the polar angle around the centre
        float index;  // of the one singular vertex
    };
    for (Case const c : {Case{"uniform", vertex, 0.0, 0.0f}, Case{"quarter turn", vertex, 0.25, 0.25f},
                         Case{"minus quarter", vertex, -0.25, -0.25f},
                         Case{"quarter turn inside a triangle", inTriangle, 0.25, 0.25f}}) {
        SCOPED_TRACE(c.name);
        for (TopoMeshVertex v : grid.mesh.vertices()) {
            Vector const d = v->point() - c.centre;
            double const a = c.turns * std::atan2(d.y, d.x);
            setVertexDirectionVectors(v, Vector(std::cos(a), std::sin(a), 0), Vector(-std::sin(a), std::cos(a), 0));
        }
        computeSingularityIndices(&grid.mesh, 4);
        EXPECT_EQ(getVertexSingularityIndex(grid.at(0, 4)), 0.0f); // boundary
        if (c.centre == vertex) {
            EXPECT_NEAR(getVertexSingularityIndex(grid.at(4, 4)), c.index, 1e-5);
        }
        // The singularity is counted once, at one vertex; every other index is 0.
        int singular = 0;
        for (TopoMeshVertex v : grid.mesh.vertices()) {
            float const index = getVertexSingularityIndex(v);
            if (std::fabs(index) > 0.1f) {
                ++singular;
                EXPECT_NEAR(index, c.index, 1e-5);
            } else {
                EXPECT_NEAR(index, 0.0f, 1e-5);
            }
        }
        EXPECT_EQ(singular, c.index == 0.0f ? 0 : 1);
    }
}
