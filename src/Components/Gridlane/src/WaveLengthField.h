#pragma once
// The wave-length field (pipeline phase 13): the target quad size at every vertex of the working
// triangle mesh, along each of the two directions of its cross (kmax and kmin wave length).
//
// Every vertex first gets two upper bounds, the largest quad size its curvature allows (a
// quarter of the circumference of the osculating circle for the default divisor 4, capped at a
// tenth of the bounding-box diagonal and by the vertex's size limit). The mesh is refined where
// the bounds ask for it, the geodesic estimator lowers the bounds near feature curves, and the
// wave lengths are then fitted to the host's target face count: the smaller bound of each vertex
// is remapped by its rank among all vertices onto a quadratic curve around the target size, the
// other direction starts at the top of the curve, and one overall scale brings the estimated face
// count near the target. Where the bounds of strongly bent parts still hold the count above the
// target, every bound is raised by one common factor (never past the cap or a size limit) and the
// fit runs again. Two passes of the estimator's smoothing stencil finish the field.
//
// The bounds and wave lengths stay in the vertex slots (13 to 16); nothing else survives the
// stage except the mesh changes of the refinement and of the estimator's edge splits.

#include <functional>

#include "GeodesicEstimation.h"
#include "Parameters.h"
#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

// The tessellation's operations the stage inserts vertices with: the refinement of edges too long
// for the upper bounds at their ends (new vertices get interpolated directions and bounds, and
// curvatures computed again), and the single edge split of the geodesic estimator.
struct WaveLengthMeshRules {
    std::function<void(vxGeom::TopoMesh*, float diagonal, Gridlane::Parameters const*)> refineByWaveLengthUpperBounds;
    EdgeSplitRules split;

    bool complete() const { return refineByWaveLengthUpperBounds && split.complete(); }
};

// The number of quads the vertex wave lengths ask for: over every face (its first three sides and
// corners), its area over the product of the means of the larger and of the smaller wave length
// of its three corners. 0 for a null mesh.
GL_EXPORT float estimateFaceCount(vxGeom::TopoMesh* mesh);

// One run of the stage.
class GL_EXPORT WaveLengthCalculator {
  public:
    // The number of quantile intervals of the remap (quantiles of orders 1/50 ... 49/50).
    static constexpr int kQuantileIntervals = 50;

    // What the last fit did, for the log reader and the tests.
    struct FitReport {
        // The target size of step 2 (sqrt(area / target count)), before the median cap; +inf
        // without a usable target count.
        float areaSize = 0.0f;
        // The target size the remap is built around (after the median cap).
        float size = 0.0f;
        // False when the quantiles could not be computed: every vertex then started from size.
        bool remapped = false;
        // q[j]: the quantile of order j/50 of the smaller bounds; W[j]: the remap curve at j/50.
        float quantiles[kQuantileIntervals + 1] = {};
        float remap[kQuantileIntervals + 1] = {};
        // The estimated face count before the adjustment, and the scale applied (1 for none).
        float estimate = 0.0f;
        float adjustment = 1.0f;
    };

    // Copies the target face count (truncated toward zero), the blend and the curvature divisor;
    // constructs the estimator on the same mesh.
    WaveLengthCalculator(vxGeom::TopoMesh* mesh, float diagonal, Gridlane::Parameters const* parameters,
                         WaveLengthMeshRules rules);
    WaveLengthCalculator(WaveLengthCalculator const&) = delete;
    WaveLengthCalculator& operator=(WaveLengthCalculator const&) = delete;

    // The steps in order: bounds from curvature, refinement, bounds again, the estimator, the fit,
    // the smoothing; false at the first step that reports false. Throws when the rules have no
    // refinement, and passes on the errors of the refinement and the estimator.
    bool run();

    // Both upper bounds of every vertex from its curvatures; false only for a null mesh.
    bool initializeUpperBoundsFromCurvature();
    // The wave lengths from the bounds and the target face count. Always true.
    //
    // A target face count of zero or below (or one that is not a number) gives no target size:
    // the remap is then built around the median of the smaller bounds, and no face-count
    // adjustment follows. When the quantiles cannot be computed (a bound that is not a number),
    // the remap is skipped and every vertex starts from the target size in both directions; the
    // clamps to the bounds follow in both cases.
    bool fitTargetFaceCount();
    // Where the fitted wave lengths still ask for more than the target face count (the bounds of
    // strongly bent parts hold them), every upper bound is raised by one common factor, never past
    // the cap, the vertex's size limit or the span it was measured across between two curves (so
    // that a thin band between two creases keeps a row of quads, whatever the target), and the fit
    // runs again, until the estimate is within 4 % of the target or the bounds stop it. The user's
    // face count wins over the curvature divisor, the feature curves over the face count. Needs the estimator's records (estimate() run, the
    // calculator alive). Always true.
    bool relaxBoundsToTargetFaceCount();
    // Two passes of the estimator's smoothing stencil over the wave lengths. Always true.
    bool smoothWaveLengths();

    FitReport const& lastFit() const { return m_fit; }
    // The factor the last relaxation raised the bounds by (1 when none was needed).
    float boundRelaxation() const { return m_relaxation; }

    vxGeom::TopoMesh* mesh;
    Gridlane::Parameters const* parameters;
    float diagonal;
    GeodesicEstimator estimator;
    int targetFaceCount;
    float waveLengthBlend;
    int curvatureWaveDivisor;

  private:
    // The bounds' factor 2 pi / divisor (a bound is that over |curvature|, or times the size
    // limit) and their cap, a tenth of the diagonal: shared by the bounds and their relaxation.
    float curvatureFactor() const;
    float boundCap() const;

    WaveLengthMeshRules m_rules;
    FitReport m_fit;
    float m_relaxation = 1.0f;
};

// Phase 13. Does nothing for a null mesh (or null parameters); otherwise runs a calculator and
// releases it, also when an error leaves. The per-vertex limits of phase 8 are not read. Errors
// of the refinement and of the estimator's feature-cross step are not caught here.
GL_EXPORT void calculateWaveLengthField(vxGeom::TopoMesh* mesh, float diagonal, Gridlane::Parameters* parameters,
                                        vx::vector<float>& waveLengthLimits, WaveLengthMeshRules const& rules);
