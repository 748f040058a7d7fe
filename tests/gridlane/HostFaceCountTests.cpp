// Meeting the face count asked for: the host runs the engine again at a corrected target where
// the layout made more or fewer faces than planned, and keeps the closest result.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "HostRunner.h"
#include "RemeshFaceCount.h"

using namespace hosttest;

TEST(HostFaceCount, TheNextTargetFollowsTheCountsSoFar) {
    struct Case {
        char const* name;
        double goal;
        std::vector<FaceCountRun> runs;
        double next;
    };
    Case const cases[] = {
        {"8 % over: in proportion", 1000, {{1000, 1083}}, 923},
        {"21 % over", 1000, {{1000, 1213}}, 824},
        {"under", 2000, {{2000, 1800}}, 2222},
        // Two runs: on their line, which accounts for faces that do not scale with the target.
        {"through the last two", 1000, {{1000, 1200}, {800, 1100}}, 600},
        // Runs on both sides of the goal: between the closest on each side (couplingdown at 2000:
        // the last two, 1,719 and 1,828 faces, would point to 2050, past the run that made 2,333).
        {"bracketed", 2000, {{2000, 2333}, {1715, 1719}, {1845, 1828}}, 1898},
        // A count that fell as the target grew says nothing about the slope: in proportion.
        {"a slope against the target", 300, {{300, 339}, {265, 350}}, 227},
        {"a count that did not move", 300, {{300, 339}, {265, 339}}, 235},
        // Never past a quarter or four times the goal, never below one face.
        {"clamped low", 1000, {{1000, 100000}}, 250},
        {"clamped high", 1000, {{1000, 1}}, 4000},
        {"no faces", 50, {{50, 0}}, 50},
        {"a tiny goal", 2, {{2, 40}}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(correctedFaceTarget(c.goal, c.runs), c.next);
    }
    EXPECT_EQ(faceCountTolerance(2000), 100);
    EXPECT_EQ(faceCountTolerance(50), 10);
}

TEST(HostFaceCount, AFurtherRunIsTakenTriedPastOrTheLast) {
    struct Case {
        char const* name;
        double goal, best, again;
        FurtherRun verdict;
    };
    Case const cases[] = {
        {"meets the count", 1000, 1083, 1040, FurtherRun::eTake},
        {"a third closer", 1000, 1300, 1190, FurtherRun::eTake},
        {"closer, on the same side", 1000, 1213, 1181, FurtherRun::eStop},
        {"further away", 1000, 1213, 1250, FurtherRun::eStop},
        // 940 against 1,083: closer, not a third, but past the goal: the line through the two runs
        // brackets the count.
        {"past the goal", 1000, 1083, 940, FurtherRun::eTryAgain},
        {"far past the goal", 2000, 2333, 1500, FurtherRun::eTryAgain},
        {"exactly on the goal", 1000, 1200, 1000, FurtherRun::eTake},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judgeFurtherRun(c.goal, c.best, c.again), c.verdict);
    }
}

namespace {
using HostFaceCountRuns = HostTest;
char const* const kTetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
int facesOf(fs::path const& obj) { return countLines(readText(obj), "f "); }
} // namespace

// A tetrahedron at 300 faces comes out 13 % over in one run; the host's further runs bring it
// closer and say so in the log. --count-runs 1 gives the single run.
TEST_F(HostFaceCountRuns, AMissedCountIsMadeAgainAtACorrectedTarget) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "whole remeshes are judged in the optimised build";
#endif
    fs::path const in = write("tet.obj", kTetrahedron);
    fs::path const once = dir / "once.obj", again = dir / "again.obj", log = dir / "again.log";
    HostRun const single = run({"-q", "-n", "300", "--count-runs", "1", in.string(), once.string()}, 600.0);
    ASSERT_EQ(single.status, 0) << single.err;
    HostRun const corrected = run({"-q", "-n", "300", "--log", log.string(), in.string(), again.string()}, 1200.0);
    ASSERT_EQ(corrected.status, 0) << corrected.err;
    int const first = facesOf(once), best = facesOf(again);
    std::string const text = readText(log);
    if (std::abs(first - 300) <= faceCountTolerance(300)) {
        EXPECT_EQ(text.find("running again"), std::string::npos);
        EXPECT_EQ(best, first);
        return;
    }
    EXPECT_NE(text.find(std::to_string(first) + " faces for a target of 300: running again at a target of "),
              std::string::npos)
        << text;
    EXPECT_LT(std::abs(best - 300), std::abs(first - 300));
}
