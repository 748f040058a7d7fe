#pragma once
// The engine's settings: a plain record that the host fills in and hands to
// Gridlane::Interface::setParameters. The engine keeps its own copy, clamped by
// FixIllegalParameters, and every stage reads that copy.
//
// Floats are single precision, bools one byte, ints 32-bit signed. The fields keep their order;
// the "spare" fields are read by no code of the engine but keep their places in the record.

namespace Gridlane {

class GL_EXPORT Parameters {
  public:
    // Every field at its default (see the comment of each field).
    Parameters();
    // Copies and assignments are byte for byte, padding included.
    Parameters(Parameters const& other);
    Parameters& operator=(Parameters const& other);

    // Clamps the fields that have a range, in field order: integer fields to their bounds, float
    // fields below the lower bound to it and then above the upper bound to it (a NaN passes
    // unchanged), and directionSymmetry to 4 whatever it held. Other fields stay as they are.
    void FixIllegalParameters();

    // ---- tessellation (phases 3 and 25)
    bool splitLongQuads;          // true: split long quads before tessellating
    bool tessellate;              // true: phase 3 tessellates
    bool splitLongEdges;          // true: split long edges, otherwise subdivide big faces
    float edgeLengthRatio;        // 0.01: edge-length guideline as a fraction of the characteristic size
    float relaxStrength;          // 0.8: factor of the relaxation steps of the splits
    bool adaptiveTessellation;    // false: phase 25 runs only when set
    float adaptiveRelaxStrength;  // 1.0: relaxation step factor of the adaptive tessellation
    bool relax;                   // true: relaxation switch passed to the splits

    // ---- direction and wave-length fields (phases 8 to 13)
    float featureConstraintRatio; // 0.01: feature-constraint distance, times the characteristic size
    float curvatureRadiusRatio;   // 0.01, clamped to [0.001, 0.1]: curvature radius / diagonal
    float faceSize;               // 0.0: face size asked for by the user; 0 means none
    float targetFaceCount;        // 2000: target number of faces (truncated to int where used)
    float waveLengthBlend;        // 0.0: blend of the wave-length remapping
    int curvatureWaveDivisor;     // 4: n in the curvature wave length 2 pi / (n |k|)
    int spareInt;                 // 2, clamped to [0, 10]
    int directionSymmetry;        // 4, always 4 after clamping
    int smoothingIterations;      // 5, clamped to [0, 10]
    float smoothingStrength;      // 0.5: weight factor of the smoothing
    bool spareFlag1;              // false

    // ---- wave solve (phase 26)
    int linearSolverMode;         // 0, clamped to [0, 1]
    int nonLinearSolver;          // 0: 1 selects the double-dogleg solver, else Levenberg-Marquardt
    int waveSolveIterations;      // 50, clamped to [0, 200]
    bool additionalIterations;    // false
    bool spareFlag2;              // false
    bool waveSolveWithFeatures;   // false: phase 26 takes the feature variant
    bool unroundedCrossingChains; // true

    // ---- patch layout and parameterization (phases 46 to 59)
    bool removeValenceOneNodes;   // true: phase 50 runs
    bool removeValenceTwoNodes;   // true: phase 52 runs
    bool refinePatches;           // true: phase 51 runs
    bool parameterize;            // true: phases 54 to 59 run
    float edgeWeightLimit;        // 1.0e5: edge weights are clamped to [-limit, limit]
    bool noCornerLocks;           // false
    bool lockIrregularCornersOnly; // false
    bool swapUVLocks;             // true: phases 57 and 58 run
    int uvLockCountLimit;         // 0
    bool uvLockRegularNodesOnly;  // false
    bool cellWalkOption;          // true
    int coordinateIterations;     // 4, clamped to [0, 20]
    int cellSearchDepth;          // 3, clamped to [0, 8]
    int cellWalkMode;             // 2
    int cellTransitionLimit;      // 1
    int refinementIterations;     // 5, clamped to [0, 30]
    float refinementBlend;        // 0.8, clamped to [0, 1]
    int transitionMode;           // 0

    // ---- curl energy (phase 20) and the rest
    float curlWeight;             // 0.5, clamped to [0, 1]
    bool spareFlag4;              // true
    bool curlEdgeTerms;           // true
    bool fixBoundaryPass;         // true
    float spareRatio1;            // 1/3 (0.33333334), clamped to [0, 1]
    float spareRatio2;            // 0.333333 (bit pattern 0x3EAAAA9F)
};

} // namespace Gridlane
