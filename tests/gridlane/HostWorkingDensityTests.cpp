// The density of the working mesh the host asks the engine for: about three working edges along
// the side of a target face, but within a ceiling of working vertices that keeps a high target
// within memory, and the engine's default where the input gives no density to work from.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FeatureCuttingFixtures.h"
#include "Interface.h"
#include "LogCapture.h"
#include "Parameters.h"
#include "RemeshInput.h"

namespace {

// A torus of tube radius 0.4 about a circle of radius 1, `around` by `across` quads (each cut into
// two triangles when asked), at the engine's scale as the host hands it over.
HostMesh makeTorus(int around, int across, bool triangles) {
    HostMesh m;
    double const pi = std::acos(-1.0);
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            double const u = 2.0 * pi * i / around, v = 2.0 * pi * j / across;
            double const d = 1.0 + 0.4 * std::cos(v);
            m.positions.push_back(vxLinear::PointFlt(float(d * std::cos(u)), float(d * std::sin(u)),
                                                     float(0.4 * std::sin(v))));
        }
    auto at = [&](int i, int j) { return ((i + around) % around) * across + (j + across) % across; };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            int const a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            if (triangles) {
                m.faces.push_back({a, b, c});
                m.faces.push_back({a, c, d});
            } else {
                m.faces.push_back({a, b, c, d});
            }
        }
    normaliseToEngineScale(m);
    return m;
}

float const kDefaultRatio = Gridlane::Parameters().edgeLengthRatio;

TEST(HostWorkingDensity, TheCeilingBindsOnlyWhereTheRuleWouldExceedIt) {
    HostMesh const torus = makeTorus(120, 30, false);
    // What the ceiling has to bound: the density rule at a high target on this torus.
    double const unbounded = budgetedWorkingDensity(torus, 20000, kDefaultRatio, 1e8).vertices;
    ASSERT_GT(unbounded, 1e5);
    struct Case {
        char const* name;
        double target;
        double ceiling;
        bool bounded;
        bool overBudget;
    };
    Case const cases[] = {
        {"a low target", 500, kDefaultMaxWorkingVertices, false, false},
        {"a high target under a high ceiling", 20000, 1e8, false, false},
        {"a high target under half its need", 20000, 0.5 * unbounded, true, false},
        {"a ceiling below the fewest edges per face side", 20000, 1e4, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDensity const d = budgetedWorkingDensity(torus, c.target, kDefaultRatio, c.ceiling);
        float const rule = workingEdgeLengthRatio(torus, c.target, kDefaultRatio);
        EXPECT_EQ(d.unboundedRatio, rule);
        EXPECT_EQ(d.bounded, c.bounded);
        EXPECT_EQ(d.overBudget, c.overBudget);
        if (!c.bounded) {
            // Exactly the rule's ratio: today's working meshes stay byte for byte what they were.
            EXPECT_EQ(d.ratio, rule);
            EXPECT_LE(d.vertices, c.ceiling);
            continue;
        }
        EXPECT_GT(d.ratio, rule);
        EXPECT_LT(d.edgesPerFaceSide, d.unboundedRatio / d.ratio * kWorkingEdgesPerFaceSide * 1.0001);
        EXPECT_GE(d.edgesPerFaceSide, kFewestWorkingEdgesPerFaceSide * 0.9999);
        double const guideline = workingEdgeGuideline(torus, d.ratio);
        EXPECT_NEAR(d.guideline, guideline, 1e-9 * guideline);
        if (c.overBudget) {
            EXPECT_NEAR(d.edgesPerFaceSide, kFewestWorkingEdgesPerFaceSide, 1e-4);
            EXPECT_GT(d.vertices, c.ceiling);
        } else {
            // The finest guideline that fits: one a little finer does not.
            EXPECT_LE(d.vertices, c.ceiling);
            EXPECT_GT(estimatedWorkingVertices(torus, 0.99 * guideline), c.ceiling);
        }
    }
}

// The working edges per face side the user asks for decide the guideline; by default a low target
// keeps the engine's default guideline (more edges per face side than asked), and only a coarse
// working mesh lets the guideline grow past it. Asking for the default is the default, exactly.
TEST(HostWorkingDensity, TheAskedEdgesPerFaceSideDecideTheGuideline) {
    HostMesh const torus = makeTorus(60, 16, true);
    double const size = workingEdgeGuideline(torus, 1.0f);
    struct Case {
        char const* name;
        double target;
        double edges;
        bool coarse;
        double expectedEdges; // per face side at the guideline; 0: the default guideline
    };
    Case const cases[] = {
        {"a high target at three edges", 20000, 3.0, false, 3.0},
        {"a high target at two and a half edges", 20000, 2.5, false, 2.5},
        {"a high target at two and a half edges, coarse allowed", 20000, 2.5, true, 2.5},
        {"a low target keeps the default guideline", 200, 3.0, false, 0.0},
        {"a low target on a coarse working mesh", 200, 3.0, true, 3.0},
        {"a low target on a coarse working mesh at two edges", 200, 2.0, true, 2.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDensityRule rule;
        rule.edgesPerFaceSide = c.edges;
        rule.atMostDefaultGuideline = !c.coarse;
        WorkingDensity const d = budgetedWorkingDensity(torus, c.target, kDefaultRatio, 1e8, rule);
        EXPECT_FALSE(d.bounded);
        if (c.expectedEdges == 0.0) {
            EXPECT_EQ(d.ratio, kDefaultRatio);
            EXPECT_GT(d.edgesPerFaceSide, c.edges);
        } else {
            EXPECT_NEAR(d.edgesPerFaceSide, c.expectedEdges, 1e-5 * c.expectedEdges);
        }
        if (c.coarse && c.target < 1000) {
            EXPECT_GT(d.ratio, kDefaultRatio);
        }
        EXPECT_NEAR(d.guideline, size * double(d.ratio), 1e-6 * d.guideline);
    }
    WorkingDensityRule const asDefault;
    for (double target : {200.0, 20000.0})
        EXPECT_EQ(workingEdgeLengthRatio(torus, target, kDefaultRatio, asDefault),
                  workingEdgeLengthRatio(torus, target, kDefaultRatio));
    // A coarse working mesh under a ceiling still grows no coarser than the fewest edges per side.
    WorkingDensityRule coarse;
    coarse.atMostDefaultGuideline = false;
    WorkingDensity const bounded = budgetedWorkingDensity(torus, 20000, kDefaultRatio, 1e4, coarse);
    EXPECT_TRUE(bounded.overBudget);
    EXPECT_NEAR(bounded.edgesPerFaceSide, kFewestWorkingEdgesPerFaceSide, 1e-4);
}

TEST(HostWorkingDensity, InputsWithoutADensityKeepTheDefault) {
    HostMesh empty;
    HostMesh point; // every vertex in one place: no area
    point.positions.assign(3, vxLinear::PointFlt(1.0f, 2.0f, 3.0f));
    point.faces.push_back({0, 1, 2});
    HostMesh const torus = makeTorus(24, 8, true);
    struct Case {
        char const* name;
        HostMesh const* mesh;
        double target;
    };
    Case const cases[] = {
        {"no vertices", &empty, 1000},
        {"no area", &point, 1000},
        {"no target", &torus, 0},
        {"a target that is not a number", &torus, std::nan("")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDensity const d = budgetedWorkingDensity(*c.mesh, c.target, kDefaultRatio, 1e4);
        EXPECT_EQ(d.ratio, kDefaultRatio);
        EXPECT_FALSE(d.bounded);
        EXPECT_FALSE(d.overBudget);
        EXPECT_TRUE(std::isfinite(d.vertices));
    }
}

// The estimate is what the budget is decided by: it must follow the engine's own tessellation,
// for quads and for triangles, at the engine's default guideline (a low target) and at the finer
// one of a high target.
TEST(HostWorkingDensity, TheEstimateFollowsTheEnginesTessellation) {
    struct Case {
        char const* name;
        bool triangles;
        double target;
    };
    Case const cases[] = {
        {"quads at the default guideline", false, 300},
        {"quads at a finer guideline", false, 5000},
        {"triangles at the default guideline", true, 300},
        {"triangles at a finer guideline", true, 5000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HostMesh const torus = makeTorus(40, 12, c.triangles);
        WorkingDensity const d = budgetedWorkingDensity(torus, c.target, kDefaultRatio, 1e8);
        cuttest::PolyMesh poly;
        for (vxLinear::PointFlt const& p : torus.positions) poly.positions.push_back(vxLinear::Point(p));
        poly.faces = torus.faces;
        LogCapture log;
        Gridlane::Interface engine;
        cuttest::feed(engine, poly);
        Gridlane::Parameters p;
        p.targetFaceCount = float(c.target);
        p.edgeLengthRatio = d.ratio;
        engine.setParameters(p);
        ASSERT_TRUE(engine.process(Gridlane::Interface::eTriangulation)) << LogCapture::text();
        double const made = engine.getNumVertices();
        std::printf("[ estimate ] %s: %.0f working vertices estimated, %.0f made\n", c.name, d.vertices, made);
        EXPECT_GT(made, 4.0 * double(torus.positions.size())); // the case refines
        EXPECT_GT(d.vertices, 0.75 * made);
        EXPECT_LT(d.vertices, 1.35 * made);
    }
}

} // namespace
