// The parameter record: defaults, byte-for-byte copies and the clamps of FixIllegalParameters.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "Interface.h"
#include "InterfaceImp.h"
#include "Parameters.h"

using Gridlane::Parameters;

// Floats are compared exactly, with no tolerance: the expected values are float literals, so a
// default set from the same literal matches bit for bit and even a change in the last place fails.
TEST(Parameters, DefaultsOfEveryField) {
    Parameters const p;
    EXPECT_TRUE(p.splitLongQuads);
    EXPECT_TRUE(p.tessellate);
    EXPECT_TRUE(p.splitLongEdges);
    EXPECT_EQ(p.edgeLengthRatio, 0.01f);
    EXPECT_EQ(p.relaxStrength, 0.8f);
    EXPECT_FALSE(p.adaptiveTessellation);
    EXPECT_EQ(p.adaptiveRelaxStrength, 1.0f);
    EXPECT_TRUE(p.relax);
    EXPECT_EQ(p.featureConstraintRatio, 0.01f);
    EXPECT_EQ(p.curvatureRadiusRatio, 0.01f);
    EXPECT_EQ(p.faceSize, 0.0f);
    EXPECT_EQ(p.targetFaceCount, 2000.0f);
    EXPECT_EQ(p.waveLengthBlend, 0.0f);
    EXPECT_EQ(p.curvatureWaveDivisor, 4);
    EXPECT_EQ(p.spareInt, 2);
    EXPECT_EQ(p.directionSymmetry, 4);
    EXPECT_EQ(p.smoothingIterations, 5);
    EXPECT_EQ(p.smoothingStrength, 0.5f);
    EXPECT_FALSE(p.spareFlag1);
    EXPECT_EQ(p.linearSolverMode, 0);
    EXPECT_EQ(p.nonLinearSolver, 0);
    EXPECT_EQ(p.waveSolveIterations, 50);
    EXPECT_FALSE(p.additionalIterations);
    EXPECT_FALSE(p.spareFlag2);
    EXPECT_FALSE(p.waveSolveWithFeatures);
    EXPECT_TRUE(p.unroundedCrossingChains);
    EXPECT_TRUE(p.removeValenceOneNodes);
    EXPECT_TRUE(p.removeValenceTwoNodes);
    EXPECT_TRUE(p.refinePatches);
    EXPECT_TRUE(p.parameterize);
    EXPECT_EQ(p.edgeWeightLimit, 1.0e5f);
    EXPECT_FALSE(p.noCornerLocks);
    EXPECT_FALSE(p.lockIrregularCornersOnly);
    EXPECT_TRUE(p.swapUVLocks);
    EXPECT_EQ(p.uvLockCountLimit, 0);
    EXPECT_FALSE(p.uvLockRegularNodesOnly);
    EXPECT_TRUE(p.cellWalkOption);
    EXPECT_EQ(p.coordinateIterations, 4);
    EXPECT_EQ(p.cellSearchDepth, 3);
    EXPECT_EQ(p.cellWalkMode, 2);
    EXPECT_EQ(p.cellTransitionLimit, 1);
    EXPECT_EQ(p.refinementIterations, 5);
    EXPECT_EQ(p.refinementBlend, 0.8f);
    EXPECT_EQ(p.transitionMode, 0);
    EXPECT_EQ(p.curlWeight, 0.5f);
    EXPECT_TRUE(p.spareFlag4);
    EXPECT_TRUE(p.curlEdgeTerms);
    EXPECT_TRUE(p.fixBoundaryPass);
    // Comparing bit patterns also makes a failure print the integers. 1.0f / 3.0f has the bits
    // 0x3EAAAAAB, 12 steps above the pattern expected for spareRatio2, so the two fields are close
    // but not equal and can't share one initializer.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.spareRatio1), std::bit_cast<std::uint32_t>(1.0f / 3.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.spareRatio2), 0x3EAAAA9Fu);
}

// Every byte of a new record is set by the constructor, relax and targetFaceCount included: two
// records built over different garbage are identical byte for byte.
TEST(Parameters, ConstructorLeavesNoByteUnset) {
    // Placement new needs storage aligned for the type, which a plain byte array does not promise.
    alignas(Parameters) unsigned char a[sizeof(Parameters)];
    alignas(Parameters) unsigned char b[sizeof(Parameters)];
    // The two fill values differ, so a byte the constructor skips, padding included, holds 0xAB in
    // one record and 0x5C in the other.
    std::memset(a, 0xAB, sizeof a);
    std::memset(b, 0x5C, sizeof b);
    // The parentheses value-initialize. With a user-provided constructor that only runs it; if the
    // constructor were ever defaulted, the storage would be zeroed first and the comparison could
    // no longer detect a member without an initializer.
    Parameters* pa = new (a) Parameters();
    Parameters* pb = new (b) Parameters();
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    // Equal bytes alone don't show that the values are right, so two fields are also read back.
    EXPECT_TRUE(pa->relax);
    EXPECT_EQ(pb->targetFaceCount, 2000.0f);
    // An object made by placement new is not destroyed with its array, so its destructor is called
    // by hand.
    pa->~Parameters();
    pb->~Parameters();
}

TEST(Parameters, CopiesAreIdenticalByteForByte) {
    Parameters source;
    // Each field set here is moved off its default, so a copy that skipped one would leave the
    // default behind and differ.
    source.relax = false;
    source.targetFaceCount = 1234.5f;
    // NaN is unequal to itself, so a comparison by field value would fail even for a perfect copy;
    // memcmp looks at the bits.
    source.curlWeight = std::numeric_limits<float>::quiet_NaN();
    source.cellWalkMode = -7;

    alignas(Parameters) unsigned char storage[sizeof(Parameters)];
    std::memset(storage, 0xEE, sizeof storage);
    Parameters* assigned = new (storage) Parameters();
    *assigned = source;
    EXPECT_EQ(std::memcmp(storage, &source, sizeof source), 0);

    // The copy constructor starts from whatever bytes the stack holds, so it has to carry over
    // padding as well as fields to pass.
    Parameters const copied(source);
    EXPECT_EQ(std::memcmp(&copied, &source, sizeof source), 0);
    assigned->~Parameters();
}

TEST(Parameters, FixIllegalParametersClampsOnlyRangedFields) {
    struct Case {
        char const* name;
        // Plain function pointers suffice because the lambdas in the table capture nothing; one
        // with a capture would not convert.
        void (*set)(Parameters&);
        bool (*check)(Parameters const&);
    };
    // Apart from the last two rows, each row puts one field out of range and expects a legal value
    // back, as 500 wave iterations becoming 200. Exact float equality works because the expected
    // limit is itself a float literal. The NaN row has to use isnan, since NaN compares equal to
    // nothing.
    Case const cases[] = {
        {"curvature ratio above", [](Parameters& p) { p.curvatureRadiusRatio = 0.5f; },
         [](Parameters const& p) { return p.curvatureRadiusRatio == 0.1f; }},
        {"curvature ratio below", [](Parameters& p) { p.curvatureRadiusRatio = 0.0001f; },
         [](Parameters const& p) { return p.curvatureRadiusRatio == 0.001f; }},
        {"wave iterations below", [](Parameters& p) { p.waveSolveIterations = -3; },
         [](Parameters const& p) { return p.waveSolveIterations == 0; }},
        {"wave iterations above", [](Parameters& p) { p.waveSolveIterations = 500; },
         [](Parameters const& p) { return p.waveSolveIterations == 200; }},
        {"linear solver mode", [](Parameters& p) { p.linearSolverMode = 7; },
         [](Parameters const& p) { return p.linearSolverMode == 1; }},
        {"direction symmetry", [](Parameters& p) { p.directionSymmetry = 6; },
         [](Parameters const& p) { return p.directionSymmetry == 4; }},
        {"refinement blend below", [](Parameters& p) { p.refinementBlend = -0.5f; },
         [](Parameters const& p) { return p.refinementBlend == 0.0f; }},
        {"refinement blend above", [](Parameters& p) { p.refinementBlend = 1.5f; },
         [](Parameters const& p) { return p.refinementBlend == 1.0f; }},
        {"spare int", [](Parameters& p) { p.spareInt = 11; }, [](Parameters const& p) { return p.spareInt == 10; }},
        {"smoothing iterations", [](Parameters& p) { p.smoothingIterations = -1; },
         [](Parameters const& p) { return p.smoothingIterations == 0; }},
        {"coordinate iterations", [](Parameters& p) { p.coordinateIterations = 21; },
         [](Parameters const& p) { return p.coordinateIterations == 20; }},
        {"cell search depth", [](Parameters& p) { p.cellSearchDepth = 9; },
         [](Parameters const& p) { return p.cellSearchDepth == 8; }},
        {"refinement iterations", [](Parameters& p) { p.refinementIterations = 31; },
         [](Parameters const& p) { return p.refinementIterations == 30; }},
        {"curl weight", [](Parameters& p) { p.curlWeight = 2.0f; }, [](Parameters const& p) { return p.curlWeight == 1.0f; }},
        {"spare ratio", [](Parameters& p) { p.spareRatio1 = -1.0f; },
         [](Parameters const& p) { return p.spareRatio1 == 0.0f; }},
        {"NaN passes a float clamp", [](Parameters& p) { p.refinementBlend = std::nanf(""); },
         [](Parameters const& p) { return std::isnan(p.refinementBlend); }},
        {"unranged fields stay", [](Parameters& p) {
             // Four fields share this row, so a failure names the row but not the field.
             p.edgeWeightLimit = -5.0f;
             p.targetFaceCount = -1.0f;
             p.cellWalkMode = 99;
             p.transitionMode = 4;
         },
         [](Parameters const& p) {
             return p.edgeWeightLimit == -5.0f && p.targetFaceCount == -1.0f && p.cellWalkMode == 99 &&
                    p.transitionMode == 4;
         }},
    };
    for (Case const& c : cases) {
        // A new record for each row keeps one row's change from reaching the next.
        Parameters p;
        c.set(p);
        p.FixIllegalParameters();
        EXPECT_TRUE(c.check(p)) << c.name;
    }

    // In-range values are left exactly as they are.
    Parameters defaults;
    // This comparison relies on the constructor setting every byte; otherwise leftover padding
    // could differ. It also shows that the defaults lie within their ranges, as with 50 wave
    // iterations in 0 to 200.
    Parameters fixed;
    fixed.FixIllegalParameters();
    EXPECT_EQ(std::memcmp(&defaults, &fixed, sizeof fixed), 0);
}

TEST(Parameters, SetParametersKeepsAClampedCopy) {
    Gridlane::Interface engine;
    Parameters p;
    // One field is out of range and the other has no range, so the checks below tell clamping (500
    // to 200) from plain copying (777 unchanged).
    p.waveSolveIterations = 500;
    p.targetFaceCount = 777.0f;
    engine.setParameters(p);
    p.targetFaceCount = 1.0f; // the engine's copy does not follow the caller's record
    // The reference points into the engine's own state, so it must not outlive the engine.
    Parameters const& copy = InterfaceAccess::imp(engine)->parameters;
    EXPECT_EQ(copy.waveSolveIterations, 200);
    EXPECT_EQ(copy.targetFaceCount, 777.0f);
}
