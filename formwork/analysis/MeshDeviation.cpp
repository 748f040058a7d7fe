/*
 * Measures how far each vertex of one mesh lies from the surface of another, as a signed world
 * distance. `calculate` stores the inputs and matrices of the call in the Impl, which the thread
 * pool then runs on one slice of vertices per thread. Each slice moves its vertices into the
 * reference's own space, finds the closest surface point there and carries the difference back to
 * the world for its length and sign. Slices write to separate parts of the output array.
 */
#include "formwork/analysis/MeshDeviation.h"

#include <algorithm>
#include <cstddef>

#include "bedrock/StopWatch.h"
#include "bedrock/ThreadPool.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "lattix/DebugChannel.h"
#include "lattix/MeshCoord.h"

namespace vxGeom {

struct MeshDeviation::Impl : public vxUtil::ThreadedAlg {
    // How many vertices a slice measures between two looks at the progress object.
    static constexpr int checkInterval = 200;

    Impl(CompactMesh const& ref, vxLinear::AffineMatrix const& refTransform, Octree const& tree,
         OctreeTris const& treeTris)
        : reference(ref), octree(tree), octreeTris(treeTris) {
        // The given transform is taken over only when its inverse exists, since every query needs
        // both directions.
        if (refTransform.getInverse(referenceInverse)) referenceTransform = refTransform;
    }

    void run(int thread, int numThreads) override {
        vxOS::StopWatch watch;
        int const numVerts = measured->getNumVertices();
        int const begin = getBeginIndex(thread, numThreads, numVerts);
        int const end = getEndIndex(thread, numThreads, numVerts);
        MeshVertex const* v = measured->getVertices();
        MeshNormal const* normals = measured->getNormals();
        BitVector const& sel = measured->getSelectedVertices();
        bool const useSelection = selectedOnly && sel.size() > 0;
        MeshVertex const* refVertices = reference.getVertices();
        MeshTriangle const* refTris = reference.getTriangles();
        MeshClosestPoint query(reference, octree, octreeTris);

        for (int i = begin; i < end; ++i) {
            // A slice from 500 to 900 looks at vertices 500 and 700. Looking at the first vertex
            // too lets a slice that starts after a cancel do no measuring.
            if ((i - begin) % checkInterval == 0) {
                if (cancelled(thread)) {
                    // Fills from the current vertex on; values already measured in this slice
                    // stay.
                    std::fill(out + i, out + end, notMeasured);
                    break;
                }
                updateProgress(thread, double(i - begin) / double(end - begin));
            }
            if (useSelection && (i >= sel.size() || !sel.testBit(i))) {
                out[i] = notMeasured;
                continue;
            }
            vxLinear::Point const p = forward.transform(v[i].asPoint());
            MeshCoord coord;
            query.compute(p, &coord);
            if (!coord.valid()) {
                out[i] = notMeasured;
                continue;
            }
            // The gap is found in the reference's space but measured in the world: with a
            // reference scaled by 2, a gap of 1.5 counts as 3.0.
            vxLinear::Vector const d = referenceTransform.transform(p - coord.evaluate(refVertices, refTris));
            double value = d.length();
            if (normals) {
                vxLinear::Vector const nw = normalTransform.transform(normals[i].asVector());
                if (vxLinear::dot(nw, d) < 0.0) value = -value;
            }
            // Vertices marked as not measured never get here, so their marker keeps its sign.
            if (negate) value = -value;
            out[i] = float(value);
        }
        debugChannel().print("   meshDeviation thread time: %d %f \n", thread, watch.stop());
    }

    CompactMesh const& reference;
    Octree const& octree;
    OctreeTris const& octreeTris;
    vxLinear::AffineMatrix referenceTransform; // identity unless the given one is invertible
    vxLinear::AffineMatrix referenceInverse;

    // The call in progress.
    CompactMesh const* measured = nullptr;
    vxLinear::AffineMatrix forward;         // measured mesh's space -> reference's space
    vxLinear::AffineMatrix normalTransform; // measured mesh's normals -> world
    float* out = nullptr;
    bool selectedOnly = false;
    bool negate = false;
};

MeshDeviation::MeshDeviation(CompactMesh const& reference, vxLinear::AffineMatrix const& referenceTransform,
                             Octree const& octree, OctreeTris const& octreeTris, vxUtil::Progress* progress)
    : m_impl(std::make_unique<Impl>(reference, referenceTransform, octree, octreeTris)) {
    m_impl->setProgress(progress);
}

MeshDeviation::~MeshDeviation() = default;

bool MeshDeviation::calculate(CompactMesh const* measured, vxLinear::AffineMatrix const& transform, float* out,
                              bool selectedOnly, bool negate) {
    if (!measured || !out) return false;
    vxOS::StopWatch watch;
    Impl& alg = *m_impl;
    alg.measured = measured;
    alg.out = out;
    alg.selectedOnly = selectedOnly;
    alg.negate = negate;
    // The left factor applies first: measured space to world, then world to reference space.
    alg.forward = transform * alg.referenceInverse;
    // Reset on each call, so a singular transform leaves the identity here and not the matrix of
    // an earlier call.
    alg.normalTransform.setIdentity();
    transform.normalMatrix(alg.normalTransform);
    vxUtil::ThreadPool::get().run(alg);
    bool const complete = !alg.wasCancelled();
    // These arrays belong to the caller, so no pointer to them is kept after the run.
    alg.measured = nullptr;
    alg.out = nullptr;
    debugChannel().print("   meshDeviation: %f s\n", watch.stop());
    return complete;
}

} // namespace vxGeom
