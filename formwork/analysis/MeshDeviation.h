#pragma once
// The signed per-vertex distance of a measured mesh from a reference mesh, both placed in the
// world by their transforms: for every vertex of the measured mesh, the world distance to the
// nearest point of the reference surface, positive on the side the vertex normal points to. The
// vertices are split over the shared thread pool, each thread with its own closest-point query;
// every vertex is measured on its own, so the result does not depend on the thread count.

#include <memory>

#include "bedrock/Matrix.h"
#include "bedrock/Progress.h"
#include "lattix/CompactMesh.h"
#include "lattix/Octree.h"

namespace vxGeom {

class GL_EXPORT MeshDeviation {
  public:
    // The value of a vertex that was not measured: left out by the selection, not reached because
    // the run was cancelled, or with no reference triangle to measure against.
    static constexpr float notMeasured = 3.4028235e38f;

    // Prepares queries against `reference`, placed in the world by `referenceTransform` and
    // searched through `octree` (over the reference's vertices) and its triangle lists. The mesh,
    // the octree and the lists are referenced and must outlive the object; `progress` (may be null)
    // receives the fraction done and cancels. A singular reference transform is replaced by the
    // identity.
    MeshDeviation(CompactMesh const& reference, vxLinear::AffineMatrix const& referenceTransform, Octree const& octree,
                  OctreeTris const& octreeTris, vxUtil::Progress* progress);
    ~MeshDeviation();
    MeshDeviation(MeshDeviation const&) = delete;
    MeshDeviation& operator=(MeshDeviation const&) = delete;

    // Writes one value per vertex of `measured` (placed by `transform`) into `out`, which must hold
    // one float per vertex:
    // - with `selectedOnly` and a vertex selection of non-zero size, every vertex whose bit is
    //   clear (or lies beyond the selection) gets notMeasured;
    // - otherwise the world distance from the placed vertex to the placed reference surface. When
    //   the measured mesh has normals, the distance is negative where the placed vertex normal
    //   points away from the reference (the vector from the nearest surface point to the vertex
    //   has a negative dot product with it); without normals it is the unsigned distance.
    //   `negate` then flips the sign of every measured value.
    // Returns false, writing nothing, for a null mesh or array; false when the progress object
    // cancelled the run, in which case every vertex not measured by then holds notMeasured. Logs
    // "   meshDeviation: %f s\n" and one "   meshDeviation thread time: %d %f \n" per thread.
    // Under a singular transform the normals are taken as they are (the positions still follow
    // the transform). One object must not run two calls at once.
    bool calculate(CompactMesh const* measured, vxLinear::AffineMatrix const& transform, float* out, bool selectedOnly,
                   bool negate);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vxGeom
