/*
 * Fills a settings record with its defaults, copies it as raw bytes and forces the bounded fields
 * into range. Construction zeroes the whole object before setting any field, and both copy
 * operations carry the padding along, so byte comparison stays meaningful for records made this
 * way. Clamping is a separate step: neither construction nor copying does it, so values written
 * later stay as given until FixIllegalParameters runs.
 */
#include "Parameters.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Gridlane {

static_assert(std::is_standard_layout_v<Parameters>, "the record is copied byte for byte");

namespace {

// Works in place with both bounds inclusive; low must not exceed high, or the second test would
// undo the first.
void clampInt(int& value, int low, int high) {
    if (value < low) value = low;
    if (value > high) value = high;
}

// A NaN fails both tests and passes unchanged.
void clampFloat(float& value, float low, float high) {
    if (value < low) value = low;
    if (value > high) value = high;
}

} // namespace

Parameters::Parameters() {
    // Padding bytes are zeroed too, so that two default records compare equal byte for byte.
    std::memset(static_cast<void*>(this), 0, sizeof *this);

    splitLongQuads = true;
    tessellate = true;
    splitLongEdges = true;
    edgeLengthRatio = 0.01f;
    relaxStrength = 0.8f;
    adaptiveTessellation = false;
    adaptiveRelaxStrength = 1.0f;
    relax = true;

    featureConstraintRatio = 0.01f;
    curvatureRadiusRatio = 0.01f;
    faceSize = 0.0f;
    targetFaceCount = 2000.0f;
    waveLengthBlend = 0.0f;
    curvatureWaveDivisor = 4;
    spareInt = 2;
    directionSymmetry = 4;
    smoothingIterations = 5;
    smoothingStrength = 0.5f;
    spareFlag1 = false;

    linearSolverMode = 0;
    nonLinearSolver = 0;
    waveSolveIterations = 50;
    additionalIterations = false;
    spareFlag2 = false;
    waveSolveWithFeatures = false;
    unroundedCrossingChains = true;

    removeValenceOneNodes = true;
    removeValenceTwoNodes = true;
    refinePatches = true;
    parameterize = true;
    edgeWeightLimit = 1.0e5f;
    noCornerLocks = false;
    lockIrregularCornersOnly = false;
    swapUVLocks = true;
    uvLockCountLimit = 0;
    uvLockRegularNodesOnly = false;
    cellWalkOption = true;
    coordinateIterations = 4;
    cellSearchDepth = 3;
    cellWalkMode = 2;
    cellTransitionLimit = 1;
    refinementIterations = 5;
    refinementBlend = 0.8f;
    transitionMode = 0;

    curlWeight = 0.5f;
    spareFlag4 = true;
    curlEdgeTerms = true;
    fixBoundaryPass = true;
    spareRatio1 = 1.0f / 3.0f;
    // Given as bits to pin the exact value: twelve float steps below the 1/3 of spareRatio1, which
    // is 0x3EAAAAAB.
    spareRatio2 = std::bit_cast<float>(std::uint32_t(0x3EAAAA9Fu));
}

Parameters::Parameters(Parameters const& other) {
    std::memcpy(static_cast<void*>(this), &other, sizeof *this);
}

Parameters& Parameters::operator=(Parameters const& other) {
    // The self test is needed because memcpy must not be given overlapping ranges.
    if (this != &other) std::memcpy(static_cast<void*>(this), &other, sizeof *this);
    return *this;
}

// Every default already lies within its range, so a default record passes unchanged, and a second
// call changes nothing more.
void Parameters::FixIllegalParameters() {
    // For example, 0.5 becomes 0.1 and 0 becomes 0.001.
    clampFloat(curvatureRadiusRatio, 0.001f, 0.1f);
    clampInt(spareInt, 0, 10);
    directionSymmetry = 4;
    clampInt(smoothingIterations, 0, 10);
    clampInt(linearSolverMode, 0, 1);
    clampInt(waveSolveIterations, 0, 200);
    clampInt(coordinateIterations, 0, 20);
    clampInt(cellSearchDepth, 0, 8);
    clampInt(refinementIterations, 0, 30);
    clampFloat(refinementBlend, 0.0f, 1.0f);
    clampFloat(curlWeight, 0.0f, 1.0f);
    clampFloat(spareRatio1, 0.0f, 1.0f);
}

} // namespace Gridlane
