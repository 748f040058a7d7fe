// The staged driver: the phase table, progress, cancel, failures, re-entry, the self-test phase,
// cost lines, the glue around the complex, the layout and the parameterization, and the refusal
// of phases this build cannot run. The later pipeline pieces are stand-ins that record their calls.

#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

#include "Cancel.h"
#include "ElementAttributeSlots.h"
#include "FailingSolver.h"
#include "FrontEndFixtures.h"
#include "GridlaneError.h"
#include "Log.h"
#include "LogCapture.h"
#include "VertexOrigin.h"

using Gridlane::Interface;
using frontend_test::FakeLayout;
using frontend_test::FakePipeline;
using frontend_test::imp;

namespace {

// Lets the tests name a target by its plain number. The cast does no range check, so the driver
// gets whatever number is passed.
Interface::Phase phase(int n) { return static_cast<Interface::Phase>(n); }

// What the progress callback saw; it cancels at cancelAt.
struct Progress {
    // The list lives in a function-local static because the callback is a static function without
    // an object to write to. It outlives a single test, so each user has to call reset() or it
    // sees the numbers of an earlier run.
    static std::vector<float>& seen() {
        static std::vector<float> s;
        return s;
    }
    // A negative value means no cancel. A phase number makes callback() return true when that
    // phase reports, which asks the driver to stop there.
    static int& cancelAt() {
        static int n = -1;
        return n;
    }
    static bool callback(float fraction) {
        seen().push_back(fraction);
        // The exact float comparison works because the expected value goes through the same steps
        // as in the checks below: the number as float, divided by the double 61.0, narrowed to
        // float. For 10 that is about 0.1639. Another order of conversions could differ in the
        // last bit and the cancel would never fire.
        return cancelAt() >= 0 && fraction == static_cast<float>(static_cast<float>(cancelAt()) / 61.0);
    }
    static void reset() {
        seen().clear();
        cancelAt() = -1;
    }
};

// Splits the text captured so far. A final newline yields no empty extra line, so back() on the
// result is the last line really logged.
std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::istringstream in(LogCapture::text());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The cost lines logged, as their step names.
std::vector<std::string> costSteps() {
    std::vector<std::string> steps;
    for (std::string const& line : logLines()) {
        // rfind with position 0 can only match at the start, so this is a prefix test that does
        // not search the rest of the line.
        if (line.rfind("## ", 0) != 0) continue;
        std::size_t const at = line.find(" cost: ");
        // Cuts the name out between the three characters of "## " and " cost: ". For "##
        // Tessellation cost: 0.01" the mark is at 15, so 12 characters from position 3 are taken.
        // Without a mark the whole rest of the line is kept, which makes an odd line show up in a
        // comparison.
        steps.push_back(line.substr(3, at == std::string::npos ? std::string::npos : at - 3));
    }
    return steps;
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The callback's statics are shared by the whole test program, so they are emptied before
        // the engine can report anything.
        Progress::reset();
        frontend_test::setGridInput(engine, 3, 3, false);
        engine.setProgressCallback(&Progress::callback);
        fake.install(engine);
    }
    void TearDown() override { Progress::reset(); }

    // Members are built in this order and destroyed in reverse, so the log exists before the
    // engine is constructed and is still there when the engine goes away.
    LogCapture log;
    Interface engine;
    FakePipeline fake;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Missing stages

TEST(DriverBuild, RefusesPhasesThisBuildCannotRun) {
    LogCapture log;
    Progress::reset();
    Interface engine;
    frontend_test::setGridInput(engine, 3, 3, false);
    engine.setProgressCallback(&Progress::callback);
    int const last = engine.lastAvailablePhase();
    if (last >= 60) GTEST_SKIP() << "this build runs the whole pipeline";

    EXPECT_FALSE(engine.process(phase(60)));
    // The refusal comes before the first stage: the phase stays at 0 and no progress is reported,
    // instead of running as far as possible and stopping there.
    EXPECT_EQ(engine.currentPhase(), 0);
    EXPECT_TRUE(Progress::seen().empty());
    // lastAvailablePhase() is the last phase before the first gap, so the phase named in the
    // message is one higher.
    std::string const expected = "Cannot run to phase 60: phase " + std::to_string(last + 1);
    EXPECT_TRUE(LogCapture::contains(expected)) << LogCapture::text();
    EXPECT_TRUE(LogCapture::contains("is not available in this build; the pipeline stays at phase 0"));
    // The state is still exported for the getters.
    EXPECT_EQ(engine.getNumVertices(), 16);
    // The 3 by 3 grid has 4 x 4 = 16 vertices, and its 9 cells are split into two triangles each,
    // which gives 18 faces.
    EXPECT_EQ(engine.getNumFaces(), 18);

    // What the build can run, it runs (the preparation phases are enough to show it).
    int const target = std::min(last, 4);
    EXPECT_TRUE(engine.process(phase(target)));
    EXPECT_EQ(engine.currentPhase(), target);
    Progress::reset();
}

TEST_F(DriverTest, AMissingStageStopsEveryTargetBeyondIt) {
    // An empty hook counts as a phase that cannot run. The wave length hook belongs to phase 13,
    // so the last reachable one becomes 12.
    imp(engine).hooks.calculateWaveLengthField = nullptr;
    EXPECT_EQ(engine.lastAvailablePhase(), 12);

    EXPECT_FALSE(engine.process(phase(20)));
    EXPECT_TRUE(LogCapture::contains("Cannot run to phase 20: phase 13 (Wave length calculation) is not available "
                                     "in this build; the pipeline stays at phase 0\n"));
    EXPECT_EQ(engine.currentPhase(), 0);
    EXPECT_TRUE(fake.journal.calls.empty()); // nothing ran, not even the phases before 13

    // A target before the gap is still accepted after a refusal, and the second refusal leaves the
    // phase at 12 rather than going back to 0.
    EXPECT_TRUE(engine.process(phase(12)));
    EXPECT_EQ(engine.currentPhase(), 12);
    EXPECT_FALSE(engine.process(phase(13)));
    EXPECT_EQ(engine.currentPhase(), 12);

    // A stage the table has no function for is missing too.
    imp(engine).phases.setStage(14, "Made up", {});
    // With phase 13 runnable again, the stage without a function at 14 is the first obstacle, so
    // the answer moves from 12 to 13.
    imp(engine).hooks.calculateWaveLengthField = [](auto&&...) {};
    EXPECT_EQ(engine.lastAvailablePhase(), 13);
}

TEST_F(DriverTest, PhasesTheParametersSkipAreNoObstacle) {
    // A build without the parameterization: phases 53 to 59 cannot run.
    imp(engine).hooks.createParameterization = nullptr;
    EXPECT_EQ(engine.lastAvailablePhase(), 52);

    // Switched off, they would do nothing: the run goes on to the final mesh.
    Gridlane::Parameters p;
    p.parameterize = false;
    engine.setParameters(p);
    // The reachable phase depends on the current parameters as well as on the hooks: the hook is
    // still null, yet the answer goes from 52 to 60 once the phases that need it are switched off.
    EXPECT_EQ(engine.lastAvailablePhase(), 60);
    EXPECT_TRUE(engine.process(phase(60)));
    EXPECT_EQ(engine.currentPhase(), 60);
    EXPECT_GT(engine.getNumFaces(), 0); // the layout's patches
}

// ---------------------------------------------------------------------------------------------
// The loop

TEST_F(DriverTest, ProgressReportsEveryNumberOnce) {
    EXPECT_EQ(engine.lastAvailablePhase(), 60);
    EXPECT_TRUE(engine.process(phase(60)));
    EXPECT_EQ(engine.currentPhase(), 60);
    // The size is asserted because the loop indexes the list with k - 1. Phase 1 is entry 0, and
    // the last value is 60/61, about 0.984, so the progress never reaches 1.
    ASSERT_EQ(Progress::seen().size(), 60u);
    for (int k = 1; k <= 60; ++k)
        EXPECT_EQ(Progress::seen()[std::size_t(k - 1)], static_cast<float>(static_cast<float>(k) / 61.0)) << k;
}

TEST_F(DriverTest, CostLinesOfTheWholeTable) {
    ASSERT_TRUE(engine.process(phase(60)));
    // The list has 42 names for 60 phases, so some phases log no cost line. It is compared as a
    // whole, which checks the order and the absence of extra lines too.
    std::vector<std::string> const expected = {
        "Feature cutting",
        "Tessellation",
        "Triangulate",
        "Feature direction constraint build",
        "Principal direction",
        "Direction field smoothing",
        "Wave length calculation",
        "Data population to edge",
        "Curl energy minimization",
        "Adaptive tessellation",
        "Wave solving",
        "Classify vertices",
        "Split monkey saddles",
        "Remove bad saddles",
        "Trace MSC paths",
        "Trace boundary paths",
        "Fix missing paths",
        "Improve msc quality",
        "Persistence simplification by wave",
        "Persistence simplification by merge close criticals",
        "Persistence simplification by remove concave quads",
        "Persistence simplification by remove singular critical two 3454",
        "Persistence simplification by remove singular critical3445 and 2445",
        "Persistence simplification by remove singular critical 3355 or 3345",
        "Persistence simplification by remove singular critical 3455",
        "Persistence simplification by valence one removal",
        "Persistence simplification by valence two removal",
        "Fix boundary",
        "Calculate MSC topology",
        "Compute quasi-dual msc",
        "Create raw MSC result",
        "Remove valence 1 nodes",
        "MSC subdivision",
        "Remove valence 2 nodes",
        "Calculate edge weights",
        "Create cell map",
        "Calculate cell adjacency",
        "Calculate cell coordinates",
        "Swap UV locks",
        "Calculate parameterization",
        "Refine cell coordinates",
        "Create final mesh",
    };
    EXPECT_EQ(costSteps(), expected);

    // Each cost line is "## <step> cost: <seconds>\n"; the wave solve and the layout add their
    // checksums right after their cost lines.
    std::vector<std::string> const lines = logLines();
    // If a prefix matched no line, this loop would check nothing. The comparison with the expected
    // steps above has already shown that both lines exist. The size asserts protect the access to
    // the next line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("## Wave solving cost: ", 0) == 0) {
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1], "Wave checksum: 0.000000");
        }
        if (lines[i].rfind("## Create raw MSC result cost: ", 0) == 0) {
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1], "Create raw MSC result checksum: 4242");
        }
    }
    EXPECT_TRUE(LogCapture::contains("## Feature cutting cost: 0.0"));

    // The stages ran once each, in phase order; the persistence modes skip 1.
    std::vector<std::string> const& calls = fake.journal.calls;
    std::vector<std::string> modes;
    // "persistenceSimplification" has 25 characters, so substr(26) also skips the separator after
    // it and leaves the mode number alone, such as "10".
    for (std::string const& c : calls)
        if (c.rfind("persistenceSimplification", 0) == 0) modes.push_back(c.substr(26));
    EXPECT_EQ(modes, (std::vector<std::string>{"0", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(fake.journal.count("solveWaveScalarField"), 1);
    EXPECT_EQ(fake.journal.count("adaptiveTesselate"), 0); // switched off by default
    EXPECT_EQ(fake.journal.count("solveWaveScalarFieldWithFeatures"), 0);
    EXPECT_EQ(fake.journal.count("createComplex"), 1);
    EXPECT_EQ(fake.journal.count("classifyVertices"), 1);
}

TEST_F(DriverTest, CancelStopsAfterTheStageAndTheNextCallGoesOn) {
    // The callback is asked after a stage has finished, so cancelling at 10 leaves phase 10 done.
    // process() still returns false because the target was not reached.
    Progress::cancelAt() = 10;
    EXPECT_FALSE(engine.process(phase(60)));
    EXPECT_EQ(engine.currentPhase(), 10);
    EXPECT_EQ(fake.journal.count("smoothDirectionFields"), 1); // the stage completed
    EXPECT_EQ(costSteps().back(), "Direction field smoothing");
    EXPECT_EQ(logLines().back(), "Run cancelled at phase 10"); // the log says why it ends there
    // Exported at phase 10: seven values per vertex, one per face.
    EXPECT_EQ(engine.getNumVertexAttributes(), 7);
    EXPECT_EQ(engine.getNumFaceAttributes(), 1);

    Progress::reset();
    EXPECT_TRUE(engine.process(phase(60)));
    ASSERT_FALSE(Progress::seen().empty());
    // The second call starts with 11, so the phase at which the run was cancelled counts as
    // finished and its stage is not repeated.
    EXPECT_EQ(Progress::seen().front(), static_cast<float>(11.0f / 61.0));
    EXPECT_EQ(fake.journal.count("smoothDirectionFields"), 1);
    EXPECT_EQ(fake.journal.count("calculateWaveLengthField"), 1);
}

TEST_F(DriverTest, ACancelRequestDuringAStageCancelsTheRun) {
    // The stage is asked to stop while it runs (as by the host's signal handler), leaves early and
    // reports failure for it: the run ends cancelled, without a failure reason.
    imp(engine).hooks.smoothDirectionFields = [](auto&&...) {
        Interface::requestCancel();
        // After the request cancelRequested() is true, so the stage returns false. This also shows
        // that a running stage can see the request.
        return !cancelRequested();
    };
    EXPECT_FALSE(engine.process(phase(60)));
    EXPECT_EQ(engine.currentPhase(), 10);
    // The cancel takes precedence over the false result of the stage: a failure would have left a
    // text naming phase 10 here.
    EXPECT_STREQ(engine.getFailureReason(), "");
    // The next call starts with the request cleared.
    EXPECT_TRUE(engine.process(phase(13)));
    EXPECT_EQ(engine.currentPhase(), 13);
}

TEST_F(DriverTest, AFailedStageStopsAfterItsProgressCallAndIsNotRunAgain) {
    fake.results["minimizeCurlEnergy"] = false;
    EXPECT_FALSE(engine.process(phase(60)));
    EXPECT_EQ(engine.currentPhase(), 20);
    // A stage that returns false still gets its progress call, its cost line and an export. Only
    // the phases after it are held back.
    EXPECT_EQ(Progress::seen().back(), static_cast<float>(20.0f / 61.0));
    EXPECT_EQ(costSteps().back(), "Curl energy minimization");
    EXPECT_EQ(engine.getNumEdgeAttributes(), 6); // the phase-20 export

    // The next call goes on at 21 and reaches 60. A failed stage counts as passed, so the caller
    // must look at the result of the first call to learn of the failure.
    EXPECT_TRUE(engine.process(phase(60)));
    EXPECT_EQ(fake.journal.count("minimizeCurlEnergy"), 1);
    EXPECT_EQ(engine.currentPhase(), 60);
}

TEST_F(DriverTest, ReentryRunsEachNumberOnce) {
    EXPECT_TRUE(engine.process(phase(5)));
    std::size_t const progressCalls = Progress::seen().size();
    // A target behind the current phase succeeds without doing anything and does not move the
    // phase back. Repeating the current target adds no progress call either.
    EXPECT_TRUE(engine.process(phase(3)));
    EXPECT_TRUE(engine.process(phase(5)));
    EXPECT_EQ(engine.currentPhase(), 5);
    EXPECT_EQ(Progress::seen().size(), progressCalls);
    // Five phases leave only three calls and three cost lines, because the other two reach none of
    // the recorded hooks.
    EXPECT_EQ(fake.journal.calls, (std::vector<std::string>{"cutFeatureCurves", "tesselate", "triangulate"}));
    EXPECT_EQ(costSteps().size(), 3u);
}

TEST_F(DriverTest, SelfTestPhaseRunsNothingElse) {
    EXPECT_TRUE(engine.process(Interface::eSolverSelfTests));
    EXPECT_EQ(engine.currentPhase(), 0);
    EXPECT_NE(imp(engine).mesh, nullptr); // the input mesh is built
    EXPECT_TRUE(Progress::seen().empty());
    EXPECT_TRUE(costSteps().empty());
    EXPECT_TRUE(fake.journal.calls.empty());
    // No export: the input arrays were taken by the build and nothing filled them again.
    EXPECT_EQ(engine.getNumVertices(), 0);

    // The self-test run leaves the phase at 0, so a normal run afterwards begins with phase 1 on
    // the mesh that was already built.
    EXPECT_TRUE(engine.process(phase(2)));
    EXPECT_EQ(Progress::seen().front(), static_cast<float>(1.0f / 61.0));
    EXPECT_EQ(fake.journal.calls.front(), "cutFeatureCurves");
}

TEST_F(DriverTest, SelfTestPhaseReportsAFailedExercise) {
    FailingSparseSolver failing(true); // claims success, leaves not-a-number
    // The solver's own report of success is not enough for the self-test to pass. The check looks
    // for a part of the reason, so whatever text follows the solver's name does not matter.
    EXPECT_FALSE(engine.process(Interface::eSolverSelfTests));
    EXPECT_NE(std::string(engine.getFailureReason()).find("the solver self-tests failed: Solver self-test Pardiso"),
              std::string::npos)
        << engine.getFailureReason();
}

TEST_F(DriverTest, AnUncaughtErrorLeavesProcessWithoutProgressOrExport) {
    imp(engine).phases.setStage(13, "Wave length calculation", [](InterfaceImp&) -> StageOutcome {
        // The error is thrown as a pointer. Only a handler for the pointer type catches it, and
        // whoever catches it has to delete it.
        throw new GridlaneError("wave lengths", "calculateWaveLengthField", "test", 7);
    });
    // Running to 12 first gives a progress count and an export to compare with after the throw.
    ASSERT_TRUE(engine.process(phase(12)));
    std::size_t const progressCalls = Progress::seen().size();
    int const exportedAttributes = engine.getNumVertexAttributes();
    GridlaneError* caught = nullptr;
    try {
        engine.process(phase(60));
    } catch (GridlaneError* e) {
        caught = e;
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_STREQ(caught->message, "wave lengths");
    delete caught;
    // The phase number has already moved to 13 when the error leaves, although that stage never
    // finished and has no cost line, progress call or export.
    EXPECT_EQ(engine.currentPhase(), 13);
    EXPECT_EQ(Progress::seen().size(), progressCalls);
    EXPECT_EQ(engine.getNumVertexAttributes(), exportedAttributes); // still the phase-12 export
    EXPECT_EQ(costSteps().back(), "Direction field smoothing");
    EXPECT_FALSE(LogCapture::contains("## Wave length calculation cost"));
}

TEST_F(DriverTest, TessellationErrorsFailTheStageQuietly) {
    // Unlike the replaced stage in the test above, the tessellation stage catches the error
    // itself: process() returns false instead of throwing, and the cost line is still written.
    imp(engine).hooks.tesselate = [](auto&&...) { throw new GridlaneError("split", "tesselate", "test", 3); };
    EXPECT_FALSE(engine.process(phase(60)));
    EXPECT_EQ(engine.currentPhase(), 3);
    EXPECT_FALSE(LogCapture::contains("Error:"));
    EXPECT_EQ(costSteps().back(), "Tessellation");

    // Switched off, the tessellation is skipped and the cost line is still logged.
    Interface other;
    FakePipeline fake2;
    frontend_test::setGridInput(other, 2, 2, false);
    fake2.install(other);
    Gridlane::Parameters p;
    p.tessellate = false;
    p.adaptiveTessellation = true;
    other.setParameters(p);
    imp(other).hooks.adaptiveTesselate = [](auto&&...) { throw new GridlaneError("adapt", "adaptive", "test", 4); };
    // The captured text is shared by both engines. Without clearing it, the tessellation cost line
    // of the first one would satisfy the check at the end.
    LogCapture::text().clear();
    EXPECT_FALSE(other.process(phase(60)));
    // The adaptive tessellation turns a thrown error into a failed stage in the same way, here at
    // phase 25.
    EXPECT_EQ(other.currentPhase(), 25);
    EXPECT_EQ(fake2.journal.count("tesselate"), 0);
    EXPECT_TRUE(LogCapture::contains("## Tessellation cost: "));
}

TEST_F(DriverTest, TheOriginSwitchIsTurnedOnByTheFirstPhase) {
    // The switch belongs to no engine, so an earlier test may have left it on. Turning it off
    // first makes sure that phase 1 is what enables it.
    disableVertexOriginInfo();
    ASSERT_TRUE(engine.process(phase(1)));
    EXPECT_TRUE(isVertexOriginInfoEnabled());
}

// ---------------------------------------------------------------------------------------------
// Glue of phases 8 and 26

TEST_F(DriverTest, Phase8ExtendsTheConstraintsAndFillsTheLimits) {
    engine.setVertexDirectionConstraint(2, 0.0f, 1.0f, 0.0f, 0.75f); // input arrays: 16 entries
    imp(engine).constraintDirections.resize(10); // as if constraints were given for fewer vertices
    imp(engine).constraintWeights.resize(10);
    ASSERT_TRUE(engine.process(phase(8)));
    InterfaceImp const& i = imp(engine);
    // Both arrays grow from 10 back to one entry per vertex. The constraint given for vertex 2
    // survives, and the added entries get a zero direction, as entry 15 shows.
    ASSERT_EQ(i.constraintDirections.size(), 16u);
    ASSERT_EQ(i.constraintWeights.size(), 16u);
    EXPECT_EQ(i.constraintDirections[2], vxLinear::Vector(0.0, 1.0, 0.0));
    EXPECT_EQ(i.constraintWeights[2], 0.75f);
    EXPECT_EQ(i.constraintDirections[15], vxLinear::Vector());
    // There are two limits per vertex, 2 x 16 = 32, and all start at a tenth of the diagonal of
    // the bounds.
    ASSERT_EQ(i.waveLengthLimits.size(), 32u);
    float const limit = 0.1f * i.bounds.diagonalLength();
    for (float w : i.waveLengthLimits) EXPECT_EQ(w, limit);
    // The phase-8 export shows them: direction x, y, z and the second limit.
    ASSERT_EQ(engine.getNumVertexAttributes(), 4);
    EXPECT_EQ(engine.getVertexAttribute(2, 1), 1.0f);
    EXPECT_EQ(engine.getVertexAttribute(5, 3), limit);
}

TEST_F(DriverTest, WaveSolveWithFeaturesCountsFeatureEdgesPerVertex) {
    Gridlane::Parameters p;
    p.waveSolveWithFeatures = true;
    engine.setParameters(p);
    imp(engine).hooks.solveWaveScalarFieldWithFeatures = [](vxGeom::TopoMesh* mesh, Gridlane::Parameters*) {
        for (vxGeom::TopoMeshVertex v : mesh->vertices()) setVertexWaveValue(v, 0.5f);
        return true;
    };
    // Stopping at 25 gives the test a built mesh in which it can mark an edge before phase 26
    // counts the feature edges.
    ASSERT_TRUE(engine.process(phase(25)));
    // An inner edge on a feature curve: the edge from vertex 5 to vertex 6 of the grid.
    vxGeom::TopoMesh& mesh = *imp(engine).mesh;
    vxGeom::TopoMeshEdge const inner =
        vxGeom::TopoMesh::findEdge(frontend_test::vertexAt(mesh, 5), frontend_test::vertexAt(mesh, 6));
    // A twin exists only for an edge with a face on both sides, so this proves that the edge is
    // not one of the boundary edges, which are counted anyway.
    ASSERT_TRUE(inner && inner->twin());
    setEdgeCurveType(inner, 2);

    ASSERT_TRUE(engine.process(phase(26)));
    vx::vector<int> const& counts = imp(engine).featureEdgeCounts;
    ASSERT_EQ(counts.size(), 16u);
    // Boundary vertices: their two boundary edges. Vertices 5 and 6: the curve edge. Others: -1.
    vx::vector<int> const expected = {2, 2, 2, 2, 2, 1, 1, 2, 2, -1, -1, 2, 2, 2, 2, 2};
    // The grid is numbered in rows of four. Marking one edge gives a count of 1 at both its ends,
    // 5 and 6. The other inner vertices, 9 and 10, touch no feature edge and hold -1 rather than
    // 0.
    EXPECT_EQ(counts, expected);
    int index = 0;
    for (vxGeom::TopoMeshVertex v : mesh.vertices()) EXPECT_EQ(getVertexIndex(v), index++);
    EXPECT_TRUE(LogCapture::contains("## Wave solving cost: "));
    // The checksum is the sum of the wave values: 16 vertices at 0.5 give 8.
    EXPECT_TRUE(LogCapture::contains("Wave checksum: 8.000000\n"));
}

TEST_F(DriverTest, AFailedFeatureInitialisationLogsNoCostLine) {
    Gridlane::Parameters p;
    p.waveSolveWithFeatures = true;
    engine.setParameters(p);
    // The initialisation runs before the solve inside phase 26. When it fails the stage leaves
    // early, so the solve is not called and no cost line is written, unlike a solve that itself
    // fails.
    fake.results["initializeWaveOnFeatures"] = false;
    EXPECT_FALSE(engine.process(phase(60)));
    EXPECT_EQ(engine.currentPhase(), 26);
    EXPECT_FALSE(LogCapture::contains("## Wave solving cost"));
    EXPECT_FALSE(LogCapture::contains("Wave checksum"));
    EXPECT_EQ(fake.journal.count("solveWaveScalarFieldWithFeatures"), 0);
}

// ---------------------------------------------------------------------------------------------
// Complex, layout and parameterization

TEST_F(DriverTest, AFailingComplexStepStopsTheRun) {
    // The complex has to exist before one of its steps can be told to fail, so the run pauses at
    // 32, just before the tracing at 33.
    ASSERT_TRUE(engine.process(phase(32)));
    ASSERT_NE(fake.complex, nullptr);
    EXPECT_EQ(imp(engine).complex, fake.complex);
    fake.complex->failing.push_back("traceMSCPaths");
    EXPECT_FALSE(engine.process(phase(60)));
    EXPECT_EQ(engine.currentPhase(), 33);
    EXPECT_EQ(costSteps().back(), "Trace MSC paths");
}

TEST_F(DriverTest, NoLayoutMarksTheRunFailedAndGoesOn) {
    fake.layoutThrows = true;
    EXPECT_TRUE(engine.process(phase(60)));
    InterfaceImp const& i = imp(engine);
    // A layout that cannot be made does not stop the run: process() returns true and only this
    // flag tells of it. The later stages check for the null layout and skip their work.
    EXPECT_TRUE(i.failed);
    EXPECT_EQ(i.layout, nullptr);
    EXPECT_FALSE(LogCapture::contains("checksum: 4242"));
    // The edge weights are still calculated without a layout, while the steps listed below are
    // skipped.
    EXPECT_EQ(fake.journal.count("calculateEdgeWeights"), 1);
    for (char const* skipped : {"removeValenceOneNodes", "refineLayout", "removeValenceTwoNodes", "createCellMap",
                                "calculateCellAdjacency", "calculateCellCoordinates", "swapUVLocks",
                                "refineCellCoordinates"})
        EXPECT_EQ(fake.journal.count(skipped), 0) << skipped;
    EXPECT_EQ(costSteps().size(), 42u); // every stage still logs its cost line
    EXPECT_EQ(engine.getNumVertices(), 0);
    EXPECT_EQ(engine.getNumFaces(), 0);
    EXPECT_EQ(engine.getMapping(), nullptr);
    // With no layout, getMapping() returns null without asking the maker, even though phase 60 has
    // been reached.
    EXPECT_EQ(fake.journal.count("createMapping"), 0);
}

TEST_F(DriverTest, LayoutCleaningRunsUntilNothingIsLeftAndRefinesOnce) {
    fake.layoutFor = [this](InterfaceImp* i) {
        FakeLayout* l = fake.defaultLayout(i);
        l->valenceOnePasses = 2;
        l->valenceTwoPasses = 1;
        l->repeatedCornerPair = true;
        return l;
    };
    ASSERT_TRUE(engine.process(phase(52)));
    // Two passes remove something and a third finds nothing left, which ends the loop: 2 + 1 = 3
    // calls.
    EXPECT_EQ(fake.journal.count("removeValenceOneNodes"), 3);
    EXPECT_EQ(fake.journal.count("refineLayout"), 1);
    // The first layout was given one valence two pass, which would have meant a second call. A
    // single call shows that phase 52 already works on the refined layout.
    EXPECT_EQ(fake.journal.count("removeValenceTwoNodes"), 1); // on the refined layout: no passes set
    EXPECT_EQ(imp(engine).layout, fake.layout);                // the refined one replaced the first
}

TEST_F(DriverTest, AFailedRefinementKeepsTheLayout) {
    fake.refineThrows = true;
    fake.layoutFor = [this](InterfaceImp* i) {
        FakeLayout* l = fake.defaultLayout(i);
        l->repeatedCornerPair = true;
        return l;
    };
    ASSERT_TRUE(engine.process(phase(51)));
    FakeLayout* first = fake.layout;
    EXPECT_EQ(imp(engine).layout, first);
    // A refinement that throws is harmless to the run, in contrast to a layout that cannot be
    // made: the unrefined layout stays in use and the flag is not set.
    EXPECT_FALSE(imp(engine).failed);

    Gridlane::Parameters p;
    p.removeValenceTwoNodes = false;
    // Parameters may change between two calls. The new value takes effect at phase 52 although the
    // run had already reached 51.
    engine.setParameters(p);
    ASSERT_TRUE(engine.process(phase(52)));
    EXPECT_EQ(fake.journal.count("removeValenceTwoNodes"), 0);
}

TEST_F(DriverTest, WithoutParameterizationPhases54To59OnlyLogTheirCost) {
    Gridlane::Parameters p;
    p.parameterize = false;
    engine.setParameters(p);
    ASSERT_TRUE(engine.process(phase(59)));
    EXPECT_EQ(fake.journal.count("calculateEdgeWeights"), 1);
    for (char const* skipped :
         {"createCellMap", "calculateCellAdjacency", "calculateCellCoordinates", "swapUVLocks", "refineCellCoordinates"})
        EXPECT_EQ(fake.journal.count(skipped), 0) << skipped;
    std::vector<std::string> const steps = costSteps();
    // Guards end() - 6 below, which would point before the start of a shorter list.
    ASSERT_GE(steps.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(steps.end() - 6, steps.end()),
              (std::vector<std::string>{"Create cell map", "Calculate cell adjacency", "Calculate cell coordinates",
                                        "Swap UV locks", "Calculate parameterization", "Refine cell coordinates"}));
}

TEST_F(DriverTest, ParameterizationConditions) {
    struct Case {
        char const* name;
        bool adjacency;
        bool coordinates;
        bool noCornerLocks;
        bool ok;
        // The expected flag of the engine, which is independent of ok. Without adjacency the run
        // succeeds with the flag set; with a failing solve the run stops and the flag stays clear.
        bool failed;
        std::vector<std::string> calls;
    };
    std::vector<Case> const cases = {
        {"all run", true, true, false, true, false,
         {"calculateEdgeWeights", "createCellMap", "calculateCellAdjacency", "calculateCellCoordinates", "swapUVLocks",
          "calculateCellCoordinates", "refineCellCoordinates"}},
        // The cells cannot be connected: failed is set and the rest is skipped; the run goes on.
        {"no adjacency", false, true, false, true, true,
         {"calculateEdgeWeights", "createCellMap", "calculateCellAdjacency"}},
        // Phase 56 ignores the result of the solve, phase 58 makes it the stage result.
        {"solve fails", true, false, false, false, false,
         {"calculateEdgeWeights", "createCellMap", "calculateCellAdjacency", "calculateCellCoordinates", "swapUVLocks",
          "calculateCellCoordinates"}},
        // No corner locks: nothing to swap, no second solve.
        {"no corner locks", true, true, true, true, false,
         {"calculateEdgeWeights", "createCellMap", "calculateCellAdjacency", "calculateCellCoordinates",
          "refineCellCoordinates"}},
    };
    for (Case const& c : cases) {
        Interface e;
        FakePipeline f;
        frontend_test::setGridInput(e, 2, 2, true);
        f.install(e);
        Gridlane::Parameters p;
        p.noCornerLocks = c.noCornerLocks;
        e.setParameters(p);
        ASSERT_TRUE(e.process(phase(52))) << c.name;
        ASSERT_NE(imp(e).parameterizationSteps(), nullptr);
        f.parameterization->adjacencyResult = c.adjacency;
        f.parameterization->coordinatesResult = c.coordinates;
        // Drops the calls made up to phase 52, so that the expected lists begin with the edge
        // weights.
        f.journal.calls.clear();
        EXPECT_EQ(e.process(phase(59)), c.ok) << c.name;
        // A failing solve is called twice. Its result is ignored at 56, the locks are swapped at
        // 57, and the repeated solve at 58 ends the run there, so the refinement at 59 is not
        // reached.
        EXPECT_EQ(e.currentPhase(), c.ok ? 59 : 58) << c.name;
        EXPECT_EQ(imp(e).failed, c.failed) << c.name;
        EXPECT_EQ(f.journal.calls, c.calls) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// What the getters show

TEST_F(DriverTest, TheGettersSwitchToTheFinalMeshAtPhase60) {
    ASSERT_TRUE(engine.process(phase(50)));
    // While the layout is built, the export shows it: nodes and reversed patches, three values per
    // node, no feature edges.
    EXPECT_EQ(engine.getNumVertices(), 4);
    ASSERT_EQ(engine.getNumFaces(), 1);
    EXPECT_EQ(engine.getFaceCorner(0, 0), 3);
    EXPECT_EQ(engine.getFaceCorner(0, 3), 0);
    EXPECT_EQ(engine.getNumVertexAttributes(), 3);
    EXPECT_EQ(engine.getNumFeatureEdges(), 0);

    ASSERT_TRUE(engine.process(phase(59)));
    // Once past the layout phases the export shows the working mesh again: 16 vertices, and 4
    // sides of 3 boundary edges each as the 12 feature edges.
    EXPECT_EQ(engine.getNumVertices(), 16);
    EXPECT_EQ(engine.getNumVertexAttributes(), 3);
    EXPECT_EQ(engine.getNumFeatureEdges(), 12);

    ASSERT_TRUE(engine.process(phase(60)));
    ASSERT_EQ(engine.getNumVertices(), 4);
    EXPECT_EQ(engine.getVertexPositionX(1), 1.0f); // node 1 at working vertex 1 = (1, 0, 0)
    EXPECT_FALSE(engine.getVertexMarked(0));
    EXPECT_TRUE(engine.getVertexMarked(1));
    ASSERT_EQ(engine.getNumFaces(), 1);
    ASSERT_EQ(engine.getFaceSize(0), 4);
    // The patch corners come out reversed, as 3, 2, 1, 0, just as in the phase 50 export.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(engine.getFaceCorner(0, k), 3 - k);
    EXPECT_EQ(engine.getNumVertexAttributes(), 0);
    EXPECT_EQ(engine.getNumEdgeAttributes(), 0);
    EXPECT_EQ(engine.getNumFaceAttributes(), 0);
    // With no attributes left, asking for one returns zero instead of failing.
    EXPECT_EQ(engine.getVertexAttribute(0, 0), 0.0f);
    EXPECT_EQ(engine.getNumArcs(Interface::ctFlow), 0);
    EXPECT_EQ(engine.getNumRegionVertices(), 0);
    EXPECT_EQ(engine.getProblematicVertex(0), 0.0f);
    // The feature edges of the working mesh stay readable.
    EXPECT_EQ(engine.getNumFeatureEdges(), 12);

    // A mapping is asked of the parameterization's maker from phase 60 on.
    EXPECT_EQ(engine.getMapping(), nullptr);
    // The null mapping alone would not show whether the maker was asked. The recorded call does.
    EXPECT_EQ(fake.journal.count("createMapping"), 1);
}

// ---------------------------------------------------------------------------------------------
// Why a run stopped

TEST_F(DriverTest, AFailedStageTellsWhyAndLogsNoChecksum) {
    // A wave solve that fails the way a solver says it failed.
    imp(engine).hooks.solveWaveScalarField = [](vxGeom::TopoMesh* mesh, Gridlane::Parameters*) {
        // The values are set even though the solve fails, so a checksum of 8 would be possible.
        // The driver has to leave it out because of the result.
        for (vxGeom::TopoMeshVertex v : mesh->vertices()) setVertexWaveValue(v, 0.5f);
        setFailureReason("the wave solve accepted no step: the damped normal equations could not be solved\n");
        return false;
    };
    EXPECT_FALSE(engine.process(phase(30)));
    EXPECT_EQ(engine.currentPhase(), 26);
    // The driver puts the phase number and name in front of the text and removes its trailing
    // newline.
    EXPECT_STREQ(engine.getFailureReason(),
                 "phase 26 (Wave solving) failed: the wave solve accepted no step: the damped normal equations could "
                 "not be solved");
    EXPECT_TRUE(LogCapture::contains("## Wave solving cost: "));
    EXPECT_FALSE(LogCapture::contains("Wave checksum")) << "a failed solve has no result to sum";

    // A stage that fails without a word still names itself; a later success clears the reason.
    Interface other;
    FakePipeline fake2;
    frontend_test::setGridInput(other, 2, 2, false);
    fake2.install(other);
    imp(other).hooks.minimizeCurlEnergy = [](auto&&...) { return false; };
    EXPECT_FALSE(other.process(phase(26)));
    // The default text is used, and the reason left by the first engine's wave solve does not
    // carry over into this run.
    EXPECT_STREQ(other.getFailureReason(), "phase 20 (Curl energy minimization) failed: the stage gave no reason");
}

TEST_F(DriverTest, ErrorsThatFailAStageBecomeItsReason) {
    imp(engine).hooks.tesselate = [](auto&&...) { throw new GridlaneError("no room to split\n", "tesselate", "t", 3); };
    EXPECT_FALSE(engine.process(phase(10)));
    // For a thrown error the reason is built from the message without its newline, followed by the
    // function named in the error.
    EXPECT_STREQ(engine.getFailureReason(), "phase 3 (Tessellation) failed: no room to split (in tesselate)");

    // A target the build cannot reach says which phase is missing; a run that succeeds has no reason.
    Interface other;
    FakePipeline fake2;
    frontend_test::setGridInput(other, 2, 2, false);
    fake2.install(other);
    imp(other).hooks.calculateWaveLengthField = nullptr;
    EXPECT_FALSE(other.process(phase(20)));
    EXPECT_STREQ(other.getFailureReason(), "phase 13 (Wave length calculation) is not available in this build");
    // Phase 4 lies before the gap at 13, so this run succeeds, and its success clears the reason
    // left by the refusal.
    EXPECT_TRUE(other.process(phase(4)));
    EXPECT_STREQ(other.getFailureReason(), "");
}
