#pragma once
// Joins an unordered collection of short line segments (the pieces of a contour or silhouette,
// say) into polylines: segments whose end points meet within a tolerance are chained end to end.

#include <deque>

#include "bedrock/Containers.h"
#include "formwork/spatial/Predicates.h"
#include "lattix/Polyline.h"

namespace vxGeom {

class GL_EXPORT MergeSegments {
  public:
    // Clears `out` and fills it with one polyline per chain, vertex k at the chain's k-th point
    // with parameter k. Segments are taken in order; each chain grows at its front, then at its
    // back, by the unused segment whose nearer end lies nearest the chain's end (within the
    // tolerance on every axis and less than twice the tolerance away). A segment that retraces the
    // chain's last step is absorbed without adding a point.
    void operator()(vx::vector<vx::Reference<Polyline>>& out, std::deque<Segment> const& segments, float tolerance) const;
};

} // namespace vxGeom
