#pragma once
// Per-segment bounding boxes of a polyline, built lazily for the overlap and picking queries, and
// greedy decimation of a polyline within a distance tolerance.

#include "bedrock/Containers.h"
#include "bedrock/Geometry.h"
#include "lattix/Polyline.h"

namespace vxGeom {

class GL_EXPORT PolylineBBoxCache {
  public:
    PolylineBBoxCache() = default;
    explicit PolylineBBoxCache(Polyline const& polyline) : m_polyline(&polyline) {}

    // Replaces the polyline. Boxes computed for another polyline are dropped.
    void initialize(Polyline const& polyline);
    // The box of segment i (vertices i and i + 1). The whole table is computed on first use.
    vxLinear::Range3d const& getSegmentBBox(int i);
    int numBoxes() const { return int(m_boxes.size()); }

  private:
    Polyline const* m_polyline = nullptr;
    vx::vector<vxLinear::Range3d> m_boxes;
};

// Removes vertices greedily, the one of least error first, while the error stays below the
// tolerance. A vertex's error is the largest distance from any input vertex between its kept
// neighbours to the line through them; the first and last vertex always stay, and a vertex whose
// error equals the tolerance stays. Ties go to the lower index. The polyline keeps its kept
// vertices (parameters included) in input order. Polylines of fewer than 3 vertices are left as
// they are. A tolerance that is not finite is refused (false, nothing changed).
GL_EXPORT bool decimate(Polyline& polyline, double tolerance);

} // namespace vxGeom
