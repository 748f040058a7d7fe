// The wave-length field (phase 13): upper bounds from curvature, the fit to the target face count
// with its remap and single adjustment, the guards for a target or quantiles that give no size,
// the whole stage on generated meshes, and the errors that leave it.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Driver.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "LogCapture.h"
#include "Parameters.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "WaveFieldFixtures.h"
#include "WaveLengthField.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;
using wavefix::kPi;

namespace {

Gridlane::Parameters parametersFor(float targetFaceCount, float blend = 0.0f, int divisor = 4) {
    Gridlane::Parameters p;
    p.targetFaceCount = targetFaceCount;
    p.waveLengthBlend = blend;
    p.curvatureWaveDivisor = divisor;
    return p;
}

// Every vertex within its bounds and each wave length within twice the other.
::testing::AssertionResult withinBoundsAndRatio(TopoMesh const& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) {
        float const kmax = getVertexKmaxWaveLength(v), kmin = getVertexKminWaveLength(v);
        if (!(kmax <= getVertexKmaxWaveLengthUpperBound(v)) || !(kmin <= getVertexKminWaveLengthUpperBound(v)) ||
            !(kmin <= 2.0f * kmax) || !(kmax <= 2.0f * kmin) || !(kmin > 0.0f))
            return ::testing::AssertionFailure() << "vertex " << v.serial() << ": kmax " << kmax << " (bound "
                                                 << getVertexKmaxWaveLengthUpperBound(v) << "), kmin " << kmin
                                                 << " (bound " << getVertexKminWaveLengthUpperBound(v) << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult fitsTarget(TopoMesh const& mesh, double target) {
    double const estimate = wavefix::estimatedFaceCount(mesh);
    if (estimate >= 0.9 * target && estimate <= 1.1 * target) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "estimated face count " << estimate << " for the target " << target;
}

bool allRecordsGone(TopoMesh const& mesh) {
    for (TopoMeshVertex v : mesh.vertices())
        if (getGeodesicVertexInfo(v)) return false;
    return true;
}

// The count that "Target face count = %d, actual face count %d" reports.
int loggedEstimate() {
    std::string const& text = LogCapture::text();
    std::string const key = ", actual face count ";
    std::size_t const p = text.find(key);
    return p == std::string::npos ? -1 : std::stoi(text.substr(p + key.size()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Upper bounds from curvature

TEST(WaveLengthUpperBounds, FollowTheCurvatureUnderTheDiagonalAndSizeLimitCaps) {
    struct Case {
        int divisor;
        float kmax, kmin, sizeLimit;
        float expectedKmax, expectedKmin;
    };
    float const f4 = static_cast<float>(2.0 * kPi / 4.0);
    float const f8 = static_cast<float>(2.0 * kPi / 8.0);
    float const cap = 0.1f * 20.0f;
    Case const cases[] = {
        // No curvature: a tenth of the diagonal.
        {4, 0.0f, 0.0f, -1.0f, cap, cap},
        // 2 pi / (n |k|), the sign of the curvature does not matter.
        {4, 2.0f, -0.8f, -1.0f, f4 / 2.0f, f4 / 0.8f},
        {8, 1.0f, 4.0f, 0.0f, f8, f8 / 4.0f},
        // A small curvature is capped.
        {4, 1e-3f, 0.0f, -1.0f, cap, cap},
        // A positive size limit L caps both at L 2 pi / n.
        {4, 0.0f, 1.0f, 0.2f, 0.2f * f4, 0.2f * f4},
        {4, 4.0f, 0.0f, 2.0f, f4 / 4.0f, 2.0f * f4 < cap ? 2.0f * f4 : cap},
    };
    for (Case const& c : cases) {
        wavefix::Grid g(2, 2);
        wavefix::setCurvaturesEverywhere(g.mesh, c.kmax, c.kmin);
        for (TopoMeshVertex v : g.mesh.vertices()) setVertexSizeLimit(v, c.sizeLimit);
        Gridlane::Parameters const p = parametersFor(100.0f, 0.0f, c.divisor);
        WaveLengthCalculator calculator(&g.mesh, 20.0f, &p, wavefix::testStageRules());
        ASSERT_TRUE(calculator.initializeUpperBoundsFromCurvature());
        TopoMeshVertex const v = g.at(1, 1);
        EXPECT_FLOAT_EQ(getVertexKmaxWaveLengthUpperBound(v), c.expectedKmax) << c.kmax << " " << c.sizeLimit;
        EXPECT_FLOAT_EQ(getVertexKminWaveLengthUpperBound(v), c.expectedKmin) << c.kmin << " " << c.sizeLimit;
    }
    Gridlane::Parameters const p = parametersFor(100.0f);
    WaveLengthCalculator none(nullptr, 1.0f, &p, wavefix::testStageRules());
    EXPECT_FALSE(none.initializeUpperBoundsFromCurvature());
}

// ---------------------------------------------------------------------------------------------
// Fit to the target face count

TEST(WaveLengthFit, WithFullBlendEveryVertexStartsAtTheTargetSizeAndAMatchingCountNeedsNoAdjustment) {
    // 400 unit cells: a target of 400 faces asks for a size of 1.
    wavefix::Grid g(20, 20);
    wavefix::setBoundsEverywhere(g.mesh, 5.0f, 5.0f);
    Gridlane::Parameters const p = parametersFor(400.0f, 1.0f);
    WaveLengthCalculator calculator(&g.mesh, 28.0f, &p, wavefix::testStageRules());
    LogCapture log;
    ASSERT_TRUE(calculator.fitTargetFaceCount());

    for (TopoMeshVertex v : g.mesh.vertices()) {
        EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(v), 1.0f);
        EXPECT_FLOAT_EQ(getVertexKminWaveLength(v), 1.0f);
    }
    EXPECT_TRUE(LogCapture::contains("##Calculated target face size 1.000000\n"));
    EXPECT_TRUE(LogCapture::contains("Target face count = 400, actual face count 400\n"));
    EXPECT_FALSE(LogCapture::contains("Applying the target face count adjustment\n"));
    EXPECT_EQ(calculator.lastFit().adjustment, 1.0f);
    for (float w : calculator.lastFit().remap) EXPECT_FLOAT_EQ(w, 1.0f);
}

TEST(WaveLengthFit, AnEstimateOffTargetIsScaledOnceIntoPlace) {
    wavefix::Grid g(20, 20);
    wavefix::setBoundsEverywhere(g.mesh, 5.0f, 5.0f);
    Gridlane::Parameters const p = parametersFor(400.0f, 0.0f);
    WaveLengthCalculator calculator(&g.mesh, 28.0f, &p, wavefix::testStageRules());
    LogCapture log;
    calculator.fitTargetFaceCount();

    // Equal bounds everywhere: every vertex sits at the top of the rank curve (W[49] in the
    // direction with the smaller bound, kmax on a tie, W[50] in the other), a count far below
    // the target, scaled by the square root of the ratio.
    WaveLengthCalculator::FitReport const& fit = calculator.lastFit();
    EXPECT_FLOAT_EQ(fit.size, 1.0f);
    EXPECT_FLOAT_EQ(fit.remap[0], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(fit.remap[25], 1.0f);
    EXPECT_FLOAT_EQ(fit.remap[50], 3.0f);
    float const g49 = fit.remap[49] * fit.adjustment, g50 = fit.remap[50] * fit.adjustment;
    for (TopoMeshVertex v : g.mesh.vertices()) {
        EXPECT_EQ(getVertexKmaxWaveLength(v), g49);
        EXPECT_EQ(getVertexKminWaveLength(v), g50);
    }
    EXPECT_TRUE(LogCapture::contains("Applying the target face count adjustment\n"));
    EXPECT_LT(loggedEstimate(), 360);
    EXPECT_FLOAT_EQ(fit.adjustment, std::sqrt(fit.estimate / 400.0f));
    EXPECT_NEAR(wavefix::estimatedFaceCount(g.mesh), 400.0, 1.0);
}

TEST(WaveLengthFit, TheSmallerBoundIsRemappedByItsRankAndTheOtherStartsAtTheTop) {
    // Distinct smaller (kmin) bounds 10 ... 14.4 in mesh order, kmax bounds far above: the kmin
    // wave length follows the rank, from W[0] for the lowest to W[49] for the highest.
    wavefix::Grid g(20, 20);
    float m = 10.0f;
    for (TopoMeshVertex v : g.mesh.vertices()) {
        setVertexKmaxWaveLengthUpperBound(v, 100.0f);
        setVertexKminWaveLengthUpperBound(v, m);
        m += 0.01f;
    }
    Gridlane::Parameters const p = parametersFor(1600.0f, 0.0f);
    WaveLengthCalculator calculator(&g.mesh, 28.0f, &p, wavefix::testStageRules());
    LogCapture log;
    calculator.fitTargetFaceCount();
    WaveLengthCalculator::FitReport const& fit = calculator.lastFit();

    ASSERT_TRUE(fit.remapped);
    EXPECT_FLOAT_EQ(fit.areaSize, 0.5f);
    EXPECT_EQ(fit.size, std::min(fit.areaSize, fit.quantiles[25]));
    EXPECT_EQ(fit.quantiles[0], fit.quantiles[1]);
    EXPECT_EQ(fit.quantiles[50], fit.quantiles[49]);
    for (int j = 1; j <= 50; ++j) EXPECT_LE(fit.quantiles[j - 1], fit.quantiles[j]);

    float const gain = fit.adjustment;
    TopoMeshVertex const lowest = g.mesh.firstVertex();
    TopoMeshVertex highest;
    for (TopoMeshVertex v : g.mesh.vertices()) highest = v;
    // The lowest: W[0], its kmax held to twice that; the highest: W[49] and W[50].
    EXPECT_EQ(getVertexKminWaveLength(lowest), fit.remap[0] * gain);
    EXPECT_EQ(getVertexKmaxWaveLength(lowest), (2.0f * fit.remap[0]) * gain);
    EXPECT_EQ(getVertexKminWaveLength(highest), fit.remap[49] * gain);
    EXPECT_EQ(getVertexKmaxWaveLength(highest), fit.remap[50] * gain);
    // The remap keeps the order of the bounds.
    float previous = 0.0f;
    for (TopoMeshVertex v : g.mesh.vertices()) {
        EXPECT_GE(getVertexKminWaveLength(v), previous);
        previous = getVertexKminWaveLength(v);
    }
    EXPECT_TRUE(withinBoundsAndRatio(g.mesh));
    EXPECT_TRUE(fitsTarget(g.mesh, 1600.0));
}

TEST(WaveLengthFit, ATargetThatGivesNoSizeLetsTheBoundsSetIt) {
    // No positive count: the remap is built around the median bound, no adjustment follows and
    // every value stays finite. (A count beyond the int range is held at its largest value.)
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float target;
        int truncated;
    };
    for (Case const c : {Case{0.0f, 0}, Case{-5.0f, -5}, Case{0.5f, 0}, Case{nan, 0}, Case{-1e30f, INT_MIN}}) {
        wavefix::Grid g(20, 20);
        float m = 1.0f;
        for (TopoMeshVertex v : g.mesh.vertices()) {
            setVertexKmaxWaveLengthUpperBound(v, m);
            setVertexKminWaveLengthUpperBound(v, 2.0f * m);
            m += 0.01f;
        }
        Gridlane::Parameters const p = parametersFor(c.target);
        WaveLengthCalculator calculator(&g.mesh, 28.0f, &p, wavefix::testStageRules());
        EXPECT_EQ(calculator.targetFaceCount, c.truncated);
        LogCapture log;
        calculator.fitTargetFaceCount();
        WaveLengthCalculator::FitReport const& fit = calculator.lastFit();

        std::string const line = "Target face count " + std::to_string(c.truncated) +
                                 " is not positive: the wave lengths follow the upper bounds, and no face count "
                                 "adjustment is made\n";
        EXPECT_TRUE(LogCapture::contains(line)) << c.target;
        EXPECT_FALSE(LogCapture::contains("##Calculated target face size")) << c.target;
        EXPECT_FALSE(LogCapture::contains("Applying the target face count adjustment")) << c.target;
        EXPECT_EQ(fit.size, fit.quantiles[25]) << c.target;
        EXPECT_EQ(fit.adjustment, 1.0f) << c.target;
        for (TopoMeshVertex v : g.mesh.vertices()) {
            ASSERT_TRUE(std::isfinite(getVertexKmaxWaveLength(v))) << c.target;
            ASSERT_TRUE(std::isfinite(getVertexKminWaveLength(v))) << c.target;
        }
        EXPECT_TRUE(withinBoundsAndRatio(g.mesh)) << c.target;
    }

    Gridlane::Parameters const huge = parametersFor(1e30f);
    wavefix::Grid g(2, 2);
    WaveLengthCalculator calculator(&g.mesh, 28.0f, &huge, wavefix::testStageRules());
    EXPECT_EQ(calculator.targetFaceCount, INT_MAX);
}

TEST(WaveLengthFit, WithoutQuantilesEveryVertexStartsFromTheTargetSize) {
    // A bound that is not a number makes the quantiles fail: the remap is skipped.
    wavefix::Grid g(20, 20);
    wavefix::setBoundsEverywhere(g.mesh, 5.0f, 5.0f);
    TopoMeshVertex const broken = g.at(7, 7);
    setVertexKminWaveLengthUpperBound(broken, std::numeric_limits<float>::quiet_NaN());
    Gridlane::Parameters const p = parametersFor(400.0f);
    WaveLengthCalculator calculator(&g.mesh, 28.0f, &p, wavefix::testStageRules());
    LogCapture log;
    calculator.fitTargetFaceCount();

    EXPECT_FALSE(calculator.lastFit().remapped);
    EXPECT_TRUE(LogCapture::contains("The quantiles of the wave-length upper bounds could not be computed: every "
                                     "vertex starts from the target size\n"));
    for (TopoMeshVertex v : g.mesh.vertices()) {
        EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(v), 1.0f);
        EXPECT_FLOAT_EQ(getVertexKminWaveLength(v), 1.0f);
    }
    EXPECT_FALSE(LogCapture::contains("Applying the target face count adjustment"));
}

// ---------------------------------------------------------------------------------------------
// The stage

namespace {

struct StageEstimates {
    double afterFit = 0.0;
    double afterSmoothing = 0.0;
};

// The steps of the stage in their order (the refinement finding nothing to split), with the
// estimated face count after the fit and after the smoothing; the calculator is gone afterwards.
StageEstimates runStage(TopoMesh& mesh, float target) {
    Gridlane::Parameters const p = parametersFor(target);
    WaveLengthCalculator calculator(&mesh, static_cast<float>(wavefix::diagonalOf(mesh)), &p,
                                    wavefix::testStageRules());
    StageEstimates out;
    EXPECT_TRUE(calculator.initializeUpperBoundsFromCurvature());
    EXPECT_TRUE(calculator.initializeUpperBoundsFromCurvature());
    EXPECT_TRUE(calculator.estimator.estimate());
    EXPECT_TRUE(calculator.fitTargetFaceCount());
    out.afterFit = wavefix::estimatedFaceCount(mesh);
    EXPECT_TRUE(withinBoundsAndRatio(mesh));
    EXPECT_TRUE(calculator.smoothWaveLengths());
    out.afterSmoothing = wavefix::estimatedFaceCount(mesh);
    return out;
}

void seedTorus(TopoMesh& m) {
    wavefix::seedCross(m, Vector(0, 0, 1));
    for (TopoMeshVertex v : m.vertices()) {
        Point const p = v->point();
        double const b = std::atan2(p.z, std::sqrt(p.x * p.x + p.y * p.y) - 3.0);
        setVertexCurvatures(v, static_cast<float>(2.0 + std::cos(b)), static_cast<float>(0.3 * std::cos(b)));
    }
    wavefix::clearSizeLimits(m);
}

} // namespace

TEST(WaveLengthStage, FitsTheTargetFaceCountOnGeneratedMeshes) {
    for (float target : {500.0f, 2000.0f, 8000.0f}) {
        // A sphere: one curvature everywhere, so the fitted field is even and the smoothing
        // keeps the count.
        {
            wavefix::IcoSphere s(1.0, 4);
            wavefix::seedCross(s.mesh);
            wavefix::setCurvaturesEverywhere(s.mesh, 1.0f, 1.0f);
            wavefix::clearSizeLimits(s.mesh);
            StageEstimates const e = runStage(s.mesh, target);
            EXPECT_TRUE(fitsTarget(s.mesh, target)) << "sphere " << target;
            EXPECT_NEAR(e.afterFit / target, 1.0, 0.1) << "sphere " << target;
            EXPECT_TRUE(allRecordsGone(s.mesh));
            EXPECT_NO_THROW(populateDirectionFieldToEdge(&s.mesh, 4));
            EXPECT_NO_THROW(populateWaveLengthsToEdge(&s.mesh));
        }
        // A plane with a boundary: the curve is measured and two corner edges are split.
        {
            wavefix::Grid g(60, 40, 0.25);
            wavefix::setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
            wavefix::setCurvaturesEverywhere(g.mesh, 0.0f, 0.0f);
            wavefix::clearSizeLimits(g.mesh);
            StageEstimates const e = runStage(g.mesh, target / 4.0f);
            EXPECT_NEAR(e.afterFit / (target / 4.0f), 1.0, 0.1) << "plane " << target;
            EXPECT_TRUE(fitsTarget(g.mesh, target / 4.0f)) << "plane " << target;
            EXPECT_TRUE(g.mesh.validate());
            EXPECT_NO_THROW(populateDirectionFieldToEdge(&g.mesh, 4));
            EXPECT_NO_THROW(populateWaveLengthsToEdge(&g.mesh));
        }
        // A torus with curvatures that vary around the tube: the fit meets the target; the
        // smoothing that follows is not fitted again, and its means of a widely remapped field
        // give somewhat fewer faces.
        {
            wavefix::Torus t(96, 32);
            seedTorus(t.mesh);
            StageEstimates const e = runStage(t.mesh, target);
            EXPECT_NEAR(e.afterFit / target, 1.0, 0.1) << "torus " << target;
            EXPECT_LE(e.afterSmoothing, e.afterFit) << "torus " << target;
            EXPECT_GT(e.afterSmoothing, 0.8 * target) << "torus " << target;
            EXPECT_NO_THROW(populateDirectionFieldToEdge(&t.mesh, 4));
            EXPECT_NO_THROW(populateWaveLengthsToEdge(&t.mesh));
        }
    }
}

// A sphere whose curvature bounds (divisor 64: quads of a tenth of the radius) ask for about
// 1,300 quads. For a target of 200 every bound is raised alike until the count fits; where the
// vertices' size limits hold the bounds, nothing is raised past them and the count stays.
TEST(WaveLengthStage, BoundsThatHoldTheCountAboveTheTargetAreRaisedToIt) {
    struct Case {
        char const* name;
        float sizeLimit; // below 0: none
        bool fits;
    };
    for (Case const c : {Case{"free bounds", -1.0f, true}, Case{"size limits", 0.5f, false}}) {
        SCOPED_TRACE(c.name);
        wavefix::IcoSphere s(1.0, 4);
        wavefix::seedCross(s.mesh);
        wavefix::setCurvaturesEverywhere(s.mesh, 1.0f, 1.0f);
        for (TopoMeshVertex v : s.mesh.vertices()) setVertexSizeLimit(v, c.sizeLimit);
        Gridlane::Parameters const p = parametersFor(200.0f, 1.0f, 64);
        WaveLengthCalculator calculator(&s.mesh, static_cast<float>(wavefix::diagonalOf(s.mesh)), &p,
                                        wavefix::testStageRules());
        ASSERT_TRUE(calculator.initializeUpperBoundsFromCurvature());
        ASSERT_TRUE(calculator.estimator.estimate());
        ASSERT_TRUE(calculator.fitTargetFaceCount());
        double const held = wavefix::estimatedFaceCount(s.mesh);
        EXPECT_GT(held, 1000.0);
        ASSERT_TRUE(calculator.relaxBoundsToTargetFaceCount());
        double const after = wavefix::estimatedFaceCount(s.mesh);
        EXPECT_TRUE(withinBoundsAndRatio(s.mesh));
        if (c.fits) {
            EXPECT_LE(after, 1.04 * 200.0);
            EXPECT_GE(after, 0.9 * 200.0);
            EXPECT_GT(calculator.boundRelaxation(), 2.0f);
        } else {
            float const ceiling = c.sizeLimit * static_cast<float>(2.0 * kPi / 64.0);
            for (TopoMeshVertex v : s.mesh.vertices()) {
                EXPECT_LE(getVertexKmaxWaveLengthUpperBound(v), ceiling * 1.0001f);
                EXPECT_LE(getVertexKminWaveLengthUpperBound(v), ceiling * 1.0001f);
            }
            EXPECT_NEAR(after, held, 0.01 * held);
        }
    }
}

// A strip 15 long and 1 wide whose boundary is its curve, kmax across it: every vertex measures
// the span of 1 between the long sides (its kmax bound becomes 0.5). Raising the bounds for a
// low target stops at that span, so that the strip keeps a row of quads whatever the target: the
// spans alone hold about 7.5 faces, and below that the count stays there (a band narrower than a
// quad folds the quads at its curves).
TEST(WaveLengthStage, RaisedBoundsStopAtTheSpanBetweenTwoCurvesWhateverTheTarget) {
    for (float const target : {7.0f, 4.0f, 1.0f}) {
        SCOPED_TRACE(target);
        wavefix::Grid g(60, 4, 0.25);
        wavefix::setCrossEverywhere(g.mesh, Vector(0, 1, 0), Vector(1, 0, 0));
        wavefix::setBoundsEverywhere(g.mesh, 1.2f, 0.6f);
        wavefix::clearSizeLimits(g.mesh);
        Gridlane::Parameters const p = parametersFor(target);
        WaveLengthCalculator calculator(&g.mesh, 28.0f, &p, wavefix::testStageRules());
        ASSERT_TRUE(calculator.estimator.estimate());
        for (int i = 1; i < 60; ++i)
            ASSERT_FLOAT_EQ(getGeodesicVertexInfo(g.at(i, 2))->kmaxSpan, 1.0f) << i;
        ASSERT_TRUE(calculator.fitTargetFaceCount());
        LogCapture log;
        ASSERT_TRUE(calculator.relaxBoundsToTargetFaceCount());
        EXPECT_TRUE(withinBoundsAndRatio(g.mesh));
        float widest = 0.0f;
        for (int i = 1; i < 60; ++i)
            for (int j = 1; j < 4; ++j) widest = std::max(widest, getVertexKmaxWaveLengthUpperBound(g.at(i, j)));
        EXPECT_LE(widest, 1.0001f);
        EXPECT_GT(widest, 0.9f);
        double const estimate = wavefix::estimatedFaceCount(g.mesh);
        EXPECT_LE(estimate, 1.25 * 7.0);
        bool const held = LogCapture::contains("The bounds hold ");
        EXPECT_EQ(held, estimate > 1.04 * target);
        if (target < 7.0f) {
            EXPECT_TRUE(held);
        }
    }
}

TEST(WaveLengthStage, TheStageFunctionRunsTheStepsAndReleasesTheCalculator) {
    wavefix::Torus t(96, 32);
    seedTorus(t.mesh);
    wavefix::Torus twin(96, 32);
    seedTorus(twin.mesh);
    Gridlane::Parameters p = parametersFor(2000.0f);
    vx::vector<float> limits;
    LogCapture log;
    calculateWaveLengthField(&t.mesh, static_cast<float>(wavefix::diagonalOf(t.mesh)), &p, limits,
                             wavefix::testStageRules());
    EXPECT_TRUE(allRecordsGone(t.mesh));
    EXPECT_TRUE(LogCapture::contains("Target face count = 2000, actual face count "));
    EXPECT_TRUE(LogCapture::contains("Applying the target face count adjustment\n"));
    // The same as the steps one by one.
    runStage(twin.mesh, 2000.0f);
    TopoMeshVertex w = twin.mesh.firstVertex();
    for (TopoMeshVertex v : t.mesh.vertices()) {
        ASSERT_EQ(getVertexKmaxWaveLength(v), getVertexKmaxWaveLength(w));
        ASSERT_EQ(getVertexKminWaveLength(v), getVertexKminWaveLength(w));
        w = w->nextInList();
    }
}

TEST(WaveLengthStage, RunsWithTheEnginesOwnRefinementThroughThePhaseHook) {
    StageHooks const hooks = builtInStageHooks();
    ASSERT_TRUE(hooks.calculateWaveLengthField);
    wavefix::IcoSphere s(1.0, 3);
    wavefix::seedCross(s.mesh);
    wavefix::setCurvaturesEverywhere(s.mesh, 1.0f, 1.0f);
    wavefix::clearSizeLimits(s.mesh);
    Gridlane::Parameters p = parametersFor(1000.0f);
    vx::vector<float> limits;
    int const before = s.mesh.numVertices();
    hooks.calculateWaveLengthField(&s.mesh, static_cast<float>(wavefix::diagonalOf(s.mesh)), &p, limits);
    // The coarse sphere's edges are long for its bounds: the refinement splits them.
    EXPECT_GT(s.mesh.numVertices(), before);
    EXPECT_TRUE(s.mesh.validate());
    EXPECT_TRUE(allRecordsGone(s.mesh));
    for (TopoMeshVertex v : s.mesh.vertices()) {
        ASSERT_TRUE(std::isfinite(getVertexKmaxWaveLength(v)) && getVertexKmaxWaveLength(v) > 0.0f);
        ASSERT_TRUE(std::isfinite(getVertexKminWaveLength(v)) && getVertexKminWaveLength(v) > 0.0f);
    }
    double const estimate = wavefix::estimatedFaceCount(s.mesh);
    EXPECT_GT(estimate, 0.6 * 1000.0);
    EXPECT_LT(estimate, 1.1 * 1000.0);
    EXPECT_NO_THROW(populateDirectionFieldToEdge(&s.mesh, 4));
    EXPECT_NO_THROW(populateWaveLengthsToEdge(&s.mesh));
}

TEST(WaveLengthStage, ErrorsLeaveTheStageAndTheCalculatorIsReleased) {
    Gridlane::Parameters p = parametersFor(1000.0f);
    vx::vector<float> limits;

    // The refinement numbers the vertices (overwriting the record slots) and fails.
    {
        wavefix::Torus t(24, 12);
        wavefix::seedCross(t.mesh);
        wavefix::setCurvaturesEverywhere(t.mesh, 1.0f, 1.0f);
        WaveLengthMeshRules rules = wavefix::testStageRules();
        rules.refineByWaveLengthUpperBounds = [](TopoMesh* mesh, float, Gridlane::Parameters const*) {
            int index = 0;
            for (TopoMeshVertex v : mesh->vertices()) setVertexIndex(v, index++);
            GRIDLANE_THROW("refine", "Invalid wave length!\n");
        };
        try {
            calculateWaveLengthField(&t.mesh, 10.0f, &p, limits, rules);
            ADD_FAILURE() << "no error";
        } catch (GridlaneError* error) {
            EXPECT_STREQ(error->message, "Invalid wave length!\n");
            delete error;
        }
        EXPECT_TRUE(allRecordsGone(t.mesh));
    }
    // The estimator's feature-cross error.
    {
        TopoMesh mesh;
        topotest::addTetrahedron(mesh);
        topotest::twinByReference(mesh);
        for (TopoMeshEdge e : mesh.edges()) setEdgeCurveType(e, 2);
        wavefix::seedCross(mesh);
        wavefix::setCurvaturesEverywhere(mesh, 1.0f, 1.0f);
        try {
            calculateWaveLengthField(&mesh, 2.0f, &p, limits, wavefix::testStageRules());
            ADD_FAILURE() << "no error";
        } catch (GridlaneError* error) {
            EXPECT_STREQ(error->message, "Error!\n");
            EXPECT_STREQ(error->function, "GeodesicEstimator::updateWaveLengthUpperBoundForFeatureCross");
            delete error;
        }
        EXPECT_TRUE(allRecordsGone(mesh));
    }
    // Rules without a refinement.
    {
        wavefix::Grid g(3, 3);
        wavefix::setCrossEverywhere(g.mesh, Vector(1, 0, 0), Vector(0, 1, 0));
        WaveLengthMeshRules rules = wavefix::testStageRules();
        rules.refineByWaveLengthUpperBounds = nullptr;
        try {
            calculateWaveLengthField(&g.mesh, 2.0f, &p, limits, rules);
            ADD_FAILURE() << "no error";
        } catch (GridlaneError* error) {
            EXPECT_STREQ(error->function, "WaveLengthCalculator::run");
            delete error;
        }
    }
    // A null mesh: nothing happens.
    LogCapture log;
    EXPECT_NO_THROW(calculateWaveLengthField(nullptr, 1.0f, &p, limits, wavefix::testStageRules()));
    EXPECT_EQ(LogCapture::calls(), 0);
}

TEST(WaveLengthStage, SmoothingWithoutFeaturesTakesTheEqualWeightMeanTwice) {
    // After the estimator on a mesh without features the stencil is the plain mean of the
    // neighbours: an even field stays as it is, and one spike is spread (its value drops, its
    // neighbours rise, and every value stays within the range it started in).
    wavefix::Torus t(24, 12);
    wavefix::seedCross(t.mesh, Vector(0, 0, 1));
    wavefix::setBoundsEverywhere(t.mesh, 10.0f, 10.0f);
    Gridlane::Parameters p = parametersFor(1000.0f);
    WaveLengthCalculator calculator(&t.mesh, 10.0f, &p, wavefix::testStageRules());
    ASSERT_TRUE(calculator.estimator.estimate());

    wavefix::setWaveLengthsEverywhere(t.mesh, 1.5f, 1.5f);
    ASSERT_TRUE(calculator.smoothWaveLengths());
    for (TopoMeshVertex v : t.mesh.vertices()) {
        EXPECT_FLOAT_EQ(getVertexKmaxWaveLength(v), 1.5f);
        EXPECT_FLOAT_EQ(getVertexKminWaveLength(v), 1.5f);
    }

    wavefix::setWaveLengthsEverywhere(t.mesh, 1.0f, 1.0f);
    TopoMeshVertex const spike = t.mesh.firstVertex()->nextInList()->nextInList()->nextInList();
    setVertexKmaxWaveLength(spike, 7.0f);
    setVertexKminWaveLength(spike, 7.0f);
    ASSERT_TRUE(calculator.smoothWaveLengths());
    EXPECT_LT(getVertexKmaxWaveLength(spike), 7.0f);
    EXPECT_GT(getVertexKmaxWaveLength(spike), 1.0f);
    for (TopoMeshVertex n : getGeodesicVertexInfo(spike)->neighbours) EXPECT_GT(getVertexKmaxWaveLength(n), 1.0f);
    for (TopoMeshVertex v : t.mesh.vertices()) {
        EXPECT_GE(getVertexKmaxWaveLength(v), 1.0f);
        EXPECT_LE(getVertexKmaxWaveLength(v), 7.0f);
    }
}
