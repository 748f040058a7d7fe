#include "WaveLengthField.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <limits>
#include <utility>

#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "GridlaneError.h"
#include "Log.h"
#include "PrincipalDirections.h"
#include "Quantiles.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kQ = WaveLengthCalculator::kQuantileIntervals;

// A float truncated toward zero, held within the int range (a value that is not a number gives 0).
int truncateToInt(double x) {
    if (std::isnan(x)) return 0;
    if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(x);
}

// The clamps every fitted pair goes through: each wave length at most its bound, then each at
// most twice the other.
void clampAndStore(TopoMeshVertex v, float kmax, float kmin) {
    kmax = std::min(kmax, getVertexKmaxWaveLengthUpperBound(v));
    kmin = std::min(kmin, getVertexKminWaveLengthUpperBound(v));
    kmin = std::min(kmin, 2.0f * kmax);
    kmax = std::min(kmax, 2.0f * kmin);
    setVertexKmaxWaveLength(v, kmax);
    setVertexKminWaveLength(v, kmin);
}

float edgeLengthFlt(TopoMeshEdge e) { return static_cast<float>(e->vector().length()); }

// Heron's formula over the face's first three sides, in single precision.
float heronArea(TopoMeshFace f) {
    TopoMeshEdge const h0 = f->edge();
    float const a = edgeLengthFlt(h0);
    float const b = edgeLengthFlt(h0->next());
    float const c = edgeLengthFlt(h0->next()->next());
    float const s = (a + b + c) * 0.5f;
    return std::sqrt(std::max(0.0f, (s - a) * s * (s - b) * (s - c)));
}

} // namespace

float estimateFaceCount(TopoMesh* mesh) {
    float estimate = 0.0f;
    if (!mesh) return estimate;
    // Each face's share on the OpenMP threads, then summed in face order (the same bits as one
    // thread's running sum).
    vx::vector<TopoMeshFace> const faces = meshFaceList(*mesh);
    vx::vector<float> shares(faces.size());
    runParallelLoop(static_cast<int>(faces.size()), ParallelSchedule::Static, [&](int i) {
        TopoMeshFace const f = faces[static_cast<std::size_t>(i)];
        float sMax = 0.0f;
        float sMin = 0.0f;
        TopoMeshEdge h = f->edge();
        for (int k = 0; k < 3; ++k, h = h->next()) {
            TopoMeshVertex const v = h->origin();
            float const a = getVertexKmaxWaveLength(v);
            float const b = getVertexKminWaveLength(v);
            sMax += std::max(a, b);
            sMin += std::min(a, b);
        }
        shares[static_cast<std::size_t>(i)] = heronArea(f) / ((sMax / 3.0f) * (sMin / 3.0f));
    }, kSerialElementLoop);
    for (float share : shares) estimate += share;
    return estimate;
}

WaveLengthCalculator::WaveLengthCalculator(TopoMesh* mesh_, float diagonal_, Gridlane::Parameters const* parameters_,
                                           WaveLengthMeshRules rules)
    : mesh(mesh_),
      parameters(parameters_),
      diagonal(diagonal_),
      estimator(mesh_, rules.split),
      targetFaceCount(parameters_ ? truncateToInt(parameters_->targetFaceCount) : 0),
      waveLengthBlend(parameters_ ? parameters_->waveLengthBlend : 0.0f),
      curvatureWaveDivisor(parameters_ ? parameters_->curvatureWaveDivisor : 4),
      m_rules(std::move(rules)) {}

float WaveLengthCalculator::curvatureFactor() const {
    return static_cast<float>(2.0 * kPi / static_cast<double>(curvatureWaveDivisor));
}

float WaveLengthCalculator::boundCap() const { return 0.1f * diagonal; }

bool WaveLengthCalculator::run() {
    if (!initializeUpperBoundsFromCurvature()) return false;
    if (!m_rules.refineByWaveLengthUpperBounds)
        GRIDLANE_THROW("WaveLengthCalculator::run", "No refinement by the wave-length upper bounds was given\n");
    m_rules.refineByWaveLengthUpperBounds(mesh, diagonal, parameters);
    if (!initializeUpperBoundsFromCurvature()) return false;
    if (!estimator.estimate()) return false;
    if (!fitTargetFaceCount()) return false;
    if (!relaxBoundsToTargetFaceCount()) return false;
    return smoothWaveLengths();
}

bool WaveLengthCalculator::relaxBoundsToTargetFaceCount() {
    m_relaxation = 1.0f;
    if (!mesh || targetFaceCount <= 0) return true;
    constexpr float kTolerance = 1.04f;
    constexpr int kBisections = 10;
    float const target = static_cast<float>(targetFaceCount);
    float const first = estimateFaceCount(mesh);
    if (!(first > kTolerance * target)) return true;

    // The bends ask for more quads than the target. Every bound grows by one common factor, never
    // past its ceiling: the cap, the vertex's size limit (which keeps small parts whole) and
    // the span between two curves (a thin band between two creases keeps a row of quads, whatever
    // the target: a band narrower than one quad folds the quads round its creases); the fit runs
    // again, and the smallest factor that brings the count within the tolerance is kept.
    float const f = curvatureFactor();
    float const cap = boundCap();
    struct Bounds {
        float kmax, kmin, ceiling, kmaxSpan, kminSpan;
    };
    vx::vector<Bounds> original;
    original.reserve(static_cast<std::size_t>(mesh->numVertices()));
    for (TopoMeshVertex v : mesh->vertices()) {
        float const limit = getVertexSizeLimit(v);
        GeodesicVertexInfo const* info = getGeodesicVertexInfo(v);
        original.push_back({getVertexKmaxWaveLengthUpperBound(v), getVertexKminWaveLengthUpperBound(v),
                            limit > 0.0f ? std::min(cap, limit * f) : cap, info ? info->kmaxSpan : 0.0f,
                            info ? info->kminSpan : 0.0f});
    }
    FitReport const firstFit = m_fit;
    // Raises the bounds by t and fits again; the estimate, and whether any bound still grows with t.
    auto fitWith = [&](float t, bool& growing) {
        growing = false;
        std::size_t i = 0;
        for (TopoMeshVertex v : mesh->vertices()) {
            Bounds const& b = original[i++];
            auto raised = [&](float bound, float span) {
                float const ceiling = span > 0.0f ? std::min(b.ceiling, span) : b.ceiling;
                float const r = std::max(bound, std::min(bound * t, ceiling));
                growing = growing || r < ceiling;
                return r;
            };
            setVertexKmaxWaveLengthUpperBound(v, raised(b.kmax, b.kmaxSpan));
            setVertexKminWaveLengthUpperBound(v, raised(b.kmin, b.kminSpan));
        }
        fitTargetFaceCount();
        return estimateFaceCount(mesh);
    };

    // Doubling until the count fits (or nothing grows any more), then halving the interval in the
    // logarithm of the factor. Where the ceilings stop the count above the target, they stay raised
    // as far as they went.
    float low = 1.0f;
    float high = 1.0f;
    float estimate = first;
    bool growing = true;
    while (estimate > kTolerance * target && growing && high < 1024.0f) {
        low = high;
        high *= 2.0f;
        estimate = fitWith(high, growing);
    }
    if (estimate > kTolerance * target) {
        logMessage("The bounds hold %d faces for a target of %d: bands between curves keep a row of quads and "
                   "small parts stay whole\n",
                   truncateToInt(static_cast<double>(estimate)), targetFaceCount);
    } else if (high > low) {
        for (int k = 0; k < kBisections; ++k) {
            float const mid = std::sqrt(low * high);
            bool unused;
            if (fitWith(mid, unused) <= kTolerance * target)
                high = mid;
            else
                low = mid;
        }
        bool unused;
        estimate = fitWith(high, unused);
    }
    m_relaxation = high;
    m_fit.estimate = firstFit.estimate;
    logMessage("The curvature bounds hold %d faces for a target of %d: every bound raised %f times, now %d\n",
               truncateToInt(static_cast<double>(first)), targetFaceCount, static_cast<double>(high),
               truncateToInt(static_cast<double>(estimate)));
    return true;
}

bool WaveLengthCalculator::initializeUpperBoundsFromCurvature() {
    if (!mesh) return false;
    float const f = curvatureFactor();
    float const cap = boundCap();
    for (TopoMeshVertex v : mesh->vertices()) {
        float kmax, kmin;
        getVertexCurvatures(v, kmax, kmin);
        // A zero curvature gives an infinite bound, which the cap takes down.
        float kmaxBound = std::min(f / std::fabs(kmax), cap);
        float kminBound = std::min(f / std::fabs(kmin), cap);
        float const limit = getVertexSizeLimit(v);
        if (limit > 0.0f) {
            kmaxBound = std::min(kmaxBound, limit * f);
            kminBound = std::min(kminBound, limit * f);
        }
        setVertexKmaxWaveLengthUpperBound(v, kmaxBound);
        setVertexKminWaveLengthUpperBound(v, kminBound);
    }
    return true;
}

bool WaveLengthCalculator::fitTargetFaceCount() {
    m_fit = FitReport();
    if (!mesh) return true;

    // 1. The total area (Heron's formula over the first three sides of every face).
    float totalArea = 0.0f;
    for (TopoMeshFace f : mesh->faces()) totalArea += heronArea(f);

    // 2. The target size. A count of zero or below gives none (infinite size): the median cap of
    // step 5 then sets it.
    bool const hasTarget = targetFaceCount > 0;
    float size = std::numeric_limits<float>::infinity();
    if (hasTarget) {
        size = std::sqrt(totalArea / static_cast<float>(targetFaceCount));
        logMessage("##Calculated target face size %f\n", static_cast<double>(size));
    } else {
        logMessage("Target face count %d is not positive: the wave lengths follow the upper bounds, and no face "
                   "count adjustment is made\n",
                   targetFaceCount);
    }
    m_fit.areaSize = size;

    // 3. The smaller bound of every vertex.
    vx::vector<float> smaller;
    smaller.reserve(static_cast<std::size_t>(mesh->numVertices()));
    for (TopoMeshVertex v : mesh->vertices())
        smaller.push_back(std::min(getVertexKminWaveLengthUpperBound(v), getVertexKmaxWaveLengthUpperBound(v)));

    // 4. Quantiles of orders 1/50 ... 49/50 into q[1] ... q[49].
    float* const q = m_fit.quantiles;
    m_fit.remapped =
        computeQuantiles(static_cast<int>(smaller.size()), smaller.data(), kQ - 1, q + 1);
    if (m_fit.remapped) {
        q[0] = q[1];
        q[kQ] = q[kQ - 1];
        // 5. Never above the median bound.
        size = std::min(size, q[kQ / 2]);
    } else {
        logMessage("The quantiles of the wave-length upper bounds could not be computed: every vertex starts from "
                   "the target size\n");
    }
    m_fit.size = size;

    // 6. The remap curve through (0, low), (0.5, size) and (1, high).
    float const blend = waveLengthBlend;
    float const low = size / 3.0f * (1.0f - blend) + blend * size;
    float const high = size * 3.0f * (1.0f - blend) + blend * size;
    float const A = 2.0f * low - 4.0f * size + 2.0f * high;
    float const B = 4.0f * size - 3.0f * low - high;
    float* const W = m_fit.remap;
    for (int j = 0; j <= kQ; ++j) {
        float const t = static_cast<float>(j) * 0.02f;
        W[j] = A * t * t + B * t + low;
    }

    // 7. Per vertex: the direction with the smaller bound follows the remapped rank, the other
    // starts at the top of the curve.
    std::size_t index = 0;
    for (TopoMeshVertex v : mesh->vertices()) {
        float const m = smaller[index++];
        float w = size;
        float top = size;
        if (m_fit.remapped) {
            int lo = 0;
            int hi = kQ;
            while (lo < hi - 1) {
                int const mid = (lo + hi) / 2;
                if (q[mid] > m)
                    hi = mid;
                else
                    lo = mid;
            }
            if (lo == 0 || hi == kQ) {
                w = W[lo];
            } else {
                float const s = (m - q[lo]) / (q[hi] - q[lo]);
                w = (1.0f - s) * W[lo] + s * W[hi];
            }
            top = W[kQ];
        }
        if (getVertexKmaxWaveLengthUpperBound(v) > getVertexKminWaveLengthUpperBound(v))
            clampAndStore(v, top, w);
        else
            clampAndStore(v, w, top);
    }

    // 8. 9. The face count these wave lengths give.
    float const estimate = estimateFaceCount(mesh);
    m_fit.estimate = estimate;
    logMessage("Target face count = %d, actual face count %d\n", targetFaceCount,
               truncateToInt(static_cast<double>(estimate)));

    // 10. One overall scale when the estimate misses the target by more than ten percent.
    if (!hasTarget) return true;
    float const ratio = estimate / static_cast<float>(targetFaceCount);
    if (ratio > 1.1f || ratio < 0.9f) {
        logMessage("Applying the target face count adjustment\n");
        float const g = std::sqrt(ratio);
        m_fit.adjustment = g;
        for (TopoMeshVertex v : mesh->vertices())
            clampAndStore(v, getVertexKmaxWaveLength(v) * g, getVertexKminWaveLength(v) * g);
    }
    return true;
}

bool WaveLengthCalculator::smoothWaveLengths() {
    for (int pass = 0; pass < 2; ++pass) {
        for (TopoMeshVertex x : estimator.smoothingList) {
            GeodesicVertexInfo const* v = getGeodesicVertexInfo(x);
            std::size_t const k = v->neighbours.size();
            // A vertex without neighbours has no mean to take.
            if (k == 0) continue;
            double newKmax = v->kmaxWeights[k] * static_cast<double>(getVertexKmaxWaveLength(x));
            double newKmin = v->kminWeights[k] * static_cast<double>(getVertexKminWaveLength(x));
            for (std::size_t j = 0; j < k; ++j) {
                TopoMeshVertex const n = v->neighbours[j];
                float const nKmax = getVertexKmaxWaveLength(n);
                float const nKmin = getVertexKminWaveLength(n);
                newKmax += v->kmaxWeights[j] * static_cast<double>(v->kmaxMatch[j] % 2 == 0 ? nKmax : nKmin);
                newKmin += v->kminWeights[j] * static_cast<double>(v->kminMatch[j] % 2 == 0 ? nKmin : nKmax);
            }
            setVertexKmaxWaveLength(x, static_cast<float>(newKmax));
            setVertexKminWaveLength(x, static_cast<float>(newKmin));
        }
    }
    return true;
}

void calculateWaveLengthField(TopoMesh* mesh, float diagonal, Gridlane::Parameters* parameters,
                              vx::vector<float>& waveLengthLimits, WaveLengthMeshRules const& rules) {
    (void)waveLengthLimits;
    if (!mesh || !parameters) return;
    WaveLengthCalculator calculator(mesh, diagonal, parameters, rules);
    calculator.run();
}
